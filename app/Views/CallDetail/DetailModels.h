#pragma once

#include "Views/CallDetail/CallDetailViewModel.h"
#include "Views/CallDetail/NotesResultViewModel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace nolari {

// Makes the view models of the detail screens over the application container, for screens that
// are given only a call id: DetailModels.callDetail(callId, screen). Tests give the screens
// view models of their own instead.
class DetailModels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The call detail of `callId` (upper-case identifier text), owned by `owner`; null without a
    // container or for an id that does not parse.
    Q_INVOKABLE nolari::CallDetailViewModel* callDetail(const QString& callId, QObject* owner) const;
    // The notes-ready screen of `callId` over the container's library, owned by `owner`.
    Q_INVOKABLE nolari::NotesResultViewModel* notesResult(const QString& callId, QObject* owner) const;

    // How "Apri Impostazioni" brings up the settings window; the shell sets it once.
    static void setSettingsOpener(std::function<void()> opener);
};

} // namespace nolari
