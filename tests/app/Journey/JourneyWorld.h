#pragma once

#include "app/NolariApplication.h"
#include "platform/websession/CallbackRouter.h"
#include "support/QtMessageLog.h"

#include <QByteArray>
#include <QHash>
#include <QQuickItem>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace nolari::test {

// A user's computer for the journeys: a profile of its own (settings and data folders under
// temporary XDG directories, this run's runtime directory), the test keyring and sound server,
// and the application built as main() builds it (NolariApplication), started, stopped and started
// again on the same profile. The main window and the windows it opens are driven as a user drives
// them: items found by objectName, clicked and typed into with QTest.
class JourneyWorld {
public:
    // Takes the profile's directories over the environment; the keyring's items of the
    // application are deleted, so the profile starts empty.
    JourneyWorld();
    ~JourneyWorld();
    JourneyWorld(const JourneyWorld&) = delete;
    JourneyWorld& operator=(const JourneyWorld&) = delete;

    // Why the services the journeys need are missing (empty when they are all there).
    static QString missingServices();

    // Builds and starts the application with these endpoints; false when its window fails.
    bool launch(NolariApplication::Options options);
    // Closes it as the process's end would: every window and object goes.
    void quit();
    NolariApplication& app() { return *m_app; }

    QString dataFolder() const;   // <XDG_DATA_HOME>/Nolari
    QString libraryFile() const;  // the library's SQLite file
    QString settingsFile() const; // the settings the application reads and writes

    // The root view's screens; the one shown once its cross-fade has ended, or -1.
    enum Screen { StartupError, Loading, FirstRun, Library };
    int shownScreen() const;
    bool reaches(Screen screen, int timeoutMs = 20000) const;

    // The item named `name` in any of the application's windows; null when none.
    QQuickItem* find(const QString& name) const;
    // The same, failing the test when it is missing.
    QQuickItem* item(const QString& name) const;
    // The first item whose name starts with `prefix`.
    QQuickItem* findByPrefix(const QString& prefix) const;
    void click(QQuickItem* item) const;
    void click(const QString& name) const { click(item(name)); }
    // Clicks `field` and types Latin-1 text into it, one key per character.
    void type(QQuickItem* field, const QString& text) const;
    void pressKey(QQuickItem* inWindowOf, Qt::Key key) const;
    // Processes events until `condition` holds; false after `timeoutMs` (which only bounds a hang).
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 20000);

    QtMessageLog::Scope& log() { return m_log; }

private:
    QtMessageLog::Scope m_log;
    QTemporaryDir m_home;
    QHash<QByteArray, QByteArray> m_savedEnvironment;
    std::unique_ptr<CallbackRouter> m_instance;
    std::unique_ptr<NolariApplication> m_app;
};

} // namespace nolari::test
