// battle_run: a minimal battle host. Loads a stage a slice per frame (the slice ends after every
// loader step, so the load takes a fixed number of frames), runs the world at a fixed step until
// N frames have passed or the battle releases itself, drawing each frame as the battle task does
// (on the recording device, or on the OpenGL device in a real window), and prints one line:
//   frames=N result=R hash=H objects=K
// The line does not depend on the device. "--screenshot FRAME:FILE.png" keeps the picture drawn
// at that frame (0 is the first frame after loading); it may be given several times.
// Input scripts (BattleScript.h) go through the battle's own input queue, drained once a frame
// before the world's update as the battle task does; a bad line stops the run with its number.
//
//   battle_run [--demo | STAGE DATAROOT] [--frames N] [--dt S] [--input SCRIPT]
//              [--device record|gl] [--size WxH] [--screenshot FRAME:FILE.png]...
// "--size" gives the battle screen another back buffer than 640x480, as a battle screen mode of
// the game's settings does; the HUD follows the screen scale. "--player ID" makes the unit of
// that id the one the player flies, as a simulator run does. "--state FRAME" (repeatable) prints
// the lock-on, grid and radar state after that frame has been drawn, before the last line:
//   state frame=F locked=ID at=X,Y brackets=B lockFlag=L lockProgress=P grid=G blinks=N blink=K
//         trails=T
// (ID -1 without a locked target; X, Y its point on the 640 x 480 layout; L and P those of the
// locked target's own marker; N the radar blips drawn blinking, K their blink factor; T the
// attached trails alive, of shots and engines), then one
//   unit id=ID at=X,Y
// line for each unit of the battle in front of the camera, at its point on the layout.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/base/table/IdxRead.h"
#include "game/battle/actors/AttachedTrail.h"
#include "game/battle/actors/SlgObject.h"
#include "game/battle/hud/Radar.h"
#include "game/battle/units/FighterMarker.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/BattleMath.h"
#include "game/battle/stage/BattleStageServices.h"
#include "game/battle/stage/StageLoader.h"
#include "game/battle/stage/StageServices.h"
#include "game/battle/stage/StageText.h"
#include "game/battle/world/SlgWorld.h"
#include "game/core/StaticMalloc.h"
#include "tests/game/battle/BattleRunHost.h"
#include "tests/game/battle/BattleScript.h"
#include "tests/game/battle/render/ShotPng.h"
#include "tests/game/battle/support/BattleTestSupport.h"

namespace {

using kivo::game::SlgWorld;

struct Shot {
    int frame = 0;
    std::string file;
};

// "FRAME:FILE.png".
bool ParseShot(const char* text, Shot* shot) {
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr || colon == text || colon[1] == 0) return false;
    char* end = nullptr;
    const long frame = std::strtol(text, &end, 10);
    if (end != colon || frame < 0) return false;
    shot->frame = int(frame);
    shot->file = colon + 1;
    return true;
}

// A picture with every pixel alike shows nothing was drawn.
bool Blank(const std::vector<uint32_t>& pixels) {
    for (uint32_t p : pixels) {
        if (p != pixels.front()) return false;
    }
    return true;
}

// What the battle task gives the input drain: battle_run has no menu to push and no modifier
// keys held.
class ScriptInputHost : public kivo::game::BattleInputHost {
  public:
    void OpenMenu() override {}
    void PlayBattleSound(uint32_t) override {}
    bool AltDown() override { return false; }
    bool ShiftDown() override { return false; }
};

// The [SLG] keys of the data root's base table, or the demo set's names.
void ReadFileNames(const std::string& root, kivo::game::StageFileNames* f) {
    using kivo::game::stagetext::CopyText;
    CopyText(f->hud16, sizeof f->hud16, "dat\\slg\\files16.tbl");
    CopyText(f->hud32, sizeof f->hud32, "dat\\slg\\files32.tbl");
    CopyText(f->soundSymbols, sizeof f->soundSymbols, "dat\\slg\\se_co.tbl");
    CopyText(f->soundTable, sizeof f->soundTable, "dat\\slg\\se.tbl");
    CopyText(f->effectSymbols, sizeof f->effectSymbols, "dat\\slg\\ef_co.tbl");
    CopyText(f->specialParams, sizeof f->specialParams, "dat\\slg\\spaparam.tbl");
    CIdxRead base;
    if (base.Open((root + "zu_base.tbl").c_str()) == 0 &&
        base.Open((root + "dat/zu_base.tbl").c_str()) == 0) {
        return;
    }
    if (base.OpenSection("SLG") == 0) return;
    const struct {
        const char* key;
        char* out;
    } keys[] = {{"FILES_16", f->hud16},         {"FILES_32", f->hud32},
                {"SE_COTBL", f->soundSymbols},  {"SE_TBL", f->soundTable},
                {"EF_COTBL", f->effectSymbols}, {"SPAPARAM", f->specialParams}};
    for (const auto& k : keys) {
        if (const char* v = base.GetStrFromKey(k.key)) CopyText(k.out, 261, v);
    }
}

