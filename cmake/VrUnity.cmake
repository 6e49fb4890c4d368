# Unity builds: each target's C++ files are compiled a batch at a time as one unit, so that the
# headers they share (the forms layer's toolkit, the standard library) are parsed and their inline
# code generated once per batch instead of once per file. Most of a cold build's time went there.
# Every file still compiles on its own (-DVR_UNITY_DIRS= gives the plain build), and within one
# target no two files may give the same name to file-local things: the batch joins them.
set(VR_UNITY_DIRS ".*" CACHE STRING
    "Regular expression that a source folder's whole path (relative to the project) must match for \
the targets defined there to be built as unity batches, e.g. 'Library(/.*)?|encoder/main'; \
empty: none, a plain build")
set(VR_UNITY_BATCH 16 CACHE STRING "Files per unity batch (0: a whole target in one batch)")

# Marks the targets defined under <dir> and its subfolders for unity builds, per VR_UNITY_DIRS.
function(vr_unity_targets dir)
  if(VR_UNITY_DIRS STREQUAL "")
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${dir})
  if(relative MATCHES "^(${VR_UNITY_DIRS})$")
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT type STREQUAL "UTILITY")
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                              UNITY_BUILD_BATCH_SIZE ${VR_UNITY_BATCH})
      endif()
    endforeach()
  endif()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    vr_unity_targets(${subdir})
  endforeach()
endfunction()
