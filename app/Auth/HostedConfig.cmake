# The hosted backend's configuration, built into the application as :/SupabaseConfig.plist from the
# property list that NOLARI_HOSTED_CONFIG names (keys SUPABASE_URL and SUPABASE_ANON_KEY). Without
# it the build has no configuration: the account, sync and usage run without the hosted backend.
#
# A file that is named but that the application would not use fails the configure step, with the
# reason: the application would otherwise be built without the hosted backend in silence. The
# check is the application's own reader, built for the purpose (HostedConfigReader.cmake), so
# that it accepts exactly what the application accepts. Run as a script with a reader already
# built it only checks the file:
#   cmake -DNOLARI_HOSTED_CONFIG=<file> -DNOLARI_HOSTED_CONFIG_TOOL=<reader> -P HostedConfig.cmake

include("${CMAKE_CURRENT_LIST_DIR}/HostedConfigReader.cmake")

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT NOLARI_HOSTED_CONFIG_TOOL)
    message(FATAL_ERROR "NOLARI_HOSTED_CONFIG_TOOL: the path of a built configuration reader is needed")
  endif()
  nolari_check_hosted_config("${NOLARI_HOSTED_CONFIG}" "${NOLARI_HOSTED_CONFIG_TOOL}")
  return()
endif()

set(NOLARI_HOSTED_CONFIG "" CACHE FILEPATH
  "Property list with the hosted backend's address and public key (empty: no hosted backend)")
if(NOLARI_HOSTED_CONFIG)
  get_filename_component(_nolari_hosted_config "${NOLARI_HOSTED_CONFIG}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
  nolari_build_hosted_config_reader(_nolari_hosted_reader)
  nolari_check_hosted_config("${_nolari_hosted_config}" "${_nolari_hosted_reader}")
  set_source_files_properties("${_nolari_hosted_config}" PROPERTIES QT_RESOURCE_ALIAS SupabaseConfig.plist)
  qt_add_resources(nolari_app nolari_hosted_config PREFIX / FILES "${_nolari_hosted_config}")
  message(STATUS "Hosted backend configuration: ${_nolari_hosted_config}")
endif()
