// PCM-to-PCM conversion streams checked against sox converting the same sound: depth and channel
// changes bit for bit, rate changes to within a small error of sox's own resampler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/acm/AcmPcmStream.h"
#include "platform/acm/MsAcm.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

// Raw sound made by sox is sent through an ACM stream in small pieces and the result is compared
// with sox's own conversion of the same file. Depth and channel changes must match byte for byte,
// and rate changes must reach a signal-to-noise ratio set for each case. Further tests check that
// unsupported format pairs are refused and that the sizes the stream reports hold a whole
// conversion. Pcm builds the formats for all of them, Convert runs the stream, and SampleAt makes
// samples of different depths comparable.
bool HaveSox() { return std::system("sox --version > /dev/null 2>&1") == 0; }

// Derives the dependent fields, so a case only names rate, depth and channels: 44100 Hz, 16 bits,
// stereo gives blocks of 2 * 16 / 8 = 4 bytes and 176400 bytes a second. The product is taken
// before the division, so 12-bit stereo gives 3 bytes and not 2.
WAVEFORMATEX Pcm(DWORD rate, WORD bits, WORD channels) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = WORD(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

// sox's options for raw samples of a format.
std::string RawOptions(const WAVEFORMATEX& f) {
    // 8-bit PCM is unsigned with its middle at 128, while wider samples are signed; sox has to be
    // told, as raw files carry no header.
    return "-t raw -r " + std::to_string(f.nSamplesPerSec) + " -e " +
           (f.wBitsPerSample == 8 ? "unsigned" : "signed") + " -b " +
           std::to_string(f.wBitsPerSample) + " -c " + std::to_string(f.nChannels);
}

// Converts `in` in pieces of at most `piece` source frames into a destination buffer of `room`
// frames, so that converted frames often wait for the next call; what a call leaves of its
// source is offered again, and the calls that reach the end of the source carry the end flag
// until nothing more comes.
std::string Convert(const WAVEFORMATEX& src, const WAVEFORMATEX& dst, const std::string& in,
                    size_t piece, size_t room) {
    HACMSTREAM stream = nullptr;
    // An ASSERT cannot be used in a function that returns a value, so a failed open is recorded
    // here and the next check leaves with an empty result.
    EXPECT_EQ(
        acmStreamOpen(&stream, nullptr, &src, &dst, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME),
        MMSYSERR_NOERROR);
    if (!stream) return {};
    std::string out;
    std::vector<uint8_t> dest(room * dst.nBlockAlign);
    size_t at = 0;
    for (;;) {
        // Once the source is used up this is 0, and the following calls only drain converted
        // frames that still wait in the stream.
        const size_t take = std::min(piece * src.nBlockAlign, in.size() - at);
        const bool last = at + take == in.size();
        ACMSTREAMHEADER h{};
        h.cbStruct = sizeof h;
        h.pbSrc = reinterpret_cast<BYTE*>(const_cast<char*>(in.data() + at));
        h.cbSrcLength = DWORD(take);
        h.pbDst = dest.data();
        h.cbDstLength = DWORD(dest.size());
        EXPECT_EQ(acmStreamPrepareHeader(stream, &h, 0), MMSYSERR_NOERROR);
        EXPECT_EQ(
            acmStreamConvert(stream, &h,
                             ACM_STREAMCONVERTF_BLOCKALIGN | (last ? ACM_STREAMCONVERTF_END : 0)),
            MMSYSERR_NOERROR);
        acmStreamUnprepareHeader(stream, &h, 0);
        // The stream may stop early when the destination is full, but only between whole frames.
        EXPECT_EQ(h.cbDstLengthUsed % dst.nBlockAlign, 0u);
        out.append(reinterpret_cast<const char*>(dest.data()), h.cbDstLengthUsed);
        // Moves on by what was used, not by what was offered, so the unread rest of a piece leads
        // the next one.
        at += h.cbSrcLengthUsed;
        // Taking the last bytes is not enough to stop, since converted frames may still be
        // waiting; the loop ends at a call that takes all it was offered and gives nothing.
        if (last && h.cbSrcLengthUsed == take && h.cbDstLengthUsed == 0) break;
        // Before the end of the source, a call that neither reads nor writes would repeat for
        // ever, so it is reported as a failure.
        if (!h.cbSrcLengthUsed && !h.cbDstLengthUsed && !last) {
            ADD_FAILURE() << "no progress at byte " << at;
            break;
        }
    }
    acmStreamClose(stream, 0);
    return out;
}

// Signed sample i of raw bytes in format f, scaled to [-1, 1).
double SampleAt(const std::string& raw, const WAVEFORMATEX& f, size_t i) {
    // i counts single samples, not frames: in stereo, 0 and 1 are the two channels of the first
    // frame.
    const auto* p = reinterpret_cast<const uint8_t*>(raw.data()) + i * (f.wBitsPerSample / 8);
    switch (f.wBitsPerSample) {
        case 8:
            return (p[0] - 128) / 128.0;
        case 16:
            return int16_t(p[0] | p[1] << 8) / 32768.0;
        case 24:
            // The three bytes go into the top of a 32-bit word and are shifted back down, which
            // copies the sign: bytes 00 00 80 become -8388608, that is -1.0.
            return (int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >>
                    8) /
                   8388608.0;
        default:
            return int32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24) / 2147483648.0;
    }
}

