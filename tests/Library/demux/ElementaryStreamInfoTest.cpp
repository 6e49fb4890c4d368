/*
 * Builds small elementary streams in memory and checks what the analyser reports for video, MPEG
 * audio, Dolby Digital and linear PCM, and with which error code it refuses broken input. The
 * bytes come from the builders in DemuxTestUtil.h, are copied into a memory stream rewound to its
 * start, and go through AnalyseElementaryStream under a kind number. Accepted input is compared
 * field by field with the values put into the builder; refused input is judged by the code alone.
 * The audio and Dolby frame-run checks are also called directly on blocks of bytes.
 */
#include "Library/demux/ElementaryStreamInfo.h"

#include <gtest/gtest.h>

#include "DemuxTestUtil.h"
#include "Library/base/Exceptions.h"

namespace {

using namespace demux_test;

// Returns the error code of a refusal, or 0 when the stream is accepted. An exception of another
// type isn't caught and fails the test.
uint32_t ErrorOf(uint8_t kind, const Bytes& bytes, bool lenient = false) {
    TLargeMemoryStream s;
    Fill(s, bytes);
    try {
        AnalyseElementaryStream(kind, s, lenient);
    } catch (const EMPEGSystemEncoderError& e) {
        return e.ErrorCode();
    }
    return 0;
}

// For input that must be accepted: a refusal leaves as an exception and fails the test.
TMPEGElementaryStreamInfo Analyse(uint8_t kind, const Bytes& bytes, bool lenient = false) {
    TLargeMemoryStream s;
    Fill(s, bytes);
    return AnalyseElementaryStream(kind, s, lenient);
}

// The first argument is taken by value, so the caller's bytes stay as they are.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ReadVideoStreamInfo, MPEG1ReportsFrameStructureAndDefaultMatrices) {
    const TMPEGVideoStreamInfo v = Analyse(0, VideoStream({})).Video;
    EXPECT_EQ(v.HorizontalSize, 352);
    EXPECT_EQ(v.VerticalSize, 288);
    EXPECT_EQ(v.FrameRate, 3);
    // Kept in the header's unit of 400 bit/s: 3750 stands for 1.5 Mbit/s.
    EXPECT_EQ(v.BitRate, 3750);
    EXPECT_EQ(v.VBVBufferSize, 20);
    EXPECT_FALSE(v.MPEG2);
    // An MPEG-1 stream carries neither this flag nor a picture structure, so the reader must fill
    // in progressive and 3, a frame picture.
    EXPECT_TRUE(v.ProgressiveSequence);
    EXPECT_EQ(v.PictureStructure, 3);
    const uint8_t intraRow0[8] = {8, 16, 19, 22, 26, 27, 29, 34};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(v.IntraMatrix[i], intraRow0[i]);
    EXPECT_EQ(v.IntraMatrix[63], 83);
    for (uint8_t q : v.NonIntraMatrix) EXPECT_EQ(q, 16);
}

// Natural order means index = row x 8 + column. Zigzag position 3 is row 2, column 0, so its value
// 4 must land at index 16.
TEST(ReadVideoStreamInfo, LoadedMatrixIsStoredInNaturalOrder) {
    VideoParams p;
    p.loadIntra = true;  // zigzag position i holds i + 1
    const TMPEGVideoStreamInfo v = Analyse(0, VideoStream(p)).Video;
    EXPECT_EQ(v.IntraMatrix[0], 1);
    EXPECT_EQ(v.IntraMatrix[1], 2);
    EXPECT_EQ(v.IntraMatrix[8], 3);   // third in zigzag order: row 1, column 0
    EXPECT_EQ(v.IntraMatrix[16], 4);
    EXPECT_EQ(v.IntraMatrix[63], 64);
}

