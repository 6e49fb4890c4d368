// The decoders against the outside decoders (sox for WAVE, oggdec for Ogg Vorbis), their loop
// rules, the down-mix for 3D and their errors.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "SoundTestSupport.h"
#include "engine/base/archive/FileAccess.h"
#include "engine/sound/decode/OggDecoder.h"
#include "engine/sound/decode/WaveDecoder.h"

using namespace soundtest;
using sonavel::WaveDecoder;

namespace {

// Fixture for decoder tests, with no engine, window or clock. The archive names are relative
// paths, so the working directory is changed first, and the IPF hook stays installed for the
// length of each test.
struct Decoders : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(::chdir(VR_BIN_DIR), 0);
        InstallIPFProc();
    }
    void TearDown() override { UnInstallIPFProc(); }
};

// The returned pointer owns the decoder. A null result fails the test by itself only when the
// caller passes no `code`; a test that expects a refusal passes one and judges the result itself.
std::unique_ptr<WaveDecoder> Open(const std::string& name, bool for3D = false,
                                  int* code = nullptr) {
    int error = 0;
    std::unique_ptr<WaveDecoder> d(sonavel::OpenWaveDecoder(name.c_str(), for3D, &error));
    if (code) *code = error;
    EXPECT_TRUE(d || code) << name << " " << std::hex << error;
    return d;
}

