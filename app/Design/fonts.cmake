# The fonts bundled in the QML module's resources (qrc:/qt/qml/Nolari/Fonts/), copied from the
# installed Debian packages (scripts/install-deps) rather than kept in the repository.
set(NOLARI_BUNDLED_FONTS
  /usr/share/fonts/opentype/inter/Inter-Regular.otf
  /usr/share/fonts/opentype/inter/Inter-Medium.otf
  /usr/share/fonts/opentype/inter/Inter-SemiBold.otf
  /usr/share/fonts/opentype/inter/Inter-Bold.otf
  /usr/share/fonts/truetype/quicksand/Quicksand-Regular.ttf
  /usr/share/fonts/truetype/quicksand/Quicksand-Bold.ttf
  /usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf)
set(_nolari_font_copies)
foreach(_font IN LISTS NOLARI_BUNDLED_FONTS)
  if(NOT EXISTS ${_font})
    message(FATAL_ERROR "${_font} is missing: run scripts/install-deps "
                        "(fonts-inter, fonts-quicksand, fonts-material-design-icons-iconfont)")
  endif()
  get_filename_component(_name ${_font} NAME)
  configure_file(${_font} ${CMAKE_CURRENT_BINARY_DIR}/Fonts/${_name} COPYONLY)
  list(APPEND _nolari_font_copies ${CMAKE_CURRENT_BINARY_DIR}/Fonts/${_name})
endforeach()
qt_add_resources(nolari_app nolari_fonts
  PREFIX /qt/qml/Nolari/Fonts
  BASE ${CMAKE_CURRENT_BINARY_DIR}/Fonts
  FILES ${_nolari_font_copies})
