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
//   BM_FirstScreen/<text>/<h>   a text put into the empty search field at once (the list shows the
//                               unfiled calls), in a window <h> pixels tall (720, or 2160 for the
//                               tallest screens): the time until the frame that shows the first rows
//                               of its answer (`first_p50_ms`, `first_p95_ms`), and until the frame
//                               that shows the whole answer (`whole_p50_ms`, `whole_p95_ms`)
//   BM_PageCost/<text>          what the rows shown ahead cost the whole answer: the text put into
//                               the empty field with rows ahead (`with_p50_ms`) and without
//                               (`without_p50_ms`), in turns, and the ratio of the two p50s
//   BM_Typing/<term>/<ahead>    the term typed from the empty field at 40 ms a key, with the rows
//                               shown ahead of a long answer (1) or without (0): the time from
//                               the last keystroke to the frame that shows its whole answer
//                               (`last_ms`), against the same text searched alone from the empty
//                               field in the same iteration (`alone_ms`); p50 and p95 of each and
//                               of their ratio per iteration (`ratio_p50`, `ratio_p95`)
//   BM_StoreSearch/<term>       the store's search on the same copy, without the window: the LIKE
//                               scan it replaced (`like_p50_ms`) and searchCalls (`index_p50_ms`,
//                               `index_p95_ms`), in turns, and the ratio of their p50s
//   BM_ContainerStart           the container opens the library and lists the unfiled calls
//   BM_TypingMemory/<keys>/<loop> <keys> keystrokes typed into the window's search field as key
//                               events, 40 ms apart: words typed and erased letter by letter, a
//                               frame drawn whenever the list changes; between keystrokes the
//                               main thread waits in an event loop, as the application does (1),
//                               or only calls processEvents(), as the other benchmarks here do
//                               (0); the resident memory and the heap in use (`rss_*_mb`,
//                               `heap_*_mb`) after the first 1,000 keystrokes (warm-up) and at the
//                               end (before the field is cleared), and their growth between; the
//                               objects whose deferred deletion was still waiting at the end
//                               (`deferred_at_end`); the samples every 500 keystrokes go to stderr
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
#include "core/Persistence/CallSearch.h"
#include "core/Persistence/SearchIndex.h"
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
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(NolariPlugin)

namespace {

using namespace nolari;

const QSize kWindow(1100, 720);
const char* const kTerms[] = {"ornitorinco", "preventivo"};
// Texts whose answers fill the list: a word in every call, two phrases of common words, a
// two-letter prefix (907 calls); and a rare word, whose answer is quick and short.
const char* const kScreenTexts[] = {"preventivo", "il contratto quadro",
                                    "la fattura di marzo entro fine mese", "Ze", "ornitorinco"};
// Texts whose answer is short and slow to prove: looking for rows to show ahead of it is wasted.
const char* const kCostTexts[] = {"zq", "preventivo della riunione", "xilofonista", "Ze", "preventivo"};
// Terms whose whole answer is slow in the store: common words and phrases, short terms.
const char* const kStoreTexts[] = {"il contratto quadro", "preventivo", "che", "zq", "x", "ch"};
const char* const kTypedTexts[] = {"preventivo", "ornitorinco", "il contratto quadro"};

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
    explicit Library(QSize size = kWindow) {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(size);
        window.setColor(Qt::white);
        QQmlComponent component(&engine,
                                QUrl(QStringLiteral("qrc:/qt/qml/Nolari/Views/Library/LibraryView.qml")));
        view.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!view)
            qFatal("%s", qPrintable(component.errorString()));
        view->setParentItem(window.contentItem());
        view->setSize(size);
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

// The value below which `percent` of the sorted samples lie.
double percentile(std::vector<double> samples, int percent) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const size_t rank = (samples.size() * size_t(percent) + 99) / 100;
    return samples[std::max<size_t>(rank, 1) - 1];
}

