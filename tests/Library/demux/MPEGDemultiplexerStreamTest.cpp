/*
 * Opens one elementary stream inside a multiplexed or wrapped file and checks that reading,
 * seeking, writing and measuring it agree with the payload that went in. A test builds the file in
 * memory, keeps the payload bytes aside, opens a stream by kind and index, and compares the two.
 * Kinds 0 to 4 stand for video, MPEG audio, Dolby Digital, linear PCM and sub-picture. MakeProgram
 * supplies the usual interleaved file, and CreateError turns a refused opening into its error
 * code. Sources are declared before the streams opened on them, so they outlive them.
 */
#include "Library/demux/MPEGDemultiplexerStream.h"

#include <gtest/gtest.h>

#include <cstring>

#include "DemuxTestUtil.h"
#include "Library/base/Exceptions.h"

namespace {

using namespace demux_test;

// A program (or system) stream of a video stream split into packets, with MPEG audio packets
// of stream C0 in between; listed in a system header when asked.
struct Program {
    Bytes file;
    // The bytes carried by the E0 packets in file order, which is what reading the video stream
    // must return.
    Bytes video;
    Bytes audio;
};

// The filler after the video headers is position times 7 modulo 256, so a skipped or repeated byte
// shows up in a comparison, and it never holds two zeros in a row that could pass for a start
// code. Video is cut every 2000 bytes and audio every 1500, so the packet edges of the two drift
// apart. The 30 audio frames make 17280 bytes, hence 12 packets, and the loop runs until the
// longer list is used up.
Program MakeProgram(bool mpeg2, size_t videoBytes = 20000, bool systemHeader = true) {
    Program p;
    p.video = VideoStream({});
    while (p.video.size() < videoBytes) p.video.push_back(static_cast<uint8_t>(p.video.size() * 7));
    p.audio = AudioFrames(0xFD, 0xA4, 0, 576, 30);
    ProgramBuilder b(mpeg2);
    const auto video = Pieces(p.video, 2000), audio = Pieces(p.audio, 1500);
    for (size_t i = 0; i < std::max(video.size(), audio.size()); ++i) {
        b.Pack();
        if (i == 0 && systemHeader) b.SystemHeader({0xE0, 0xC0});
        if (i < video.size()) b.Packet(0xE0, video[i]);
        if (i < audio.size()) b.Packet(0xC0, audio[i]);
    }
    b.End();
    p.file = b.Get();
    return p;
}

// Takes the kind before the index, while Create takes the index before the kind; swapping them
// would still compile.
std::unique_ptr<TMPEGDemultiplexerStream> Open(TLargeMemoryStream& source, uint8_t kind,
                                               int32_t index = 0) {
    return TMPEGDemultiplexerStream::Create(source, true, index, kind);
}

// Returns 0 when the stream opens, so a case that must succeed expects 0. Other exception types
// pass through and fail the test.
uint32_t CreateError(const Bytes& file, uint8_t kind, int32_t index = 0) {
    TLargeMemoryStream source;
    Fill(source, file);
    try {
        Open(source, kind, index);
    } catch (const EMPEGSystemEncoderError& e) {
        return e.ErrorCode();
    }
    return 0;
}

TEST(TMPEGDemultiplexerStream, ReadsEachStreamOfSystemAndProgramStreams) {
    for (const bool mpeg2 : {false, true}) {
        SCOPED_TRACE(mpeg2 ? "MPEG-2 program" : "MPEG-1 system");
        const Program p = MakeProgram(mpeg2);
        TLargeMemoryStream source;
        Fill(source, p.file);
        auto video = Open(source, 0);
        EXPECT_EQ(video->Mode(), mpeg2 ? 3 : 2);
        EXPECT_EQ(video->Info().Video.HorizontalSize, 352);
        EXPECT_EQ(ReadToEnd(*video), p.video);
        EXPECT_EQ(video->GetSize(), static_cast<int64_t>(p.video.size()));
        auto audio = Open(source, 1);
        EXPECT_EQ(audio->Info().Audio.BitRate, 192000);
        // Reads of 577 bytes are one longer than a 576-byte frame, so their ends shift through the
        // frames and the 1500-byte packets.
        EXPECT_EQ(ReadToEnd(*audio, 577), p.audio);
    }
}

TEST(TMPEGDemultiplexerStream, SeeksInsideThePayloadAndBackFromTheStart) {
    const Program p = MakeProgram(true);
    TLargeMemoryStream source;
    Fill(source, p.file);
    auto video = Open(source, 0);
    uint8_t got[300];
    // With 2000-byte packets, 5000 lies in the third, 4990 is a step back inside it, and 100 goes
    // back to the first. 15999 is the last byte of the eighth, so the read after it crosses into
    // the ninth. 19990 leaves fewer bytes than asked for, -20 must land on 0 and 1 << 30 on the
    // end, where the read gives 0 bytes.
    const int64_t targets[] = {5000, 4990, 100, 0, 15999, 7000, 19990, -20, 1 << 30};
    for (const int64_t target : targets) {
        SCOPED_TRACE(target);
        const int64_t expected = std::clamp<int64_t>(target, 0, static_cast<int64_t>(p.video.size()));
        EXPECT_EQ(video->Seek(TLargeStream::kFromBeginning, target), expected);
        const int32_t n = video->Read(got, sizeof got);
        ASSERT_EQ(n, std::min<int64_t>(sizeof got, static_cast<int64_t>(p.video.size()) - expected));
        EXPECT_EQ(0, std::memcmp(got, p.video.data() + expected, static_cast<size_t>(n)));
    }
    // No read comes between the two seeks, so the second starts at size - 10 and must give size -
    // 15.
    EXPECT_EQ(video->Seek(TLargeStream::kFromEnd, -10), static_cast<int64_t>(p.video.size()) - 10);
    EXPECT_EQ(video->Seek(TLargeStream::kFromCurrent, -5), static_cast<int64_t>(p.video.size()) - 15);

    // Reposition: straight to the fifth video packet by its source offset; positions restart.
    size_t at = 0;
    // The increment also runs after the fifth match, so the loop leaves the offset one past the
    // start code; at - 1 below undoes that.
    for (int found = 0; found < 5; ++at) {
        if (p.file[at] == 0 && p.file[at + 1] == 0 && p.file[at + 2] == 1 && p.file[at + 3] == 0xE0)
            ++found;
    }
    video->Reposition(static_cast<int64_t>(at - 1));
    EXPECT_EQ(video->GetPosition(), 0);
    ASSERT_EQ(video->Read(got, 100), 100);
    // Four packets of 2000 bytes come before the fifth, so the data expected at the new position 0
    // is the payload from 8000 on.
    EXPECT_EQ(0, std::memcmp(got, p.video.data() + 4 * 2000, 100));
    EXPECT_EQ(video->GetPosition(), 100);
}

TEST(TMPEGDemultiplexerStream, WriteReplacesPayloadBytesInPlace) {
    const Program p = MakeProgram(false);
    TLargeMemoryStream source;
    Fill(source, p.file);
    Bytes changed = p.video;
    {
        auto video = Open(source, 0);
        // Across a packet boundary (packets carry 2000 bytes).
        const Bytes patch(50, 0xEE);
        // Writing 50 bytes from 1980 puts 20 into the first video packet and 30 into the second.
        // An audio packet and a pack header lie between them in the file and must be stepped over.
        video->SetPosition(1980);
        EXPECT_EQ(video->Write(patch.data(), 50), 50);
        EXPECT_EQ(video->GetPosition(), 2030);
        std::fill(changed.begin() + 1980, changed.begin() + 2030, 0xEE);
        // Reading back through the same stream shows that it does not serve bytes from before the
        // write.
        video->SetPosition(0);
        EXPECT_EQ(ReadToEnd(*video), changed);
    }
    // The file itself changed, headers untouched: a fresh stream reads the patched bytes.
    EXPECT_EQ(source.GetSize(), static_cast<int64_t>(p.file.size()));
    auto again = Open(source, 0);
    EXPECT_EQ(ReadToEnd(*again), changed);
    // The audio packet between the two patched video packets must have kept its bytes.
    auto audio = Open(source, 1);
    EXPECT_EQ(ReadToEnd(*audio), p.audio);
}

TEST(TMPEGDemultiplexerStream, LinearPCMGainsItsStreamHeaderAndCannotBeWritten) {
    const Bytes samples1(400, 0x11), samples2(400, 0x22);
    ProgramBuilder b(true);
    b.Pack().Packet(0xBD, LinearPCMPayload(1, Bytes(40, 0x99)));  // another sub-stream
    b.Pack().Packet(0xBD, LinearPCMPayload(0, samples1));
    b.Pack().Packet(0xBD, {0x80, 1, 0, 1, 0x0B, 0x77});  // Dolby Digital, dropped
    b.Pack().Packet(0xBD, LinearPCMPayload(0, samples2)).End();
    TLargeMemoryStream source;
    Fill(source, b.Get());
    auto pcm = Open(source, 3);
    EXPECT_EQ(pcm->Info().LinearPCM.SamplingFrequency, 48000);
    EXPECT_EQ(pcm->Info().LinearPCM.Channels, 2);
    EXPECT_EQ(pcm->Info().LinearPCM.BitsPerSample, 16);
    // The 20 header bytes come from the stream and not from the file; 80 BB 00 00 is 48000 with
    // the low byte first. The two sample blocks of 400 bytes follow without a second header, so
    // the size is 820.
    Bytes expected = {'V', 'D', 'R', 'S', 'L', 'P', 'C', 'M', 2, 0, 20, 0, 16,
                      0x80, 0xBB, 0, 0, 2, 0, 0x80};
    expected.insert(expected.end(), samples1.begin(), samples1.end());
    expected.insert(expected.end(), samples2.begin(), samples2.end());
    EXPECT_EQ(pcm->GetSize(), static_cast<int64_t>(expected.size()));
    pcm->SetPosition(0);
    EXPECT_EQ(ReadToEnd(*pcm), expected);
    pcm->SetPosition(0);
    // Reads of 7 bytes split the 20-byte header over three calls, the third of which also takes
    // the first sample byte.
    EXPECT_EQ(ReadToEnd(*pcm, 7), expected) << "the header again after a restart";
    // Position 30 is 10 bytes into the samples, which do exist in the file, so the refusal covers
    // more than the generated header.
    pcm->SetPosition(30);
    EXPECT_EQ(pcm->Write(samples1.data(), 10), 0);
}

TEST(TMPEGDemultiplexerStream, DolbyDigitalPayloadsLoseTheirSubstreamHeader) {
    const Bytes frames = DolbyFrames(6, false);
    ProgramBuilder b(true);
    for (const Bytes& piece : Pieces(frames, 2000)) {
        // These four bytes start every packet and must be removed from each, or they would end up
        // in the middle of the frames. The first, 81, is 80 plus the index 1 opened below.
        Bytes payload = {0x81, 1, 0, 1};
        payload.insert(payload.end(), piece.begin(), piece.end());
        b.Pack().Packet(0xBD, payload);
    }
    b.End();
    TLargeMemoryStream source;
    Fill(source, b.Get());
    auto ac3 = Open(source, 2, 1);
    EXPECT_EQ(ac3->SubstreamId(), 0x81);
    EXPECT_EQ(ReadToEnd(*ac3), frames);
    EXPECT_EQ(CreateError(b.Get(), 2, 0), mpeg_error::kIllegalDolbyDigitalStream)
        << "sub-stream 80 is absent";
}

// Audio C1 after the first video packet; the first system header comes before the video, the
// others after it.
Bytes WithSecondAudio(const std::vector<Bytes>& headers) {
    const Bytes video = VideoStream({});
    ProgramBuilder b(false);
    if (!headers.empty()) b.Pack().SystemHeader(headers[0]);
    b.Pack().Packet(0xE0, video);
    for (size_t i = 1; i < headers.size(); ++i) b.Pack().SystemHeader(headers[i]);
    for (int i = 0; i < 8; ++i) b.Pack().Packet(0xC1, AudioFrames(0xFD, 0xA4, 0, 576, 2));
    b.End();
    return b.Get();
}

TEST(TMPEGDemultiplexerStream, SystemHeadersTellWhetherAStreamIsPresent) {
    struct Case {
        const char* what;
        std::vector<Bytes> headers;
        bool present;
    };
    // C1 packets are in every file, so only the headers decide. A header that lists audio C0 but
    // not C1 rules C1 out. A first header without any audio entry does not, because a later one
    // may still list it.
    const Case cases[] = {
        {"no system header", {}, true},
        {"listed", {{0xE0, 0xC1}}, true},
        {"others of its kind listed, not it", {{0xE0, 0xC0}}, false},
        {"a first header for the video only, as on a VideoCD", {{0xE0}, {0xC1}}, true},
        {"all audio streams", {{0xE0, 0xB8}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CreateError(WithSecondAudio(c.headers), 1, 1),
                  c.present ? 0u : mpeg_error::kIllegalAudioStream);
    }
}

TEST(TMPEGDemultiplexerStream, AStreamNotSeenWithinAThousandForeignPacketsIsAbsent) {
    // The limit is inclusive: 1000 foreign packets are tolerated and one more is not. Pack headers
    // do not count towards it, since each packet here brings its own.
    for (const int foreign : {1000, 1001}) {
        SCOPED_TRACE(foreign);
        ProgramBuilder b(true);
        const Bytes video = VideoStream({});
        for (int i = 0; i < foreign; ++i) b.Pack().Packet(0xE0, i == 0 ? video : Bytes(8, 0));
        for (int i = 0; i < 8; ++i) b.Pack().Packet(0xC0, AudioFrames(0xFD, 0xA4, 0, 576, 2));
        EXPECT_EQ(CreateError(b.End().Get(), 1), foreign <= 1000 ? 0u : mpeg_error::kIllegalAudioStream);
    }
}

// A failing read at the given source offset.
class FailingStream : public TLargeMemoryStream {
  public:
    explicit FailingStream(int64_t failAt) : failAt_(failAt) {}
    int32_t Read(void* buffer, int32_t count) override {
        // Tests the requested end, not the bytes available: with failAt 1000, 300 bytes at 700
        // still succeed, while the same read at 701 throws even though 299 of them lie before the
        // limit.
        if (GetPosition() + count > failAt_) throw EReadError("Stream reading error");
        return TLargeMemoryStream::Read(buffer, count);
    }

  private:
    int64_t failAt_;
};

TEST(TMPEGDemultiplexerStream, DamageRaisesInsteadOfShorteningTheStream) {
    // Enough video in front that the damage is met by Read, after construction.
    const Program p = MakeProgram(true, 150000);
    // Finds the first video packet at or after offset 100000; the damage offsets below count from
    // its start code.
    const size_t packet = [&] {
        size_t at = 100000;
        while (!(p.file[at] == 0 && p.file[at + 1] == 0 && p.file[at + 2] == 1 &&
                 p.file[at + 3] == 0xE0))
            ++at;
        return at;
    }();
    struct Damage {
        const char* what;
        size_t offset;
        uint8_t value;
    };
    // Offset 3 is the last byte of the start code, 4 and 5 the packet length with the high byte
    // first, 6 the byte whose top bits must be 10, and 8 the length of the optional header. A
    // header length of 3 cannot hold a 5-byte timestamp, and a packet length of 2 cannot even hold
    // the three fixed header bytes.
    const Damage cases[] = {
        {"start code below the end code", 3, 0x42},
        {"bad MPEG-2 flag byte", 6, 0x40},
        {"header shorter than its timestamps", 8, 3},
        {"header longer than its packet", 4, 0},  // packet length 0x00D8 -> 2 with offset 5
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        Bytes file = p.file;
        file[packet + d.offset] = d.value;
        // The length has two bytes, so this case needs a second change: 00 from the table and 02
        // here.
        if (d.offset == 4) file[packet + 5] = 2;
        TLargeMemoryStream source;
        Fill(source, file);
        // Opening stays outside the try block, so damage already noticed here fails the test
        // instead of passing for an error raised by Read.
        auto video = Open(source, 0);
        try {
            ReadToEnd(*video);
            ADD_FAILURE() << "no error";
        } catch (const EMPEGSystemEncoderError& e) {
            EXPECT_EQ(e.ErrorCode(), mpeg_error::kIllegalSystemStream);
            EXPECT_STREQ(e.what(), "Illegal MPEG system stream");
        }
    }
    {
        SCOPED_TRACE("bad MPEG-1 header byte");
        const Program m1 = MakeProgram(false, 150000);
        size_t at = 100000;
        while (!(m1.file[at] == 0 && m1.file[at + 1] == 0 && m1.file[at + 2] == 1 &&
                 m1.file[at + 3] == 0xE0))
            ++at;
        Bytes file = m1.file;
        // Hex 10 is neither stuffing, a buffer-size field nor the start of a presentation
        // timestamp, so no MPEG-1 packet header can begin with it.
        file[at + 6] = 0x10;
        TLargeMemoryStream source;
        Fill(source, file);
        auto video = Open(source, 0);
        EXPECT_THROW(ReadToEnd(*video), EMPEGSystemEncoderError);
    }
    {
        SCOPED_TRACE("read error");
        FailingStream source(static_cast<int64_t>(packet));
        Fill(source, p.file);
        auto video = Open(source, 0);
        // The source's own exception must come through: neither turned into a system stream error
        // nor taken for the end of the file.
        EXPECT_THROW(ReadToEnd(*video), EReadError);
    }
}

TEST(TMPEGDemultiplexerStream, AFileCutAnywhereInsideAPacketEndsTheStream) {
    for (const bool mpeg2 : {false, true}) {
        const Program p = MakeProgram(mpeg2, 150000);
        size_t packet = 100000;
        while (!(p.file[packet] == 0 && p.file[packet + 1] == 0 && p.file[packet + 2] == 1 &&
                 p.file[packet + 3] == 0xE0))
            ++packet;
        // Every cut from inside the start code through the header into the payload.
        for (size_t cutAt = 1; cutAt <= 40; ++cutAt) {
            SCOPED_TRACE(std::string(mpeg2 ? "MPEG-2" : "MPEG-1") + " cut after " +
                         std::to_string(cutAt) + " bytes of the packet");
            Bytes cut(p.file.begin(), p.file.begin() + static_cast<std::ptrdiff_t>(packet + cutAt));
            TLargeMemoryStream source;
            Fill(source, cut);
            auto video = Open(source, 0);
            Bytes got;
            ASSERT_NO_THROW(got = ReadToEnd(*video));
            // An empty result would also count as a prefix of the video, so it is ruled out first.
            // How much of the cut packet is delivered is left open; only wrong or extra bytes
            // fail.
            ASSERT_GT(got.size(), 0u);
            ASSERT_LE(got.size(), p.video.size());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), p.video.begin()));
        }
    }
}

