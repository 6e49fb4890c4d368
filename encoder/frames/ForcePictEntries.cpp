/*
 * Keeps per-frame encoder settings in items_, with lookups by binary search that depend on
 * ascending frame numbers. The setters share one path: they copy the frame's entry or a blank one,
 * change fields in the copy and hand it to StoreEntry, which replaces, inserts or removes. They
 * return the entry's index, or -1 when the frame ends up without an entry. Bit rates and matrices
 * carry forward, so their readers scan from the start up to the asked frame. The text methods turn
 * typed answers into fields and back into prefilled text.
 */
#include "encoder/frames/ForcePictEntries.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "encoder/frames/FramesLocal.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/SysUtils.h"

using namespace frames_local;

namespace {

using Item = TForcePictEntries::Item;

bool IsCQ(const Item& item) { return item.BitRateType == MPEGVideoEncoder_RateControlMode_CQ; }

void MakeForcedI(Item& item) {
    item.ForcePictType = true;
    item.PictType = MPEGVideoEncoder_PictType_I;
    item.IPStillImage = false;
}

}  // namespace

// Gives the first entry not before frame, or Count() if there is none. With entries at 10, 20 and
// 30, frame 20 gives 1, 25 gives 2 and 31 gives 3.
int TForcePictEntries::InsertionIndex(int32_t frame) const {
    const auto it = std::lower_bound(items_.begin(), items_.end(), frame,
                                     [](const Item& a, int32_t f) { return a.FrameNumber < f; });
    return static_cast<int>(it - items_.begin());
}

int TForcePictEntries::Find(int32_t frame) const {
    const int i = InsertionIndex(frame);
    // The bounds test must come first, since the insertion index may lie one past the last entry.
    return i < Count() && items_[static_cast<size_t>(i)].FrameNumber == frame ? i : -1;
}

void TForcePictEntries::Assign(const TMPEGEncodeJob_Source_Video_ForceIPict& source) {
    items_.clear();
    for (int i = 0; i < source.Count(); ++i) items_.push_back(source.Items(i));
    // Stable, so entries with the same frame number keep their source order and Find returns the
    // first of them.
    std::stable_sort(items_.begin(), items_.end(),
                     [](const Item& a, const Item& b) { return a.FrameNumber < b.FrameNumber; });
}

void TForcePictEntries::AssignTo(TMPEGEncodeJob_Source_Video_ForceIPict& dest) const {
    dest.Clear();
    for (const Item& item : items_) dest.Add() = item;
    dest.Sort();
}

// With find false the entry is appended without a lookup, so the caller has to supply frames in
// ascending order and without duplicates for later searches to work.
int TForcePictEntries::StoreEntry(int32_t frame, const Item& fields, bool find) {
    int index = -1;
    bool found = false;
    if (find) {
        index = InsertionIndex(frame);
        found = index < Count() && items_[static_cast<size_t>(index)].FrameNumber == frame;
    }
    Item entry = fields;
    // The frame argument wins over the number inside fields.
    entry.FrameNumber = frame;
    // Must precede HasSettings, which decides on the normalized entry whether anything is left to
    // keep.
    entry.Normalize();
    if (!entry.HasSettings()) {
        // Clearing the last setting of a frame thus deletes its entry; no empty entries are
        // stored.
        if (found) items_.erase(items_.begin() + index);
        return -1;
    }
    if (found) {
        items_[static_cast<size_t>(index)] = entry;
    } else if (find) {
        items_.insert(items_.begin() + index, entry);
    } else {
        items_.push_back(entry);
        index = Count() - 1;
    }
    return index;
}

Item TForcePictEntries::CurrentFields(int32_t frame) const {
    const int i = Find(frame);
    if (i >= 0) return items_[static_cast<size_t>(i)];
    Item item;
    item.FrameNumber = frame;
    // A frame without an entry must read as not forced, or the toggle and cycle methods would take
    // it for a forced picture. FreshFields leaves the Item default instead.
    item.ForcePictType = false;
    return item;
}

Item TForcePictEntries::FreshFields(int32_t frame) {
    Item item;
    item.FrameNumber = frame;
    return item;
}

// The index is not checked and must refer to an existing entry.
void TForcePictEntries::Delete(int index) { items_.erase(items_.begin() + index); }

bool TForcePictEntries::DeleteFrame(int32_t frame) {
    const int i = Find(frame);
    if (i < 0) return false;
    Delete(i);
    return true;
}

