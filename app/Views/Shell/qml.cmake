nolari_qml(FILES
  AuthLoadingView.qml
  LibraryPlaceholder.qml
  RootSlot.qml
  RootView.qml
  SettingsWindow.qml
  StartupErrorView.qml)
