// The source range dialog's conversions between the job's range times (seconds) and its frame
// edits: what the edits show when the dialog opens, the cut list the job's sub-ranges stand for,
// the audio ranges that follow a cut list, and what OK writes back.
//
// OK keeps every stored time whose edit the user did not change (so a job without an openable
// video is not re-quantised at the 30 fps fallback), and rewrites the sub-ranges only when the
// cut list changed, so opening and confirming the dialog never moves a cut.
#pragma once

#include <cstdint>

#include "Library/job/EncodeJob.h"
#include "Library/source/SourceRanges.h"

struct TSourceRangeEdits {
    int64_t StartFrame = 0;
    int64_t EndFrame = -1;  // negative: to the end
    int32_t AudioOffsetMs = 0;
    bool operator==(const TSourceRangeEdits&) const = default;
};

// Half away from zero, as the edits show values.
int64_t RoundOffFrames(long double value);

// The edits for the job's ranges at frameRate (the preview's; 30 without a video).
TSourceRangeEdits LoadSourceRangeEdits(const TMPEGEncodeJob_Source& source,
                                       long double frameRate);

// The cut list the video's sub-ranges give over the whole stream of the opened video.
TVideoReader_SourceRangeList CutListFromSubRanges(const TMPEGEncodeJob_Source_Range& range,
                                                  const TJobVideoFormat& format);

// One sample range per cut range [f, l]: Trunc(f / r x s) .. Trunc((l + 1) / r x s) - 1.
TAudioReader_SourceRangeList AudioRangesOfCutList(const TVideoReader_SourceRangeList& cutList,
                                                  long double frameRate, uint32_t sampleRate);

struct TSourceRangeOK {
    TSourceRangeEdits Loaded;  // what the edits showed after opening
    TSourceRangeEdits Edited;  // what they show now
    long double FrameRate = 30;
    bool VideoOpen = false;
    bool CutListChanged = false;
    TVideoReader_SourceRangeList CutList;
};

// Writes the video's and the audio's ranges of source (Enabled is left alone).
void StoreSourceRangeEdits(TMPEGEncodeJob_Source& source, const TSourceRangeOK& ok);

// The cut list was made for another file than the job's video now names (names compared
// exactly: file names are case-sensitive here).
bool SourceFileChangedSinceCuts(const TVideoReader_SourceRangeList& cutList,
                                const TMPEGEncodeJob_Source_Video& video);
