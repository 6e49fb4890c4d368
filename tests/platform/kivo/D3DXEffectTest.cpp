// Effects without a display: the compiler, the compiled payload, and the runtime on the recording
// device (whose call log shows the states a pass sets and the values its shaders receive).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "platform/d3d9/D3DRecording.h"
#include "platform/d3d9/d3dx9.h"

using kivo::d3d::GetRecordingControl;

namespace {

// Checks the effect compiler and runtime without drawing pixels. Compile turns source into a
// binary payload; the fixture's Create loads that payload on a recording device, whose call log
// the tests search for states, constants, uniforms and samplers. OpenDevice has to come before
// Create, and ClearLog before the step whose calls are to be examined. The compiler tests at the
// end need no device and look at the messages alone. This source is shared by most fixture tests,
// so the parameter counts, register numbers and logged values they expect change along with it.
const char* const kEffect = R"(
// Colour of pass 0, and what pass 1 adds.
float4 Fill : DIFFUSE <string UIName = "fill"; int Order = 2;> = {0.25, 0.5, 0.75, 1};
float4 Add = {0.25, 0.25, 0.25, 0};
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4 Tint : register(ps, c3) = {1, 2, 3, 4};
int Unused = 7;
texture BaseTexture;
sampler Base = sampler_state { Texture = <BaseTexture>; MinFilter = Linear; AddressU = Clamp; };
sampler2D Detail : register(s2);
int RefValue = 128;

shader vs_2_0 Transform {
    in vec4 POSITION;
    void main() { gl_Position = WorldViewProj * POSITION; }
}
shader ps_2_0 Flat {
    out vec4 color;
    void main() { color = Fill + Tint; }
}
shader ps_2_0 Plus {
    out vec4 color;
    void main() { color = Add * texture(Base, vec2(0.5)) * texture(Detail, vec2(0.5)); }
}
shader ps_1_1 Simple {
    out vec4 color;
    void main() { color = Add; }  /* { braces in comments } */
}

technique Draw <string TechniqueGroup[2] = {"Draw_PS20", "Draw_PS11"}; int ProfileLevel = 2;> {
    pass Fill <int PassFlags = 16;> {
        VertexShader = Transform; PixelShader = Flat;
        AlphaBlendEnable = false; ZEnable = FALSE; CullMode = None;
    }
    pass Add {
        PixelShader = Plus;
        AlphaBlendEnable = TRUE; SrcBlend = One; DestBlend = One; AlphaRef = <RefValue>;
    }
}
technique Old <int ProfileLevel = 1;> {
    pass { PixelShader = Simple; }
}
)";

// Owns one reference to a buffer and gives it back on destruction, so make one Blob per reference.
// Text and Bytes return copies, which outlive the Blob; that allows its use as a temporary within
// one expression.
class Blob {
  public:
    explicit Blob(ID3DXBuffer* b) : b_(b) {}
    ~Blob() {
        if (b_) b_->Release();
    }
    // Reads up to the terminating zero. A null buffer gives an empty string, so it can be called
    // whether or not there were errors.
    std::string Text() const {
        return b_ ? std::string(static_cast<const char*>(b_->GetBufferPointer())) : "";
    }
    // Goes by the buffer's size, since a payload is binary and may contain zero bytes. Needs a
    // buffer that is not null.
    std::vector<uint8_t> Bytes() const {
        const auto* p = static_cast<const uint8_t*>(b_->GetBufferPointer());
        return std::vector<uint8_t>(p, p + b_->GetBufferSize());
    }

  private:
    ID3DXBuffer* b_;
};

