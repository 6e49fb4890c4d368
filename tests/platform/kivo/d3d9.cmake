# The unit and OpenGL files join the folder's two programs (see CMakeLists.txt).
list(APPEND KIVO_PLATFORM_GL_TESTS GlDeviceTest.cpp)
list(APPEND KIVO_PLATFORM_UNIT_TESTS RecordingDeviceTest.cpp)
# D3DX image files against ImageMagick and ffmpeg.
vr_add_test(NAME kivo_d3dx_image_test LABEL interop
    SOURCES D3DXImageTest.cpp
    LIBS KivoPlatform)
# Each image reader on its own seed corpus.
foreach(reader Dds Png Jpeg Bmp Tga)
  string(TOLOWER ${reader} corpus)
  vr_add_fuzz_target(NAME kivo_d3dx_${corpus}_fuzz SOURCES D3DXImageFuzz.cpp
      LIBS KivoPlatform
      CORPUS ${PROJECT_SOURCE_DIR}/tests/data/fuzz/d3dx_${corpus})
  target_compile_definitions(kivo_d3dx_${corpus}_fuzz PRIVATE VR_IMAGE_READER=Decode${reader})
endforeach()
# Render-to-texture, DXT, buffers, scissor and queries on the OpenGL device (under Xvfb).
list(APPEND KIVO_PLATFORM_GL_TESTS GlDeviceTargetsTest.cpp)
# A back buffer drawn straight into its window against the same frame drawn off screen.
list(APPEND KIVO_PLATFORM_GL_TESTS GlDeviceWindowTest.cpp)
# The OpenGL adapter's identifier from the driver's strings.
list(APPEND KIVO_PLATFORM_UNIT_TESTS GlAdapterIdentifierTest.cpp)
