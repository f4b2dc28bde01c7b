// The library window on the store benchmark's library (10,000 calls with 200 transcript segments
// each, 12 folders; bench/store): the container over that file, the library window loaded as the
// application shows it (offscreen, software renderer, as in the GUI tests), and every step
// measured up to the frame that shows it.
//   BM_ShowLibrary/<all>        the library window created and its first frame drawn, listing
//                               the unfiled calls (0) or every call (1)
//   BM_ScopeChange              "Senza cartella" then "Tutte le call" (10,000 rows), with frames
//   BM_Keystroke/<term>/<async> a word typed into the search field one letter at a time, from the
//                               empty field: per keystroke, the main thread's time for the
//                               keystroke and its frame (`main_ms`, mean and max), and the time
//                               until the list shows that keystroke's answer (`answer_ms`); the
//                               search off the main thread (1) or on it, as the container's own
//                               reload (0)
//   BM_PublishAnswer/<term>     the main thread's share of one answer: the list replaced by the
//                               answer for the term and drawn
//   BM_ContainerStart           the container opens the library and lists the unfiled calls
// Needs the store benchmark's library ($NOLARI_BENCH_LIBRARY, default
// <temp>/nolari-bench-library.sqlite): run store_bench once first. This benchmark works on a copy
// in $NOLARI_LIBRARY_BENCH_DIR (default <temp>/nolari-library-bench), brought up to date by the
// container when it first opens it (the search index is filled in then, untimed) and copied again
// when the source is newer.
// Usage: library_bench [benchmark flags]
#include "App/AppContainer.h"
#include "App/ContainerDeps.h"
#include "App/Defaults.h"
#include "Calendar/NoCalendarProvider.h"
#include "Design/Fonts.h"
#include "Views/Library/LibraryController.h"
#include "core/Auth/AuthProvider.h"
#include "core/Persistence/CallRepository.h"
#include "core/Secrets/InMemorySecrets.h"
#include "core/Sync/SyncBackend.h"
#include "core/Text/Timestamp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>

Q_IMPORT_QML_PLUGIN(NolariPlugin)

