// The sounds and lights of weapons through the world's sound manager and light pool: the turret's
// looping turn sound, the firing and hit sounds, the gauge-full chime and the lights a beam keeps
// on the units near it.
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "game/battle/sound/BattleSoundManager.h"
#include "tests/game/battle/sound/RecordingSoundOutput.h"
#include "units/WeaponTestSupport.h"

namespace kivo::game {

using test::TestUnit;

namespace {

// Element 0 "boom.wav", element 1 "hum.wav", ... element 8 "chime.wav"; all heard far off.
std::string SoundTable() {
    std::string text = "[SoundElements]\r\nNum=9\r\nPath=se/\r\nVOICE=0\r\n";
    const char* names[9] = {"boom", "hum", "e2", "e3", "e4", "e5", "e6", "e7", "chime"};
    for (int e = 0; e < 9; ++e) {
        const std::string row = "#" + std::to_string(e * 10);
        text += row + "=\"" + names[e] + ".wav\"\r\n";
        text += "#" + std::to_string(e * 10 + 1) + "=4\r\n";
        text += "#" + std::to_string(e * 10 + 6) + "=100000\r\n";
    }
    return text;
}

class WeaponSoundTest : public test::WeaponFixture {
  protected:
    void SetUp() override {
        WeaponFixture::SetUp();
        const std::string path = ProcessTempFile("battle-weapon-sounds.tbl");
        std::ofstream(path, std::ios::binary) << SoundTable();
        world_->soundManager = new BattleSoundManager(&out_, 0);
        ASSERT_EQ(world_->soundManager->LoadSoundElements("", path.c_str()), 1u);
        shooter_ = Unit({0, 0, 0}, 1, 0x00);
        target_ = Unit({0, 2, 200}, 2, 0x10);
        ASSERT_TRUE(shooter_ && target_);
    }
    void TearDown() override {
        for (Projectile* p : Shots()) delete p;
        delete world_->soundManager;
        world_->soundManager = nullptr;
        WeaponFixture::TearDown();
    }
    // The wave files opened since the last call, after one manager update.
    std::vector<std::string> Opened() {
        world_->soundManager->BattleSoundUpdate(1.0f);
        std::vector<std::string> files;
        for (const std::string& line : out_.journal)
            if (line.rfind("Open ", 0) == 0) files.push_back(line.substr(5, line.find(' ', 5) - 5));
        out_.journal.clear();
        return files;
    }
    static bool Has(const std::vector<std::string>& files, const std::string& name) {
        return std::any_of(files.begin(), files.end(),
                           [&](const std::string& f) { return f.find(name) != std::string::npos; });
    }

    test::RecordingSoundOutput out_;
    TestUnit* shooter_ = nullptr;
    TestUnit* target_ = nullptr;
};

TEST_F(WeaponSoundTest, FiringAndHittingPlayTheirSounds) {
    WeaponDescription d = Gun(shooter_);
    d.barrelFrameNames = {"barrel0"};
    d.fireSoundId = 0;
    d.params.hitSoundId = 0;
    WeaponMount* mount = WeaponMount::Create(world_.get(), kWeaponMountKind, d);
    ASSERT_NE(mount, nullptr);
    mount->Update(target_, 0.1f);
    ASSERT_EQ(Shots().size(), 1u);
    EXPECT_TRUE(Has(Opened(), "boom.wav"));
    Projectile* shot = Shots()[0];
    shot->Update(2.0f);  // far enough to pass through the target
    EXPECT_EQ(shot->finished, 1u);
    EXPECT_TRUE(Has(Opened(), "boom.wav"));
    // With the world's sound suppressed neither plays.
    world_->soundSuppress = 1;
    mount->cooldown = 0.0f;
    mount->Update(target_, 0.1f);
    EXPECT_TRUE(Opened().empty());
    delete mount;
}

TEST_F(WeaponSoundTest, TurnSoundLoopsWhileTheTurretTurns) {
    target_->Place({200, 2, 0});
    WeaponDescription d = Gun(shooter_);
    d.turnSpeed = 1.0f;
    d.yawLimit = 4.0f;
    d.params.turnSoundId = 1;
    d.params.maxRange = 10000.0f;
    d.params.fireInterval = 100.0f;
    WeaponMount* mount = WeaponMount::Create(world_.get(), kWeaponMountKind, d);
    ASSERT_NE(mount, nullptr);
    mount->Think(0.5f, shooter_);
    ASSERT_EQ(mount->turning, 1u);
    const uint32_t sound = mount->turnSound;
    EXPECT_NE(sound, 0u);
    EXPECT_TRUE(Has(Opened(), "hum.wav"));
    world_->objectManager->Update(shooter_->model);
    mount->Think(0.5f, shooter_);
    EXPECT_EQ(mount->turnSound, sound);  // the same request follows the mount
    for (int i = 0; i < 4; ++i) {
        world_->objectManager->Update(shooter_->model);
        mount->Think(0.5f, shooter_);
    }
    EXPECT_EQ(mount->turning, 0u);
    EXPECT_EQ(mount->turnSound, 0u);  // stopped with a fade once aimed
    delete mount;
}

TEST_F(WeaponSoundTest, GaugeChimesOnceWhenItFills) {
    shooter_->AddSpecialGauge(9000);
    EXPECT_FALSE(Has(Opened(), "chime.wav"));
    shooter_->specialTimer = 3.0f;
    shooter_->AddSpecialGauge(5000);
    EXPECT_EQ(shooter_->specialGauge, kGaugeMax);
    EXPECT_EQ(shooter_->specialTimer, 0.0f);
    EXPECT_TRUE(Has(Opened(), "chime.wav"));
    shooter_->AddSpecialGauge(1);
    EXPECT_FALSE(Has(Opened(), "chime.wav"));
    shooter_->gaugeLock = 1;
    shooter_->specialGauge = 0;
    shooter_->AddSpecialGauge(500);
    EXPECT_EQ(shooter_->specialGauge, 0u);
}

TEST_F(WeaponSoundTest, BeamKeepsOneLightPerNearUnit) {
    world_->SetLightCounter(1);
    world_->InitLightPool();
    TestUnit* beside = Unit({50, 0, 60}, 3, 0x10);
    ASSERT_NE(beside, nullptr);
    ProjectileSpawnRecord r;
    const Vec3 origin(0, 0, 0);
    const D3DXMATRIX identity = IdentityMatrix();
    r.actor.position = &origin;
    r.actor.orientation = &identity;
    r.actor.lifetime = 5.0f;
    r.radius = 10.0f;  // lights within 80 units of the beam
    r.beamVector = Vec3(0, 0, 500);
    r.shooterHandle = shooter_->handle;
    Projectile* beam = Projectile::Create(world_.get(), 0x90, &r, 1);
    ASSERT_NE(beam, nullptr);
    beam->Update(0.02f);
    // The shooter, the target the beam stops at, and the unit beside it.
    EXPECT_EQ(beam->nearLights.size(), 3u);
    EXPECT_EQ(world_->ActiveLights().size(), 3u);
    beam->Update(0.02f);
    EXPECT_EQ(world_->ActiveLights().size(), 3u);  // moved, not made again
    beside->Place({200, 0, 60});
    beam->Update(0.02f);
    EXPECT_EQ(beam->nearLights.count(3), 0u);
    EXPECT_EQ(world_->ActiveLights().size(), 2u);
    delete beam;
    EXPECT_TRUE(world_->ActiveLights().empty());
}

}  // namespace
}  // namespace kivo::game
