// The render device's record, its lifecycle and the device-loss protocol.
#include "engine/graphics3d/render/RenderDevice.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/base/archive/FileAccess.h"
#include "engine/graphics3d/core/MemoryPool.h"
#include "engine/graphics3d/core/ShiftJis.h"
#include "engine/graphics3d/effect/Shader.h"
#include "engine/graphics3d/render/RenderConfiguration.h"
#include "engine/graphics3d/render/RenderDeviceLocal.h"
#include "engine/graphics3d/render/Resource.h"
#include "engine/graphics3d/render/ShaderVersion.h"
#include "platform/win32/Windows.h"

namespace Farhollow {

namespace {

// The executable's folder with its final separator.
std::string BaseDirectory() {
    char path[4096];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // A length equal to the buffer size means the path was cut off, so it is refused like a
    // failure. The empty folder then makes file names relative to the current directory.
    if (length == 0 || length >= sizeof path) return std::string();
    std::string full(path, length);
    return full.substr(0, FilePartStart(full));
}

// The whole file through the base library's loader (archive members and packed files too).
std::string LoadWhole(const std::string& name) {
    CMem memory;
    LoadToCMem(name.c_str(), &memory);
    const auto* data = static_cast<const char*>(memory.GetPtr());
    // The bytes are copied into the string before memory goes out of scope. No data gives an empty
    // string, which LoadRenderConfiguration takes as not found and moves on from.
    return data ? std::string(data, memory.GetSize()) : std::string();
}

// Gives raw storage without running constructors, so it suits only plain types such as float and
// uint32_t. Blocks go back through FreeArray, not delete.
template <class T>
T* AllocateArray(uint32_t count) {
    return static_cast<T*>(EngineAllocate(sizeof(T) * count));
}

void FreeArray(void* block) {
    if (block) EngineRelease(block);
}

}  // namespace

// Returns the index just after the last separator, or 0 when there is none: "data/fx/a.fx" gives
// 8. A '+' separates too, so "pack+a.fx" gives 5. The result can equal the length, when the path
// ends in a separator.
std::size_t FilePartStart(const std::string& path) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (IsShiftJisLead(c) && i + 1 < path.size()) {
            ++i;  // the trail byte may look like '\' or '+' but is part of the character
            continue;
        }
        if (c == '\\' || c == '/' || c == '+') start = i + 1;
    }
    return start;
}

RenderDevice::RenderDevice() {
    void* block = EngineAllocate(sizeof(RenderDeviceRecord));
    if (!block) throw std::bad_alloc();
    // The record is built by placement new in the engine's own memory, so the destructor has to
    // destroy it by hand and return the block to EngineRelease.
    record_ = new (block) RenderDeviceRecord();
}

RenderDevice::~RenderDevice() {
    // Must come first, as it works on the record. The camera queues are not touched by Release, so
    // they last as long as the device object and are deleted here.
    Release();
    for (auto& [name, set] : record_->cameraQueues) delete set;
    record_->~RenderDeviceRecord();
    EngineRelease(record_);
}

