# Blocks, name hash, the "Z0" container, archives, file access and index tables.
find_package(ZLIB REQUIRED)
vr_add_test(NAME FundaraArchivesTest LABEL unit
    SOURCES MemoryBlocksTest.cpp FileNameHashTest.cpp ZContainerTest.cpp IpfReadTest.cpp
            FileAccessTest.cpp IndexTableTest.cpp
    LIBS Fundara ZLIB::ZLIB)
target_include_directories(FundaraArchivesTest PRIVATE ${PROJECT_SOURCE_DIR})
