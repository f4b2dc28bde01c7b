#pragma once

#include "App/UnsavedEdits.h"
#include "Views/Shell/QuitGuard.h"
#include "Views/Shell/TrayController.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class QJSEngine;
class QQmlEngine;

namespace nolari {

class AppContainer;

// The application's windows and their commands: the main window (brought forward by open(),
// hidden rather than closed while the tray item can bring it back), the one settings window,
// the tray item, the help page and every way to quit, which all pass the quit guard: it asks
// during a call, and about typed text that is not saved (which it then saves or drops).
//
// Main thread only. QML reaches the shell the application built through the singleton Shell.
class Shell : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    struct Options {
        // Puts the tray item on the desktop; false keeps it off (tests).
        bool showTray = true;
        // Asks the user whether to quit during a call; the real alert when empty.
        QuitGuard::Ask askToQuit;
        // Typed text that quitting would drop, and how the user is asked about it ("Salva",
        // "Non salvare", "Annulla"): the process's registry and the real alert when unset.
        UnsavedEdits* unsavedEdits = nullptr;
        std::function<UnsavedEdits::Answer()> askAboutEdits;
        // The help page; opened only when it parses.
        QString helpUrl;
        // Whether a tray item can bring a hidden main window back; when unset, whether the
        // tray item is shown on the desktop.
        std::optional<bool> trayHost;
    };

    Shell(AppContainer* container, QQmlEngine* engine, Options options, QObject* parent = nullptr);
    ~Shell() override;

    // The shell the application built; null before and after.
    static Shell* shared();
    static Shell* create(QQmlEngine*, QJSEngine*);

    // The main window, once the QML engine has made it. Its close button hides it while the tray
    // item is shown (the tray's "Apri Nolari" brings it back) and quits through the guard when
    // there is no tray item.
    void setMainWindow(QQuickWindow* window);
    QQuickWindow* mainWindow() const { return m_mainWindow; }
    QQuickWindow* settingsWindow() const { return m_settingsWindow; }

    TrayController* tray() const { return m_tray; }
    QuitGuard* quitGuard() const { return m_guard; }

    // Brings the main window forward: shown, restored when minimised, raised and activated.
    Q_INVOKABLE void open();
    // The "Nuova call" command: only asks the library for a new call.
    Q_INVOKABLE void requestNewCall();
    // Shows the settings window, created on first use and then reused.
    Q_INVOKABLE void openSettings();
    // "Guida di Nolari": opens the help page when its address parses; nothing otherwise. When no
    // program opens it (the desktop's opener cannot start or ends with a failure status), a
    // message says so ("Impossibile aprire la guida", with the address); the window is never
    // held while the opener runs.
    Q_INVOKABLE void openHelp();
    // Asks to quit; the quit guard decides.
    Q_INVOKABLE void quit();

    // What a process about to end without asking keeps (a termination signal, the computer
    // shutting down), in this order: the text typed and not saved yet (each holder in `edits`
    // saves its own, or keeps it for the next start where it can when saving fails), then the
    // calls being recorded.
    static QCoro::Task<void> storeForExit(UnsavedEdits* edits = &UnsavedEdits::shared());

    // The question about unsaved text as a modal warning: "Salvare le modifiche prima di
    // uscire?" with "Annulla" (default and Escape), "Non salvare" and "Salva".
    static UnsavedEdits::Answer askAboutEditsWithAlert();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateTray();
    void helpNotOpened(const QUrl& url);

    AppContainer* m_container;
    QQmlEngine* m_engine;
    Options m_options;
    QuitGuard* m_guard;
    TrayController* m_tray;
    QPointer<QQuickWindow> m_mainWindow;
    QPointer<QQuickWindow> m_settingsWindow;
};

} // namespace nolari
