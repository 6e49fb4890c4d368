// The demo model objects: scene files from the scene-file writer, index-table descriptions as
// text, and 24-bit textures.
#include "tools/demo3d/DemoModels.h"

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "tests/engine/graphics3d/support/SceneFileWriter.h"
#include "tools/demo3d/DemoFiles.h"

namespace demo3d {
namespace {

namespace fs = std::filesystem;

// A 24-bit BMP of w x h pixels, pixel(x, y) giving 0xRRGGBB with y = 0 the top row.
template <class Pixel>
std::vector<uint8_t> Bmp(int w, int h, Pixel pixel) {
    const int pitch = (w * 3 + 3) & ~3;
    meshwriter::Bytes b;
    b.data = {'B', 'M'};
    b.U32(static_cast<uint32_t>(54 + pitch * h));
    b.U32(0);
    b.U32(54);
    b.U32(40);
    b.U32(static_cast<uint32_t>(w));
    b.U32(static_cast<uint32_t>(h));
    b.U16(1);
    b.U16(24);
    b.Zero(24);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t c = pixel(x, y);
            b.data.push_back(static_cast<uint8_t>(c));
            b.data.push_back(static_cast<uint8_t>(c >> 8));
            b.data.push_back(static_cast<uint8_t>(c >> 16));
        }
        b.Zero(static_cast<std::size_t>(pitch - 3 * w));
    }
    return b.data;
}

// Four 16 x 16 frames side by side: a warm glow fading to black at each frame's edge, smaller
// from frame to frame.
std::vector<uint8_t> SparkBmp() {
    return Bmp(64, 16, [](int x, int y) {
        const int frame = x / 16;
        const float dx = (x % 16) - 7.5f, dy = y - 7.5f;
        const float radius = 7.5f - 1.25f * frame;
        const float f = std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) / radius);
        const auto channel = [f](float scale) { return static_cast<uint32_t>(255.0f * f * scale); };
        return channel(1.0f) << 16 | channel(0.8f) << 8 | channel(0.4f);
    });
}

std::vector<uint8_t> StripesBmp(uint32_t a, uint32_t b) {
    return Bmp(16, 16, [a, b](int x, int y) { return ((x / 4 + y / 4) % 2) ? a : b; });
}

// A box from lo to hi: 8 vertices, 12 triangles; textured faces use u, v from x and y.
meshwriter::Mesh ModelBox(const std::string& name, uint32_t id, const float lo[3],
                          const float hi[3], const std::string& texture, bool textured = true) {
    meshwriter::Mesh m;
    m.name = name;
    m.id = id;
    m.textured = textured;
    for (int i = 0; i < 8; ++i) {
        const float p[3] = {(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]};
        m.vertices.insert(m.vertices.end(), p, p + 3);
        if (textured) m.vertices.insert(m.vertices.end(), {(i & 1) ? 1.0f : 0.0f, (i & 2) ? 0.0f : 1.0f});
    }
    m.indices = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    m.ranges = {{0, 0, 12, 0, 8}};
    meshwriter::Material material;
    if (!texture.empty()) material.maps = {{"ColorMap", texture, 1, 1}};
    m.materials = {material};
    m.textureNames = {texture};
    return m;
}

