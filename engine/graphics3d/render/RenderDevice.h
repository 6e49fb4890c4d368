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

#include "engine/graphics3d/TessarineApi.h"
#include "platform/d3d9/d3d9.h"

namespace Farhollow {

class Resource;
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

    // The render option's current value. The option list is built with the device's options;
    // until then every name is unknown and answers the shared empty string.
    const std::string& GetCurrentParameter(const std::string& name) const;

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

  private:
    RenderDeviceRecord* record_;
};

// Where the file part of a path starts: after its last '\', '/' or '+', never at the trail byte
// of a double-byte (Shift-JIS) character.
TESSARINE_API std::size_t FilePartStart(const std::string& path);

}  // namespace Farhollow
