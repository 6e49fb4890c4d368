/*
 * Edits a list of kept source stretches while the caller works in output positions. An empty list
 * stands for the whole stream, so the source has to be set before cutting. Each edit saves the
 * present state, replaces the list and resets the selection to everything.
 */
#include "encoder/filters/SourceRangeCutEditor.h"

#include <algorithm>

#include "platform/vcl/SysUtils.h"

void TSourceRangeCutEditor::SetSource(int64_t firstFrame, int64_t lastFrame) {
    firstFrame_ = firstFrame;
    lastFrame_ = lastFrame;
}

TVideoReader_SourceRangeList TSourceRangeCutEditor::EffectiveRanges() const {
    if (!cutList_.empty()) return cutList_;
    if (!HasVideo()) return {};
    return {{firstFrame_, lastFrame_}};
}

int64_t TSourceRangeCutEditor::OutputFrameCount() const {
    return VideoSourceRangeListLength(EffectiveRanges());
}

bool TSourceRangeCutEditor::IsSelected(int64_t frame) const {
    return HasVideo() && StartFrame <= frame && (EndFrame < 0 || frame <= EndFrame);
}

void TSourceRangeCutEditor::Selection(int64_t& s, int64_t& e) const {
    s = StartFrame;
    e = EndFrame < 0 ? OutputFrameCount() - 1 : EndFrame;
    if (e < s) throw Exception("Area is not specified properly.");
}

void TSourceRangeCutEditor::PushCutUndo() {
    // assign drops the older entry, which keeps the history at one level.
    history_.assign(1, TCutEditHistoryItem{StartFrame, EndFrame, CurrentFrame, cutList_});
}

int64_t TSourceRangeCutEditor::Cut(bool keepSelection) {
    int64_t s = 0, e = 0;
    Selection(s, e);
    if (!HasVideo()) return CurrentFrame;
    PushCutUndo();
    const int64_t p = CurrentFrame;
    const TVideoReader_SourceRangeList old = EffectiveRanges();
    TVideoReader_SourceRangeList list = keepSelection ? ExtractVideoSourceRange(old, s, e)
                                                      : DeleteVideoSourceRange(old, s, e);
    if (list.empty()) list = {{old.front().First, old.front().First}};
    cutList_ = std::move(list);

    // With 10..19 deleted, position 25 becomes 15, 12 becomes 10 and 5 stays. With 10..19 kept, 12
    // becomes 2, and 5 gives -5, which the clamp raises to 0.
    int64_t position = p;
    if (keepSelection)
        position = p - s;
    else if (p > e)
        position = p - (e - s + 1);
    else if (p >= s)
        position = s;
    position = std::clamp<int64_t>(position, 0, std::max<int64_t>(0, OutputFrameCount() - 1));
    StartFrame = 0;
    EndFrame = -1;
    CurrentFrame = position;
    return position;
}

bool TSourceRangeCutEditor::Undo() {
    if (history_.empty()) return false;
    // The entry is moved out first because PushCutUndo overwrites the history.
    TCutEditHistoryItem entry = std::move(history_.front());
    PushCutUndo();
    cutList_ = std::move(entry.CutList);
    StartFrame = entry.StartFrame;
    EndFrame = entry.EndFrame;
    CurrentFrame = entry.CurrentFrame;
    return true;
}

int64_t TSourceRangeCutEditor::ResetCuts() {
    PushCutUndo();
    // This needs the old list, so it runs before the clear. With 10..19 cut from a stream starting
    // at 0, position 15 maps to 25.
    int64_t p = MapVideoSourcePosition(EffectiveRanges(), CurrentFrame);
    if (p < 0) p = 0;
    cutList_.clear();
    StartFrame = 0;
    EndFrame = -1;
    // The whole stream's output positions count from its first frame.
    CurrentFrame = std::clamp<int64_t>(p - firstFrame_, 0,
                                       std::max<int64_t>(0, OutputFrameCount() - 1));
    return CurrentFrame;
}