// The folder of this program, ending in '/': the demo set and render.xml are beside it.
std::string ProgramFolder(const char* argv0) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = n > 0 ? std::string(self, size_t(n)) : std::string(argv0);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// "WxH", each side 320 .. 4096.
bool ParseSize(const char* text, int* width, int* height) {
    char* end = nullptr;
    const long w = std::strtol(text, &end, 10);
    if (end == text || *end != 'x') return false;
    const char* second = end + 1;
    const long h = std::strtol(second, &end, 10);
    if (end == second || *end != 0) return false;
    if (w < 320 || w > 4096 || h < 240 || h > 4096) return false;
    *width = int(w);
    *height = int(h);
    return true;
}

// The state line of --state for the frame just drawn.
void PrintState(SlgWorld& world, int frame) {
    using namespace kivo::game;
    const auto* locked = UnitCast(world.GetObject(world.lockedTarget));
    float x = -1.0f, y = -1.0f;
    uint32_t lockFlag = 0;
    float lockProgress = 0.0f;
    if (locked != nullptr) {
        NdcToBase(TransformCoord(locked->position, world.viewProjMatrix), &x, &y);
        if (const auto* marker = dynamic_cast<const FighterMarker*>(world.GetObject(locked->markerHandle))) {
            lockFlag = marker->lockFlag;
            lockProgress = marker->lockProgress;
        }
    }
    const auto* radar = dynamic_cast<const Radar*>(world.GetObject(world.radar));
    uint32_t trails = 0;
    for (SlgObject* o = world.chainHead != nullptr ? world.chainHead->next : nullptr;
         o != nullptr && o != world.chainTail; o = o->next) {
        if (o->kind == kAttachedTrailKind && o->finished == 0) ++trails;
    }
    std::printf("state frame=%d locked=%d at=%.1f,%.1f brackets=%u lockFlag=%u lockProgress=%.3f "
                "grid=%.3f blinks=%u blink=%.3f trails=%u\n",
                frame, locked != nullptr ? int(locked->unitId) : -1, x, y, world.lockBracketsHeld,
                lockFlag, lockProgress, world.gridLevel, radar != nullptr ? radar->blinksDrawn : 0u,
                radar != nullptr ? radar->blinkFactor : 0.0f, trails);
    for (SlgObject* o = world.GetObject(world.FindFirstObject(4));
         o != nullptr && o != world.chainTail && o->kind < 128; o = o->next) {
        const SlgUnit* unit = UnitCast(o);
        if (unit == nullptr) continue;
        const Vec3 ndc = TransformCoord(unit->position, world.viewProjMatrix);
        if (!(ndc.z > 0.0f && ndc.z < 1.0f)) continue;
        NdcToBase(ndc, &x, &y);
        std::printf("unit id=%d at=%.1f,%.1f\n", int(unit->unitId), x, y);
    }
}

