vr_add_test(NAME kivo_gl_device_test LABEL render
    SOURCES GlDeviceTest.cpp
    LIBS KivoPlatform
    PROPERTIES ENVIRONMENT LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/data/lsan/sdl-display.supp)
vr_add_test(NAME kivo_recording_device_test LABEL unit
    SOURCES RecordingDeviceTest.cpp
    LIBS KivoPlatform)
