# The wrapper that gives each window test a virtual X server of its own (see the script).
set(VR_WITH_OWN_DISPLAY ${CMAKE_CURRENT_LIST_DIR}/with-own-display)

# A tree for one suite (the sanitizer build runs only unit|fuzz-replay) builds only the test
# programs it runs. Everything else (libraries, programs, plug-ins, data, helper programs of the
# tests) stays in "all": tests reach much of it at run time, not through a link.
set(VR_TEST_LABELS "" CACHE STRING
    "Regular expression of test labels: only test programs with a matching label are built by \
default and registered with CTest (empty: every test program)")

# Options of the test programs' own code (see vr_add_test). -Og optimises what a test's own
# loops need while leaving out the passes that cost most of -O1's compile time. There, GCC 12's
# object-size warnings misfire on inlined string code of the standard library (its well-known
# false positives); the libraries themselves keep them.
set(VR_TEST_COMPILE_OPTIONS "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Og>"
    -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict)

# Every test program's code sees tests/support/TestCommon.h first, precompiled once per tree by
# one small donor target whose options match the test programs'. The header names no path of the
# tree, and in the sanitizer tree (VR_SANITIZE) the test programs' own code is compiled without
# the sanitizers, as in the release tree: the libraries, programs and plug-ins under test carry
# them, and the compiler cache hands both trees the same test objects. The thread sanitizer needs
# every access instrumented, so its tree keeps them on the test code too.
# Gives a test target the common header and the test code's own options.
function(vr_test_code target)
  if(VR_SANITIZE)
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(options)
      list(REMOVE_ITEM options ${VR_SANITIZE_COMPILE_OPTIONS})
      set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "${options}")
    endif()
  endif()
  # The precompiled header is taken only where the code generation options and the macros it
  # reads match: every test is built as position-independent code (Qt's headers ask for it) and
  # with the threads macro SDL's flags define.
  target_compile_options(${target} PRIVATE ${VR_TEST_COMPILE_OPTIONS} -fPIC)
  target_compile_definitions(${target} PRIVATE VR_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
                             _REENTRANT)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# The donor of the precompiled header, made with the first test program.
function(vr_add_test_common)
  add_executable(vr_test_common EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/tests/support/TestCommon.cpp)
  set_target_properties(vr_test_common PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                        ${CMAKE_BINARY_DIR}/test-common)
  target_link_libraries(vr_test_common PRIVATE GTest::gtest Threads::Threads)
  vr_test_code(vr_test_common)
  # Named by its include path, so that the generated header holds no path of this tree.
  target_precompile_headers(vr_test_common PRIVATE <tests/support/TestCommon.h>)
endfunction()

# Sets <out> to TRUE when one of the labels is selected by VR_TEST_LABELS.
function(vr_test_labels_selected out)
  set(selected FALSE)
  if(VR_TEST_LABELS STREQUAL "")
    set(selected TRUE)
  endif()
  foreach(label IN LISTS ARGN)
    if(label MATCHES "^(${VR_TEST_LABELS})$")
      set(selected TRUE)
    endif()
  endforeach()
  set(${out} ${selected} PARENT_SCOPE)
endfunction()

# vr_add_test(NAME <target> LABEL <labels...> SOURCES <files...> [LIBS <targets...>]
#             [TIMEOUT <seconds>] [ENVIRONMENT <VAR=value...>] [PROPERTIES <name value...>])
# Builds one GoogleTest program and registers each of its tests with CTest under the labels
# (unit, checkdsp, bitexact, fuzz-replay, interop, gui, render), so that suites can be picked
# with -L. PROPERTIES adds further CTest properties to every test of the program; an ENVIRONMENT
# among them joins the ENVIRONMENT list. Tests labelled render run on an X server of their own.
function(vr_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 T "" "NAME;TIMEOUT"
                        "LABEL;SOURCES;LIBS;ENVIRONMENT;PROPERTIES")
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vr_add_test(${T_NAME}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT T_LABEL)
    message(FATAL_ERROR "vr_add_test(${T_NAME}) needs a LABEL")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  if(NOT TARGET vr_test_common)
    vr_add_test_common()
  endif()
  vr_test_labels_selected(selected ${T_LABEL})
  if(selected)
    add_executable(${T_NAME} ${T_SOURCES})
  else()
    add_executable(${T_NAME} EXCLUDE_FROM_ALL ${T_SOURCES})
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  # The test code itself is compiled with light optimisation (-Og): the libraries it tests keep
  # the build's own, and most of a test file's compile time would go to optimising assertions.
  vr_test_code(${T_NAME})
  target_precompile_headers(${T_NAME} REUSE_FROM vr_test_common)
  if(NOT selected)
    return()
  endif()
  if(render IN_LIST T_LABEL)
    # Discovery and every test go through the wrapper (it lists tests without a server).
    set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR ${VR_WITH_OWN_DISPLAY})
  endif()

  # Every VAR=value given, whether one argument each or several in one quoted list.
  set(environment)
  foreach(item IN LISTS T_ENVIRONMENT)
    foreach(variable ${item})
      if(NOT variable MATCHES "^[A-Za-z_][A-Za-z0-9_]*=")
        message(FATAL_ERROR
                "vr_add_test(${T_NAME}): ENVIRONMENT takes VAR=value, not '${variable}'")
      endif()
      list(APPEND environment "${variable}")
    endforeach()
  endforeach()
  # GoogleTest discovery (CMake 3.25) flattens every property value it is handed, so a list value
  # would turn into stray names; list values are set after discovery instead, on the tests it names
  # in ${T_NAME}_TESTS. Single values stay with discovery, which also reaches tests whose names it
  # leaves out of that list.
  set(single)
  set(lists)
  macro(vr_test_property name value)
    if("${value}" MATCHES ";")
      string(APPEND lists " ${name} [==[${value}]==]")
    else()
      list(APPEND single ${name} "${value}")
    endif()
  endmacro()
  vr_test_property(LABELS "${T_LABEL}")
  vr_test_property(TIMEOUT "${T_TIMEOUT}")
  if(environment)
    vr_test_property(ENVIRONMENT "${environment}")
  endif()
  set(name)
  foreach(item IN LISTS T_PROPERTIES)
    if(NOT name)
      set(name ${item})
    else()
      vr_test_property(${name} "${item}")
      set(name)
    endif()
  endforeach()
  if(name)
    message(FATAL_ERROR "vr_add_test(${T_NAME}): PROPERTIES ${name} has no value")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST PROPERTIES ${single})
  if(lists)
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_list_properties.cmake)
    string(CONCAT content "if(${T_NAME}_TESTS)\n"
        "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES${lists})\n"
        "endif()\n")
    file(GENERATE OUTPUT ${file} CONTENT "${content}")
    # Read after the discovery's own include file, which defines ${T_NAME}_TESTS.
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
  endif()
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
    vr_test_labels_selected(selected fuzz-replay)
    if(NOT selected)
      add_executable(${T_NAME} EXCLUDE_FROM_ALL ${T_SOURCES}
                     ${PROJECT_SOURCE_DIR}/tests/fuzz/FuzzReplayMain.cpp)
      target_link_libraries(${T_NAME} PRIVATE ${T_LIBS})
      return()
    endif()
    add_executable(${T_NAME} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/FuzzReplayMain.cpp)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${T_CORPUS})
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS})
  # The system libraries' own leaks are passed over in every replay, as scripts/fuzz passes them
  # over.
  set_tests_properties(${T_NAME} PROPERTIES LABELS fuzz-replay TIMEOUT 600 ENVIRONMENT
      LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/data/fuzz/leaks.supp)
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
