# The collision kit's pieces: the radix sorter of the render queues and the light sort.
target_sources(KivoPlatform PRIVATE
    ${PROJECT_SOURCE_DIR}/platform/opcode/RadixSort.cpp
)
