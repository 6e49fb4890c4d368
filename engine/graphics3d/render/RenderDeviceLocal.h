// The render device's record, shared by the render device's source files.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/graphics3d/render/GlareState.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "engine/graphics3d/render/RenderQueue.h"
#include "platform/opcode/RadixSort.h"

namespace Farhollow {

class Resource;
class Shader;

// The twelve queues of one camera, indexed by priority + 3 x phase.
struct CameraQueueSet {
    static constexpr int kQueueCount = kRenderPriorityCount * kRenderPhaseCount;
    CameraQueueSet();
    ~CameraQueueSet();
    CameraQueueSet(const CameraQueueSet&) = delete;
    CameraQueueSet& operator=(const CameraQueueSet&) = delete;
    RenderQueue* queues[kQueueCount];
};

// One render option: its allowed values in order, its current value (empty until set) and
// whether a fixing call locked it.
struct RenderOption {
    std::string name;
    std::vector<std::string> allowedValues;
    std::string value;
    bool fixed = false;
};

struct RenderDeviceRecord {
    IDirect3DDevice9* device = nullptr;
    std::vector<Resource*> resources;
    Shader* globalEffect = nullptr;
    Shader* phaseEffect = nullptr;
    Shader* modelEffect = nullptr;
    IDirect3DVertexBuffer9* dynamicVertexBuffer = nullptr;
    uint32_t dynamicVertexBufferSize = 0;
    uint32_t dynamicVertexBufferOffset = 0;
    std::map<std::string, CameraQueueSet*> cameraQueues;
    std::multimap<unsigned long, std::string> cameraPriorities;
    float elapsedTime = 0;
    IDirect3DBaseTexture9* environmentCube = nullptr;
    XMath::Matrix cubeFaceView{};
    bool renderingCubeFace = false;
    bool streamOffsetEnabled = false;
    int textureFilter = 0;
    bool occlusionQueryEnabled = false;
    bool zFillPassEnabled = false;
    int pixelShaderLevel = 2;
    int maxAnisotropy = 0;
    uint32_t maxVertexIndex = 0xFFFF;
    uint32_t maxPrimitiveCount = 0xFFFF;
    uint32_t vertexShaderConstantCount = 0;
    uint32_t pixelShaderConstantCount = 0;
    float* vertexShaderConstants = nullptr;  // four floats per register
    uint32_t* vertexShaderConstantSet = nullptr;
    float* pixelShaderConstants = nullptr;
    uint32_t* pixelShaderConstantSet = nullptr;
    IDirect3DBaseTexture9* boundTextures[8] = {};
    uint32_t boundTextureSet[8] = {};
    bool valid = false;
    int finalOutScene = 0;
    // Frame statistics, in the order of their getters.
    unsigned long drawPrimitiveCallCount = 0, drawTriangleCount = 0, executeCallCount = 0,
                  techniqueChangeCount = 0, executeTime = 0, queryGetDataTime = 0,
                  bindParameterTime = 0, bindTransformTime = 0, bindMaterialTime = 0,
                  bindLightTime = 0, bindSamplerTime = 0, queuedOperations = 0,
                  executedOperations = 0, queueTimeAccumulator = 0, queueTime = 0,
                  sceneRenderTimeAccumulator = 0, sceneRenderTime = 0,
                  sceneObjNumAccumulator = 0, sceneObjNum = 0;
    IceCore::RadixSort lightSorter;
    float* sortKeys = nullptr;
    uint32_t sortKeyCapacity = 0;
    IDirect3DQuery9* occlusionQuery = nullptr;
    std::vector<RenderOption> options;
    IDirect3DSurface9* environmentDepth = nullptr;
    bool autogenMipMapEnabled = false;
    GlareState glare;
};

// The configuration's file: read into memory with the base library's loader, or empty.
std::string LoadConfigurationText(const std::string& name, std::string* baseDirectory);

// The system's millisecond clock.
unsigned long MillisecondClock();

}  // namespace Farhollow
