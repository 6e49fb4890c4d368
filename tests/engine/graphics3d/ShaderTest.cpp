// The shader resource on the recording device: the compiled-file cache rules, includes, and the
// technique groups read from annotations.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/archive/FileAccess.h"
#include "engine/graphics3d/effect/CompiledEffect.h"
#include "engine/graphics3d/effect/Shader.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "platform/d3d9/D3DRecording.h"
#include "platform/win32/FaultInjection.h"
#include "tests/engine/base/ArchiveFixture.h"

namespace {

using Farhollow::LoadCompiledEffect;
using Farhollow::ReadEffectAnnotations;
using Farhollow::Shader;

// Builds a technique with the single pass P0. The default pass uses the shader P20, so the text
// must follow kShaders, which declares it; without annotations the angle brackets stay empty.
std::string TechniqueSource(const std::string& name, const std::string& annotations = "",
                      const std::string& pass = "PixelShader = P20;") {
    return "technique " + name + " <" + annotations + "> { pass P0 { " + pass + " } }\n";
}

// P20 reads Colour while P11 writes a constant, so a technique on P11 needs no parameter and also
// fits a device limited to pixel shader 1.1.
const std::string kShaders = R"(
float4 Colour : COLOR = {1, 0, 0, 1};
shader ps_2_0 P20 { out vec4 c; void main() { c = Colour; } }
shader ps_1_1 P11 { out vec4 c; void main() { c = vec4(1.0); } }
)";

// Binary mode keeps the bytes exact for comparing cache files. A missing file gives an empty
// string, not an error.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A render device over a recording device whose pixel shaders reach the given version.
class ShaderTest : public ::testing::Test {
  protected:
    // Only the pixel shader version varies; the vertex shader version stays at 2.0, so a technique
    // that fails validation on a lower version does so because of its pixel shader.
    void Open(DWORD pixelShaderVersion) {
        auto config = kivo::d3d::TypicalAdapterConfig();
        config.adapters[0].caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
        config.adapters[0].caps.PixelShaderVersion = pixelShaderVersion;
        // The adapter has to be chosen before Direct3DCreate9, so that the interface and its
        // device are made on the recording one.
        kivo::d3d::UseRecordingAdapter(config);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 64;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device_), D3D_OK);
        render_.Initialize(device_, "NoRenderConfiguration.xml");
        shader_ = new Shader(&render_);
    }
    void SetUp() override { Open(D3DPS_VERSION(2, 0)); }
    // Takes things down in the reverse order of Open: the shader is registered with render_ and
    // leaves it when destroyed, so it goes first, and render_ lets go of the device before the
    // device is released. The last call puts the normal adapter back for the tests that follow.
    void TearDown() override {
        delete shader_;
        render_.Release();
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        kivo::d3d::UseOpenGLAdapter();
    }
    // Replaces the device, the render device's state and the shader, so effects loaded earlier are
    // gone and must be loaded again. The temporary folder and its files stay.
    void Reopen(DWORD pixelShaderVersion) {
        TearDown();
        Open(pixelShaderVersion);
    }
    // The effect's file stem in the temporary folder.
    std::string Stem(const std::string& name) const { return folder_.File(name); }
    // The files of the folder whose names end in ".part" (a cache write's temporary).
    std::vector<std::string> PartFiles() const {
        std::vector<std::string> parts;
        // The stem "x" need not exist; it only serves to find the folder's path. The listing does
        // not go into subfolders.
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(Stem("x")).parent_path()))
            if (e.path().extension() == ".part") parts.push_back(e.path().filename().string());
        return parts;
    }
    std::string TechniqueName(uint32_t effect, UINT technique) {
        ID3DXEffect* e = shader_->GetEffectEntry(effect).effect;
        D3DXTECHNIQUE_DESC desc{};
        // The index is turned into a handle first, because the description is asked for by handle.
        // The name is copied into the returned string.
        e->GetTechniqueDesc(e->GetTechnique(technique), &desc);
        return desc.Name;
    }
    // The compiled effect our compiler makes of source.
    static std::string Payload(const std::string& source) {
        // Compiles with no macros, no include handler and flags 0, so the source must not contain
        // includes. The tests compare the result byte for byte with the cache a load wrote, which
        // also requires that compiling the same source twice gives the same bytes.
        ID3DXEffectCompiler* compiler = nullptr;
        EXPECT_EQ(D3DXCreateEffectCompiler(source.data(), static_cast<UINT>(source.size()), nullptr,
                                           nullptr, 0, &compiler, nullptr),
                  D3D_OK);
        ID3DXBuffer* buffer = nullptr;
        compiler->CompileEffect(0, &buffer, nullptr);
        compiler->Release();
        // The bytes are copied before the buffer that owns them is released. The explicit size
        // keeps zero bytes inside the compiled effect.
        std::string bytes(static_cast<const char*>(buffer->GetBufferPointer()),
                          buffer->GetBufferSize());
        buffer->Release();
        return bytes;
    }
    // Makes the 8 bytes in front of a cached effect: the magic "FXO0" and the four checksum bytes
    // of the source text, not of the compiled effect.
    static std::string Header(const std::string& source) {
        uint8_t checksum[4];
        Farhollow::EffectSourceChecksum(source.data(), source.size(), checksum);
        // The length is given because a checksum byte may be zero, which would otherwise end the
        // string early.
        return "FXO0" + std::string(reinterpret_cast<const char*>(checksum), 4);
    }

    fundara_test::TempFolder folder_;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    Farhollow::RenderDevice render_;
    Shader* shader_ = nullptr;
};

