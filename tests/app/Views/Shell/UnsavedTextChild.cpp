// A process holding typed text that is not saved yet, as the application holds it: notes being
// corrected in a stored call's detail, key terms typed in the settings and a new template's form
// filled in, over a real library (in the data folder given as the first argument) and a real
// settings file (the second argument). Prints "editing" once all of that is typed. A SIGTERM,
// SIGINT or SIGHUP then ends it the way the application ends on a signal; exit status 0.
#include "App/AppContainer.h"
#include "App/ContainerDeps.h"
#include "App/Defaults.h"
#include "App/UnsavedEdits.h"
#include "Calendar/NoCalendarProvider.h"
#include "Views/CallDetail/CallDetailViewModel.h"
#include "Views/CallDetail/ContainerDetailServices.h"
#include "Views/Settings/ContainerSettingsPort.h"
#include "Views/Settings/TemplateEditorModel.h"
#include "Views/Settings/TranscriptionTabModel.h"
#include "Views/Shell/Shell.h"
#include "core/Auth/AuthProvider.h"
#include "core/Persistence/CallRepository.h"
#include "core/Secrets/InMemorySecrets.h"
#include "core/Sync/SyncBackend.h"
#include "platform/desktop/TerminationSignals.h"

#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <cstdio>
#include <memory>

using namespace nolari;

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    if (app.arguments().size() < 3)
        return 2;
    ContainerDeps deps;
    deps.defaults = std::make_shared<SettingsDefaults>(app.arguments().at(2));
    deps.secrets = std::make_shared<InMemorySecrets>();
    deps.dataDirectory = [folder = app.arguments().at(1)]() -> std::optional<QString> { return folder; };
    deps.makeCalendar = [] { return std::make_shared<NoCalendarProvider>(); };
    deps.makeAuthProvider = []() -> std::shared_ptr<AuthProvider> { return nullptr; };
    deps.makeSyncBackend = []() -> std::shared_ptr<SyncBackend> { return nullptr; };
    deps.network = std::make_shared<QNetworkAccessManager>();
    deps.clock = [] { return QDateTime::currentDateTimeUtc(); };
    AppContainer container(deps);
    if (!container.repo())
        return 3;

    // A stored call whose notes are being corrected.
    const QUuid id = QUuid::createUuid();
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-3600);
    container.repo()->createCall(Call{id, QStringLiteral("Budget"), start, start.addSecs(1800)});
    container.repo()->setEnhancedNote(id, QStringLiteral("## Budget"));
    detail::DetailPlatform platform;
    platform.copyText = [](const QString&) {};
    platform.openUrl = [](const QUrl&) {};
    platform.chooseSaveFile = [](const QString&, std::function<void(const QString&)>) {};
    platform.openSettings = [] {};
    platform.unsavedEdits = &UnsavedEdits::shared();
    CallDetailViewModel notes(id, std::make_shared<ContainerDetailServices>(&container), platform);
    notes.load();
    notes.startEdit();
    notes.setEditText(QStringLiteral("## Budget\n- [ ] richiamare Marco lunedì"));

    // Key terms and a new template typed in the settings.
    ContainerSettingsPort settings(container);
    TranscriptionTabModel keyterms(&settings, nullptr, &UnsavedEdits::shared());
    keyterms.reload();
    keyterms.setKeytermsText(QStringLiteral("Nolari, Marco"));
    TemplateEditorModel form(&settings, nullptr, &UnsavedEdits::shared());
    form.setName(QStringLiteral("Vendite"));
    form.setAddendum(QStringLiteral("Elenca le obiezioni del cliente."));
    if (!UnsavedEdits::shared().any())
        return 4;

    TerminationSignals* termination = TerminationSignals::install();
    if (!termination)
        return 5;
    bool ending = false;
    QObject::connect(termination, &TerminationSignals::received, &app, [&ending](int) {
        if (std::exchange(ending, true))
            return;
        []() -> QCoro::Task<void> {
            QCoro::Task<void> storing = Shell::storeForExit();
            co_await std::move(storing);
            QCoreApplication::exit(0);
        }();
    });
    std::printf("editing %s\n", qPrintable(id.toString(QUuid::WithoutBraces)));
    std::fflush(stdout);
    return app.exec();
}
