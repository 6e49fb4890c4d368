// Pieces every output driver shares: reading the audio that belongs before an output frame, and
// the encoder picture made from a data reader's frame record.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Library/core/VideoImage.h"
#include "Library/job/JobDataReader.h"

// Audio of a data reader, read in blocks of at most 16384 bytes up to a frame boundary. The
// samples before output frame F are Trunc(F / frame rate x sample rate), so reading up to the
// frame count reaches the last sample.
class TAudioFeeder {
  public:
    using TBlockEvent = std::function<void(const uint8_t* data, int32_t sampleFrames)>;

    explicit TAudioFeeder(TMPEGEncodeJob_DataReader& reader);
    // Hands every block between the samples already read and frame's boundary to onBlock; stops
    // early when a read gives nothing (the source ended).
    void ReadUpToFrame(int64_t frame, const TBlockEvent& onBlock);
    int64_t SamplesBefore(int64_t frame) const;
    int64_t AlreadyRead() const { return alreadyRead_; }

  private:
    TMPEGEncodeJob_DataReader& reader_;
    long double frameRate_;
    uint32_t sampleRate_;
    int32_t blockAlign_;
    int64_t alreadyRead_ = 0;
    std::vector<uint8_t> buffer_;
};

// The picture (a 24-bit bitmap, or the YUV picture the prefetch made) and the frame's
// per-picture requests.
TMPEGVideoEncoder_Image MakeEncoderImage(const TMPEGEncodeJob_DataReader_FrameRecord& frame);

// The 18-byte format block of a PCM format, as the audio compressor takes formats.
std::vector<uint8_t> PCMFormatBlock(const WAVEFORMATEX& format);

// The end of a run as a server's log shows it (only without a display; nothing otherwise).
// A finished run: one line on standard output, "Encoded <outputs>: <frames> frames in <time>".
void PrintRunSummary(const std::vector<std::string>& outputs, int64_t frames, uint32_t startTick);
// A run stopped by a signal, after its outputs were finished: a line on standard error that names
// the partial outputs kept.
void PrintRunStopped(const std::vector<std::string>& outputs);
// After the outputs were finished: raises the message of a source found cut short during the
// run (the source, the first position not read and the partial outputs kept), if one was.
void FailIfSourceCutShort(const std::vector<std::string>& outputs);
// The names joined for those messages ("none" for no name).
std::string OutputListText(const std::vector<std::string>& outputs);
// Without a display, on a terminal: the window's progress figures as one line on standard
// error, rewritten in place at most every half second (percent of the gauge, frames, elapsed and
// remaining time); nothing when standard error is a file or a pipe. The line is ended before any
// other output of the run.
void ShowUnattendedProgress(int64_t done, int64_t gaugeMaximum, int64_t frames, uint32_t elapsedSeconds,
                            int64_t remainingSeconds);
void EndUnattendedProgress();
