// Instances live in the handle table's slots by value; `running` keeps their creation order for
// Update. Part models are reached only through the model manager, so a closed or never opened
// model is skipped by every call on it.
#include "engine/graphics3d/objects/Effect.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "engine/base/table/IdxRead.h"
#include "engine/graphics3d/core/Core.h"
#include "engine/graphics3d/objects/ModelDescription.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/objects/ObjectsLocal.h"
#include "engine/graphics3d/objects/Scene.h"

namespace Farhollow {
namespace {

// The game's path buffers hold 260 characters with the terminator.
// A definition holds at most this many parts; larger counts are read as this many.
constexpr int kMaxParts = 65536;

}  // namespace

// Serves both as the template in a definition and as the live part of an instance. Times are in
// the unit of Update's dt, and startTime counts from the creation of the instance.
struct EffectPart {
    float startTime = 0;
    float fadeInTime = 0;
    float holdTime = 0;   // 0: the part never expires
    float fadeOutTime = 0;
    // -1 means that no animation is started.
    int32_t animation = -1;
    Handle<tagModel> model;
    // Goes true once and stays so, which makes the start actions run a single time per instance.
    bool started = false;
    // Pairs each AddObj with one RemoveObj.
    bool inScene = false;
};

// In a definition only the parts matter; elapsed and alpha are used in running instances.
struct EffectRecord {
    float elapsed = 0;
    float alpha = 1.0f;
    std::vector<EffectPart> parts;
};

struct EffectManagerRecord {
    explicit EffectManagerRecord(CMScene& s) : scene(s) {}
    // Stays open between InitPump calls, which read one entry after another from it.
    CIdxRead listReader;
    CMScene& scene;
    // Keyed by the entry's position in the list, so a skipped entry leaves a gap and does not
    // shift the ids behind it.
    std::map<uint32_t, EffectRecord> definitions;
    HandleTable<tagEffect, EffectRecord> instances;
    // Holds the live handles. Create appends and Stop erases in place, which keeps the creation
    // order.
    std::vector<Handle<tagEffect>> running;
    // Put in front of the definition names and of the model names inside them alike.
    std::string basePath;
    uint32_t pumpIndex = 0;  // next list entry; 0: no load in progress
    int32_t pumpCount = 0;
};

namespace {

// A missing entry reads as 0, which for a hold time means that the part never expires.
float ReadFloat(const CIdxRead& table, int n) {
    const char* text = table.GetStrFromIdx(n);
    return text ? static_cast<float>(std::atof(text)) : 0.0f;
}

void CloseParts(std::vector<EffectPart>& parts) {
    // After the core has gone its models have gone with it.
    if (Core::getSingletonPtr())
        for (EffectPart& p : parts) Objects().CloseMObj(p.model);
    parts.clear();
}

}  // namespace

CEffect::CEffect(CMScene& scene) : record_(new EffectManagerRecord(scene)) {}

// Release comes first, because it needs the record to close the models of instances and
// definitions.
CEffect::~CEffect() {
    Release();
    delete record_;
}

// A null or overlong path clears the base, after which names are used just as they stand in the
// tables.
void CEffect::SetBasePath(const char* path) {
    if (!path || std::strlen(path) >= kPathBufferSize) {
        record_->basePath.clear();
        return;
    }
    record_->basePath.assign(path, PathPrefixLength(path, true, true));
}

// Old content goes first, so ids from an earlier list cannot block those of the new one: AddSfx
// keeps the first definition stored under an id.
long CEffect::Init(const char* listPath) {
    Release();
    EffectManagerRecord& r = *record_;
    r.listReader.Close();
    r.pumpIndex = 0;
    r.pumpCount = 0;
    try {
        if (listPath && r.listReader.Open(listPath)) r.listReader.OpenSection("Effects");
    } catch (const std::exception&) {
        // An old binary table reads as an empty list.
        r.listReader.Close();
    }
    SetBasePath(listPath);
    return 0;
}

// With Num = 3 the calls load entries 0, 1 and 2 and return false, false, true. If entry 1 cannot
// be read, the second call goes straight on to entry 2 and returns true.
bool CEffect::InitPump() {
    EffectManagerRecord& r = *record_;
    // The count is read only at the start of a pass; an index of 0 marks that start.
    if (r.pumpIndex == 0) r.pumpCount = r.listReader.GetIntFromKey("Num");
    for (;;) {
        long result = kEffectFail;
        const char* name = r.listReader.GetStrFromIdx(static_cast<int>(r.pumpIndex));
        if (name && r.basePath.size() + std::strlen(name) < kPathBufferSize)
            result = AddSfx((r.basePath + name).c_str(), r.pumpIndex);
        ++r.pumpIndex;
        // Compared in 64 bits, because the index is unsigned and the count may be negative: in 32
        // bits a negative count would turn into a huge one.
        if (static_cast<int64_t>(r.pumpIndex) >= r.pumpCount) {
            // Back to the idle state, so a further call would begin the list again from entry 0.
            r.pumpIndex = 0;
            r.pumpCount = 0;
            return true;
        }
        if (result != kEffectFail) return false;
    }
}

// Builds the whole definition before touching the map, so an unreadable file stores nothing.
long CEffect::AddSfx(const char* path, unsigned long id) {
    EffectManagerRecord& r = *record_;
    CIdxRead table;
    try {
        if (!path || !table.Open(path)) return kEffectFail;
    } catch (const std::exception&) {
        return kEffectFail;
    }
    table.OpenSection("Description");
    // Clamped before the resize, so a negative or huge number in the file cannot ask for an absurd
    // amount of memory.
    const int count = std::clamp(table.GetIntFromKey("Num"), 0, kMaxParts);
    EffectRecord definition;
    definition.parts.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        EffectPart& part = definition.parts[static_cast<std::size_t>(i)];
        char section[32];
        std::snprintf(section, sizeof section, "Effect%d", i);
        // A missing part section leaves a part that shows nothing and starts no animation.
        if (!table.OpenSection(section)) continue;
        part.startTime = ReadFloat(table, 1);
        part.fadeInTime = ReadFloat(table, 2);
        part.holdTime = ReadFloat(table, 3);
        part.fadeOutTime = ReadFloat(table, 4);
        part.animation = table.GetIntFromIdx(5);
        const char* model = table.GetStrFromIdx(0);
        // Without a usable model name the handle stays null, but the part keeps its times and
        // still counts towards the life of the effect.
        if (model && r.basePath.size() + std::strlen(model) < kPathBufferSize)
            part.model = Objects().OpenMObj((r.basePath + model).c_str());
    }
    // Tries the id with an empty record first. If it is taken, the models just opened have to be
    // closed here, since nothing else holds their handles; the result is still 0.
    const auto [it, inserted] = r.definitions.emplace(static_cast<uint32_t>(id), EffectRecord{});
    if (!inserted) {
        CloseParts(definition.parts);
        return 0;
    }
    it->second = std::move(definition);
    return 0;
}

