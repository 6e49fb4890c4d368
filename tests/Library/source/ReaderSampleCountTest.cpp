// A reader that reports more sound samples than it was asked for has written past the buffer it
// was given: the audio reader and the sequence reader refuse the count instead of walking on.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Library/source/MediaReaders.h"
#include "Library/source/SequenceFileReader.h"
#include "tests/Library/source/SourceTestUtil.h"
#include "tests/Library/source/TestReaderEnvironment.h"

namespace {

// Registered while static objects are initialised, so that it is in place before the tests run;
// googletest takes ownership of the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TestReaderEnvironment);

TEST(ReaderSampleCount, AudioReaderRefusesACountAboveTheRequest) {
    struct Case {
        const char* what;
        // Goes into the source description as the amount by which the test reader misstates its
        // sample count. With -100000 the reported count falls below zero.
        int overstate;
        bool refused;
    };
    const Case cases[] = {
        {"honest reader", 0, false},
        {"one sample too many", 1, true},
        {"far too many", 100000, true},
        {"negative count: silence", -100000, false},
    };
    // This switch is global, so it is turned back on after the loop for the tests that follow.
    EnableSequenceOpenMode = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string path = folder.File("tone.tsrc");
        WriteTextFile(path, "TSRC samples=1000 hz=8000 bits=16 channels=2 seed=7 overstate=" +
                                std::to_string(c.overstate));
        TAudioReader audio(path, 0);
        ASSERT_TRUE(audio.Format().CanRead);
        constexpr int64_t kCount = 100;
        // A sample is 16 bits x 2 channels = 4 bytes, so 100 samples need exactly 400 bytes and
        // leave no room for an extra one.
        std::vector<uint8_t> buffer(size_t(kCount * 4), 0x55);
        if (c.refused) {
            try {
                audio.ReadSamples(10, buffer.data(), int64_t(buffer.size()), kCount);
                ADD_FAILURE() << "the count was taken";
            } catch (const EAudioError& e) {
                // The message has to name the reader at fault.
                EXPECT_NE(e.Message().find("TestReaderEx"), std::string::npos) << e.Message();
            }
        } else {
            // A negative count is no error: the caller still gets the full 100 samples reported.
            EXPECT_EQ(audio.ReadSamples(10, buffer.data(), int64_t(buffer.size()), kCount), kCount);
        }
    }
    EnableSequenceOpenMode = true;
}

TEST(ReaderSampleCount, SequenceReaderFailsAMemberThatOverstates) {
    struct Case {
        const char* what;
        int bits0, bits1;  // different sizes go through the widening copy
    };
    for (const Case& c : {Case{"same format", 16, 16}, Case{"widened", 8, 16}}) {
        // The run with 0 proves that the same request works when the member counts correctly.
        for (int overstate : {0, 2}) {
            SCOPED_TRACE(std::string(c.what) + ", overstate " + std::to_string(overstate));
            TempFolder folder;
            // The first member is always honest; the misstatement sits in the second, which is
            // reached after the first has delivered its part.
            WriteTextFile(folder.File("a1.tsrc"), "TSRC samples=300 hz=8000 channels=1 seed=1 bits=" +
                                                      std::to_string(c.bits0));
            WriteTextFile(folder.File("a2.tsrc"),
                          "TSRC samples=500 hz=8000 channels=1 seed=2 bits=" +
                              std::to_string(c.bits1) + " overstate=" + std::to_string(overstate));
            TVFS_FileAccessIdentifier id;
            id.SetNativeFile(folder.File("a1.tsrc"));
            TFsrvFile* file =
                FsrvPluginList().OpenByPluginGUID(id, FSRV_STREAM_AUDIO, kSequenceReaderGUID);
            // The joined format is the larger one, 16-bit mono, so a sample takes 2 bytes even
            // where the first file has 8 bits.
            ASSERT_EQ(file->AudioInfo().BlockAlign, 2);
            // Across the boundary, into a buffer of just the size asked for.
            std::vector<uint8_t> buffer(200);
            // Samples 250 to 349: 50 come from the first file, which holds 300, and 50 from the
            // second. 100 samples x 2 bytes fill the 200 bytes.
            TFsrv_AudioReadRequest request{sizeof request, 250, 100, 0, 200, buffer.data()};
            const int32_t result = file->ReadData(FSRV_STREAM_AUDIO, &request);
            if (overstate == 0) {
                EXPECT_EQ(result, FSRV_S_OK);
                EXPECT_EQ(request.Result, 100);
            } else {
                EXPECT_EQ(result, FSRV_E_FAIL);
                // Even a failed request must not report more than was asked for.
                EXPECT_LE(request.Result, 100);
            }
            FsrvPluginList().Close(file);
        }
    }
}

}  // namespace