int Usage() {
    std::fprintf(stderr,
                 "usage: battle_run [--demo | STAGE DATAROOT] [--frames N] [--dt S] "
                 "[--input SCRIPT] [--device record|gl] [--size WxH] [--player ID] "
                 "[--state FRAME]... [--screenshot FRAME:FILE.png]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string stage, root, script, device = "record";
    int frames = 60;
    int width = kivo::game::BattleRunHost::kWidth, height = kivo::game::BattleRunHost::kHeight;
    float dt = 1.0f / 60.0f;
    std::vector<std::string> positional;
    std::vector<Shot> shots;
    std::vector<int> stateFrames;
    int player = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--demo") {
            root = ProgramFolder(argv[0]);
            stage = root + "dat/slg/stage32/mp01_0_1.tbl";
        } else if (a == "--frames") {
            const char* v = next();
            if (v == nullptr) return Usage();
            frames = std::atoi(v);
        } else if (a == "--dt") {
            const char* v = next();
            if (v == nullptr) return Usage();
            dt = float(std::atof(v));
        } else if (a == "--input") {
            const char* v = next();
            if (v == nullptr) return Usage();
            script = v;
        } else if (a == "--device") {
            const char* v = next();
            if (v == nullptr) return Usage();
            device = v;
        } else if (a == "--size") {
            const char* v = next();
            if (v == nullptr || !ParseSize(v, &width, &height)) return Usage();
        } else if (a == "--player") {
            const char* v = next();
            if (v == nullptr) return Usage();
            player = std::atoi(v);
        } else if (a == "--state") {
            const char* v = next();
            if (v == nullptr) return Usage();
            stateFrames.push_back(std::atoi(v));
        } else if (a == "--screenshot") {
            const char* v = next();
            Shot shot;
            if (v == nullptr || !ParseShot(v, &shot)) return Usage();
            shots.push_back(shot);
        } else if (!a.empty() && a[0] == '-') {
            return Usage();
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() == 2) {
        stage = positional[0];
        root = positional[1];
        if (!root.empty() && root.back() != '/') root += '/';
    } else if (!positional.empty() || stage.empty()) {
        return Usage();
    }
    if (device != "record" && device != "gl") return Usage();
    std::vector<kivo::game::ScriptEvent> events;
    std::string scriptError;
    if (!script.empty() && !kivo::game::ReadBattleScript(script, &events, &scriptError)) {
        std::fprintf(stderr, "battle_run: %s\n", scriptError.c_str());
        return 1;
    }

    kivo::game::StaticMallocInit();
    kivo::game::SetStageSliceClock([] { return true; });
    kivo::game::InstallBattleStageServices();
    // The host outlives the world, which gives back what it holds of the host at its end.
    kivo::game::BattleRunHost host;
    std::string error;
    if (!host.Start(device == "gl", ProgramFolder(argv[0]), &error, width, height)) {
        std::fprintf(stderr, "battle_run: %s\n", error.c_str());
        return 1;
    }
    SlgWorld world;
    host.Bind(world);
    kivo::game::stagetext::CopyText(world.hostRecord.stagePath, 261, stage.c_str());
    kivo::game::stagetext::CopyText(world.hostRecord.dataRoot, 261, root.c_str());
    ReadFileNames(root, &world.fileNames);
    world.requestValues[1] = 32;
    world.hostRecord.playerUnitId = player;

    int frame = 0;
    uint32_t code = 0;
    while (world.IsStageActive() == 0) {
        code = world.LoadStageStep();
        if (code != 0) {
            std::fprintf(stderr, "battle_run: loading failed with 0x%08X\n", code);
            return 1;
        }
    }
    // The battle screen lets keys through once its loading screen has gone.
    world.SetInputLocked(0);
    size_t nextEvent = 0;
    kivo::game::BattleInput input;
    ScriptInputHost inputHost;
    for (; frame < frames && world.IsBattleEnded() == 0; ++frame) {
        while (nextEvent < events.size() && events[nextEvent].frame <= frame) {
            const kivo::game::ScriptEvent& event = events[nextEvent++];
            if (event.slot != kivo::game::BattleInput::kKeyDown &&
                event.slot != kivo::game::BattleInput::kWheel) {
                host.MovePointer(event.point);
            }
            kivo::game::QueueScriptEvent(input, event);
        }
        input.Drain(world, inputHost, true);
        world.Update(dt);
        host.Advance(world, dt);
        world.frameCounter += 1;
        bool wanted = false;
        for (const Shot& shot : shots) wanted = wanted || shot.frame == frame;
        std::vector<uint32_t> pixels;
        host.DrawFrame(world, wanted ? &pixels : nullptr);
        for (int f : stateFrames) {
            if (f == frame) PrintState(world, frame);
        }
        for (const Shot& shot : shots) {
            if (shot.frame != frame) continue;
            if (pixels.empty() || Blank(pixels) ||
                !kivo::game::WriteShotPng(shot.file, pixels, host.Width(), host.Height())) {
                std::fprintf(stderr, "battle_run: no picture for %s\n", shot.file.c_str());
                return 1;
            }
        }
    }
    uint32_t objects = 0;
    for (kivo::game::SlgObject* o = world.chainHead != nullptr ? world.chainHead->next : nullptr;
         o != nullptr && o != world.chainTail; o = o->next) {
        ++objects;
    }
    std::printf("frames=%d result=%d hash=%016llx objects=%u\n", frame, world.battleResult,
                static_cast<unsigned long long>(kivo::game::test::BattleStateHash(world)),
                objects);
    return 0;
}