// Compiles source to a payload; errors, when the compile fails, go to *messages.
bool Compile(const std::string& source, ID3DXInclude* include, std::vector<uint8_t>* payload,
             std::string* messages) {
    ID3DXEffectCompiler* compiler = nullptr;
    ID3DXBuffer* errors = nullptr;
    // On failure *payload keeps its earlier contents and *messages is filled; on success it is the
    // other way round.
    if (FAILED(D3DXCreateEffectCompiler(source.data(), static_cast<UINT>(source.size()), nullptr,
                                        include, 0, &compiler, &errors))) {
        *messages = Blob(errors).Text();
        return false;
    }
    ID3DXBuffer* effect = nullptr;
    EXPECT_EQ(compiler->CompileEffect(0, &effect, nullptr), D3D_OK);
    // The compiler can go first: the effect buffer is a separate object with its own reference.
    compiler->Release();
    *payload = Blob(effect).Bytes();
    return true;
}

// Serves named texts; counts the opens.
class MapInclude : public ID3DXInclude {
  public:
    // Open hands out pointers straight into these strings, so the map must not change between an
    // Open and its Close.
    std::map<std::string, std::string> files;
    // The requested names in order, including those that were not found.
    std::vector<std::string> opened;
    // Goes up on a successful Open and down on Close, so 0 after a compile means that the two were
    // balanced.
    int open = 0;
    HRESULT Open(D3DXINCLUDE_TYPE, const char* name, const void*, const void** data,
                 UINT* bytes) override {
        opened.push_back(name);
        auto found = files.find(name);
        // A failed Open is not counted in open, so a Close for it would drive the count below
        // zero.
        if (found == files.end()) return E_FAIL;
        ++open;
        *data = found->second.data();
        *bytes = static_cast<UINT>(found->second.size());
        return D3D_OK;
    }
    HRESULT Close(const void*) override {
        --open;
        return D3D_OK;
    }
};

// A test calls OpenDevice first, optionally with a lower pixel shader version, then Create.
// Passing a null window is enough, since the recording adapter needs no display.
class D3DXEffectTest : public ::testing::Test {
  protected:
    void OpenDevice(DWORD pixelShaderVersion = D3DPS_VERSION(2, 0)) {
        auto config = kivo::d3d::TypicalAdapterConfig();
        config.adapters[0].caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
        config.adapters[0].caps.PixelShaderVersion = pixelShaderVersion;
        // The adapter, with its changed caps, must be chosen before Direct3DCreate9, which builds
        // on the current choice.
        kivo::d3d::UseRecordingAdapter(config);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 64;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device_), D3D_OK);
    }
    // Releases in the reverse order of creation and skips what a test never made or has already
    // cleared.
    void TearDown() override {
        if (effect_) effect_->Release();
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        // The choice of adapter is global; putting OpenGL back keeps later tests in the same
        // program off the recording device.
        kivo::d3d::UseOpenGLAdapter();
    }
    // Goes through the compiled payload and not straight from source, so tests that use it also
    // check that the data survives being written and read back.
    void Create(const std::string& source = kEffect) {
        std::vector<uint8_t> payload;
        std::string messages;
        ASSERT_TRUE(Compile(source, nullptr, &payload, &messages)) << messages;
        ID3DXBuffer* errors = nullptr;
        ASSERT_EQ(D3DXCreateEffect(device_, payload.data(), static_cast<UINT>(payload.size()),
                                   nullptr, nullptr, 0, nullptr, &effect_, &errors),
                  D3D_OK)
            << Blob(errors).Text();
    }
    std::vector<std::string> Log() { return GetRecordingControl(device_)->CallLog(); }
    // Compares whole lines, so arguments and spacing must match the log exactly.
    bool Logged(const std::string& line) {
        const auto log = Log();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    void ClearLog() { GetRecordingControl(device_)->ClearCallLog(); }
    // Three zero vertices of 16 bytes make a triangle without area; the draw matters just for what
    // it puts in the log. With no effect active it leaves two entries, for SetFVF and
    // DrawPrimitiveUP, which some tests count.
    void Draw() {
        const float v[3][4] = {};
        device_->SetFVF(D3DFVF_XYZRHW);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 16), D3D_OK);
    }

    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    ID3DXEffect* effect_ = nullptr;
};

