/*
 * Writes short MPEG-1 and MPEG-2 streams and checks them in two ways: outside decoders read whole
 * streams from a temporary file, and a bit reader walks single headers field by field. A
 * configuration is first turned into a derived one, which the writers take; the writer must be
 * flushed before the bytes are fetched, or the last bits may be absent. The bit reader has no
 * notion of field names, so its reads have to follow the header syntax in exact order and width.
 */
#include "Library/video/StreamSyntax.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include <unistd.h>

#include "tests/Library/video/CodingTestUtil.h"
#include "tests/Library/video/VideoBitReader.h"

namespace {

using namespace coding_test;

std::map<std::string, std::string> ProbeStream(const std::string& path) {
    std::map<std::string, std::string> fields;
    // The path is put between single quotes for the shell, so it must not contain one itself.
    // Error output is dropped to keep it out of the parsed text.
    std::istringstream in(RunCommand("ffprobe -v error -show_streams '" + path + "' 2>/dev/null"));
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        // The first value of a key wins, so a later stream or section cannot replace it. Lines
        // without an equals sign, such as section marks, are passed over, and only the first sign
        // splits the line.
        if (eq != std::string::npos && !fields.count(line.substr(0, eq))) {
            fields[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return fields;
}

// Sequence header, GOP and Count intra pictures (flat grey), sequence end.
std::vector<uint8_t> IntraSequence(const TMPEGVideoEncoder_DerivedConfig& d, int count,
                                   const std::vector<uint8_t>* userData = nullptr,
                                   bool scanOffsets = false) {
    TPixelPrimitives table{};
    FillPlainPrimitives(table);
    TQuantiserContext q;
    TQuantiserContextSettings qs;
    qs.MPEG2 = d.MPEG2;
    uint8_t flat[64];
    // A flat 16 is the standard's default non-intra matrix. With the default intra matrix beside
    // it, neither has to be carried in the sequence header.
    std::fill(std::begin(flat), std::end(flat), uint8_t{16});
    InitQuantizerContext(q, qs, kDefaultIntraMatrix, flat);
    TPlanes src(d), rec(d);
    FillPicture(d, src, 0, 0, 4, 7);
    std::vector<TMPEGVideoMBInfo> mbs(static_cast<size_t>(d.MBCount), TMPEGVideoMBInfo{});
    TLargeMemoryStream stream;
    TLargeBitStreamWriter w(&stream);
    // The matrices come from the context the coder quantises with, so a decoder scales the
    // coefficients back by the same values.
    WriteSequenceHeader(w, d, q.IntraMatrix, q.NonIntraMatrix);
    WriteGOPHeader(w, GOPTimeCode(0, d.StreamFrameRate), true);
    TPictureCoder coder(d, table, q);
    TFixedMacroblockQuant rate(8);
    for (int k = 0; k < count; ++k) {
        // Flags are set again for each picture because the coder is handed a writable array;
        // nothing an earlier pass left in them may turn a macroblock away from intra.
        for (auto& mb : mbs) mb.Flags = mb_flag::kIntra;
        TPictureCodingParams p;
        // With intra pictures only, coding order is display order and the counter can be used
        // directly. The field has 10 bits, so this holds for up to 1024 pictures in the group.
        p.Header.TemporalReference = k;
        p.Header.ProgressiveFrame = !d.InterlacedCoding;
        // Field order is passed on only for interlaced coding; in a progressive sequence a set
        // top_field_first has another meaning, tied to repeating whole frames.
        p.Header.TopFieldFirst = d.InterlacedCoding && d.Config.TopFieldFirst;
        p.Source = src.Data.data();
        p.Reconstruction = rec.Data.data();
        p.MBInfo = mbs.data();
        p.UserData = userData;
        p.ScanOffsetPlaceholder = scanOffsets;
        coder.CodePicture(w, p, rate);
    }
    WriteSequenceEnd(w);
    w.Flush();
    return StreamBytes(stream);
}

// One configuration with the texts ffprobe should print for it. A null text skips its check, and a
// null profile also skips the level and the mpeg2dec profile check.
struct THeaderCase {
    const char* name;
    TMPEGVideoEncoder_EncodeConfig config;
    const char* codec;
    const char* frameRate;
    const char* aspect;
    const char* profile;  // nil for MPEG-1
    const char* fieldOrder;
};

// The fields a reader shows equal the configuration.
TEST(StreamSyntaxInteropTest, ProbedHeadersMatchTheConfiguration) {
    TMPEGVideoEncoder_EncodeConfig m1 = Mpeg1Config(352, 240);
    TMPEGVideoEncoder_EncodeConfig m2p = Mpeg2Config(false, 720, 576);
    // Frame rate and aspect ratio are the code numbers of the sequence header, not values: rate 3
    // is 25 pictures a second, and aspect 3 is 16:9 where 2 is 4:3.
    m2p.FrameRate = 3;
    m2p.AspectRatio = 3;
    TMPEGVideoEncoder_EncodeConfig m2i = Mpeg2Config(true, 352, 480);
    m2i.TopFieldFirst = true;
    m2i.AspectRatio = 2;
    const THeaderCase cases[] = {
        {"mpeg1", m1, "mpeg1video", "30000/1001", nullptr, nullptr, nullptr},
        {"mpeg2 progressive 25", m2p, "mpeg2video", "25/1", "16:9", "Main", "progressive"},
        {"mpeg2 interlaced tff", m2i, "mpeg2video", "30000/1001", "4:3", "Main", "tt"},
    };
    for (const THeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TMPEGVideoEncoder_DerivedConfig d = CheckVideoEncodeConfig(c.config);
        const std::string path = TempPath("probe.m2v");
        WriteFile(path, IntraSequence(d, 2));
        auto f = ProbeStream(path);
        // Both output channels are joined, so the header report is caught whichever one the
        // decoder prints it on.
        const std::string verbose = RunCommand("mpeg2dec -v -o null '" + path + "' 2>&1");
        std::remove(path.c_str());
        EXPECT_EQ(f["codec_name"], c.codec);
        EXPECT_EQ(f["width"], std::to_string(d.Config.Width));
        EXPECT_EQ(f["height"], std::to_string(d.Config.Height));
        EXPECT_EQ(f["r_frame_rate"], c.frameRate);
        EXPECT_EQ(f["pix_fmt"], "yuv420p");
        if (d.MPEG2) {  // the reader shows these for MPEG-2 only
            EXPECT_EQ(f["max_bitrate"], std::to_string(d.Config.MaxBitRate));
            // The configuration holds the buffer size in bytes, while ffprobe reports bits.
            EXPECT_EQ(f["buffer_size"], std::to_string(d.Config.VBVBufferSize * 8));
        }
        if (c.aspect != nullptr) {
            EXPECT_EQ(f["display_aspect_ratio"], c.aspect);
        }
        if (c.profile != nullptr) {
            EXPECT_EQ(f["profile"], c.profile);
            // The low four bits of the indication are the level and the bits above them the
            // profile: 0x48, Main Profile at Main Level, gives 8.
            EXPECT_EQ(f["level"], std::to_string(d.Limits.ProfileAndLevelIndication & 15));
            EXPECT_NE(verbose.find("MP@ML"), std::string::npos) << verbose;
        }
        if (c.fieldOrder != nullptr) {
            EXPECT_EQ(f["field_order"], c.fieldOrder);
        }
        const std::string size =
            std::to_string(d.Config.Width) + "x" + std::to_string(d.Config.Height);
        EXPECT_NE(verbose.find(size), std::string::npos) << verbose;
        // Comparing the two truth values tests both directions: an MPEG-1 stream must not be
        // announced as MPEG2 either.
        EXPECT_EQ(verbose.find("MPEG2") != std::string::npos, d.MPEG2);
        EXPECT_NE(verbose.find("vbv " + std::to_string(d.Config.VBVBufferSize)), std::string::npos);
        // mpeg2dec gives the rate in bytes per second, hence the division by 8.
        EXPECT_NE(verbose.find("maxBps " + std::to_string(d.Config.MaxBitRate / 8)),
                  std::string::npos)
            << verbose;
    }
}

// Repeat pictures copy their reference exactly: P repeats after an I picture and B repeats
// before a P picture show the reference they follow.
TEST(StreamSyntaxInteropTest, RepeatPicturesCopyTheirReference) {
    for (bool mpeg2 : {false, true}) {
        SCOPED_TRACE(mpeg2 ? "mpeg2" : "mpeg1");
        const TMPEGVideoEncoder_DerivedConfig d =
            CheckVideoEncodeConfig(mpeg2 ? Mpeg2Config(true) : Mpeg1Config());
        std::vector<uint8_t> bytes = IntraSequence(d, 1);
        // The sequence end code is four bytes long and byte-aligned. Cutting it off lets the
        // repeat pictures, written to a stream of their own, be joined on as part of the same
        // sequence.
        bytes.resize(bytes.size() - 4);  // reopen before the sequence end
        TLargeMemoryStream stream;
        TLargeBitStreamWriter w(&stream);
        WriteRepeatPicture(w, d, 1, 1, 0xFFFF);
        WriteRepeatPicture(w, d, 1, 2, 0xFFFF);
        WriteSequenceEnd(w);
        w.Flush();
        const std::vector<uint8_t> tail = StreamBytes(stream);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        const std::string path = TempPath("repeat.m2v");
        WriteFile(path, bytes);
        std::string errors;
        const std::vector<uint8_t> ff = DecodeWithFFmpeg(path, false, &errors);
        const std::vector<uint8_t> m2 = DecodeWithMpeg2dec(path, d.Config.Width, d.Config.Height);
        // Removed before the ASSERT lines, which would leave the function early and the file
        // behind.
        std::remove(path.c_str());
        ASSERT_FALSE(ff.empty()) << errors;
        // One intra picture and two repeats make three. The size checks that follow also keep the
        // comparison below inside both buffers, since the same offsets are used for each decoder.
        const size_t frame = ff.size() / 3;
        ASSERT_EQ(ff.size(), 3 * frame);
        ASSERT_EQ(m2.size(), ff.size());
        for (const auto* decoded : {&ff, &m2}) {
            for (int k = 1; k < 3; ++k) {
                // Both repeats are compared with picture 0 byte for byte, so even a small residual
                // or a wrong vector would show.
                EXPECT_TRUE(std::equal(decoded->begin(), decoded->begin() + frame,
                                       decoded->begin() + k * frame));
            }
        }
    }
}

// Per-picture user data full of start-code prefixes and the SuperVideoCD placeholder leave
// every picture decodable.
TEST(StreamSyntaxInteropTest, PictureUserDataAndScanPlaceholderDecode) {
    const TMPEGVideoEncoder_DerivedConfig d = CheckVideoEncodeConfig(Mpeg2Config(false));
    std::vector<uint8_t> userData;
    for (int i = 0; i < 20; ++i) {
        // Each round of 12 bytes holds three start-code prefixes, the last one behind an extra
        // zero; 20 rounds put 60 of them into every picture.
        for (uint8_t b : {0, 0, 1, 0xB3, 0, 0, 1, 0x00, 0, 0, 0, 1}) userData.push_back(b);
    }
    const std::string path = TempPath("userdata.m2v");
    const std::vector<uint8_t> bytes = IntraSequence(d, 3, &userData, true);
    WriteFile(path, bytes);
    std::string errors;
    const std::vector<uint8_t> ff = DecodeWithFFmpeg(path, false, &errors);
    const std::vector<uint8_t> m2 = DecodeWithMpeg2dec(path, d.Config.Width, d.Config.Height);
    std::remove(path.c_str());
    EXPECT_FALSE(ff.empty()) << errors;
    // In 4:2:0 the two chroma planes together add half the luma size.
    const size_t frame = static_cast<size_t>(d.Config.Width * d.Config.Height * 3 / 2);
    EXPECT_EQ(ff.size(), 3 * frame);
    EXPECT_EQ(m2.size(), 3 * frame);
    // Start codes in the stream: sequence, two extensions, GOP, then per picture: picture,
    // coding extension, placeholder, user data and one per slice row; and the end code.
    int startCodes = 0;
    // Adding 2 to i, rather than taking 2 from the size, keeps the unsigned comparison right for a
    // very short stream.
    for (size_t i = 0; i + 2 < bytes.size(); ++i) {
        startCodes += bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1;
    }
    // With 30 slice rows this would be 4 + 3 x 34 + 1 = 107. A prefix that got through from the
    // user data would raise the count, even if the decoders put up with it.
    EXPECT_EQ(startCodes, 4 + 3 * (4 + d.MBHeight) + 1);
}

TEST(StreamSyntaxTest, SequenceHeaderFieldsAndBitRateForms) {
    TMPEGVideoEncoder_EncodeConfig c = Mpeg2Config(false, 720, 576);
    c.FrameRate = 3;
    c.AvgBitRate = 15000000;
    c.MaxBitRate = 15000000;
    const TMPEGVideoEncoder_DerivedConfig d = CheckVideoEncodeConfig(c);
    TLargeMemoryStream stream;
    TLargeBitStreamWriter w(&stream);
    // Both matrices equal the defaults, so the two load flags are expected to be 0 and no matrix
    // bytes follow them.
    WriteSequenceHeader(w, d, kDefaultIntraMatrix, std::vector<uint8_t>(64, 16).data());
    w.Flush();
    const std::vector<uint8_t> bytes = StreamBytes(stream);
    TVideoBitReader r(bytes);
    EXPECT_EQ(r.Read(32), 0x1B3u);
    EXPECT_EQ(r.Read(12), 720u);
    EXPECT_EQ(r.Read(12), 576u);
    EXPECT_EQ(r.Read(4), static_cast<uint32_t>(d.Config.AspectRatio));
    EXPECT_EQ(r.Read(4), 3u);
    // The rate is stored in units of 400 bits per second: 15000000 / 400 = 37500.
    EXPECT_EQ(r.Read(18), 37500u);
    // Marker bit, always 1, which helps keep long runs of zeros out of the header.
    EXPECT_EQ(r.Read(1), 1u);
    // The unit is 2048 bytes, and this field holds only the low 10 bits of the value.
    EXPECT_EQ(r.Read(10), static_cast<uint32_t>(d.Config.VBVBufferSize / 2048) & 0x3FF);
    EXPECT_EQ(r.Read(1), 0u);  // constrained_parameters_flag
    EXPECT_EQ(r.Read(1), 0u);  // default intra matrix
    EXPECT_EQ(r.Read(1), 0u);  // default non-intra matrix
    r.AlignTo(8);
    EXPECT_EQ(r.Read(32), 0x1B5u);
    EXPECT_EQ(r.Read(4), 1u);
    EXPECT_EQ(r.Read(8), d.Limits.ProfileAndLevelIndication);
    EXPECT_EQ(r.Read(1), 1u);  // progressive_sequence
    EXPECT_EQ(r.Read(2), 1u);  // 4:2:0
    // Both sizes are below 4096 and fit the 12 bits of the main header, so their upper bits here
    // are 0.
    EXPECT_EQ(r.Read(4), 0u);  // size extensions
    // These are the bits above the first 18 of the rate; 37500 is below 262144 and leaves them 0.
    EXPECT_EQ(r.Read(12), 0u);  // bit_rate_extension

    TMPEGVideoEncoder_EncodeConfig v = Mpeg1Config();
    v.RateControlMode = MPEGVideoEncoder_RateControlMode_VBR_2PASS;
    v.AvgBitRate = 1000000;
    v.MaxBitRate = 1150000;
    // All 18 bits set is the MPEG-1 mark for a variable bit rate, so neither configured rate
    // appears in the header.
    EXPECT_EQ(SequenceBitRateValue(CheckVideoEncodeConfig(v)), 0x3FFFFu);
    v.RateControlMode = MPEGVideoEncoder_RateControlMode_CBR;
    const TMPEGVideoEncoder_DerivedConfig cbr = CheckVideoEncodeConfig(v);
    // Constant rate is rounded up to the next unit, so the header does not state less than the
    // real rate: 1150000 gives 2875, and one bit more would give 2876.
    EXPECT_EQ(SequenceBitRateValue(cbr), static_cast<uint32_t>(cbr.Config.MaxBitRate + 399) / 400);
}

TEST(StreamSyntaxTest, LoadedMatricesAreWrittenInZigzagOrder) {
    const TMPEGVideoEncoder_DerivedConfig d = CheckVideoEncodeConfig(Mpeg1Config());
    uint8_t intra[64], nonIntra[64];
    for (int i = 0; i < 64; ++i) {
        // Every entry within a matrix is different, so a value read back tells which position it
        // came from. The first intra entry is 8, as the standard requires.
        intra[i] = static_cast<uint8_t>(8 + i);
        nonIntra[i] = static_cast<uint8_t>(100 + i);
    }
    TLargeMemoryStream stream;
    TLargeBitStreamWriter w(&stream);
    WriteSequenceHeader(w, d, intra, nonIntra);
    w.Flush();
    TVideoBitReader r(StreamBytes(stream));
    // Passes the 94 bits from the start code up to and including constrained_parameters_flag, to
    // stop at the flag for the intra matrix.
    r.Skip(32 + 12 + 12 + 4 + 4 + 18 + 1 + 10 + 1);
    const uint8_t zigzag[8] = {0, 1, 8, 16, 9, 2, 3, 10};
    ASSERT_EQ(r.Read(1), 1u);
    for (int k = 0; k < 64; ++k) {
        // All 64 entries are read though only the first eight are compared, because the flag of
        // the non-intra matrix comes right after them.
        const uint32_t v = r.Read(8);
        if (k < 8) {
            EXPECT_EQ(v, intra[zigzag[k]]);
        }
    }
    ASSERT_EQ(r.Read(1), 1u);
    EXPECT_EQ(r.Read(8), nonIntra[0]);
    EXPECT_EQ(r.Read(8), nonIntra[1]);
    // The third entry in zigzag order is position 8, the start of the second row, so 108 is
    // expected and not 102.
    EXPECT_EQ(r.Read(8), nonIntra[8]);
}

TEST(StreamSyntaxTest, GOPTimeCodes) {
    // Picture 1800 is shown at 60.06 seconds, but the code counts 30 pictures to the second: 1800
    // / 30 is exactly one minute, with no pictures over.
    const TTimeCode t = GOPTimeCode(1800 / (30000.0L / 1001), 30000.0L / 1001);
    EXPECT_EQ(t.Hours, 0);
    EXPECT_EQ(t.Minutes, 1);
    EXPECT_EQ(t.Seconds, 0);
    EXPECT_EQ(t.Pictures, 0);
    // 90061.28 seconds is 25 hours, 1 minute and 1.28 seconds; 0.28 x 25 gives picture 7.
    const TTimeCode u = GOPTimeCode(3600.0L * 25 + 61 + 7 / 25.0L, 25);
    EXPECT_EQ(u.Hours, 1);  // wraps at 24 hours
    EXPECT_EQ(u.Minutes, 1);
    EXPECT_EQ(u.Seconds, 1);
    EXPECT_EQ(u.Pictures, 7);
}

// User data never carries a start-code prefix into the stream.
TEST(StreamSyntaxTest, UserDataCannotEmulateAStartCode) {
    const std::vector<uint8_t> data = {'a', 0, 0, 1, 0xB3, 0, 0, 0, 1, 0, 0};
    TLargeMemoryStream stream;
    TLargeBitStreamWriter w(&stream);
    // The result is the number of bytes put in to break up prefixes, one for each of the two in
    // the data. The two zeros at the end need none, as zeros may stand before the next start code.
    EXPECT_EQ(WriteUserData(w, data.data(), data.size()), 2);
    w.Flush();
    const std::vector<uint8_t> out = StreamBytes(stream);
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4),
              (std::vector<uint8_t>{0, 0, 1, 0xB2}));
    // Starts behind the user data's own start code, the one prefix that has to be there.
    for (size_t i = 4; i + 2 < out.size(); ++i) {
        EXPECT_FALSE(out[i] == 0 && out[i + 1] == 0 && out[i + 2] == 1) << "at " << i;
    }
    // 4 bytes of start code, 11 of data and 2 inserted make 17.
    EXPECT_EQ(out.size(), 4 + data.size() + 2);
}

}  // namespace

