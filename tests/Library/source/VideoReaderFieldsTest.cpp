// Field pictures of the video reader over a reader that draws numbered frames: only the
// neighbouring frames a deinterlace type needs are read, and the picture is what the reader's
// filter makes of them in the field order of the position.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "Library/filter/VideoFilter.h"
#include "Library/source/FsrvPluginList.h"
#include "Library/source/MediaReaders.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

constexpr int32_t kWidth = 16, kHeight = 8;
constexpr int64_t kFrames = 12;
std::set<int64_t> gRead;  // source frames read since the last clear

// Both ReadData and DrawFrame take their bytes from here, so the test can compute exactly what the
// reader was given. The result wraps at 256: frame 5, x 2, y 1, c 1 gives 185 + 10 + 23 + 71 =
// 289, stored as 33. The step of 37 per frame makes every byte differ between neighbouring frames,
// so using the wrong neighbour can show in the picture.
uint8_t Pixel(int64_t frame, int32_t x, int32_t y, int c) {
    return uint8_t(frame * 37 + y * 23 + x * 5 + c * 71);
}

int32_t Info(TFsrv_PluginInfoRecord* info) {
    if (info->Size != 528) return FSRV_E_FAIL;
    info->Support = FSRV_STREAM_VIDEO;
    std::strncpy(info->Name, "Numbered frames", 255);
    std::strncpy(info->Filter, "Numbered frames|*.numbered", 255);
    return FSRV_S_OK;
}
// The name is ignored and every file gets the same handle, because the frames are computed and
// there is nothing to keep per file. CloseFile therefore has nothing to release.
int32_t OpenFile(const char*, uintptr_t* handle) {
    *handle = 1;
    return FSRV_S_OK;
}
int32_t CloseFile(uintptr_t) { return FSRV_S_OK; }
int32_t FileInfo(uintptr_t, TFsrv_FileInfoRecord* info) {
    info->StreamMask = FSRV_STREAM_VIDEO;
    return FSRV_S_OK;
}
int32_t StreamInfo(uintptr_t, int32_t kind, void* info) {
    if (kind != FSRV_STREAM_VIDEO) return FSRV_E_FAIL;
    auto* v = static_cast<TFsrv_VideoStreamInfo*>(info);
    v->FrameCount = kFrames, v->Rate = 25, v->Scale = 1;
    v->Width = kWidth, v->Height = kHeight, v->BitCount = 24;
    return FSRV_S_OK;
}
int32_t ReadData(uintptr_t, int32_t kind, void* request) {
    auto* r = static_cast<TFsrv_VideoReadRequest*>(request);
    // A copy: the packed record's 64-bit field may sit at any address.
    const int64_t frame = r->Frame;
    // A request outside frames 0 to 11 fails before it is recorded, so gRead lists only frames
    // that were really delivered.
    if (kind != FSRV_STREAM_VIDEO || frame < 0 || frame >= kFrames) return FSRV_E_FAIL;
    gRead.insert(frame);
    for (int32_t y = 0; y < kHeight; ++y) {
        // The reader chooses the row step, so each row is located through Pitch and not by
        // assuming that rows follow each other without gaps.
        auto* row = static_cast<uint8_t*>(r->Buffer) + ptrdiff_t(y) * r->Pitch;
        for (int32_t x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) row[3 * x + c] = Pixel(frame, x, y, c);
    }
    return FSRV_S_OK;
}
int32_t Funcs(TFsrv_PluginFuncTable* table) {
    table->OpenFile = OpenFile;
    table->CloseFile = CloseFile;
    table->GetFileInfo = FileInfo;
    table->GetStreamInfo = StreamInfo;
    table->ReadData = ReadData;
    return FSRV_S_OK;
}

// Works for any n, even one outside the source such as -1 or 12, because the pixels come from
// arithmetic alone. The first test relies on this when it draws neighbours without checking the
// ends.
void DrawFrame(int64_t n, TDIB& dib) {
    dib.SetSize(kWidth, kHeight, 24);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) dib.ScanLine(y)[3 * x + c] = Pixel(n, x, y, c);
}

// The suite registers the numbered-frame reader once in the shared plug-in list, and every test
// then opens its own small file through it. Info and Funcs are handed over as plain function
// pointers, so the reader runs inside the test program and can record its reads in gRead.
class VideoReaderFields : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        TFsrv_PluginClass cls;
        cls.GetPluginInfo = Info;
        cls.GetPluginFunc = Funcs;
        cls.Priority = 1000;
        cls.Name = "NUMBERED";
        FsrvPluginList().RegisterPluginClass(cls, false);
        // This switch is global to the program, so TearDownTestSuite turns it on again for the
        // suites that follow.
        EnableSequenceOpenMode = false;
    }
    static void TearDownTestSuite() { EnableSequenceOpenMode = true; }
    void SetUp() override {
        path_ = temp_.File("source.numbered");
        // The content does not matter: OpenFile ignores the file, and the pictures come from
        // Pixel. The extension is what ties the path to the filter given in Info.
        WriteWholeFile(path_, "frames");
    }
    TempFolder temp_;
    std::string path_;
};

