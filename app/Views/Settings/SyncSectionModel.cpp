/*
 * Presents the sync controller to the sync section. It maps the port's state to a Part and derives
 * button enablement from the typed fields plus the busy flag. activate() and unlock() run the
 * setup or unlock coroutine and clear both fields afterwards if the model still exists.
 */
#include "app/Views/Settings/SyncSectionModel.h"

#include "app/Views/Settings/SettingsRules.h"
#include "app/Views/Settings/SyncPort.h"

#include <QPointer>

namespace nolari {

SyncSectionModel::SyncSectionModel(SyncPort* sync, QLocale locale, QObject* parent)
    : QObject(parent), m_sync(sync), m_locale(std::move(locale)) {
    // Each port signal is mapped to the notifier of the properties it feeds: state to part, busy
    // to the buttons, last sync time to the suffix.
    connect(m_sync, &SyncPort::stateChanged, this, &SyncSectionModel::partChanged);
    connect(m_sync, &SyncPort::isBusyChanged, this, &SyncSectionModel::buttonsChanged);
    connect(m_sync, &SyncPort::errorTextChanged, this, &SyncSectionModel::errorTextChanged);
    connect(m_sync, &SyncPort::lastSyncedAtChanged, this, &SyncSectionModel::statusSuffixChanged);
}

SyncSectionModel::~SyncSectionModel() = default;

void SyncSectionModel::setPassphrase(const QString& passphrase) {
    if (passphrase == m_passphrase)
        return;
    m_passphrase = passphrase;
    // buttonsChanged also fires, since canActivate and canUnlock depend on the passphrase.
    emit passphraseChanged();
    emit buttonsChanged();
}

void SyncSectionModel::setConfirm(const QString& confirm) {
    if (confirm == m_confirm)
        return;
    m_confirm = confirm;
    emit confirmChanged();
    emit buttonsChanged();
}

SyncSectionModel::Part SyncSectionModel::part() const {
    switch (m_sync->state()) {
    case SyncPort::State::NeedsSetup:
        return Part::NeedsSetup;
    case SyncPort::State::Locked:
        return Part::Locked;
    case SyncPort::State::Ready:
        return Part::Ready;
    case SyncPort::State::Unavailable:
        break;
    }
    // Unavailable, and any value outside the enum, falls through to Part::Unavailable.
    return Part::Unavailable;
}

bool SyncSectionModel::canActivate() const {
    return canActivateSync(m_passphrase, m_confirm, m_sync->isBusy());
}

bool SyncSectionModel::canUnlock() const {
    return canUnlockSync(m_passphrase, m_sync->isBusy());
}

bool SyncSectionModel::canSyncNow() const {
    return !m_sync->isBusy();
}

bool SyncSectionModel::showsBusy() const {
    return m_sync->isBusy();
}

QString SyncSectionModel::errorText() const {
    return m_sync->errorText().value_or(QString());
}

bool SyncSectionModel::hasError() const {
    return m_sync->errorText().has_value();
}

QString SyncSectionModel::statusSuffix() const {
    const std::optional<QDateTime> last = m_sync->lastSyncedAt();
    if (!last)
        return QString();
    // The stored time is converted to local time first, so the suffix shows the user's clock time.
    return QStringLiteral("· ultimo ") + m_locale.toString(last->toLocalTime().time(), QLocale::ShortFormat);
}

void SyncSectionModel::activate() {
    if (canActivate())
        run(true);
}

void SyncSectionModel::unlock() {
    if (canUnlock())
        run(false);
}

// The passphrase goes to the controller exactly as typed: its bytes derive the key.
QCoro::Task<void> SyncSectionModel::run(bool setUp) {
    const QPointer<SyncSectionModel> self(this);
    // Copied before the call so the text sent is the one that passed the check, even if the field
    // changes while the task runs.
    const QString passphrase = m_passphrase;
    if (setUp) {
        auto settingUp = m_sync->setup(passphrase);
        co_await std::move(settingUp);
    } else {
        auto unlocking = m_sync->unlock(passphrase);
        co_await std::move(unlocking);
    }
    // The settings window may have been closed meanwhile.
    if (!self)
        co_return;
    // Fields are cleared whatever the outcome, since failures only appear in errorText.
    clearFields();
}

void SyncSectionModel::clearFields() {
    setPassphrase(QString());
    setConfirm(QString());
}

void SyncSectionModel::syncNow() {
    // The returned task is not awaited; progress shows through the port's busy and error signals.
    if (canSyncNow())
        m_sync->syncNow();
}

void SyncSectionModel::deactivate() {
    m_sync->deactivate();
}

} // namespace nolari
