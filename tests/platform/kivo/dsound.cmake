vr_add_test(NAME kivo_sound_mixer_test LABEL unit
    SOURCES SoundMixerTest.cpp
    LIBS KivoPlatform)
vr_add_test(NAME kivo_riff_chunk_test LABEL unit
    SOURCES MmioChunkTest.cpp
    LIBS KivoPlatform)
target_include_directories(kivo_riff_chunk_test PRIVATE ${PROJECT_SOURCE_DIR})
