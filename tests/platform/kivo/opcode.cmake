# The collision kit's radix sorter.
vr_add_test(NAME KivoRadixSortTest LABEL unit
    SOURCES RadixSortTest.cpp
    LIBS KivoPlatform)
target_include_directories(KivoRadixSortTest PRIVATE ${PROJECT_SOURCE_DIR})

# The tree collider against its brute-force reference and the triangle test.
vr_add_test(NAME KivoCollisionTreeTest LABEL unit
    SOURCES CollisionTreeTest.cpp
    LIBS KivoPlatform)
target_include_directories(KivoCollisionTreeTest PRIVATE ${PROJECT_SOURCE_DIR})
