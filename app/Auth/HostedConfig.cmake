# The hosted backend's configuration, built into the application as :/SupabaseConfig.plist from the
# property list that NOLARI_HOSTED_CONFIG names (keys SUPABASE_URL and SUPABASE_ANON_KEY). Without
# it the build has no configuration: the account, sync and usage run without the hosted backend.
#
# A file that is named but cannot serve (unreadable, not an XML property list, a key missing or
# blank, a placeholder, an address that is not https) fails the configure step: the application
# would otherwise be built without the hosted backend in silence. Run as a script
# (cmake -DNOLARI_HOSTED_CONFIG=<file> -P HostedConfig.cmake) it only checks the file.

function(nolari_check_hosted_config path)
  if(IS_DIRECTORY "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "NOLARI_HOSTED_CONFIG: ${path} is not a readable file")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E cat "${path}"
    RESULT_VARIABLE _status OUTPUT_VARIABLE _text ERROR_QUIET)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "NOLARI_HOSTED_CONFIG: ${path} is not a readable file")
  endif()
  if(NOT _text MATCHES "<plist[ \t\r\n>]" OR NOT _text MATCHES "</plist>[ \t\r\n]*$" OR NOT _text MATCHES "<dict>")
    message(FATAL_ERROR "NOLARI_HOSTED_CONFIG: ${path} is not an XML property list with a dictionary")
  endif()
  foreach(_key SUPABASE_URL SUPABASE_ANON_KEY)
    if(NOT _text MATCHES "<key>[ \t\r\n]*${_key}[ \t\r\n]*</key>[ \t\r\n]*<string>([^<]*)</string>")
      message(FATAL_ERROR "NOLARI_HOSTED_CONFIG: ${path} has no text value for the key ${_key}")
    endif()
    string(STRIP "${CMAKE_MATCH_1}" _value)
    if(_value STREQUAL "")
      message(FATAL_ERROR "NOLARI_HOSTED_CONFIG: ${path} has an empty value for the key ${_key}")
    endif()
    string(FIND "${_value}" "YOUR-" _placeholder)
    if(NOT _placeholder EQUAL -1)
      message(FATAL_ERROR "NOLARI_HOSTED_CONFIG: ${path} still holds the placeholder of the key ${_key}")
    endif()
    if(_key STREQUAL "SUPABASE_URL" AND NOT _value MATCHES "^https://[^/]")
      message(FATAL_ERROR "NOLARI_HOSTED_CONFIG: ${path}: SUPABASE_URL is not an https address")
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  nolari_check_hosted_config("${NOLARI_HOSTED_CONFIG}")
  return()
endif()

set(NOLARI_HOSTED_CONFIG "" CACHE FILEPATH
  "Property list with the hosted backend's address and public key (empty: no hosted backend)")
if(NOLARI_HOSTED_CONFIG)
  get_filename_component(_nolari_hosted_config "${NOLARI_HOSTED_CONFIG}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
  nolari_check_hosted_config("${_nolari_hosted_config}")
  set_source_files_properties("${_nolari_hosted_config}" PROPERTIES QT_RESOURCE_ALIAS SupabaseConfig.plist)
  qt_add_resources(nolari_app nolari_hosted_config PREFIX / FILES "${_nolari_hosted_config}")
  message(STATUS "Hosted backend configuration: ${_nolari_hosted_config}")
endif()