TEST(EffectChecksumTest, StoresTheComplementOfTheStandardCrc) {
    uint8_t abc[4];
    Farhollow::EffectSourceChecksum("abc", 3, abc);
    // The standard CRC-32 of "abc" is 0x352441C2. Its complement is 0xCADBBE3D, stored with the
    // low byte first as 3D BE DB CA.
    EXPECT_EQ(std::vector<uint8_t>(abc, abc + 4), (std::vector<uint8_t>{0x3D, 0xBE, 0xDB, 0xCA}));
    std::string data;
    // Size 0 is the edge case: zlib gives 0 for no data, so all four stored bytes are FF.
    for (int size : {0, 1, 7, 100, 4099}) {
        SCOPED_TRACE(size);
        data.resize(size);
        // The values wrap around within a byte. As 37 is odd, 256 bytes in a row are all
        // different, so misplaced or skipped data changes the checksum input.
        for (int i = 0; i < size; ++i) data[i] = static_cast<char>(i * 37 + 11);
        uint8_t ours[4];
        Farhollow::EffectSourceChecksum(data.data(), data.size(), ours);
        // zlib inverts its register at the end, so inverting its result again gives the raw
        // register value that the header stores.
        const uint32_t reg = ~static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(size)));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(ours[i], static_cast<uint8_t>(reg >> (8 * i)));
    }
}

TEST(EffectBasePrefixTest, CutsAfterThePlusElseTheLastSeparator) {
    // The length counts the characters up to and including the cut. "data\fx\" is 8 long; in
    // "pak.ipf+fx\model" the plus is the eighth character and wins over the backslash behind it.
    // In the last case the plus follows the lead byte 0x81 and is passed over as its trail byte,
    // leaving no prefix.
    const struct {
        std::string name;
        size_t length;
    } cases[] = {
        {"data\\fx\\model", 8},
        {"pak.ipf+fx\\model", 8},
        {"model", 0},
        {"/tmp/fx/model", 8},
        // 0x95 0x5C is one double-byte character: its trail byte is no separator.
        {std::string("fx\\") + "\x95\x5C" + "model", 3},
        {std::string("\x81+") + "model", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Farhollow::EffectBasePrefixLength(c.name), c.length);
    }
}

TEST_F(ShaderTest, RegistersWithItsOwnerAndLeavesWhenDestroyed) {
    const uint32_t before = render_.GetResourceCount();
    auto* other = new Shader(&render_);
    EXPECT_EQ(render_.GetResourceCount(), before + 1);
    // The new resource is appended, so its index is the count from before it was made.
    EXPECT_EQ(render_.GetResource(before), other);
    EXPECT_EQ(other->GetResourceName(), "Shader");
    EXPECT_EQ(other->GetCurrentGroup(), -1);
    delete other;
    EXPECT_EQ(render_.GetResourceCount(), before);
}

