# Effects: the compiler and payload, and the runtime on the recording device.
vr_add_test(NAME kivo_effect_test LABEL unit
    SOURCES D3DXEffectTest.cpp
    LIBS KivoPlatform)
vr_add_fuzz_target(NAME EffectSourceFuzz SOURCES EffectSourceFuzz.cpp
    LIBS KivoPlatform
    CORPUS ${PROJECT_SOURCE_DIR}/tests/data/fuzz/effect_source)
target_include_directories(EffectSourceFuzz PRIVATE ${PROJECT_SOURCE_DIR})
vr_add_fuzz_target(NAME EffectPayloadFuzz SOURCES EffectPayloadFuzz.cpp
    LIBS KivoPlatform
    CORPUS ${PROJECT_SOURCE_DIR}/tests/data/fuzz/effect_payload)
target_include_directories(EffectPayloadFuzz PRIVATE ${PROJECT_SOURCE_DIR})
# Effects on the OpenGL device under Xvfb; the first scene is kept as shots/effect.png.
find_package(PNG REQUIRED)
vr_add_test(NAME kivo_effect_gl_test LABEL render
    SOURCES D3DXEffectGlTest.cpp
    LIBS KivoPlatform PNG::PNG
    PROPERTIES ENVIRONMENT LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/data/lsan/sdl-display.supp)
target_compile_definitions(kivo_effect_gl_test PRIVATE VR_BUILD_DIR="${CMAKE_BINARY_DIR}")
