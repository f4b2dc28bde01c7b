# Runs the configure step's check of NOLARI_HOSTED_CONFIG (app/Auth/HostedConfig.cmake as a script)
# on property lists written here, and requires each outcome: a file that cannot serve fails with a
# message that names the fault, a good one passes.
#   cmake -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch folder> -DREADER=<built reader> -P HostedConfigCheck.cmake

cmake_minimum_required(VERSION 3.25)

set(_good_url "https://abcd.example.co")
set(_good_key "eyJhbGciOiJIUzI1NiJ9.anon")
function(plist_of url key)
  set(_body "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n")
  if(NOT url STREQUAL "-")
    string(APPEND _body "  <key>SUPABASE_URL</key>\n  <string>${url}</string>\n")
  endif()
  if(NOT key STREQUAL "-")
    string(APPEND _body "  <key>SUPABASE_ANON_KEY</key>\n  <string>${key}</string>\n")
  endif()
  string(APPEND _body "</dict>\n</plist>\n")
  set(PLIST "${_body}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/a-folder")

plist_of("  ${_good_url}\n" "${_good_key}")
file(WRITE "${WORK_DIR}/good.plist" "${PLIST}")
plist_of("${_good_url}" "-")
file(WRITE "${WORK_DIR}/no-key.plist" "${PLIST}")
plist_of("-" "${_good_key}")
file(WRITE "${WORK_DIR}/no-url.plist" "${PLIST}")
plist_of("${_good_url}" "   ")
file(WRITE "${WORK_DIR}/blank-key.plist" "${PLIST}")
plist_of("https://YOUR-PROJECT.example.co" "${_good_key}")
file(WRITE "${WORK_DIR}/placeholder.plist" "${PLIST}")
plist_of("http://abcd.example.co" "${_good_key}")
file(WRITE "${WORK_DIR}/http.plist" "${PLIST}")
file(WRITE "${WORK_DIR}/binary.plist" "bplist00\\xd2\\x01\\x02")
file(WRITE "${WORK_DIR}/json.plist" "{\"SUPABASE_URL\": \"${_good_url}\", \"SUPABASE_ANON_KEY\": \"${_good_key}\"}")

# file, expected outcome (0 passes, 1 fails), words the message must hold
set(_cases
  "good.plist|0|"
  "missing.plist|1|not a readable file"
  "a-folder|1|not a readable file"
  "binary.plist|1|not an XML property list"
  "json.plist|1|not an XML property list"
  "no-key.plist|1|SUPABASE_ANON_KEY"
  "no-url.plist|1|SUPABASE_URL"
  "blank-key.plist|1|empty value for the key SUPABASE_ANON_KEY"
  "placeholder.plist|1|placeholder"
  "http.plist|1|not an https address")
set(_failures 0)
foreach(_case IN LISTS _cases)
  string(REPLACE "|" ";" _parts "${_case}")
  list(GET _parts 0 _file)
  list(GET _parts 1 _expected)
  list(LENGTH _parts _count)
  set(_words "")
  if(_count GREATER 2)
    list(GET _parts 2 _words)
  endif()
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DNOLARI_HOSTED_CONFIG=${WORK_DIR}/${_file}" "-DNOLARI_HOSTED_CONFIG_TOOL=${READER}"
      -P "${SOURCE_DIR}/app/Auth/HostedConfig.cmake"
    RESULT_VARIABLE _status OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  # CMake wraps its messages: the words are looked for across line breaks.
  string(REGEX REPLACE "[ \t\r\n]+" " " _err "${_err}")
  if(_status EQUAL 0)
    set(_outcome 0)
  else()
    set(_outcome 1)
  endif()
  if(NOT _outcome EQUAL _expected)
    message(SEND_ERROR "${_file}: outcome ${_outcome}, expected ${_expected}\n${_err}")
    math(EXPR _failures "${_failures} + 1")
  elseif(_words AND NOT _err MATCHES "${_words}")
    message(SEND_ERROR "${_file}: the message does not say \"${_words}\":\n${_err}")
    math(EXPR _failures "${_failures} + 1")
  endif()
endforeach()
if(_failures GREATER 0)
  message(FATAL_ERROR "${_failures} case(s) of the configuration check failed")
endif()