// Back to the empty field (the unfiled calls listed), every search ended and drawn.
void clearSearch(Library& library) {
    library.controller->setSearch(QString());
    while (!library.controller->searchIdle())
        waitMs(5);
    waitMs(20);
    library.frame();
}

void BM_FirstScreen(benchmark::State& state) {
    AppContainer& c = container();
    const QString text = QString::fromUtf8(kScreenTexts[state.range(0)]);
    const qsizetype expected = c.repo()->searchCalls(text).size();
    Library library(QSize(kWindow.width(), int(state.range(1))));
    auto* search = library.controller->findChild<CallSearch*>();
    if (!search)
        qFatal("library_bench: the library window searches on its own thread only over a library file");
    std::vector<double> first;
    std::vector<double> whole;
    for (auto _ : state) {
        state.PauseTiming();
        clearSearch(library);
        state.ResumeTiming();
        bool shown = false;
        bool done = false;
        const auto pageConnection =
            QObject::connect(search, &CallSearch::firstResults, [&] { shown = true; });
        const auto wholeConnection = QObject::connect(search, &CallSearch::results, [&] { done = true; });
        QElapsedTimer timer;
        timer.start();
        library.controller->setSearch(text);
        library.frame();
        while (!shown && !done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        library.frame();
        first.push_back(msSince(timer));
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        library.frame();
        whole.push_back(msSince(timer));
        QObject::disconnect(pageConnection);
        QObject::disconnect(wholeConnection);
        if (c.calls().size() != expected)
            qFatal("library_bench: the answer shown is not the store's");
    }
    state.counters["first_p50_ms"] = percentile(first, 50);
    state.counters["first_p95_ms"] = percentile(first, 95);
    state.counters["whole_p50_ms"] = percentile(whole, 50);
    state.counters["whole_p95_ms"] = percentile(whole, 95);
    state.counters["calls_found"] = double(expected);
    state.counters["page_rows"] = library.controller->pageRows();
    clearSearch(library);
}

// The text put into the empty field; the time until the frame that shows its whole answer.
double searchAlone(Library& library, CallSearch* search, const QString& text) {
    bool answered = false;
    const auto answers = QObject::connect(search, &CallSearch::results, [&] { answered = true; });
    QElapsedTimer timer;
    timer.start();
    library.controller->setSearch(text);
    library.frame();
    while (!answered)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    library.frame();
    QObject::disconnect(answers);
    return msSince(timer);
}

void BM_PageCost(benchmark::State& state) {
    AppContainer& c = container();
    const QString text = QString::fromUtf8(kCostTexts[state.range(0)]);
    const qsizetype expected = c.repo()->searchCalls(text).size();
    Library library;
    auto* search = library.controller->findChild<CallSearch*>();
    if (!search)
        qFatal("library_bench: the library window searches on its own thread only over a library file");
    const int rows = library.controller->pageRows();
    std::vector<double> with;
    std::vector<double> without;
    for (auto _ : state) {
        for (const bool ahead : {true, false}) {
            state.PauseTiming();
            clearSearch(library);
            library.controller->setPageRows(ahead ? rows : 0);
            state.ResumeTiming();
            (ahead ? with : without).push_back(searchAlone(library, search, text));
        }
    }
    library.controller->setPageRows(rows);
    state.counters["with_p50_ms"] = percentile(with, 50);
    state.counters["without_p50_ms"] = percentile(without, 50);
    state.counters["ratio_p50"] = percentile(with, 50) / percentile(without, 50);
    state.counters["calls_found"] = double(expected);
    clearSearch(library);
}

void BM_StoreSearch(benchmark::State& state) {
    AppContainer& c = container();
    const QString text = QString::fromUtf8(kStoreTexts[state.range(0)]);
    const QString pattern = SearchIndex::escapeLike(text);
    DbQueue& queue = c.repo()->dbQueue();
    std::vector<double> like;
    std::vector<double> index;
    qsizetype found = 0;
    int round = 0;
    for (auto _ : state) {
        if (round++ % 3 == 0) { // the scan takes seconds: one for every three searches
            QElapsedTimer timer;
            timer.start();
            qsizetype rows = 0;
            queue.read([&](Db& db) {
                db.forEachRow(SearchIndex::scanStatement, {pattern}, [&](const SqlRow&) { ++rows; });
            });
            like.push_back(msSince(timer));
            benchmark::DoNotOptimize(rows);
        }
        QElapsedTimer timer;
        timer.start();
        found = c.repo()->searchCalls(text).size();
        index.push_back(msSince(timer));
    }
    state.counters["like_p50_ms"] = percentile(like, 50);
    state.counters["index_p50_ms"] = percentile(index, 50);
    state.counters["index_p95_ms"] = percentile(index, 95);
    state.counters["ratio_p50"] = percentile(like, 50) / percentile(index, 50);
    state.counters["calls_found"] = double(found);
}

// Types `text` at 40 ms a key, drawing a frame whenever the list changes, and returns the time
// from the last keystroke to the frame that shows its whole answer.
double typeAndWait(Library& library, CallSearch* search, const QString& text) {
    bool changed = false;
    bool answered = false;
    const auto changes = QObject::connect(&container(), &AppContainer::callsChanged, [&] { changed = true; });
    const auto answers = QObject::connect(search, &CallSearch::results, [&](const QString& query) {
        if (query == text)
            answered = true;
    });
    QElapsedTimer timer;
    for (int length = 1; length <= text.size(); ++length) {
        QElapsedTimer key;
        key.start();
        timer.start();
        library.controller->setSearch(text.left(length));
        library.frame();
        if (length == text.size())
            break;
        QTimer next; // wakes the wait below at the next keystroke
        next.setTimerType(Qt::PreciseTimer);
        next.setSingleShot(true);
        next.start(std::max<int>(0, int(40 - key.elapsed())));
        while (key.elapsed() < 40) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (std::exchange(changed, false))
                library.frame();
        }
    }
    while (!answered)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    library.frame();
    const double ms = msSince(timer);
    QObject::disconnect(changes);
    QObject::disconnect(answers);
    return ms;
}

