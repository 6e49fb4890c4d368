// The saved records of the background, face, animation, sound-effect, music and shake elements
// through LoadElement, on a scene without a device or sound (every picture and sound fails to
// open), followed by frames, a click and a save: a damaged record must never crash or hang the
// restore or the frames after it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/base/memory/CMem.h"
#include "engine/base/table/IdxRead.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "game/adv/AdvAnime.h"
#include "game/adv/AdvBackground.h"
#include "game/adv/AdvBgm.h"
#include "game/adv/AdvEffect.h"
#include "game/adv/AdvFace.h"
#include "game/adv/AdvHost.h"
#include "game/adv/AdvSe.h"

namespace kivo::game {
namespace {

class BareHost final : public AdvHost {
  public:
    BareHost() {
        const std::string text =
            "[ADV]\nPATH = rat\\\n[RAT]\n#1 = a.rat\n"
            "[BG]\nPATH = bg\\\n[0001]\nBG = a.tpc\nPLACE = p.tpc\n[FACE]\nBASE = f%02d%02d%02d\n"
            "[ADV_SE]\n#1 = a.wav\n[ADV_BGM]\n#1 = a.ogg\n";
        CMem data;
        std::memcpy(data.Alloc(static_cast<unsigned>(text.size())), text.data(), text.size());
        table_.Open(data);
    }
    CGMan& GMan() override { return gman_; }
    const CIdxRead& AdvTable() override { return table_; }
    const CIdxRead& BgTable() override { return table_; }
    const CIdxRead& FaceTable() override { return table_; }
    const CIdxRead& SoundTable() override { return table_; }
    const CIdxRead& BaseTable() override { return table_; }
    const std::string& Folder() override { return folder_; }
    uint32_t Flags() override { return 0; }
    uint32_t Setting(uint32_t) override { return 0; }
    SoundChannel* Bgm() override { return nullptr; }
    CDS* Sound() override { return nullptr; }
    uint32_t ScaleTime(uint32_t ms) override { return ms; }
    void* CreateScreenRect(uint32_t) override { return nullptr; }
    void RequestTask(uint32_t, uint32_t, uint32_t) override {}
    AdvElementList& Elements() override { return list_; }

    AdvElementList list_;

  private:
    CGMan gman_;
    CIdxRead table_;
    std::string folder_ = "/nonexistent/";
};

}  // namespace

// Never called: referencing every class links its registration into this program.
void LinkElementClasses(AdvScene* scene) {
    Adv_Bg bg(scene);
    Adv_Face face(scene);
    Adv_Rat rat(scene);
    Adv_Se se(scene);
    Adv_Bgm bgm(scene);
    Adv_Shake shake(scene);
}

}  // namespace kivo::game

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kivo::game;
    static BareHost* host = new BareHost;
    static AdvHostBinding binding(nullptr, host);
    AdvElementList& list = host->list_;
    StreamReader r(data, data + size);
    // Each element read takes at least its four id bytes, so this ends.
    while (LoadElement(nullptr, list, r)) {
    }
    for (int frame = 0; frame < 4; ++frame)
        for (auto& e : list.Items()) {
            e->Update(frame == 2 ? 5000 : 16);
            e->IsBusy();
        }
    for (auto& e : list.Items()) e->Finish();
    StreamWriter w;
    list.SaveAll(w);
    list.Clear();
    return 0;
}