struct Case {
    const char* name;
    WAVEFORMATEX src, dst;
    const char* synth;  // sox synth arguments making the source
    double minSnrDb;    // 0: bytes equal to sox's
};

TEST(AcmPcmStream, ConvertsAsSoxDoes) {
    if (!HaveSox()) GTEST_SKIP() << "sox missing";
    const char* noise = "whitenoise";
    // Both tones lie below 5512.5 Hz, half of the lowest rate used here, so every rate in the
    // table can carry them.
    const char* tones = "sine 440 sine 2500";
    const Case cases[] = {
        {"16 to 8 bits", Pcm(44100, 16, 2), Pcm(44100, 8, 2), noise, 0},
        {"24 to 16 bits", Pcm(48000, 24, 1), Pcm(48000, 16, 1), noise, 0},
        {"32 to 24 bits", Pcm(48000, 32, 2), Pcm(48000, 24, 2), noise, 0},
        {"8 to 24 bits", Pcm(22050, 8, 1), Pcm(22050, 24, 1), noise, 0},
        {"mono to stereo", Pcm(32000, 16, 1), Pcm(32000, 16, 2), noise, 0},
        {"stereo to mono, 8 bits", Pcm(44100, 16, 2), Pcm(44100, 8, 1), noise, 0},
        {"44.1 to 48 kHz", Pcm(44100, 16, 2), Pcm(48000, 16, 2), tones, 70},
        {"48 to 22.05 kHz, to mono", Pcm(48000, 16, 2), Pcm(22050, 16, 1), tones, 60},
        {"11.025 to 44.1 kHz, 8 to 16 bits", Pcm(11025, 8, 1), Pcm(44100, 16, 1), tones, 40},
    };
    TempFolder temp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string srcFile = temp.File("src.raw"), soxFile = temp.File("sox.raw");
        // -R makes sox's noise repeatable from run to run, and the gain of -2 dB keeps the peaks
        // below full scale.
        ASSERT_EQ(std::system(("sox -R -n " + RawOptions(c.src) + " '" + srcFile + "' synth 1.3 " +
                               c.synth + " gain -2 2> /dev/null")
                                  .c_str()),
                  0);
        // -D: no dither, so sox rounds to the nearest step as the stream does.
        ASSERT_EQ(std::system(("sox -R -D " + RawOptions(c.src) + " '" + srcFile + "' " +
                               RawOptions(c.dst) + " '" + soxFile + "' 2> /dev/null")
                                  .c_str()),
                  0);
        const std::string source = ReadWholeFile(srcFile), expected = ReadWholeFile(soxFile);
        // The destination holds 777 frames against 3001 offered, so with equal rates a piece needs
        // several calls. Neither size divides the sound evenly, which puts the piece borders at
        // changing places.
        const std::string got = Convert(c.src, c.dst, source, 3001, 777);
        if (c.minSnrDb == 0) {
            // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not the whole
            // sound.
            EXPECT_TRUE(got == expected) << "sizes " << got.size() << " " << expected.size();
            continue;
        }
        // Resamplers differ in their filters: compare the frames sox gives with ours.
        const size_t frames = expected.size() / c.dst.nBlockAlign;
        EXPECT_EQ(got.size() / c.dst.nBlockAlign, frames);
        // The shorter of the two results sets the limit, so a wrong length fails the check above
        // without a read past the end here.
        const size_t samples = std::min(got.size(), expected.size()) / (c.dst.wBitsPerSample / 8);
        double signal = 0, error = 0;
        for (size_t i = 0; i < samples; ++i) {
            const double a = SampleAt(expected, c.dst, i), b = SampleAt(got, c.dst, i);
            signal += a * a;
            error += (a - b) * (a - b);
        }
        // With a silent reference the ratio below would say nothing about the conversion.
        ASSERT_GT(signal, 0);
        // The ratio of summed squares in decibels: 70 dB means the error holds at most a
        // ten-millionth of the signal's energy. The small floor avoids a division by zero when
        // both sounds are equal.
        EXPECT_GT(10 * std::log10(signal / std::max(error, 1e-30)), c.minSnrDb);
    }
}

