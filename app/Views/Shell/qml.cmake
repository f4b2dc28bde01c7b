nolari_qml(FILES
  AuthLoadingView.qml
  LibraryPlaceholder.qml
  OnboardingPlaceholder.qml
  RootSlot.qml
  RootView.qml
  SettingsWindow.qml
  StartupErrorView.qml)
