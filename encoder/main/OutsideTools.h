// What an outside audio encoder leaves for the multiplexer: its output file, open, deleted when
// this object goes.
#pragma once

#include <memory>
#include <string>

#include "Library/app/ExternalProcess.h"
#include "Library/audio/MPEGAudioEncoderRecords.h"
#include "Library/stream/LargeFileStream.h"

struct TOutsideOutput {
    std::string FileName;
    std::unique_ptr<TLargeFileStream> Stream;
    ~TOutsideOutput();
};

// The program description of an encode with these settings (layer, rate, mode, flags, the PCM
// input format the outside program reads).
void FillEncoderInfo(TExternalProcessInfo& info, const TMPEGAudioEncoder_EncodeConfig& config);
