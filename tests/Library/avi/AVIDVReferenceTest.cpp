// DV files through the "AVI" reader: reference files whose frames lie in other files (the "REF "
// records of one codec, the tag-62 records of another), found beside the AVI file when the named
// folder does not exist here; and the YUV path with 4:1:1 chroma interpolation.
#include <gtest/gtest.h>

#include <cstring>

#include "Library/avi/AVIFileWriter.h"
#include "Library/avi/AVIReaders.h"
#include "Library/stream/LargeMemoryStream.h"
#include "platform/vfw/Vfw.h"
#include "tests/Library/avi/AVITestUtil.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

// Checks that DV pictures come out right when an AVI file holds references to the frames instead
// of the frames themselves. SetUp has ffmpeg make a short DV clip, a raw DV copy of it and the
// decoded pictures, then notes where each frame's chunk lies in the clip. The tests build records
// from those positions, write them as the frames of a new AVI file and open that through the
// reader plugin. The pictures are compared with ffmpeg's, byte for byte except where chroma
// interpolation makes them differ.
constexpr int kWidth = 720, kHeight = 480, kFrames = 4;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 3;

// Puts DV settings in force for the rest of a test. The settings are global to the reader, so the
// old ones are copied before the body overwrites them and come back when the object goes out of
// scope, also after a failed ASSERT.
struct TSettings {
    explicit TSettings(const TAVIReaderDVSettings& s) : saved_(AVIReaderDVSettings()) {
        AVIReaderDVSettings() = s;
    }
    ~TSettings() { AVIReaderDVSettings() = saved_; }
    TAVIReaderDVSettings saved_;
};

class AVIDVReference : public testing::Test {
  protected:
    void SetUp() override {
        // A skip or a failed ASSERT in SetUp keeps the test body from running, so the tests can
        // rely on the members filled below.
        if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
        dvAvi_ = dir_.File("clip.avi");
        ASSERT_TRUE(
            Ffmpeg("-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -frames:v 4 "
                   "-c:v dvvideo -pix_fmt yuv411p '" +
                   dvAvi_ + "'"));
        // The stream is copied without re-encoding into a file that has no AVI chunks around the
        // frames, so frame n starts at n times the frame size.
        ASSERT_TRUE(Ffmpeg("-i '" + dvAvi_ + "' -c copy -f dv '" + dir_.File("clip.dv") + "'"));
        // Raw bgr24 has no headers or row padding: frame n starts at n * kFrameBytes. The scaler
        // flags matter, as ExpectFramesEqual allows no difference at all.
        ASSERT_TRUE(Ffmpeg("-i '" + dvAvi_ +
                           "' -sws_flags bicubic+accurate_rnd+full_chroma_int "
                           "-pix_fmt bgr24 -f rawvideo '" +
                           dir_.File("ref.bgr") + "'"));
        reference_ = Bytes(dir_.File("ref.bgr"));
        ASSERT_EQ(reference_.size(), kFrameBytes * kFrames);
        const std::vector<uint8_t> avi = Bytes(dvAvi_);
        TLargeMemoryStream s;
        s.WriteBuffer(avi.data(), int32_t(avi.size()));
        TAVIFileReader r(s);
        // Kept for the files the tests write, which describe their video with the clip's own
        // format.
        format_ = r.Streams[0].Format;
        for (int n = 0; n < kFrames; ++n) {
            TAVISampleEntry e;
            ASSERT_TRUE(r.GetSampleEntry(0, n, e));
            // FileOffset points at the frame's data; stepping back 8 bytes, over the chunk's name
            // and size, gives the chunk itself.
            chunkOffsets_.push_back(uint32_t(e.FileOffset - 8));
            frameSizes_.push_back(uint32_t(e.ByteSize));
        }
    }

