# Effects: the compiler and payload, and the runtime on the recording device.
list(APPEND KIVO_PLATFORM_UNIT_TESTS D3DXEffectTest.cpp)
vr_add_fuzz_target(NAME EffectSourceFuzz SOURCES EffectSourceFuzz.cpp
    LIBS KivoPlatform
    CORPUS ${PROJECT_SOURCE_DIR}/tests/data/fuzz/effect_source)
target_include_directories(EffectSourceFuzz PRIVATE ${PROJECT_SOURCE_DIR})
vr_add_fuzz_target(NAME EffectPayloadFuzz SOURCES EffectPayloadFuzz.cpp
    LIBS KivoPlatform
    CORPUS ${PROJECT_SOURCE_DIR}/tests/data/fuzz/effect_payload)
target_include_directories(EffectPayloadFuzz PRIVATE ${PROJECT_SOURCE_DIR})
# Effects on the OpenGL device under Xvfb; the first scene is kept as shots/effect.png.
list(APPEND KIVO_PLATFORM_GL_TESTS D3DXEffectGlTest.cpp)
set(KIVO_PLATFORM_GL_PNG ON)
