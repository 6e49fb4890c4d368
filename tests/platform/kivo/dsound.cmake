list(APPEND KIVO_PLATFORM_UNIT_TESTS SoundMixerTest.cpp MmioChunkTest.cpp)
