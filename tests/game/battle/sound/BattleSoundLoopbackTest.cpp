// The battle sound manager on the sound library's loopback output: an effect placed beside the
// listener is louder on that side of the mix, as sox measures the mix written to a file. The
// tone is made by sox at run time.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "game/battle/sound/BattleSoundManager.h"
#include "tests/engine/sound/SoundTestSupport.h"

namespace kivo::game {
namespace {

using soundtest::RunTool;
using soundtest::Scratch;

// sox's "stat" RMS amplitude of one channel of a 16-bit stereo raw file at 22050 Hz.
double ChannelRms(const std::string& raw, int channel) {
    const std::string report = Scratch("stat.txt");
    EXPECT_TRUE(RunTool({"sox", "-t", "raw", "-r", "22050", "-e", "signed-integer", "-b", "16",
                         "-c", "2", raw, "-n", "remix", std::to_string(channel), "stat"},
                        {}, report));
    const std::string text = soundtest::ReadText(report);
    ::unlink(report.c_str());
    const size_t at = text.find("RMS     amplitude:");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no RMS line in sox's report:\n" << text;
        return -1.0;
    }
    return std::atof(text.c_str() + at + 18);
}

class BattleSoundLoopback : public soundtest::SoundEngineTest {
  protected:
    void SetUp() override {
        SoundEngineTest::SetUp();
        folder = Scratch("");
        ASSERT_TRUE(RunTool({"sox", "-n", "-r", "22050", "-c", "1", "-b", "16",
                             folder + "tone.wav", "synth", "3", "sine", "440", "vol", "0.5"}));
        table = folder + "se.tbl";
        std::ofstream(table, std::ios::binary)
            << "[SoundElements]\r\nNum=1\r\nVOICE=1\r\n"
               "#0=\"tone.wav\"\r\n#1=4\r\n#2=360\r\n#3=360\r\n#4=0\r\n#5=10\r\n#6=10000\r\n"
               "#7=\"0.1\"\r\n";
    }
    void TearDown() override {
        ::unlink((folder + "tone.wav").c_str());
        ::unlink(table.c_str());
        SoundEngineTest::TearDown();
    }

    std::string folder;
    std::string table;
};

TEST_F(BattleSoundLoopback, AnEffectBesideTheListenerIsLouderOnThatSide) {
    BattleSoundManager manager(ds.get(), 0);
    ASSERT_EQ(manager.LoadSoundElements(folder.c_str(), table.c_str()), 1u);
    const struct {
        const char* name;
        D3DXVECTOR3 position;
        int louder, quieter;  // sox channel numbers: 1 left, 2 right
    } cases[] = {
        {"left of the listener", D3DXVECTOR3(-40, 0, 0), 1, 2},
        {"right of the listener", D3DXVECTOR3(40, 0, 0), 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t handle = 0;
        manager.BattleSoundPlay(&handle, 0, kSoundModePositional, 1, c.position,
                                D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1));
        ASSERT_NE(handle, 0u);
        manager.BattleSoundUpdate(0.05f);
        ASSERT_EQ(manager.BattleSoundIsPlaying(handle), 0);
        RunMs(48);
        mix.clear();
        RunMs(400);
        const std::string raw = Scratch("mix.raw");
        {
            std::ofstream file(raw, std::ios::binary);
            for (int16_t s : mix) {
                const char bytes[2] = {static_cast<char>(s & 0xFF),
                                       static_cast<char>((s >> 8) & 0xFF)};
                file.write(bytes, 2);
            }
        }
        const double louder = ChannelRms(raw, c.louder);
        const double quieter = ChannelRms(raw, c.quieter);
        ::unlink(raw.c_str());
        EXPECT_GT(louder, 0.01);
        EXPECT_GT(louder, 2.0 * quieter) << louder << " against " << quieter;
        ASSERT_EQ(manager.BattleSoundStop(handle, 0, 0), 0u);
        RunMs(80);  // the closing fade
    }
}

}  // namespace
}  // namespace kivo::game
