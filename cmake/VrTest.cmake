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
# corpus through it, so CTest exercises the corpus without libFuzzer.
function(vr_add_fuzz_target)
  cmake_parse_arguments(T "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/FuzzReplayMain.cpp)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${T_CORPUS})
  set_tests_properties(${T_NAME} PROPERTIES LABELS fuzz-replay TIMEOUT 600)
endfunction()