void RenderDevice::Initialize(IDirect3DDevice9* device, const std::string& configurationName) {
    RenderDeviceRecord& r = *record_;
    if (r.device) r.device->Release();
    r.device = device;
    if (!device) return;
    // The record holds its own reference, given back by Release or by the next Initialize.
    device->AddRef();
    // Resources registered before stay registered: they live on and must still follow the
    // device through its resets.
    std::string base;
    const std::string text = LoadRenderConfiguration(configurationName, BaseDirectory(), LoadWhole, &base);
    // Without a configuration the device is kept, but the steps below, from the limits to the
    // valid flag, do not take place.
    if (text.empty()) return;

    D3DCAPS9 caps{};
    // A failed query leaves all capabilities at zero. Model effects that demand a pixel shader
    // version are then left out, and both constant caches come out empty.
    if (FAILED(device->GetDeviceCaps(&caps))) caps = D3DCAPS9{};
    RenderConfiguration configuration;
    if (ParseRenderConfiguration(text.data(), text.size(), caps.PixelShaderVersion, base,
                                 &configuration)) {
        if (!configuration.globalEffect.empty()) SetupGlobalEffect(configuration.globalEffect);
        if (!configuration.phaseEffect.empty()) SetupPhaseEffect(configuration.phaseEffect);
        // A model effect that fails to load does not stop the others.
        for (const std::string& file : configuration.modelEffects) SetupEffect(file);
    }
    r.maxPrimitiveCount = caps.MaxPrimitiveCount;
    r.maxVertexIndex = caps.MaxVertexIndex;
    r.vertexShaderConstantCount = caps.MaxVertexShaderConst;
    // Version 2.0 and up gives 32 registers, 1.1 to 1.4 gives 8, and no pixel shaders gives 0.
    // WriteRegisters uses this number as its limit, so it must match the size of the shadows
    // allocated below.
    r.pixelShaderConstantCount = caps.PixelShaderVersion >= PixelShaderVersion(2, 0)   ? 32
                                 : caps.PixelShaderVersion >= PixelShaderVersion(1, 1) ? 8
                                                                                  : 0;
    // A second Initialize sizes the shadows anew.
    FreeArray(r.vertexShaderConstants);
    FreeArray(r.vertexShaderConstantSet);
    FreeArray(r.pixelShaderConstants);
    FreeArray(r.pixelShaderConstantSet);
    r.vertexShaderConstants = r.pixelShaderConstants = nullptr;
    r.vertexShaderConstantSet = r.pixelShaderConstantSet = nullptr;
    if (r.vertexShaderConstantCount) {
        // Four floats of shadow and one valid flag for each register.
        r.vertexShaderConstants = AllocateArray<float>(4 * r.vertexShaderConstantCount);
        r.vertexShaderConstantSet = AllocateArray<uint32_t>(r.vertexShaderConstantCount);
    }
    if (r.pixelShaderConstantCount) {
        r.pixelShaderConstants = AllocateArray<float>(4 * r.pixelShaderConstantCount);
        r.pixelShaderConstantSet = AllocateArray<uint32_t>(r.pixelShaderConstantCount);
    }
    MakeOptions();
    // Results ignored: an unknown name or a value the device does not allow changes nothing.
    for (const auto& option : configuration.options)
        SetOptionParameter(option.name, option.value, option.fixed);
    device->EvictManagedResources();
    r.valid = true;
}

// Drops what cannot survive a device reset; Direct3D 9 refuses to reset while resources in the
// default pool are still held. The resource list itself stays, so that Validate can restore the
// same objects afterwards.
void RenderDevice::Invalidate() {
    RenderDeviceRecord& r = *record_;
    if (!r.device) return;
    // A resource's Invalidate may not change the list, but index anyway: it stays safe if it does.
    for (std::size_t i = 0; i < r.resources.size(); ++i) r.resources[i]->Invalidate();
    r.glare.FreeTargets();
    if (r.occlusionQuery) {
        r.occlusionQuery->Release();
        r.occlusionQuery = nullptr;
    }
    DestroyEnvironmentCamera();
    ReleaseEnvironmentObjects();
    if (r.dynamicVertexBuffer) {
        r.dynamicVertexBuffer->Release();
        r.dynamicVertexBuffer = nullptr;
    }
    // Size and offset describe the buffer just released, so they must not outlive it.
    r.dynamicVertexBufferSize = r.dynamicVertexBufferOffset = 0;
    r.valid = false;
}

// The counterpart of Invalidate, to be called once the device has been reset. It does nothing
// while the device is still valid, so repeated calls are harmless. Resources are restored in the
// order they were registered, before the options are applied.
void RenderDevice::Validate() {
    RenderDeviceRecord& r = *record_;
    if (r.valid || !r.device) return;
    for (std::size_t i = 0; i < r.resources.size(); ++i) r.resources[i]->Restore();
    ApplyOptions();
    r.valid = true;
}

void RenderDevice::Release() {
    RenderDeviceRecord& r = *record_;
    if (!r.device) return;
    // Comes before the device pointer is dropped, because Invalidate returns at once without a
    // device.
    Invalidate();
    // The sort keys belong to the C heap, unlike the shadow arrays, so they must not go through
    // FreeArray.
    std::free(r.sortKeys);
    r.sortKeys = nullptr;
    r.sortKeyCapacity = 0;
    for (Shader** effect : {&r.globalEffect, &r.phaseEffect, &r.modelEffect}) {
        // The count is shared with other holders: the record gives up its one reference and
        // deletes the shader only when none remain.
        if (*effect && (*effect)->Release() == 0) {
            delete *effect;
            *effect = nullptr;
        }
    }
    FreeArray(r.vertexShaderConstants);
    FreeArray(r.vertexShaderConstantSet);
    FreeArray(r.pixelShaderConstants);
    FreeArray(r.pixelShaderConstantSet);
    // WriteRegisters refuses null shadows, so setting a constant after Release returns false
    // without touching the null device.
    r.vertexShaderConstants = r.pixelShaderConstants = nullptr;
    r.vertexShaderConstantSet = r.pixelShaderConstantSet = nullptr;
    for (int i = 0; i < 8; ++i) {
        // SetStageTexture stores these pointers without adding a reference, so they are cleared
        // and not released.
        r.boundTextures[i] = nullptr;
        r.boundTextureSet[i] = 0;
    }
    r.device->EvictManagedResources();
    r.device->Release();
    r.device = nullptr;  // a repeated Release does nothing
}

