# The game's windows, message queues and clocks; native windows through SDL2.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KIVO_SDL2 REQUIRED IMPORTED_TARGET GLOBAL sdl2)
target_sources(KivoPlatform PRIVATE
    ${PROJECT_SOURCE_DIR}/platform/win32/GameTime.cpp
    ${PROJECT_SOURCE_DIR}/platform/win32/MessageQueue.cpp
    ${PROJECT_SOURCE_DIR}/platform/win32/WindowManager.cpp
    ${PROJECT_SOURCE_DIR}/platform/win32/WindowInput.cpp
    ${PROJECT_SOURCE_DIR}/platform/win32/SdlWindowBackend.cpp
    ${PROJECT_SOURCE_DIR}/platform/win32/VideoChild.cpp
)
target_link_libraries(KivoPlatform PRIVATE PkgConfig::KIVO_SDL2)
