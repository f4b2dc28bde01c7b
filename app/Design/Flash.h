#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace nolari {

// Shows a confirmation for a moment ("Copiato", "Salvato", a check mark): sets the Boolean
// property `property` of `owner` to true at once and back to false after `seconds`.
//
// Every call starts a timer of its own, so a second call does not extend the first one's
// confirmation: the flag falls at the first call's deadline and is set false again at the
// second's. The timers live in `owner` and die with it, so a screen closed early is never
// written to. Screens animate the change themselves (a Behavior on the confirmation's opacity).
class Flash {
public:
    static void run(QObject* owner, const QString& property, double seconds);
};

// Flash for QML: Flash.run(screen, "copied", 1.6).
class FlashQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Flash)
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE void run(QObject* owner, const QString& property, double seconds) const;
};

} // namespace nolari
