# The collision kit's pieces: the radix sorter of the render queues and the light sort.
target_sources(KivoPlatform PRIVATE
    ${PROJECT_SOURCE_DIR}/platform/opcode/RadixSort.cpp
)
# The tree collider with its brute-force reference.
target_sources(KivoPlatform PRIVATE
    ${PROJECT_SOURCE_DIR}/platform/opcode/AABBTreeCollider.cpp
    ${PROJECT_SOURCE_DIR}/platform/opcode/BruteForceCollider.cpp
    ${PROJECT_SOURCE_DIR}/platform/opcode/Model.cpp
    ${PROJECT_SOURCE_DIR}/platform/opcode/TriangleOverlap.cpp
)
