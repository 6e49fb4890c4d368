# The kernel part (files, handles, synchronisation, threads, libraries) shared with the encoder's
# static platform layer, compiled again here so that the game family holds one copy per process.
target_sources(KivoPlatform PRIVATE
    ${PROJECT_SOURCE_DIR}/platform/vcl/SysUtils.cpp
    ${PROJECT_SOURCE_DIR}/platform/vcl/Format.cpp
    ${PROJECT_SOURCE_DIR}/platform/win32/KernelObjects.cpp
    ${PROJECT_SOURCE_DIR}/platform/win32/Files.cpp
    ${PROJECT_SOURCE_DIR}/platform/win32/FileSystem.cpp
    ${PROJECT_SOURCE_DIR}/platform/win32/Synchronization.cpp
    ${PROJECT_SOURCE_DIR}/platform/win32/Threads.cpp
    ${PROJECT_SOURCE_DIR}/platform/win32/Libraries.cpp
    ${PROJECT_SOURCE_DIR}/platform/win32/Memory.cpp
    ${PROJECT_SOURCE_DIR}/platform/win32/FaultInjection.cpp
    ${PROJECT_SOURCE_DIR}/platform/win32/CommandLine.cpp
    ${PROJECT_SOURCE_DIR}/platform/win32/Process.cpp
    ${PROJECT_SOURCE_DIR}/platform/win32/Registry.cpp
    ${PROJECT_SOURCE_DIR}/platform/win32/RegistryStore.cpp
    ${PROJECT_SOURCE_DIR}/platform/win32/Locale.cpp
    ${PROJECT_SOURCE_DIR}/platform/win32/SameFile.cpp
)
# Multimedia file I/O with installable procedures, and game names resolved without regard to case.
target_sources(KivoPlatform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/GameNames.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mmio.cpp
)