void TForcePictEntries::ClearFrom(int32_t frame) {
    // Frame itself is included: with entries at 10, 20 and 30, clearing from 20 leaves only 10.
    items_.erase(items_.begin() + InsertionIndex(frame), items_.end());
}

int TForcePictEntries::SetPictType(int32_t frame, bool keepOthers, bool copy,
                                   TMPEGVideoEncoder_PictType type) {
    // Without keepOthers, a bit rate, matrices or other settings already on the frame are dropped.
    Item item = keepOthers ? CurrentFields(frame) : FreshFields(frame);
    item.ForcePictType = true;
    item.PictType = type;
    item.IPStillImage = copy;
    return StoreEntry(frame, item, true);
}

int TForcePictEntries::ToggleForced(int32_t frame) {
    if (CurrentFields(frame).ForcePictType) {
        // Switching off removes the whole entry with its other settings, while switching on keeps
        // them.
        DeleteFrame(frame);
        return -1;
    }
    return SetPictType(frame, true, false, MPEGVideoEncoder_PictType_I);
}

// Each click moves on one step: none, I, P, B, then none again. The steps between types keep the
// other settings; the last one deletes the entry with all of them.
int TForcePictEntries::CycleByClick(int32_t frame) {
    const Item item = CurrentFields(frame);
    if (!item.ForcePictType) return SetPictType(frame, true, false, MPEGVideoEncoder_PictType_I);
    switch (item.PictType) {
        case MPEGVideoEncoder_PictType_I:
            return SetPictType(frame, true, false, MPEGVideoEncoder_PictType_P);
        case MPEGVideoEncoder_PictType_P:
            return SetPictType(frame, true, false, MPEGVideoEncoder_PictType_B);
        default:
            DeleteFrame(frame);
            return -1;
    }
}

int TForcePictEntries::StepPictType(int32_t frame, bool next) {
    const Item item = CurrentFields(frame);
    // 0 none, 1 I, 2 P, 3 B on a ring of four.
    const int now = item.ForcePictType ? 1 + std::min<int>(item.PictType, 2) : 0;
    // Adding 3 is one step back modulo 4: from I, (1 + 3) % 4 = 0 removes the entry, and from
    // none, 3 gives B.
    const int to = (now + (next ? 1 : 3)) % 4;
    if (to == 0) {
        DeleteFrame(frame);
        return -1;
    }
    return SetPictType(frame, true, false, static_cast<TMPEGVideoEncoder_PictType>(to - 1));
}

// A frame with no entry starts from the Item defaults, not from CurrentFields with its forced type
// switched off. On an existing entry, starting a group also sets the type to I, and ending it
// leaves the type alone.
int TForcePictEntries::ToggleNewGroup(int32_t frame) {
    if (Find(frame) < 0) {
        Item item = FreshFields(frame);
        item.NewGroup = true;
        return StoreEntry(frame, item, true);
    }
    Item item = CurrentFields(frame);
    if (item.NewGroup) {
        item.NewGroup = false;
    } else {
        item.NewGroup = true;
        item.PictType = MPEGVideoEncoder_PictType_I;
    }
    return StoreEntry(frame, item, true);
}

int TForcePictEntries::SetMotionSearch(int32_t frame, int tag) {
    Item item = CurrentFields(frame);
    // A negative tag means no forced value; the old search type stays in the field but the flag is
    // off.
    item.ForceMotionSearchType = tag >= 0;
    if (tag >= 0) item.MotionSearchType = static_cast<TMPEGVideoEncoder_MotionSearchSpeed>(tag);
    return StoreEntry(frame, item, true);
}

int TForcePictEntries::SetVBRQuality(int32_t frame, int tag) {
    Item item = CurrentFields(frame);
    if (tag < 0) {
        item.ForceVBRRelativeQuality = false;
    } else {
        MakeForcedI(item);
        item.ForceVBRRelativeQuality = true;
        item.VBRRelativeQuality = static_cast<TMPEGVideoEncoder_VBRRelativeQuality>(tag);
    }
    return StoreEntry(frame, item, true);
}

int TForcePictEntries::SetMatrices(int32_t frame, bool select, const Matrix& intra,
                                   const Matrix& nonIntra) {
    Item item = CurrentFields(frame);
    if (select) {
        MakeForcedI(item);
        item.ForceQuantizeMatrix = true;
        item.QuantizeMatrix_Intra = intra;
        item.QuantizeMatrix_NonIntra = nonIntra;
    } else {
        // The matrices themselves are not reset here; EffectiveMatrices goes by the flag.
        item.ForceQuantizeMatrix = false;
    }
    return StoreEntry(frame, item, true);
}

