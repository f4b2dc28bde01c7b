/*
 * Backs the keys tab. The proxy switch forwards to the settings port, and the two key fields are
 * local strings. save() snapshots the fields, writes them through writeKeysInBackground() and
 * completes in finishSave(). m_saving blocks a second save while one runs, and the model and port
 * are tracked with QPointer because the write can outlive either.
 */
#include "app/Views/Settings/KeysTabModel.h"

#include "Design/Flash.h"
#include "app/Views/Settings/KeyWriting.h"
#include "app/Views/Settings/SettingsPort.h"
#include "app/Views/Settings/SettingsRules.h"
#include "core/Text/Error.h"

#include <QPointer>

namespace nolari {

KeysTabModel::KeysTabModel(SettingsPort* settings, QObject* parent) : QObject(parent), m_settings(settings) {
    // The mode signal doubles as proxyOnChanged, since proxyOn() is computed from the mode.
    connect(m_settings, &SettingsPort::apiModeChanged, this, &KeysTabModel::proxyOnChanged);
}

bool KeysTabModel::proxyOn() const {
    // Without the proxy, a stored Proxy mode still reads as off.
    return proxyAvailable() && m_settings->apiMode() == SettingsPort::ApiMode::Proxy;
}

bool KeysTabModel::proxyAvailable() const {
    return m_settings->proxyAvailable();
}

void KeysTabModel::setProxyOn(bool on) {
    if (!proxyAvailable()) {
        // The switch stays where it is in effect.
        emit proxyOnChanged();
        return;
    }
    // Choosing the mode already in effect stores nothing.
    if (on != proxyOn())
        m_settings->setApiMode(on ? SettingsPort::ApiMode::Proxy : SettingsPort::ApiMode::OwnKeys);
}

void KeysTabModel::setDeepgramKey(const QString& key) {
    if (key == m_deepgramKey)
        return;
    m_deepgramKey = key;
    emit keysChanged();
}

void KeysTabModel::setAnthropicKey(const QString& key) {
    if (key == m_anthropicKey)
        return;
    m_anthropicKey = key;
    emit keysChanged();
}

bool KeysTabModel::canSave() const {
    // A field of blanks only trims to empty, so "   " alone leaves canSave false.
    return !m_saving && (!storedKeyText(m_deepgramKey).isEmpty() || !storedKeyText(m_anthropicKey).isEmpty());
}

QUrl KeysTabModel::deepgramConsoleUrl() const {
    return nolari::deepgramConsoleUrl();
}

QUrl KeysTabModel::anthropicKeysUrl() const {
    return nolari::anthropicKeysUrl();
}

void KeysTabModel::save() {
    if (!canSave())
        return;
    QList<std::pair<SecretKey, QString>> keys;
    // Only fields with text after trimming are sent, Deepgram first. The untrimmed text is passed,
    // because writeKeys() trims it.
    if (!storedKeyText(m_deepgramKey).isEmpty())
        keys.append({SecretKey::deepgram, m_deepgramKey});
    if (!storedKeyText(m_anthropicKey).isEmpty())
        keys.append({SecretKey::anthropic, m_anthropicKey});
    // Raising m_saving before the write makes canSave false, so a second "Salva" returns early;
    // keysChanged refreshes canSave and isSaving.
    m_saving = true;
    emit keysChanged();
    // Everything is passed as parameters rather than captured. The temporary lambda is gone once
    // save() returns, but parameters are copied into the coroutine frame. `deepgram` and
    // `anthropic` keep the text as typed at save time for finishSave().
    [](QPointer<KeysTabModel> self, QPointer<SettingsPort> settings,
       QList<std::pair<SecretKey, QString>> keys, QString deepgram, QString anthropic) -> QCoro::Task<void> {
        // This runs before the first suspension, while save() is still on the stack, so the port
        // is alive here; the later steps check the QPointers first.
        auto writing = writeKeysInBackground(settings->secrets(), keys);
        const KeyWriteResult result = co_await std::move(writing);
        // Also after a failure: a write that failed half-way may have changed what is stored.
        if (settings)
            settings->refreshHasKeys();
        // If the model was destroyed while the keyring waited, the result is dropped.
        if (self)
            self->finishSave(result, deepgram, anthropic);
    }(QPointer<KeysTabModel>(this), QPointer<SettingsPort>(m_settings), keys, m_deepgramKey, m_anthropicKey);
}

void KeysTabModel::finishSave(const KeyWriteResult& result, const QString& deepgram,
                              const QString& anthropic) {
    m_saving = false;
    // m_saving is cleared on both paths, so saving can start again. A failure keeps both fields
    // and shows the store's error, passed through textAfterColon(), after "Salvataggio fallito: ".
    if (result.failure) {
        emit keysChanged();
        setKeyError(QStringLiteral("Salvataggio fallito: ") + textAfterColon(*result.failure));
        return;
    }
    // What was typed while the keys were being written stays.
    if (m_deepgramKey == deepgram)
        m_deepgramKey.clear();
    // For example, if "abc" was saved and the field reads "abd" by now, "abd" stays.
    if (m_anthropicKey == anthropic)
        m_anthropicKey.clear();
    // One keysChanged covers the cleared fields and the end of saving. The error is then cleared,
    // and the "saved" property flashes for kConfirmationSeconds.
    emit keysChanged();
    setKeyError(std::nullopt);
    Flash::run(this, QStringLiteral("saved"), kConfirmationSeconds);
}

void KeysTabModel::setSaved(bool saved) {
    // With this guard, a write of the same value, for example from the flash, emits nothing.
    if (saved == m_saved)
        return;
    m_saved = saved;
    emit savedChanged();
}

void KeysTabModel::setKeyError(std::optional<QString> error) {
    // An equal error, or nullopt twice, emits no keyErrorChanged.
    if (error == m_keyError)
        return;
    m_keyError = std::move(error);
    emit keyErrorChanged();
}

} // namespace nolari