TEST(TMPEGDemultiplexerStream, UnwrapsCDXAWaveAndLeadingZeros) {
    const Program p = MakeProgram(false);
    // CD-XA: the system stream in the 2324 user-data bytes of 2352-byte sectors.
    Bytes sectors;
    for (const Bytes& piece : Pieces(p.file, 2324)) {
        // 24 bytes precede the data and 4 follow it in each sector, as 24 + 2324 + 4 is 2352. A
        // shorter last piece leaves zeros behind the end code, which must not disturb the reading.
        Bytes sector(2352, 0);
        std::copy(piece.begin(), piece.end(), sector.begin() + 24);
        sectors.insert(sectors.end(), sector.begin(), sector.end());
    }
    Bytes cdxa = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'C', 'D', 'X', 'A', 'f', 'm', 't', ' ', 16, 0, 0, 0};
    cdxa.resize(cdxa.size() + 16, 0);
    cdxa.insert(cdxa.end(), {'d', 'a', 't', 'a'});
    // The chunk size is stored low byte first. The RIFF size near the start stays 0, and the file
    // must open all the same.
    for (int i = 0; i < 4; ++i) cdxa.push_back(static_cast<uint8_t>(sectors.size() >> (8 * i)));
    cdxa.insert(cdxa.end(), sectors.begin(), sectors.end());

    Bytes zeros(5000, 0);
    zeros.insert(zeros.end(), p.file.begin(), p.file.end());
    for (const Bytes* file : {&cdxa, &zeros}) {
        TLargeMemoryStream source;
        Fill(source, *file);
        auto audio = Open(source, 1);
        EXPECT_EQ(ReadToEnd(*audio), p.audio);
    }

    // RMP3: MPEG audio in the "data" chunk.
    TLargeMemoryStream rmp3;
    Fill(rmp3, Riff("RMP3", {}, p.audio));
    auto mp3 = Open(rmp3, 1);
    EXPECT_EQ(mp3->Mode(), 1);
    EXPECT_EQ(ReadToEnd(*mp3), p.audio);

    // WAVE: 48 kHz 16-bit stereo, read as linear PCM with its stream header.
    Bytes wave = Wave48kStereo(Bytes(8000, 0x10));
    TLargeMemoryStream source;
    Fill(source, wave);
    auto pcm = Open(source, 3);
    EXPECT_EQ(pcm->Mode(), 1);
    EXPECT_EQ(pcm->Info().LinearPCM.SamplingFrequency, 48000);
    const Bytes got = ReadToEnd(*pcm);
    ASSERT_GE(got.size(), 20u + 8000u);
    EXPECT_EQ(0, std::memcmp(got.data(), "VDRSLPCM", 8));

    // A streamed WAVE file declares the largest data size: the stream still ends with the file,
    // on a whole 320-byte frame.
    for (int i = 0; i < 4; ++i) wave[40 + i] = 0xFF;  // the data chunk's size
    TLargeMemoryStream streamed;
    Fill(streamed, wave);
    auto open = Open(streamed, 3);
    // The sum rounds up to whole frames: 8319 / 320 is 25, so 8000 bytes plus the 20-byte header
    // give 8020. The declared size of FFFFFFFF plays no part.
    EXPECT_EQ(open->GetSize(), 20 + (8000 + 319) / 320 * 320);
}