// Follows names, semantics and annotations from the source through the payload to the runtime's
// description calls.
TEST_F(D3DXEffectTest, DescriptionsAndAnnotationsSurviveThePayload) {
    OpenDevice();
    Create();
    D3DXEFFECT_DESC desc{};
    ASSERT_EQ(effect_->GetDesc(&desc), D3D_OK);
    // Fill, Add, WorldViewProj, Tint, Unused, BaseTexture, Base, Detail and RefValue. Shaders and
    // annotations do not count as parameters.
    EXPECT_EQ(desc.Parameters, 9u);
    EXPECT_EQ(desc.Techniques, 2u);

    D3DXHANDLE fill = effect_->GetParameterByName(nullptr, "Fill");
    D3DXPARAMETER_DESC p{};
    ASSERT_EQ(effect_->GetParameterDesc(fill, &p), D3D_OK);
    EXPECT_STREQ(p.Semantic, "DIFFUSE");
    EXPECT_EQ(p.Class, D3DXPC_VECTOR);
    EXPECT_EQ(p.Columns, 4u);
    EXPECT_EQ(p.Annotations, 2u);
    // The source spells the semantic DIFFUSE; the lookup ignores case and returns the same handle
    // as the lookup by name.
    EXPECT_EQ(effect_->GetParameterBySemantic(nullptr, "diffuse"), fill);
    const char* text = nullptr;
    ASSERT_EQ(effect_->GetString(effect_->GetAnnotationByName(fill, "UIName"), &text), D3D_OK);
    EXPECT_STREQ(text, "fill");

    D3DXHANDLE draw = effect_->GetTechniqueByName("Draw");
    D3DXHANDLE group = effect_->GetAnnotationByName(draw, "TechniqueGroup");
    ASSERT_EQ(effect_->GetParameterDesc(group, &p), D3D_OK);
    EXPECT_EQ(p.Type, D3DXPT_STRING);
    // Fatal, because the loop below asks for two elements by index.
    ASSERT_EQ(p.Elements, 2u);
    const char* names[2] = {};
    for (UINT i = 0; i < 2; ++i)
        ASSERT_EQ(effect_->GetString(effect_->GetParameterElement(group, i), &names[i]), D3D_OK);
    EXPECT_STREQ(names[0], "Draw_PS20");
    EXPECT_STREQ(names[1], "Draw_PS11");
    EXPECT_EQ(effect_->GetString(group, &text), D3DERR_INVALIDCALL);  // an array needs elements

    D3DXTECHNIQUE_DESC t{};
    ASSERT_EQ(effect_->GetTechniqueDesc(draw, &t), D3D_OK);
    EXPECT_EQ(t.Passes, 2u);
    D3DXHANDLE pass0 = effect_->GetPass(draw, 0);
    int flags = 0;
    ASSERT_EQ(effect_->GetInt(effect_->GetAnnotationByName(pass0, "PassFlags"), &flags), D3D_OK);
    EXPECT_EQ(flags, 16);
    // A pass has one handle, whether it is found by name or by position.
    EXPECT_EQ(effect_->GetPassByName(draw, "Add"), effect_->GetPass(draw, 1));
    // Annotations read like parameters but cannot be written.
    EXPECT_EQ(effect_->SetInt(effect_->GetAnnotationByName(pass0, "PassFlags"), 1),
              D3DERR_INVALIDCALL);
    // Names stand for handles.
    EXPECT_EQ(effect_->GetTechniqueDesc("Old", &t), D3D_OK);
    // The single pass of Old has no name in the source but still counts.
    EXPECT_EQ(t.Passes, 1u);
}