int TForcePictEntries::SetFrameQuality(int32_t frame, double quality) {
    Item item = CurrentFields(frame);
    // Zero stands for no quality of its own; negative values and NaN end up there too.
    item.FrameQuality = quality > 0 ? quality : 0;
    return StoreEntry(frame, item, true);
}

// Reads a comma list whose first field is a rate in kbit/s or, after a percent sign, a CQ quality.
// "4000" gives CBR at 4000000; "%50,60,70,min2000" gives CQ 50, P 60, B 70 and a minimum of
// 2000000. The work is done on a copy, so the list changes only in the final StoreEntry.
int TForcePictEntries::ApplyBitRateAnswer(int32_t frame, const std::string& answer) {
    TStringList fields;
    fields.SetCommaText(TrimText(answer));
    Item item = CurrentFields(frame);
    MakeForcedI(item);
    item.BitRate = 0;
    item.ForceQualityPB = false;
    item.ForceMinBitRate = false;
    int integers = 0;
    for (int i = 0; i < fields.Count(); ++i) {
        const std::string field = TrimText(fields[i]);
        if (i == 0) {
            if (!field.empty() && field[0] == '%') {
                const int64_t q = ParseIntegerAnswer(field.substr(1));
                item.BitRateType = MPEGVideoEncoder_RateControlMode_CQ;
                // CQ keeps its quality in BitRate, unscaled and limited to 0..100.
                item.BitRate = static_cast<int32_t>(std::clamp<int64_t>(q, 0, 100));
            } else {
                const int64_t kbps = ParseIntegerAnswer(field);
                item.BitRateType = MPEGVideoEncoder_RateControlMode_CBR;
                // Multiplied in 64 bits and then limited, so 3000000 kbit/s becomes INT32_MAX
                // instead of wrapping.
                item.BitRate = static_cast<int32_t>(std::clamp<int64_t>(kbps * 1000, 0, INT32_MAX));
            }
            // Keeps the first field from being counted again as the P quality below.
            continue;
        }
        int64_t value = 0;
        if (TryParseInteger(field, value)) {
            ++integers;
            // Further integers count only in CQ mode; after a CBR rate they are ignored.
            if (IsCQ(item) && integers == 1) {
                item.Quality_P = static_cast<double>(value);
            } else if (IsCQ(item) && integers == 2) {
                item.Quality_B = static_cast<double>(value);
                // Set on the second integer only: a P quality without a B quality is stored but
                // not forced.
                item.ForceQualityPB = true;
            }
        } else if (field.size() >= 3 && SameText(field.substr(0, 3), "Min")) {
            const int64_t kbps = ParseIntegerAnswer(field.substr(3));
            item.ForceMinBitRate = true;
            item.MinBitRate = static_cast<int32_t>(std::clamp<int64_t>(kbps * 1000, 0, INT32_MAX));
        }
    }
    // A positive rate starts a new group; a zero rate leaves the group flag as it was.
    if (item.BitRate > 0) item.NewGroup = true;
    return StoreEntry(frame, item, true);
}

int TForcePictEntries::ApplyFrameQualityAnswer(int32_t frame, const std::string& answer) {
    const std::string text = TrimText(answer);
    double quality = 0;
    // An empty answer skips parsing and clears the quality through the 0 above.
    if (!text.empty()) quality = ParseFloatAnswer(text);
    return SetFrameQuality(frame, quality);
}

std::string TForcePictEntries::BitRatePrefill(int32_t frame) const {
    // The rate may come from an earlier entry, so the text shows what applies at this frame even
    // if it has no entry.
    const Item* rate = EffectiveBitRate(frame);
    if (!rate) return {};
    std::string text;
    if (IsCQ(*rate)) {
        // Written in the form ApplyBitRateAnswer reads, for example "%50,60,70"; the first two
        // percent signs of each format give one literal sign.
        text = rate->ForceQualityPB
                   ? Format("%%%d,%g,%g", {rate->BitRate, rate->Quality_P, rate->Quality_B})
                   : Format("%%%d", {rate->BitRate});
    } else {
        // Whole kbit/s only: 1500500 shows as 1500, so confirming the text unchanged drops the
        // remainder.
        text = Format("%d", {rate->BitRate / 1000});
    }
    if (rate->ForceMinBitRate) {
        text += ',';
        text += Format("min%d", {rate->MinBitRate / 1000});
    }
    return text;
}

