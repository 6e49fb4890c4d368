// Binding an operation's values to the model effect's parameters by semantic, through caches
// that keep redundant effect, register and texture writes from reaching the device.
#include <cstring>
#include <numbers>
#include <vector>

#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/core/EngineServices.h"
#include "engine/graphics3d/effect/Shader.h"
#include "engine/graphics3d/material/Material.h"
#include "engine/graphics3d/render/RenderDeviceLocal.h"
#include "engine/graphics3d/render/TextureManager.h"
#include "platform/d3d9/d3dx9.h"

namespace Farhollow {

// Everything one binding call computes once and every binding reads; outside the unnamed
// namespace as the device's friend ParameterWriter holds one.
struct BindContext {
    RenderDevice* device;
    RenderDeviceRecord* record;
    ID3DXEffect* effect;
    const RenderOperation* op;
    // These already carry the choices BindParameters makes, cube face or camera and translation
    // kept or zeroed, so a binding that needs a matrix must take it from here and not from the
    // operation's camera.
    D3DXMATRIX world, view, projection;
};

namespace {

// These are the programType values the writers tell apart. A binding with some other value matches
// no branch in ParameterWriter and writes nothing.
constexpr int kEffectParameter = -1, kVertexConstants = 0, kPixelConstants = 1, kSamplerStage = 3;

D3DXMATRIX ToD3DX(const XMath::Matrix& m) {
    D3DXMATRIX out;
    // The byte copy relies on both matrix types being sixteen floats in the same row order. The
    // size comes from the destination, so a change to either layout breaks this without a compile
    // error.
    std::memcpy(out.m, m.m, sizeof out.m);
    return out;
}

D3DXVECTOR4 ColorVector(const XMath::Color& c) { return {c.r, c.g, c.b, c.a}; }

bool SameVector(const D3DXVECTOR4& a, const D3DXVECTOR4& b) {
    // Comparing by value makes 0.0 and -0.0 equal, so that change is not written, while a NaN
    // never equals itself and is written each time.
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

IDirect3DBaseTexture9* ResolveTexture(Handle<tagModelTexture> handle) {
    // A null result is still handed to the texture write by BindMaterial, so a material without
    // this texture clears the slot instead of leaving the previous operation's texture in it.
    if (handle.IsNull()) return nullptr;
    CMTexMgr* textures = GetEngineServices().textureManager;
    // A stale handle resolves to nothing and binds no texture.
    CMTex* texture = textures ? textures->GetTexturePtr(handle) : nullptr;
    return texture ? texture->GetTexture() : nullptr;
}

}  // namespace

// The write paths, as members so that they reach the register caches.
class ParameterWriter {
  public:
    // Keeps only a reference, so the context must outlive the writer. BindParameters holds both on
    // its stack for one call.
    explicit ParameterWriter(BindContext& c) : c_(c) {}

    // Writes through the effect or straight into registers, as the binding's programType says.
    // With alwaysEffect the programType is overridden, so the value goes through the effect even
    // when the binding names registers.
    void Matrix(const ParameterBinding& b, const D3DXMATRIX& m, bool alwaysEffect) {
        const int type = alwaysEffect ? kEffectParameter : b.programType;
        if (type == kEffectParameter) {
            D3DXMATRIX current;
            // The effect itself serves as the cache here: its current value is read back and an
            // identical one is not set again. A failed read falls through to the write, so a value
            // is never lost for lack of a comparison.
            if (SUCCEEDED(c_.effect->GetMatrix(b.parameter, &current)) &&
                std::memcmp(&current, &m, sizeof m) == 0)
                return;
            c_.effect->SetMatrix(b.parameter, &m);
        } else if (type == kVertexConstants || type == kPixelConstants) {
            D3DXMATRIX t;
            // The effect's SetMatrix arranges the matrix for the shader by itself, but raw
            // registers get exactly the floats passed. D3DX matrices use row vectors while a
            // shader matrix by default has one column per register, hence the transpose. The four
            // registers then start at registerId.
            D3DXMatrixTranspose(&t, &m);
            Registers(b, &t.m[0][0], 4);
        }
    }