// Writes a parameter as one type and reads it as another, then checks a matrix round trip and the
// refusals.
TEST_F(D3DXEffectTest, ValuesConvertBetweenTypes) {
    OpenDevice();
    Create();
    int i = 0;
    ASSERT_EQ(effect_->GetInt("Unused", &i), D3D_OK);
    EXPECT_EQ(i, 7);
    // Stored in an int parameter, the fraction is cut off: 3.75 reads back as 3.
    ASSERT_EQ(effect_->SetFloat("Unused", 3.75f), D3D_OK);
    ASSERT_EQ(effect_->GetInt("Unused", &i), D3D_OK);
    EXPECT_EQ(i, 3);
    // Floats beyond the integers are held to the nearest one, not a number gives 0.
    const struct {
        float set;
        int get;
    } toInt[] = {{-3.75f, -3},
                 {1e20f, INT32_MAX},
                 {-1e20f, INT32_MIN},
                 {std::numeric_limits<float>::quiet_NaN(), 0}};
    // The -3.75 case tells cutting toward zero, which gives -3, from rounding down, which would
    // give -4.
    for (const auto& c : toInt) {
        SCOPED_TRACE(c.set);
        ASSERT_EQ(effect_->SetFloat("Unused", c.set), D3D_OK);
        ASSERT_EQ(effect_->GetInt("Unused", &i), D3D_OK);
        EXPECT_EQ(i, c.get);
    }
    D3DXVECTOR4 v{};
    ASSERT_EQ(effect_->GetVector("Fill", &v), D3D_OK);
    EXPECT_FLOAT_EQ(v.y, 0.5f);
    D3DXMATRIX m{};
    // Sixteen different values, so a transposed matrix cannot pass: row 1, column 0 holds 4 while
    // row 0, column 1 holds 1.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = static_cast<float>(r * 4 + c);
    ASSERT_EQ(effect_->SetMatrix("WorldViewProj", &m), D3D_OK);
    D3DXMATRIX back{};
    ASSERT_EQ(effect_->GetMatrix("WorldViewProj", &back), D3D_OK);
    EXPECT_EQ(std::memcmp(&m, &back, sizeof m), 0);
    float raw[16] = {};
    ASSERT_EQ(effect_->GetValue("WorldViewProj", raw, sizeof raw), D3D_OK);
    EXPECT_EQ(raw[4], 4.0f);  // row-major, as stored
    // A vector does not accept a string, and a name that matches no parameter is refused in the
    // same way.
    EXPECT_EQ(effect_->SetString("Fill", "x"), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect_->SetFloat("NoSuchParameter", 1.0f), D3DERR_INVALIDCALL);
}

// Use is counted through indirect paths too: BaseTexture is reached through the sampler Base, and
// RefValue through the AlphaRef state of pass Add. The same parameter can differ by technique:
// Fill is used by Draw but not by Old.
TEST_F(D3DXEffectTest, ParametersAreUsedThroughShadersStatesAndSamplers) {
    OpenDevice();
    Create();
    const struct {
        const char* parameter;
        const char* technique;
        BOOL used;
    } cases[] = {
        {"Fill", "Draw", TRUE},          {"WorldViewProj", "Draw", TRUE},
        {"Tint", "Draw", TRUE},          {"Base", "Draw", TRUE},
        {"BaseTexture", "Draw", TRUE},   {"RefValue", "Draw", TRUE},
        {"Unused", "Draw", FALSE},       {"Fill", "Old", FALSE},
        {"Add", "Old", TRUE},            {"BaseTexture", "Old", FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.parameter) + " in " + c.technique);
        EXPECT_EQ(effect_->IsParameterUsed(effect_->GetParameterByName(nullptr, c.parameter),
                                           effect_->GetTechniqueByName(c.technique)),
                  c.used);
    }
}

