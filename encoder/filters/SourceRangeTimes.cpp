/*
 * Converts between the seconds a job stores and the frames, milliseconds and samples the dialog
 * works in. Loading turns stored times into rounded edits; confirming compares those loaded edits
 * with the current ones and writes back what differs, so rounding alone never alters a stored
 * time. Both directions take the audio shift from StoredAudioOffset, which reads the same ranges
 * that storing overwrites. Cut lists hold inclusive frame numbers, whereas stored sub-ranges hold
 * a start and a length.
 */
#include "encoder/filters/SourceRangeTimes.h"

#include <cmath>

int64_t RoundOffFrames(long double value) { return static_cast<int64_t>(std::llroundl(value)); }

namespace {

// Seconds the audio is taken later than the video, as stored: between the two ranges' starts,
// or between their first sub-ranges when the video has cuts.
long double StoredAudioOffset(const TMPEGEncodeJob_Source& source) {
    const TMPEGEncodeJob_Source_Range& v = source.Video.SourceRange;
    const TMPEGEncodeJob_Source_Range& a = source.Audio.SourceRange;
    if (v.SubRangeList.empty()) return a.StartTime - v.StartTime;
    // Audio without sub-ranges counts as starting at 0, so a first video cut at 2 s gives an
    // offset of -2 s.
    const long double audioStart = a.SubRangeList.empty() ? 0 : a.SubRangeList.front().StartTime;
    return audioStart - v.SubRangeList.front().StartTime;
}

}  // namespace

TSourceRangeEdits LoadSourceRangeEdits(const TMPEGEncodeJob_Source& source,
                                       long double frameRate) {
    const TMPEGEncodeJob_Source_Range& v = source.Video.SourceRange;
    TSourceRangeEdits edits;
    edits.StartFrame = RoundOffFrames(v.StartTime * frameRate);
    edits.EndFrame = v.EndTime >= 0 ? RoundOffFrames(v.EndTime * frameRate) : -1;
    edits.AudioOffsetMs = static_cast<int32_t>(RoundOffFrames(StoredAudioOffset(source) * 1000));
    return edits;
}

TVideoReader_SourceRangeList CutListFromSubRanges(const TMPEGEncodeJob_Source_Range& range,
                                                  const TJobVideoFormat& format) {
    // Only the sub-ranges are taken over; the range's own Enabled, StartTime and EndTime do not
    // reach the builder.
    TMPEGEncodeJob_Source_Range whole;
    whole.Enabled = true;
    whole.StartTime = 0;
    whole.EndTime = -1;
    whole.SubRangeList = range.SubRangeList;
    TVideoReader_SourceRangeList list;
    for (const TJobSourceRange& r : BuildVideoSourceRangeList(whole, format))
        list.push_back({r.First, r.Last});
    return list;
}

TAudioReader_SourceRangeList AudioRangesOfCutList(const TVideoReader_SourceRangeList& cutList,
                                                  long double frameRate, uint32_t sampleRate) {
    TAudioReader_SourceRangeList list;
    const long double s = sampleRate;
    for (const TSourceRange& r : cutList) {
        // Adding 1 turns the inclusive last frame into an exclusive end, so adjacent cuts share no
        // sample. At 30 fps and 48000 Hz, frames 0..29 give 0..47999 and a cut from frame 30
        // starts at 48000.
        list.push_back({static_cast<int64_t>(std::trunc(r.First / frameRate * s)),
                        static_cast<int64_t>(std::trunc((r.Last + 1) / frameRate * s)) - 1});
    }
    return list;
}

void StoreSourceRangeEdits(TMPEGEncodeJob_Source& source, const TSourceRangeOK& ok) {
    TMPEGEncodeJob_Source_Range& v = source.Video.SourceRange;
    TMPEGEncodeJob_Source_Range& a = source.Audio.SourceRange;
    const long double r = ok.FrameRate;
    const bool startKept = ok.Edited.StartFrame == ok.Loaded.StartFrame;
    const bool endKept = ok.Edited.EndFrame == ok.Loaded.EndFrame;
    const bool offsetKept = ok.Edited.AudioOffsetMs == ok.Loaded.AudioOffsetMs;
    // Must be read before the assignments below change the times it is computed from.
    const long double o = offsetKept ? StoredAudioOffset(source) : ok.Edited.AudioOffsetMs / 1000.0L;
    const bool hadSubs = !v.SubRangeList.empty();

    if (!startKept) v.StartTime = ok.Edited.StartFrame / r;
    if (!endKept) v.EndTime = ok.Edited.EndFrame < 0 ? -1.0L : ok.Edited.EndFrame / r;

    const bool subsRewritten = ok.VideoOpen && ok.CutListChanged;
    if (subsRewritten) {
        v.SubRangeList.clear();
        // 0.999: read back as Trunc(Length x r + 0.5), the length gives exactly l - f + 1 frames.
        for (const TSourceRange& c : ok.CutList)
            v.SubRangeList.push_back({c.First / r, (c.Last - c.First + 0.999L) / r});
    }
    if (ok.VideoOpen) v.LastSourceFileName = source.Video.SourceFileName;

    const bool hasSubs = !v.SubRangeList.empty();
    // A stored audio time stays when nothing it is made of changed.
    const bool layoutKept = hadSubs == hasSubs && offsetKept;
    // Without cuts the offset sits in the audio range's own times, with cuts it sits in the
    // sub-ranges. Gaining or losing all cuts therefore forces a rewrite even if the edits are
    // unchanged.
    if (!(startKept && layoutKept)) a.StartTime = hasSubs ? v.StartTime : v.StartTime + o;
    if (!(endKept && layoutKept))
        a.EndTime = hasSubs ? v.EndTime + 0.999L / r : v.EndTime + 0.999L / r + o;
    // A changed offset alone also rebuilds the audio cuts from the stored video cuts; only the
    // starts shift, the lengths stay equal.
    if (subsRewritten || !offsetKept) {
        a.SubRangeList = v.SubRangeList;
        for (TMPEGEncodeJob_Source_SubRange& sub : a.SubRangeList) sub.StartTime += o;
    }
}

bool SourceFileChangedSinceCuts(const TVideoReader_SourceRangeList& cutList,
                                const TMPEGEncodeJob_Source_Video& video) {
    return !cutList.empty() && video.SourceFileName != video.SourceRange.LastSourceFileName;
}
