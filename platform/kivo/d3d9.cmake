# Direct3D 9 over OpenGL 3.3 (Mesa), and the recording device for tests.
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
target_sources(KivoPlatform PRIVATE
    ${PROJECT_SOURCE_DIR}/platform/d3d9/D3DResources.cpp
    ${PROJECT_SOURCE_DIR}/platform/d3d9/D3DIndexBuffer.cpp
    ${PROJECT_SOURCE_DIR}/platform/d3d9/GlAdapter.cpp
    ${PROJECT_SOURCE_DIR}/platform/d3d9/GlDevice.cpp
    ${PROJECT_SOURCE_DIR}/platform/d3d9/GlDraw.cpp
    ${PROJECT_SOURCE_DIR}/platform/d3d9/GlBuffers.cpp
    ${PROJECT_SOURCE_DIR}/platform/d3d9/GlShader.cpp
    ${PROJECT_SOURCE_DIR}/platform/d3d9/RecordingDevice.cpp
)
# D3DX image files: PNG and JPEG through their libraries, DXT encoding through stb_dxt.
target_sources(KivoPlatform PRIVATE
    ${PROJECT_SOURCE_DIR}/platform/d3d9/D3DXImageConvert.cpp
    ${PROJECT_SOURCE_DIR}/platform/d3d9/D3DXImageDds.cpp
    ${PROJECT_SOURCE_DIR}/platform/d3d9/D3DXImageBmpTga.cpp
    ${PROJECT_SOURCE_DIR}/platform/d3d9/D3DXImagePngJpeg.cpp
    ${PROJECT_SOURCE_DIR}/platform/d3d9/D3DXImageTexture.cpp
)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_library(STB_LIBRARY stb REQUIRED)
target_link_libraries(KivoPlatform PRIVATE OpenGL::GL PNG::PNG JPEG::JPEG ${STB_LIBRARY})
# D3DX vector, matrix and quaternion math (no device needed).
target_sources(KivoPlatform PRIVATE ${PROJECT_SOURCE_DIR}/platform/d3d9/D3DXTransforms.cpp)
# D3DX effects: our own effect format, its compiler and the passes of both devices.
target_sources(KivoPlatform PRIVATE
    ${PROJECT_SOURCE_DIR}/platform/d3d9/D3DXEffectLexer.cpp
    ${PROJECT_SOURCE_DIR}/platform/d3d9/D3DXEffectParser.cpp
    ${PROJECT_SOURCE_DIR}/platform/d3d9/D3DXEffectUsage.cpp
    ${PROJECT_SOURCE_DIR}/platform/d3d9/D3DXEffectStates.cpp
    ${PROJECT_SOURCE_DIR}/platform/d3d9/D3DXEffectPayload.cpp
    ${PROJECT_SOURCE_DIR}/platform/d3d9/D3DXEffectCompiler.cpp
    ${PROJECT_SOURCE_DIR}/platform/d3d9/D3DXEffect.cpp
    ${PROJECT_SOURCE_DIR}/platform/d3d9/D3DXEffectApply.cpp
    ${PROJECT_SOURCE_DIR}/platform/d3d9/D3DXEffectGl.cpp
    ${PROJECT_SOURCE_DIR}/platform/d3d9/D3DXEffectRecording.cpp
)
