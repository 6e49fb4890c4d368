// The lens flare of one bright light source and the shine that floods the screen when the source
// is looked at. Each update tests sample points round the source against the occluders the caller
// named (ray tests against their collision geometry), turns the visible share into an intensity
// that rises and falls at the file's rates, scales the flare's models by it, and keeps a shine
// level drawn as a full-screen additive quad.
//
// The flare's models are drawn through the engine core's camera "FlareCamera", which copies the
// game camera each frame and outlives the flare. Rates, colour and position that neither the file
// nor SetPos gave are 0. The flare owns its models; occluders are borrowed handles.
// Single-threaded.
#pragma once

#include <string>

#include "engine/graphics3d/TessarineApi.h"
#include "engine/graphics3d/core/Geometry.h"
#include "engine/graphics3d/models/Handle.h"
#include "engine/graphics3d/objects/ScreenVertex.h"

class Camera;

namespace Farhollow {

struct FlareRecord;

class TESSARINE_API CFlare {
  public:
    explicit CFlare(const std::string& name = std::string());
    ~CFlare();
    CFlare(const CFlare&) = delete;
    CFlare& operator=(const CFlare&) = delete;

    // Reads the flare file (section "Flare"). 0, or E_FAIL (0x80004005) when the main model
    // cannot be opened (nothing further is read then).
    long Initialize(const char* path);
    long SetPos(XMath::Vector3 position);
    // Occluders; one added twice is tested twice and removed with all its entries.
    long AddCheckObj(Handle<tagModel> model);
    long RemoveCheckObj(Handle<tagModel> model);
    // Visibility, intensity, shine and the placement of the flare's models. 0.
    long Update(Camera& camera, float dt);
    // Queues the flare's models through the flare camera; nothing at intensity 0. 0.
    long Render(Camera& camera);
    // Sets its render states, then draws the shine quad when there is shine. 0.
    long RenderFakeToneMap();
    // Closes the flare's models and forgets occluders and samples. 0.
    long Release();
    const std::string& GetName() const;

    // For tests and tools.
    float GetIntensity() const;
    float GetShine() const;
    const ScreenVertex* GetToneMapQuad() const;

  private:
    FlareRecord* record_;
};

}  // namespace Farhollow
