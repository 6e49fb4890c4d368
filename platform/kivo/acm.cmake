# Decoding streams of the audio compression manager, over libavcodec.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KIVO_ACM_AV REQUIRED IMPORTED_TARGET libavcodec libavutil)
target_sources(KivoPlatform PRIVATE ${PROJECT_SOURCE_DIR}/platform/acm/AcmStream.cpp)
target_link_libraries(KivoPlatform PRIVATE PkgConfig::KIVO_ACM_AV)