    // Like Matrix, for one four-float value. Passing false for readBack skips the comparison and
    // sets the effect parameter each time; it has no bearing on the register path, which compares
    // in WriteRegisters.
    void Vector(const ParameterBinding& b, const D3DXVECTOR4& v, bool alwaysEffect,
                bool readBack = true) {
        const int type = alwaysEffect ? kEffectParameter : b.programType;
        if (type == kEffectParameter) {
            D3DXVECTOR4 current;
            if (readBack && SUCCEEDED(c_.effect->GetVector(b.parameter, &current)) &&
                SameVector(current, v))
                return;
            c_.effect->SetVector(b.parameter, &v);
        } else if (type == kVertexConstants || type == kPixelConstants) {
            Registers(b, &v.x, 1);
        }
    }

    void Scalar(const ParameterBinding& b, float value) {
        if (b.programType == kEffectParameter) {
            float current;
            if (SUCCEEDED(c_.effect->GetFloat(b.parameter, &current)) && current == value) return;
            c_.effect->SetFloat(b.parameter, value);
        } else if (b.programType == kVertexConstants || b.programType == kPixelConstants) {
            // A constant register is written as four floats, so the scalar fills all of them and
            // the shader may read it from whichever component it likes: 0.5 becomes {0.5, 0.5,
            // 0.5, 0.5}.
            const float v[4] = {value, value, value, value};
            Registers(b, v, 1);
        }
    }

    // Sampler bindings go through the device's stage cache and effect bindings through the effect.
    // The vertex and pixel register types have no meaning for a texture and are ignored.
    void Texture(const ParameterBinding& b, IDirect3DBaseTexture9* texture) {
        if (b.programType == kSamplerStage) {
            if (b.registerId >= 0) c_.device->SetStageTexture(static_cast<uint32_t>(b.registerId), texture);
        } else if (b.programType == kEffectParameter) {
            IDirect3DBaseTexture9* current = nullptr;
            const bool read = SUCCEEDED(c_.effect->GetTexture(b.parameter, &current));
            // A failed read forces the write, because current is then still null and would
            // otherwise look equal to a null texture.
            if (!read || current != texture) c_.effect->SetTexture(b.parameter, texture);
            // GetTexture hands out an added reference, which must be given back even when the
            // texture turned out to be the same. Otherwise each binding call would leak one.
            if (current) current->Release();
        }
    }

    // Counts in registers of four floats, so data must hold 4 * count values. The result of the
    // cached setter is dropped: a range beyond the register count is skipped silently.
    void Registers(const ParameterBinding& b, const float* data, uint32_t count) {
        // A negative register lies outside every cache: dropped like any range that does not fit.
        if (b.registerId < 0) return;
        const auto first = static_cast<uint32_t>(b.registerId);
        if (b.programType == kVertexConstants)
            c_.device->SetVertexShaderConstant(first, data, count);
        else
            c_.device->SetPixelShaderConstant(first, data, count);
    }

