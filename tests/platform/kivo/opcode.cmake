# The collision kit's radix sorter.
vr_add_test(NAME KivoRadixSortTest LABEL unit
    SOURCES RadixSortTest.cpp
    LIBS KivoPlatform)
target_include_directories(KivoRadixSortTest PRIVATE ${PROJECT_SOURCE_DIR})
