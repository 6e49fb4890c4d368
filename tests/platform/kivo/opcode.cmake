# The collision kit's radix sorter, and the tree collider against its brute-force reference and
# the triangle test.
list(APPEND KIVO_PLATFORM_UNIT_TESTS RadixSortTest.cpp CollisionTreeTest.cpp)
