# The game's movie graph (FFmpeg's libraries, sound through SDL2) and its video child windows.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KIVO_MOVIE_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil
                  libswresample libswscale)
target_sources(KivoPlatform PRIVATE ${PROJECT_SOURCE_DIR}/platform/dshow/MovieGraph.cpp)
target_link_libraries(KivoPlatform PRIVATE PkgConfig::KIVO_MOVIE_FFMPEG)
