/*
 * Turns a video source's colour correction steps and ghost entries into the plain lists their
 * filters take, and looks after the ghost entries while they are edited, copied, reordered or read
 * from bytes. When a ghost item's setter changes a value, it draws a new DataID from the owning
 * list's counter, and GetFilterList passes that number on beside the values. The list owns its
 * items and they point back at it, so copying a list has to give the copies their new owner.
 */
#include "Library/job/SourceFilterSettings.h"

#include <algorithm>
#include <cstring>

#include "platform/vcl/SysUtils.h"

double TMPEGEncodeJob_Source_Video_ColorCorrection_Custom::GetParam(int index) const {
    return index >= 0 && index < 5 ? Params[index] : 0.0;
}

void TMPEGEncodeJob_Source_Video_ColorCorrection_Custom::SetParam(int index, double value) {
    if (index >= 0 && index < 5) Params[index] = value;
}

void TMPEGEncodeJob_Source_Video_ColorCorrection_Customs::GetFilterList(
    TVideoFilter_ColorCorrectionList& list) const {
    list.clear();
    for (const auto& item : Items) {
        TVideoFilter_ColorCorrection step;
        std::memset(static_cast<void*>(&step), 0, sizeof step);  // lists compare byte-wise
        // Disabled items are handed over too, so a step's index in the list equals its item's
        // index.
        step.Enabled = item.Enabled;
        step.ColorSpace = item.ColorSpace;
        step.Method = item.Method;
        for (int i = 0; i < 5; ++i) step.Values[i] = item.Params[i];
        list.push_back(step);
    }
}

// The counter belongs to the list, so its items draw from one sequence; an item without an owner
// keeps its number.
void TMPEGEncodeJob_Source_Video_GhostReductionItem::NewDataID() {
    if (owner_) dataID_ = owner_->TakeDataID();
}

// Setting the value already held takes no new DataID, so the filter's tables are not made stale
// for nothing. The setters for method, offset, scale and blur work the same way.
void TMPEGEncodeJob_Source_Video_GhostReductionItem::SetEnabled(bool value) {
    if (value == enabled_) return;
    enabled_ = value;
    NewDataID();
}

void TMPEGEncodeJob_Source_Video_GhostReductionItem::SetMethod(
    TVideoFilter_GhostReduction_Method value) {
    if (value == method_) return;
    method_ = value;
    NewDataID();
}

void TMPEGEncodeJob_Source_Video_GhostReductionItem::SetOffset(int32_t value) {
    if (value == offset_) return;
    offset_ = value;
    NewDataID();
}

void TMPEGEncodeJob_Source_Video_GhostReductionItem::SetScale(int32_t value) {
    if (value == scale_) return;
    scale_ = value;
    NewDataID();
}

void TMPEGEncodeJob_Source_Video_GhostReductionItem::SetBlur(int32_t value) {
    if (value == blur_) return;
    blur_ = value;
    NewDataID();
}

void TMPEGEncodeJob_Source_Video_GhostReductionItem::SetVerticalLineMapCount(int32_t count) {
    if (count < 0) count = 0;
    if (count > kMaxMapCount) count = kMaxMapCount;
    // Compared after clamping, so asking for 5000 on a full map of 4096 keeps its gains. Any other
    // count resets all gains, even those that would still fit.
    if (static_cast<size_t>(count) == map_.size()) return;
    map_.assign(static_cast<size_t>(count), 1.0f);
    NewDataID();
}

void TMPEGEncodeJob_Source_Video_GhostReductionItem::SetVerticalLineMap(
    const std::vector<float>& gains) {
    map_.assign(gains.begin(),
                gains.begin() + static_cast<ptrdiff_t>(std::min<size_t>(gains.size(), kMaxMapCount)));
    NewDataID();
}

// Shifts fix the byte order as little-endian on any host: a single gain of 1.0 is written as 01 00
// 00 00 00 00 80 3F.
std::vector<uint8_t> TMPEGEncodeJob_Source_Video_GhostReductionItem::WriteVerticalLineMap() const {
    std::vector<uint8_t> out(4 + map_.size() * 4);
    const auto count = static_cast<uint32_t>(map_.size());
    for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(count >> (8 * i));
    for (size_t i = 0; i < map_.size(); ++i) {
        uint32_t bits;
        std::memcpy(&bits, &map_[i], 4);
        for (int b = 0; b < 4; ++b) out[4 + i * 4 + static_cast<size_t>(b)] = static_cast<uint8_t>(bits >> (8 * b));
    }
    return out;
}

