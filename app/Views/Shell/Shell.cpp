#include "Views/Shell/Shell.h"

#include "App/AppContainer.h"
#include "Design/UrlOpener.h"
#include "Design/WidgetPalette.h"
#include "Views/LiveCall/LiveCallController.h"
#include "core/Text/Log.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSessionManager>

namespace nolari {

namespace {

QPointer<Shell>& sharedShell() {
    static QPointer<Shell> shell;
    return shell;
}

// Shown (restored when minimised), raised and activated.
void bringForward(QQuickWindow* window) {
    if (window->windowStates() & Qt::WindowMinimized)
        window->showNormal();
    else
        window->show();
    window->raise();
    window->requestActivate();
}

} // namespace

Shell::Shell(AppContainer* container, QQmlEngine* engine, Options options, QObject* parent)
    : QObject(parent), m_container(container), m_engine(engine), m_options(std::move(options)) {
    QPointer<AppContainer> watched(container);
    const auto recording = [watched] {
        // Without a live container there is nothing to lose.
        AppContainer* live = AppContainer::shared();
        return live && live == watched && live->quitNeedsConfirmation();
    };
    UnsavedEdits* edits = m_options.unsavedEdits ? m_options.unsavedEdits : &UnsavedEdits::shared();
    // The question says what a quit keeps and what it loses, for the state the calls are in.
    const QuitGuard::Ask askRecording = m_options.askToQuit ? m_options.askToQuit : QuitGuard::Ask([watched] {
        const LiveCallController::QuitQuestion question =
            LiveCallController::quitQuestion(watched && watched->recordingActive());
        return QuitGuard::askWithAlert(question.title, question.text);
    });
    const std::function<UnsavedEdits::Answer()> askEdits =
        m_options.askAboutEdits ? m_options.askAboutEdits : &Shell::askAboutEditsWithAlert;
    m_guard = new QuitGuard([recording, edits] { return recording() || edits->any(); },
                            [recording, edits, askRecording, askEdits] {
                                if (recording() && !(askRecording && askRecording()))
                                    return false;
                                // Typed text is stored or dropped as the user says before anything closes.
                                return !edits->any() || edits->settle(askEdits());
                            },
                            this);
    // A logout that allows no question saves the typed text without asking; what cannot be
    // saved then is kept for the next start where it can be.
    m_guard->setSaveTextBeforeUnattendedEnd([edits] { edits->keepAll(); });
    // "Esci comunque", a logout that allows no question, and any quit while rough notes typed
    // after a call was stored are not yet, store the recording windows' calls first.
    m_guard->setStoreBeforeExit(&LiveCallController::storeRunningCallsNow);
    m_guard->setMustStore(&LiveCallController::anyNotesOnlyInMemory);
    if (auto* app = QCoreApplication::instance())
        m_guard->install(app);
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager& manager) { m_guard->commitData(manager); });
    }

    TrayActions actions;
    actions.open = [this] { open(); };
    actions.requestNewCall = [this] { requestNewCall(); };
    actions.openSettings = [this] { openSettings(); };
    actions.quit = [this] { quit(); };
    m_tray = new TrayController(std::move(actions), this);
    connect(container, &AppContainer::hasKeysChanged, this, &Shell::updateTray);
    connect(container, &AppContainer::recordingActiveChanged, this, &Shell::updateTray);
    updateTray();
    if (m_options.showTray && !m_tray->showInTray())
        logLine(QStringLiteral("[Nolari] nessuna area di notifica sul desktop: l'icona non viene mostrata"));

    sharedShell() = this;
}

Shell::~Shell() {
    if (m_settingsWindow)
        delete m_settingsWindow.data();
}

Shell* Shell::shared() {
    return sharedShell().data();
}

Shell* Shell::create(QQmlEngine*, QJSEngine*) {
    Shell* shell = shared();
    if (shell)
        QJSEngine::setObjectOwnership(shell, QJSEngine::CppOwnership);
    return shell;
}

