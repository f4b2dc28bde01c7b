# Runs qmllint over every QML file of the application's module, the way the module's own lint
# target does, and fails on any warning. Run by ctest:
#   cmake -DQMLLINT=... -DSOURCE_DIR=<repo>/app -DBUILD_DIR=<build>/app -DQT_QML_DIR=... -P RunQmllint.cmake
file(GLOB_RECURSE _qml_files "${SOURCE_DIR}/*.qml")
file(GLOB _qrc_files "${BUILD_DIR}/.rcc/*.qrc")
if(NOT _qml_files OR NOT _qrc_files)
  message(FATAL_ERROR "no QML files under ${SOURCE_DIR} or no module resources under ${BUILD_DIR}")
endif()
set(_args --bare -I ${BUILD_DIR} -I ${QT_QML_DIR})
foreach(_qrc IN LISTS _qrc_files)
  list(APPEND _args --resource ${_qrc})
endforeach()
execute_process(
  COMMAND ${QMLLINT} ${_args} ${_qml_files}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE _result
  OUTPUT_VARIABLE _output
  ERROR_VARIABLE _output)
if(_output)
  message("${_output}")
endif()
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "qmllint found problems in the QML module")
endif()
list(LENGTH _qml_files _count)
message("qmllint: ${_count} QML files clean")
