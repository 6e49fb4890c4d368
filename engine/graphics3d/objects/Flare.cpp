// Samples are tested in view space with the camera's rotation only (the source is a direction,
// as the sun is): a sample counts when its pixel lies in the viewport and no occluder's box and
// collision geometry stop the ray through that pixel.
#include "engine/graphics3d/objects/Flare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "engine/base/table/IdxRead.h"
#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/core/Core.h"
#include "engine/graphics3d/core/EngineServices.h"
#include "engine/graphics3d/core/GeometryLocal.h"
#include "engine/graphics3d/core/ResultCodes.h"
#include "engine/graphics3d/objects/ModelDescription.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/objects/ObjectsLocal.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "platform/d3d9/D3DXTransforms.h"
#include "platform/d3d9/d3d9.h"

namespace Farhollow {
namespace {

// The longest step any rate is applied for, in the caller's time unit.
constexpr float kMaxStep = 48;

}  // namespace

// Named outside the unnamed namespace: the record that holds them is the library's own type.
struct FlareSample {
    // Added to the source in view space, so the pattern of samples turns with the camera and stays
    // facing it.
    XMath::Vector3 offset;
    // This sample's share in the visible fraction, relative to totalWeight.
    int32_t weight;
};

struct FlareRecord {
    // Models that can hide the source. They belong to the caller: the flare never closes them.
    std::vector<Handle<tagModel>> checkModels;
    // The shown check models and their inverse world matrices, gathered once per update (kept
    // here so the list keeps its capacity between frames).
    struct Occluder {
        Handle<tagModel> model;
        D3DXMATRIX inverseWorld;
    };
    std::vector<Occluder> occluders;
    std::vector<FlareSample> samples;
    // Opened and closed by the flare. Entry 0 is the main model and must open; the extra ones may
    // be null.
    std::vector<Handle<tagModel>> models;
    XMath::Vector3 position{0, 0, 0};
    // Sum of the sample weights, the divisor for the visible fraction; 0 leaves the intensity
    // unchanged.
    float totalWeight = 0;
    float intensity = 1.0f;
    // In squared pixels. It is a divisor in Update, so the default is 1 and not 0.
    float shinyRadiusSq = 1.0f;
    // Peak strength of the screen glow; 0 switches the glow off.
    float shinyLv = 0;
    float shinyDec = 0;
    float flareInc = 0;
    float flareDec = 0;
    XMath::Color shinyColor{0, 0, 0, 0};
    ScreenVertex toneMapQuad[4] = {{0, 0, 0, 0, 0x00FFFFFF}, {0, 0, 0, 0, 0x00FFFFFF},
                                   {0, 0, 0, 0, 0x00FFFFFF}, {0, 0, 0, 0, 0x00FFFFFF}};
    float shine = 0;
    // Created once and then reused; Render copies the caller's camera into it.
    Camera* flareCamera = nullptr;
    std::string name;
};

namespace {

// Leaves out the translation row, as a direction must not move with the matrix's position.
XMath::Vector3 TransformNormal(const XMath::Vector3& p, const D3DXMATRIX& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2]};
}

// Leaves `out` untouched when the key is missing, which is how the settings keep their defaults.
bool ReadFloatKey(const CIdxRead& table, const char* key, float& out) {
    const char* text = table.GetStrFromKey(key);
    if (!text) return false;
    out = static_cast<float>(std::atof(text));
    return true;
}

}  // namespace

CFlare::CFlare(const std::string& name) : record_(new FlareRecord) { record_->name = name; }

CFlare::~CFlare() {
    Release();
    delete record_;
}

