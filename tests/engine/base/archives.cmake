# Blocks, name hash, the "Z0" container, archives, file access and index tables.
find_package(ZLIB REQUIRED)
vr_add_test(NAME FundaraArchivesTest LABEL unit
    SOURCES MemoryBlocksTest.cpp FileNameHashTest.cpp ZContainerTest.cpp IpfReadTest.cpp
            FileAccessTest.cpp IndexTableTest.cpp
    LIBS Fundara ZLIB::ZLIB)
target_include_directories(FundaraArchivesTest PRIVATE ${PROJECT_SOURCE_DIR})

# The packing tool and the demo data set, read by an independent reader and by outside programs.
# The system's Python carries Pillow.
find_program(VR_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(VR_SYSTEM_PYTHON AND TARGET kivopack)
  set(tools ${PROJECT_SOURCE_DIR}/tests/tools)
  add_test(NAME KivopackRules COMMAND ${VR_SYSTEM_PYTHON} ${tools}/check_kivopack.py $<TARGET_FILE:kivopack>)
  set_tests_properties(KivopackRules PROPERTIES LABELS interop)
  if(TARGET demo_data)
    add_test(NAME DemoArchives COMMAND ${VR_SYSTEM_PYTHON} ${tools}/check_archives.py
             ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${CMAKE_BINARY_DIR}/demo)
    add_test(NAME DemoPictures COMMAND ${VR_SYSTEM_PYTHON} ${tools}/pictures.py
             ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${PROJECT_SOURCE_DIR}/data/demo ${CMAKE_BINARY_DIR}/demo)
    add_test(NAME DemoObjects COMMAND ${VR_SYSTEM_PYTHON} ${tools}/objects.py ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
    add_test(NAME DemoSoundsAndMovie COMMAND ${VR_SYSTEM_PYTHON} ${tools}/check_media.py
             ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${PROJECT_SOURCE_DIR}/engine/graphics2d/movie/MovieKeystream.h)
    set_tests_properties(DemoArchives DemoPictures DemoObjects DemoSoundsAndMovie PROPERTIES LABELS interop)
  endif()
endif()

# Readers of outside data: seed corpora replayed by CTest.
foreach(target IpfIndexFuzz ZContainerFuzz IdxcFuzz TextTableFuzz MemberReadFuzz)
  string(TOLOWER ${target} corpus)
  string(REPLACE "fuzz" "" corpus ${corpus})
  vr_add_fuzz_target(NAME ${target} SOURCES ${target}.cpp LIBS Fundara
                     CORPUS ${PROJECT_SOURCE_DIR}/tests/data/fuzz/fundara_${corpus})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endforeach()

# The library on the demo data set, read from the program's folder as the game reads it.
if(TARGET demo_data)
  target_sources(FundaraArchivesTest PRIVATE DemoDataTest.cpp)
  add_dependencies(FundaraArchivesTest demo_data)
endif()
