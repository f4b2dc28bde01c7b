# The check of a hosted backend configuration file, shared by the configure step
# (app/Auth/HostedConfig.cmake) and the tests. The check is the application's own reader
# (SupabaseConfig::read), built into a small program with the same sources the application
# compiles, so that the build accepts exactly the files the application will use.

get_filename_component(_nolari_hosted_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
# The reader's sources: the program's main and what SupabaseConfig::read compiles from.
set(NOLARI_HOSTED_CONFIG_READER_SOURCES
  "${_nolari_hosted_root}/app/Auth/HostedConfigCheck.cpp"
  "${_nolari_hosted_root}/app/Auth/SupabaseConfig.cpp"
  "${_nolari_hosted_root}/app/Auth/PropertyList.cpp"
  "${_nolari_hosted_root}/core/Text/Text.cpp")
set(NOLARI_HOSTED_CONFIG_READER_INCLUDES "${_nolari_hosted_root}" "${_nolari_hosted_root}/app")

# Builds the reader now (at configure time) and sets `out_var` to the program's path.
# Needs Qt6::Core and ICU::uc.
function(nolari_build_hosted_config_reader out_var)
  set(_dir "${CMAKE_BINARY_DIR}/hosted-config-reader")
  set(_program "${_dir}/nolari-hosted-config-check")
  string(REPLACE ";" "\\;" _includes "${NOLARI_HOSTED_CONFIG_READER_INCLUDES}")
  try_compile(_built "${_dir}/build"
    SOURCES ${NOLARI_HOSTED_CONFIG_READER_SOURCES}
    CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${_includes}"
    LINK_LIBRARIES Qt6::Core ICU::uc
    CXX_STANDARD 20
    CXX_STANDARD_REQUIRED ON
    OUTPUT_VARIABLE _log
    COPY_FILE "${_program}"
    COPY_FILE_ERROR _copy_error)
  if(NOT _built OR _copy_error)
    message(FATAL_ERROR "NOLARI_HOSTED_CONFIG: the configuration reader could not be built ${_copy_error}\n${_log}")
  endif()
  set(${out_var} "${_program}" PARENT_SCOPE)
endfunction()

# Fails with a message naming the file and its fault when the application would not use `path`.
function(nolari_check_hosted_config path reader)
  if(IS_DIRECTORY "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "NOLARI_HOSTED_CONFIG: ${path} is not a readable file")
  endif()
  execute_process(COMMAND "${reader}" "${path}"
    RESULT_VARIABLE _status OUTPUT_QUIET ERROR_VARIABLE _fault)
  if(NOT _status EQUAL 0)
    string(STRIP "${_fault}" _fault)
    if(_fault STREQUAL "")
      set(_fault "cannot be read (the reader ended with ${_status})")
    endif()
    message(FATAL_ERROR "NOLARI_HOSTED_CONFIG: ${path} ${_fault}")
  endif()
endfunction()
