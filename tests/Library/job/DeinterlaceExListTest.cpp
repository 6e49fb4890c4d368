/*
 * Checks how a list of deinterlace entries is stored as bytes and how it answers for output
 * pictures. The stored form is an 8-byte header, entry size then count, followed by entries of
 * position, type index and flags. Reading has to accept other entry sizes, and has to refuse
 * damaged input without touching the entries already held. The last test covers the in-memory
 * side: when a list is active, which entry a picture takes, index checks and reset.
 */
#include "Library/job/DeinterlaceExList.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/vcl/SysUtils.h"

namespace {

using DeinterlaceList = TMPEGEncodeJob_Source_Video_DeinterlaceEx;
using Entry = TMPEGEncodeJob_Source_Video_DeinterlaceEx_Entry;

// Builds the list header as two little-endian 32-bit values, so (6, 2) gives 6 0 0 0 2 0 0 0. The
// cast to unsigned before shifting lets negative sizes and counts through as their two's
// complement bytes.
std::vector<uint8_t> Header(int32_t entrySize, int32_t count) {
    std::vector<uint8_t> out;
    for (int32_t v : {entrySize, count})
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return out;
}

TEST(DeinterlaceExList, StoredTypeTable) {
    // Indexed by stored byte, holding the enum value it stands for. The two orders part from index
    // 4 on: stored 4 is type 5, while type 4 is stored as 12. Saved lists depend on this mapping.
    const uint8_t expected[17] = {0, 1, 2, 3, 5, 6, 7, 9, 11, 13, 14, 15, 4, 8, 16, 10, 12};
    for (uint8_t stored = 0; stored < 17; ++stored) {
        SCOPED_TRACE(int(stored));
        const auto type = DeinterlaceList::StoredToType(stored);
        EXPECT_EQ(type, expected[stored]);
        EXPECT_EQ(DeinterlaceList::TypeToStored(type), stored);
    }
    // Indexes past the table's last, 16, load as None, and a type absent from the table is stored
    // as 0.
    EXPECT_EQ(DeinterlaceList::StoredToType(17), VideoFilter_Deinterlace_None);
    EXPECT_EQ(DeinterlaceList::StoredToType(255), VideoFilter_Deinterlace_None);
    EXPECT_EQ(DeinterlaceList::TypeToStored(static_cast<TVideoFilter_DeinterlaceType>(40)), 0);
}

TEST(DeinterlaceExList, ListBytesRoundTrip) {
    DeinterlaceList list;
    list.Add({0, VideoFilter_Deinterlace_None, 0});
    list.Add({3, VideoFilter_Deinterlace_TopFieldEx_Anime2, 0});
    list.Add({-7, VideoFilter_Deinterlace_Field_DoubleEx, DeinterlaceExFlag_Repeat});
    const std::vector<uint8_t> bytes = list.WriteList();
    ASSERT_EQ(bytes.size(), 8u + 3 * 6);
    EXPECT_EQ(bytes[0], 6);
    EXPECT_EQ(bytes[4], 3);
    // Offset 18 skips the header (8), the first entry (6) and the second entry's position (4).
    EXPECT_EQ(bytes[8 + 6 + 4], 12);  // TopFieldEx_Anime2 stores as index 12
    DeinterlaceList loaded;
    loaded.ReadList(bytes);
    EXPECT_EQ(loaded, list);
}

TEST(DeinterlaceExList, EntrySizesOfOlderAndOtherWriters) {
    // Entries shorter than 6 bytes leave the absent fields at zero. The position 1 1 0 0 is 1 +
    // 256 = 257. With size 8 the next entry still starts 6 bytes on, so twelve bytes hold both
    // entries.
    struct Case {
        const char* name;
        int32_t entrySize;
        std::vector<uint8_t> entries;
        std::vector<Entry> expected;
    };
    const Case cases[] = {
        {"5-byte entries load with Flags 0", 5,
         {10, 0, 0, 0, 4, 20, 0, 0, 0, 16},
         {{10, VideoFilter_Deinterlace_BottomField, 0},
          {20, VideoFilter_Deinterlace_Field_DoubleEx, 0}}},
        {"4-byte entries keep only the position", 4,
         {1, 1, 0, 0},
         {{257, VideoFilter_Deinterlace_None, 0}}},
        {"8-byte size reads as 6", 8,
         {2, 0, 0, 0, 1, 1, 4, 0, 0, 0, 2, 0},
         {{2, VideoFilter_Deinterlace_TopField, 1}, {4, VideoFilter_Deinterlace_TopFieldEx, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = Header(c.entrySize, static_cast<int32_t>(c.expected.size()));
        bytes.insert(bytes.end(), c.entries.begin(), c.entries.end());
        DeinterlaceList list;
        list.ReadList(bytes);
        ASSERT_EQ(list.Count(), static_cast<int>(c.expected.size()));
        for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(list.GetEntry(i), c.expected[i]);
    }
}

TEST(DeinterlaceExList, DamagedListLeavesEntries) {
    // The second case is one byte short of a header. In the last, 0x7FFFFFFF entries of 6 bytes
    // need 12,884,901,882 bytes, which wraps to -6 in 32 bits, so a size check in that width would
    // let it through.
    const std::vector<std::vector<uint8_t>> damaged = {
        {},
        {6, 0, 0, 0, 1, 0, 0},
        Header(6, 2),                     // two entries promised, none present
        Header(6, -1),
        Header(0, 5),
        Header(-6, 1),
        Header(6, 0x7FFFFFFF),
    };
    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        DeinterlaceList list;
        // The entry added beforehand shows that a refused read neither clears nor extends the
        // list.
        list.Add({9, VideoFilter_Deinterlace_Double, 0});
        EXPECT_THROW(list.ReadList(damaged[i]), EReadError);
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(list.GetEntry(0).FieldPosition, 9);
    }
}

TEST(DeinterlaceExList, EntriesRepeatsAndActivity) {
    DeinterlaceList list;
    // Active takes three things together: Enabled set, at least one entry, and AutoProcess off.
    EXPECT_FALSE(list.IsActive());
    list.Enabled = true;
    EXPECT_FALSE(list.IsActive());
    list.Add({0, VideoFilter_Deinterlace_None, DeinterlaceExFlag_Repeat});
    list.Add({2, VideoFilter_Deinterlace_TopField, 0});
    list.Add({4, VideoFilter_Deinterlace_None, DeinterlaceExFlag_Repeat});
    list.Add({6, VideoFilter_Deinterlace_None, DeinterlaceExFlag_Repeat});
    EXPECT_TRUE(list.IsActive());
    list.AutoProcess = true;
    EXPECT_FALSE(list.IsActive());

    struct Case {
        int64_t frame;
        bool ok;
        int32_t position;
    };
    // A picture number indexes the entries, and a repeat goes back to the last entry before it
    // that is not one. Picture 3 passes positions 6 and 4 and lands on 2. Picture 0 is a repeat
    // with nothing before it, so it keeps its own entry.
    for (const Case& c : {Case{-1, false, 0}, Case{0, true, 0}, Case{1, true, 2},
                          Case{3, true, 2}, Case{4, false, 0}}) {
        SCOPED_TRACE(c.frame);
        Entry e;
        ASSERT_EQ(list.PictureEntry(c.frame, e), c.ok);
        if (c.ok) {
            EXPECT_EQ(e.FieldPosition, c.position);
        }
    }

    // The two nearest invalid indexes, one on each side of 0 to 3; the message must carry the
    // index asked for.
    for (int bad : {-1, 4}) {
        try {
            list.GetEntry(bad);
            ADD_FAILURE() << bad;
        } catch (const EListError& e) {
            EXPECT_EQ(std::string(e.what()), "List index is out of range(" + std::to_string(bad) + ")");
        }
    }
    // Entries, both switches and Cache are filled by now, so Reset starts from a list that has
    // been used.
    list.Cache = {1, 2, 3};
    list.Reset();
    EXPECT_EQ(list, DeinterlaceList());
}

}  // namespace
