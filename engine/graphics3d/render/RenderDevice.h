// The engine's drawing back end: the game's Direct3D 9 device, the device resources registered
// with it and the device-loss protocol around a reset.
//
// Calling order: Initialize once the device exists; around every device reset Invalidate before
// and Validate after; Release (or destruction) last. Invalidate calls Invalidate on every
// registered resource and Validate calls Restore, both in registration order. The render device
// is used from one thread and takes no locks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/graphics3d/TessarineApi.h"
#include "engine/graphics3d/core/Iterators.h"
#include "engine/graphics3d/core/Geometry.h"
#include "engine/graphics3d/render/RenderQueue.h"
#include "platform/d3d9/d3d9.h"

class Camera;

namespace Farhollow {

class Resource;
class Shader;
class CDrawContainer;
class RenderObject;
struct RenderDeviceRecord;

class TESSARINE_API RenderDevice {
  public:
    RenderDevice();
    ~RenderDevice();
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    // Holds one reference on the device until Release; resources registered before stay
    // registered. The configuration name is looked up beside the executable (an absolute name is
    // tried there first, then as given); when no file is found the device stays held but not
    // valid. A null device only drops the previous one.
    void Initialize(IDirect3DDevice9* device, const std::string& configurationName);
    // Invalidate, free the shader-constant shadows, drop the device reference. Repeating it, or
    // calling it before Initialize, does nothing.
    void Release();
    // Before a device reset: every resource's Invalidate, then the device's own objects. Nothing
    // without a device.
    void Invalidate();
    // After a successful reset: every resource's Restore, then valid again. Nothing when valid or
    // without a device.
    void Validate();
    bool IsValid() const;
    // No reference is added.
    IDirect3DDevice9* GetDevicePtr() const;

    // Appends without a duplicate check; always true.
    bool AddResource(Resource* resource);
    // Removes the first entry equal to the resource; false when it is not registered.
    bool RemoveResource(Resource* resource);
    // Registered resources, in registration order (for inspection).
    uint32_t GetResourceCount() const;
    Resource* GetResource(uint32_t index) const;

    // Device limits read by Initialize: 0xFFFF each before it.
    uint32_t GetMaxVertexIndex() const;
    uint32_t GetMaxPrimitiveCount() const;
    // Float constant registers: the device's vertex-shader count; 32 for pixel shader 2.0 and
    // later, 8 for 1.1 and later, else 0.
    uint32_t GetVertexShaderConstantCount() const;
    uint32_t GetPixelShaderConstantCount() const;

    // Render options: named quality switches whose allowed values follow the device's
    // capabilities. Initialize builds them; a value that is set is stored and only takes effect
    // at the next ApplyOptions (which Validate also runs after every reset). Names and values
    // compare exactly.
    //
    // Rebuilds the list from the device; false (list empty) without a device.
    bool MakeOptions();
    // The allowed values in order; empty for an unknown name.
    VectorIterator<std::vector<std::string>> GetValidParameters(const std::string& name);
    bool IsValidParameter(const std::string& name, const std::string& value) const;
    // The current value; the shared empty string for an unknown name or before a value is set.
    const std::string& GetCurrentParameter(const std::string& name) const;
    // E_NOTIMPL for an unknown name; E_INVALIDARG for a value not allowed or a fixed option and
    // fixed false (nothing changes). Else stores the value, the fixed flag becomes `fixed`, 0.
    long SetOptionParameter(const std::string& name, const std::string& value, bool fixed);
    // Turns the current values into the device's flags and objects (shared dynamic vertex
    // buffer, occlusion query, environment map, glare targets). Objects that cannot be made turn
    // their option "Off" instead. Safe to repeat; always 0.
    long ApplyOptions();
    // Returns the name it is given.
    const std::string& GetValidTechniqueName(const std::string& name) const;

    // Glare controls. SetGlareType sets the option "Glare Type" (a value not allowed keeps the
    // old one) and selects the style of the option's value; the targets are not rebuilt.
    // Always 0.
    long SetGlareType(const std::string& glareType);
    // The final pass's glare parameters become (c, d, a, b); e turns stars that follow rotation.
    void SetGlareParameters(float a, float b, float c, float d, float e);
    void ToggleToneMap();
    void ToggleBlueShift();
    // By 0.01, kept within [0, 1].
    void IncreaseKeyValue();
    void DecreaseKeyValue();