std::vector<uint8_t> Ship() {
    scenewriter::SceneV1 s;
    scenewriter::Frame turret{"turret", scenewriter::Translation(0, 0.6f, 0.2f), {}};
    scenewriter::Frame hull{"hull", scenewriter::Identity(), {turret}};
    scenewriter::Frame wingL{"wing_l", scenewriter::Translation(-1.2f, 0, 0), {}};
    scenewriter::Frame wingR{"wing_r", scenewriter::Translation(1.2f, 0, 0), {}};
    s.root = {"ship", scenewriter::Identity(), {hull, wingL, wingR}};
    // The turret turns once round y in two seconds; the ship bobs.
    scenewriter::Track spin;
    spin.target = "turret";
    spin.loop = 1;
    for (int k = 0; k <= 4; ++k) {
        const float half = 0.5f * static_cast<float>(k) * 3.14159265f / 2;
        spin.rotation.push_back({0.5f * k, 0, std::sin(half), 0, std::cos(half)});
    }
    scenewriter::Track bob;
    bob.target = "hull";
    bob.loop = 1;
    bob.position = {{0, 0, 0, 0}, {1, 0, 0.2f, 0}, {2, 0, 0, 0}};
    s.sets = {{"cruise", {spin, bob}}};
    s.levels = {{3.4028235e38f, 30}, {40, 0}};
    s.fog = {1, 200, 300};
    const float hullLo[3] = {-0.6f, -0.3f, -1.5f}, hullHi[3] = {0.6f, 0.3f, 1.5f};
    const float wingLo[3] = {-0.6f, -0.05f, -0.5f}, wingHi[3] = {0.6f, 0.05f, 0.5f};
    const float turretLo[3] = {-0.2f, 0, -0.2f}, turretHi[3] = {0.2f, 0.3f, 0.6f};
    s.pool = {
        meshwriter::WriteFormat1(ModelBox("ship_hull", 0x53480001, hullLo, hullHi, "hull.bmp")),
        meshwriter::WriteFormat1(ModelBox("ship_wing", 0x53480002, wingLo, wingHi, "hull.bmp")),
        meshwriter::WriteFormat1(
            ModelBox("ship_turret", 0x53480003, turretLo, turretHi, "hull.bmp")),
        meshwriter::WriteFormat1(ModelBox("ship_far", 0x53480004, hullLo, hullHi, "", false))};
    s.placements = {{0, 0, "hull"}, {0, 1, "wing_l"}, {0, 1, "wing_r"}, {0, 2, "turret"},
                    {1, 3, "hull"}};
    const float hitLo[3] = {-1.8f, -0.3f, -1.5f}, hitHi[3] = {1.8f, 0.3f, 1.5f};
    s.details = {{"hull", meshwriter::WriteFormat1(
                              ModelBox("ship_hit", 0x53480005, hitLo, hitHi, "", false), true)}};
    return scenewriter::WriteV1(s);
}

std::vector<uint8_t> Rock() {
    scenewriter::SceneV0 s;
    s.root = {"rock", scenewriter::Identity(), {{"stone", scenewriter::Translation(0, 0.5f, 0), {}}}};
    s.material = {0, 1, 0, 0, 3, 0, 0};
    s.levelRecords = {{25, 20}};
    s.fog = {0, 150, 250};
    const float lo[3] = {-1, -0.5f, -1}, hi[3] = {1, 0.5f, 1};
    const float smallLo[3] = {-0.9f, -0.4f, -0.9f}, smallHi[3] = {0.9f, 0.4f, 0.9f};
    s.levelMeshes = {{{"stone", meshwriter::WriteFormat0(
                                    ModelBox("rock_near", 0x524B0001, lo, hi, "rock.bmp"))}},
                     {{"stone", meshwriter::WriteFormat0(ModelBox("rock_far", 0x524B0002, smallLo,
                                                                  smallHi, "rock.bmp"))}}};
    s.details = {
        {"stone", meshwriter::WriteFormat0(ModelBox("rock_hit", 0x524B0003, lo, hi, "", false))}};
    return scenewriter::WriteV0(s);
}

// The four frames of spark.bmp as quads of the given size.
std::string SparkQuads(float size) {
    std::string s = "[Mesh]\nTex=spark.bmp\nNum=4\n";
    for (int i = 0; i < 4; ++i) {
        s += "#" + std::to_string(10 * i) + "=" + std::to_string(0.25 * i) + "\n";
        s += "#" + std::to_string(10 * i + 1) + "=0\n";
        s += "#" + std::to_string(10 * i + 2) + "=" + std::to_string(0.25 * (i + 1)) + "\n";
        s += "#" + std::to_string(10 * i + 3) + "=1\n";
        s += "#" + std::to_string(10 * i + 4) + "=" + std::to_string(size) + "\n";
        s += "#" + std::to_string(10 * i + 5) + "=" + std::to_string(size) + "\n";
    }
    return s;
}

