#include "Views/Shell/QuitGuard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSessionManager>
#include <QTimer>

namespace nolari {

QuitGuard::QuitGuard(MustAsk mustAsk, Ask ask, QObject* parent)
    : QObject(parent), m_mustAsk(std::move(mustAsk)), m_ask(std::move(ask)) {}

bool QuitGuard::requestQuit() {
    if (m_asking)
        return false;
    if (m_allowed)
        return true;
    // A request made while the question is open, or while the store runs, is refused.
    m_asking = true;
    bool quit = true;
    const bool asked = m_mustAsk && m_mustAsk();
    if (asked)
        quit = m_ask && m_ask();
    // What is held only in memory is stored (or kept aside) on the way out: after "Esci comunque",
    // and typed text that needs no question.
    if (quit && m_store && ((asked && m_mustAsk()) || mustStore()))
        m_store();
    m_asking = false;
    if (quit) {
        m_allowed = true;
        QTimer::singleShot(0, this, [this] { m_allowed = false; });
    }
    return quit;
}

void QuitGuard::install(QCoreApplication* app) {
    app->installEventFilter(this);
}

bool QuitGuard::allowSessionEnd(bool allowsInteraction) {
    if (!allowsInteraction) {
        const bool keep = m_mustAsk && m_mustAsk();
        if (keep && m_saveText)
            m_saveText();
        if (m_store && (keep || mustStore()))
            m_store();
        return true;
    }
    return requestQuit();
}

void QuitGuard::commitData(QSessionManager& manager) {
    // allowsInteraction() asks the session manager for the right to interact; ask it once.
    const bool interact = manager.allowsInteraction();
    if (!allowSessionEnd(interact))
        manager.cancel();
    else if (interact)
        manager.release();
}

bool QuitGuard::mustStore() const {
    return m_mustStore && m_mustStore();
}

bool QuitGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Quit && !requestQuit()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool QuitGuard::askWithAlert(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), title, QMessageBox::NoButton);
    box.setInformativeText(text);
    QPushButton* cancel = box.addButton(QStringLiteral("Annulla"), QMessageBox::RejectRole);
    QPushButton* quit = box.addButton(QStringLiteral("Esci comunque"), QMessageBox::DestructiveRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == quit;
}

} // namespace nolari