TEST(TMPEGDemultiplexerStream, RefusesWhatItCannotPresent) {
    struct Case {
        const char* what;
        Bytes file;
        uint8_t kind;
        int32_t index;
        uint32_t code;
    };
    const Bytes video = VideoStream({});
    // The first three cases fail on the arguments alone, although the file is good video. The last
    // four pass that check and fail on the content, each with the code of the kind asked for.
    const Case cases[] = {
        {"kind above 4", video, 5, 0, mpeg_error::kIllegalSystemStream},
        {"video index 16", video, 0, 16, mpeg_error::kIllegalSystemStream},
        {"Dolby Digital index 8", video, 2, 8, mpeg_error::kIllegalSystemStream},
        {"elementary sub-picture", video, 4, 0, mpeg_error::kIllegalSystemStream},
        {"video without a sequence header first", Bytes(100, 1), 0, 0,
         mpeg_error::kIllegalVideoStream},
        {"audio without a sync", video, 1, 0, mpeg_error::kIllegalAudioStream},
        {"Dolby Digital without a sync", video, 2, 0, mpeg_error::kIllegalDolbyDigitalStream},
        {"linear PCM without a header", video, 3, 0, mpeg_error::kIllegalLinearPCMStream},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CreateError(c.file, c.kind, c.index), c.code);
    }
    TLargeMemoryStream source;
    Fill(source, video);
    // Calls Create directly because Open fixes the second argument to true.
    auto elementary = TMPEGDemultiplexerStream::Create(source, false, 0, 0);
    EXPECT_EQ(elementary->Mode(), 1);
    EXPECT_EQ(ReadToEnd(*elementary), video);
}