TEST_F(ShaderTest, CompilesASourceAndWritesAMatchingCache) {
    const std::string source = kShaders + TechniqueSource("FromSource");
    folder_.Write("model.fx", source);
    // The load returns the index of the effect within the shader, so 0 is success for the first
    // one; failures give -1.
    ASSERT_EQ(LoadCompiledEffect(shader_, Stem("model"), true), 0);
    EXPECT_EQ(TechniqueName(0, 0), "FromSource");
    // The cache is exactly the 8-byte header followed by the compiled effect, with nothing after
    // it.
    EXPECT_EQ(Read(Stem("model") + ".fxo"), Header(source) + Payload(source));
    EXPECT_TRUE(PartFiles().empty());

    // Without writeCache nothing is written.
    folder_.Write("other.fx", source);
    ASSERT_EQ(LoadCompiledEffect(shader_, Stem("other"), false), 0);
    EXPECT_FALSE(std::filesystem::exists(Stem("other") + ".fxo"));
    EXPECT_EQ(shader_->GetEffectCount(), 2u);  // effect indices 0 and 1 in load order
}

TEST_F(ShaderTest, AMatchingCacheIsUsedAndLeftAlone) {
    const std::string source = kShaders + TechniqueSource("FromSource");
    // The header matches the source on disk but the effect behind it has another technique name,
    // so the name read after the load shows which of the two files was used.
    const std::string cache = Header(source) + Payload(kShaders + TechniqueSource("FromCache"));
    folder_.Write("model.fx", source);
    folder_.Write("model.fxo", cache);
    // The contents alone would not reveal a rewrite with the same bytes; the time stamp can.
    const auto written = std::filesystem::last_write_time(Stem("model") + ".fxo");
    ASSERT_EQ(LoadCompiledEffect(shader_, Stem("model"), true), 0);
    EXPECT_EQ(TechniqueName(0, 0), "FromCache");
    EXPECT_EQ(Read(Stem("model") + ".fxo"), cache);
    EXPECT_EQ(std::filesystem::last_write_time(Stem("model") + ".fxo"), written);
}