// Reads in odd-sized reads until the decoder says the data ended (or wrapped, for a looping
// one); the result of the last read goes to `last`.
std::vector<int16_t> ReadAll(WaveDecoder& d, DWORD limitBytes, int* last = nullptr) {
    std::vector<uint8_t> bytes;
    // 30002 bytes are 15001 samples, which is 7500 and a half stereo frames, so a full read of a
    // stereo sound stops between left and right and the next one has to go on from there.
    std::vector<uint8_t> part(30002);
    int r = 0;
    // The limit is tested before a read, not within it, so the result can exceed it by up to 30001
    // bytes. It is a backstop against a decoder that never reports an end.
    while (bytes.size() < limitBytes) {
        DWORD got = 0;
        r = d.Read(part.data(), static_cast<DWORD>(part.size()), &got);
        // The bytes are kept before the result is looked at, because the read that reports the end
        // (1) or a wrap (2) can also deliver data.
        bytes.insert(bytes.end(), part.begin(), part.begin() + got);
        if (r != 0) break;
    }
    if (last) *last = r;
    // An odd byte at the end is dropped by the division. The samples are taken in the byte order
    // of the host.
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

// The first index where two runs differ, for failure messages.
size_t FirstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    // When one run is the beginning of the other, or both are equal, the result is the length of
    // the shorter one.
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

std::vector<int16_t> Slice(const std::vector<int16_t>& s, size_t from, size_t count) {
    // Nothing is clamped: `from + count` must not exceed the size of `s`, so callers compare sizes
    // first or rely on known lengths.
    return std::vector<int16_t>(s.begin() + from, s.begin() + from + count);
}

// Each sound is decoded twice, from the loose file and from the archive, against one sox
// reference, so a difference between the two ways of reading shows up under its own trace.
TEST_F(Decoders, DemoWavesDecodeToSoxSamplesFromLooseFilesAndTheArchive) {
    // name, whether the "fact" count cuts the last ADPCM block short of what sox decodes
    const struct {
        const char* name;
        bool shortLastBlock;
        DWORD factFrames;
    } cases[] = {{"se_pcm.wav", false, 0},
                 {"se_ima.wav", true, 33075},
                 {"se_ms.wav", true, 33075},
                 {"long_pcm.wav", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sox = SoxSamples(DemoSound(c.name));
        ASSERT_FALSE(sox.empty());
        for (const std::string& name : {DemoSound(c.name), ArchiveMember(c.name)}) {
            SCOPED_TRACE(name);
            auto d = Open(name);
            ASSERT_TRUE(d);
            int last = 0;
            // The limit of 16 MiB is far above these sounds (5 s of 44100 Hz stereo is 882000
            // bytes), so the loop stops by the decoder's own result.
            const auto ours = ReadAll(*d, 1u << 24, &last);
            EXPECT_EQ(last, 1);
            // The data size counts decoded 16-bit bytes, for the ADPCM files too, not the bytes
            // stored in the file.
            EXPECT_EQ(ours.size() * 2, d->GetDataSize());
            if (c.shortLastBlock) {
                // Ends inside the last block, within the frames the count asks for plus the
                // nibbles that share its last bytes.
                EXPECT_LT(ours.size(), sox.size());
                // Samples can be compared with a frame count here because the sound is mono; a
                // stereo one would give twice as many.
                EXPECT_NEAR(double(ours.size()), double(c.factFrames), 8.0);
                EXPECT_EQ(ours, Slice(sox, 0, ours.size()));
            } else {
                EXPECT_EQ(ours, sox);
            }
        }
    }
}

TEST_F(Decoders, OtherWaveFormatsDecodeToSoxSamples) {
    const struct {
        const char* name;
        std::vector<std::string> encoding;
    } cases[] = {
        {"u8.wav", {"-b", "8", "-e", "unsigned-integer"}},
        {"s24.wav", {"-b", "24", "-e", "signed-integer"}},
        {"s32.wav", {"-b", "32", "-e", "signed-integer"}},
        {"f32.wav", {"-b", "32", "-e", "floating-point"}},
        {"alaw.wav", {"-e", "a-law"}},
        {"ulaw.wav", {"-e", "u-law"}},
        {"ima_stereo.wav", {"-e", "ima-adpcm"}},
        {"ms_stereo.wav", {"-e", "ms-adpcm"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Scratch(c.name);
        // The options after `-n` describe the output file. Its two sides carry different tones,
        // 300 and 470 Hz, so swapped sides would not match sox.
        std::vector<std::string> args = {"sox", "-D", "-n", "-r", "16000", "-c", "2"};
        args.insert(args.end(), c.encoding.begin(), c.encoding.end());
        args.insert(args.end(), {file, "synth", "0.7", "sine", "300", "sine", "470", "vol", "0.8"});
        ASSERT_TRUE(RunTool(args));
        const auto sox = SoxSamples(file);
        auto d = Open(file);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->GetFormat()->nChannels, 2);
        const auto ours = ReadAll(*d, 1u << 24);
        ASSERT_FALSE(ours.empty());
        // Our output may be shorter than sox's but not longer; the Slice below would otherwise run
        // past the end of `sox`.
        ASSERT_LE(ours.size(), sox.size());
        EXPECT_EQ(ours, Slice(sox, 0, ours.size()))
            << "first difference at " << FirstDifference(ours, sox) << " of " << ours.size();
        ::unlink(file.c_str());
    }
}

TEST_F(Decoders, StereoWaveOpenedFor3DIsTheMeanOfItsSidesAtHalfTheSize) {
    auto stereo = Open(DemoSound("long_pcm.wav"));
    auto mono = Open(ArchiveMember("long_pcm.wav"), true);
    ASSERT_TRUE(stereo && mono);
    EXPECT_TRUE(mono->Is3D());
    EXPECT_EQ(mono->GetFormat()->nChannels, 1);
    EXPECT_EQ(mono->GetDataSize() * 2, stereo->GetDataSize());
    const auto s = ReadAll(*stereo, 1u << 24);
    const auto m = ReadAll(*mono, 1u << 24);
    ASSERT_EQ(m.size() * 2, s.size());
    // A sample of the frames is enough here. The sum is done in int, so it cannot overflow, and
    // the division rounds toward zero: sides of -3 and 0 give -1, not -2.
    for (size_t i = 0; i < m.size(); i += 997)
        ASSERT_EQ(m[i], (s[2 * i] + s[2 * i + 1]) / 2) << "frame " << i;
}

TEST_F(Decoders, LoopingWaveWrapsSeveralTimesInOneRead) {
    auto d = Open(DemoSound("se_pcm.wav"));
    ASSERT_TRUE(d);
    const DWORD size = d->GetDataSize();
    d->SetLoop(0x101);  // only the low byte counts
    const size_t n = size / 2;
    // Two and a half lengths: with 33075 samples the buffer takes 82687, so a single read has to
    // pass the end twice and stop 16537 samples into the third round.
    std::vector<int16_t> out(2 * n + n / 2);
    DWORD got = 0;
    EXPECT_EQ(d->Read(out.data(), static_cast<DWORD>(out.size() * 2), &got), 2);
    EXPECT_EQ(got, out.size() * 2);
    const auto sox = SoxSamples(DemoSound("se_pcm.wav"));
    EXPECT_EQ(Slice(out, 0, n), sox);
    EXPECT_EQ(Slice(out, n, n), sox);
    EXPECT_EQ(Slice(out, 2 * n, out.size() - 2 * n), Slice(sox, 0, out.size() - 2 * n));
    // Nonzero, but its low byte is 0, so looping is off.
    d->SetLoop(0x100);
    // The long read left the position in the middle of the sound; without going back, the
    // comparison with the whole of `sox` would fail.
    d->Rewind();
    EXPECT_EQ(ReadAll(*d, 1u << 24), sox);
}

TEST_F(Decoders, DemoOggsDecodeToOggdecSamplesAndWrapAtTheirLoopEnd) {
    for (const char* name : {"voice_mono.ogg", "bgm_loop.ogg"}) {
        SCOPED_TRACE(name);
        const auto ref = OggdecSamples(DemoSound(name));
        auto d = Open(ArchiveMember(name));
        ASSERT_TRUE(d);
        const int channels = d->GetFormat()->nChannels;
        EXPECT_EQ(d->GetDataSize(), ref.size() * 2);
        // The cast is unchecked and relies on the .ogg name having selected an OggDecoder.
        auto* ogg = static_cast<sonavel::OggDecoder*>(d.get());
        if (!ogg->HasLoopPoints()) {
            int last = 0;
            EXPECT_EQ(ReadAll(*d, 1u << 24, &last), ref);
            EXPECT_EQ(last, 1);
            continue;
        }
        EXPECT_EQ(ogg->loopStart(), 44100);
        EXPECT_EQ(ogg->loopEnd(), 220500);
        d->SetLoop(0);  // valid loop points loop whatever the voice says
        // Loop points count frames, hence the factor `channels`. The loop is 176400 frames long,
        // so the 100000 after its end stay within the second round and the read wraps just once.
        std::vector<int16_t> out((220500 + 100000) * channels);
        DWORD got = 0;
        EXPECT_EQ(d->Read(out.data(), static_cast<DWORD>(out.size() * 2), &got), 2);
        EXPECT_EQ(got, out.size() * 2);
        EXPECT_EQ(Slice(out, 0, 220500 * channels), Slice(ref, 0, 220500 * channels));
        EXPECT_EQ(Slice(out, 220500 * channels, 100000 * channels),
                  Slice(ref, 44100 * channels, 100000 * channels));
    }
}

TEST_F(Decoders, OggLoopCommentsDecideTheLoopRange) {
    // 100000 samples; LOOP_END inside wraps at it, beyond the total or not above the start
    // gives no loop points.
    const struct {
        const char* begin;
        const char* end;
        bool valid;
    } cases[] = {{"44100", "88200", true}, {"44100", "200000", false}, {"5000", "5000", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.begin) + ".." + c.end);
        const std::string file = Scratch("loop.OGG");
        // `100000s` is a length in samples, not seconds. `--add-comment` appends to what
        // `--comment` set, so the file carries both tags.
        ASSERT_TRUE(RunTool({"sox", "-r", "44100", "-c", "1", "-n", "-C", "0", "--comment",
                             std::string("LOOP_BEGIN=") + c.begin, "--add-comment",
                             std::string("LOOP_END=") + c.end, file, "synth", "100000s", "sine",
                             "200-900"}));
        const auto ref = OggdecSamples(file);
        ASSERT_EQ(ref.size(), 100000u);
        auto d = Open(file);  // the extension matches without regard to case
        ASSERT_TRUE(d);
        auto* ogg = static_cast<sonavel::OggDecoder*>(d.get());
        EXPECT_EQ(ogg->HasLoopPoints(), c.valid);
        // Mono, so 150000 samples are the 300000 bytes asked for below. With valid points they
        // split into 88200 up to the first wrap, 44100 for a full loop and 17700 of the next.
        std::vector<int16_t> out(150000);
        DWORD got = 0;
        if (c.valid) {
            EXPECT_EQ(d->Read(out.data(), 300000, &got), 2);
            EXPECT_EQ(Slice(out, 0, 88200), Slice(ref, 0, 88200));
            // Two wraps in one read: at 88200 and again 44100 samples later.
            EXPECT_EQ(Slice(out, 88200, 44100), Slice(ref, 44100, 44100));
            EXPECT_EQ(Slice(out, 132300, 17700), Slice(ref, 44100, 17700));
        } else {
            // Rejected loop points leave the range at the whole stream, 0 to 100000, which is what
            // SetLoop(1) then repeats.
            EXPECT_EQ(ogg->loopStart(), 0);
            EXPECT_EQ(ogg->loopEnd(), 100000);
            EXPECT_EQ(d->Read(out.data(), 300000, &got), 1);  // not looping: it ends
            EXPECT_EQ(got, 200000u);
            d->Rewind();
            d->SetLoop(1);  // the whole stream is the loop range
            EXPECT_EQ(d->Read(out.data(), 300000, &got), 2);
            EXPECT_EQ(Slice(out, 100000, 50000), Slice(ref, 0, 50000));
        }
        ::unlink(file.c_str());
    }
}

TEST_F(Decoders, OpenErrorsNameWhatIsWrong) {
    // Puts the header before the chunks and then fills in the size, low byte first. The size
    // leaves out the first 8 bytes: a 24-byte file records 16.
    auto riff = [](const std::string& form, const std::string& chunks) {
        std::string s = "RIFF" + std::string(4, '\0') + form + chunks;
        const uint32_t size = static_cast<uint32_t>(s.size() - 8);
        for (int i = 0; i < 4; ++i) s[4 + i] = static_cast<char>(size >> (8 * i));
        return s;
    };
    // The recorded size is that of the body alone. An odd body gets one zero byte after it that is
    // not counted: "abc" records 3 and takes 4.
    auto chunk = [](const std::string& id, const std::string& body) {
        std::string s = id;
        for (int i = 0; i < 4; ++i) s += static_cast<char>(body.size() >> (8 * i));
        return s + body + (body.size() % 2 ? std::string(1, '\0') : "");
    };
    // Builds the 16-byte format body, each field low byte first. The byte rate is derived: 8000 Hz
    // with an align of 2 gives 16000.
    auto fmt = [](uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits) {
        std::string b;
        auto put = [&b](uint32_t v, int n) {
            for (int i = 0; i < n; ++i) b += static_cast<char>(v >> (8 * i));
        };
        put(tag, 2), put(channels, 2), put(rate, 4), put(rate * align, 4), put(align, 2),
            put(bits, 2);
        return b;
    };
    const std::string pcm = fmt(1, 1, 8000, 2, 16);
    // Apart from the named defect the files are well formed. The truncated one keeps 40 bytes: 12
    // of header, 24 of format chunk and the 4 letters "data", so the cut falls just before that
    // chunk's size.
    const struct {
        const char* what;
        std::string bytes;
        int code;
    } cases[] = {
        {"not RIFF", "JUNKJUNKJUNKJUNK", 0x410A0102},
        {"RIFF of another form", riff("AVI ", chunk("fmt ", pcm)), 0x410A0102},
        {"no format", riff("WAVE", chunk("data", "abcd")), 0x410A0103},
        {"short format", riff("WAVE", chunk("fmt ", "abc") + chunk("data", "ab")), 0x410A0104},
        {"unknown format",
         riff("WAVE", chunk("fmt ", fmt(0x55, 1, 8000, 1, 0)) + chunk("data", "ab")), 0x410A0104},
        {"no data", riff("WAVE", chunk("fmt ", pcm) + chunk("LIST", "xxxx")), 0x410A0105},
        {"truncated", riff("WAVE", chunk("fmt ", pcm) + chunk("data", "abcdef")).substr(0, 40),
         0x410A0105},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = Scratch("bad.wav");
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before Open reads them.
        std::ofstream(file, std::ios::binary) << c.bytes;
        int code = 0;
        EXPECT_FALSE(Open(file, false, &code));
        EXPECT_EQ(code, c.code);
        ::unlink(file.c_str());
    }
    int code = 0;
    EXPECT_FALSE(Open("no-such-file.wav", false, &code));
    EXPECT_EQ(code, 0x410A0101);
    // None of these ends in a known sound extension, and the code differs from the one for a
    // missing file. For an archive name it is the member's extension that is lacking.
    for (const char* name : {"music.wav.bak", "noextension", "archive.pak+member"}) {
        EXPECT_FALSE(Open(name, false, &code)) << name;
        EXPECT_EQ(code, static_cast<int>(0xF1FFFFFF)) << name;
    }
    const std::string notOgg = Scratch("junk.ogg");
    std::ofstream(notOgg, std::ios::binary) << "OggS but not really";
    EXPECT_FALSE(Open(notOgg, false, &code));
    EXPECT_LT(code, 0);
    ::unlink(notOgg.c_str());
}

TEST_F(Decoders, ShortDataEndsTheReadAndReadsBeforeOpenFail) {
    // A "data" chunk that claims more than the file holds ends where the bytes end.
    std::string s = ReadText(DemoSound("se_pcm.wav"));
    // The header is left as it was, so its "data" size still claims the full sound.
    s.resize(s.size() / 2);
    const std::string file = Scratch("half.wav");
    std::ofstream(file, std::ios::binary) << s;
    auto d = Open(file);
    ASSERT_TRUE(d);
    d->SetLoop(1);
    int last = 0;
    // ReadAll stops at the first wrap, but that last read may already hold samples from the start
    // again. So only the first 1000 samples, well before the cut, are compared.
    const auto ours = ReadAll(*d, 1u << 22, &last);
    EXPECT_EQ(last, 2);  // wraps to the start after the bytes there are
    const auto sox = SoxSamples(DemoSound("se_pcm.wav"));
    EXPECT_EQ(Slice(ours, 0, 1000), Slice(sox, 0, 1000));
    ::unlink(file.c_str());

    // Never opened: Read and Rewind must both answer -1.
    sonavel::OggDecoder closed;
    DWORD got = 7;
    char buffer[8];
    EXPECT_EQ(closed.Read(buffer, 8, &got), -1);
    EXPECT_EQ(closed.Rewind(), -1);
}

}  // namespace
