# Build-time settings of the application, written into one generated header
# (<build>/generated/nolari/BuildConfig.h, included as "nolari/BuildConfig.h").

set(NOLARI_PROXY_BASE_URL "https://relay.nolari.app" CACHE STRING
    "Base URL of the proxy server: https, a host (and port), no path")
set(NOLARI_HELP_URL "https://nolari.app/guida" CACHE STRING
    "Web page opened by the help command")

if(NOT NOLARI_PROXY_BASE_URL MATCHES "^https://[^/?#@ ]+$")
  message(FATAL_ERROR
    "NOLARI_PROXY_BASE_URL must be an https URL with a host and no path: '${NOLARI_PROXY_BASE_URL}'")
endif()
if(NOT NOLARI_HELP_URL MATCHES "^https?://[^/?# ]+")
  message(FATAL_ERROR "NOLARI_HELP_URL must be an http(s) URL: '${NOLARI_HELP_URL}'")
endif()

set(NOLARI_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildConfig.h.in
               ${NOLARI_GENERATED_INCLUDE_DIR}/nolari/BuildConfig.h @ONLY)