TEST_F(ShaderTest, AStaleOrForeignCacheIsRecompiledWhileItsSourceExists) {
    const std::string source = kShaders + TechniqueSource("FromSource");
    // Differs from the source in one letter and has the same length, so only the checksum can tell
    // the two apart.
    const std::string changed = kShaders + TechniqueSource("FromSourcF");
    const std::string payload = Payload(kShaders + TechniqueSource("FromCache"));
    const struct {
        const char* what;
        std::string cache;
    } cases[] = {
        {"one source byte changed", Header(changed) + payload},
        {"wrong magic", "FXO1" + Header(source).substr(4) + payload},
        {"shorter than its header", "FXO0"},
        {"cut short after its header",
         Header(source) + Payload(source).substr(0, Payload(source).size() / 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are written anew for each case, because the case before has left a correct
        // cache behind.
        folder_.Write("model.fx", source);
        folder_.Write("model.fxo", c.cache);
        // A shader of its own gives each case the effect index 0; on shader_ the indices would
        // count up.
        Shader shader(&render_);
        ASSERT_EQ(LoadCompiledEffect(&shader, Stem("model"), true), 0);
        ID3DXEffect* e = shader.GetEffectEntry(0).effect;
        // The bad caches hold FromCache or half an effect, so finding FromSource means the source
        // was compiled.
        EXPECT_NE(e->GetTechniqueByName("FromSource"), nullptr);
        EXPECT_EQ(Read(Stem("model") + ".fxo"), Header(source) + Payload(source));
    }
}

TEST_F(ShaderTest, WithoutItsSourceTheCompiledFileIsTrusted) {
    const std::string payload = Payload(kShaders + TechniqueSource("FromCache"));
    // Neither the magic nor the checksum fits anything here. With no source to compare against,
    // the header is skipped unchecked and the effect behind it is loaded.
    folder_.Write("model.fxo", "XXXX" + std::string("\0\0\0\0", 4) + payload);
    ASSERT_EQ(LoadCompiledEffect(shader_, Stem("model"), true), 0);
    EXPECT_EQ(TechniqueName(0, 0), "FromCache");

    // Seven bytes, one short of the 8-byte header, so there is no effect to load.
    folder_.Write("short.fxo", "FXO0abc");
    EXPECT_EQ(LoadCompiledEffect(shader_, Stem("short"), true), -1);
    EXPECT_EQ(LoadCompiledEffect(shader_, Stem("nothing"), true), -1);
    // A source that does not compile fails the load even beside a compiled file.
    folder_.Write("broken.fx", "float5 x;");
    // The magic is right, the checksum is not, and the effect behind them would load. The failure
    // therefore shows that an outdated cache does not stand in for a source with errors.
    folder_.Write("broken.fxo", Header("float5 x;").substr(0, 4) + "zzzz" + payload);
    EXPECT_EQ(LoadCompiledEffect(shader_, Stem("broken"), true), -1);
    // The failed loads left no entry behind; only the first one counts.
    EXPECT_EQ(shader_->GetEffectCount(), 1u);
}

// Two programs of one installation may write one cache at once: each writes a temporary of its
// own, so neither renames a file the other is still writing.
TEST_F(ShaderTest, AnotherWritersTemporaryIsLeftAlone) {
    const std::string source = kShaders + TechniqueSource("FromSource");
    folder_.Write("model.fx", source);
    // Takes the obvious temporary name, so the load has to write under a different one and rename
    // that.
    folder_.Write("model.fxo.part", "another writer's half");
    ASSERT_EQ(LoadCompiledEffect(shader_, Stem("model"), true), 0);
    EXPECT_EQ(Read(Stem("model") + ".fxo"), Header(source) + Payload(source));
    EXPECT_EQ(Read(Stem("model") + ".fxo.part"), "another writer's half");
    // Only the other writer's file is left, so the load's own temporary was renamed and not merely
    // copied.
    EXPECT_EQ(PartFiles(), std::vector<std::string>{"model.fxo.part"});
}

TEST_F(ShaderTest, ACutCacheWriteLeavesNoCompiledFile) {
    const std::string source = kShaders + TechniqueSource("FromSource");
    folder_.Write("model.fx", source);
    // An outdated cache forces the load to compile and to write, which is where the fault strikes.
    folder_.Write("model.fxo", Header("stale") + "old");
    {
        // Writes to the cache fail as on a full disk until the scope ends, so the checks below
        // already run without the fault.
        ScopedFault full(FaultKind::WriteFile, ENOSPC, -1, "model.fxo");
        ASSERT_EQ(LoadCompiledEffect(shader_, Stem("model"), true), 0);  // write failures ignored
    }
    // The outdated cache is gone as well, so a later load cannot pick it up after the source has
    // been removed.
    EXPECT_FALSE(std::filesystem::exists(Stem("model") + ".fxo"));
    EXPECT_TRUE(PartFiles().empty());
}

TEST_F(ShaderTest, ArchivedEffectsAreCompiledEveryTimeAndNeverCached) {
    // Needed for names that reach into an archive; undone by UnInstallIPFProc at the end of the
    // test.
    ASSERT_NE(InstallIPFProc(), 0);
    // common.fxh exists only inside the archive, so the include can be resolved only from there.
    const std::string source = kShaders + "#include \"common.fxh\"\n" + TechniqueSource("FromSource");
    const std::string archive = fundara_test::WriteArchive(
        folder_, "fx.ipf",
        {{"model.fx", source},
         {"model.fxo", Header("stale") + Payload(kShaders + TechniqueSource("FromCache"))},
         {"common.fxh", "float4 Included;\n"}});
    // Counted after the archive is written, so any further entry would come from the loads.
    const auto before = std::distance(std::filesystem::directory_iterator(folder_.path),
                                      std::filesystem::directory_iterator());
    // The second round would reveal a cache left by the first, and both must compile the source.
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        Shader shader(&render_);
        // The part before the plus names the archive, the part after it the effect within.
        ASSERT_EQ(LoadCompiledEffect(&shader, archive + "+model", true), 0);
        ID3DXEffect* e = shader.GetEffectEntry(0).effect;
        EXPECT_NE(e->GetTechniqueByName("FromSource"), nullptr);
        EXPECT_NE(e->GetParameterByName(nullptr, "Included"), nullptr);  // from the archive
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path),
                            std::filesystem::directory_iterator()),
              before);
    UnInstallIPFProc();
}

