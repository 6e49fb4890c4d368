// The cut list of the source range dialog: which stretches of the source video are kept, in
// output order, the selected stretch (start and end frame) and the current frame, and the edits
// on them with one level of undo. Positions here are output positions, counted through the cut
// list; the list itself holds inclusive source frame numbers. Knows nothing of windows: the
// dialog asks its confirmations first, then calls these and moves its jog processor to the
// position they return.
#pragma once

#include <cstdint>
#include <vector>

#include "Library/source/SourceRanges.h"

struct TCutEditHistoryItem {
    int64_t StartFrame = 0;
    int64_t EndFrame = -1;
    int64_t CurrentFrame = 0;
    TVideoReader_SourceRangeList CutList;
};
// Holds at most one entry: the state before the last cut edit.
using TCutEditHistoryList = std::vector<TCutEditHistoryItem>;

class TSourceRangeCutEditor {
  public:
    // The video's whole stream, source frames first..last; last < first: no video.
    void SetSource(int64_t firstFrame, int64_t lastFrame);
    bool HasVideo() const { return lastFrame_ >= firstFrame_; }

    // Selected stretch and current frame (output positions). EndFrame < 0: to the end.
    int64_t StartFrame = 0;
    int64_t EndFrame = -1;
    int64_t CurrentFrame = 0;

    // Empty: the whole stream.
    const TVideoReader_SourceRangeList& CutList() const { return cutList_; }
    void SetCutList(TVideoReader_SourceRangeList list) { cutList_ = std::move(list); }
    // The cut list, or the whole stream when it is empty (none without a video).
    TVideoReader_SourceRangeList EffectiveRanges() const;
    // Output frames through the cut list.
    int64_t OutputFrameCount() const;
    // The frame is selected: a video is open and it lies within start .. end.
    bool IsSelected(int64_t frame) const;

    // The selection as s..e with a negative end read as the last frame. Raises Exception
    // "Area is not specified properly." when e < s; nothing changes then.
    void Selection(int64_t& s, int64_t& e) const;
    // Removes the selection (keepSelection false) or everything else (true); pushes the undo
    // entry, resets the selection to the whole output and returns the new current frame. A cut
    // never leaves zero frames: an empty result keeps the first frame of the old first range.
    // Raises as Selection; needs a video.
    int64_t Cut(bool keepSelection);
    // Swaps the current state with the history entry; false (and no change) when there is none.
    // Undoing twice therefore returns to the state after the edit.
    bool Undo();
    bool CanUndo() const { return !history_.empty(); }
    // Forgets the cuts (pushing the undo entry), resets the selection and returns the new
    // current frame: the source frame that was current, now counted in the whole stream.
    int64_t ResetCuts();
    void PushCutUndo();
    const TCutEditHistoryList& History() const { return history_; }

  private:
    int64_t firstFrame_ = 0;
    int64_t lastFrame_ = -1;
    TVideoReader_SourceRangeList cutList_;
    TCutEditHistoryList history_;
};