    void SetElapsedTime(float time);
    float GetElapsedTime() const;

    unsigned long GetDrawPrimitiveCallCount() const;
    unsigned long GetDrawTriangleCount() const;
    unsigned long GetExecuteCallCount() const;
    unsigned long GetTechniqueChangeCount() const;
    unsigned long GetExecuteTime() const;
    unsigned long GetQueryGetDataTime() const;
    unsigned long GetBindParameterTime() const;
    unsigned long GetBindTransformTime() const;
    unsigned long GetBindMaterialTime() const;
    unsigned long GetBindLightTime() const;
    unsigned long GetBindSamplerTime() const;
    unsigned long GetQueuedOperations() const;
    unsigned long GetExecutedOperations() const;
    unsigned long GetQueueTime() const;
    unsigned long GetSceneRenderTime() const;
    unsigned long GetSceneObjNum() const;
    void AddSceneRenderTime(unsigned long milliseconds);
    void AddSceneObjNum(unsigned long count);

    // Appends one operation to the queue of (camera, phase, priority) and returns `reference`
    // when it is not null, else the new operation. A camera that is not registered queues
    // nothing (null, or `reference`). With null lights the light count is 0; at most four
    // lights are kept.
    RenderOperation* Queue(RenderPhase phase, unsigned int phasePass, RenderPriority priority,
                           const Camera* camera, const XMath::Matrix* world,
                           const SubMesh* subMesh, const Material* material, int technique,
                           unsigned int pass, Light* const* lights, unsigned int lightCount,
                           const XMath::Color& color, unsigned long flags,
                           RenderOperation* reference);

    // Turns the container's sub-meshes into operations of the model technique named by their
    // materials (see MeshRendering.cpp). Always 0.
    long RenderMesh(const RenderObject& object, const CDrawContainer* container,
                    const Camera& camera, const XMath::Matrix& world, RenderPriority priority,
                    RenderOperationFlag flags);

    // Draws the frame: every registered camera's queues, in camera priority order, then clears
    // the queues. Between the device's BeginScene and EndScene.
    void Execute();
    // The final-out scene selector, 0 to 7 and round again, and its name.
    void ChangeFinalOutScene();
    const std::string& GetFinalOutScene() const;

  private:
    friend class Core;
    friend struct RenderDeviceTestAccess;
    friend class ParameterWriter;

    // Called by the engine core. A name already registered changes nothing; cameras of equal
    // priority are drawn in registration order.
    void AddCamera(const Camera& camera, unsigned long priority);
    void DeleteCamera(const Camera& camera);
    // The configuration's effects: loaded into the device's own shaders (made on first use)
    // with their technique groups read. SetupEffect answers E_FAIL when its file cannot be
    // loaded; the others always 0.
    long SetupGlobalEffect(const std::string& file);
    long SetupPhaseEffect(const std::string& file);
    long SetupEffect(const std::string& file);

    void OptimizeQueue(RenderQueue* queue, const uint32_t* order, bool reverse);
    bool BindParameters(const RenderOperation* operation);
    void ClearShaderState();
    bool SetVertexShaderConstant(uint32_t first, const float* data, uint32_t count);
    bool SetPixelShaderConstant(uint32_t first, const float* data, uint32_t count);
    bool SetStageTexture(uint32_t stage, IDirect3DBaseTexture9* texture);
    void RenderScene();
    // The environment cube, its depth surface and its camera, for "Environment Map" "On".
    void ApplyEnvironmentMap();
    void ReleaseEnvironmentObjects();
    // Through the core, when there is one: its camera "EnvironmentMap" and that camera's target.
    void DestroyEnvironmentCamera();

    RenderDeviceRecord* record_;
};

// The 32-bit ARGB of a clear colour: each component clamped to [0, 1], then c x 255 + 0.5.
TESSARINE_API uint32_t ClearColorArgb(const XMath::Color& color);

// Where the file part of a path starts: after its last '\', '/' or '+', never at the trail byte
// of a double-byte (Shift-JIS) character.
TESSARINE_API std::size_t FilePartStart(const std::string& path);

}  // namespace Farhollow