// Samples are appended, while totalWeight is the sum of this run only, so an earlier set has to be
// cleared by Release before Initialize runs again.
long CFlare::Initialize(const char* path) {
    FlareRecord& r = *record_;
    CIdxRead table;
    try {
        if (path && table.Open(path)) table.OpenSection("Flare");
    } catch (const std::exception&) {
        // The reads below go on with a closed table; without a main model the function then
        // returns kFail.
        table.Close();
    }
    std::string directory;
    if (path && std::strlen(path) < kPathBufferSize)
        directory.assign(path, PathPrefixLength(path, true, true));
    const int extra = std::clamp(table.GetIntFromKey("ModelExNum"), 0, 65535);
    // One more than the extras, because the main model takes index 0.
    r.models.assign(static_cast<std::size_t>(extra) + 1, Handle<tagModel>());
    const auto open = [&](const char* key) {
        const char* file = table.GetStrFromKey(key);
        if (!file || directory.size() + std::strlen(file) >= kPathBufferSize)
            return Handle<tagModel>();
        return Objects().OpenMObj((directory + file).c_str());
    };
    r.models[0] = open("Model");
    // Stops before the settings and samples are read, so a flare without its main model has no
    // samples.
    if (r.models[0].IsNull()) return kFail;
    for (int i = 1; i <= extra; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "%s%d", "Model", i);
        r.models[static_cast<std::size_t>(i)] = open(key);
    }
    float radius;
    // Given in pixels and stored squared: 200 becomes 40000.
    if (ReadFloatKey(table, "ShinyRadius", radius)) r.shinyRadiusSq = radius * radius;
    ReadFloatKey(table, "ShinyLv", r.shinyLv);
    ReadFloatKey(table, "ShinyDec", r.shinyDec);
    if (const char* text = table.GetStrFromKey("ShinyColor")) {
        int red = 0, green = 0, blue = 0;
        // The alpha stays 0 here, because Update writes the current shine into it.
        if (std::sscanf(text, "%d,%d,%d", &red, &green, &blue) == 3)
            r.shinyColor = {red / 255.0f, green / 255.0f, blue / 255.0f, 0};
    }
    ReadFloatKey(table, "FlareInc", r.flareInc);
    ReadFloatKey(table, "FlareDec", r.flareDec);
    const int count = std::clamp(table.GetIntFromKey("Num"), 0, 65536);
    float sum = 0;
    XMath::Vector3 offset{0, 0, 0};
    // Samples sit ten entries apart: sample 2 has its offset at entry 20 and its weight at 21.
    for (int k = 0; k < count; ++k) {
        // A missing offset keeps the previous sample's.
        if (const char* text = table.GetStrFromIdx(10 * k)) {
            float x = 0, y = 0, z = 0;
            // Components that do not parse stay 0.
            std::sscanf(text, "%f,%f,%f", &x, &y, &z);
            offset = {x, y, z};
        }
        const int32_t weight = table.GetIntFromIdx(10 * k + 1);
        sum += static_cast<float>(weight);
        r.samples.push_back({offset, weight});
    }
    r.totalWeight = sum;
    // Kept across repeated calls, so one flare does not create a second camera.
    if (!r.flareCamera) r.flareCamera = Core::getSingleton().CreateCamera("FlareCamera", 0x80000000u);
    return 0;
}

long CFlare::SetPos(XMath::Vector3 position) {
    record_->position = position;
    return 0;
}

// A model added twice is tested twice; RemoveCheckObj takes out every copy at once.
long CFlare::AddCheckObj(Handle<tagModel> model) {
    record_->checkModels.push_back(model);
    return 0;
}

long CFlare::RemoveCheckObj(Handle<tagModel> model) {
    auto& list = record_->checkModels;
    list.erase(std::remove(list.begin(), list.end(), model), list.end());
    return 0;
}