    // A video-only AVI with the given handler whose frames are the records.
    void WriteReferenceFile(const std::string& path, uint32_t handler,
                            const std::vector<std::vector<uint8_t>>& records) {
        TAVIFileWriter w(Utf8ToWide(path));
        AVISTREAMINFOW info{};
        info.fccType = streamtypeVIDEO;
        info.fccHandler = handler;
        info.dwScale = 1001;
        info.dwRate = 30000;
        info.rcRight = kWidth;
        info.rcBottom = kHeight;
        w.AddStream(info);
        w.SetStreamFormat(0, format_.data(), int32_t(format_.size()));
        // One chunk and one sample per record, so record n is frame n. All are marked as key
        // frames.
        for (const auto& r : records) w.WriteChunk(0, true, uint32_t(r.size()), r.data(), 1);
        w.Finish();
    }

    void ExpectFramesEqual(const std::string& path) {
        TPluginFile file(AVIReaderClass(), path);
        ASSERT_TRUE(file.Open());
        std::vector<uint8_t> got;
        // Out of order on purpose: a jump ahead, a step back and one forward show that a frame
        // does not depend on the one read before it.
        for (int n : {0, 3, 1, 2}) {
            ASSERT_TRUE(file.Frame(n, got, kWidth, kHeight)) << n;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), reference_.begin() + n * kFrameBytes))
                << n;
        }
    }

    // Appends in little-endian order, whereas TAVIBuilder::Put32 overwrites bytes that are already
    // there.
    static void Put32(std::vector<uint8_t>& b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    }

    TempFolder dir_;
    std::string dvAvi_;
    std::vector<uint8_t> reference_, format_;
    std::vector<uint32_t> chunkOffsets_, frameSizes_;
};

TEST_F(AVIDVReference, RefRecordsReadChunksOfTheNamedFile) {
    std::vector<std::vector<uint8_t>> records;
    // The recorded folder does not exist here: the file beside the AVI is taken.
    const std::string name = "D:\\capture\\clip.avi";
    for (int n = 0; n < kFrames; ++n) {
        // The record is "REF ", the position of the chunk, a zero, the length of the name and the
        // name without a closing zero: 16 + 19 = 35 bytes here.
        std::vector<uint8_t> r = {'R', 'E', 'F', ' '};
        Put32(r, chunkOffsets_[size_t(n)]);
        Put32(r, 0);
        Put32(r, uint32_t(name.size()));
        r.insert(r.end(), name.begin(), name.end());
        records.push_back(r);
    }
    const std::string path = dir_.File("ref.avi");
    WriteReferenceFile(path, MakeFourCC('C', 'D', 'V', 'C'), records);
    ExpectFramesEqual(path);
}

TEST_F(AVIDVReference, TagRecordsReadDataOfTheNamedFile) {
    TAVIReaderDVSettings s;
    s.EnableDVCodec_dvsd = true;
    TSettings settings(s);
    std::vector<std::vector<uint8_t>> records;
    const std::string name = "E:\\dv\\clip.dv";
    for (int n = 0; n < kFrames; ++n) {
        std::vector<uint8_t> r;
        // Here the position is that of the frame data itself, followed by its size, and the name
        // ends with a zero instead of having its length stored. Frame 3 is read from byte 360,000
        // of clip.dv.
        Put32(r, 62);
        Put32(r, uint32_t(n) * 120000u);  // NTSC DV frames are 120,000 bytes
        Put32(r, 120000);
        r.insert(r.end(), name.begin(), name.end());
        r.push_back(0);
        records.push_back(r);
    }
    const std::string path = dir_.File("tag.avi");
    // The format names the referencing codec too.
    const uint32_t ipdv = MakeFourCC('i', 'p', 'd', 'v');
    // Bytes 16 to 19 of a BITMAPINFOHEADER hold the compression code. The change must come before
    // WriteReferenceFile, which copies format_ into the file; other tests have a fixture of their
    // own and do not see it.
    std::memcpy(&format_[16], &ipdv, 4);
    WriteReferenceFile(path, ipdv, records);
    ExpectFramesEqual(path);
}

