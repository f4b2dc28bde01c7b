#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace nolari {

// Brings "nolari:" URLs to the one running instance of the application. The desktop opens such a
// URL (the sign-in's redirect) by starting "nolari <url>": that second process hands the URL over
// a local socket in the user's runtime directory to the first one and exits.
class CallbackRouter : public QObject {
    Q_OBJECT
public:
    // "$XDG_RUNTIME_DIR/nolari.sock" (the runtime directory is the user's own, mode 0700), or the
    // same name in Qt's runtime location when the variable is not set.
    static QString socketPath();
    // Whether a command-line argument is a URL of the application's scheme ("nolari:").
    static bool isCallbackArgument(const QString& argument);

    // In a process started with a "nolari:" URL among `arguments`: hands it to the running instance
    // and gives 0, the exit status the process should end with. Nothing when there is no such
    // argument, or no instance answers (a stale socket is then removed and the URL is dropped: no
    // sign-in can be waiting for it); the process then starts as usual.
    static std::optional<int> handOff(const QStringList& arguments, int timeoutMs = 3000);

    explicit CallbackRouter(QObject* parent = nullptr);
    ~CallbackRouter() override;

    // Starts listening as the running instance. A socket left by an instance that is gone is
    // removed first; false when another instance answers on it, or listening fails.
    bool listen();
    bool isListening() const { return m_server.isListening(); }

signals:
    // A URL handed over by another process.
    void callbackReceived(const QUrl& url);

private:
    void onNewConnection();

    QLocalServer m_server;
};

} // namespace nolari