long CEffect::UnloadSfx(unsigned long id) {
    auto it = record_->definitions.find(static_cast<uint32_t>(id));
    if (it == record_->definitions.end()) return 0;
    CloseParts(it->second.parts);
    record_->definitions.erase(it);
    return 0;
}

unsigned long CEffect::GetNextID() const { return record_->definitions.size(); }

// Copies the parts and gives each its own model, so instances animate and fade independently and
// outlive an unload of the definition.
Handle<tagEffect> CEffect::Create(unsigned long id) {
    EffectManagerRecord& r = *record_;
    const auto it = r.definitions.find(static_cast<uint32_t>(id));
    if (it == r.definitions.end()) return {};
    EffectRecord instance;
    instance.parts = it->second.parts;
    for (EffectPart& p : instance.parts) {
        p.started = p.inScene = false;
        // Must replace the handle copied from the definition, otherwise ending this instance would
        // close the template's model.
        p.model = Objects().CopyMObj(p.model);
        if (!p.model.IsNull()) Objects().SetEffect(p.model, Effect_Hide, 0);
    }
    Handle<tagEffect> h;
    EffectRecord* slot = r.instances.Acquire(h);
    // No slot was available: the model copies belong to nobody yet, so they are closed before the
    // null handle is returned.
    if (!slot) {
        CloseParts(instance.parts);
        return {};
    }
    *slot = std::move(instance);
    r.running.push_back(h);
    return h;
}

