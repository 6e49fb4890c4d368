# Effects: the compiler and payload, and the runtime on the recording device.
vr_add_test(NAME kivo_effect_test LABEL unit
    SOURCES D3DXEffectTest.cpp
    LIBS KivoPlatform)