// Walks through two passes in order and separates what is set at Pass from what waits for a draw.
// The log is cleared before each step, so a line found later must come from that step.
TEST_F(D3DXEffectTest, PassSetsStatesThatPersistAndValuesReachTheNextDraw) {
    OpenDevice();
    Create();
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                     nullptr),
              D3D_OK);
    ASSERT_EQ(effect_->SetTexture("BaseTexture", texture), D3D_OK);
    ASSERT_EQ(effect_->SetTechnique("Draw"), D3D_OK);
    UINT passes = 0;
    ASSERT_EQ(effect_->Begin(&passes, D3DXFX_DONOTSAVESTATE | D3DXFX_DONOTSAVESHADERSTATE), D3D_OK);
    EXPECT_EQ(passes, 2u);

    ClearLog();
    ASSERT_EQ(effect_->Pass(0), D3D_OK);
    // 27 is D3DRS_ALPHABLENDENABLE, here off; 22 is D3DRS_CULLMODE, and 1 is D3DCULL_NONE.
    EXPECT_TRUE(Logged("SetRenderState(27, 0)"));
    EXPECT_TRUE(Logged("SetRenderState(22, 1)"));
    EXPECT_TRUE(Logged("SetPixelShaderConstantF(3, 1)"));  // Tint, register-bound
    float tint[4] = {};
    ASSERT_EQ(device_->GetPixelShaderConstantF(3, tint, 1), D3D_OK);
    // The fourth component of Tint's initial value {1, 2, 3, 4}, read from c3.
    EXPECT_EQ(tint[3], 4.0f);
    ClearLog();
    Draw();
    // Parameters without a register are sent as uniforms at the draw, not at Pass; the log was
    // cleared after Pass.
    EXPECT_TRUE(Logged("Uniform(Fill = 0.25, 0.5, 0.75, 1)"));
    // No initial value in the source means sixteen zeros.
    EXPECT_TRUE(Logged("Uniform(WorldViewProj = 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)"));

    // Written after Pass: only what changed reaches the next draw.
    ASSERT_EQ(effect_->SetFloatArray("Fill", std::vector<float>{1, 0, 0, 1}.data(), 4), D3D_OK);
    ClearLog();
    Draw();
    EXPECT_TRUE(Logged("Uniform(Fill = 1, 0, 0, 1)"));
    // The matrix was sent with the previous draw and has not changed, so it is not sent again.
    EXPECT_FALSE(Logged("Uniform(WorldViewProj = 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)"));

    ClearLog();
    ASSERT_EQ(effect_->Pass(1), D3D_OK);
    EXPECT_TRUE(Logged("SetRenderState(27, 1)"));
    // 19 is D3DRS_SRCBLEND and 2 is D3DBLEND_ONE.
    EXPECT_TRUE(Logged("SetRenderState(19, 2)"));
    EXPECT_TRUE(Logged("SetRenderState(24, 128)"));        // AlphaRef = <RefValue>
    EXPECT_TRUE(Logged("SetTexture(0, texture)"));         // Base: first free stage
    EXPECT_TRUE(Logged("SetSamplerState(0, 6, 2)"));       // MinFilter = Linear
    ClearLog();
    Draw();
    EXPECT_TRUE(Logged("Sampler(Base, 0)"));
    EXPECT_TRUE(Logged("Sampler(Detail, 2)"));             // register(s2)
    // This parameter feeds a render state and not a shader, so changing it within the pass must
    // set AlphaRef again at the next draw.
    ASSERT_EQ(effect_->SetInt("RefValue", 7), D3D_OK);
    ClearLog();
    Draw();
    EXPECT_TRUE(Logged("SetRenderState(24, 7)"));

    ASSERT_EQ(effect_->End(), D3D_OK);
    DWORD blend = 0;
    ASSERT_EQ(device_->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend), D3D_OK);
    EXPECT_EQ(blend, 1u);  // states stay after End
    ClearLog();
    Draw();  // the fixed pipeline again: no effect values
    // Only the two calls made by Draw itself are left: no uniforms, samplers or states of the
    // effect.
    EXPECT_EQ(Log().size(), 2u);
    texture->Release();
}

