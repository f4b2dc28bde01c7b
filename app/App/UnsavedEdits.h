#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

namespace nolari {

// What the user typed and has not stored yet, across the windows: an open notes editor with
// changed text, key terms typed in the settings and not saved. Whoever would drop such text
// (showing another call, closing the settings, quitting) asks the user first: save, discard, or
// stay.
//
// Main thread only. One registry for the process (shared()); tests may build their own.
class UnsavedEdits : public QObject {
    Q_OBJECT

public:
    // How one holder stores or drops its text. `save` answers whether the text is now stored
    // (a failure is shown by the holder itself). Neither is called once the owner is gone, so
    // they may use the owner directly.
    struct Holder {
        std::function<bool()> save;
        std::function<void()> discard;
        // Where no one can be asked (a process about to end, the library leaving the window):
        // saves the text or, when it cannot be saved now, keeps it where the next start puts it
        // in place; true when either. Unset: save.
        std::function<bool()> keep = {};
    };

    // The user's answer to "save the changes?".
    enum class Answer { Save, Discard, Stay };

    explicit UnsavedEdits(QObject* parent = nullptr);

    static UnsavedEdits& shared();

    // `owner` holds unsaved text from now on (replacing what it registered before) until
    // release() or its destruction.
    void hold(QObject* owner, Holder holder);
    void release(QObject* owner);
    // hold() while `held`, else release(): for an owner that works out after each change whether
    // it holds unsaved text.
    void setHeld(QObject* owner, bool held, Holder holder);
    bool holds(const QObject* owner) const;
    bool any() const;

    // Saves every holder's text: true when all of it is stored. The holders release themselves
    // once stored.
    bool saveAll();
    // Drops every holder's text.
    void discardAll();
    // Where no one can be asked (a process about to end, a sign-in the service ends): every
    // holder's text is saved, or kept for the next start where the holder can (Holder::keep); true
    // when all of it is.
    bool keepAll();

    // Carries out the user's answer over every holder: true when the text is out of the way
    // (stored or dropped), false to stay.
    bool settle(Answer answer);

signals:
    void changed();

private:
    struct Entry {
        QPointer<QObject> owner;
        Holder holder;
    };
    void prune();
    // Saves every holder's text, or with `orKeep` keeps it where a holder can.
    bool storeEach(bool orKeep);

    std::vector<Entry> m_entries;
};

} // namespace nolari