// common.fxh lies beside the effect in fx and is found there by its bare name. An include inside
// an included file is refused: nested.fx reaches common.fxh only through outer.fxh, so its load
// fails although both files exist.
TEST_F(ShaderTest, IncludesComeFromTheEffectsFolderAndDoNotNest) {
    folder_.Write("fx/common.fxh", "float4 Included;\n");
    folder_.Write("fx/outer.fxh", "#include \"common.fxh\"\n");
    folder_.Write("fx/model.fx", "#include \"common.fxh\"\n" + kShaders + TechniqueSource("T"));
    folder_.Write("fx/nested.fx", "#include \"outer.fxh\"\n" + kShaders + TechniqueSource("T"));
    ASSERT_EQ(LoadCompiledEffect(shader_, Stem("fx/model"), false), 0);
    EXPECT_NE(shader_->GetEffectEntry(0).effect->GetParameterByName(nullptr, "Included"), nullptr);
    EXPECT_EQ(LoadCompiledEffect(shader_, Stem("fx/nested"), false), -1);
}

// Groups of the technique-group example: ColorMap stands for its PS20 and PS11 variants.
const std::string kGroups = kShaders + R"(
float4x4 Transform : WorldViewProj;
float4 LightAt <string Semantic = "LightPosition"; int ProgramType = 0; int RegisterID = 4;>;
float4 Mystery : NotASemantic;
float4 Plain;
sampler Base <int SamplerID = 3; string TextureType = "ColorMap"; int TextureFilter = 1;>;
sampler Second <int SamplerID = 5;>;
sampler2D Typed;
shader vs_2_0 V { in vec4 POSITION; void main() { gl_Position = Transform * POSITION + LightAt + Mystery + Plain; } }
shader ps_2_0 S { out vec4 c; void main() { c = texture(Base, vec2(0)) + texture(Second, vec2(0)) + texture(Typed, vec2(0)); } }
technique ColorMap <string TechniqueGroup[2] = {"ColorMap_PS20", "ColorMap_PS11"};> {
    pass P0 { PixelShader = P20; }
}
technique ColorMap_PS20 <int ProfileLevel = 2;> {
    pass P0 <int PassFlags = 17; int LightCountPoint = 2; int LightCountHemisphere = 1;
             int LightCountDirectional = 3; int LightCountAmbient = 1;> {
        VertexShader = V; PixelShader = S;
    }
    pass P1 { PixelShader = P20; }
}
technique ColorMap_PS11 <int ProfileLevel = 1;> { pass P0 { PixelShader = P11; } }
technique Lonely <string TechniqueGroup[1] = {"Nowhere"};> { pass P0 { PixelShader = P11; } }
technique Later <string TechniqueGroup[1] = {"Second_T"};> { pass P0 { PixelShader = P11; } }
technique colormap { pass P0 { PixelShader = P11; } }
)";