TEST_F(VideoReaderFields, ReadsTheNeighboursTheTypeNeeds) {
    // There are two field positions to a frame, so position 10 belongs to frame 5. At the odd
    // position 11 the plain top-field type moves on to frame 6, while the field-pair types at 7
    // stay with frame 3 and take its second field. Adaptive types add the frames on both sides,
    // less any outside the source: position 0 reads 0 and 1, and position 22 reads 10 and 11. A
    // raw read needs no neighbours even for an adaptive type.
    const struct {
        const char* name;
        TVideoFilter_DeinterlaceType type;
        bool raw, topFieldFirst;
        int64_t fieldPos;
        std::set<int64_t> read;
        int64_t frame;                 // the frame the picture starts from
        std::set<int64_t> neighbours;  // those handed to the filter
    } cases[] = {
        {"plain top field", VideoFilter_Deinterlace_TopField, false, true, 10, {5}, 5, {}},
        {"top field at an odd position",
         VideoFilter_Deinterlace_TopField,
         false,
         true,
         11,
         {6},
         6,
         {}},
        {"adaptive top field",
         VideoFilter_Deinterlace_TopFieldEx,
         false,
         true,
         10,
         {4, 5, 6},
         5,
         {4, 6}},
        {"adaptive bottom field, other order",
         VideoFilter_Deinterlace_BottomFieldEx,
         false,
         false,
         10,
         {4, 5, 6},
         5,
         {4, 6}},
        {"adaptive at the first frame",
         VideoFilter_Deinterlace_TopFieldEx,
         false,
         true,
         0,
         {0, 1},
         0,
         {1}},
        {"adaptive at the last frame",
         VideoFilter_Deinterlace_DoubleEx,
         false,
         true,
         2 * (kFrames - 1),
         {kFrames - 2, kFrames - 1},
         kFrames - 1,
         {kFrames - 2}},
        {"field pair, bottom half",
         VideoFilter_Deinterlace_Field_TopBottomField,
         false,
         true,
         7,
         {3},
         3,
         {}},
        {"field pair, adaptive",
         VideoFilter_Deinterlace_Field_TopBottomFieldEx,
         false,
         true,
         7,
         {2, 3, 4},
         3,
         {2, 4}},
        {"raw adaptive type", VideoFilter_Deinterlace_TopFieldEx, true, true, 10, {5}, 5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new reader for each case means that no frame held from an earlier case can hide a read
        // this one should make.
        TVideoReader reader(path_, 0);
        ASSERT_TRUE(reader.Format().CanRead);
        reader.TopFieldFirst = c.topFieldFirst;
        // Cleared after the reader is open and directly before the field read, so frames read
        // while opening do not count.
        gRead.clear();
        TDIB picture;
        ASSERT_TRUE(reader.ReadFieldFrame(c.type, picture, c.raw, c.fieldPos));
        // Sets are compared, so the order of the reads and repeated reads of one frame are not
        // checked.
        EXPECT_EQ(gRead, c.read);

        // The oracle: a filter of the same order given the frame and the neighbours.
        TDIB expected;
        DrawFrame(c.frame, expected);
        // For a raw read the expected picture is simply the drawn frame, with no filter applied.
        if (!c.raw) {
            TVideoFilter filter;
            filter.TopFieldFirst = c.topFieldFirst;
            TVideoFilter_ProcessRequest request;
            request.Frame = c.frame;
            // The field-pair types resolve to the frame type of the position's parity.
            request.Deinterlace = c.type == VideoFilter_Deinterlace_Field_TopBottomField
                                      ? (c.fieldPos % 2 ? VideoFilter_Deinterlace_BottomField
                                                        : VideoFilter_Deinterlace_TopField)
                                  : c.type == VideoFilter_Deinterlace_Field_TopBottomFieldEx
                                      ? (c.fieldPos % 2 ? VideoFilter_Deinterlace_BottomFieldEx
                                                        : VideoFilter_Deinterlace_TopFieldEx)
                                      : c.type;
            // Both neighbours are drawn in every case, but only those listed are handed over. For
            // the first frame, frame -1 is drawn and Previous stays unset. The request holds
            // pointers, so these pictures must live until Process returns.
            TDIB previous, next;
            DrawFrame(c.frame - 1, previous);
            DrawFrame(c.frame + 1, next);
            if (c.neighbours.count(c.frame - 1)) request.Previous = &previous;
            if (c.neighbours.count(c.frame + 1)) request.Next = &next;
            filter.Process(expected, request);
        }
        // Checked first and fatal, because the comparison below reads picture.Size() bytes from
        // both pictures.
        ASSERT_EQ(picture.Size(), expected.Size());
        EXPECT_EQ(std::memcmp(picture.PBits(), expected.PBits(), picture.Size()), 0);
    }
}

TEST_F(VideoReaderFields, OddPositionsHandTheFilterTheOtherOrder) {
    // Between frames n and n + 1 the fields come in the opposite order: a top-field kernel in
    // top-first order there works as the other order's.
    for (bool topFirst : {true, false}) {
        SCOPED_TRACE(topFirst);
        TVideoReader reader(path_, 0);
        reader.TopFieldFirst = topFirst;
        TDIB picture;
        ASSERT_TRUE(reader.ReadFieldFrame(VideoFilter_Deinterlace_Double, picture, false, 9));
        TDIB woven;
        // A raw read at the same position supplies the filter's input, so the test need not know
        // how the reader puts the fields together there.
        ASSERT_TRUE(reader.ReadFieldFrame(VideoFilter_Deinterlace_None, woven, true, 9));
        TVideoFilter filter;
        // The expected picture comes from a filter set to the opposite of the reader's order. If
        // the reader passed its own order on unchanged at position 9, the two results would be
        // made under different orders.
        filter.TopFieldFirst = !topFirst;
        TVideoFilter_ProcessRequest request;
        // Position 9 halves to frame 4, rounded down.
        request.Frame = 4;
        request.Deinterlace = VideoFilter_Deinterlace_Double;
        filter.Process(woven, request);
        EXPECT_EQ(std::memcmp(picture.PBits(), woven.PBits(), picture.Size()), 0);
    }
}

}  // namespace