// First finds which samples can be seen, then moves the glow and the intensity towards the result,
// and finally scales and places the models. The glow must come before the intensity, because it
// looks at the intensity of the previous call.
long CFlare::Update(Camera& camera, float dt) {
    FlareRecord& r = *record_;
    CMObjMgr& objects = Objects();
    const D3DXMATRIX view = XMath::ToD3DX(camera.GetView());
    D3DXMATRIX rotation = view;
    // Without the translation the source keeps its direction however far the camera travels.
    rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0;
    const D3DXMATRIX projection = XMath::ToD3DX(camera.GetProjection());
    D3DVIEWPORT9 viewport{0, 0, 640, 480, 0, 1};
    if (IDirect3DDevice9* d = CurrentDevice()) d->GetViewport(&viewport);
    const float width = static_cast<float>(viewport.Width), height = static_cast<float>(viewport.Height);

    float visible = 0, shineSum = 0;
    // Splits the peak evenly, so the glow reaches shinyLv when all samples are visible at the
    // screen centre. Four samples at 0.8 give 0.2 each.
    const float k = r.samples.empty() ? 0 : r.shinyLv / static_cast<float>(r.samples.size());
    const XMath::Vector3 source = XMath::TransformPoint(r.position, XMath::FromD3DX(rotation));
    // Behind the camera nothing is sampled; visible stays 0 and the flare fades out.
    if (source.z >= 0) {
        D3DXMATRIX inverseView;
        // Uses the full view matrix, translation included, because the rays to the occluders start
        // at the real eye position.
        D3DXMatrixInverse(&inverseView, nullptr, &view);
        const XMath::Vector3 eyeWorld =
            XMath::TransformPoint({0, 0, 0}, XMath::FromD3DX(inverseView));
        r.occluders.clear();
        for (const Handle<tagModel> h : r.checkModels) {
            XMath::Matrix world;
            // Hidden models, and handles whose matrix cannot be read, do not block the light.
            if (objects.GetWorldMatrix(h, world) != 0 || !objects.IsShow(h)) continue;
            const D3DXMATRIX w = XMath::ToD3DX(world);
            D3DXMATRIX inverseWorld;
            // A world matrix without an inverse, such as one scaled to zero, gives no ray in model
            // space, so the model is left out.
            if (D3DXMatrixInverse(&inverseWorld, nullptr, &w)) r.occluders.push_back({h, inverseWorld});
        }
        for (const FlareSample& s : r.samples) {
            const XMath::Vector3 q{s.offset.x + source.x, s.offset.y + source.y, s.offset.z + source.z};
            const float cx = q.x * projection.m[0][0] + q.y * projection.m[1][0] + q.z * projection.m[2][0] + projection.m[3][0];
            const float cy = q.x * projection.m[0][1] + q.y * projection.m[1][1] + q.z * projection.m[2][1] + projection.m[3][1];
            const float cw = q.x * projection.m[0][3] + q.y * projection.m[1][3] + q.z * projection.m[2][3] + projection.m[3][3];
            if (cw == 0) continue;
            const float px = viewport.X + (1 + cx / cw) * width * 0.5f;
            const float py = viewport.Y + (1 - cy / cw) * height * 0.5f;
            // Converting a float that does not fit into a long is undefined, so extreme results go
            // first; 1e9 still fits 32 bits.
            if (!std::isfinite(px) || !std::isfinite(py) || std::fabs(px) > 1e9f || std::fabs(py) > 1e9f)
                continue;
            const long sx = static_cast<long>(px), sy = static_cast<long>(py);
            if (sx < static_cast<long>(viewport.X) || sy < static_cast<long>(viewport.Y) ||
                sx >= static_cast<long>(viewport.Width) || sy >= static_cast<long>(viewport.Height))
                continue;
            // Undoes the projection for the whole pixel at view depth 1. At a width of 640, sx =
            // 480 gives 0.5 before the division by the projection's scale.
            const XMath::Vector3 direction{(2.0f * sx / width - 1) / projection.m[0][0],
                                           -(2.0f * sy / height - 1) / projection.m[1][1], 1};
            const XMath::Vector3 dirWorld = TransformNormal(direction, inverseView);
            bool occluded = false;
            for (const auto& [h, inverseWorld] : r.occluders) {
                // The ray is brought into the model's space rather than the model into the world,
                // so one matrix per occluder is enough for every sample.
                const XMath::Line line(
                    XMath::TransformPoint(eyeWorld, XMath::FromD3DX(inverseWorld)),
                    TransformNormal(dirWorld, inverseWorld));
                float t = 0;
                // The box test comes first, so the collision geometry is searched only for rays
                // that pass the box. Any hit counts; the distance t is not used.
                if (objects.IntersectBox(h, line) && objects.IntersectCollision(h, line, &t)) {
                    occluded = true;
                    break;
                }
            }
            if (occluded) continue;
            visible += static_cast<float>(s.weight);
            if (r.shinyLv != 0) {
                const float hx = static_cast<float>(viewport.Width / 2), hy = static_cast<float>(viewport.Height / 2);
                const float dSq = (px - hx) * (px - hx) + (py - hy) * (py - hy);
                // Falls linearly with the squared distance from the screen centre: with a radius
                // of 200, a sample 100 pixels away gives 0.75 of its share.
                shineSum += std::max(r.shinyRadiusSq - dSq, 0.0f) / r.shinyRadiusSq * k;
            }
        }
    }
    // After a long pause the rates act for 48 units at most, so a dt of 100 does not make the
    // flare jump.
    const float step = std::min(dt, kMaxStep);
    if (r.shinyLv != 0) {
        // A source coming back after being wholly hidden flashes at full strength, wherever it is
        // on the screen.
        if (r.intensity <= 0 && visible != 0) shineSum = r.shinyLv;
        if (shineSum != 0) {
            r.shine = shineSum;
        } else {
            const float fall = step * r.shinyDec;
            r.shine -= fall;
            if (r.shine < 0)
                r.shine = 0;
            else
                r.shine -= fall;
        }
        r.shinyColor.a = r.shine;
        // Shifts the tint towards white as the glow nears its peak: at half strength a channel of
        // 0.2 becomes 0.6, and at full strength 1.
        const float t = r.shine / r.shinyLv;
        const uint32_t colour = ColorByte(r.shine) << 24 |
                                ColorByte(r.shinyColor.r + (1 - r.shinyColor.r) * t) << 16 |
                                ColorByte(r.shinyColor.g + (1 - r.shinyColor.g) * t) << 8 |
                                ColorByte(r.shinyColor.b + (1 - r.shinyColor.b) * t);
        // Top left, top right, bottom left, bottom right: the order a two-triangle strip needs to
        // cover the viewport.
        const float corners[4][2] = {{0, 0}, {width - 0.5f, 0}, {0, height - 0.5f}, {width - 0.5f, height - 0.5f}};
        for (int i = 0; i < 4; ++i) {
            r.toneMapQuad[i].x = corners[i][0];
            r.toneMapQuad[i].y = corners[i][1];
            r.toneMapQuad[i].color = colour;
        }
    } else {
        r.shine = 0;
    }
    if (r.totalWeight != 0) {
        const float v = visible / r.totalWeight;
        // Closes a part of the gap in each step. From 1 towards 0.25 with step 16 and rate 0.01 it
        // takes off 0.16 * 0.75, giving 0.88. Capping the factor at 1 prevents overshooting.
        if (v < r.intensity) r.intensity -= (r.intensity - v) * std::min(step * r.flareDec, 1.0f);
        if (v > r.intensity) r.intensity += (v - r.intensity) * std::min(step * r.flareInc, 1.0f);
        r.intensity = std::min(r.intensity, 1.0f);
        // An approach by fractions would not reach 0 by itself, yet Render skips the flare only at
        // exactly 0 and the flash above waits for it.
        if (r.intensity <= 0.01f) r.intensity = 0;
    }
    // The intensity acts as a scale in x and y, so a dimmer flare is drawn smaller; z keeps its
    // size.
    const XMath::Matrix placement{{{r.intensity, 0, 0, 0},
                                   {0, r.intensity, 0, 0},
                                   {0, 0, 1, 0},
                                   {r.position.x, r.position.y, r.position.z, 1}}};
    for (const Handle<tagModel> h : r.models) {
        objects.SetWorldMatrix(h, placement);
        objects.Update(h);
    }
    return 0;
}