void BM_Typing(benchmark::State& state) {
    container();
    const QString text = QString::fromUtf8(kTypedTexts[state.range(0)]);
    Library library;
    auto* search = library.controller->findChild<CallSearch*>();
    if (!search)
        qFatal("library_bench: the library window searches on its own thread only over a library file");
    const int rows = library.controller->pageRows();
    if (state.range(1) == 0)
        library.controller->setPageRows(0);
    std::vector<double> last;
    std::vector<double> alone;
    std::vector<double> ratio;
    for (auto _ : state) {
        state.PauseTiming();
        clearSearch(library);
        state.ResumeTiming();
        last.push_back(typeAndWait(library, search, text));
        state.PauseTiming();
        clearSearch(library);
        state.ResumeTiming();
        alone.push_back(searchAlone(library, search, text));
        ratio.push_back(last.back() / alone.back());
    }
    state.counters["last_p50_ms"] = percentile(last, 50);
    state.counters["last_p95_ms"] = percentile(last, 95);
    state.counters["alone_p50_ms"] = percentile(alone, 50);
    state.counters["alone_p95_ms"] = percentile(alone, 95);
    state.counters["ratio_p50"] = percentile(ratio, 50);
    state.counters["ratio_p95"] = percentile(ratio, 95);
    library.controller->setPageRows(rows);
    clearSearch(library);
}

// Resident memory of the process, in MB.
double residentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Bytes of the heap in use (every arena), in MB.
double heapMb() {
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

// Counts the deferred deletions delivered while it lives.
struct DeferredDeletions : QObject {
    DeferredDeletions() { QCoreApplication::instance()->installEventFilter(this); }
    ~DeferredDeletions() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::DeferredDelete)
            ++count;
        return false;
    }
    int count = 0;
};