TEST(AcmPcmStream, RefusesWhatItCannotConvert) {
    WAVEFORMATEX wrongAlign = Pcm(44100, 16, 2);
    // 16-bit stereo needs 4 bytes a frame, so this header contradicts itself.
    wrongAlign.nBlockAlign = 3;
    WAVEFORMATEX adpcm = Pcm(44100, 4, 2);
    adpcm.wFormatTag = WAVE_FORMAT_ADPCM;
    const struct {
        const char* name;
        WAVEFORMATEX src, dst;
    } cases[] = {
        {"stereo to 4 channels", Pcm(44100, 16, 2), Pcm(44100, 16, 4)},
        {"12-bit destination", Pcm(44100, 16, 2), Pcm(48000, 12, 2)},
        {"block align not matching", wrongAlign, Pcm(48000, 16, 2)},
        {"rate 0", Pcm(0, 16, 2), Pcm(48000, 16, 2)},
        {"rate beyond any sound", Pcm(44100, 16, 2), Pcm(1000000, 16, 2)},
        {"nine channels", Pcm(44100, 16, 9), Pcm(48000, 16, 9)},
        {"ADPCM destination", Pcm(44100, 16, 2), adpcm},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HACMSTREAM stream = nullptr;
        // A query only asks whether the conversion is possible, so it needs no place for a handle.
        // The real open below may fail with any error, but must leave the handle null.
        EXPECT_EQ(
            acmStreamOpen(nullptr, nullptr, &c.src, &c.dst, nullptr, 0, 0, ACM_STREAMOPENF_QUERY),
            ACMERR_NOTPOSSIBLE);
        EXPECT_NE(acmStreamOpen(&stream, nullptr, &c.src, &c.dst, nullptr, 0, 0, 0),
                  MMSYSERR_NOERROR);
        EXPECT_EQ(stream, nullptr);
    }
}

TEST(AcmPcmStream, SizesBoundWhatOneCallGives) {
    const struct {
        WAVEFORMATEX src, dst;
    } cases[] = {{Pcm(44100, 16, 2), Pcm(48000, 8, 1)},
                 {Pcm(48000, 24, 1), Pcm(8000, 16, 2)},
                 {Pcm(22050, 8, 2), Pcm(22050, 32, 2)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.src.nSamplesPerSec) + " to " +
                     std::to_string(c.dst.nSamplesPerSec));
        HACMSTREAM stream = nullptr;
        ASSERT_EQ(acmStreamOpen(&stream, nullptr, &c.src, &c.dst, nullptr, 0, 0, 0),
                  MMSYSERR_NOERROR);
        // A third of a second: 44100 / 3 = 14700 frames, which become 16000 at 48000 Hz.
        const DWORD frames = c.src.nSamplesPerSec / 3;
        std::vector<uint8_t> in(frames * c.src.nBlockAlign, 0x40);
        DWORD bound = 0, back = 0;
        ASSERT_EQ(acmStreamSize(stream, DWORD(in.size()), &bound, ACM_STREAMSIZEF_SOURCE),
                  MMSYSERR_NOERROR);
        ASSERT_EQ(acmStreamSize(stream, bound, &back, ACM_STREAMSIZEF_DESTINATION),
                  MMSYSERR_NOERROR);
        // Asks the other way round: a destination of bound bytes must be reported as enough for at
        // least the source it was computed from.
        EXPECT_GE(back, in.size());
        std::vector<uint8_t> out(bound);
        ACMSTREAMHEADER h{};
        h.cbStruct = sizeof h;
        h.pbSrc = in.data();
        h.cbSrcLength = DWORD(in.size());
        h.pbDst = out.data();
        h.cbDstLength = bound;
        ASSERT_EQ(acmStreamPrepareHeader(stream, &h, 0), MMSYSERR_NOERROR);
        // The end flag makes the stream give out what its resampler would otherwise hold back for
        // the next call.
        ASSERT_EQ(acmStreamConvert(stream, &h, ACM_STREAMCONVERTF_END), MMSYSERR_NOERROR);
        // The whole stream fits one call's bound: nothing is left waiting.
        const DWORD first = h.cbDstLengthUsed;
        // The same header goes in again with no source and the full destination, so any frame
        // still kept back would come out now. The first count is saved above because this call
        // overwrites it.
        h.cbSrcLength = 0;
        ASSERT_EQ(acmStreamConvert(stream, &h, ACM_STREAMCONVERTF_END), MMSYSERR_NOERROR);
        EXPECT_EQ(h.cbDstLengthUsed, 0u);
        const double expected = double(frames) * c.dst.nSamplesPerSec / c.src.nSamplesPerSec;
        // One frame of tolerance covers lengths that do not come out even: 16000 frames from 48000
        // to 8000 Hz make 2666.67.
        EXPECT_NEAR(first / c.dst.nBlockAlign, expected, 1.0);
        acmStreamClose(stream, 0);
    }
}

}  // namespace
