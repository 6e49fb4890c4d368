# The mixer behind the DirectSound calls: SDL2 audio or the loopback output (SDL2 comes with the
# window part).
target_sources(KivoPlatform PRIVATE
    ${PROJECT_SOURCE_DIR}/platform/dsound/Buffer.cpp
    ${PROJECT_SOURCE_DIR}/platform/dsound/Device.cpp
    ${PROJECT_SOURCE_DIR}/platform/dsound/Spatial.cpp
)
