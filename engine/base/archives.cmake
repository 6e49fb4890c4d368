# Blocks, the small-block allocator, the name hash, the "Z0" container, archives with their
# file-access procedure, and index tables.
find_package(ZLIB REQUIRED)
target_sources(Fundara PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/memory/SmallBlockAllocator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/memory/CMem.cpp
    ${CMAKE_CURRENT_LIST_DIR}/memory/TinyString.cpp
    ${CMAKE_CURRENT_LIST_DIR}/archive/FileNameHash.cpp
    ${CMAKE_CURRENT_LIST_DIR}/archive/ZContainer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/archive/IpfRead.cpp
    ${CMAKE_CURRENT_LIST_DIR}/archive/FileAccess.cpp
    ${CMAKE_CURRENT_LIST_DIR}/table/IndexAnalyzer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/table/IdxRead.cpp
)
target_link_libraries(Fundara PRIVATE ZLIB::ZLIB)
# The memory writer compresses with libdeflate: the same deflate format, in about half zlib's time.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUNDARA_DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
target_link_libraries(Fundara PRIVATE PkgConfig::FUNDARA_DEFLATE)
# The library's operator new and delete stay local to it.
target_link_options(Fundara PRIVATE -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/Fundara.map)
set_property(TARGET Fundara APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/Fundara.map)
