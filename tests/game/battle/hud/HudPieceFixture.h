// Test support for the HUD pieces: a running stage world whose 2D manager sits on the recording
// device, a HUD layout table held in a map, a sound manager that records what is asked of it,
// and a scratch folder for the pictures and tables a test writes.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/battle/hud/HudPorts.h"
#include "game/battle/world/SlgWorld.h"
#include "tests/engine/graphics2d/GManFixture.h"
#include "tests/game/battle/support/BattleTestSupport.h"

namespace kivo::game::test {

// The picture file flag of a picture the 2D manager takes clicks on.
constexpr uint32_t kClickableFile = 0x100;

class MapLayout : public HudLayoutView {
  public:
    const char* Path(const char* section, int32_t row) const override {
        return Find(paths, section, row);
    }
    const char* Text(const char* section, int32_t row) const override {
        return Find(texts, section, row);
    }
    int32_t Integer(const char* section, int32_t row) const override {
        auto it = integers.find({section, row});
        return it == integers.end() ? 0 : it->second;
    }
    const char* ConsoleText(uint32_t index) const override {
        auto it = console.find(index);
        return it == console.end() ? nullptr : it->second.c_str();
    }
    std::map<uint32_t, std::string> console;
    std::map<std::pair<std::string, int32_t>, std::string> paths, texts;
    std::map<std::pair<std::string, int32_t>, int32_t> integers;

  private:
    static const char* Find(const std::map<std::pair<std::string, int32_t>, std::string>& m,
                            const char* section, int32_t row) {
        auto it = m.find({section, row});
        return it == m.end() ? "" : it->second.c_str();
    }
};

// Every call as one line; sounds play until the test stops them (or Stop is called).
class RecordingSound : public HudSound {
  public:
    void PlayEffect(uint32_t element) override { log.push_back("effect " + std::to_string(element)); }
    uint32_t PlayVoice(const char* file, uint32_t channel) override {
        log.push_back("voice " + std::string(file) + " " + std::to_string(channel));
        return Start();
    }
    uint32_t PlayUnitVoice(const char* file, uint32_t speaker, const SlgHandle&) override {
        log.push_back("unitvoice " + std::string(file) + " " + std::to_string(speaker));
        return Start();
    }
    int32_t IsPlaying(uint32_t handle) override {
        auto it = playing.find(handle);
        if (it == playing.end()) return kHudSoundBadHandle;
        return it->second ? 0 : kHudSoundNotPlaying;
    }
    void Stop(uint32_t handle, uint32_t fade, uint32_t timeMs) override {
        log.push_back("stop " + std::to_string(handle) + " " + std::to_string(fade) + " " +
                      std::to_string(timeMs));
        if (auto it = playing.find(handle); it != playing.end()) it->second = false;
    }
    uint32_t OpenStream(const char* file) override {
        log.push_back("open " + std::string(file));
        return Start();
    }
    void PlayStream(uint32_t handle, uint32_t loop, uint32_t mode, uint32_t) override {
        log.push_back("stream " + std::to_string(handle) + " " + std::to_string(loop) + " " +
                      std::to_string(mode));
    }
    void FadeAll(uint32_t on, uint32_t timeMs) override {
        log.push_back("fadeall " + std::to_string(on) + " " + std::to_string(timeMs));
    }
    void End(uint32_t handle) { playing[handle] = false; }
    // The last line that starts with the prefix; "" when there is none.
    [[nodiscard]] std::string Last(const std::string& prefix) const {
        for (auto it = log.rbegin(); it != log.rend(); ++it) {
            if (it->rfind(prefix, 0) == 0) return *it;
        }
        return "";
    }
    [[nodiscard]] size_t Count(const std::string& prefix) const {
        size_t n = 0;
        for (const auto& line : log) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    std::vector<std::string> log;
    std::map<uint32_t, bool> playing;
    uint32_t next = 1;

  private:
    uint32_t Start() {
        playing[next] = true;
        return next++;
    }
};

class HudTest : public gman_test::GManFixture {
  protected:
    void StartWorld(const kivo::d3d::VirtualAdapterConfig& config) {
        Start(config);
        if (HasFatalFailure()) return;
        world_ = MakeStageWorld();
        ASSERT_NE(world_, nullptr);
        world_->cgman = man_.get();
        world_->device = device_;
        world_->hudPaths = &layout_;
        world_->hudSound = &sound_;
        world_->battleHeld = 0;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        // The process id too: two checkouts (or a release and a sanitizer tree) on one machine
        // run the same test at once.
        dir_ = std::filesystem::temp_directory_path() /
               ("vr_hud_" + name + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const std::string root = dir_.string() + "/";
        std::snprintf(world_->hostRecord.dataRoot, sizeof world_->hostRecord.dataRoot, "%s",
                      root.c_str());
    }
    void StartWorld() { StartWorld(Config()); }

    // Ends the world, the manager and the device; a table test may start again afterwards.
    void StopWorld() {
        world_.reset();
        gman_test::GManFixture::TearDown();
        device_ = nullptr;
        d3d_ = nullptr;
        window_ = nullptr;
        control_ = nullptr;
        sound_ = RecordingSound{};
        layout_ = MapLayout{};
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
        dir_.clear();
    }
    void TearDown() override { StopWorld(); }

    // Writes the bytes under the scratch folder and gives the full path.
    std::string WriteFile(const std::string& name, const std::string& bytes) {
        const auto path = dir_ / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    std::string WriteFile(const std::string& name, const gman_test::Bytes& bytes) {
        return WriteFile(name, std::string(bytes.begin(), bytes.end()));
    }
    // A one-piece 32-bit picture file of w x h.
    std::string WritePicture(const std::string& name, uint32_t w = 16, uint32_t h = 16,
                             int32_t originX = 0, int32_t originY = 0) {
        return WriteFile(name, gman_test::MakePicture(
                                   "T32 ", w, h, {{0, 0, w, h}},
                                   [](uint32_t, uint32_t) { return 0xFF8080FFu; }, 0, 0,
                                   originX, originY));
    }
    // An uncompressed 32-bit TGA, top row first.
    std::string WriteTga(const std::string& name, uint32_t w, uint32_t h) {
        std::string b(18, '\0');
        b[2] = 2;
        b[12] = static_cast<char>(w & 0xFF);
        b[13] = static_cast<char>(w >> 8);
        b[14] = static_cast<char>(h & 0xFF);
        b[15] = static_cast<char>(h >> 8);
        b[16] = 32;
        b[17] = 0x28;
        for (uint32_t i = 0; i < w * h; ++i) b += std::string("\x10\x20\x30\xFF", 4);
        return WriteFile(name, b);
    }
    std::string WritePng(const std::string& name, uint32_t w, uint32_t h) {
        const auto path = (dir_ / name).string();
        std::filesystem::create_directories((dir_ / name).parent_path());
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = w;
        image.height = h;
        image.format = PNG_FORMAT_RGBA;
        std::vector<png_byte> rgba(static_cast<size_t>(w) * h * 4, 0x7F);
        EXPECT_NE(png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr), 0);
        return path;
    }

    std::unique_ptr<SlgWorld> world_;
    MapLayout layout_;
    RecordingSound sound_;
    std::filesystem::path dir_;
};

}  // namespace kivo::game::test
