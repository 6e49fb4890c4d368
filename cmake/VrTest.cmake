# vr_add_test(NAME <target> LABEL <label> SOURCES <files...> [LIBS <targets...>]
#             [ENVIRONMENT <VAR=value>] [PROPERTIES <name value...>])
# Builds one GoogleTest program and registers each of its tests with CTest under the label
# (unit, checkdsp, bitexact, fuzz-replay, interop), so that suites can be picked with -L.
# PROPERTIES adds further CTest properties to every test of the program.
function(vr_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT;ENVIRONMENT" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "vr_add_test(${T_NAME}) needs a LABEL")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE
      VR_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
      VR_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  set(extra_properties)
  if(T_ENVIRONMENT)
    set(extra_properties ENVIRONMENT ${T_ENVIRONMENT})
  endif()
  gtest_discover_tests(${T_NAME}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ${extra_properties} ${T_PROPERTIES})
endfunction()

# vr_add_fuzz_target(NAME <target> SOURCES <files...> LIBS <targets...> CORPUS <dir>)
# The target defines LLVMFuzzerTestOneInput; a small replay main runs every file of the seed
# corpus through it, so CTest exercises the corpus without libFuzzer. In the libFuzzer build
# (VR_FUZZ) the target links libFuzzer's own main instead, and CTest runs the corpus through it
# without fuzzing (-runs=0); scripts/fuzz finds the targets and corpora in fuzz-targets.txt.
function(vr_add_fuzz_target)
  cmake_parse_arguments(T "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(VR_FUZZ)
    # libFuzzer's main and engine, whole (see VR_FUZZ in the top CMakeLists.txt).
    set(VR_FUZZER_LINK -Wl,--whole-archive ${VR_FUZZER_RUNTIME} -Wl,--no-whole-archive)
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_options(${T_NAME} PRIVATE ${VR_FUZZER_LINK})
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} -runs=0 ${T_CORPUS})
    set_property(GLOBAL APPEND PROPERTY VR_FUZZ_TARGETS "${T_NAME}\t${T_CORPUS}")
    if(VR_FUZZ_PLANTED_FAULT STREQUAL T_NAME)
      # The same target with a fault in front of it (tests/fuzz/PlantedFault.cpp): its own entry
      # point is renamed so that the planted one can call it. Only SOURCES and LIBS are copied.
      add_executable(${T_NAME}_planted ${T_SOURCES}
                     ${PROJECT_SOURCE_DIR}/tests/fuzz/PlantedFault.cpp)
      target_compile_definitions(${T_NAME}_planted PRIVATE
                                 LLVMFuzzerTestOneInput=VrFuzzTargetUnderTest)
      target_link_options(${T_NAME}_planted PRIVATE ${VR_FUZZER_LINK})
      target_link_libraries(${T_NAME}_planted PRIVATE ${T_LIBS})
      set_property(GLOBAL APPEND PROPERTY VR_FUZZ_PLANTED "${T_NAME}_planted\t${T_CORPUS}")
    endif()
  else()
    add_executable(${T_NAME} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/FuzzReplayMain.cpp)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${T_CORPUS})
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS})
  set_tests_properties(${T_NAME} PROPERTIES LABELS fuzz-replay TIMEOUT 600)
endfunction()

# Writes one line per fuzz target, "<target><tab><seed corpus folder>", and the planted-fault copy
# (when configured) to <file>.planted.
function(vr_write_fuzz_target_list file)
  get_property(targets GLOBAL PROPERTY VR_FUZZ_TARGETS)
  get_property(planted GLOBAL PROPERTY VR_FUZZ_PLANTED)
  string(REPLACE ";" "\n" targets "${targets}")
  string(REPLACE ";" "\n" planted "${planted}")
  file(WRITE ${file} "${targets}\n")
  file(WRITE ${file}.planted "${planted}\n")
endfunction()