TEST(TMPEGDemultiplexerStream, ReadUserDataTextJoinsTextsBeforeTheFirstPicture) {
    const Bytes base = VideoStream({});
    Bytes video(base.begin(), base.begin() + 12);  // sequence header
    // The first block is plain text. From the second only abc and d may come out, joined without a
    // gap, while the runs 02 1 2 3 4 and 90 0 2 9 9 between them add nothing. The two blocks are
    // separated by two carriage returns.
    const Bytes user = {0, 0, 1, 0xB2, 'H', 'i', '!', 0, 0, 0, 1, 0xB2, 0x00, 0x87,
                        0x81, 0, 3, 'a', 'b', 'c', 0x02, 1, 2, 3, 4, 0x90, 0, 2, 9, 9,
                        0x81, 0, 1, 'd', 0x00};
    video.insert(video.end(), user.begin(), user.end());
    video.insert(video.end(), base.begin() + 12, base.end());
    // Placed behind the whole video, and so after the first picture, this text must not appear in
    // the result.
    const Bytes late = {0, 0, 1, 0xB2, 'n', 'o'};
    video.insert(video.end(), late.begin(), late.end());
    TLargeMemoryStream source;
    Fill(source, video);
    auto stream = Open(source, 0);
    // The old content must be gone afterwards: the call replaces the string and does not append to
    // it.
    AnsiString text = "old";
    stream->ReadUserDataText(text);
    EXPECT_EQ(text, "Hi!\r\rabcd");

    Bytes zeros(8, 0);
    zeros.insert(zeros.end(), video.begin(), video.end());
    TLargeMemoryStream padded;
    Fill(padded, zeros);
    auto leading = TMPEGDemultiplexerStream::Create(padded, false, 0, 0);
    try {
        leading->ReadUserDataText(text);
        EXPECT_EQ(text, "Hi!\r\rabcd") << "the unwrapped stream begins with the header";
    } catch (const EMPEGSystemEncoderError&) {
        ADD_FAILURE() << "leading zeros are unwrapped";
    }
}

}  // namespace
