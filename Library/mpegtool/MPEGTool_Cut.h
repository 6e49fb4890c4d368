// The cut engine: joins stretches of several MPEG files into one video and one audio elementary
// stream without re-encoding, for the system encoder to multiplex.
//
// For each file of the merge list the caller adds one video item and one audio item (same index,
// merge-list order) with the file name, the times and the file's first video / MPEG audio stream
// when it has one; calls Check; sets ProgressWindow and SystemEncoder; and runs Run inside the
// progress window (before the system encoder's Start and Finish). Video is cut at sequence or
// group-of-pictures headers and its headers rewritten (continuous time codes, broken_link where
// an open group lost its references, vbv_delay for the joined stream); audio is cut at frame
// boundaries, and silence is encoded where a file's audio is shorter than its video or missing.
// Coded data is referenced from the sources through cut streams, never copied.
//
// Errors: EMPEGCutError for files that cannot be joined and for damaged audio frame headers;
// EMPEGSystemEncoderError 0xD061300E for a video stream that does not begin with a sequence
// header, 0xD061300F for audio without a frame header in its first 1024 bytes; stream errors
// pass through; the progress window's Abort unwinds the run.
//
// Ownership: the engine owns its lists and both cut streams; the items' streams, the progress
// window and the system encoder stay the caller's and must outlive the multiplexing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Library/demux/ElementaryStreamInfo.h"
#include "Library/mpegtool/MPEGToolProgress.h"
#include "platform/vcl/SysUtils.h"

class TMPEGDemultiplexerStream;
class TMPEGSystemEncoder;
class TLargeCutStream;

VR_DECLARE_EXCEPTION(EMPEGCutError, Exception);

struct TMPEGTool_CutItem {
    // Seconds into the file's stream; the video pass replaces both by the times really copied.
    long double StartTime = 0;
    long double EndTime = -1;                    // -1: to the end of the stream
    TMPEGDemultiplexerStream* Stream = nullptr;  // not owned; none when the file lacks the kind
    AnsiString FileName;
    // Length of the joined video before and after this file's part (video list only).
    long double OutputStartTime = 0;
    long double OutputEndTime = 0;
    bool Rejected = false;
    void* ListItem = nullptr;  // the merge-list entry it was made from; not owned
};

class TMPEGTool_CutList {
  public:
    TMPEGTool_CutItem& Add();
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    TMPEGTool_CutItem& GetItem(int32_t index) { return *items_.at(static_cast<size_t>(index)); }
    // True when at least one item has a stream.
    bool HasStreams() const;

  private:
    std::vector<std::unique_ptr<TMPEGTool_CutItem>> items_;
};

class TMPEGTool_CutEngine {
  public:
    TMPEGTool_CutEngine();
    ~TMPEGTool_CutEngine();
    TMPEGTool_CutEngine(const TMPEGTool_CutEngine&) = delete;
    TMPEGTool_CutEngine& operator=(const TMPEGTool_CutEngine&) = delete;

    // Compares every file with the first accepted one and merges their formats into VideoInfo
    // and AudioInfo. A misfit gets Rejected; without autoCorrect its error propagates, with it
    // the next file is examined.
    void Check(bool autoCorrect);
    void CheckVideo(bool autoCorrect);
    void CheckAudio(bool autoCorrect);
    // Builds both joined streams and adds them to SystemEncoder as source streams.
    void Run();
    void BuildVideoStream();
    void BuildAudioStream();

    TMPEGTool_CutList VideoList;
    TMPEGTool_CutList AudioList;
    TMPEGVideoStreamInfo VideoInfo{};
    TMPEGAudioStreamInfo AudioInfo{};
    std::unique_ptr<TLargeCutStream> VideoCutStream;
    long double VideoTime = 0;
    std::unique_ptr<TLargeCutStream> AudioCutStream;
    long double AudioTime = 0;
    TMPEGToolProgress* ProgressWindow = nullptr;  // not owned
    TMPEGSystemEncoder* SystemEncoder = nullptr;  // not owned

  private:
    void CopyVideoItem(int32_t index);
    void CopyAudioItem(int32_t index);
    void FillAudioSilence(int32_t index, long double target);
    void ShowProgress(const AnsiString& text);
    WideString WorkFolder() const;
};

// MPEG audio frame timing by the header's own row: ID bit 1 the MPEG-1 frequencies, ID bit 0
// the halved ones with their bit rates, frame lengths and samples per frame.
struct TMPEGAudioFrameTiming {
    int32_t Length;             // bytes, padding included
    int32_t SamplesPerFrame;    // 384, 1152 or 576
    int32_t SamplingFrequency;  // Hz
};
// False for a header that is not a valid frame header (sync, bit 20, layer code 0, bit-rate
// index 0 or 15, sampling index 3).
bool MPEGAudioFrameTimingOf(uint32_t header, TMPEGAudioFrameTiming& timing);

// The file name without its folder, as messages name files.
AnsiString CutFileTitle(const AnsiString& fileName);