long CEffect::Update(float dt) {
    EffectManagerRecord& r = *record_;
    CMObjMgr& objects = Objects();
    // Ending an instance edits `running`: walk a snapshot.
    const std::vector<Handle<tagEffect>> snapshot = r.running;
    for (const Handle<tagEffect> h : snapshot) {
        // A handle in the snapshot may have ended since it was taken; it then resolves to null and
        // is skipped.
        EffectRecord* e = r.instances.Resolve(h);
        if (!e) continue;
        e->elapsed += dt;
        // Stays true only if every part has started and run out. An instance without parts
        // therefore ends at its first Update.
        bool finished = true;
        for (EffectPart& p : e->parts) {
            const float t = e->elapsed - p.startTime;
            if (!p.started && t >= 0) {
                p.started = true;
                // Create left the model under Effect_Hide; this replaces that as the part begins.
                objects.SetEffect(p.model, Effect_Stop, 0);
                if (p.animation != -1)
                    objects.SetAnimation(p.model, static_cast<unsigned long>(p.animation),
                                         Animation_Play, p.holdTime);
            }
            if (!p.started) {
                finished = false;
                continue;
            }
            // With fade-in 100, hold 200 and fade-out 100 a part lives for t from 0 up to 400, at
            // half alpha at 50 and at 350. A hold of 0 keeps it, so only Stop or Release ends the
            // instance. A step that jumps past the whole span never shows the part.
            if (p.holdTime == 0 || t < p.fadeInTime + p.holdTime + p.fadeOutTime) {
                finished = false;
                const float A = e->alpha;
                float a = A;
                if (t < p.fadeInTime) a = p.fadeInTime == 0 ? A : (t / p.fadeInTime) * A;
                if (p.holdTime != 0 && t >= p.fadeInTime + p.holdTime) {
                    a = p.fadeOutTime == 0
                            ? A
                            : (1 - (t - p.fadeInTime - p.holdTime) / p.fadeOutTime) * A;
                    a = std::clamp(a, 0.0f, 1.0f);
                }
                // Added on the first visible update rather than in Create, so parts still waiting
                // cost the scene nothing.
                if (!p.inScene) {
                    r.scene.AddObj(p.model, true);
                    p.inScene = true;
                }
                XMath::Color colour{1, 1, 1, a};
                objects.SetColor(p.model, colour);
                objects.UpdateMotion(p.model, dt);
                objects.UpdateEffect(p.model, dt);
                // Comes after motion and effect, so that the boundary reflects this frame's state.
                objects.ComputeBoundary(p.model);
            } else if (p.inScene) {
                // Only leaves the scene; the model stays open until the whole instance is stopped.
                r.scene.RemoveObj(p.model);
                p.inScene = false;
            }
        }
        // Must be the last use of e: Stop empties the record and frees its slot.
        if (finished) Stop(h);
    }
    return 0;
}

// Reaches parts that have not started too, so they appear in the right place later.
long CEffect::SetWorldMatrix(Handle<tagEffect> h, const XMath::Matrix& matrix) {
    EffectRecord* e = record_->instances.Resolve(h);
    if (!e) return kEffectBadHandle;
    for (const EffectPart& p : e->parts) Objects().SetWorldMatrix(p.model, matrix);
    return 0;
}

// Takes effect at the next Update, which multiplies each part's fade by it.
long CEffect::SetAlpha(Handle<tagEffect> h, float alpha) {
    EffectRecord* e = record_->instances.Resolve(h);
    if (!e) return kEffectBadHandle;
    e->alpha = alpha;
    return 0;
}

// Parts leave the scene before their models are closed, so the scene is not left holding a closed
// handle. The slot is freed last, once its record has been emptied.
long CEffect::Stop(Handle<tagEffect> h) {
    EffectManagerRecord& r = *record_;
    EffectRecord* e = r.instances.Resolve(h);
    if (!e) return kEffectBadHandle;
    for (EffectPart& p : e->parts)
        if (p.inScene) r.scene.RemoveObj(p.model);
    CloseParts(e->parts);
    *e = EffectRecord{};
    r.instances.Free(h);
    const auto it = std::find(r.running.begin(), r.running.end(), h);
    if (it != r.running.end()) r.running.erase(it);
    return 0;
}

// Can walk `running` directly, unlike Update, because nothing in the loop edits the list; it is
// cleared afterwards.
long CEffect::Release() {
    EffectManagerRecord& r = *record_;
    for (const Handle<tagEffect> h : r.running) {
        EffectRecord* e = r.instances.Resolve(h);
        if (!e) continue;
        CloseParts(e->parts);
        *e = EffectRecord{};
        // Freed as well, so that old handles answer E_HANDLE instead of reaching nothing.
        r.instances.Free(h);
    }
    r.running.clear();
    for (auto& [id, definition] : r.definitions) CloseParts(definition.parts);
    r.definitions.clear();
    return 0;
}

// The instance still owns the model, so the caller must not close the handle. It goes stale when
// the instance ends.
Handle<tagModel> CEffect::GetPartModel(Handle<tagEffect> h, unsigned long part) const {
    const EffectRecord* e = record_->instances.Resolve(h);
    if (!e || part >= e->parts.size()) return {};
    return e->parts[part].model;
}

}  // namespace Farhollow
