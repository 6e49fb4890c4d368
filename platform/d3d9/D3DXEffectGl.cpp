// Passes on the OpenGL device: one linked program per pass, built from the shaders' GLSL with
// the effect's parameters declared as uniforms, and the values that changed uploaded per draw.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "platform/d3d9/D3DXEffectRuntime.h"
#include "platform/d3d9/GlBuffers.h"
#include "platform/d3d9/GlDraw.h"
#include "platform/d3d9/GlShader.h"

namespace kivo::d3d::fx {
namespace {

// Where vertex inputs are, by the usage that names them; the first three are the fixed
// pipeline's own locations.
constexpr struct {
    // A usage with index 0 is listed with and without its digit, so COLOR and COLOR0 both land on
    // location 1.
    const char* name;
    GLuint location;
} kVertexInputs[] = {
    {"POSITION", 0},   {"POSITION0", 0},  {"COLOR", 1},     {"COLOR0", 1},
    {"TEXCOORD", 2},   {"TEXCOORD0", 2},  {"NORMAL", 3},    {"NORMAL0", 3},
    {"COLOR1", 4},     {"TEXCOORD1", 5},  {"TEXCOORD2", 6}, {"TEXCOORD3", 7},
    {"TEXCOORD4", 8},  {"TEXCOORD5", 9},  {"TEXCOORD6", 10}, {"TEXCOORD7", 11},
    {"TANGENT", 12},   {"BINORMAL", 13},  {"BLENDWEIGHT", 14}, {"BLENDINDICES", 15},
};

// Direct3D's clip space to OpenGL's, as the fixed pipeline maps it (GlShader.cpp).
const char* const kVertexEpilogue = R"(
#undef main
uniform vec4 uViewport;
uniform vec2 uDepthRange;
uniform vec2 uTarget;
void main() {
    kivoEffectVertexMain();
    vec4 clip = gl_Position;
    vec2 scale = uViewport.zw / uTarget;
    vec2 offset = 2.0 * (uViewport.xy + 0.5) / uTarget - 1.0 + scale;
    gl_Position = vec4(offset.x * clip.w + scale.x * clip.x, offset.y * clip.w - scale.y * clip.y,
                       (2.0 * uDepthRange.x - 1.0) * clip.w +
                           2.0 * (uDepthRange.y - uDepthRange.x) * clip.z,
                       clip.w);
}
)";

std::string GlslType(const Value& v) {
    const std::string n = std::to_string(v.columns);
    switch (v.type) {
        case D3DXPT_BOOL: return v.columns == 1 ? "bool" : "bvec" + n;
        case D3DXPT_INT: return v.columns == 1 ? "int" : "ivec" + n;
        case D3DXPT_FLOAT:
            // A float4x3 holds 4 rows of 3, so it becomes mat4x3, which in GLSL is 4 columns of 3
            // components. The stored rows can then be uploaded in order without transposing.
            if (v.rows == 1) return v.columns == 1 ? "float" : "vec" + n;
            // Direct3D's rows become the columns of the GLSL matrix.
            return v.rows == v.columns ? "mat" + n : "mat" + std::to_string(v.rows) + "x" + n;
        case D3DXPT_SAMPLERCUBE: return "samplerCube";
        // Whatever is not listed above, a plain sampler included, is declared as a 2D sampler.
        default: return "sampler2D";
    }
}

// A register-bound parameter as rows of the constant array.
std::string RegisterExpression(const Parameter& p, const char* array) {
    const Value& v = p.value;
    // Indexed by column count: a full row of 4 needs no swizzle, and entry 0 only fills the place.
    const char* swizzle[] = {"", ".x", ".xy", ".xyz", ""};
    auto row = [&](uint32_t r) {
        return std::string(array) + "[" + std::to_string(p.registerIndex + r) + "]" +
               swizzle[v.columns];
    };
    if (v.rows == 1) return row(0);
    std::string e = GlslType(v) + "(";
    for (uint32_t r = 0; r < v.rows; ++r) e += (r ? ", " : "") + row(r);
    return e + ")";
}

// Puts the stage's text together in an order GLSL depends on: the version line first, then
// declarations and macros, then the body that uses them. A register-bound parameter gets no
// uniform of its own; its name is a macro over the constant array, so its value arrives with the
// device's constants.
std::string Source(const Model& model, const Shader& shader) {
    const bool pixel = shader.IsPixel();
    std::string s = "#version 330 core\n";
    s += pixel ? "uniform vec4 ps_c[224];\n" : "uniform vec4 vs_c[256];\n";
    for (uint32_t p : shader.parameters) {
        const Parameter& parameter = model.parameters[p];
        if (parameter.registerSet == kVertexConstants || parameter.registerSet == kPixelConstants) {
            // Arrays are indexed in the constant array itself.
            if (!parameter.value.elements)
                s += "#define " + parameter.name + " " +
                     RegisterExpression(parameter, pixel ? "ps_c" : "vs_c") + "\n";
            continue;
        }
        s.append("uniform ").append(GlslType(parameter.value)).append(" ").append(parameter.name);
        if (parameter.value.elements) s.append("[").append(std::to_string(parameter.value.elements)).append("]");
        s += ";\n";
    }
    // The macro renames the shader's own main, so that the epilogue can undefine it, supply the
    // real main and call the renamed one.
    if (!pixel) s += "#define main kivoEffectVertexMain\n";
    s += shader.glsl;
    // The epilogue flips y, shifts by half a pixel and widens the depth range. With viewport (0,
    // 0, 800, 600) on an 800x600 target, scale is 1 and offset.x is 2 * 0.5 / 800 = 0.00125, half
    // a pixel; depth range 0..1 turns z into 2z - w, so 0..w becomes -w..w.
    if (!pixel) s += kVertexEpilogue;
    return s;
}

// Returns the shader object even when it does not compile. Linking with it then fails, which is
// the one result Build tests; messages are appended, so those of both stages end up in the same
// log.
GLuint CompileStage(GLenum kind, const std::string& source, std::string* log) {
    const GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char message[4096] = {};
        glGetShaderInfoLog(shader, sizeof message, nullptr, message);
        *log += message;
    }
    return shader;
}

