nolari_qml(FILES
  AuthLoadingView.qml
  RootSlot.qml
  RootView.qml
  SettingsWindow.qml
  StartupErrorView.qml)
