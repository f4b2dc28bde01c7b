nolari_qml(FILES
  AuthLoadingView.qml
  OnboardingPlaceholder.qml
  RootView.qml
  SettingsWindow.qml
  StartupErrorView.qml)
