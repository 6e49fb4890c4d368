vr_add_test(NAME kivo_gl_device_test LABEL render
    SOURCES GlDeviceTest.cpp
    LIBS KivoPlatform)
