// The forced-picture dialog's working list: a private copy of a source's per-frame instructions,
// always sorted by frame with at most one entry per frame, and the commands that change it.
//
// Every change goes through StoreEntry, which normalises the entry and drops one that carries
// nothing, so the list never holds an entry the encoder would ignore. Frames are in the dialog's
// numbering (after inverse telecine when that runs from a user-set pattern). Nothing here touches
// a window: the dialog keeps its list box in step with the indices these methods return.
//
// Errors: text answers that are not numbers raise EConvertError ("'%s' is not integer." or
// "'%s' is not Floating decimal point.") before anything changes; list files raise what the job
// model's reader and writer raise, leaving the list unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Library/job/ForceIPict.h"

class TForcePictEntries {
  public:
    using Item = TMPEGEncodeJob_Source_Video_ForceIPictItem;
    using Matrix = std::array<uint8_t, 64>;

    int Count() const { return static_cast<int>(items_.size()); }
    const Item& At(int index) const { return items_.at(static_cast<size_t>(index)); }
    // The index of the frame's entry, or -1.
    int Find(int32_t frame) const;
    // The index the frame's entry has or would get.
    int InsertionIndex(int32_t frame) const;

    // Copies the collection (sorted); AssignTo replaces the destination with a sorted copy.
    void Assign(const TMPEGEncodeJob_Source_Video_ForceIPict& source);
    void AssignTo(TMPEGEncodeJob_Source_Video_ForceIPict& dest) const;

    // Copies fields into the frame's entry (find) or a new one at the end (no find), normalises
    // it and deletes it when it carries nothing. Returns the entry's index, or -1 when dropped.
    // Appending out of order is the caller's mistake; Load only appends sorted entries.
    int StoreEntry(int32_t frame, const Item& fields, bool find);

    // The frame's entry, or fields that force nothing.
    Item CurrentFields(int32_t frame) const;
    // A new entry's fields: a forced I picture and nothing else.
    static Item FreshFields(int32_t frame);

    void Delete(int index);
    // False when the frame has no entry.
    bool DeleteFrame(int32_t frame);
    void Clear() { items_.clear(); }
    // Deletes every entry at or after the frame.
    void ClearFrom(int32_t frame);

    // ---- per-frame commands; each returns StoreEntry's index ----
    int SetPictType(int32_t frame, bool keepOthers, bool copy, TMPEGVideoEncoder_PictType type);
    // Space and a plain click: a forced frame loses its entry, any other becomes I (keeping).
    int ToggleForced(int32_t frame);
    // Shift-click: I -> P -> B -> no entry; a frame without a forced type becomes I.
    int CycleByClick(int32_t frame);
    // Up (previous: none -> B -> P -> I -> none) and Down (next: none -> I -> P -> B -> none);
    // a copy becomes a plain picture, other settings stay; "none" deletes the entry.
    int StepPictType(int32_t frame, bool next);
    int ToggleNewGroup(int32_t frame);
    // Tag -1 clears, 0 .. 7 sets.
    int SetMotionSearch(int32_t frame, int tag);
    // Tag -1 clears, 0 .. 4 makes a forced I picture with that quality.
    int SetVBRQuality(int32_t frame, int tag);
    // select: a forced I picture switching to the matrices; otherwise the switch is cleared.
    int SetMatrices(int32_t frame, bool select, const Matrix& intra, const Matrix& nonIntra);
    int SetFrameQuality(int32_t frame, double quality);

    // The answer of "Set bitrate" (see BitRatePrefill for its form); raises EConvertError for
    // integer fields that do not parse.
    int ApplyBitRateAnswer(int32_t frame, const std::string& answer);
    // The answer of "Set relative frame quality": empty gives 0, negatives 0.
    int ApplyFrameQualityAnswer(int32_t frame, const std::string& answer);
    std::string BitRatePrefill(int32_t frame) const;
    std::string FrameQualityPrefill(int32_t frame) const;

    // The last entry at or before the frame that has a bit rate, or null.
    const Item* EffectiveBitRate(int32_t frame) const;
    // The given matrices unless an entry at or before the frame switches them.
    void EffectiveMatrices(int32_t frame, Matrix& intra, Matrix& nonIntra) const;

    // From the current frame, walking frame by frame in direction (+1 or -1), the frame of the
    // count-th forced entry with a bit rate, or the first / last frame when fewer lie that way.
    int32_t BitRateFrameStep(int32_t current, int direction, int count, int32_t frameCount) const;

    // Fills frames from..frameCount-1 by the pattern's characters taken cyclically, stopping at
    // the first frame whose entry has a bit rate. random gives 0 .. 4 for "R".
    void PatternFill(int32_t from, int32_t frameCount, const std::string& pattern,
                     const std::function<int()>& random);

    // Loads into a fresh collection and, when that succeeded, replaces the list with every loaded
    // entry stored in turn.
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;

  private:
    std::vector<Item> items_;
};