void BM_TypingMemory(benchmark::State& state) {
    AppContainer& c = container();
    const int total = int(state.range(0));
    const bool eventLoop = state.range(1) != 0;
    constexpr int warmUp = 1000;
    // Words found in 3 calls, in every call, in some, in none; each typed and then erased.
    const QStringList words{QStringLiteral("ornitorinco"), QStringLiteral("preventivo"),
                            QStringLiteral("contratto"),   QStringLiteral("pappagallo"),
                            QStringLiteral("fattura"),     QStringLiteral("xilofonista")};
    Library library;
    auto* field = library.view->findChild<QQuickItem*>(QStringLiteral("sidebar.search"));
    if (!field)
        qFatal("library_bench: no search field");
    double rssWarm = 0;
    double heapWarm = 0;
    double rssEnd = 0;
    double heapEnd = 0;
    int deferredAtEnd = 0;
    for (auto _ : state) {
        field->forceActiveFocus();
        bool changed = false;
        QEventLoop loop;
        const auto changes = QObject::connect(&c, &AppContainer::callsChanged, [&] {
            changed = true;
            // In the event loop the frame follows as a posted call, as the window's own would.
            if (eventLoop)
                QMetaObject::invokeMethod(
                    &loop,
                    [&] {
                        if (std::exchange(changed, false))
                            library.frame();
                    },
                    Qt::QueuedConnection);
        });
        int keystrokes = 0;
        const auto press = [&](Qt::Key key) {
            QElapsedTimer pace;
            pace.start();
            QTest::keyClick(&library.window, key, Qt::NoModifier);
            library.frame();
            if (eventLoop) {
                QTimer::singleShot(std::max<int>(1, int(40 - pace.elapsed())), Qt::PreciseTimer, &loop,
                                   &QEventLoop::quit);
                loop.exec();
            } else {
                while (pace.elapsed() < 40) {
                    QTimer next; // wakes the wait below at the next keystroke
                    next.setTimerType(Qt::PreciseTimer);
                    next.setSingleShot(true);
                    next.start(std::max<int>(1, int(40 - pace.elapsed())));
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                    if (std::exchange(changed, false))
                        library.frame();
                }
            }
            ++keystrokes;
            if (keystrokes == warmUp) {
                rssWarm = residentMb();
                heapWarm = heapMb();
            }
            if (keystrokes % 500 == 0)
                std::fprintf(stderr, "[Nolari] library_bench: %d keystrokes, rss %.1f MB, heap %.1f MB\n",
                             keystrokes, residentMb(), heapMb());
        };
        for (qsizetype w = 0; keystrokes < total; ++w) {
            const QString& word = words[w % words.size()];
            for (qsizetype i = 0; i < word.size() && keystrokes < total; ++i)
                press(Qt::Key(Qt::Key_A + (word.at(i).toUpper().unicode() - u'A')));
            for (qsizetype i = 0; i < word.size() && keystrokes < total; ++i)
                press(Qt::Key_Backspace);
        }
        rssEnd = residentMb();
        heapEnd = heapMb();
        QObject::disconnect(changes);
        // Objects whose deferred deletion was still waiting for an event loop: deleted now.
        DeferredDeletions waiting;
        clearSearch(library);
        deferredAtEnd = waiting.count;
    }
    state.counters["deferred_at_end"] = deferredAtEnd;
    state.counters["rss_warm_mb"] = rssWarm;
    state.counters["rss_end_mb"] = rssEnd;
    state.counters["rss_growth_mb"] = rssEnd - rssWarm;
    state.counters["heap_warm_mb"] = heapWarm;
    state.counters["heap_end_mb"] = heapEnd;
    state.counters["heap_growth_mb"] = heapEnd - heapWarm;
}

BENCHMARK(BM_ShowLibrary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScopeChange)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Keystroke)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"term", "async"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_PublishAnswer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FirstScreen)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {kWindow.height(), 2160}})
    ->ArgNames({"text", "height"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_StoreSearch)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_PageCost)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_Typing)
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->ArgNames({"text", "ahead"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_TypingMemory)
    ->ArgsProduct({{5000}, {1, 0}})
    ->ArgNames({"keys", "loop"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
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
