#include "app/Views/Settings/KeysTabModel.h"

#include "Design/Flash.h"
#include "app/Views/Settings/KeyWriting.h"
#include "app/Views/Settings/SettingsPort.h"
#include "app/Views/Settings/SettingsRules.h"
#include "core/Text/Error.h"

namespace nolari {

KeysTabModel::KeysTabModel(SettingsPort* settings, QObject* parent) : QObject(parent), m_settings(settings) {
    connect(m_settings, &SettingsPort::apiModeChanged, this, &KeysTabModel::proxyOnChanged);
}

bool KeysTabModel::proxyOn() const {
    return m_settings->apiMode() == SettingsPort::ApiMode::Proxy;
}

void KeysTabModel::setProxyOn(bool on) {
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
    return !m_deepgramKey.isEmpty() || !m_anthropicKey.isEmpty();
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
    if (!m_deepgramKey.isEmpty())
        keys.append({SecretKey::deepgram, m_deepgramKey});
    if (!m_anthropicKey.isEmpty())
        keys.append({SecretKey::anthropic, m_anthropicKey});
    const KeyWriteResult result = writeKeys(m_settings->secrets(), keys);
    // Also after a failure: the key state must not claim keys that are not stored.
    if (result.wroteAny)
        m_settings->refreshHasKeys();
    if (result.failure) {
        setKeyError(QStringLiteral("Salvataggio fallito: ") + textAfterColon(*result.failure));
        return;
    }
    m_deepgramKey.clear();
    m_anthropicKey.clear();
    emit keysChanged();
    setKeyError(std::nullopt);
    Flash::run(this, QStringLiteral("saved"), kConfirmationSeconds);
}

void KeysTabModel::setSaved(bool saved) {
    if (saved == m_saved)
        return;
    m_saved = saved;
    emit savedChanged();
}

void KeysTabModel::setKeyError(std::optional<QString> error) {
    if (error == m_keyError)
        return;
    m_keyError = std::move(error);
    emit keyErrorChanged();
}

} // namespace nolari
