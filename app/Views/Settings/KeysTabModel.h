#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace nolari {

class SettingsPort;
struct KeyWriteResult;

// The keys tab: the proxy switch (with the usage section while it is on) and new Deepgram and
// Anthropic keys for the system's secret store. A key is never shown back. Main thread only.
class KeysTabModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the settings window over the application's settings")
    Q_PROPERTY(bool proxyOn READ proxyOn WRITE setProxyOn NOTIFY proxyOnChanged)
    Q_PROPERTY(bool proxyAvailable READ proxyAvailable CONSTANT)
    Q_PROPERTY(QString deepgramKey READ deepgramKey WRITE setDeepgramKey NOTIFY keysChanged)
    Q_PROPERTY(QString anthropicKey READ anthropicKey WRITE setAnthropicKey NOTIFY keysChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY keysChanged)
    Q_PROPERTY(bool saved READ saved WRITE setSaved NOTIFY savedChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY keysChanged)
    Q_PROPERTY(QString keyError READ keyErrorText NOTIFY keyErrorChanged)
    Q_PROPERTY(bool hasKeyError READ hasKeyError NOTIFY keyErrorChanged)
    Q_PROPERTY(QUrl deepgramConsoleUrl READ deepgramConsoleUrl CONSTANT)
    Q_PROPERTY(QUrl anthropicKeysUrl READ anthropicKeysUrl CONSTANT)

public:
    // `settings` outlives the model.
    explicit KeysTabModel(SettingsPort* settings, QObject* parent = nullptr);

    // The proxy mode in effect; switching it stores the mode at once. The usage section shows
    // while on. Without the proxy (a build without the hosted account) it is off and stays off.
    bool proxyOn() const;
    void setProxyOn(bool on);
    bool proxyAvailable() const;
    const QString& deepgramKey() const { return m_deepgramKey; }
    void setDeepgramKey(const QString& key);
    const QString& anthropicKey() const { return m_anthropicKey; }
    void setAnthropicKey(const QString& key);
    // A field holds more than blanks, and no save is under way.
    bool canSave() const;
    // The keys are being written (the keyring may be waiting for its unlock prompt).
    bool isSaving() const { return m_saving; }
    bool saved() const { return m_saved; }
    // Written by the confirmation flash.
    void setSaved(bool saved);
    const std::optional<QString>& keyError() const { return m_keyError; }
    QString keyErrorText() const { return m_keyError.value_or(QString()); }
    bool hasKeyError() const { return m_keyError.has_value(); }
    QUrl deepgramConsoleUrl() const;
    QUrl anthropicKeysUrl() const;

    // "Salva": stores each filled field without the blanks around it, Deepgram first, stopping
    // at the first failure, off the window's thread. Success empties both fields (unless typed in
    // meanwhile) and shows "Salvato" for 1.6 s; a failure keeps them and shows the error. After
    // every save, whether usable keys exist is computed again.
    Q_INVOKABLE void save();

signals:
    void proxyOnChanged();
    void keysChanged();
    void savedChanged();
    void keyErrorChanged();

private:
    void setKeyError(std::optional<QString> error);
    void finishSave(const KeyWriteResult& result, const QString& deepgram, const QString& anthropic);

    SettingsPort* m_settings;
    QString m_deepgramKey;
    QString m_anthropicKey;
    bool m_saved = false;
    bool m_saving = false;
    std::optional<QString> m_keyError;
};

} // namespace nolari
