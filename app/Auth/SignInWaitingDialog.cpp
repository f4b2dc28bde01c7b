/*
 * Shows the sign-in waiting window from QML and turns its cancel request, or closing the window,
 * into the cancel callback passed to show. One engine is created on first use and reused. Each
 * show first closes any window already open. close clears the callback and disconnects the window
 * before hiding it, so the close event that hiding can raise does not cancel.
 */
#include "Auth/SignInWaitingDialog.h"

#include "core/Text/Log.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace nolari {

SignInWaitingDialog::SignInWaitingDialog() = default;

SignInWaitingDialog::~SignInWaitingDialog() {
    close();
}

QWindow* SignInWaitingDialog::anchorWindow() {
    if (QWindow* focused = QGuiApplication::focusWindow())
        return focused;
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows) {
        // The dialog's own window, recognised by object name, is skipped so it never becomes its
        // own anchor.
        if (window->isVisible() && window->objectName() != QStringLiteral("signInWaitingDialog"))
            return window;
    }
    return nullptr;
}

void SignInWaitingDialog::show(std::function<void()> cancel) {
    close();
    m_cancel = std::move(cancel);
    if (!m_engine)
        m_engine = std::make_unique<QQmlEngine>();
    QQmlComponent component(m_engine.get(),
                            QUrl(QStringLiteral("qrc:/qt/qml/Nolari/Auth/SignInWaitingDialog.qml")));
    QObject* object = component.create();
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        logLine(QStringLiteral("[Nolari] impossibile mostrare la finestra di attesa dell'accesso: ") +
                component.errorString());
        // When the QML does not yield a window, m_window stays null but the cancel callback stays
        // set until the next close or show.
        delete object;
        return;
    }
    m_window = window;
    QWindow* anchor = anchorWindow();
    window->setTransientParent(anchor);
    window->setModality(anchor ? Qt::WindowModal : Qt::NonModal);
    connect(window, SIGNAL(cancelRequested()), this, SLOT(onCancelRequested()));
    // The window's own close button counts as "Annulla".
    connect(window, SIGNAL(closing(QQuickCloseEvent*)), this, SLOT(onCancelRequested()));
    window->show();
}

void SignInWaitingDialog::onCancelRequested() {
    // Called through a copy, so the callback may call close, which empties m_cancel, while it
    // runs.
    if (std::function<void()> cancel = m_cancel)
        cancel();
}

void SignInWaitingDialog::close() {
    m_cancel = nullptr;
    if (m_window) {
        QQuickWindow* window = m_window;
        m_window = nullptr;
        window->disconnect(this);
        window->hide();
        // deleteLater rather than delete, since close may run inside a signal emitted by this very
        // window.
        window->deleteLater();
    }
}

} // namespace nolari