namespace {

// The last eight flag bits of an MPEG-2 I picture's coding extension, from top_field_first to
// progressive_frame.
struct TExtensionFlags {
    uint32_t topFieldFirst, framePredFrameDCT, alternateScan, repeatFirstField, chroma420Type,
        progressiveFrame;
};

// Writes one picture header to an empty stream and picks the flags out of the coding extension by
// position. The start codes and the extension id are checked on the way, so a shift in the layout
// shows up there and not as odd flag values.
TExtensionFlags PictureExtensionFlags(const TMPEGVideoEncoder_DerivedConfig& d,
                                      const TPictureHeaderInfo& info) {
    TLargeMemoryStream stream;
    TLargeBitStreamWriter w(&stream);
    WritePictureHeader(w, d, info);
    w.Flush();
    const std::vector<uint8_t> bytes = StreamBytes(stream);
    TVideoBitReader r(bytes);
    EXPECT_EQ(r.Read(32), 0x100u);
    r.Read(10 + 3 + 16 + 1);  // temporal_reference, type, vbv_delay, extra_bit_picture
    r.AlignTo(8);
    EXPECT_EQ(r.Read(32), 0x1B5u);
    EXPECT_EQ(r.Read(4), 8u);
    r.Read(16 + 2 + 2);  // f_codes, intra_dc_precision, picture_structure
    TExtensionFlags f{};
    f.topFieldFirst = r.Read(1);
    f.framePredFrameDCT = r.Read(1);
    r.Read(3);  // concealment_motion_vectors, q_scale_type, intra_vlc_format
    f.alternateScan = r.Read(1);
    f.repeatFirstField = r.Read(1);
    f.chroma420Type = r.Read(1);
    f.progressiveFrame = r.Read(1);
    return f;
}

}  // namespace