  private:
    BindContext& c_;
};

namespace {

// Derives each matrix on demand from the context's world, view and projection, so only the
// products and inverses that the technique group binds are computed. An unknown semantic writes
// nothing.
void BindTransform(BindContext& c, ParameterWriter& w, const ParameterBinding& b) {
    D3DXMATRIX m, t;
    const auto inverse = [](const D3DXMATRIX& in) {
        D3DXMATRIX out;
        // D3DXMatrixInverse returns null and leaves its output unset for a singular matrix, and
        // that result is not looked at here. World, view and projection must therefore be
        // invertible wherever an inverse is bound.
        D3DXMatrixInverse(&out, nullptr, &in);
        return out;
    };
    const auto worldView = [&] {
        D3DXMATRIX wv;
        // With row vectors the leftmost matrix applies first, so world comes before view, and
        // projection is multiplied on last in worldViewProj. Swapping the operands would give a
        // different transform.
        D3DXMatrixMultiply(&wv, &c.world, &c.view);
        return wv;
    };
    const auto worldViewProj = [&] {
        D3DXMATRIX wv = worldView(), wvp;
        D3DXMatrixMultiply(&wvp, &wv, &c.projection);
        return wvp;
    };
    XMath::Vector3 eye{0, 0, 0};
    switch (b.semanticId) {
        case 1: w.Matrix(b, c.world, false); break;
        case 2: w.Matrix(b, inverse(c.world), false); break;
        // Passing true sends the value through the effect whatever the binding's programType. Only
        // semantics 1, 2, 10, 13 and 17 can go straight to registers in this switch.
        case 3: m = inverse(c.world); D3DXMatrixTranspose(&t, &m); w.Matrix(b, t, true); break;
        case 4: w.Matrix(b, c.view, true); break;
        case 5: w.Matrix(b, inverse(c.view), true); break;
        case 6: m = inverse(c.view); D3DXMatrixTranspose(&t, &m); w.Matrix(b, t, true); break;
        case 7: w.Matrix(b, c.projection, true); break;
        case 8: w.Matrix(b, inverse(c.projection), true); break;
        case 9: m = inverse(c.projection); D3DXMatrixTranspose(&t, &m); w.Matrix(b, t, true); break;
        case 10: w.Matrix(b, worldView(), false); break;
        case 11: w.Matrix(b, inverse(worldView()), true); break;
        // The world-view matrix itself: this name is bound neither inverted nor transposed.
        case 12: w.Matrix(b, worldView(), true); break;
        case 13: w.Matrix(b, worldViewProj(), false); break;
        case 14: w.Matrix(b, inverse(worldViewProj()), true); break;
        case 15: m = inverse(worldViewProj()); D3DXMatrixTranspose(&t, &m); w.Matrix(b, t, true); break;
        case 16:
            c.op->camera->GetPosition(eye);
            // The w of 1 marks a point, so a translation applies to it.
            w.Vector(b, {eye.x, eye.y, eye.z, 1.0f}, true);
            break;
        case 17: {
            c.op->camera->GetPosition(eye);
            const D3DXVECTOR4 in{eye.x, eye.y, eye.z, 1.0f};
            D3DXVECTOR4 out;
            // Brings the eye into object space by the inverse world matrix. With a world that only
            // moves by (10, 0, 0), an eye at (12, 0, 0) becomes (2, 0, 0). The w of 1 in the input
            // is what lets the translation count.
            m = inverse(c.world);
            D3DXVec4Transform(&out, &in, &m);
            w.Vector(b, out, false);
            break;
        }
        default: break;
    }
}

void BindMaterial(BindContext& c, ParameterWriter& w, const ParameterBinding& b) {
    const Material* material = c.op->material;
    // Semantics 28 and 55 read the device record and the operation's colour, so they alone still
    // bind when there is no material. A new case that does not use the material must be added to
    // this test too.
    if (!material && b.semanticId != 55 && b.semanticId != 28) return;
    switch (b.semanticId) {
        case 18: w.Texture(b, ResolveTexture(material->GetColorTexture())); break;
        case 19: w.Texture(b, ResolveTexture(material->GetLuminosityTexture())); break;
        case 23: w.Texture(b, ResolveTexture(material->GetReflectionTexture())); break;
        case 27: w.Texture(b, ResolveTexture(material->GetNormalMap())); break;
        case 28: w.Texture(b, c.record->environmentCube); break;
        // The second false turns off the read-back, so on the effect path this colour is set each
        // time.
        case 42: w.Vector(b, ColorVector(material->GetSurfaceColor()), false, false); break;
        case 43: w.Scalar(b, material->GetLuminosity()); break;
        case 44: w.Scalar(b, material->GetLuminanceScale()); break;
        case 45: w.Scalar(b, material->GetLuminanceBrightnessScale()); break;
        case 47: w.Scalar(b, material->GetSpecularIntensity()); break;
        // Turns glossiness round into a value that falls as gloss rises: 1 gives 0, 0.25 gives
        // 6.75 and 0 gives 9. Input outside 0 to 1 is not clamped.
        case 49: w.Scalar(b, (1.0f - material->GetGlossiness()) * 9.0f); break;
        case 50: w.Scalar(b, material->GetReflectionLevel()); break;
        case 55: w.Vector(b, ColorVector(c.op->color), false); break;
        default: break;
    }
}

// One light's value of a light kind; false when the light lacks it.
bool LightValue(Light* light, int kind, D3DXVECTOR4& out) {
    // The light's getters return 0 on success. On any other result the function returns false
    // before out is written, so the caller can reuse the same slot for the next light.
    XMath::Vector3 v;
    XMath::Color color;
    float a = 0, b = 0;
    switch (kind) {
        case 56:
            if (light->GetPosition(v) != 0) return false;
            out = {v.x, v.y, v.z, 1.0f};
            return true;
        case 57:
            if (light->GetDirection(v) != 0) return false;
            out = {v.x, v.y, v.z, 1.0f};
            return true;
        case 59:
            if (light->GetDiffuseColor(color) != 0) return false;
            out = ColorVector(color);
            return true;
        case 60:
            if (light->GetSpecularColor(color) != 0) return false;
            out = ColorVector(color);
            return true;
        case 61:
            if (light->GetGroundColor(color) != 0) return false;
            out = ColorVector(color);
            return true;
        case 62:
            if (light->GetRange(a) != 0) return false;
            // Single numbers travel in x, from where BindLight picks them for float parameters.
            out = {a, 0, 0, 0};
            return true;
        case 63:
            if (light->GetAttenuation(a) != 0) return false;
            out = {a, 0, 0, 0};
            return true;
        case 64:
            // Needs both numbers: a light with a range but no attenuation counts as lacking the
            // pair.
            if (light->GetRange(a) != 0 || light->GetAttenuation(b) != 0) return false;
            out = {a, b, 0, 0};  // the last two components carry nothing
            return true;
        default:
            return false;
    }
}

// Gathers up to four light values into a packed array and writes them as one value or as an array,
// depending on the binding's element count. The ambient semantic is apart: it comes from the
// scene, not from the operation's lights.
void BindLight(BindContext& c, ParameterWriter& w, const ParameterBinding& b) {
    if (b.semanticId == 58) {
        // Opaque black stands when there is no scene, no ambient light, or the light gives no
        // diffuse colour. Only the first ambient light is used.
        D3DXVECTOR4 ambient{0, 0, 0, 1};
        SceneLookup* scene = GetEngineServices().scene;
        if (scene && scene->GetLightCount(LightType_Ambient) > 0) {
            XMath::Color color;
            if (scene->GetLight(LightType_Ambient, 0)->GetDiffuseColor(color) == 0)
                ambient = ColorVector(color);
        }
        w.Vector(b, ambient, false);
        return;
    }
    const RenderOperation& op = *c.op;
    // Without lights nothing is written, and the parameter keeps the value it last had.
    if (op.lightCount == 0) return;
    // Zero elements means a plain parameter, which looks only at the first light. An array looks
    // at all of the operation's lights, up to the four that values can hold.
    uint32_t n = b.elements == 0 ? 1 : op.lightCount;
    D3DXVECTOR4 values[4];
    uint32_t count = 0;
    for (uint32_t i = 0; i < n && i < 4; ++i) {
        if (!op.lights[i]) continue;
        // The slot advances only on success, which packs the values. If lights 0 and 2 have a
        // position and light 1 does not, slots 0 and 1 hold lights 0 and 2, so an array index is
        // not a light index.
        if (LightValue(op.lights[i], b.semanticId, values[count])) ++count;
    }
    if (count == 0) return;
    // An array never receives more values than it has elements.
    if (b.elements > 0 && count > static_cast<uint32_t>(b.elements)) count = b.elements;
    // These two are plain floats, so x is taken out of each vector. They go through the effect
    // whatever the programType says, and without a read-back comparison.
    if (b.semanticId == 62 || b.semanticId == 63) {
        if (b.elements == 0) {
            c.effect->SetFloat(b.parameter, values[0].x);
        } else {
            float floats[4];
            for (uint32_t i = 0; i < count; ++i) floats[i] = values[i].x;
            c.effect->SetFloatArray(b.parameter, floats, count);
        }
        return;
    }
    if (b.programType == kEffectParameter) {
        if (b.elements == 0)
            c.effect->SetVector(b.parameter, &values[0]);
        else
            c.effect->SetVectorArray(b.parameter, values, count);
    } else if (b.programType == kVertexConstants || b.programType == kPixelConstants) {
        // The vectors lie one after another as four floats each, so the address of the first x
        // serves as the data for count consecutive registers.
        w.Registers(b, &values[0].x, b.elements == 0 ? 1 : count);
    }
}

void ApplySampler(BindContext& c, const SamplerBinding& s) {
    // Stages beyond the device's eight are dropped.
    if (s.samplerId < 0 || s.samplerId > 7) return;
    IDirect3DDevice9* device = c.record->device;
    const auto stage = static_cast<DWORD>(s.samplerId);
    // The lower of the wanted and the device-wide filter wins: a binding asking for 3 on a device
    // set to 1 gets linear filtering with point mips. A negative result matches no case and leaves
    // the stage's filters alone.
    const int filter = s.filter < c.record->textureFilter ? s.filter : c.record->textureFilter;
    switch (filter) {
        case 0:
            device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
            device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
            device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
            break;
        case 1:
            device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
            break;
        case 2:
            device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
            break;
        case 3:
            device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
            // Only minification is anisotropic; magnification and mip selection stay linear.
            device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
            device->SetSamplerState(stage, D3DSAMP_MAXANISOTROPY,
                                    static_cast<DWORD>(c.record->maxAnisotropy));
            break;
        default:
            break;
    }
    TextureAddress u, v;
    // u and v are read only when the material supplies them for this texture type. Otherwise the
    // stage keeps its present addressing.
    if (c.op->material && c.op->material->GetAddressUV(s.textureType, u, v)) {
        device->SetSamplerState(stage, D3DSAMP_ADDRESSU, static_cast<DWORD>(u));
        device->SetSamplerState(stage, D3DSAMP_ADDRESSV, static_cast<DWORD>(v));
    }
}

}  // namespace

bool RenderDevice::BindParameters(const RenderOperation* operation) {
    RenderDeviceRecord& r = *record_;
    Shader* shader = r.modelEffect;
    // Having nothing to bind is not an error, so these early exits report true like a full binding
    // does. The group test must come before the group is looked up, since a negative index would
    // become a huge unsigned one.
    if (!shader || shader->GetCurrentGroup() < 0 || !operation || !operation->camera) return true;
    const TechniqueGroup& group =
        shader->GetTechniqueGroup(static_cast<uint32_t>(shader->GetCurrentGroup()));
    ID3DXEffect* effect = shader->GetEffectEntry(static_cast<uint32_t>(group.effectIndex)).effect;
    if (!effect) return true;

    BindContext c{this, &r, effect, operation, ToD3DX(operation->world), {}, {}};
    const Camera& camera = *operation->camera;
    if (r.renderingCubeFace) {
        c.view = ToD3DX(r.cubeFaceView);
        // A quarter-turn field of view with aspect 1 makes one face cover exactly a sixth of the
        // surroundings, so six faces join without gaps. Only the clip distances still come from
        // the camera.
        D3DXMatrixPerspectiveFovLH(&c.projection, std::numbers::pi_v<float> / 2, 1.0f,
                                   camera.GetNearClip(), camera.GetFarClip());
    } else {
        c.view = ToD3DX(camera.GetView());
        c.projection = ToD3DX(camera.GetProjection());
    }
    if (operation->flags & RenderOperationFlag_IgnoreTranslation)
        c.view.m[3][0] = c.view.m[3][1] = c.view.m[3][2] = 0;

    ParameterWriter w(c);
    // One clock reading ends a phase and starts the next, so the four times add up without gaps.
    // They accumulate in the record over many calls.
    unsigned long start = MillisecondClock();
    for (const ParameterBinding& b : group.transformBindings) BindTransform(c, w, b);
    unsigned long now = MillisecondClock();
    r.bindTransformTime += now - start;
    start = now;
    for (const ParameterBinding& b : group.materialBindings) BindMaterial(c, w, b);
    now = MillisecondClock();
    r.bindMaterialTime += now - start;
    start = now;
    for (const ParameterBinding& b : group.lightBindings) BindLight(c, w, b);
    now = MillisecondClock();
    r.bindLightTime += now - start;
    start = now;
    for (const SamplerBinding& s : group.samplers) ApplySampler(c, s);
    r.bindSamplerTime += MillisecondClock() - start;
    return true;
}

// Forgets what the device is thought to hold by clearing the flags only; the shadow values stay
// but no longer count. Needed once something has changed constants or textures around these
// caches, or a later write could be skipped as redundant while the device holds another value.
void RenderDevice::ClearShaderState() {
    RenderDeviceRecord& r = *record_;
    if (r.vertexShaderConstantSet)
        std::memset(r.vertexShaderConstantSet, 0, sizeof(uint32_t) * r.vertexShaderConstantCount);
    if (r.pixelShaderConstantSet)
        std::memset(r.pixelShaderConstantSet, 0, sizeof(uint32_t) * r.pixelShaderConstantCount);
    for (uint32_t& set : r.boundTextureSet) set = 0;
}

namespace {

// Sends a register range to the device only if it differs from the shadow copy. True means the
// device holds the values, whether or not a call was made; false means the range was refused.
bool WriteRegisters(IDirect3DDevice9* device, float* shadow, uint32_t* valid, uint32_t limit,
                    uint32_t first, const float* data, uint32_t count, bool vertex) {
    // Testing first before subtracting keeps limit - first from wrapping, and no sum is formed
    // that could overflow. With a limit of 32, two registers from 30 fit and three are refused.
    // Missing shadows mean there are no registers to write.
    if (!shadow || !valid || first > limit || count > limit - first) return false;
    bool same = std::memcmp(shadow + size_t{first} * 4, data, size_t{count} * 16) == 0;
    // Equal bytes prove nothing for a register that was never sent or has been forgotten, so each
    // one in the range must also be marked valid.
    for (uint32_t i = 0; i < count && same; ++i) same = valid[first + i] != 0;
    if (same) return true;
    // One differing register causes the whole range to be sent, so the shadow and the flags are
    // updated for the whole range as well.
    std::memcpy(shadow + size_t{first} * 4, data, size_t{count} * 16);
    for (uint32_t i = 0; i < count; ++i) valid[first + i] = 1;
    if (vertex)
        device->SetVertexShaderConstantF(first, data, count);
    else
        device->SetPixelShaderConstantF(first, data, count);
    return true;
}

}  // namespace

bool RenderDevice::SetVertexShaderConstant(uint32_t first, const float* data, uint32_t count) {
    RenderDeviceRecord& r = *record_;
    return WriteRegisters(r.device, r.vertexShaderConstants, r.vertexShaderConstantSet,
                          r.vertexShaderConstantCount, first, data, count, true);
}

bool RenderDevice::SetPixelShaderConstant(uint32_t first, const float* data, uint32_t count) {
    RenderDeviceRecord& r = *record_;
    return WriteRegisters(r.device, r.pixelShaderConstants, r.pixelShaderConstantSet,
                          r.pixelShaderConstantCount, first, data, count, false);
}

bool RenderDevice::SetStageTexture(uint32_t stage, IDirect3DBaseTexture9* texture) {
    RenderDeviceRecord& r = *record_;
    if (stage >= 8) return false;  // outside the cache: dropped
    // The flag tells a stage never set from one set to null. Without it, the first request to
    // clear a stage could be skipped because the cached pointer is null too.
    if (r.boundTextureSet[stage] && r.boundTextures[stage] == texture) return true;
    r.boundTextureSet[stage] = 1;
    r.boundTextures[stage] = texture;
    if (r.device) r.device->SetTexture(stage, texture);
    return true;
}

}  // namespace Farhollow
