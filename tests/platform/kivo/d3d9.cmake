vr_add_test(NAME kivo_gl_device_test LABEL render
    SOURCES GlDeviceTest.cpp
    LIBS KivoPlatform
    PROPERTIES ENVIRONMENT LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/data/lsan/sdl-display.supp)
vr_add_test(NAME kivo_recording_device_test LABEL unit
    SOURCES RecordingDeviceTest.cpp
    LIBS KivoPlatform)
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
vr_add_test(NAME kivo_gl_targets_test LABEL render
    SOURCES GlDeviceTargetsTest.cpp
    LIBS KivoPlatform
    PROPERTIES ENVIRONMENT LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/data/lsan/sdl-display.supp)
# A back buffer drawn straight into its window against the same frame drawn off screen.
vr_add_test(NAME kivo_gl_window_test LABEL render
    SOURCES GlDeviceWindowTest.cpp
    LIBS KivoPlatform
    PROPERTIES ENVIRONMENT LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/data/lsan/sdl-display.supp)
# The OpenGL adapter's identifier from the driver's strings.
vr_add_test(NAME kivo_gl_adapter_identifier_test LABEL unit
    SOURCES GlAdapterIdentifierTest.cpp
    LIBS KivoPlatform)
