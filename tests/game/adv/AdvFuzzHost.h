// The host the element-state fuzz targets restore into: the null host's behaviour (an
// uninitialised 2D manager, no sound, flags 0), but with the demo's "ADV" and "RAT" sections as
// the scene's ADV table, as every game data set has them. Without the ADV section's PATH, an
// animated-picture record would meet a table no data set has, and its element refuses to exist.
#pragma once

#include <cstring>
#include <string>

#include "engine/base/memory/CMem.h"
#include "engine/base/table/IdxRead.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "game/adv/AdvElement.h"
#include "game/adv/AdvHost.h"

namespace kivo::game::fuzzing {

// As data/demo/tables/adv.txt has them.
inline constexpr char kDemoAdvSections[] =
    "[ADV]\nPATH = \"dat\\zudat005.pak+\"\n"
    "[RAT]\n#1 = gull.rat\n";

class DemoTableHost final : public AdvHost {
  public:
    DemoTableHost() {
        CMem text;
        const unsigned n = sizeof kDemoAdvSections - 1;
        std::memcpy(text.Alloc(n), kDemoAdvSections, n);
        opened_ = advTable_.Open(text) != 0;
    }
    bool Opened() const { return opened_; }

    CGMan& GMan() override { return gman_; }
    const CIdxRead& AdvTable() override { return advTable_; }
    const CIdxRead& BgTable() override { return empty_; }
    const CIdxRead& FaceTable() override { return empty_; }
    const CIdxRead& SoundTable() override { return empty_; }
    const CIdxRead& BaseTable() override { return empty_; }
    const std::string& Folder() override { return folder_; }
    uint32_t Flags() override { return 0; }
    uint32_t Setting(uint32_t) override { return 0; }
    SoundChannel* Bgm() override { return nullptr; }
    CDS* Sound() override { return nullptr; }
    uint32_t ScaleTime(uint32_t ms) override { return ms; }
    void* CreateScreenRect(uint32_t) override { return nullptr; }
    void RequestTask(uint32_t, uint32_t, uint32_t) override {}
    AdvElementList& Elements() override { return elements_; }

  private:
    CGMan gman_;
    CIdxRead advTable_, empty_;
    std::string folder_;
    AdvElementList elements_;
    bool opened_ = false;
};

// The host, bound to the null scene the targets load with, for the life of the process.
inline DemoTableHost& BindDemoTableHost() {
    static DemoTableHost* host = new DemoTableHost;  // never destroyed: elements may outlive main
    static AdvHostBinding* binding = new AdvHostBinding(nullptr, host);
    (void)binding;
    return *host;
}

}  // namespace kivo::game::fuzzing