void Shell::setMainWindow(QQuickWindow* window) {
    if (m_mainWindow)
        m_mainWindow->removeEventFilter(this);
    m_mainWindow = window;
    if (window)
        window->installEventFilter(this);
}

void Shell::open() {
    if (m_mainWindow)
        bringForward(m_mainWindow);
}

void Shell::requestNewCall() {
    m_container->setNewCallRequested(true);
}

void Shell::openSettings() {
    if (!m_settingsWindow) {
        QQmlComponent component(m_engine,
                                QUrl(QStringLiteral("qrc:/qt/qml/Nolari/Views/Shell/SettingsWindow.qml")));
        QObject* object = component.create();
        auto* window = qobject_cast<QQuickWindow*>(object);
        if (!window) {
            logLine(QStringLiteral("[Nolari] impossibile aprire le impostazioni: ") +
                    component.errorString());
            delete object;
            return;
        }
        QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
        m_settingsWindow = window;
    }
    // It belongs to the main window: over it, and opened centred on it.
    if (m_mainWindow && !m_settingsWindow->isVisible()) {
        m_settingsWindow->setTransientParent(m_mainWindow);
        QRect placed(QPoint(), m_settingsWindow->size());
        placed.moveCenter(m_mainWindow->geometry().center());
        m_settingsWindow->setPosition(placed.topLeft());
    }
    bringForward(m_settingsWindow);
}

void Shell::openHelp() {
    const QUrl url(m_options.helpUrl, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    UrlOpener::open(url, [self = QPointer<Shell>(this), url] {
        if (self)
            self->helpNotOpened(url);
    });
}

void Shell::helpNotOpened(const QUrl& url) {
    // No program took the address (no browser on this desktop): the user is told, not the log
    // alone, with the address to open by hand. The message waits for no answer.
    logLine(QStringLiteral("[Nolari] nessun programma ha aperto la guida"));
    auto* box = new QMessageBox(QMessageBox::Information, QCoreApplication::applicationName(),
                                QStringLiteral("Impossibile aprire la guida"), QMessageBox::Ok);
    box->setInformativeText(
        QStringLiteral(
            "Nessun programma ha aperto la pagina della guida. Puoi aprirla nel browser all'indirizzo ") +
        url.toString());
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setPalette(currentWidgetPalette());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

void Shell::quit() {
    // The guard asks here; exit() then ends the loop without a second Quit event to filter.
    if (m_guard->requestQuit())
        QCoreApplication::exit(0);
}

QCoro::Task<void> Shell::storeForExit(UnsavedEdits* edits) {
    if (edits)
        edits->keepAll();
    QCoro::Task<void> calls = LiveCallController::storeRunningCallsForExit();
    co_await std::move(calls);
}

UnsavedEdits::Answer Shell::askAboutEditsWithAlert() {
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                    QStringLiteral("Salvare le modifiche prima di uscire?"), QMessageBox::NoButton);
    box.setInformativeText(QStringLiteral("Se non le salvi, le modifiche andranno perse."));
    box.setPalette(currentWidgetPalette());
    QPushButton* cancel = box.addButton(QStringLiteral("Annulla"), QMessageBox::RejectRole);
    QPushButton* discard = box.addButton(QStringLiteral("Non salvare"), QMessageBox::DestructiveRole);
    QPushButton* save = box.addButton(QStringLiteral("Salva"), QMessageBox::AcceptRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save)
        return UnsavedEdits::Answer::Save;
    if (box.clickedButton() == discard)
        return UnsavedEdits::Answer::Discard;
    return UnsavedEdits::Answer::Stay;
}

bool Shell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_mainWindow && event->type() == QEvent::Close) {
        event->ignore();
        if (m_options.trayHost.value_or(m_tray->inTray()))
            m_mainWindow->hide();
        else
            quit();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void Shell::updateTray() {
    m_tray->update(m_container->hasKeys(), m_container->recordingActive());
}

} // namespace nolari