std::string TForcePictEntries::FrameQualityPrefill(int32_t frame) const {
    const Item item = CurrentFields(frame);
    return item.FrameQuality > 0 ? Format("%g", {item.FrameQuality}) : std::string();
}

// The result is the last entry with a positive rate at or before frame, or null. It points into
// items_ and must not be used after the list changes.
const Item* TForcePictEntries::EffectiveBitRate(int32_t frame) const {
    const Item* found = nullptr;
    for (const Item& item : items_) {
        // Stopping here relies on the ascending order.
        if (item.FrameNumber > frame) break;
        if (item.BitRate > 0) found = &item;
    }
    return found;
}

// If no entry up to frame has matrices, both arguments keep the caller's values, so they should
// hold the defaults on entry.
void TForcePictEntries::EffectiveMatrices(int32_t frame, Matrix& intra, Matrix& nonIntra) const {
    for (const Item& item : items_) {
        if (item.FrameNumber > frame) break;
        if (item.ForceQuantizeMatrix) {
            intra = item.QuantizeMatrix_Intra;
            nonIntra = item.QuantizeMatrix_NonIntra;
        }
    }
}

// Walks frame by frame to the count-th forced picture with a rate. With such entries at 10 and 40,
// two steps forward from 0 end at 40; a third finds none and ends on the last frame, frameCount -
// 1. A count of 0 returns current.
int32_t TForcePictEntries::BitRateFrameStep(int32_t current, int direction, int count,
                                            int32_t frameCount) const {
    int32_t frame = current;
    int found = 0;
    while (found < count) {
        const int32_t next = frame + direction;
        if (next < 0 || next >= frameCount) break;
        frame = next;
        const int i = Find(frame);
        if (i >= 0 && items_[static_cast<size_t>(i)].ForcePictType &&
            items_[static_cast<size_t>(i)].BitRate > 0)
            ++found;
    }
    return frame;
}

void TForcePictEntries::PatternFill(int32_t from, int32_t frameCount, const std::string& pattern,
                                    const std::function<int()>& random) {
    if (pattern.empty()) return;
    size_t next = 0;
    for (int32_t frame = std::max(from, 0); frame < frameCount; ++frame) {
        const int i = Find(frame);
        if (i >= 0) {
            // An entry with a rate ends the fill and is kept, even when it is the very first
            // frame.
            if (items_[static_cast<size_t>(i)].BitRate > 0) return;
            Delete(i);
        }
        const char c = pattern[next];
        // Advances for unknown characters too; such a character uses up its frame and leaves it
        // without an entry.
        next = (next + 1) % pattern.size();
        switch (c) {
            case 'I':
                SetPictType(frame, false, false, MPEGVideoEncoder_PictType_I);
                break;
            case 'P':
                SetPictType(frame, false, false, MPEGVideoEncoder_PictType_P);
                break;
            case 'B':
                SetPictType(frame, false, false, MPEGVideoEncoder_PictType_B);
                break;
            // Lower case sets the same type with IPStillImage on.
            case 'p':
                SetPictType(frame, false, true, MPEGVideoEncoder_PictType_P);
                break;
            case 'b':
                SetPictType(frame, false, true, MPEGVideoEncoder_PictType_B);
                break;
            case 'R': {
                // 0..4 clamped to 2: I and P one in five each, B three in five.
                const int drawn = std::clamp(random(), 0, 4);
                SetPictType(frame, false, false,
                            static_cast<TMPEGVideoEncoder_PictType>(std::min(drawn, 2)));
                break;
            }
            default:
                break;
        }
    }
}

void TForcePictEntries::LoadFromFile(const std::string& fileName) {
    TMPEGEncodeJob_Source_Video_ForceIPict loaded;
    loaded.LoadFromTextFile(fileName);
    // Cleared only after loading, so an exception while reading leaves the current list intact.
    items_.clear();
    // Going through StoreEntry normalizes each entry and drops those without settings, which
    // Assign does not do.
    for (int i = 0; i < loaded.Count(); ++i)
        StoreEntry(loaded.Items(i).FrameNumber, loaded.Items(i), false);
}

void TForcePictEntries::SaveToFile(const std::string& fileName) const {
    TMPEGEncodeJob_Source_Video_ForceIPict list;
    AssignTo(list);
    list.SaveToTextFile(fileName);
}
