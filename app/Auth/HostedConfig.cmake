# The hosted backend's configuration, built into the application as :/SupabaseConfig.plist from the
# property list that NOLARI_HOSTED_CONFIG names (keys SUPABASE_URL and SUPABASE_ANON_KEY). Without
# it the build has no configuration: the account, sync and usage run without the hosted backend.
set(NOLARI_HOSTED_CONFIG "" CACHE FILEPATH
  "Property list with the hosted backend's address and public key (empty: no hosted backend)")
if(NOLARI_HOSTED_CONFIG)
  get_filename_component(_nolari_hosted_config "${NOLARI_HOSTED_CONFIG}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
  if(NOT EXISTS "${_nolari_hosted_config}")
    message(FATAL_ERROR "NOLARI_HOSTED_CONFIG: ${_nolari_hosted_config} does not exist")
  endif()
  set_source_files_properties("${_nolari_hosted_config}" PROPERTIES QT_RESOURCE_ALIAS SupabaseConfig.plist)
  qt_add_resources(nolari_app nolari_hosted_config PREFIX / FILES "${_nolari_hosted_config}")
  message(STATUS "Hosted backend configuration: ${_nolari_hosted_config}")
endif()
