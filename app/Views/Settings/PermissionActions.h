#pragma once

#include "platform/desktop/SettingsLauncher.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <memory>

namespace nolari {

class CalendarPort;

// Waits for a permission request or calendar connection a screen started, then has the screen
// read its statuses again, unless the screen went away meanwhile. `keepAlive` holds what the
// request runs on.
template <class Screen>
QCoro::Task<void> refreshAfter(QPointer<Screen> screen, QCoro::Task<bool> request,
                               std::shared_ptr<void> keepAlive = nullptr) {
    co_await std::move(request);
    keepAlive.reset();
    if (screen)
        screen->refresh();
}

// "Disattiva": the calendar goes off and the upcoming meetings go at once; the desktop's
// permission is left as it is.
void turnCalendarOff(CalendarPort& calendar);

// What the tab says when "Apri Impostazioni" of `pane` opened nothing.
QString settingsNotOpenedText(SettingsPane pane);

} // namespace nolari
