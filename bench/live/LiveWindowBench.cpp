// What one live transcript result costs the recording window: the window is loaded over its
// controller (offscreen, software renderer, as in the GUI tests), a call is recording with
// `finals` final lines already in the transcript, and each iteration takes one result into the
// transcript and renders the next frame (layout, auto-scroll step, paint), synchronously.
//   BM_InterimResult   the interim line grows by a word (what arrives several times a second)
//   BM_FinalResult     a final line is appended and the interim line cleared
//   BM_Tick            the one-second tick of the two triggers (no frame)
//   BM_FrameAlone      the same frame with no change: the floor the two above sit on
// Usage: live_window_bench [benchmark flags]
#include "Design/Fonts.h"
#include "Views/LiveCall/LiveCallController.h"
#include "core/Notes/EnhancementBackend.h"
#include "core/Session/TranscriptStore.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <benchmark/benchmark.h>
#include <memory>

Q_IMPORT_QML_PLUGIN(NolariPlugin)

namespace {

using namespace nolari;

// A session that is recording from its start; nothing is stored.
class BenchSession final : public LiveSession {
public:
    CallState state() const override { return m_state; }
    QString bullets() const override { return m_bullets; }
    void setBullets(const QString& bullets) override {
        m_bullets = bullets;
        emit bulletsChanged();
    }
    TranscriptStore* transcript() const override { return m_transcript.get(); }
    std::optional<QUuid> currentCallID() const override { return m_id; }
    NoteTemplate noteTemplate() const override { return NoteTemplate::general(); }
    QCoro::Task<void> start(QString) override {
        m_state = CallState::recording();
        emit stateChanged();
        co_return;
    }
    QCoro::Task<void> stop() override { co_return; }
    void abortStart(QString) override {}
    QCoro::Task<void> stopForExit() override { co_return; }

private:
    std::unique_ptr<TranscriptStore> m_transcript = std::make_unique<TranscriptStore>();
    CallState m_state;
    QString m_bullets;
    QUuid m_id = QUuid::createUuid();
};

class NoCapture final : public LiveCapture {
public:
    QCoro::Task<void> start() override { co_return; }
    QCoro::Task<void> stop() override { co_return; }
    void setInterruptionHandler(std::function<void(bool)>) override {}
};

// Never asked here: the benchmark has no container, so live notes stay off.
class NoEnhancement final : public EnhancementBackend {
public:
    QCoro::Task<QString> enhance(QString, QString, NoteTemplate) override { co_return QString(); }
};

class Granted final : public LivePermissions {
public:
    QCoro::Task<bool> micAuthorized() override { co_return true; }
    QCoro::Task<bool> screenRecordingAuthorized() override { co_return true; }
};

const QStringList kWords =
    QStringLiteral("allora per il pilota di gennaio pensavamo a dieci persone del reparto acquisti "
                   "con un prezzo bloccato fino a marzo e una revisione a metà febbraio")
        .split(QLatin1Char(' '));

// A recording window with `finals` lines of transcript, rendered once.
struct Window {
    explicit Window(int finals) {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        LiveCallController::Services services;
        services.session = session;
        services.capture = std::make_shared<NoCapture>();
        services.permissions = std::make_shared<Granted>();
        services.makeEnhancement = [] { return std::make_shared<NoEnhancement>(); };
        services.clock = LiveClock::system();
        controller = LiveCallController::create(nullptr, services, QStringLiteral("Revisione preventivo Q3"));
        QQmlComponent component(&engine,
                                QUrl(QStringLiteral("qrc:/qt/qml/Nolari/Views/LiveCall/LiveCallWindow.qml")));
        window.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
            {{QStringLiteral("controller"), QVariant::fromValue(controller.get())}})));
        if (!window)
            qFatal("%s", qPrintable(component.errorString()));
        window->resize(1040, 560);
        window->show();
        for (int i = 0; i < finals; ++i)
            session->transcript()->ingest(
                LiveSegment{
                    i % 2 ? Speaker::me : Speaker::remote,
                    QStringLiteral("Frase numero %1 di una call piuttosto lunga, detta per intero.").arg(i),
                    i * 1000, true},
                QUuid());
        // Let the entrance fade and the scroll to the bottom finish.
        QEventLoop settle;
        QTimer::singleShot(400, &settle, &QEventLoop::quit);
        settle.exec();
        frame();
        const QImage image = window->grabWindow();
        if (image.size() != QSize(1040, 560) || !controller->recordingStart())
            qFatal("the recording window did not come up");
        if (!qEnvironmentVariableIsEmpty("NOLARI_BENCH_FRAME"))
            image.save(qEnvironmentVariable("NOLARI_BENCH_FRAME"));
    }
    ~Window() {
        window.reset();
        controller->viewDisappeared();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Posted work (the deferred scroll), then one synchronous frame.
    void frame() {
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(window->grabWindow());
    }

    QQmlEngine engine;
    std::shared_ptr<BenchSession> session = std::make_shared<BenchSession>();
    std::shared_ptr<LiveCallController> controller;
    std::unique_ptr<QQuickWindow> window;
};

void BM_InterimResult(benchmark::State& state) {
    Window w(int(state.range(0)));
    QString text;
    int word = 0;
    for (auto _ : state) {
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + kWords[word++ % kWords.size()];
        if (word % 24 == 0)
            text.clear();
        w.session->transcript()->ingest(LiveSegment{Speaker::remote, text, 0, false}, QUuid());
        w.frame();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FinalResult(benchmark::State& state) {
    Window w(int(state.range(0)));
    int n = 0;
    for (auto _ : state) {
        w.session->transcript()->ingest(
            LiveSegment{Speaker::remote, QStringLiteral("Frase finale %1, con un po' di testo.").arg(n++), 0,
                        true},
            QUuid());
        w.frame();
    }
    state.SetItemsProcessed(state.iterations());
}

// The one-second tick: both triggers, the transcript's length counted in characters.
void BM_Tick(benchmark::State& state) {
    Window w(int(state.range(0)));
    for (auto _ : state)
        w.controller->tick();
}

void BM_FrameAlone(benchmark::State& state) {
    Window w(int(state.range(0)));
    for (auto _ : state)
        w.frame();
}

BENCHMARK(BM_InterimResult)->Arg(0)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FinalResult)->Arg(0)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tick)->Arg(0)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameAlone)->Arg(0)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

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