// Needs Update first in the frame, as that sets the models' scale and position. It draws nothing
// before Initialize has created the camera.
long CFlare::Render(Camera& camera) {
    FlareRecord& r = *record_;
    if (r.intensity == 0 || !r.flareCamera) return 0;
    float fovY, aspect, zNear, zFar;
    camera.GetProjection(fovY, aspect, zNear, zFar);
    // Copies the lens and the view each time, so the flare's own camera follows the one passed in.
    r.flareCamera->SetProjection(fovY, aspect, zNear, zFar);
    XMath::Vector3 eye, at, up;
    camera.GetView(eye, at, up);
    r.flareCamera->SetView(eye, at, up);
    // The translation is ignored, in line with Update, which treats the position as a direction.
    for (const Handle<tagModel> h : r.models)
        Objects().Render(h, 0, *r.flareCamera, Priority_2, RenderOperationFlag_IgnoreTranslation);
    return 0;
}

long CFlare::RenderFakeToneMap() {
    FlareRecord& r = *record_;
    IDirect3DDevice9* d = CurrentDevice();
    if (!d) return 0;
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    // The states above are already changed at this point, even though nothing is drawn without a
    // glow.
    if (r.shine == 0) return 0;
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    // Adds the glow colour, weighted by its alpha, to the picture, so the quad can brighten pixels
    // but not darken them.
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetTexture(0, nullptr);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    // Two triangles from the four corners that Update filled in.
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, r.toneMapQuad, sizeof(ScreenVertex));
    return 0;
}

long CFlare::Release() {
    FlareRecord& r = *record_;
    // Once the core is gone there is no model manager left to close the handles with.
    if (Core::getSingletonPtr())
        for (const Handle<tagModel> h : r.models) Objects().CloseMObj(h);
    r.checkModels.clear();
    r.samples.clear();
    return 0;
}

const std::string& CFlare::GetName() const { return record_->name; }
float CFlare::GetIntensity() const { return record_->intensity; }
float CFlare::GetShine() const { return record_->shine; }
// Points into the record, so it is valid as long as the flare exists; its contents change with
// Update.
const ScreenVertex* CFlare::GetToneMapQuad() const { return record_->toneMapQuad; }

}  // namespace Farhollow
