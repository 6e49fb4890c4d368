// A scene stand-in for the element tests: a GameFrame on the recording adapter and the loopback
// sound output (its 2D manager, sound client and music channel), the scene's tables written as
// text files, flags and settings the test sets, and a frame loop that runs the elements as the
// scene does and hands them the messages that the 2D and sound libraries post.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/base/table/IdxRead.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "game/adv/AdvElement.h"
#include "game/adv/AdvHost.h"
#include "game/adv/AdvSceneFlags.h"
#include "game/core/Settings.h"
#include "game/core/SoundChannel.h"
#include "tests/engine/graphics2d/GManFixture.h"
#include "tests/game/core/GameFrameFixture.h"

namespace kivo::game::testing {

constexpr uint32_t kEnableEffect = 0x9473E384;

struct TaskRequestLog {
    uint32_t taskId, mode, param;
    bool operator==(const TaskRequestLog&) const = default;
};

class AdvHostTest : public GameFrameTest, public AdvHost {
  protected:
    // The tables the elements read; each test may replace them before StartHost.
    std::string advTable = "[ADV]\nPATH = \"dat\\zudat001.pak+\"\n[RAT]\n#1 = menu.rat\n#2 = none.rat\n";
    std::string bgTable =
        "[BG]\nPATH = \"dat\\zudat001.pak+\"\nPLACE_WIN = pic_t4ab.tpc\n"
        "[0001]\nBG = bg24.tbm\nPLACE = pic_t32.tpc\n"
        "[0002]\nBG = img16.tbm\nPLACE = pic_1555.tpc\n"
        "[0003]\nBG = img24s.tbm\n"
        "[0004]\nBG = pic_4444.tpc\nPLACE = pic_t1ab.tpc\n"
        "[PLACE_NO_CHANGE]\n#4 = 1\n";
    std::string faceTable = "[FACE]\nPATH = \"dat\\zudat001.pak+\"\nBASE = \"face%02d%02d%02d.tpc\"\n";
    std::string soundTable =
        "[ADV_SE]\n#1 = se_pcm.wav\n#2 = long_pcm.wav\n#3 = missing.wav\n"
        "[ADV_BGM]\n#1 = bgm_loop.ogg\n#2 = long_pcm.wav\n";
    std::string baseExtra = "SE = \"dat\\zudat002.pak+\"\nBGM = \"dat\\zudat002.pak+\"\n";

    // Face pictures are written to face/ by number, with the FACE table pointing there.
    void UseFaceFolder() {
        faceTable = "[FACE]\nPATH = \"face/\"\nBASE = \"face%02d%02d%02d.tpc\"\n";
        std::filesystem::create_directories(dir_ / "face");
    }
    // A 64 x 96 face with its origin at (-200, -100) and priority 10 x id.
    void WriteFace(uint32_t id) {
        const auto bytes = gman_test::MakePicture(
            "T32 ", 64, 96, {{0, 0, 64, 96}}, [](uint32_t, uint32_t) { return 0xFF8080FFu; }, 0,
            10 * id, -200, -100);
        char name[32];
        std::snprintf(name, sizeof name, "face/face%06u.tpc", id);
        WriteFile(name, std::string(bytes.begin(), bytes.end()));
    }

    void StartHost() {
        WriteFile("base.tbl", GameFrameTest::BaseTable(baseExtra));
        WriteFile("adv.tbl", advTable);
        WriteFile("bg.tbl", bgTable);
        WriteFile("face.tbl", faceTable);
        WriteFile("adv_snd.tbl", soundTable);
        ASSERT_EQ(Start(), 0u);
        folder_ = frame_->GetDataFolder();
        for (auto [table, name] : {std::pair{&advTable_, "adv.tbl"}, {&bgTable_, "bg.tbl"},
                                   {&faceTable_, "face.tbl"}, {&soundTable_, "adv_snd.tbl"}})
            ASSERT_NE(table->Open((folder_ + name).c_str()), 0) << name;
        frame_->GetCore().GetSetting(kEnableEffect) = 1;
        binding_ = std::make_unique<AdvHostBinding>(nullptr, this);
    }
    void TearDown() override {
        SetInstantMode(list_, false);
        list_.Clear();
        binding_.reset();
        GameFrameTest::TearDown();
    }

