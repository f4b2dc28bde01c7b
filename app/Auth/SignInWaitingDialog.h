#pragma once

#include "Auth/SystemBrowserSignIn.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <functional>
#include <memory>

class QQmlEngine;
class QWindow;

namespace nolari {

// The waiting dialog as a small modal window over the active window (the focused window, else the
// first visible top-level window, else none).
class SignInWaitingDialog final : public QObject, public SignInWaitingPresenter {
    Q_OBJECT
public:
    SignInWaitingDialog();
    ~SignInWaitingDialog() override;

    void show(std::function<void()> cancel) override;
    void close() override;

    // The window while it is shown, and its engine (tests).
    QQuickWindow* window() const { return m_window; }
    QQmlEngine* engine() const { return m_engine.get(); }

    // The window the dialog is attached to.
    static QWindow* anchorWindow();

private slots:
    void onCancelRequested();

private:
    std::unique_ptr<QQmlEngine> m_engine;
    QPointer<QQuickWindow> m_window;
    std::function<void()> m_cancel;
};

} // namespace nolari
