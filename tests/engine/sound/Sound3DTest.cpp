// 3D voices in the loopback mix: distance, pan, cones and the listener, applied at once or at the
// commit, and the refusals.
#include <cmath>

#include "SoundTestSupport.h"

using namespace soundtest;

namespace {

// Measures how loud a 3D voice comes out on each side of the mix and compares that with gains
// worked out by hand. SetUp starts one voice, h, before each test. The gain tests set listener and
// buffer parameters, at once or deferred, run a cycle and call Heard, which compares the next
// stretch of mix with the source samples. The other tests read parameters and error codes back
// without listening.
class Sound3D : public SoundEngineTest {
  protected:
    void SetUp() override {
        SoundEngineTest::SetUp();
        // Heard's reference: it must hold the same samples as the voice opened below, or the
        // measured gains mean nothing.
        source = SoxSamples(DemoSound("se_pcm.wav"));
        // Opened with 6 the voice takes 3D parameters; the voice opened with 8 further down is
        // refused them.
        h = ds->OpenWave(kShort.c_str(), 6);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(ds->PlayWave(h, 0x01, 0), 1);
        Cycle();
        RunMs(200);
    }
    // Gains heard on each side over the next 0.2 s, against the source at the same place.
    std::pair<double, double> Heard() {
        // The mix interleaves left and right, so half its size is the number of frames so far.
        const size_t from = mix.size() / 2;
        RunMs(200);
        const size_t n = mix.size() / 2 - from;
        double l = 0, r = 0, s = 0;
        for (size_t i = 0; i < n; ++i) {
            // Frame from + i of the mix carries the source frame that many frames after start(),
            // wrapped round when the sound repeats. The subtraction is unsigned, so from must not
            // lie before start(); the 200 ms run in SetUp see to that.
            const double x = source[(from - start() + i) % source.size()];
            l += mix[2 * (from + i)] * x;
            r += mix[2 * (from + i) + 1] * x;
            s += x * x;
        }
        // If a side is the source times g, its sum is g times s, and the division gives g back.
        // The stretch of source must not be all zeros, or s would be 0.
        return {l / s, r / s};
    }
    // 176 frames: 8 ms at 22050 Hz is 176.4, cut to a whole number.
    size_t start() const { return 22050 * 8 / 1000; }  // after the first cycle
    static DS3DBUFFER Buffer(float x, float y, float z) {
        DS3DBUFFER b{};
        b.dwSize = sizeof b;
        b.vPosition = {x, y, z};
        // With both cones at 360 degrees no direction lies outside, so the orientation has no
        // effect until a case narrows them.
        b.dwInsideConeAngle = b.dwOutsideConeAngle = 360;
        b.vConeOrientation = {0, 0, 1};
        b.flMinDistance = 1.0f;
        b.flMaxDistance = 10.0f;
        return b;
    }
    // At the origin, facing +z with +y up, so +x is to the right and a buffer at (4, 0, 0) is
    // heard on that side.
    static DS3DLISTENER Listener() {
        DS3DLISTENER l{};
        l.dwSize = sizeof l;
        l.vOrientFront = {0, 0, 1};
        l.vOrientTop = {0, 1, 0};
        l.flDistanceFactor = l.flRolloffFactor = l.flDopplerFactor = 1.0f;
        return l;
    }

