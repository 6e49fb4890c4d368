vr_add_test(NAME kivo_sound_mixer_test LABEL unit
    SOURCES SoundMixerTest.cpp
    LIBS KivoPlatform)
