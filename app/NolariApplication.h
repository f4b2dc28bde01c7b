#pragma once

#include "App/AfterFirstFrame.h"
#include "App/ContainerDeps.h"

#include <QPointer>
#include <QQuickWindow>
#include <memory>

class QQmlApplicationEngine;

namespace nolari {

class AppContainer;
class CallbackRouter;
class Shell;
class ShutdownInhibitor;

// The application as the process runs it once its single instance is claimed: the Italian locale
// and the fonts, the container over the desktop's services, the QML engine with the shell and the
// main window, and the ways the process ends (the quit guard, the termination signals, the
// session's end, the computer shutting down or going to sleep). main() builds one and runs the
// event loop; tests build it the same way, with the services' addresses pointed elsewhere.
//
// Main thread only. Going away closes its windows and lets go of everything it started, so that
// another one can be built in the same process (the same profile started again).
class NolariApplication {
public:
    struct Options {
        // Where the services are; the build's own by default.
        ServiceEndpoints endpoints = ServiceEndpoints::builtIn();
    };

    // `instance` is the claimed single instance: later launches reach this application through it
    // (the sign-in's redirect, "open the window").
    NolariApplication(CallbackRouter* instance, Options options);
    explicit NolariApplication(CallbackRouter* instance);
    ~NolariApplication();
    NolariApplication(const NolariApplication&) = delete;
    NolariApplication& operator=(const NolariApplication&) = delete;

    // Loads the main window; false when it cannot be made (the process then ends with 1).
    bool start();

    AppContainer& container() { return *m_container; }
    Shell& shell() { return *m_shell; }
    QQmlApplicationEngine& engine() { return *m_engine; }
    QQuickWindow* mainWindow() const { return m_mainWindow; }

private:
    // What first-frame work waits on; the container hands its sign-in restore to it.
    AfterFirstFrame m_afterFirstFrame;
    std::unique_ptr<AppContainer> m_container;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<Shell> m_shell;
    std::unique_ptr<ShutdownInhibitor> m_inhibitor;
    QPointer<QQuickWindow> m_mainWindow;
    // A signal or the computer shutting down has started the exit.
    bool m_leaving = false;
};

} // namespace nolari
