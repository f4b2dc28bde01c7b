#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QCoreApplication;
class QSessionManager;

namespace nolari {

// The one gate every quit passes: while a call is being recorded (or saved) it asks the user,
// and quits only on "Esci comunque"; what is held only in memory and needs no question (rough
// notes typed a moment ago) is stored before any quit. Installed on the application, it filters
// the Quit event, so QCoreApplication::quit(), the last window closing and the platform's own
// request all come through here.
//
// The question spins a nested event loop (the recording goes on meanwhile); a second request
// made while it is open is refused without asking again.
class QuitGuard : public QObject {
    Q_OBJECT

public:
    // True when quitting needs the user's answer (a live container recording or saving a call).
    using MustAsk = std::function<bool()>;
    // Asks the user; true when the answer is to quit anyway.
    using Ask = std::function<bool()>;
    // Stores what must be kept, returning once it is stored.
    using Store = std::function<void()>;

    QuitGuard(MustAsk mustAsk, Ask ask, QObject* parent = nullptr);

    // Decides one quit request: true when the application may quit now.
    bool requestQuit();
    bool isAsking() const { return m_asking; }

    // Filters the Quit events of `app` from now on.
    void install(QCoreApplication* app);

    // What a quit runs first while there is something to keep: after "Esci comunque", and before
    // a session end that allows no question.
    void setStoreBeforeExit(Store store) { m_store = std::move(store); }
    // Whether there is something to keep that needs no question (typed text the store takes
    // within moments): every quit allowed then runs the store first.
    void setMustStore(MustAsk mustStore) { m_mustStore = std::move(mustStore); }
    // What a session end that allows no question saves first: the typed text not saved yet.
    void setSaveTextBeforeUnattendedEnd(Store save) { m_saveText = std::move(save); }

    // Logout: whether the session may end. Asks only when the session manager allows
    // interaction; without it the session ends, once what there is to keep has been stored.
    bool allowSessionEnd(bool allowsInteraction);
    // For QGuiApplication::commitDataRequest: cancels the logout when it may not end.
    void commitData(QSessionManager& manager);

    // The question as a modal warning: by default "Una call è in corso", with "Annulla" (default
    // and Escape) and "Esci comunque". True on "Esci comunque".
    static bool askWithAlert(
        const QString& title = QStringLiteral("Una call è in corso"),
        const QString& text = QStringLiteral(
            "Se esci ora, la registrazione si interrompe: call, appunti e trascrizione vengono conservati, "
            "ma le note non verranno scritte."));

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool mustStore() const;

    MustAsk m_mustAsk;
    MustAsk m_mustStore;
    Ask m_ask;
    Store m_saveText;
    Store m_store;
    bool m_asking = false;
    // Set once a quit is allowed, until control returns to the event loop: the windows closing
    // on the way out may ask to quit again, and must not be asked about twice.
    bool m_allowed = false;
};

} // namespace nolari
