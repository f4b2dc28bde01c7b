nolari_qml(FILES
  SignInWaitingDialog.qml)