bool RenderDevice::IsValid() const { return record_->valid; }
IDirect3DDevice9* RenderDevice::GetDevicePtr() const { return record_->device; }

bool RenderDevice::AddResource(Resource* resource) {
    // The list holds plain pointers and does not own them. Duplicates are not checked, and
    // RemoveResource takes out only the first match.
    record_->resources.push_back(resource);
    return true;
}

bool RenderDevice::RemoveResource(Resource* resource) {
    std::vector<Resource*>& list = record_->resources;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == resource) {
            // Erasing invalidates the iterator, so the loop must be left at once. The remaining
            // resources keep their order, which is also their restore order.
            list.erase(it);
            return true;
        }
    }
    return false;
}

uint32_t RenderDevice::GetResourceCount() const {
    return static_cast<uint32_t>(record_->resources.size());
}

Resource* RenderDevice::GetResource(uint32_t index) const {
    return index < record_->resources.size() ? record_->resources[index] : nullptr;
}

uint32_t RenderDevice::GetMaxVertexIndex() const { return record_->maxVertexIndex; }
uint32_t RenderDevice::GetMaxPrimitiveCount() const { return record_->maxPrimitiveCount; }
uint32_t RenderDevice::GetVertexShaderConstantCount() const {
    return record_->vertexShaderConstantCount;
}
uint32_t RenderDevice::GetPixelShaderConstantCount() const {
    return record_->pixelShaderConstantCount;
}

void RenderDevice::SetElapsedTime(float time) { record_->elapsedTime = time; }
float RenderDevice::GetElapsedTime() const { return record_->elapsedTime; }

// Makes one read-only getter per counter: DrawTriangleCount with drawTriangleCount becomes
// GetDrawTriangleCount(), returning that field of the record.
#define VR_STAT_GETTER(Name, field) \
    unsigned long RenderDevice::Get##Name() const { return record_->field; }
VR_STAT_GETTER(DrawPrimitiveCallCount, drawPrimitiveCallCount)
VR_STAT_GETTER(DrawTriangleCount, drawTriangleCount)
VR_STAT_GETTER(ExecuteCallCount, executeCallCount)
VR_STAT_GETTER(TechniqueChangeCount, techniqueChangeCount)
VR_STAT_GETTER(ExecuteTime, executeTime)
VR_STAT_GETTER(QueryGetDataTime, queryGetDataTime)
VR_STAT_GETTER(BindParameterTime, bindParameterTime)
VR_STAT_GETTER(BindTransformTime, bindTransformTime)
VR_STAT_GETTER(BindMaterialTime, bindMaterialTime)
VR_STAT_GETTER(BindLightTime, bindLightTime)
VR_STAT_GETTER(BindSamplerTime, bindSamplerTime)
VR_STAT_GETTER(QueuedOperations, queuedOperations)
VR_STAT_GETTER(ExecutedOperations, executedOperations)
VR_STAT_GETTER(QueueTime, queueTime)
VR_STAT_GETTER(SceneRenderTime, sceneRenderTime)
VR_STAT_GETTER(SceneObjNum, sceneObjNum)
#undef VR_STAT_GETTER

void RenderDevice::AddSceneRenderTime(unsigned long milliseconds) {
    // Adds to a separate accumulator, so GetSceneRenderTime does not show the new amount through
    // this call. AddSceneObjNum works the same way.
    record_->sceneRenderTimeAccumulator += milliseconds;
}
void RenderDevice::AddSceneObjNum(unsigned long count) { record_->sceneObjNumAccumulator += count; }

Resource::Resource(RenderDevice* owner, const char* kindName)
    : resourceName_(kindName), owner_(owner) {
    // Registers while the derived part is not yet built, so the device must not call Invalidate or
    // Restore on it until construction is done. A null owner leaves the resource unregistered.
    if (owner_) owner_->AddResource(this);
}

void Resource::SetResourceName(const std::string& name) { resourceName_ = name; }

Resource::~Resource() {
    // The owner is used here without any check that it still exists, so a device must outlive the
    // resources registered with it.
    if (owner_) owner_->RemoveResource(this);
}

}  // namespace Farhollow
