# Precompiled headers. Most of a translation unit's compile time here is spent parsing the same
# standard headers (and GoogleTest in the test programs), so one precompiled copy of them serves
# every C++ target. The copies are built by small host targets and reused with REUSE_FROM, one
# per kind of code, since the compiler accepts a precompiled header only with the options it was
# made with: library code, program code, and test programs (their own optimisation level,
# GoogleTest). Every file is compiled with -pthread and -fPIC (the top CMakeLists.txt), the
# options that libraries would otherwise add to some targets only. A file built with options of
# its own (an instruction-set flag) reads the headers as text instead: slower, same result.
#
# The headers are included first in every C++ file of a target, ahead of its own includes; they
# are the standard library's and GoogleTest's only, whose meaning does not depend on what comes
# before them.
# GCC falls back to reading the headers when a precompiled copy does not fit a file's options;
# clang refuses instead, so its builds (the fuzz tree) go without.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(vr_pch_default ON)
else()
  set(vr_pch_default OFF)
endif()
option(VR_PCH "Precompile the common standard headers" ${vr_pch_default})

set(VR_PCH_STD_HEADERS
    <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
    <deque> <filesystem> <fstream> <functional> <map> <memory> <mutex> <set> <sstream> <string>
    <string_view> <thread> <unordered_map> <vector>)

# Every target defined in DIR and below.
function(vr_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    vr_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# True when the target compiles C++ sources of its own.
function(vr_target_has_cxx target out)
  get_target_property(sources ${target} SOURCES)
  set(has FALSE)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.(cpp|cc|cxx)$")
      set(has TRUE)
      break()
    endif()
  endforeach()
  set(${out} ${has} PARENT_SCOPE)
endfunction()

# Sources built with options of their own (an instruction-set flag) cannot use the shared copy:
# they read the headers as usual.
function(vr_skip_pch_for_own_options target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    # A relative name is the target's folder's, not this one's.
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${source_dir}/${source}")
    endif()
    get_source_file_property(options ${source} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
    get_source_file_property(flags ${source} TARGET_DIRECTORY ${target} COMPILE_FLAGS)
    if(options OR flags)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# Call once, after every target is defined.
function(vr_apply_precompiled_headers)
  if(NOT VR_PCH)
    return()
  endif()
  # Hosts of the precompiled headers: they compile to nothing, and the program hosts to a program
  # that does nothing (a target that reuses a header builds its host first).
  set(host_source ${CMAKE_BINARY_DIR}/vr_pch_host.cpp)
  set(host_main ${CMAKE_BINARY_DIR}/vr_pch_host_main.cpp)
  file(WRITE ${host_source}.in "// Host of a precompiled header.\n")
  file(WRITE ${host_main}.in "// Host of a precompiled header.\nint main() { return 0; }\n")
  configure_file(${host_source}.in ${host_source} COPYONLY)
  configure_file(${host_main}.in ${host_main} COPYONLY)
  set(std)
  foreach(header IN LISTS VR_PCH_STD_HEADERS)
    list(APPEND std "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()

  add_library(vr_pch_lib STATIC ${host_source})
  target_precompile_headers(vr_pch_lib PRIVATE ${std})
  add_executable(vr_pch_exe EXCLUDE_FROM_ALL ${host_main})
  target_precompile_headers(vr_pch_exe PRIVATE ${std})
  set(hosts vr_pch_lib vr_pch_exe)
  if(BUILD_TESTING AND TARGET GTest::gtest)
    add_executable(vr_pch_test EXCLUDE_FROM_ALL ${host_main})
    target_link_libraries(vr_pch_test PRIVATE GTest::gtest)
    target_compile_options(vr_pch_test PRIVATE ${VR_TEST_COMPILE_OPTIONS})
    target_precompile_headers(vr_pch_test PRIVATE ${std}
        "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h>>")
    list(APPEND hosts vr_pch_test)
  endif()

  vr_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    if(target IN_LIST hosts)
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(own OR reused)
      continue()
    endif()
    vr_target_has_cxx(${target} has_cxx)
    if(NOT has_cxx)
      continue()
    endif()
    vr_skip_pch_for_own_options(${target})
    get_target_property(is_test ${target} VR_TEST_PROGRAM)
    if(type STREQUAL "EXECUTABLE")
      if(is_test AND TARGET vr_pch_test)
        target_precompile_headers(${target} REUSE_FROM vr_pch_test)
      else()
        target_precompile_headers(${target} REUSE_FROM vr_pch_exe)
      endif()
    elseif(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
      target_precompile_headers(${target} REUSE_FROM vr_pch_lib)
    endif()
  endforeach()
endfunction()
