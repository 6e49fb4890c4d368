// The demo battle's models: version-1 scene files of textured boxes from the scene-file writer.
#include "tools/demo3d/BattleModels.h"

#include <cfloat>
#include <fstream>
#include <string>
#include <vector>

#include "tests/engine/graphics3d/support/SceneFileWriter.h"
#include "tools/demo3d/DemoFiles.h"

namespace demo3d {
namespace {

namespace fs = std::filesystem;

// A 16 x 16 24-bit BMP of two colours in 4-pixel squares (0xRRGGBB).
std::vector<uint8_t> Checker(uint32_t a, uint32_t b) {
    const int w = 16, h = 16;
    meshwriter::Bytes out;
    out.data = {'B', 'M'};
    // The headers take 14 + 40 = 54 bytes and the pixels 16 * 16 * 3 = 768, so the file has 822
    // bytes. The second 54 below is the offset of the pixels.
    out.U32(54 + w * h * 3);
    out.U32(0);
    out.U32(54);
    out.U32(40);
    out.U32(w);
    out.U32(h);
    out.U16(1);
    out.U16(24);
    // Zeros for the six remaining header fields; a compression of 0 means plain pixels.
    out.Zero(24);
    for (int y = 0; y < h; ++y) {
        // A row is 48 bytes, already a multiple of four as BMP demands. A width that is not a
        // multiple of four would need padding bytes after each row.
        for (int x = 0; x < w; ++x) {
            // The square at the first stored pixel has an even sum and takes b; its neighbours in
            // x and y take a.
            const uint32_t c = ((x / 4 + y / 4) % 2) != 0 ? a : b;
            // BMP stores blue, green, red, which is the low byte of 0xRRGGBB first.
            out.data.push_back(static_cast<uint8_t>(c));
            out.data.push_back(static_cast<uint8_t>(c >> 8));
            out.data.push_back(static_cast<uint8_t>(c >> 16));
        }
    }
    return out.data;
}

// A box from lo to hi, textured with u, v from x and y repeated `tiles` times.
meshwriter::Mesh TiledBox(const std::string& name, uint32_t id, const float lo[3],
                          const float hi[3], const std::string& texture, float tiles = 1.0f) {
    meshwriter::Mesh m;
    m.name = name;
    m.id = id;
    m.textured = true;
    // The bits of i choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is high x,
    // low y, high z. The index list below depends on this numbering.
    for (int i = 0; i < 8; ++i) {
        const float p[3] = {(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1],
                            (i & 4) ? hi[2] : lo[2]};
        m.vertices.insert(m.vertices.end(), p, p + 3);
        // u follows x, while v follows z and runs from tiles at the low end to 0 at the high end.
        // With the position that makes five floats a vertex.
        m.vertices.insert(m.vertices.end(),
                          {(i & 1) ? tiles : 0.0f, (i & 4) ? 0.0f : tiles});
    }
    // Two triangles a face, in the order low z, high z, low y, high y, low x, high x. All wind the
    // same way: for corners a, b, c the cross product of b - a and c - a points out of the box.
    // Reordering indices would turn a face inside out.
    m.indices = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    // Covers the whole box: 12 triangles over 8 vertices.
    m.ranges = {{0, 0, 12, 0, 8}};
    meshwriter::Material material;
    material.maps = {{"ColorMap", texture, 1, 1}};
    m.materials = {material};
    m.textureNames = {texture};
    return m;
}

// One frame tree and one box on its root, drawn at any distance.
std::vector<uint8_t> Scene(const scenewriter::Frame& root, const meshwriter::Mesh& mesh) {
    scenewriter::SceneV1 s;
    s.root = root;
    s.levels = {{FLT_MAX, 0}};
    s.fog = {0, FLT_MAX, FLT_MAX};
    s.pool = {meshwriter::WriteFormat1(mesh)};
    // The placement and the detail entry both refer to the root frame by name, so both take it
    // from root.name to stay in agreement.
    s.placements = {{0, 0, root.name}};
    s.details = {{root.name, meshwriter::WriteFormat1(mesh, true)}};
    return scenewriter::WriteV1(s);
}

// The ground: a thin plate 16000 across, 200 below the units' plane.
std::vector<uint8_t> StageScene() {
    using scenewriter::Translation;
    // The children are bare named positions without geometry; the plate is the only mesh in this
    // scene.
    scenewriter::Frame root{"field", scenewriter::Identity(), {}};
    root.children = {{"light_a", Translation(2000, 6000, -3000), {}},
                     {"light_b", Translation(-2000, 4000, 3000), {}},
                     {"rock01", Translation(-1500, 0, 0), {}},
                     {"rock02", Translation(0, 300, 800), {}},
                     {"rock03", Translation(1600, -100, -400), {}}};
    const float lo[3] = {-8000, -230, -8000}, hi[3] = {8000, -200, 8000};
    // 40 repeats over 16000 units make one repeat 400 units wide and each coloured square 100.
    return Scene(root, TiledBox("field_plate", 0x46440001, lo, hi, "field.bmp", 40.0f));
}

// The background layout: where the sun and the far rock stand.
std::vector<uint8_t> LayoutScene() {
    using scenewriter::Translation;
    scenewriter::Frame root{"layout", scenewriter::Identity(), {}};
    root.children = {{"sun", Translation(30000, 40000, 60000), {}},
                     {"bg_01", Translation(-20000, 2000, 50000), {}}};
    // Scene needs a mesh, so a box of 2 units stands at the origin; what matters here are the
    // frames' positions.
    const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    return Scene(root, TiledBox("layout_mark", 0x4C590001, lo, hi, "rock.bmp"));
}

// A unit: a box body with a "gun" frame at its nose, facing +z.
std::vector<uint8_t> UnitScene(const char* name, uint32_t id, float halfWidth, float halfLength,
                               const char* texture) {
    scenewriter::Frame root{name, scenewriter::Identity(), {}};
    root.children = {{"gun", scenewriter::Translation(0, 0, halfLength), {}}};
    // The body is a third as high as it is wide and centred on the root. The fighter's 12 and 20
    // give 24 x 8 x 40 units, the ship's 60 and 150 give 120 x 40 x 300.
    const float lo[3] = {-halfWidth, -halfWidth / 3, -halfLength};
    const float hi[3] = {halfWidth, halfWidth / 3, halfLength};
    return Scene(root, TiledBox(std::string(name) + "_body", id, lo, hi, texture));
}

std::vector<uint8_t> RockScene() {
    scenewriter::Frame root{"rock", scenewriter::Identity(), {}};
    const float lo[3] = {-120, -90, -140}, hi[3] = {120, 90, 140};
    return Scene(root, TiledBox("rock_body", 0x524B0101, lo, hi, "rock.bmp"));
}

}  // namespace

bool WriteBattleModels(const fs::path& outDir) {
    const fs::path folder = outDir / "battle";
    std::error_code error;
    // The error_code form reports failure without throwing, and a folder that already exists is no
    // error.
    fs::create_directories(folder, error);
    if (error) return false;
    bool ok = Write(folder / "stage.scn", StageScene());
    // Write stands left of && so that it runs even after an earlier failure; the other way round,
    // the first failure would skip all later files.
    ok = Write(folder / "layout.scn", LayoutScene()) && ok;
    ok = Write(folder / "fighter.scn", UnitScene("fighter", 0x46490001, 12, 20, "fighter.bmp")) && ok;
    ok = Write(folder / "ship.scn", UnitScene("ship", 0x53500001, 60, 150, "ship.bmp")) && ok;
    ok = Write(folder / "rock.scn", RockScene()) && ok;
    // The picture names must match the texture names given to TiledBox above, since the scenes
    // refer to them by name. The rock picture also serves the layout scene.
    ok = Write(folder / "field.bmp", Checker(0x304050, 0x405870)) && ok;
    ok = Write(folder / "rock.bmp", Checker(0x706050, 0x908070)) && ok;
    ok = Write(folder / "fighter.bmp", Checker(0x4080E0, 0xD0E0F0)) && ok;
    ok = Write(folder / "ship.bmp", Checker(0xC04030, 0xE0C0A0)) && ok;
    return ok;
}

}  // namespace demo3d