    // AdvHost
    CGMan& GMan() override { return frame_->GetGMan(); }
    const CIdxRead& AdvTable() override { return advTable_; }
    const CIdxRead& BgTable() override { return bgTable_; }
    const CIdxRead& FaceTable() override { return faceTable_; }
    const CIdxRead& SoundTable() override { return soundTable_; }
    const CIdxRead& BaseTable() override { return frame_->GetBaseTbl(); }
    const std::string& Folder() override { return folder_; }
    uint32_t Flags() override { return flags; }
    uint32_t Setting(uint32_t id) override { return frame_->GetCore().GetSetting(id); }
    SoundChannel* Bgm() override { return &frame_->GetBgm(); }
    CDS* Sound() override { return &frame_->GetSound(); }
    uint32_t ScaleTime(uint32_t ms) override {
        return (flags & advflag::kSkipping) || Setting(kEnableEffect) == 0 ? 0 : ms;
    }
    void* CreateScreenRect(uint32_t argb) override { return CreateColourPlane(GMan(), argb); }
    void RequestTask(uint32_t taskId, uint32_t mode, uint32_t param) override {
        requests.push_back({taskId, mode, param});
    }
    AdvElementList& Elements() override { return list_; }

    uint32_t& SettingRef(uint32_t id) { return frame_->GetCore().GetSetting(id); }

    // One frame as the scene runs it: every element (finished first while skipping) is updated
    // and asked; finished ones that are not busy leave the list. Then the 2D objects advance by
    // ms and the messages they posted go to the elements. Returns whether an element was busy.
    bool Frame(uint32_t ms) {
        const bool skipping = (flags & advflag::kSkipping) != 0;
        bool busy = false;
        auto& items = list_.Items();
        for (auto it = items.begin(); it != items.end();) {
            AdvElement& e = **it;
            if (skipping) e.Finish();
            if (ms != 0) e.Update(ms);
            if (e.IsBusy()) {
                busy = true;
                break;
            }
            it = e.IsFinished() ? items.erase(it) : std::next(it);
        }
        GMan().UpdateObjects(ms);
        DeliverMessages();
        return busy;
    }
    // Runs frames of ms until total ms have passed; the number of frames that were busy.
    int Frames(uint32_t total, uint32_t ms = 10) {
        int busy = 0;
        for (uint32_t t = 0; t < total; t += ms) busy += Frame(ms) ? 1 : 0;
        return busy;
    }
    // Hands every posted message of the user range to the elements in list order until one
    // handles it, as the scene's OnUser does; the music channel's wave end becomes its 0x4741.
    void DeliverMessages() {
        MSG m{};
        // Only the user range: the window's own messages (paints, timers) keep coming.
        for (int n = 0; n < 1000 && PeekMessageA(&m, nullptr, 0x400, 0x7FFF, PM_REMOVE); ++n) {
            if (m.message == kWaveEnded) {
                SoundChannel& bgm = frame_->GetBgm();
                if (bgm.Wave() == nullptr || reinterpret_cast<void*>(m.wParam) != bgm.Wave()) continue;
                m.message = kMusicEnded;
                m.wParam = 0;
            }
            Send(m.message, static_cast<uint32_t>(m.wParam), static_cast<uint32_t>(m.lParam));
        }
    }
    bool Send(uint32_t msg, uint32_t wParam, uint32_t lParam = 0) {
        for (auto& e : list_.Items())
            if (e->OnMessage(msg, wParam, lParam)) return true;
        return false;
    }
    template <class T>
    T* New() {
        return list_.Create<T>(nullptr);
    }
    // Saves every element that is not finished, clears the list and restores from the bytes.
    std::vector<uint8_t> SaveAll() {
        StreamWriter w;
        list_.SaveAll(w);
        return w.Data();
    }
    void Restore(const std::vector<uint8_t>& bytes) {
        StreamReader r(bytes.data(), bytes.data() + bytes.size());
        while (LoadElement(nullptr, list_, r)) {
        }
    }

    uint32_t flags = 0;
    std::vector<TaskRequestLog> requests;

    AdvElementList list_;
    std::string folder_;
    CIdxRead advTable_, bgTable_, faceTable_, soundTable_;
    std::unique_ptr<AdvHostBinding> binding_;
};

}  // namespace kivo::game::testing