TEST(ReadVideoStreamInfo, MPEG2ExtensionsExtendTheHeaderFields) {
    VideoParams p;
    p.mpeg2 = true;
    // The sequence header holds only the low 12 bits, 0x160 or 352; the extension adds the upper
    // part, 1 << 12. A reader that missed the extension would report 352.
    p.width = 0x1160;  // needs the size extension
    p.height = 576;
    // The low 18 bits (1000) go into the sequence header and the 5 into the extension. The VBV
    // size is split likewise, with 112 in the low 10 bits and 3 above them.
    p.bitRate = (5 << 18) | 1000;
    p.vbv = (3 << 10) | 112;
    p.profileLevel = 0x48;
    p.pictureStructure = 1;
    p.topFieldFirst = 0;
    const TMPEGVideoStreamInfo v = Analyse(0, VideoStream(p)).Video;
    EXPECT_TRUE(v.MPEG2);
    EXPECT_EQ(v.HorizontalSize, 0x1160);
    EXPECT_EQ(v.VerticalSize, 576);
    EXPECT_EQ(v.BitRate, (5 << 18) | 1000);
    EXPECT_FALSE(v.VariableBitRate);
    EXPECT_EQ(v.VBVBufferSize, (3 << 10) | 112);
    EXPECT_EQ(v.ProfileAndLevel, 0x48);
    EXPECT_FALSE(v.ProgressiveSequence);
    EXPECT_EQ(v.ChromaFormat, 1);
    EXPECT_TRUE(v.HasDisplayExtension);
    EXPECT_EQ(v.VideoFormat, 2);
    EXPECT_EQ(v.ColourDescription, 1);
    EXPECT_EQ(v.MatrixCoefficients, 1);
    EXPECT_EQ(v.DisplayHorizontalSize, 0x1160);
    EXPECT_EQ(v.DisplayVerticalSize, 576);
    EXPECT_EQ(v.PictureStructure, 1);
    EXPECT_FALSE(v.TopFieldFirst);
}

TEST(ReadVideoStreamInfo, VariableBitRateIsAllOnes) {
    VideoParams p;
    // All 18 header bits set mean a variable rate in MPEG-1. In MPEG-2 the same header with a zero
    // extension is the ordinary 30-bit value 0x0003FFFF; only 0x3FFFFFFF, with the 12 extension
    // bits set too, counts as variable.
    p.bitRate = 0x3FFFF;
    EXPECT_TRUE(Analyse(0, VideoStream(p)).Video.VariableBitRate);
    p.mpeg2 = true;
    EXPECT_FALSE(Analyse(0, VideoStream(p)).Video.VariableBitRate) << "30 bits with the extension";
    p.bitRate = 0x3FFFFFFF;
    EXPECT_TRUE(Analyse(0, VideoStream(p)).Video.VariableBitRate);
}

TEST(ReadVideoStreamInfo, LeadingBytesNeedLenientReading) {
    const Bytes video = VideoStream({});
    EXPECT_EQ(ErrorOf(0, Cat(Bytes(100, 0), video)), 0u) << "zero bytes are always allowed";
    // Non-zero bytes before the first start code are refused in strict reading; lenient reading
    // passes over them to the sequence header.
    EXPECT_EQ(ErrorOf(0, Cat({0x12, 0x34, 0, 0}, video)), mpeg_error::kIllegalVideoStream);
    EXPECT_EQ(ErrorOf(0, Cat({0x12, 0x34, 0, 0}, video), true), 0u);
}

TEST(ReadVideoStreamInfo, RefusesBrokenHeaders) {
    struct Broken {
        const char* what;
        VideoParams params;
    };
    // Each case spoils one field of an otherwise valid stream. They are read leniently to show
    // that leniency covers leading bytes, not bad header values.
    std::vector<Broken> cases(5);
    cases[0] = {"aspect 0", {}};
    cases[0].params.aspect = 0;
    cases[1] = {"frame rate 9", {}};
    cases[1].params.frameRate = 9;
    cases[2] = {"bit rate 0", {}};
    cases[2].params.bitRate = 0;
    cases[3] = {"VBV size 0", {}};
    cases[3].params.vbv = 0;
    cases[4] = {"width 0", {}};
    cases[4].params.width = 0;
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ErrorOf(0, VideoStream(c.params), true), mpeg_error::kIllegalVideoStream);
    }
    Bytes noPicture = VideoStream({});
    // The sequence header takes 12 bytes, a 4-byte start code and 64 bits; the next 8 are the
    // group start code and its 27 bits padded to 4 bytes. Another group start follows, but no
    // picture.
    noPicture.resize(12 + 8);  // sequence header and a GOP start only
    noPicture.insert(noPicture.end(), {0, 0, 1, 0xB8, 0, 8, 0, 0});
    EXPECT_EQ(ErrorOf(0, noPicture), mpeg_error::kIllegalVideoStream);
}