TEST(StreamSyntaxTest, FieldFlagsConformInInterlacedSequences) {
    TMPEGVideoEncoder_EncodeConfig c = Mpeg2Config(true, 720, 480);
    c.VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Auto_Inv32Pulldown;
    const TMPEGVideoEncoder_DerivedConfig d = CheckVideoEncodeConfig(c);
    // The flags are tied to the sequence type, so the checks below mean something only if this
    // pull-down mode still codes the sequence as interlaced.
    ASSERT_TRUE(d.InterlacedCoding);

    // A film picture recovered by inverse pull-down: both fields from one picture, the first
    // repeated. 4:2:0 chroma_420_type follows progressive_frame.
    TPictureHeaderInfo film;
    film.TopFieldFirst = true;
    film.RepeatFirstField = true;
    // MPEG-2 allows repeat_first_field only in a progressive frame, so the two are set together.
    film.ProgressiveFrame = true;
    TExtensionFlags f = PictureExtensionFlags(d, film);
    EXPECT_EQ(f.repeatFirstField, 1u);
    EXPECT_EQ(f.progressiveFrame, 1u);
    EXPECT_EQ(f.chroma420Type, 1u);
    EXPECT_EQ(f.alternateScan, 0u);
    // Stays 0 although the frame is progressive, which leaves field prediction and field DCT open
    // to its macroblocks.
    EXPECT_EQ(f.framePredFrameDCT, 0u);

    // An interlaced picture: neither flag.
    TPictureHeaderInfo video;
    video.ProgressiveFrame = false;
    f = PictureExtensionFlags(d, video);
    EXPECT_EQ(f.progressiveFrame, 0u);
    EXPECT_EQ(f.chroma420Type, 0u);
    // The scan follows the picture and not the sequence: alternate for this interlaced picture,
    // zigzag for the film picture above, under the same configuration.
    EXPECT_EQ(f.alternateScan, 1u);
}
