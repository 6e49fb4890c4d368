// The built-in readers that serve media files through the DirectShow sample source: a generic
// reader ("DSHOW", priority -1) for anything the graph can open that is not an MPEG file, and
// the fixed-chain MPEG readers ("MSMPEG" for MPEG-1 system streams, "CLMPEG" for MPEG-2 program
// streams; the other makers' readers register only where their decoders exist). An open file
// holds one sample source for its video (24-bit RGB) and one for its audio (PCM); frames are
// delivered top-down, sound with silence where the stream has none.
#pragma once

#include <cstdint>
#include <string>

#include "Library/source/FsrvPluginList.h"

// Reader 0 generic, 1 MPEG-1, 2..4 the three MPEG-2 makers' readers.
constexpr int kDSReaderCount = 5;
const TFsrv_PluginClass& DSReaderClass(int reader);

// Which streams a reader with video graph kind v and audio graph kind a may try on a file,
// decided by the MPEG demultiplexer.
struct TDSStreamProbe {
    bool Video = false;
    bool Audio = false;
};
TDSStreamProbe ProbeDSStreams(const std::string& fileName, int v, int a);

// Registers the readers whose decoders are available with the program's list (once).
void RegisterDirectShowReaders();
void UnregisterDirectShowReaders();