// A valid stream follows the 12 wrapper bytes each time. Lenient video reading and the audio and
// Dolby readers would otherwise skip leading bytes, so it is the wrapper mark that causes the
// refusal.
TEST(ElementaryStreamInfo, WrappedStreamsAreRefused) {
    const Bytes wrapped = {'V', 'D', 'R', 'S', 'D', 'S', 'P', 'S', 0, 0, 0, 0};
    EXPECT_EQ(ErrorOf(0, Cat(wrapped, VideoStream({})), true), mpeg_error::kIllegalVideoStream);
    EXPECT_EQ(ErrorOf(1, Cat(wrapped, AudioFrames(0xFD, 0xA4, 0, 576, 6))),
              mpeg_error::kIllegalAudioStream);
    EXPECT_EQ(ErrorOf(2, Cat(wrapped, DolbyFrames(5, false))),
              mpeg_error::kIllegalDolbyDigitalStream);
    TLargeMemoryStream s;
    Fill(s, wrapped);
    EXPECT_TRUE(IsWrappedStream(s));
}

TEST(ReadAudioStreamInfo, EachRowUsesItsOwnRatesAndLengths) {
    struct Row {
        const char* what;
        uint8_t b1, b2, b3;
        int length;
        // The layer is the header's two-bit code, which runs backwards: 3 is layer I, 2 is layer
        // II, 1 is layer III.
        int id, layer, frequency, bitRate, channels, mode;
    };
    const Row rows[] = {
        {"layer II 48 kHz 192k stereo", 0xFD, 0xA4, 0x00, 576, 1, 2, 48000, 192000, 2, 0},
        {"layer I 32 kHz 256k: 4 x 96 bytes", 0xFF, 0x88, 0x40, 384, 1, 3, 32000, 256000, 2, 1},
        {"layer III 44.1 kHz 128k dual", 0xFB, 0x90, 0x80, 417, 1, 1, 44100, 128000, 2, 2},
        {"ID 0 layer II 24 kHz 64k mono", 0xF5, 0x84, 0xC0, 384, 0, 2, 24000, 64000, 1, 3},
        {"ID 0 layer III 22.05 kHz 32k: 72 slots", 0xF3, 0x40, 0xC0, 104, 0, 1, 22050, 32000, 1,
         3},
        {"ID 0 layer I 16 kHz 32k", 0xF7, 0x18, 0x00, 96, 0, 3, 16000, 32000, 2, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Bytes frames = AudioFrames(r.b1, r.b2, r.b3, r.length, 6);
        EXPECT_EQ(MPEGAudioFrameLength(frames.data()), r.length);
        EXPECT_TRUE(IsMPEGAudioFrameRun(frames.data(), static_cast<int32_t>(frames.size())));
        // One byte more or less per frame breaks the run.
        const Bytes wrong = AudioFrames(r.b1, r.b2, r.b3, r.length + 1, 6);
        EXPECT_FALSE(IsMPEGAudioFrameRun(wrong.data(), static_cast<int32_t>(wrong.size())));

        // Three stray bytes in front make the analyser search for the first frame.
        const TMPEGAudioStreamInfo a = Analyse(1, Cat({1, 2, 3}, frames)).Audio;
        EXPECT_EQ(a.Id, r.id);
        EXPECT_EQ(a.Layer, r.layer);
        EXPECT_EQ(a.SamplingFrequency, r.frequency);
        EXPECT_EQ(a.BitRate, r.bitRate);
        EXPECT_EQ(a.Channels, r.channels);
        EXPECT_EQ(a.Mode, r.mode);
    }
}

TEST(IsMPEGAudioFrameRun, EndsAndMismatches) {
    const Bytes two = AudioFrames(0xFD, 0xA4, 0, 576, 2);
    EXPECT_TRUE(IsMPEGAudioFrameRun(two.data(), static_cast<int32_t>(two.size())))
        << "a frame ending exactly at the end";
    EXPECT_FALSE(IsMPEGAudioFrameRun(two.data(), static_cast<int32_t>(two.size()) - 3))
        << "fewer than 8 bytes short of the end";
    Bytes mixed = AudioFrames(0xFD, 0xA4, 0, 576, 4);
    // Byte 1153 is the second header byte of the third frame. Two matching frames before it aren't
    // enough: the run must keep one layer, and one ID bit in the case after this.
    mixed[576 * 2 + 1] = 0xFB;  // third frame in layer III
    EXPECT_FALSE(IsMPEGAudioFrameRun(mixed.data(), static_cast<int32_t>(mixed.size())));
    Bytes rows = AudioFrames(0xFD, 0xA4, 0, 576, 4);
    rows[576 + 1] = 0xF5;  // second frame with ID bit 0
    EXPECT_FALSE(IsMPEGAudioFrameRun(rows.data(), static_cast<int32_t>(rows.size())));
    // The upper four bits of 0xF4 are bit-rate index 15, which the standard forbids, so no frame
    // length can be derived however regular the spacing is.
    const Bytes badRate = AudioFrames(0xFD, 0xF4, 0, 576, 4);
    EXPECT_EQ(ErrorOf(1, badRate), mpeg_error::kIllegalAudioStream);
}

TEST(ReadDolbyAC3StreamInfo, SwappedByteOrderReadsTheSame) {
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "plain");
        const Bytes frames = DolbyFrames(5, swapped);
        EXPECT_TRUE(IsDolbyAC3FrameRun(frames.data(), static_cast<int32_t>(frames.size())));
        const TMPEGDolbyAC3StreamInfo d = Analyse(2, Cat(Bytes(10, 0x11), frames)).DolbyAC3;
        EXPECT_EQ(d.SamplingFrequency, 48000);
        EXPECT_EQ(d.BitRate, 192000);
        EXPECT_EQ(d.ChannelMode, 2);
        EXPECT_EQ(d.LFE, 1);
        // Two main channels from channel mode 2 plus the low-frequency channel.
        EXPECT_EQ(d.Channels, 3);
    }
    Bytes cut = DolbyFrames(3, false);
    // Leaves two whole frames and 100 bytes of the third, which breaks the run.
    cut.resize(768 * 2 + 100);
    EXPECT_FALSE(IsDolbyAC3FrameRun(cut.data(), static_cast<int32_t>(cut.size())));
    EXPECT_EQ(ErrorOf(2, Bytes(3000, 0)), mpeg_error::kIllegalDolbyDigitalStream);
}

