vr_add_test(NAME kivo_gl_device_test LABEL render
    SOURCES GlDeviceTest.cpp
    LIBS KivoPlatform)
vr_add_test(NAME kivo_recording_device_test LABEL unit
    SOURCES RecordingDeviceTest.cpp
    LIBS KivoPlatform)
