// The effect manager: timed composite effects bound to one scene. An effect definition is a
// list of parts, each a model that starts at its own time, fades in, holds, fades out and leaves
// the scene; running instances copy a definition's models and are addressed by handles.
//
// Definitions come from an index-table list ("Effects": "Num" and numbered definition file
// names, relative to the list's folder) loaded one definition per InitPump call. The manager
// owns the definitions' template models and every instance's copies, and draws nothing itself:
// the scene draws the part models. Each manager keeps its own loading cursor. Release ends every
// instance and frees its handle slot, so earlier handles answer E_HANDLE afterwards.
// Single-threaded (the game's one thread).
#pragma once

#include "engine/graphics3d/TessarineApi.h"
#include "engine/graphics3d/core/Geometry.h"
#include "engine/graphics3d/models/Handle.h"

namespace Farhollow {

class CMScene;
struct EffectManagerRecord;

constexpr long kEffectBadHandle = static_cast<long>(static_cast<int32_t>(0x80070006u));
constexpr long kEffectFail = static_cast<long>(static_cast<int32_t>(0x80004005u));

class TESSARINE_API CEffect {
  public:
    explicit CEffect(CMScene& scene);
    ~CEffect();
    CEffect(const CEffect&) = delete;
    CEffect& operator=(const CEffect&) = delete;

    // Releases everything, opens the list and remembers its folder. Always 0; an unreadable
    // list loads as an empty one.
    long Init(const char* listPath);
    // Loads list entries until one definition loaded; true once the list is finished. Missing
    // entries, names too long for a 260-character path and unreadable files are skipped.
    bool InitPump();
    // A new instance of definition `id` (parts hidden until their start); null when undefined.
    Handle<tagEffect> Create(unsigned long id);
    // Advances every running instance by dt; ends instances whose parts have all expired. 0.
    long Update(float dt);
    // 0, or kEffectBadHandle.
    long SetWorldMatrix(Handle<tagEffect> h, const XMath::Matrix& matrix);
    // Not clamped here; only the fade-out clamps its result to [0, 1]. 0, or kEffectBadHandle.
    long SetAlpha(Handle<tagEffect> h, float alpha);
    // Ends the instance at once. 0, or kEffectBadHandle.
    long Stop(Handle<tagEffect> h);
    // Ends every instance and unloads every definition. 0.
    long Release();

  protected:
    void SetBasePath(const char* path);
    // Loads one definition file under `id`; kEffectFail when it cannot be opened. An id already
    // stored keeps its definition and the new one is freed with its models.
    long AddSfx(const char* path, unsigned long id);
    // Unloads the definition (running instances keep their copies); an unknown id changes
    // nothing. 0.
    long UnloadSfx(unsigned long id);
    // The number of definitions stored.
    unsigned long GetNextID() const;
    // The model of part `part` of an instance (null handle when there is none), for derived
    // managers that decorate parts.
    Handle<tagModel> GetPartModel(Handle<tagEffect> h, unsigned long part) const;

  private:
    EffectManagerRecord* record_;
};

}  // namespace Farhollow
