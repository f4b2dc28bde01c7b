#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

namespace nolari {

// Keeps the application to one running instance and brings later launches to it. A second launch
// hands itself over a local socket in the user's runtime directory and exits: a plain launch asks
// the running instance to bring its main window forward, and a launch with a "nolari:" URL (the
// desktop opens the sign-in's redirect by starting "nolari <url>") hands that URL over.
//
// The socket is accepted by the kernel before the running instance reads it, so a launch is
// handed over even while the running instance is still busy opening its library; the message is
// delivered once its event loop runs.
class CallbackRouter : public QObject {
    Q_OBJECT
public:
    // What claim() made of this process.
    enum class Claim {
        Running,    // this process is the running instance and listens from now on
        HandedOver, // another instance runs and has been handed this launch: exit with status 0
        Unavailable // neither could be done (logged); the process runs without the socket
    };

    // The line a plain launch sends: bring the main window forward.
    static constexpr const char* openRequest = "open";

    // "nolari.sock" in a folder only this user can enter: $XDG_RUNTIME_DIR when it names such a
    // folder (an absolute path to a directory of this user with mode 0700, not a link), else
    // "Nolari/run" in the user's cache folder ($XDG_CACHE_HOME, ~/.cache), where no other user can
    // make it first; made with mode 0700 when missing and used only when it is such a folder too,
    // in a folder of this user that others may not write. Empty when neither is: no socket is made
    // then, so that no other user can stand in for the running instance or read the sign-in's
    // redirect.
    static QString socketPath();
    // Whether a command-line argument is a URL of the application's scheme ("nolari:").
    static bool isCallbackArgument(const QString& argument);

    // Hands this launch to the running instance: the first "nolari:" URL among `arguments`, or the
    // open request without one; gives 0, the exit status the process should end with. Nothing when
    // no instance answers (a stale socket is then removed and a URL is dropped: no sign-in can be
    // waiting for it).
    static std::optional<int> handOff(const QStringList& arguments, int timeoutMs = 3000);

    // At launch, before anything slow: hands the launch to the running instance when one answers,
    // else becomes the running instance. Launches that claim at the same moment are serialised by
    // a lock on a file beside the socket, so exactly one of them runs; the lock goes with the
    // process that holds it, so a file left behind keeps no launch out. Unavailable when there is no
    // private folder for the socket, the lock is not had within `timeoutMs` or listening fails:
    // the launch cannot know that no other instance uses the library.
    Claim claim(const QStringList& arguments, int timeoutMs = 3000);

    // Run by claim() just before it takes the lock, and after it has found no instance but
    // before it listens (tests hold a launch at these two points).
    struct ClaimHooks {
        std::function<void()> beforeLock;
        std::function<void()> beforeListen;
    };
    void setClaimHooks(ClaimHooks hooks) { m_hooks = std::move(hooks); }

    explicit CallbackRouter(QObject* parent = nullptr);
    ~CallbackRouter() override;

    // Starts listening as the running instance. A socket left by an instance that is gone is
    // removed first; false when another instance answers on it, or listening fails.
    bool listen();
    bool isListening() const { return m_server.isListening(); }

signals:
    // A URL handed over by another process.
    void callbackReceived(const QUrl& url);
    // A plain launch of another process: the main window should come forward.
    void openRequested();

private:
    // Sends `message` to the instance that answers on the socket; false when none answers.
    static bool send(const QByteArray& message, int timeoutMs);
    static QByteArray messageFor(const QStringList& arguments);
    void onNewConnection();

    QLocalServer m_server;
    ClaimHooks m_hooks;
};

} // namespace nolari