TEST_F(ShaderTest, ColorMapResolvesByProfileLevel) {
    folder_.Write("groups.fx", kGroups);
    ASSERT_EQ(LoadCompiledEffect(shader_, Stem("groups"), false), 0);
    ASSERT_TRUE(ReadEffectAnnotations(shader_));
    // ColorMap has no shader choice of its own to offer at a level; it lists two groups as
    // members, ColorMap_PS20 at level 2 and ColorMap_PS11 at level 1. Resolving turns such a group
    // into the index of the member to draw with.
    const int colorMap = shader_->FindTechniqueGroup("ColorMap");
    const int ps20 = shader_->FindTechniqueGroup("ColorMap_PS20");
    const int ps11 = shader_->FindTechniqueGroup("ColorMap_PS11");
    EXPECT_EQ(colorMap, 0);
    // Names are compared without regard to case, so the technique colormap at the end of the
    // source is hidden by ColorMap at index 0.
    EXPECT_EQ(shader_->FindTechniqueGroup("colormap"), 0);  // the first of two equal names
    EXPECT_EQ(shader_->FindTechniqueGroup("COLORMAP"), 0);
    EXPECT_EQ(shader_->FindTechniqueGroup("nothing"), -1);
    // Level 2 admits the PS20 member. At level 1 that one is too high and PS11 is taken, and at
    // level 0 both are too high, which gives -1.
    EXPECT_EQ(shader_->ResolveTechniqueGroup(colorMap, 2), ps20);
    EXPECT_EQ(shader_->ResolveTechniqueGroup(colorMap, 1), ps11);
    EXPECT_EQ(shader_->ResolveTechniqueGroup(colorMap, 0), -1);
    // A group without members resolves to itself.
    EXPECT_EQ(shader_->ResolveTechniqueGroup(ps20, 5), ps20);
    EXPECT_EQ(shader_->ResolveTechniqueGroup(-1, 2), -1);
    // The count is one past the last index, so this and the -1 above test both ends of the range.
    EXPECT_EQ(shader_->ResolveTechniqueGroup(static_cast<int>(shader_->GetTechniqueGroupCount()), 2), -1);
    // The only member names no technique: nothing draws, although the group itself is valid.
    const int lonely = shader_->FindTechniqueGroup("Lonely");
    EXPECT_TRUE(shader_->GetTechniqueGroup(lonely).valid);
    EXPECT_EQ(shader_->GetTechniqueGroup(lonely).members[0].groupIndex, -1);
    EXPECT_EQ(shader_->ResolveTechniqueGroup(lonely, 2), -1);
}

TEST_F(ShaderTest, APs20PassIsInvalidOnAPs11Device) {
    // Pixel shader 1.1 cannot run P20 or S, so techniques using them fail validation while those
    // on P11 pass.
    Reopen(D3DPS_VERSION(1, 1));
    folder_.Write("groups.fx", kGroups);
    ASSERT_EQ(LoadCompiledEffect(shader_, Stem("groups"), false), 0);
    ReadEffectAnnotations(shader_);
    const int colorMap = shader_->FindTechniqueGroup("ColorMap");
    const int ps20 = shader_->FindTechniqueGroup("ColorMap_PS20");
    const int ps11 = shader_->FindTechniqueGroup("ColorMap_PS11");
    EXPECT_FALSE(shader_->GetTechniqueGroup(ps20).valid);
    EXPECT_TRUE(shader_->GetTechniqueGroup(ps11).valid);
    // Level 2 would admit PS20, but an invalid member is passed over and the next usable one is
    // taken.
    EXPECT_EQ(shader_->ResolveTechniqueGroup(colorMap, 2), ps11);
    EXPECT_EQ(shader_->SelectTechniqueGroup(ps20), E_FAIL);
    EXPECT_EQ(shader_->SelectTechniqueGroup(colorMap), D3D_OK);  // through its valid member
    // The current group is the member that was resolved, not the ColorMap group that was asked
    // for.
    EXPECT_EQ(shader_->GetCurrentGroup(), ps11);
}

