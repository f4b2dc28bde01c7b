nolari_qml(FILES
  AuthProviderButton.qml
  BodyText.qml
  CardShadow.qml
  OnboardingView.qml
  StepPage.qml)