// A pass's program is compiled and linked when the effect is made, to report what does not link,
// and then given back: a software driver keeps megabytes of generated code per program, and an
// effect holds hundreds of techniques of which a screen draws a few. The program is linked again
// at the pass's first draw and kept from then on.
class GlPass : public PassProgram {
  public:
    GlPass(EffectRuntime& effect, uint32_t technique, uint32_t pass)
        : effect_(effect), technique_(technique), pass_(pass) {
        linked_ = Build(&log_);
        // Also discards a program that failed to link. The tables Build filled stay behind, but
        // PrepareDraw builds again before it reads them.
        Drop();
    }
    ~GlPass() override { Drop(); }

    // Reports the outcome of the constructor's build; a later relink in PrepareDraw does not alter
    // it.
    bool Linked(std::string* log) const override {
        if (log) *log = log_;
        return linked_;
    }

    // Makes the pass's program current with its uniforms and textures in place and returns its
    // name, or 0 when there is no program to draw with.
    unsigned PrepareDraw(const EffectDrawContext& context) override {
        if (!linked_) return 0;
        if (!program_) {
            std::string log;
            // The messages of a failed relink are not kept. Drop sets program_ back to 0, so the
            // next draw tries again.
            if (!Build(&log)) {
                Drop();
                return 0;
            }
        }
        // Must come before the constants, textures and sampler states are read from the context
        // below, so that values written since the pass was applied count for this draw.
        effect_.Commit();
        glUseProgram(program_);
        const Model& model = effect_.GetModel();
        for (uint32_t p = 0; p < model.parameters.size(); ++p) {
            // Skips parameters the linked program has no uniform for (register-bound ones among
            // them), samplers, whose units Build has set, and values this program already holds.
            // After an upload at stamp 5, a stamp of 5 is skipped and one of 7 is sent.
            if (locations_[p] < 0 || stages_[p] >= 0 || uploaded_[p] >= effect_.ChangeStamp(p))
                continue;
            Upload(locations_[p], effect_.ParameterValue(p));
            // Uniform values belong to a program, so each pass keeps its own stamps; an upload for
            // one pass does nothing for another.
            uploaded_[p] = effect_.ChangeStamp(p);
        }
        // The constant arrays have no change stamps here and are sent whole at each draw, if the
        // program uses them.
        if (vertexConstants_ >= 0)
            glUniform4fv(vertexConstants_, kVertexShaderConstants, context.vertexConstants);
        if (pixelConstants_ >= 0)
            glUniform4fv(pixelConstants_, kPixelShaderConstants, context.pixelConstants);
        if (builtInPixel_) BindStageTexture(program_, *context.state);
        for (int32_t stage : stages_)
            if (stage >= 0) BindUnit(static_cast<DWORD>(stage), *context.state);
        return program_;
    }