TEST(ElementaryStreamInfo, LinearPCMSubPictureAndUnknownKinds) {
    // A 20-byte header: the 8-letter mark, bits per sample at byte 12, the little-endian frequency
    // 0x0000BB80 = 48000 at bytes 13 to 16, and the channel count at byte 17.
    const Bytes header = {'V', 'D', 'R', 'S', 'L', 'P', 'C', 'M', 2, 0, 20, 0, 24,
                          0x80, 0xBB, 0, 0, 2, 0, 0x80};
    const TMPEGLinearPCMStreamInfo l = Analyse(3, Cat(header, Bytes(100, 0))).LinearPCM;
    EXPECT_EQ(l.SamplingFrequency, 48000);
    EXPECT_EQ(l.Channels, 2);
    EXPECT_EQ(l.BitsPerSample, 24);
    EXPECT_EQ(l.BitRate, 48000 * 2 * 24);
    Bytes bad = header;
    bad[12] = 8;
    EXPECT_EQ(ErrorOf(3, bad), mpeg_error::kIllegalLinearPCMStream);
    // One byte short of the header is refused, although the fields checked above are all present.
    EXPECT_EQ(ErrorOf(3, Bytes(header.begin(), header.begin() + 19)),
              mpeg_error::kIllegalLinearPCMStream);
    EXPECT_EQ(ErrorOf(4, header), mpeg_error::kInvalidSubPictureStream);
    // Kinds run from 0 to 4; a number beyond them has no error of its own and gives the general
    // system-stream code.
    EXPECT_EQ(ErrorOf(5, header), mpeg_error::kIllegalSystemStream);
}

}  // namespace
