nolari_qml(FILES
  Main.qml)
