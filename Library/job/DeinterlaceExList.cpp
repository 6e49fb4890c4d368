/*
 * Keeps the job's inverse-telecine entries in memory and turns them into a compact little-endian
 * byte list and back. Writing and reading map the deinterlace type through the same stored-type
 * table, so saved lists do not depend on the enum's own numbering. Index checks differ: GetEntry
 * throws outside the list, while PictureEntry returns false.
 */
#include "Library/job/DeinterlaceExList.h"

#include <cstring>

#include "platform/vcl/SysUtils.h"

namespace {

// Stored index -> deinterlace type. The order is the one older files use, so it never changes.
constexpr uint8_t kStoredTypes[17] = {0, 1, 2, 3, 5, 6, 7, 9, 11, 13, 14, 15, 4, 8, 16, 10, 12};
// Four bytes of field position, one of stored type, one of flags; WriteList and ReadList both rely
// on this layout.
constexpr int32_t kEntrySize = 6;
// The list grows in whole blocks, so long jobs do not reallocate per frame.
constexpr size_t kCapacityStep = 1024;

// Lowest byte first, whatever the machine's byte order. The bytes are widened to unsigned before
// shifting, so a high top byte cannot overflow a signed int.
int32_t ReadInt32(const uint8_t* p) {
    uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                 static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    return static_cast<int32_t>(v);
}

void WriteInt32(std::vector<uint8_t>& out, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

TVideoFilter_DeinterlaceType TMPEGEncodeJob_Source_Video_DeinterlaceEx::StoredToType(
    uint8_t stored) {
    if (stored >= std::size(kStoredTypes)) return VideoFilter_Deinterlace_None;
    return static_cast<TVideoFilter_DeinterlaceType>(kStoredTypes[stored]);
}

// Searches the table for the inverse of StoredToType: type 4 is found at index 12, and stored 12
// reads back as type 4.
uint8_t TMPEGEncodeJob_Source_Video_DeinterlaceEx::TypeToStored(TVideoFilter_DeinterlaceType type) {
    for (uint8_t i = 0; i < std::size(kStoredTypes); ++i)
        if (kStoredTypes[i] == type) return i;
    return 0;
}

void TMPEGEncodeJob_Source_Video_DeinterlaceEx::Reset() {
    *this = TMPEGEncodeJob_Source_Video_DeinterlaceEx();
}

bool TMPEGEncodeJob_Source_Video_DeinterlaceEx::IsActive() const {
    return Enabled && !AutoProcess && !entries_.empty();
}

const TMPEGEncodeJob_Source_Video_DeinterlaceEx_Entry& TMPEGEncodeJob_Source_Video_DeinterlaceEx::
    GetEntry(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(Format("List index is out of range(%d)", {index}));
    return entries_[static_cast<size_t>(index)];
}

void TMPEGEncodeJob_Source_Video_DeinterlaceEx::Add(const Entry& entry) {
    if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.size() + kCapacityStep);
    entries_.push_back(entry);
}

bool TMPEGEncodeJob_Source_Video_DeinterlaceEx::PictureEntry(int64_t outputFrame,
                                                            Entry& entry) const {
    if (outputFrame < 0 || outputFrame >= Count()) return false;
    const auto n = static_cast<size_t>(outputFrame);
    entry = entries_[n];
    if (entry.Flags & DeinterlaceExFlag_Repeat) {
        // Walks back from n - 1: with entries 4 and 5 repeats and 3 not, frame 5 shows entry 3.
        // The i-- > 0 test ends the unsigned loop after index 0, leaving entry n in place when all
        // earlier ones repeat.
        for (size_t i = n; i-- > 0;) {
            if (!(entries_[i].Flags & DeinterlaceExFlag_Repeat)) {
                entry = entries_[i];
                break;
            }
        }
    }
    return true;
}

std::vector<uint8_t> TMPEGEncodeJob_Source_Video_DeinterlaceEx::WriteList() const {
    std::vector<uint8_t> out;
    out.reserve(8 + entries_.size() * kEntrySize);
    WriteInt32(out, kEntrySize);
    WriteInt32(out, static_cast<int32_t>(entries_.size()));
    for (const Entry& e : entries_) {
        WriteInt32(out, e.FieldPosition);
        out.push_back(TypeToStored(e.DeinterlaceType));
        out.push_back(e.Flags);
    }
    return out;
}

void TMPEGEncodeJob_Source_Video_DeinterlaceEx::ReadList(std::span<const uint8_t> data) {
    if (data.size() < 8) throw EReadError("Inverse-telecine list is truncated");
    int32_t entrySize = ReadInt32(data.data());
    const int32_t count = ReadInt32(data.data() + 4);
    // Larger entries are read as 6-byte ones, the way the list has always been read.
    if (entrySize > kEntrySize) entrySize = kEntrySize;
    // A size of 0 or less would make any count fit in no bytes; such a list is damaged.
    if (entrySize <= 0 || count < 0 ||
        static_cast<uint64_t>(count) * static_cast<uint64_t>(entrySize) > data.size() - 8)
        throw EReadError("Inverse-telecine list is damaged");
    const auto stride = static_cast<size_t>(entrySize);
    // Filled aside and moved into entries_ at the end, so a failure leaves the old list. Capacity
    // is rounded up to whole blocks, as 1025 entries reserve 2048.
    std::vector<Entry> entries;
    entries.reserve((static_cast<size_t>(count) + kCapacityStep - 1) / kCapacityStep *
                    kCapacityStep);
    const uint8_t* p = data.data() + 8;
    for (int32_t i = 0; i < count; ++i, p += stride) {
        // Zeroed for each entry, so a 4-byte entry, which holds just a position, reads with type
        // and flags 0.
        uint8_t raw[kEntrySize] = {};
        std::memcpy(raw, p, static_cast<size_t>(entrySize));
        Entry e;
        e.FieldPosition = ReadInt32(raw);
        e.DeinterlaceType = StoredToType(raw[4]);
        e.Flags = raw[5];
        entries.push_back(e);
    }
    entries_ = std::move(entries);
}
