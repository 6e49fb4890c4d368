// demo3d_make OUTDIR [SOURCEDIR]: the demo data's 3D folder. Copies the hand-written files of
// data/demo/3d/ (SOURCEDIR, by default the source tree's) and generates the rest: the model
// effects for each profile level, a texture, mesh records in both formats, the model objects
// of model/ (DemoModels.h), the battle effects, flare and debris (DemoEffects.h) and the demo
// battle's models of battle/ (BattleModels.h).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/engine/graphics3d/support/MeshRecordWriter.h"
#include "tests/engine/graphics3d/support/SceneFileWriter.h"
#include "tools/demo3d/BattleModels.h"
#include "tools/demo3d/DemoEffects.h"
#include "tools/demo3d/DemoModels.h"
#include "tools/demo3d/ModelEffectSource.h"

namespace fs = std::filesystem;

namespace {

bool WriteFile(const fs::path& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

// A 24-bit BMP: an 8 x 8 checker of two colours in 2 x 2 squares.
std::vector<uint8_t> CheckerBmp() {
    const int w = 8, h = 8, pitch = w * 3;
    meshwriter::Bytes b;
    b.data = {'B', 'M'};
    b.U32(54 + pitch * h);
    b.U32(0);
    b.U32(54);
    b.U32(40);
    b.U32(w);
    b.U32(h);
    b.U16(1);
    b.U16(24);
    b.Zero(24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool light = ((x / 2) + (y / 2)) % 2 == 0;
            const uint8_t bgr[3] = {static_cast<uint8_t>(light ? 0xE0 : 0x40), 0x90,
                                    static_cast<uint8_t>(light ? 0x30 : 0xD0)};
            b.data.insert(b.data.end(), bgr, bgr + 3);
        }
    return b.data;
}

meshwriter::Mesh Quad(const char* name, uint32_t id) {
    meshwriter::Mesh m;
    m.name = name;
    m.id = id;
    m.textured = true;
    m.vertices = {-1, -1, 0, 0, 1, -1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, -1, 0, 1, 1};
    m.indices = {0, 1, 2, 0, 2, 3};
    m.ranges = {{0, 0, 2, 0, 4}};
    meshwriter::Material material;
    material.maps = {{"ColorMap", "checker.bmp", 1, 1}};
    m.materials = {material};
    m.textureNames = {"checker.bmp"};
    return m;
}

// An untextured white square of side 2 facing the camera, lit by the sky alone: a bright
// source for the glare passes.
meshwriter::Mesh WhiteSquare() {
    meshwriter::Mesh m;
    m.name = "white";
    m.id = 0x57484954;
    m.textured = false;
    m.vertices = {-1, -1, 0, -1, 1, 0, 1, 1, 0, 1, -1, 0};
    m.indices = {0, 1, 2, 0, 2, 3};  // clockwise seen from -z: front faces
    m.ranges = {{0, 0, 2, 0, 4}};
    m.materials = {meshwriter::Material{}};
    return m;
}

// The white square as a scene file: one frame, one level drawn at any distance.
std::vector<uint8_t> WhiteScene() {
    scenewriter::SceneV1 s;
    s.root = {"root", scenewriter::Identity(), {}};
    s.levels = {{3.4e38f, 0}};
    s.fog = {0, 3.4e38f, 3.4e38f};
    s.pool = {meshwriter::WriteFormat1(WhiteSquare())};
    s.placements = {{0, 0, "root"}};
    return scenewriter::WriteV1(s);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: demo3d_make OUTDIR [SOURCEDIR]\n");
        return 2;
    }
    const fs::path out = argv[1];
    const fs::path source = argc == 3 ? fs::path(argv[2]) : fs::path(DEMO3D_SOURCE_DIR);
    std::error_code error;
    fs::create_directories(out / "fx", error);
    if (error) {
        std::fprintf(stderr, "demo3d_make: cannot create %s: %s\n", out.c_str(),
                     error.message().c_str());
        return 1;
    }
    for (const auto& entry : fs::recursive_directory_iterator(source, error)) {
        const fs::path target = out / fs::relative(entry.path(), source);
        if (entry.is_directory()) {
            fs::create_directories(target, error);
        } else {
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, error);
        }
        if (error) {
            std::fprintf(stderr, "demo3d_make: cannot copy %s: %s\n", entry.path().c_str(),
                         error.message().c_str());
            return 1;
        }
    }
    const struct {
        const char* file;
        int level;
    } effects[] = {{"model20.fx", 2}, {"model11.fx", 1}, {"modelfixed.fx", 0}};
    bool ok = true;
    for (const auto& e : effects) {
        const std::string text = demo3d::ModelEffectSource(e.level);
        ok = WriteFile(out / "fx" / e.file, text.data(), text.size()) && ok;
    }
    const std::vector<uint8_t> bmp = CheckerBmp();
    ok = WriteFile(out / "checker.bmp", bmp.data(), bmp.size()) && ok;
    const auto quad1 = meshwriter::WriteFormat1(Quad("quad", 0x51554144));
    const auto quad0 = meshwriter::WriteFormat0(Quad("quad0", 0x51554130));
    ok = WriteFile(out / "quad.msh", quad1.data(), quad1.size()) && ok;
    ok = WriteFile(out / "quad0.msh", quad0.data(), quad0.size()) && ok;
    const auto white = meshwriter::WriteFormat1(WhiteSquare());
    ok = WriteFile(out / "white.msh", white.data(), white.size()) && ok;
    const auto whiteScene = WhiteScene();
    ok = WriteFile(out / "white.scn", whiteScene.data(), whiteScene.size()) && ok;
    ok = demo3d::WriteDemoModels(out) && ok;
    ok = demo3d::WriteDemoEffects(out) && ok;
    ok = demo3d::WriteBattleModels(out) && ok;
    if (!ok) {
        std::fprintf(stderr, "demo3d_make: cannot write into %s\n", out.c_str());
        return 1;
    }
    return 0;
}
