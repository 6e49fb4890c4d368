# The game's movie graph (FFmpeg's libraries, sound through SDL2) and its video child windows.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KIVO_MOVIE_FFMPEG REQUIRED IMPORTED_TARGET libavutil libswresample libswscale)
target_sources(KivoPlatform PRIVATE ${PROJECT_SOURCE_DIR}/platform/dshow/MovieGraph.cpp)
# The demultiplexer and decoders are loaded when the first movie opens: every program of the game
# family links this library, and binding their ninety libraries at start cost most of the start-up
# of the tools and of a game that plays no movie.
target_link_libraries(KivoPlatform PRIVATE vr_avlazy PkgConfig::KIVO_MOVIE_FFMPEG)