namespace {

using namespace nolari;

const QSize kWindow(1100, 720);
const char* const kTerms[] = {"ornitorinco", "preventivo"};

// The store benchmark's library (bench/store/StoreBench.cpp).
QString sourceLibrary() {
    const QString path = qEnvironmentVariable("NOLARI_BENCH_LIBRARY");
    return path.isEmpty() ? QDir::temp().filePath(QStringLiteral("nolari-bench-library.sqlite")) : path;
}

// The data folder the container opens ("<dir>/Nolari/nolari.sqlite" inside it).
QString dataFolder() {
    const QString dir = qEnvironmentVariable("NOLARI_LIBRARY_BENCH_DIR");
    return dir.isEmpty() ? QDir::temp().filePath(QStringLiteral("nolari-library-bench")) : dir;
}

void copyLibrary() {
    const QString source = sourceLibrary();
    if (!QFileInfo::exists(source)) {
        std::fprintf(stderr, "[Nolari] library_bench: %s is missing; run store_bench first\n",
                     qPrintable(source));
        std::exit(1);
    }
    const QString folder = QDir(dataFolder()).filePath(QStringLiteral("Nolari"));
    const QString target = QDir(folder).filePath(QStringLiteral("nolari.sqlite"));
    if (QFileInfo::exists(target) && QFileInfo(target).lastModified() >= QFileInfo(source).lastModified())
        return;
    QDir().mkpath(folder);
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(target + suffix);
    if (!QFile::copy(source, target)) {
        std::fprintf(stderr, "[Nolari] library_bench: cannot copy the library to %s\n", qPrintable(target));
        std::exit(1);
    }
}

ContainerDeps deps() {
    ContainerDeps deps;
    deps.defaults = std::make_shared<MemoryDefaults>();
    deps.secrets = std::make_shared<InMemorySecrets>();
    deps.dataDirectory = []() -> std::optional<QString> { return dataFolder(); };
    deps.makeCalendar = [] { return std::make_shared<NoCalendarProvider>(); };
    deps.makeAuthProvider = []() -> std::shared_ptr<AuthProvider> { return nullptr; };
    deps.makeSyncBackend = []() -> std::shared_ptr<SyncBackend> { return nullptr; };
    deps.accessToken = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    deps.network = std::make_shared<QNetworkAccessManager>();
    deps.clock = [] { return nowUtc(); };
    return deps;
}

// The one container of the run, over the copy.
AppContainer& container() {
    static std::unique_ptr<AppContainer> instance = [] {
        copyLibrary();
        auto made = std::make_unique<AppContainer>(deps());
        if (!made->repo())
            qFatal("library_bench: %s", qPrintable(made->startupErrorText()));
        // The application fills the search index in after its window shows; here it is filled
        // before anything is measured, so that every search runs on the whole index.
        if (!made->repo()->fillSearchIndexToEnd())
            qFatal("library_bench: the search index could not be built");
        return made;
    }();
    return *instance;
}

void waitMs(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double msSince(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// The library window in a window of its own, as the root view shows it.
struct Library {
    Library() {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(kWindow);
        window.setColor(Qt::white);
        QQmlComponent component(&engine,
                                QUrl(QStringLiteral("qrc:/qt/qml/Nolari/Views/Library/LibraryView.qml")));
        view.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!view)
            qFatal("%s", qPrintable(component.errorString()));
        view->setParentItem(window.contentItem());
        view->setSize(kWindow);
        controller = view->property("controller").value<LibraryController*>();
        window.show();
        frame();
    }
    ~Library() {
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Posted work, then one synchronous frame.
    void frame() {
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(window.grabWindow());
    }

    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;
    LibraryController* controller = nullptr;
};

void BM_ContainerStart(benchmark::State& state) {
    container(); // the copy made and brought up to date
    for (auto _ : state) {
        auto made = std::make_unique<AppContainer>(deps());
        benchmark::DoNotOptimize(made->calls().size());
        state.PauseTiming();
        made.reset();
        state.ResumeTiming();
    }
}

void BM_ShowLibrary(benchmark::State& state) {
    AppContainer& c = container();
    c.setScope(state.range(0) ? LibraryScope::all() : LibraryScope::unfiled());
    for (auto _ : state) {
        Library library;
        benchmark::DoNotOptimize(library.controller->hasCalls());
    }
    state.counters["calls"] = double(c.calls().size());
    c.setScope(LibraryScope::unfiled());
}

void BM_ScopeChange(benchmark::State& state) {
    AppContainer& c = container();
    Library library;
    for (auto _ : state) {
        library.controller->selectUnfiled();
        library.frame();
        library.controller->selectAllCalls();
        library.frame();
    }
    state.counters["calls"] = double(c.calls().size());
    library.controller->selectUnfiled();
}

void BM_Keystroke(benchmark::State& state) {
    AppContainer& c = container();
    const QString word = QString::fromLatin1(kTerms[state.range(0)]);
    const bool offMainThread = state.range(1) != 0;
    Library library;
    double mainMs = 0;
    double answerMs = 0;
    double mainMax = 0;
    double answerMax = 0;
    int keystrokes = 0;
    qsizetype found = 0;
    for (auto _ : state) {
        for (int length = 1; length <= word.size(); ++length) {
            const QString text = word.left(length);
            bool answered = false;
            const auto connection =
                QObject::connect(&c, &AppContainer::callsChanged, [&] { answered = true; });
            QElapsedTimer timer;
            timer.start();
            if (offMainThread)
                library.controller->setSearch(text);
            else
                c.refreshCalls(text);
            library.frame();
            const double main = msSince(timer);
            while (!answered)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            library.frame();
            const double answer = msSince(timer);
            QObject::disconnect(connection);
            mainMs += main;
            answerMs += answer;
            mainMax = std::max(mainMax, main);
            answerMax = std::max(answerMax, answer);
            ++keystrokes;
        }
        found = c.calls().size();
        state.PauseTiming();
        library.controller->setSearch(QString());
        c.refreshCalls(QString());
        waitMs(50);
        state.ResumeTiming();
    }
    state.counters["main_ms"] = mainMs / keystrokes;
    state.counters["main_max_ms"] = mainMax;
    state.counters["answer_ms"] = answerMs / keystrokes;
    state.counters["answer_max_ms"] = answerMax;
    state.counters["calls_found"] = double(found);
}

void BM_PublishAnswer(benchmark::State& state) {
    AppContainer& c = container();
    const QString term = QString::fromLatin1(kTerms[state.range(0)]);
    const QList<Call> answer = c.repo()->searchCalls(term);
    c.setScope(LibraryScope::all());
    const QList<Call> everything = c.calls();
    Library library;
    for (auto _ : state) {
        c.showSearchResults(answer);
        library.frame();
        state.PauseTiming();
        c.showSearchResults(everything);
        library.frame();
        state.ResumeTiming();
    }
    state.counters["calls_found"] = double(answer.size());
    c.setScope(LibraryScope::unfiled());
}

BENCHMARK(BM_ShowLibrary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScopeChange)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Keystroke)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"term", "async"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_PublishAnswer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);
// Last: the containers it makes and drops leave the QML singleton without a container.
BENCHMARK(BM_ContainerStart)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    registerBundledFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
