# Sets EVK_FUZZ_TARGETS to the fuzz targets of tests/fuzz/targets.txt, each as
# "target:library", and reconfigures when that list changes.
set(evk_fuzz_targets_file ${CMAKE_CURRENT_LIST_DIR}/targets.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${evk_fuzz_targets_file})
file(STRINGS ${evk_fuzz_targets_file} evk_fuzz_target_lines REGEX "^[^#]")
set(EVK_FUZZ_TARGETS)
foreach(line IN LISTS evk_fuzz_target_lines)
  string(REGEX REPLACE "^([^ ]+) +([^ ]+) *$" "\\1:\\2" entry "${line}")
  if(entry STREQUAL line)
    message(FATAL_ERROR "${evk_fuzz_targets_file}: not a target and a library: ${line}")
  endif()
  list(APPEND EVK_FUZZ_TARGETS ${entry})
endforeach()
