# Shared build helpers.

# Collects the C++ sources of a module directory (every .cpp/.h below it).
function(nolari_collect_sources out dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  if(NOT _srcs)
    # A module without sources yet still builds as a (empty) static library.
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/empty_module.cpp "// no sources yet\n")
    set(_srcs ${CMAKE_CURRENT_BINARY_DIR}/empty_module.cpp)
  endif()
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# nolari_add_gtest(<name> LABELS <area> [<service>...] SOURCES <files...> [LIBS <targets...>]
#                  [ENVIRONMENT <VAR=value...>] [TIMEOUT <seconds>])
# Builds one GoogleTest executable with the shared test main (the core-only one for tests of
# core/) and registers each of its tests with ctest, carrying the area label and the labels of
# the services it needs.
function(nolari_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "LABELS;SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  if(NOT T_LABELS)
    message(FATAL_ERROR "nolari_add_gtest(${name}): LABELS is required")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # Tests of one shared service (a sound server whose defaults they change, a keyring whose
  # items they count, ...) never run at the same time as each other.
  set(_locks "")
  foreach(_service IN ITEMS pulse keyring postgres eds)
    if(_service IN_LIST T_LABELS)
      list(APPEND _locks ${_service})
    endif()
  endforeach()
  # LeakSanitizer's suppressions of leaks inside libraries the tests do not own (libpqxx,
  # OpenSSL, ...) go with every test, so that a bare ctest run reports only our own leaks.
  list(PREPEND T_ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
  # Tests of core/ link the core-only main: no application, QML module or platform layer.
  if(CMAKE_CURRENT_SOURCE_DIR MATCHES "/tests/core(/|$)")
    set(_main nolari_test_core_main)
  else()
    set(_main nolari_test_main)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${_main} ${T_LIBS})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
  # gtest_discover_tests() flattens list-valued PROPERTIES (a second label or environment entry
  # would be read as a property name), so the properties are set by a script that ctest runs
  # after the discovered tests are known.
  set(_props ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(GENERATE OUTPUT ${_props} CONTENT
"if(${name}_TESTS)
  set_tests_properties(\${${name}_TESTS} PROPERTIES
    LABELS [==[${T_LABELS}]==]
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT [==[${T_ENVIRONMENT}]==]
    RESOURCE_LOCK [==[${_locks}]==]
    SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_props})
endfunction()