  private:
    // Compiles and links the pass's program and looks its parameters up; false with the reasons
    // in log when it does not link.
    bool Build(std::string* log) {
        const Model& model = effect_.GetModel();
        const Pass& p = model.techniques[technique_].passes[pass_];
        // Stored before it is known to link, so a caller that gets false must call Drop.
        program_ = glCreateProgram();
        CountGlObject(GlObjectKind::kProgram, 1);
        const GLuint vs =
            CompileStage(GL_VERTEX_SHADER,
                         p.vertexShader >= 0 ? Source(model, model.shaders[p.vertexShader])
                                             : std::string(kGlVertexShader),
                         log);
        const GLuint fs =
            CompileStage(GL_FRAGMENT_SHADER,
                         p.pixelShader >= 0 ? Source(model, model.shaders[p.pixelShader])
                                            : std::string(kGlFragmentShader),
                         log);
        glAttachShader(program_, vs);
        glAttachShader(program_, fs);
        // Locations take effect only at the next link, so they are bound first. Names the shader
        // does not declare are ignored by OpenGL.
        for (const auto& input : kVertexInputs)
            glBindAttribLocation(program_, input.location, input.name);
        glLinkProgram(program_);
        // Attached shaders are only marked here; OpenGL frees them along with the program.
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint linked = 0;
        glGetProgramiv(program_, GL_LINK_STATUS, &linked);
        if (!linked) {
            char message[4096] = {};
            glGetProgramInfoLog(program_, sizeof message, nullptr, message);
            *log += message;
            return false;
        }
        builtInPixel_ = p.pixelShader < 0;
        stages_ = SamplerStages(model, p);
        // A fresh program has none of the earlier uploads, so every stamp returns to 0 and any
        // parameter with a higher stamp is sent again.
        uploaded_.assign(model.parameters.size(), 0);
        locations_.assign(model.parameters.size(), -1);
        // glUniform1i writes to the current program, so this one must be in use before the sampler
        // units are set. It is left in use afterwards.
        glUseProgram(program_);
        for (uint32_t i = 0; i < model.parameters.size(); ++i) {
            locations_[i] = glGetUniformLocation(program_, model.parameters[i].name.c_str());
            // The unit number equals the Direct3D stage: a sampler at stage 3 reads unit 3, where
            // BindUnit puts that stage's texture. A location of -1 is ignored by OpenGL.
            if (stages_[i] >= 0) glUniform1i(locations_[i], stages_[i]);
        }
        if (builtInPixel_) {
            glUniform1i(glGetUniformLocation(program_, "uTexture"), 0);
            glUniform1i(glGetUniformLocation(program_, "uCube"), 1);
        }
        vertexConstants_ = glGetUniformLocation(program_, "vs_c");
        pixelConstants_ = glGetUniformLocation(program_, "ps_c");
        return true;
    }
    void Drop() {
        if (!program_) return;
        // A program still in use, as it is right after Build, is only marked and goes once another
        // one replaces it.
        glDeleteProgram(program_);
        CountGlObject(GlObjectKind::kProgram, -1);
        program_ = 0;
    }