    std::vector<int16_t> source;
    void* h = nullptr;
};

TEST_F(Sound3D, GainsAndPansFollowTheBufferAndListener) {
    // Distance d beyond the minimum gives min / (min + rolloff (d - min)); the far side falls
    // with the sideways share of the direction; beyond the maximum there is silence.
    const struct {
        const char* what;
        DS3DBUFFER buffer;
        DS3DLISTENER listener;
        // Linear gains. For "half right at 2" the distance is sqrt(1 + 3) = 2, which gives 0.5,
        // and the sideways share 1/2 halves the left side to 0.25.
        double left, right;
    } cases[] = {
        {"inside the minimum", Buffer(0, 0, 0.5f), Listener(), 1.0, 1.0},
        {"ahead at 2", Buffer(0, 0, 2), Listener(), 0.5, 0.5},
        {"right at 4", Buffer(4, 0, 0), Listener(), 0.0, 0.25},
        {"left at 2", Buffer(-2, 0, 0), Listener(), 0.5, 0.0},
        {"half right at 2", Buffer(1, 0, std::sqrt(3.0f)), Listener(), 0.25, 0.5},
        {"beyond the maximum", Buffer(0, 0, 11), Listener(), 0.0, 0.0},
        {"listener moved", Buffer(4, 0, 0),
         [] {
             auto l = Listener();
             // Puts the buffer 2 straight ahead: 1 / (1 + 1) = 0.5 on both sides.
             l.vPosition = {4, 0, -2};
             return l;
         }(),
         0.5, 0.5},
        {"listener turned right", Buffer(0, 0, 2),
         [] {
             auto l = Listener();
             // Facing +x, the listener has +z on the left, so the buffer ahead before is now heard
             // there alone.
             l.vOrientFront = {1, 0, 0};
             return l;
         }(),
         0.5, 0.0},
        {"rolloff 2", Buffer(0, 0, 3),
         [] {
             auto l = Listener();
             // 1 / (1 + 2 * (3 - 1)) = 0.2.
             l.flRolloffFactor = 2.0f;
             return l;
         }(),
         0.2, 0.2},
        {"behind the cone",
         [] {
             auto b = Buffer(0, 0, 2);
             b.dwInsideConeAngle = 90;
             b.dwOutsideConeAngle = 180;
             // In hundredths of a decibel: -6 dB is a factor of 10^-0.3, about 0.5, on top of the
             // 0.5 for the distance. It applies in full because the listener is 180 degrees off
             // the axis, past the outer cone's half angle of 90.
             b.lConeOutsideVolume = -600;
             return b;  // pointing away from the listener at the origin
         }(),
         Listener(), 0.5 * std::pow(10.0, -0.3), 0.5 * std::pow(10.0, -0.3)},
        {"head-relative",
         [] {
             auto b = Buffer(-2, 0, 0);
             // The position counts from the listener, so its move to x = 50 must change nothing.
             // Taken as a world position, the buffer would be 52 away and silent.
             b.dwMode = DS3DMODE_HEADRELATIVE;
             return b;
         }(),
         [] {
             auto l = Listener();
             l.vPosition = {50, 0, 0};
             return l;
         }(),
         0.5, 0.0},
        {"3D off",
         [] {
             auto b = Buffer(5, 0, 0);
             b.dwMode = DS3DMODE_DISABLE;
             return b;
         }(),
         Listener(), 1.0, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ds->SetListenerParams(&c.listener, DS3D_IMMEDIATE), 1);
        ASSERT_EQ(ds->SetBufferParams(h, &c.buffer, DS3D_IMMEDIATE), 1);
        // The cycle runs before measuring, so that Heard does not average old gains with new ones.
        Cycle();
        const auto [left, right] = Heard();
        EXPECT_NEAR(left, c.left, 0.002);
        EXPECT_NEAR(right, c.right, 0.002);
        DS3DBUFFER back{};
        back.dwSize = sizeof back;
        ASSERT_EQ(ds->GetBufferParams(h, &back), 1);
        EXPECT_EQ(back.vPosition.x, c.buffer.vPosition.x);
        EXPECT_EQ(back.dwMode, c.buffer.dwMode);
    }
}

TEST_F(Sound3D, DeferredChangesLandOnlyAtTheCommit) {
    auto listener = Listener();
    auto ahead = Buffer(0, 0, 2);
    ASSERT_EQ(ds->SetListenerParams(&listener, DS3D_IMMEDIATE), 1);
    ASSERT_EQ(ds->SetBufferParams(h, &ahead, DS3D_IMMEDIATE), 1);
    auto right = Buffer(4, 0, 0);
    // At rolloff 0 the gain is 1 at distance 4 instead of 0.25, so hearing 0 and 1 after the
    // commit shows that both deferred changes landed.
    listener.flRolloffFactor = 0.0f;  // no attenuation once committed
    ASSERT_EQ(ds->SetBufferParams(h, &right, DS3D_DEFERRED), 1);
    ASSERT_EQ(ds->SetListenerParams(&listener, DS3D_DEFERRED), 1);
    auto [l0, r0] = Heard();
    EXPECT_NEAR(l0, 0.5, 0.002);
    EXPECT_NEAR(r0, 0.5, 0.002);
    DS3DLISTENER read{};
    read.dwSize = sizeof read;
    ASSERT_EQ(ds->GetListenerParams(&read), 1);
    // Reading back gives the value in force, not the one waiting for the commit.
    EXPECT_EQ(read.flRolloffFactor, 1.0f);
    ASSERT_EQ(ds->CommitDeferredSettings(), 1);
    Cycle();
    auto [l1, r1] = Heard();
    EXPECT_NEAR(l1, 0.0, 0.002);
    EXPECT_NEAR(r1, 1.0, 0.002);
    ASSERT_EQ(ds->GetListenerParams(&read), 1);
    EXPECT_EQ(read.flRolloffFactor, 0.0f);
}

TEST_F(Sound3D, OrdinaryVoicesHaveNo3DPart) {
    void* plain = ds->OpenWave(kShort.c_str(), 8);
    DS3DBUFFER b = Buffer(1, 2, 3);
    EXPECT_EQ(ds->SetBufferParams(plain, &b, DS3D_IMMEDIATE), 0);
    EXPECT_EQ(ds->GetLastError(), 0xF1FFFFFBu);
    EXPECT_EQ(ds->GetBufferParams(plain, &b), 0);
    EXPECT_EQ(ds->GetLastError(), 0xF1FFFFFBu);
    ds->CloseWave(plain);
    // No cycle has run since the close, so the handle is still known and the error differs from
    // that of an unknown handle.
    EXPECT_EQ(ds->SetBufferParams(plain, &b, DS3D_IMMEDIATE), 0);  // released: no buffer
    EXPECT_EQ(ds->GetLastError(), 0xF1FFFFFAu);
}

// After a stop, h stands for a fresh copy while the old voice fades out under a new handle. The
// two positions lie on different axes, so the values read back tell which voice took the change.
TEST_F(Sound3D, ParametersAfterAStopGoToTheFreshCopy) {
    const DS3DBUFFER before = Buffer(0, 0, 2);
    ASSERT_EQ(ds->SetBufferParams(h, &before, DS3D_IMMEDIATE), 1);
    ASSERT_EQ(ds->StopWave(h), 1);
    const DS3DBUFFER moved = Buffer(7, 0, 0);
    ASSERT_EQ(ds->SetBufferParams(h, &moved, DS3D_IMMEDIATE), 1);
    DS3DBUFFER mine{}, old{};
    mine.dwSize = old.dwSize = sizeof(DS3DBUFFER);
    ASSERT_EQ(ds->GetBufferParams(h, &mine), 1);
    ASSERT_EQ(ds->GetBufferParams(H(2), &old), 1);  // the fading voice, under the new handle
    EXPECT_EQ(mine.vPosition.x, 7.0f);
    EXPECT_EQ(old.vPosition.z, 2.0f);
    EXPECT_EQ(old.vPosition.x, 0.0f);
}

}  // namespace