const char kSparkAnimation[] = R"([Animation]
Num=1
[Anim_0]
Num=4
Loop=1
#0=0
#1=1
#2=2
#3=3
#100=0.05
#101=0.05
#102=0.05
#103=0.05
)";

std::string Spark() {
    return "; A glowing spark that flickers through four frames.\n[Billboard]\n"
           "[Description]\nMode=2\n[LOD]\nFogFarBegin=400\nFogFarEnd=500\n" +
           SparkQuads(1.0f) + kSparkAnimation;
}

// Exhaust: a narrow sector jet along +z, a ring of sparks round z and a line of embers along x,
// all in the model's space; the sparks shrink through the four frames over their life.
std::string Exhaust() {
    return "; Engine exhaust: particles from a sector, a ring and a line emitter.\n"
           "[Description]\nMode=2\n[LOD]\nFogFarEnd=400\n" +
           SparkQuads(0.35f) +
           "[Animation]\nNum=1\n[Anim_0]\nNum=4\nLoop=0\n#0=0\n#1=1\n#2=2\n#3=3\n"
           "#100=0.15\n#101=0.15\n#102=0.15\n#103=0.15\n"
           "[Emitter]\nNum=3\n"
           // sector: type 0, every 0.02 s, start 0..0.1 out, spread 20 x 360 degrees, aim 2 ahead
           "#0=0\n#1=0\n#2=0.02\n#4=0.1\n#5=0\n#6=20\n#7=360\n#8=\"0,0,0\"\n#9=0.5\n#10=2\n"
           "#11=10\n#12=360\n#13=0\n"
           // ring: type 1, every 0.25 s, 8 round z at radius 0.3, flying out to 1.2
           "#100=1\n#101=1\n#102=0\n#103=0.25\n#105=0.05\n#106=0.3\n#107=\"1,0,0\"\n#108=\"0,0,1\"\n"
           "#109=8\n#110=10\n#111=\"0,0,0.3\"\n#112=0.2\n#113=1.2\n"
           // line: type 1, every 0.3 s, 4 along x from the origin, drifting up
           "#200=2\n#201=1\n#202=0\n#203=0.3\n#205=0.05\n#206=0.1\n#207=\"0,1,0\"\n#208=\"1,0,0\"\n"
           "#209=4\n#210=0.1\n#211=\"0,0.5,0\"\n#212=20\n#213=20\n#214=0\n"
           "[Particle]\nNum=2\n"
           "#0=0\n#1=0\n#2=0.05\n#3=0.4\n#4=0.2\n#5=0.15\n#6=0.1\n#9=1.5\n#10=0.5\n#11=-0.5\n#12=0.2\n"
           "#100=1\n#101=0\n#102=0.1\n#103=0.5\n#104=0.2\n#105=0.2\n#106=0.1\n#109=0.8\n#110=0.3\n"
           "#111=0\n#112=0\n";
}

}  // namespace

bool WriteDemoModels(const fs::path& outDir) {
    const fs::path folder = outDir / "model";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return false;
    bool ok = Write(folder / "ship.scn", Ship());
    ok = Write(folder / "rock.scn", Rock()) && ok;
    ok = Write(folder / "hull.bmp", StripesBmp(0x6080A0, 0xC0C8D0)) && ok;
    ok = Write(folder / "rock.bmp", StripesBmp(0x605040, 0x807060)) && ok;
    ok = Write(folder / "spark.bmp", SparkBmp()) && ok;
    ok = WriteText(folder / "spark.tbl", Spark()) && ok;
    ok = WriteText(folder / "exhaust.tbl", Exhaust()) && ok;
    return ok;
}

}  // namespace demo3d
