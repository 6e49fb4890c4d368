/*
 * Tests the reader that joins consecutively numbered files into one source. A test writes short
 * text descriptions as .tsrc files, which the test reader from the registered environment turns
 * into pictures and sound, and opens the first through the plugin list by the sequence reader's
 * GUID. Expected data is computed from the same description with TestPictureRow and
 * TestSampleValue, so a wrong file or a wrong position inside it shows up as different bytes.
 * Files opened successfully go back through FsrvPluginList().Close.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Library/source/SequenceFileReader.h"
#include "tests/Library/source/SourceTestUtil.h"
#include "tests/Library/source/TestReaderEnvironment.h"
#include "tests/Library/source/TestReaderPattern.h"

namespace {

const TFsrv_GUID kFileCount = FSRV_QUERY_FILECOUNT;
const TFsrv_GUID kFileName = FSRV_QUERY_FILENAME;

// Registered before the tests run; googletest takes ownership of the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TestReaderEnvironment);

class SequenceFileReaderTest : public ::testing::Test {
  protected:
    // Writes DV-0001.tsrc, DV-0002.tsrc, ... with the given descriptions.
    void WriteFiles(const std::vector<std::string>& texts, int firstNumber = 1) {
        // The numbers are consecutive, because a gap would end the sequence.
        for (size_t i = 0; i < texts.size(); ++i)
            WriteTextFile(Name(firstNumber + int(i)), texts[i]);
    }
    std::string Name(int number) const {
        char name[32];
        std::snprintf(name, sizeof name, "DV-%04d.tsrc", number);
        return folder_.File(name);
    }
    // Naming the reader by GUID keeps the choice of plugin out of the test. A file that cannot be
    // opened ends in an EFsrvFileError, so callers use the result without a null check.
    TFsrvFile* OpenSequence(const std::string& name) {
        TVFS_FileAccessIdentifier id;
        id.SetNativeFile(name);
        return FsrvPluginList().OpenByPluginGUID(id, FSRV_STREAM_VIDEO | FSRV_STREAM_AUDIO,
                                                 kSequenceReaderGUID);
    }
    static int32_t FileCount(TFsrvFile* file) {
        // -1 is no possible count, so a query that leaves the value untouched cannot pass for an
        // answer.
        int32_t count = -1;
        TFsrv_QueryRequest query{sizeof query, kFileCount, 0, 4, &count, 0};
        EXPECT_EQ(file->Query(query), FSRV_S_OK);
        return count;
    }

    TempFolder folder_;
};

TEST_F(SequenceFileReaderTest, ServesNumberedFilesAsOneSource) {
    // The frames add up to 5 + 6 + 7 = 18, and the different seeds tell the files apart.
    WriteFiles({"TSRC frames=5 rate=30000 scale=1001 width=4 height=2 seed=1",
                "TSRC frames=6 rate=30000 scale=1001 width=4 height=2 seed=2",
                "TSRC frames=7 rate=30000 scale=1001 width=4 height=2 seed=3"});
    TFsrvFile* file = OpenSequence(Name(1));
    EXPECT_EQ(file->FileInfo().StreamMask, FSRV_STREAM_VIDEO);
    EXPECT_EQ(int64_t{file->VideoInfo().FrameCount}, 18);
    EXPECT_EQ(file->VideoInfo().Rate, 30000u);
    EXPECT_EQ(file->Children().size(), 3u);
    EXPECT_EQ(FileCount(file), 3);
    for (int i = 0; i < 3; ++i) {
        char name[300] = {};
        TFsrv_QueryRequest query{sizeof query, kFileName, i, sizeof name, name, 0};
        ASSERT_EQ(file->Query(query), FSRV_S_OK);
        EXPECT_EQ(std::string(name), Name(1 + i));
        // The reported size includes the terminating zero.
        EXPECT_EQ(query.ResultSize, int32_t(Name(1 + i).size() + 1));
    }
    // A short buffer takes what fits, without the terminating zero.
    char shortName[5];
    TFsrv_QueryRequest shortQuery{sizeof shortQuery, kFileName, 0, sizeof shortName, shortName, 0};
    ASSERT_EQ(file->Query(shortQuery), FSRV_S_OK);
    EXPECT_EQ(shortQuery.ResultSize, 5);
    EXPECT_EQ(std::string(shortName, 5), Name(1).substr(0, 5));
    // Indexes run from 0 to 2 for three files, so 3 is the first one outside.
    TFsrv_QueryRequest outside{sizeof outside, kFileName, 3, sizeof shortName, shortName, 0};
    EXPECT_EQ(file->Query(outside), FSRV_E_FAIL);

    // Frames of every file, at its own index; the caller's frame number comes back unchanged.
    struct Case {
        int64_t frame;
        int seed;
        int64_t local;
    };
    // Frame 4 is the last of the first file and 5 the first of the second. Frame 17 lies behind 5
    // + 6 = 11 frames, which makes it frame 6, the last of the third file.
    for (const Case& c : {Case{0, 1, 0}, Case{4, 1, 4}, Case{5, 2, 0}, Case{17, 3, 6}}) {
        SCOPED_TRACE(c.frame);
        uint8_t picture[2][12], expected[2][12];
        TFsrv_VideoReadRequest request{sizeof request, c.frame, picture, 12};
        ASSERT_EQ(file->ReadData(FSRV_STREAM_VIDEO, &request), FSRV_S_OK);
        // The reader has to work with a local frame number for the member file, but must not leave
        // that number in the caller's request.
        EXPECT_EQ(int64_t{request.Frame}, c.frame);
        TestSourceDesc desc{};
        desc.width = 4, desc.seed = c.seed;
        for (int y = 0; y < 2; ++y) TestPictureRow(&desc, c.local, y, expected[y]);
        EXPECT_EQ(std::memcmp(picture, expected, sizeof picture), 0);
    }
    uint8_t picture[24];
    TFsrv_VideoReadRequest past{sizeof past, 18, picture, 12};
    EXPECT_EQ(file->ReadData(FSRV_STREAM_VIDEO, &past), FSRV_E_FAIL);
    FsrvPluginList().Close(file);
}

TEST_F(SequenceFileReaderTest, EndsBeforeAFileThatDoesNotMatch) {
    const std::string base = "rate=30000 scale=1001 width=4 height=2";
    struct Case {
        const char* what;
        std::vector<std::string> files;  // "" leaves the number out
        int32_t count;
    };
    // The first file always counts, so the smallest result is 1. A missing number ends the
    // sequence even if a later file exists. Rates need not be identical: 29.97 and 29.97002 are
    // joined, 30 and 30.01 are not. A following file with a single frame, with an added sound
    // stream, with another sound rate or with three channels also ends it.
    const Case cases[] = {
        {"missing third",
         {"TSRC frames=3 " + base, "TSRC frames=3 " + base, "", "TSRC frames=3 " + base},
         2},
        {"other size",
         {"TSRC frames=3 " + base, "TSRC frames=3 rate=30000 scale=1001 width=4 height=4"},
         1},
        {"rate far off",
         {"TSRC frames=3 rate=30 scale=1 width=4 height=2",
          "TSRC frames=3 rate=3001 scale=100 width=4 height=2"},
         1},
        {"rate close",
         {"TSRC frames=3 rate=2997000 scale=100000 width=4 height=2",
          "TSRC frames=3 rate=2997002 scale=100000 width=4 height=2"},
         2},
        {"single frame", {"TSRC frames=3 " + base, "TSRC frames=1 " + base}, 1},
        {"other kinds",
         {"TSRC frames=3 " + base,
          "TSRC frames=3 " + base + " samples=100 hz=8000 bits=8 channels=1"},
         1},
        {"not a source", {"TSRC frames=3 " + base, "garbage"}, 1},
        {"other sound rate",
         {"TSRC samples=100 hz=8000 bits=8 channels=1",
          "TSRC samples=100 hz=8001 bits=8 channels=1"},
         1},
        {"three sound channels",
         {"TSRC samples=100 hz=8000 bits=8 channels=1",
          "TSRC samples=100 hz=8000 bits=8 channels=3"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        for (size_t i = 0; i < c.files.size(); ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "s%d.tsrc", int(10 + i));
            // The number advances for an empty entry too, so skipping the write leaves a real gap:
            // s12 is absent while s13 exists.
            if (!c.files[i].empty()) WriteTextFile(folder.File(name), c.files[i]);
        }
        TFsrvFile* file = OpenSequence(folder.File("s10.tsrc"));
        EXPECT_EQ(FileCount(file), c.count);
        FsrvPluginList().Close(file);
    }
}

TEST_F(SequenceFileReaderTest, StopsAtTwentyFilesAndTwelveHours) {
    // 25 matching files are offered; the limit of 20 leaves 20 x 2 = 40 frames.
    std::vector<std::string> many(25, "TSRC frames=2 rate=25 scale=1 width=2 height=2");
    WriteFiles(many);
    TFsrvFile* file = OpenSequence(Name(1));
    EXPECT_EQ(FileCount(file), 20);
    EXPECT_EQ(int64_t{file->VideoInfo().FrameCount}, 40);
    FsrvPluginList().Close(file);

    TempFolder folder;
    // 700,000 frames at 30000/1001 per second last about 6.5 hours, so the second file crosses the
    // twelve-hour limit and the third is not added.
    for (int i = 1; i <= 3; ++i)
        WriteTextFile(folder.File("long" + std::to_string(i) + ".tsrc"),
                      "TSRC frames=700000 rate=30000 scale=1001 width=2 height=2");
    file = OpenSequence(folder.File("long1.tsrc"));
    EXPECT_EQ(FileCount(file), 2);
    // The total is cut inside the second file: 12 x 3600 s x 30000 / 1001 = 1,294,705.3, rounded
    // down, instead of the 1,400,000 frames of both files.
    EXPECT_EQ(int64_t{file->VideoInfo().FrameCount}, 1294705);
    FsrvPluginList().Close(file);
}

TEST_F(SequenceFileReaderTest, WidensSoundToTheLargestFormat) {
    struct Case {
        int bits0, channels0, bits1, channels1;
    };
    // The pairs cover more channels, more bits, both together and no change. The second file is
    // never the smaller one, so the widening always applies to the first.
    const Case cases[] = {
        {16, 1, 16, 2}, {8, 2, 16, 2}, {8, 1, 16, 2}, {8, 1, 16, 1}, {8, 1, 8, 2}, {16, 2, 16, 2},
    };
    constexpr int64_t kCounts[2] = {300, 500};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits0) + "/" + std::to_string(c.channels0) + " then " +
                     std::to_string(c.bits1) + "/" + std::to_string(c.channels1));
        TempFolder folder;
        TestSourceDesc desc[2] = {};
        const int bits[2] = {c.bits0, c.bits1}, channels[2] = {c.channels0, c.channels1};
        for (int k = 0; k < 2; ++k) {
            // The description and the text written below must agree, because the expected samples
            // are computed from the description and not from the file.
            desc[k].samples = kCounts[k], desc[k].hz = 8000, desc[k].bits = bits[k];
            desc[k].channels = channels[k], desc[k].seed = 4 + k;
            WriteTextFile(folder.File("a" + std::to_string(k + 1) + ".tsrc"),
                          "TSRC samples=" + std::to_string(kCounts[k]) + " hz=8000 bits=" +
                              std::to_string(bits[k]) + " channels=" + std::to_string(channels[k]) +
                              " seed=" + std::to_string(4 + k));
        }
        TFsrvFile* file = OpenSequence(folder.File("a1.tsrc"));
        const TFsrv_AudioStreamInfo& info = file->AudioInfo();
        const int outBits = std::max(c.bits0, c.bits1),
                  outChannels = std::max(c.channels0, c.channels1);
        EXPECT_EQ(info.BitsPerSample, outBits);
        EXPECT_EQ(info.Channels, outChannels);
        // For example 16 bits x 2 channels / 8 = 4 bytes for one sample of all channels.
        ASSERT_EQ(info.BlockAlign, outBits * outChannels / 8);
        ASSERT_EQ(int64_t{info.SampleCount}, 800);

        // One read across the boundary of the two files.
        const int64_t start = 250, count = 100;
        std::vector<uint8_t> got(size_t(count * info.BlockAlign)), expected(got.size());
        TFsrv_AudioReadRequest request{sizeof request,      start,     int32_t(count), 0,
                                       int32_t(got.size()), got.data()};
        ASSERT_EQ(file->ReadData(FSRV_STREAM_AUDIO, &request), FSRV_S_OK);
        EXPECT_EQ(request.Result, count);
        uint8_t* out = expected.data();
        for (int64_t g = start; g < start + count; ++g) {
            const int k = g < kCounts[0] ? 0 : 1;
            const int64_t local = k == 0 ? g : g - kCounts[0];
            for (int ch = 0; ch < outChannels; ++ch) {
                // A mono file has just channel 0, so the second output channel repeats it.
                int32_t v = TestSampleValue(&desc[k], local, std::min(ch, desc[k].channels - 1));
                if (outBits == 16) {
                    // 8-bit sound is unsigned around 128 and 16-bit sound is signed around 0: 128
                    // becomes 0, 0 becomes -32768 and 255 becomes 32512. The bytes are then stored
                    // low byte first.
                    if (desc[k].bits == 8) v = (v - 128) * 256;
                    *out++ = uint8_t(v & 0xFF);
                    *out++ = uint8_t((v >> 8) & 0xFF);
                } else {
                    *out++ = uint8_t(v);
                }
            }
        }
        EXPECT_EQ(got, expected);
        // The end of the sound delivers what is left.
        TFsrv_AudioReadRequest tail{sizeof tail, 790, 50, 0, int32_t(got.size()), got.data()};
        ASSERT_EQ(file->ReadData(FSRV_STREAM_AUDIO, &tail), FSRV_S_OK);
        EXPECT_EQ(tail.Result, 10);
        FsrvPluginList().Close(file);
    }
}

TEST_F(SequenceFileReaderTest, NamesWithoutNumberAndFailures) {
    // take2 would match in format, but a name without a number has no successor, so take is served
    // alone.
    WriteTextFile(folder_.File("take.tsrc"), "TSRC frames=2 rate=25 scale=1 width=2 height=2");
    WriteTextFile(folder_.File("take2.tsrc"), "TSRC frames=2 rate=25 scale=1 width=2 height=2");
    TFsrvFile* file = OpenSequence(folder_.File("take.tsrc"));
    EXPECT_EQ(FileCount(file), 1);
    FsrvPluginList().Close(file);

    // One file does not exist and the other has contents that no reader accepts; both must end in
    // the same message with the full path.
    for (const std::string& name : {folder_.File("none0001.tsrc"), folder_.File("bad0001.tsrc")}) {
        SCOPED_TRACE(name);
        WriteTextFile(folder_.File("bad0001.tsrc"), "no source");
        try {
            OpenSequence(name);
            ADD_FAILURE() << "opened";
        } catch (const EFsrvFileError& e) {
            EXPECT_EQ(std::string(e.what()), "File " + name + " can not be opened.");
        }
    }

    TFsrv_PluginFuncTable table{};
    table.Size = sizeof table;
    ASSERT_EQ(SequenceReaderClass().GetPluginFunc(&table), FSRV_S_OK);
    EXPECT_EQ(table.CloseFile(0), FSRV_S_OK);
    // The class offers neither of these two extended functions and says so with a null pointer.
    EXPECT_EQ(SequenceReaderClass().GetPluginFuncEx(FSRV_FUNC_GETPLUGINFUNC), nullptr);
    EXPECT_EQ(SequenceReaderClass().GetPluginFuncEx(FSRV_FUNC_OPENIDENTIFIER), nullptr);
    // Any other question fails.
    WriteFiles({"TSRC frames=2 rate=25 scale=1 width=2 height=2",
                "TSRC frames=2 rate=25 scale=1 width=2 height=2"});
    file = OpenSequence(Name(1));
    int32_t value = 0;
    // The buffer and its size are valid, so the unknown GUID is what makes the query fail.
    TFsrv_QueryRequest other{sizeof other, {1, 2, 3, {0}}, 0, 4, &value, 0};
    EXPECT_EQ(file->Query(other), FSRV_E_FAIL);
    FsrvPluginList().Close(file);
}

}  // namespace