    static void Upload(GLint location, const Value& v) {
        const GLsizei count = static_cast<GLsizei>(v.Count());
        // Bools and ints are both sent as integers, which OpenGL also accepts for bool uniforms,
        // any nonzero value being true.
        if (v.type != D3DXPT_FLOAT) {
            const GLint* ints = reinterpret_cast<const GLint*>(v.words.data());
            switch (v.columns) {
                case 1: glUniform1iv(location, count, ints); break;
                case 2: glUniform2iv(location, count, ints); break;
                case 3: glUniform3iv(location, count, ints); break;
                default: glUniform4iv(location, count, ints); break;
            }
            return;
        }
        const std::vector<float> f = FloatsOf(v);
        // Rows and columns as two decimal digits: a float4x3 gives 43 and goes to the 4x3 call, 4
        // columns of 3. No transpose is asked for, since rows are already declared as columns.
        const uint32_t shape = v.rows * 10 + v.columns;
        switch (shape) {
            case 11: glUniform1fv(location, count, f.data()); break;
            case 12: glUniform2fv(location, count, f.data()); break;
            case 13: glUniform3fv(location, count, f.data()); break;
            case 14: glUniform4fv(location, count, f.data()); break;
            case 22: glUniformMatrix2fv(location, count, GL_FALSE, f.data()); break;
            case 23: glUniformMatrix2x3fv(location, count, GL_FALSE, f.data()); break;
            case 24: glUniformMatrix2x4fv(location, count, GL_FALSE, f.data()); break;
            case 32: glUniformMatrix3x2fv(location, count, GL_FALSE, f.data()); break;
            case 33: glUniformMatrix3fv(location, count, GL_FALSE, f.data()); break;
            case 34: glUniformMatrix3x4fv(location, count, GL_FALSE, f.data()); break;
            case 42: glUniformMatrix4x2fv(location, count, GL_FALSE, f.data()); break;
            case 43: glUniformMatrix4x3fv(location, count, GL_FALSE, f.data()); break;
            case 44: glUniformMatrix4fv(location, count, GL_FALSE, f.data()); break;
            default: break;  // float1xN and floatNx1 have no GLSL form; they are not uploaded
        }
    }

    // The stage's texture (2D or cube) on the texture unit of the same number, with its sampler
    // states.
    static void BindUnit(DWORD stage, const DeviceState& state) {
        glActiveTexture(GL_TEXTURE0 + stage);
        TextureStore* store = StoreOf(state.texture[stage]);
        // With no texture set, both targets are cleared, so neither kind of sampler reads what an
        // earlier draw left on the unit. Both paths return to unit 0 as the active one.
        if (!store) {
            glBindTexture(GL_TEXTURE_2D, 0);
            glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
            glActiveTexture(GL_TEXTURE0);
            return;
        }
        BindStore(*store);
        ApplySamplerStates(GlTextureTarget(*store), state.sampler[stage], store->Levels());
        glActiveTexture(GL_TEXTURE0);
    }

    // Held by reference and read at each draw, so the effect must outlive its passes.
    EffectRuntime& effect_;
    uint32_t technique_, pass_;
    GLuint program_ = 0;
    bool linked_ = false, builtInPixel_ = false;
    std::string log_;
    // This and the next two tables are indexed by the model's parameter number and sized in Build;
    // a stage or location of -1 means none.
    std::vector<int32_t> stages_;
    std::vector<GLint> locations_;
    std::vector<uint64_t> uploaded_;
    GLint vertexConstants_ = -1, pixelConstants_ = -1;
};

}  // namespace

// Compiles and links at once, so the OpenGL context must be current; a failure shows in Linked,
// not in the returned pointer.
std::unique_ptr<PassProgram> MakeGlPassProgram(EffectRuntime& effect, uint32_t technique,
                                               uint32_t pass) {
    return std::make_unique<GlPass>(effect, technique, pass);
}

}  // namespace kivo::d3d::fx
