# Decoding streams of the audio compression manager: PCM, float and the logarithmic forms over
# libavcodec, the two ADPCM forms by their reference block decoders.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KIVO_ACM_AV REQUIRED IMPORTED_TARGET libavcodec libavutil libswresample)
target_sources(KivoPlatform PRIVATE
    ${PROJECT_SOURCE_DIR}/platform/acm/AcmStream.cpp
    ${PROJECT_SOURCE_DIR}/platform/acm/AdpcmDecode.cpp
    ${PROJECT_SOURCE_DIR}/platform/acm/AcmCodecStream.cpp
    ${PROJECT_SOURCE_DIR}/platform/acm/AcmPcmStream.cpp
)
target_link_libraries(KivoPlatform PRIVATE PkgConfig::KIVO_ACM_AV)
