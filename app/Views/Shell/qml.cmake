nolari_qml(FILES
  AuthLoadingView.qml
  StartupErrorView.qml)