TEST_F(ShaderTest, AnnotationsFillPassesBindingsAndSamplers) {
    folder_.Write("groups.fx", kGroups);
    ASSERT_EQ(LoadCompiledEffect(shader_, Stem("groups"), false), 0);
    ReadEffectAnnotations(shader_);
    EXPECT_TRUE(shader_->GetEffectEntry(0).annotationsRead);
    const auto& g = shader_->GetTechniqueGroup(shader_->FindTechniqueGroup("ColorMap_PS20"));
    ID3DXEffect* e = shader_->GetEffectEntry(0).effect;
    EXPECT_EQ(g.profileLevel, 2u);
    ASSERT_EQ(Shader::GetPassCount(g), 2u);
    const auto& p0 = g.passes[0];
    EXPECT_EQ(p0.pass, e->GetPass(g.technique, 0));
    // The annotation's 17 is 16 + 1, two bits that together equal these two flags.
    EXPECT_EQ(p0.flags, Farhollow::PassFlag_ZFill | Farhollow::PassFlag_Opacity);
    EXPECT_EQ(p0.pointLights, 2);
    EXPECT_EQ(p0.hemisphereLights, 1);
    EXPECT_EQ(p0.directionalLights, 3);
    EXPECT_EQ(p0.ambientLights, 1);
    EXPECT_EQ(g.passes[1].index, 1);
    // P1 has no annotations, so its flags fall back to 0 and nothing is carried over from P0.
    EXPECT_EQ(g.passes[1].flags, 0);

    ASSERT_EQ(g.transformBindings.size(), 1u);
    EXPECT_EQ(g.transformBindings[0].semanticId, 13);
    EXPECT_EQ(g.transformBindings[0].parameter, e->GetParameterByName(nullptr, "Transform"));
    // Without a ProgramType annotation the binding holds -1, which keeps it apart from the
    // explicit 0 of LightAt below.
    EXPECT_EQ(g.transformBindings[0].programType, -1);
    ASSERT_EQ(g.lightBindings.size(), 1u);
    EXPECT_EQ(g.lightBindings[0].semanticId, 56);
    EXPECT_EQ(g.lightBindings[0].programType, 0);
    EXPECT_EQ(g.lightBindings[0].registerId, 4);
    // COLOR of Colour is used by pass P1; Mystery's semantic and Plain (no annotations) are not
    // bound.
    ASSERT_EQ(g.materialBindings.size(), 1u);
    EXPECT_EQ(g.materialBindings[0].semanticId, 42);
    EXPECT_TRUE(g.objectBindings.empty());

    // The typed sampler gets no binding; the second plain one keeps the first one's type.
    ASSERT_EQ(g.samplers.size(), 2u);
    EXPECT_EQ(g.samplers[0].samplerId, 3);
    EXPECT_EQ(g.samplers[0].filter, 1);
    EXPECT_EQ(g.samplers[0].textureType, "ColorMap");
    EXPECT_EQ(g.samplers[1].samplerId, 5);
    // Only the texture type is carried over from the sampler before; the filter is not, so Second
    // has the default 2 and not the 1 of Base.
    EXPECT_EQ(g.samplers[1].filter, 2);
    EXPECT_EQ(g.samplers[1].textureType, "ColorMap");

    // ColorMap's own pass uses only Colour.
    const auto& colorMap = shader_->GetTechniqueGroup(0);
    // Bindings are collected for each technique from the parameters its own passes use, so what
    // ColorMap_PS20 binds does not show up here although both come from one effect.
    EXPECT_TRUE(colorMap.samplers.empty());
    EXPECT_TRUE(colorMap.transformBindings.empty());
}

TEST_F(ShaderTest, MembersResolveAcrossEffectsOfTheShader) {
    folder_.Write("groups.fx", kGroups);
    folder_.Write("second.fx", kShaders + TechniqueSource("Second_T"));
    ASSERT_EQ(LoadCompiledEffect(shader_, Stem("groups"), false), 0);
    ReadEffectAnnotations(shader_);
    const int later = shader_->FindTechniqueGroup("Later");
    // Second_T is not loaded yet, so the member stays unresolved with the index -1.
    EXPECT_EQ(shader_->GetTechniqueGroup(later).members[0].groupIndex, -1);
    ASSERT_EQ(LoadCompiledEffect(shader_, Stem("second"), false), 0);
    // Reading the annotations again also looks up the open members of the groups read before,
    // which is how Later gets its index.
    ReadEffectAnnotations(shader_);
    const int second = shader_->FindTechniqueGroup("Second_T");
    EXPECT_EQ(shader_->GetTechniqueGroup(second).effectIndex, 1);
    // New groups are added at the end, so indices handed out earlier stay good.
    EXPECT_EQ(second, static_cast<int>(shader_->GetTechniqueGroupCount()) - 1);
    EXPECT_EQ(shader_->GetTechniqueGroup(later).members[0].groupIndex, second);
    // Second_T has no ProfileLevel annotation, and so it is admitted even at level 0.
    EXPECT_EQ(shader_->ResolveTechniqueGroup(later, 0), second);
    // Selecting through the member sets its technique on the second effect.
    ASSERT_EQ(shader_->SelectTechniqueGroup(later), D3D_OK);
    EXPECT_EQ(shader_->GetCurrentGroup(), second);
    // Groups are numbered across the whole shader, while a technique handle belongs to one effect,
    // so the check must ask the second effect.
    ID3DXEffect* e = shader_->GetEffectEntry(1).effect;
    EXPECT_EQ(e->GetCurrentTechnique(), shader_->GetTechniqueGroup(second).technique);
}

