# Fails when a C++ file of the repository does not follow .clang-format. Run by ctest:
#   cmake -DCLANG_FORMAT=... -DSOURCE_DIR=<repo> -P CheckFormat.cmake
set(_files)
foreach(_dir IN ITEMS app bench core platform proxy tests)
  file(GLOB_RECURSE _found "${SOURCE_DIR}/${_dir}/*.cpp" "${SOURCE_DIR}/${_dir}/*.h")
  list(APPEND _files ${_found})
endforeach()
if(NOT _files)
  message(FATAL_ERROR "no C++ files under ${SOURCE_DIR}")
endif()
execute_process(
  COMMAND ${CLANG_FORMAT} --dry-run --Werror ${_files}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE _result
  OUTPUT_VARIABLE _output
  ERROR_VARIABLE _output)
if(NOT _result EQUAL 0)
  message("${_output}")
  message(FATAL_ERROR "files above do not follow .clang-format (run clang-format -i on them)")
endif()
list(LENGTH _files _count)
message("clang-format: ${_count} C++ files follow .clang-format")
