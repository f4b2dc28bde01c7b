/*
 * Turns the answer of the single-instance claim into an exit decision. When the claim is
 * unavailable, it reports the failure through the caller's function or through the default, which
 * logs the text and, where possible, shows a dialog.
 */
#include "App/SingleInstance.h"

#include "core/Text/Log.h"

#include <QApplication>
#include <QMessageBox>

namespace nolari {

std::optional<int> endAfterClaim(CallbackRouter::Claim claim,
                                 const std::function<void(const QString&, const QString&)>& tell) {
    switch (claim) {
    case CallbackRouter::Claim::Running:
        return std::nullopt;
    case CallbackRouter::Claim::HandedOver:
        return 0;
    case CallbackRouter::Claim::Unavailable:
        break;
    }
    const QString title = QStringLiteral("Nolari non può avviarsi");
    const QString text =
        QStringLiteral("Non è possibile verificare se Nolari è già aperto. Per non aprire la "
                       "stessa libreria due volte, Nolari si chiude: riprova tra poco.");
    (tell ? tell : showClaimFailure)(title, text);
    return 1;
}

void showClaimFailure(const QString& title, const QString& text) {
    logLine(QStringLiteral("[Nolari] ") + title + QStringLiteral(". ") + text);
    // Without a display (offscreen, minimal) the line on stderr is all there is.
    const QString platform = QGuiApplication::platformName();
    // A process without a QApplication cannot show widgets, so it also stops after the log line.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Nolari"), title, QMessageBox::Ok);
    box.setInformativeText(text);
    box.exec();
}

} // namespace nolari