TEST_F(ShaderTest, SelectionBeginsAndEndsOneTechniqueAtATime) {
    folder_.Write("groups.fx", kGroups);
    ASSERT_EQ(LoadCompiledEffect(shader_, Stem("groups"), false), 0);
    ReadEffectAnnotations(shader_);
    const int count = static_cast<int>(shader_->GetTechniqueGroupCount());
    // The count itself is the first index out of range. The failed selection leaves no current
    // group, and so there is nothing to begin either.
    EXPECT_EQ(shader_->SelectTechniqueGroup(count), E_FAIL);
    EXPECT_EQ(shader_->GetCurrentGroup(), -1);
    EXPECT_EQ(shader_->BeginTechnique(), E_FAIL);
    const int ps11 = shader_->FindTechniqueGroup("ColorMap_PS11");
    ASSERT_EQ(shader_->SelectTechniqueGroup(ps11), D3D_OK);
    ASSERT_EQ(shader_->BeginTechnique(), D3D_OK);
    EXPECT_TRUE(shader_->IsActive());
    ID3DXEffect* e = shader_->GetEffectEntry(0).effect;
    // An effect accepts Pass only between its Begin and End, so this call tells whether the
    // technique was really begun on the effect and not just noted in the shader.
    EXPECT_EQ(e->Pass(0), D3D_OK);  // begun on the effect
    shader_->EndTechnique();
    EXPECT_FALSE(shader_->IsActive());
    EXPECT_EQ(e->Pass(0), D3DERR_INVALIDCALL);  // ended
    // Selecting while begun ends the technique first.
    ASSERT_EQ(shader_->BeginTechnique(), D3D_OK);
    // The technique is ended even though the new selection fails, so a caller cannot go on drawing
    // with the old one.
    EXPECT_EQ(shader_->SelectTechniqueGroup(-1), E_FAIL);
    EXPECT_FALSE(shader_->IsActive());
}

TEST_F(ShaderTest, AfterTheLastReleaseGroupsStayButCannotBeSelected) {
    folder_.Write("groups.fx", kGroups);
    ASSERT_EQ(LoadCompiledEffect(shader_, Stem("groups"), false), 0);
    ReadEffectAnnotations(shader_);
    const int ps11 = shader_->FindTechniqueGroup("ColorMap_PS11");
    ASSERT_EQ(shader_->SelectTechniqueGroup(ps11), D3D_OK);
    ASSERT_EQ(shader_->BeginTechnique(), D3D_OK);
    // Raises the count to 2, so the first Release below leaves 1 and the effects stay loaded.
    shader_->AddReference();
    EXPECT_EQ(shader_->Release(), 1);
    EXPECT_EQ(shader_->GetEffectCount(), 1u);
    // At zero the shader lets go of its effects and ends the active technique, but the object
    // itself lives on until TearDown deletes it, so it may still be asked here.
    EXPECT_EQ(shader_->Release(), 0);
    EXPECT_EQ(shader_->GetEffectCount(), 0u);
    EXPECT_GT(shader_->GetTechniqueGroupCount(), 0u);
    EXPECT_FALSE(shader_->IsActive());
    // The group index is still in range, so the selection fails because the effect behind it is
    // gone.
    EXPECT_EQ(shader_->SelectTechniqueGroup(ps11), E_FAIL);
    EXPECT_EQ(shader_->SelectTechniqueGroup(0), E_FAIL);  // through a member: also released
    EXPECT_EQ(shader_->BeginTechnique(), E_FAIL);
}

}  // namespace