void TMPEGEncodeJob_Source_Video_GhostReductionItem::ReadVerticalLineMap(
    std::span<const uint8_t> data) {
    if (data.size() < 4) throw EReadError("Vertical line map is truncated");
    int32_t count = static_cast<int32_t>(static_cast<uint32_t>(data[0]) |
                                         static_cast<uint32_t>(data[1]) << 8 |
                                         static_cast<uint32_t>(data[2]) << 16 |
                                         static_cast<uint32_t>(data[3]) << 24);
    if (count < 0) throw EReadError("Vertical line map is damaged");
    if (count > kMaxMapCount) count = kMaxMapCount;
    // The cap comes first, so a stored count of 5000 needs only 4096 x 4 = 16384 bytes after the
    // header, and bytes beyond those are ignored. The subtraction cannot wrap because shorter data
    // was refused above.
    if (static_cast<size_t>(count) * 4 > data.size() - 4)
        throw EReadError("Vertical line map is truncated");
    std::vector<float> map(static_cast<size_t>(count));
    for (size_t i = 0; i < map.size(); ++i) {
        const uint8_t* p = data.data() + 4 + i * 4;
        const uint32_t bits = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        std::memcpy(&map[i], &bits, 4);
    }
    // Replaced only after everything was read, so a failed read leaves the old gains. dataID_ is
    // not touched here.
    map_ = std::move(map);
}

TMPEGEncodeJob_Source_Video_GhostReduction::TMPEGEncodeJob_Source_Video_GhostReduction(
    const TMPEGEncodeJob_Source_Video_GhostReduction& other) {
    *this = other;
}

TMPEGEncodeJob_Source_Video_GhostReduction& TMPEGEncodeJob_Source_Video_GhostReduction::operator=(
    const TMPEGEncodeJob_Source_Video_GhostReduction& other) {
    // Without this check the clear below would empty the list being copied.
    if (&other == this) return *this;
    items_.clear();
    for (const auto& item : other.items_) {
        auto copy = std::make_unique<TMPEGEncodeJob_Source_Video_GhostReductionItem>(*item);
        // The item copy brought along the other list's pointer; left so, its setters would draw
        // numbers from that list's counter, even after that list is gone.
        copy->owner_ = this;
        items_.push_back(std::move(copy));
    }
    // The copied items keep their numbers, so the counter goes on from the same point instead of
    // handing those out again.
    nextDataID_ = other.nextDataID_;
    return *this;
}

TMPEGEncodeJob_Source_Video_GhostReductionItem& TMPEGEncodeJob_Source_Video_GhostReduction::Items(
    int index) {
    if (index < 0 || index >= Count())
        throw EListError(Format("List index is out of range(%d)", {index}));
    return *items_[static_cast<size_t>(index)];
}

TMPEGEncodeJob_Source_Video_GhostReductionItem& TMPEGEncodeJob_Source_Video_GhostReduction::Add() {
    auto item = std::make_unique<TMPEGEncodeJob_Source_Video_GhostReductionItem>();
    item->owner_ = this;
    items_.push_back(std::move(item));
    // Items live on the heap, so this reference survives later additions and moves; it ends when
    // the item is deleted or the list is cleared or assigned to.
    return *items_.back();
}

void TMPEGEncodeJob_Source_Video_GhostReduction::Delete(int index) {
    if (index < 0 || index >= Count()) return;
    items_.erase(items_.begin() + index);
}

void TMPEGEncodeJob_Source_Video_GhostReduction::Move(int from, int to) {
    if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to) return;
    auto item = std::move(items_[static_cast<size_t>(from)]);
    items_.erase(items_.begin() + from);
    // The index needs no correction for the erase: moving 0 to 2 in A B C leaves B C, and
    // inserting at 2 gives B C A.
    items_.insert(items_.begin() + to, std::move(item));
}

void TMPEGEncodeJob_Source_Video_GhostReduction::GetFilterList(
    TVideoFilter_GhostReductionList& list) const {
    list.clear();
    for (const auto& item : items_) {
        TVideoFilter_GhostReduction entry;
        entry.Enabled = item->enabled_;
        entry.Method = item->method_;
        entry.Offset = item->offset_;
        entry.Scale = item->scale_;
        entry.Blur = item->blur_;
        // An empty map gives null with a LineCount of 0, since data() of an empty vector need not
        // be null.
        entry.LineMap = item->map_.empty() ? nullptr : item->map_.data();
        entry.LineCount = static_cast<int32_t>(item->map_.size());
        entry.DataID = item->dataID_;
        list.push_back(entry);
    }
}