// The pixel shaders of Draw need ps_2_0, so a 1.1 device rejects that technique, while Old asks
// for ps_1_1 only. On a 2.0 device Draw passes as well.
TEST_F(D3DXEffectTest, ValidationFollowsTheDevicesShaderProfiles) {
    OpenDevice(D3DPS_VERSION(1, 1));
    Create();
    EXPECT_EQ(effect_->ValidateTechnique(effect_->GetTechniqueByName("Draw")), E_FAIL);
    EXPECT_EQ(effect_->ValidateTechnique(effect_->GetTechniqueByName("Old")), D3D_OK);
    // OpenDevice and Create overwrite the three pointers, so the old objects are released and
    // cleared first, in reverse order of creation.
    effect_->Release();
    effect_ = nullptr;
    device_->Release();
    device_ = nullptr;
    d3d_->Release();
    d3d_ = nullptr;
    OpenDevice(D3DPS_VERSION(2, 0));
    Create();
    EXPECT_EQ(effect_->ValidateTechnique(effect_->GetTechniqueByName("Draw")), D3D_OK);
}

// Covers an effect that goes away between Pass and End: a later draw must not use its shaders or
// values.
TEST_F(D3DXEffectTest, ReleasingAnEffectInAPassReturnsTheDeviceToTheFixedPipeline) {
    OpenDevice();
    Create();
    UINT passes = 0;
    ASSERT_EQ(effect_->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(effect_->Pass(0), D3D_OK);
    effect_->Release();
    effect_ = nullptr;
    // Cleared after the release, so calls made while the effect goes are not counted; the two left
    // are Draw's own.
    ClearLog();
    Draw();
    EXPECT_EQ(Log().size(), 2u);
}

// Passes the source text where Create passes a payload. The runtime tells the two apart by the
// magic at the start of the data.
TEST_F(D3DXEffectTest, SourceTextCreatesTheEffectDirectly) {
    OpenDevice();
    const std::string source = kEffect;
    ID3DXBuffer* errors = nullptr;
    ASSERT_EQ(D3DXCreateEffect(device_, source.data(), static_cast<UINT>(source.size()), nullptr,
                               nullptr, 0, nullptr, &effect_, &errors),
              D3D_OK);
    EXPECT_NE(effect_->GetTechniqueByName("Old"), nullptr);
}

// Checks the use of the handler as well as the messages: which names are asked for, and that what
// was opened is closed again.
TEST(D3DXEffectCompilerTest, IncludesComeThroughTheHandlerAndDoNotNest) {
    MapInclude include;
    include.files["common.fxh"] = "float4 Shared = {1, 2, 3, 4};\n";
    // The include stands on the second line, which is the line number the message must give.
    include.files["outer.fxh"] = "float4 Outer;\n#include \"common.fxh\"\n";
    std::vector<uint8_t> payload;
    std::string messages;
    EXPECT_TRUE(Compile("#include \"common.fxh\"\nfloat4 Own;\n", &include, &payload, &messages))
        << messages;
    EXPECT_EQ(include.open, 0);

    // Emptied so that the list below shows the second compile alone.
    include.opened.clear();
    EXPECT_FALSE(Compile("#include \"outer.fxh\"\n", &include, &payload, &messages));
    EXPECT_NE(messages.find("outer.fxh(2): nested #include is not supported"), std::string::npos)
        << messages;
    // The nested file was not even asked for: the compiler stops at the directive inside
    // outer.fxh.
    EXPECT_EQ(include.opened, std::vector<std::string>{"outer.fxh"});
    EXPECT_EQ(include.open, 0);

    // Without a handler an #include is an error, even though the earlier compile with the same
    // line succeeded.
    EXPECT_FALSE(Compile("#include \"common.fxh\"\n", nullptr, &payload, &messages));
    EXPECT_NE(messages.find("no include handler"), std::string::npos);
    EXPECT_FALSE(Compile("#include \"missing.fxh\"\n", &include, &payload, &messages));
    EXPECT_NE(messages.find("cannot open include file missing.fxh"), std::string::npos);
}

// One mistake per source, each with the part of the message it must produce. Where the text starts
// with effect(n), the line number is checked too.
TEST(D3DXEffectCompilerTest, WrongSourcesFailWithALineAndAReason) {
    // Some entries sit at a limit. An array of two at c255 would need c255 and c256, one past the
    // 256 vertex constants c0 to c255. The register s9 exceeds the sampler range in the same way.
    const struct {
        const char* source;
        const char* message;
    } cases[] = {
        {"float5 x;", "effect(1): unknown type float5"},
        {"float4 x;\nfloat x;", "effect(2): parameter x declared twice"},
        {"float2 x = {1, 2, 3};", "initial value has 3 items, 2 expected"},
        {"float4 x[2] : register(vs, c255);", "constant register out of range"},
        {"sampler s : register(s9);", "sampler register out of range"},
        {"shader ps_9_9 P { }", "unknown shader profile ps_9_9"},
        {"shader ps_2_0 P { void main() {}", "shader body not closed"},
        {"technique T { pass { PixelShader = Missing; } }", "unknown shader Missing"},
        {"shader vs_2_0 V { }\ntechnique T { pass { PixelShader = V; } }",
         "effect(2): wrong kind of shader V"},
        {"technique T { pass { Sparkle = 1; } }", "unknown state Sparkle"},
        {"technique T { pass { SrcBlend = Less; } }", "unknown state value Less"},
        {"technique T { pass { Texture[0] = <x>; } }", "unknown parameter x"},
        {"technique T { }", "technique T has no pass"},
        {"/* open", "comment not closed"},
        {"string s = \"open", "string not closed"},
        {"#define X 1", "unknown directive"},
        {"float4 x <float4 a = {1};>;", "initial value has 1 items, 4 expected"},
        {"texture t;\nshader ps_2_0 P { void main() { t; } }", "cannot use parameter t here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        std::vector<uint8_t> payload;
        std::string messages;
        EXPECT_FALSE(Compile(c.source, nullptr, &payload, &messages));
        // Searches for a part of the text, so other wording around it may change without breaking
        // the test.
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    }
}

// A payload may arrive without its source: every cut and every changed byte reads cleanly.
TEST_F(D3DXEffectTest, DamagedPayloadsFailCleanly) {
    OpenDevice();
    std::vector<uint8_t> payload;
    std::string messages;
    ASSERT_TRUE(Compile(kEffect, nullptr, &payload, &messages));
    // Shorter than the magic, the bytes are source text.
    for (size_t cut = 4; cut < payload.size(); ++cut) {
        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* errors = nullptr;
        ASSERT_EQ(D3DXCreateEffect(device_, payload.data(), static_cast<UINT>(cut), nullptr,
                                   nullptr, 0, nullptr, &effect, &errors),
                  E_FAIL)
            << "cut at " << cut;
        // Reads the messages to show that they can be read, and the temporary releases the buffer.
        Blob(errors).Text();
    }
    // Starts behind the first four bytes so that the data is still taken for a payload, then
    // changes one byte in three, one at a time: 4, 7, 10 and so on.
    for (size_t at = 4; at < payload.size(); at += 3) {
        std::vector<uint8_t> changed = payload;
        // The mask is not zero, so the byte is sure to differ from the original.
        changed[at] ^= 0xA5;
        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* errors = nullptr;
        // Either outcome is accepted: a changed byte may fall in a plain value and leave a payload
        // that still loads. What counts is that loading returns; an effect that was made is
        // released.
        if (SUCCEEDED(D3DXCreateEffect(device_, changed.data(), static_cast<UINT>(changed.size()),
                                       nullptr, nullptr, 0, nullptr, &effect, &errors)))
            effect->Release();
        // The braces matter: with parentheses this statement would declare a new variable called
        // errors instead of making a temporary that releases the buffer.
        Blob{errors};
    }
}

}  // namespace
