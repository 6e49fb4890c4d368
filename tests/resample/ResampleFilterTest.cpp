// The conversion object behind the exported interface: sample formats, channel handling, the
// equal-rate copy, error codes, block limits and the promise never to write past the output room.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "resample/Resample.h"
#include "resample/ResampleFilter.h"

namespace {

// Owns the filter behind the handle for the length of a test. Do not copy it: both copies would
// stop the same filter.
struct Conversion {
    ResampleFilterHandle handle{};
    explicit Conversion(const ResampleFormatParams& params) {
        EXPECT_EQ(InitFilter(&handle, &params, nullptr), 0);
    }
    // Tests the pointer and not the result of InitFilter, because a refused Init also leaves a
    // filter that only Stop destroys.
    ~Conversion() {
        if (handle.filter != nullptr) Stop(&handle);
    }
};

// Equal rates, so that the format conversion alone decides the result.
template <typename In, typename Out>
std::vector<Out> CopyConvert(const std::vector<In>& input, int inBits, int inCh, int outBits,
                             int outCh) {
    // The order is rate, bits and channels of the input, the same three for the output, then the
    // mode.
    Conversion c({44100, inBits, inCh, 44100, outBits, outCh, 1});
    // Mono to stereo doubles the sample count, so the room is twice the input, with a little to
    // spare.
    std::vector<Out> out(input.size() * 2 + 8);
    int32_t inBytes = static_cast<int32_t>(input.size() * sizeof(In));
    int32_t outBytes = static_cast<int32_t>(out.size() * sizeof(Out));
    EXPECT_EQ(Flow(&c.handle, input.data(), &inBytes, out.data(), &outBytes), 0);
    // One Flow call must take everything, as nothing is fed again or drained here.
    EXPECT_EQ(inBytes, static_cast<int32_t>(input.size() * sizeof(In)));
    out.resize(static_cast<size_t>(outBytes) / sizeof(Out));
    return out;
}

TEST(ResampleFilter, EightBitInputIsWidenedIntoTheHighByte) {
    // Each byte becomes (b - 128) * 256: 0x81 gives 256, 0x00 gives -32768 and 0xFF gives 127 *
    // 256 = 32512.
    const std::vector<uint8_t> in = {0x80, 0x81, 0x7F, 0x00, 0xFF};
    EXPECT_EQ((CopyConvert<uint8_t, int16_t>(in, 8, 1, 16, 1)),
              (std::vector<int16_t>{0, 256, -256, -32768, 32512}));
}

TEST(ResampleFilter, EightBitOutputRoundsAsDefined) {
    struct Case {
        int16_t s;
        uint8_t expected;
    };
    // The values sit at the edges of the rounding: 0 gives 127 but 1 gives 128, and -129 still
    // gives 127 where -130 gives 126. Silence therefore comes out as 127, not 128. Both ends of
    // the range must stay within 0 to 255 without wrapping.
    const Case cases[] = {{0, 127},    {1, 128},    {-1, 127},   {128, 128},   {255, 129},
                          {256, 129},  {-129, 127}, {-130, 126}, {32767, 255}, {-32768, 0},
                          {-32767, 0}, {-32640, 0}, {-32385, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ((CopyConvert<int16_t, uint8_t>({c.s}, 16, 1, 8, 1)),
                  std::vector<uint8_t>{c.expected});
    }
}

TEST(ResampleFilter, StereoDownMixRoundsHalfAwayFromZero) {
    // The pairs average to 1.5, -1.5, 0, 0.5 and -0.5, which covers halves on both sides of zero.
    // The full-scale pairs sum to 65534 and -65536, so the sum needs more than 16 bits.
    const std::vector<int16_t> in = {3, 0, -3, 0, 0, 0, 1, 0, -1, 0, 32767, 32767, -32768, -32768};
    EXPECT_EQ((CopyConvert<int16_t, int16_t>(in, 16, 2, 16, 1)),
              (std::vector<int16_t>{2, -2, 0, 1, -1, 32767, -32768}));
    // The average is taken first and reduced to 8 bits afterwards: 256 and 0 average to 128, which
    // becomes 128, and 512 and 0 average to 256, which becomes 129.
    const std::vector<int16_t> in8 = {3, 0, -3, 0, 256, 0, 512, 0, 32767, 32767, -32768, -32768};
    EXPECT_EQ((CopyConvert<int16_t, uint8_t>(in8, 16, 2, 8, 1)),
              (std::vector<uint8_t>{128, 127, 128, 129, 255, 0}));
}

TEST(ResampleFilter, MonoToStereoAtEqualRatesCopiesThenDoubles) {
    EXPECT_EQ((CopyConvert<int16_t, int16_t>({5, -7, 32767}, 16, 1, 16, 2)),
              (std::vector<int16_t>{5, 5, -7, -7, 32767, 32767}));
    // 8-bit data is not copied byte for byte even when both sides are 8-bit: 0x80 widens to 0 and
    // returns as 127, while 0x90 widens to 4096 and returns as 144.
    EXPECT_EQ((CopyConvert<uint8_t, uint8_t>({0x80, 0x90}, 8, 1, 8, 2)),
              (std::vector<uint8_t>{127, 127, 144, 144}));
}

TEST(ResampleFilter, EqualRateCopyStopsAtTheSmallerSide) {
    Conversion c({48000, 16, 1, 48000, 16, 2, 0});
    const std::vector<int16_t> in = {1, 2, 3, 4, 5, 6};
    std::vector<int16_t> out(16, 0x5A5A);
    int32_t inBytes = 12;
    int32_t outBytes = 4 * 2 * 2 + 3;  // room for 4 stereo frames and a stray odd tail
    ASSERT_EQ(Flow(&c.handle, in.data(), &inBytes, out.data(), &outBytes), 0);
    // Four frames fit: 4 mono samples are 8 bytes in, and 4 stereo frames are 16 bytes out. The
    // last two samples are not taken, so the caller has to offer them again.
    EXPECT_EQ(inBytes, 8);
    EXPECT_EQ(outBytes, 16);
    EXPECT_EQ(out[7], 4);
    // The three stray bytes are too few for a frame and must stay untouched.
    EXPECT_EQ(out[8], 0x5A5A);
}

TEST(ResampleFilter, OddStereoByteCountIsRoundedDownToWholeFrames) {
    for (int mode = 0; mode <= 2; ++mode) {
        SCOPED_TRACE(mode);
        Conversion c({44100, 16, 2, 48000, 16, 2, mode});
        std::vector<int16_t> in(64, 100);
        std::vector<int16_t> out(2 * 8192);
        // Ten whole frames of four bytes and three bytes of an eleventh. The count returned is 40,
        // so the caller keeps the rest for its next call.
        int32_t inBytes = 4 * 10 + 3;
        int32_t outBytes = static_cast<int32_t>(out.size() * 2);
        ASSERT_EQ(Flow(&c.handle, in.data(), &inBytes, out.data(), &outBytes), 0);
        EXPECT_EQ(inBytes, 40);
        EXPECT_EQ(outBytes % 4, 0);
    }
}

TEST(ResampleFilter, ErrorCodesFollowTheHandleState) {
    ResampleFilterHandle handle{};
    int16_t buffer[64] = {};
    int32_t inBytes = 16;
    int32_t outBytes = 16;
    // -9 means that the handle holds no filter; -1, further down, means that a filter is there but
    // was refused or failed.
    EXPECT_EQ(Flow(&handle, buffer, &inBytes, buffer, &outBytes), -9);
    EXPECT_EQ(Drain(&handle, buffer, &outBytes), -9);
    EXPECT_EQ(GetBuffer(&handle, buffer, &outBytes), -9);
    EXPECT_EQ(Stop(&handle), -9);

    const ResampleFormatParams threeChannels{44100, 16, 3, 48000, 16, 2, 1};
    EXPECT_EQ(InitFilter(&handle, &threeChannels, nullptr), -1);
    ASSERT_NE(handle.filter, nullptr);  // left for Stop to destroy
    EXPECT_EQ(Flow(&handle, buffer, &inBytes, buffer, &outBytes), -1);
    // Stop passes on the failure of the refused filter, yet still destroys it and clears the
    // pointer, so the handle can be used again below.
    EXPECT_EQ(Stop(&handle), -1);
    EXPECT_EQ(handle.filter, nullptr);

    const ResampleFormatParams badMode{44100, 16, 2, 48000, 16, 2, 3};
    EXPECT_EQ(InitFilter(&handle, &badMode, nullptr), -1);
    EXPECT_EQ(Stop(&handle), -1);

    const ResampleFormatParams good{44100, 16, 2, 48000, 16, 2, 2};
    // Stale values go in first, to show that InitFilter clears both fields itself.
    handle.reserved = &handle;
    handle.bufferPtr = &handle;
    ASSERT_EQ(InitFilter(&handle, &good, nullptr), 0);
    EXPECT_EQ(handle.reserved, nullptr);
    EXPECT_EQ(GetBufferPtr(&handle), nullptr);
    EXPECT_EQ(Stop(&handle), 0);
    // Flow and Drain overwrite their counts, so they are set again. A stopped handle must answer
    // like one never initialised.
    inBytes = outBytes = 16;
    EXPECT_EQ(Flow(&handle, buffer, &inBytes, buffer, &outBytes), -9);
    EXPECT_EQ(Drain(&handle, buffer, &outBytes), -9);
}

TEST(ResampleFilter, CpuModeRejectsValuesOutsideZeroToFour) {
    // The mode is shared by the whole process, so the test puts the old value back at the end.
    const int32_t before = GetCPUMode();
    EXPECT_EQ(SwitchCPUMode(3), 0);
    EXPECT_EQ(GetCPUMode(), 3);
    EXPECT_EQ(SwitchCPUMode(5), -9);
    EXPECT_EQ(SwitchCPUMode(-1), -9);
    // The refused values must leave the earlier mode in force.
    EXPECT_EQ(GetCPUMode(), 3);
    EXPECT_EQ(SwitchCPUMode(before), 0);
}

// Every mode and format, fed in uneven pieces with output rooms of random sizes (some too small
// for a single frame): the library never writes past the room it was given, reports whole frames
// only, and still delivers the whole signal.
TEST(ResampleFilter, NeverWritesPastTheOutputRoom) {
    // The fixed seed repeats the same piece sizes, rooms and samples on every run.
    std::mt19937 rng(1234);
    struct Format {
        int inBits, inCh, outBits, outCh;
    };
    const Format formats[] = {{16, 1, 16, 1}, {16, 2, 16, 2}, {8, 1, 16, 2},
                              {16, 2, 8, 1},  {8, 2, 8, 2},   {16, 1, 8, 2}};
    const int rates[][2] = {{48000, 44100}, {32000, 48000}, {44100, 44100}};
    constexpr uint8_t kCanary = 0xA5;
    for (int mode = 0; mode <= 2; ++mode) {
        for (const auto& rate : rates) {
            for (const Format& f : formats) {
                SCOPED_TRACE(::testing::Message()
                             << "mode " << mode << " " << rate[0] << "->" << rate[1] << " "
                             << f.inBits << "/" << f.inCh << " -> " << f.outBits << "/" << f.outCh);
                Conversion c({rate[0], f.inBits, f.inCh, rate[1], f.outBits, f.outCh, mode});
                const int inFrameBytes = f.inBits / 8 * f.inCh;
                const int outFrameBytes = f.outBits / 8 * f.outCh;
                const int frames = 30000;
                std::vector<uint8_t> input(static_cast<size_t>(frames) * inFrameBytes);
                // Random bytes amount to full-scale noise, so saturation is met often.
                for (auto& b : input) b = static_cast<uint8_t>(rng());
                // The largest room is 16384 * 4 = 65536 bytes; the 64 beyond it stay as a guard
                // zone even then.
                std::vector<uint8_t> out(2 * 16384 * 2 + 64);
                size_t pos = 0;
                int64_t producedFrames = 0;
                bool failed = false;
                for (int guard = 0; guard < 100000 && !failed; ++guard) {
                    const bool draining = pos >= input.size();
                    // About half of the drain calls offer the full room. Only those can show the
                    // end, since a tiny room may return nothing while samples are still waiting.
                    const bool fullRoom = draining && rng() % 2 == 0;
                    const int32_t room =
                        fullRoom
                            ? 16384 * 4
                            : static_cast<int32_t>(rng() % 3 == 0 ? rng() % 40 : rng() % 40000);
                    std::fill(out.begin(), out.end(), kCanary);
                    int32_t outBytes = room;
                    // The length is not a multiple of the frame size, so Flow often gets a partial
                    // frame at the end and must leave it.
                    int32_t inBytes =
                        static_cast<int32_t>(std::min<size_t>(input.size() - pos, rng() % 20000));
                    int32_t rc;
                    if (draining) {
                        rc = Drain(&c.handle, out.data(), &outBytes);
                    } else {
                        rc = Flow(&c.handle, input.data() + pos, &inBytes, out.data(), &outBytes);
                    }
                    // Mode 0 refuses an output room too small to hold a useful block.
                    if (rc == -1 && mode == 0 && room < 2048) continue;
                    ASSERT_EQ(rc, 0);
                    ASSERT_LE(outBytes, room);
                    ASSERT_EQ(outBytes % outFrameBytes, 0);
                    // The check starts at the reported count, not at the room: bytes inside the
                    // room but past the count must be untouched too. The max keeps a negative
                    // count from turning into a huge index.
                    for (size_t i = static_cast<size_t>(std::max(outBytes, 0)); i < out.size();
                         ++i) {
                        if (out[i] != kCanary) {
                            ADD_FAILURE() << "byte " << i << " written beyond " << outBytes
                                          << " (room " << room << ")";
                            // The break leaves only the scan, so this flag is what ends the outer
                            // loop.
                            failed = true;
                            break;
                        }
                    }
                    producedFrames += outBytes / outFrameBytes;
                    if (!draining) {
                        ASSERT_EQ(inBytes % inFrameBytes, 0);
                        pos += static_cast<size_t>(inBytes);
                    } else if (outBytes == 0 && fullRoom) {
                        break;
                    }
                }
                const double expected = static_cast<double>(frames) * rate[1] / rate[0];
                // The allowance of 80 frames is small against the 27562.5 expected for 48000 to
                // 44100, so a lost block or tail would show.
                EXPECT_NEAR(static_cast<double>(producedFrames), expected, 80.0);
            }
        }
    }
}

// The second channel's engine runs on the odd samples with the same settings: a stereo conversion
// is two mono conversions side by side.
TEST(ResampleFilter, StereoIsTwoIndependentMonoConversions) {
    std::mt19937 rng(7);
    std::vector<int16_t> left(20000);
    std::vector<int16_t> right(20000);
    for (size_t i = 0; i < left.size(); ++i) {
        // The two channels differ in content and level, about 10000 against 30000, so swapped or
        // mixed channels cannot pass.
        left[i] = static_cast<int16_t>(static_cast<int>(rng() % 20000) - 10000);
        right[i] = static_cast<int16_t>(static_cast<int>(rng() % 60000) - 30000);
    }
    std::vector<int16_t> stereo;
    for (size_t i = 0; i < left.size(); ++i) {
        stereo.push_back(left[i]);
        stereo.push_back(right[i]);
    }
    auto run = [](int mode, int channels, const std::vector<int16_t>& in) {
        resample::ResampleFilter filter(nullptr);
        const ResampleFormatParams p{44100, 16, channels, 32000, 16, channels, mode};
        // Uses the class directly because its Init takes a seed, which InitFilter does not. The
        // staged mode picks its plan at random, so the stereo and mono runs match sample for
        // sample only with equal seeds.
        EXPECT_EQ(filter.Init(p, nullptr, 42u), 0);
        std::vector<int16_t> out;
        std::vector<int16_t> block(16384);
        size_t pos = 0;
        for (;;) {
            int32_t inBytes = static_cast<int32_t>((in.size() - pos) * 2);
            int32_t outBytes = static_cast<int32_t>(block.size() * 2);
            // Decided before the call, while the counts still hold what is offered. The counts are
            // in bytes, hence the divisions by 2 below.
            const bool draining = pos >= in.size();
            EXPECT_EQ(draining ? filter.Drain(block.data(), &outBytes)
                               : filter.Flow(in.data() + pos, &inBytes, block.data(), &outBytes),
                      0);
            out.insert(out.end(), block.begin(), block.begin() + outBytes / 2);
            if (!draining) pos += static_cast<size_t>(inBytes) / 2;
            if (draining && outBytes == 0) break;
        }
        filter.Stop();
        return out;
    };
    for (int mode = 0; mode <= 2; ++mode) {
        SCOPED_TRACE(mode);
        const std::vector<int16_t> both = run(mode, 2, stereo);
        const std::vector<int16_t> l = run(mode, 1, left);
        const std::vector<int16_t> r = run(mode, 1, right);
        ASSERT_EQ(both.size(), 2 * l.size());
        ASSERT_EQ(l.size(), r.size());
        for (size_t i = 0; i < l.size(); ++i) {
            // Exact equality: the neighbouring channel must not influence even the last bit.
            ASSERT_EQ(both[2 * i], l[i]) << i;
            ASSERT_EQ(both[2 * i + 1], r[i]) << i;
        }
    }
}

}  // namespace

namespace {

// Feeds a short signal through a conversion that may have been refused; nothing may crash and a
// refused or failing conversion reports -1 rather than garbage.
void Exercise(const ResampleFormatParams& params, const void* tuning, int32_t* initResult,
              int64_t* producedFrames) {
    ResampleFilterHandle handle{};
    *initResult = InitFilter(&handle, &params, tuning);
    // 10000 equal samples, which make 5000 stereo or 10000 mono frames. They are always 16-bit, so
    // callers must ask for 16-bit input.
    std::vector<int16_t> in(2 * 5000, 1200);
    std::vector<int16_t> out(2 * 16384);
    *producedFrames = 0;
    const int32_t outFrameBytes = params.outputChannels * params.outputBits / 8;
    size_t pos = 0;
    for (int guard = 0; guard < 1000; ++guard) {
        int32_t inBytes = static_cast<int32_t>((in.size() - pos) * 2);
        int32_t outBytes = static_cast<int32_t>(out.size() * 2);
        // Must be read before the call, because Flow replaces inBytes with the count it took.
        const bool draining = inBytes == 0;
        const int32_t rc = draining
                               ? Drain(&handle, out.data(), &outBytes)
                               : Flow(&handle, in.data() + pos, &inBytes, out.data(), &outBytes);
        if (rc != 0) {
            // After a refused Init the first Flow already ends here with no frames counted. The
            // code is -1 and not -9, because the refused filter is still in the handle.
            EXPECT_EQ(rc, -1);
            break;
        }
        *producedFrames += outBytes / outFrameBytes;
        if (draining && outBytes == 0) break;
        if (!draining) pos += static_cast<size_t>(inBytes) / 2;
    }
    // Runs on each path, since a refused filter has to be destroyed as well.
    Stop(&handle);
}

TEST(ResampleFilter, ExtremeRatesConvertWithTheRightLength) {
    const int pairs[][2] = {{8000, 192000}, {192000, 8000}, {44100, 44101}, {11025, 48000}};
    for (int mode = 0; mode <= 2; ++mode) {
        for (const auto& p : pairs) {
            SCOPED_TRACE(::testing::Message() << "mode " << mode << " " << p[0] << " -> " << p[1]);
            int32_t init = 0;
            int64_t frames = 0;
            Exercise({p[0], 16, 2, p[1], 16, 2, mode}, nullptr, &init, &frames);
            // The staged chain for nearly coprime rates would need gigabytes: refused.
            if (mode == 1 && p[1] == 44101) {
                EXPECT_EQ(init, -1);
                continue;
            }
            ASSERT_EQ(init, 0);
            // The tolerance is one percent plus two frames: 8000 to 192000 expects 120000 within
            // 1202, while 192000 to 8000 expects only 208.3 within about 4, where the fixed part
            // matters.
            EXPECT_NEAR(static_cast<double>(frames), 5000.0 * p[1] / p[0],
                        0.01 * 5000.0 * p[1] / p[0] + 2);
        }
    }
}

TEST(ResampleFilter, AbsurdTuningRecordsAreRefusedOrHarmless) {
    // NaN makes every ordered comparison false, so a range check that only looks for values too
    // low or too high would let it through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ResampleTuningBasic basics[] = {{0, 1 << 30, 0.8f, 16.0f},
                                          {0, -7, 0.8f, 16.0f},
                                          {1, 45, nan, 16.0f},
                                          {0, 45, 0.8f, 1e30f},
                                          {0, 0, 0.5f, 0.0f}};
    for (const auto& t : basics) {
        int32_t init = 0;
        int64_t frames = 0;
        // Mode 0 goes with ResampleTuningBasic: the tuning is passed as an untyped pointer, so
        // record and mode must match. The Init result is left open here; Exercise itself checks
        // that any failure is reported as -1.
        Exercise({48000, 16, 1, 44100, 16, 1, 0}, &t, &init, &frames);
    }
    const ResampleTuningStaged staged[] = {
        {0, -5, 0.95f}, {1, 0, 0.0f}, {0, 4096, nan}, {3, 16, 2.0f}};
    for (const auto& t : staged) {
        int32_t init = 0;
        int64_t frames = 0;
        Exercise({44100, 16, 2, 32000, 8, 1, 1}, &t, &init, &frames);
        // Unlike the basic records, these must all be accepted, even with a negative, zero or NaN
        // field.
        EXPECT_EQ(init, 0);
    }
}

}  // namespace