// A file of its own DV codec handed to the substitute one: the DV colour options are those of
// files that name the substitute themselves, so the pictures stay the codec's own.
TEST_F(AVIDVReference, SubstituteCodecKeepsItsOwnPicturesWhateverTheColourOptions) {
    TAVIReaderDVSettings s;
    s.EnableDVCodec_dvsd = true;
    // InterpolatedChromaFillsEveryPixel uses the same colour options and gets pictures that are
    // merely close to the reference. The exact comparison here would show it if they took effect.
    s.EnableDVCodec411to444 = true;
    s.EnableDVCodecColorSpace = true;
    s.DVCodecColorSpace = 1;
    TSettings settings(s);
    ExpectFramesEqual(dvAvi_);
}

TEST_F(AVIDVReference, MissingReferencedFileFailsTheFrame) {
    std::vector<uint8_t> r = {'R', 'E', 'F', ' '};
    Put32(r, chunkOffsets_[0]);
    Put32(r, 0);
    // No file of this name lies beside the AVI file either, so the fallback to that folder finds
    // nothing.
    const std::string name = "/no/such/folder/none.avi";
    Put32(r, uint32_t(name.size()));
    r.insert(r.end(), name.begin(), name.end());
    const std::string path = dir_.File("missing.avi");
    WriteReferenceFile(path, MakeFourCC('C', 'D', 'V', 'C'), {r});
    TPluginFile file(AVIReaderClass(), path);
    // Opening must still succeed: the missing file matters when a frame that refers to it is asked
    // for.
    ASSERT_TRUE(file.Open());
    std::vector<uint8_t> got;
    EXPECT_FALSE(file.Frame(0, got, kWidth, kHeight));
}

TEST_F(AVIDVReference, InterpolatedChromaFillsEveryPixel) {
    TAVIReaderDVSettings s;
    s.EnableDVCodec411to444 = true;
    s.EnableDVCodecColorSpace = true;
    s.DVCodecColorSpace = 1;  // CCIR-601, the studio range DV uses
    TSettings settings(s);
    std::vector<std::vector<uint8_t>> records;
    const std::vector<uint8_t> avi = Bytes(dvAvi_);
    // These records are the DV frames themselves, cut out of the clip: 8 bytes past the chunk's
    // start, for the length of the frame.
    for (int n = 0; n < kFrames; ++n)
        records.emplace_back(avi.begin() + chunkOffsets_[size_t(n)] + 8,
                             avi.begin() + chunkOffsets_[size_t(n)] + 8 + frameSizes_[size_t(n)]);
    const std::string path = dir_.File("yuv.avi");
    WriteReferenceFile(path, MakeFourCC('C', 'D', 'V', 'C'), records);
    TPluginFile file(AVIReaderClass(), path);
    ASSERT_TRUE(file.Open());
    std::vector<uint8_t> got;
    ASSERT_TRUE(file.Frame(1, got, kWidth, kHeight));
    // The table conversion stays near the scaler's pictures and leaves no pixel unwritten.
    int64_t difference = 0;
    for (size_t i = 0; i < kFrameBytes; ++i)
        difference += std::abs(int(got[i]) - int(reference_[kFrameBytes + i]));
    // The mean difference per colour byte, on a scale of 0 to 255. Interpolated chroma rules out
    // an exact match.
    EXPECT_LT(double(difference) / double(kFrameBytes), 12.0);
    // Looks at the last pixel of rows 0, 97, 194, 291 and 388, which takes in even and odd lines.
    // In 4:1:1 one chroma sample serves four pixels, so pixels 716 to 719 have no further sample
    // to their right to interpolate towards.
    for (int y = 0; y < kHeight; y += 97) {
        const uint8_t* last = &got[(size_t(y) * kWidth + kWidth - 1) * 3];
        const uint8_t* ref = &reference_[kFrameBytes + (size_t(y) * kWidth + kWidth - 1) * 3];
        // Index 1 is green in B, G, R order.
        EXPECT_LT(std::abs(int(last[1]) - int(ref[1])), 40) << y;
    }
}

}  // namespace
