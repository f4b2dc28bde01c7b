/*
 * Helpers for audio tests that drive a PulseAudio server through pactl and outside programs:
 * running commands with a time-out, restoring the server's devices and volumes, and pointing
 * PULSE_SERVER at another address for a scope. Speech is synthesised and converted with espeak-ng
 * and sox, and played with paplay. Captured signed 16-bit little-endian audio becomes floats, and
 * bestMatch finds where a reference clip sits in a capture, first roughly over energy envelopes,
 * then on the waveform. waitUntil keeps the Qt event loop running while it polls, so queued
 * signals keep arriving; spin and Playback::wait build on it.
 */
#include "support/Audio/PulseTestServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <optional>

namespace nolari::test::pulse {

namespace {

// Standard output and error are merged into one text. A program still running after timeoutMs is
// killed and reaped, and the result keeps CommandResult's default exit code with a "did not
// finish" message.
CommandResult run(const QString& program, const QStringList& arguments, int timeoutMs = 20000) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    CommandResult result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.output = QStringLiteral("%1 did not finish").arg(program);
        return result;
    }
    // A crash or kill is not a normal exit and is reported as -1, so callers comparing with 0 see
    // it as a failure.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

// Takes the second tab-separated field, the device name, of each line of `pactl list short
// <kind>`; lines without a tab add nothing.
QStringList shortNames(const QString& kind) {
    QStringList names;
    const CommandResult listed = pactl({QStringLiteral("list"), QStringLiteral("short"), kind});
    for (const QString& line : listed.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() > 1)
            names << fields.at(1);
    }
    return names;
}

} // namespace

bool inCi() {
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

// An unset or empty PULSE_SERVER returns false without running pactl; otherwise `pactl info` must
// exit with 0.
bool serverAvailable() {
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        return false;
    return pactl({QStringLiteral("info")}).exitCode == 0;
}

bool speechToolsAvailable() {
    return !QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("paplay")).isEmpty();
}

// The previous value is kept so that the destructor can put it back when the object goes out of
// scope.
ServerAddress::ServerAddress(const QString& address) : m_saved(qgetenv("PULSE_SERVER")) {
    qputenv("PULSE_SERVER", address.toUtf8());
}

ServerAddress::~ServerAddress() {
    qputenv("PULSE_SERVER", m_saved);
}

// Members are destroyed in reverse order: the address is restored first, then the listening socket
// closes, then the directory holding it is removed.
struct SilentServer::Parts {
    QTemporaryDir dir;
    QLocalServer server;
    std::optional<ServerAddress> address;
};

// When listening fails, no address is set and PULSE_SERVER stays as it was; isListening lets the
// caller see this. Nothing here reads the accepted connections, so a client gets no answer.
SilentServer::SilentServer() : m_parts(std::make_unique<Parts>()) {
    const QString path = m_parts->dir.path() + QStringLiteral("/silent");
    if (m_parts->server.listen(path))
        m_parts->address.emplace(QStringLiteral("unix:") + path);
}

SilentServer::~SilentServer() = default;

bool SilentServer::isListening() const {
    return m_parts->server.isListening();
}

CommandResult pactl(const QStringList& arguments) {
    return run(QStringLiteral("pactl"), arguments);
}

// Unloads the loopback and sine-source modules, then replays the load-module lines of the file
// named by WTS_PULSE_CONFIG for devices missing, so devices already present are not created twice.
// A missing file skips the replay.
void resetServer() {
    pactl({QStringLiteral("unload-module"), QStringLiteral("module-loopback")});
    pactl({QStringLiteral("unload-module"), QStringLiteral("module-sine-source")});
    QFile config(qEnvironmentVariable("WTS_PULSE_CONFIG"));
    if (config.open(QIODevice::ReadOnly)) {
        const QStringList lines = QString::fromUtf8(config.readAll()).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            // Example: "load-module module-null-sink sink_name=ci_speakers" yields device
            // ci_speakers, looked up among sinks; any other module's device is looked up among
            // sources.
            QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.size() < 2 || words.first() != QLatin1String("load-module"))
                continue;
            QString device;
            for (const QString& word : words)
                if (word.startsWith(QLatin1String("sink_name=")) ||
                    word.startsWith(QLatin1String("source_name=")))
                    device = word.section(QLatin1Char('='), 1);
            if (device.isEmpty())
                continue;
            const bool isSink = words.at(1) == QLatin1String("module-null-sink");
            if (shortNames(isSink ? QStringLiteral("sinks") : QStringLiteral("sources")).contains(device))
                continue;
            // The line's own words become the arguments, so its module options are passed to pactl
            // as written.
            pactl(words);
        }
    }
    pactl({QStringLiteral("set-default-sink"), QStringLiteral("ci_speakers")});
    pactl({QStringLiteral("set-default-source"), QStringLiteral("ci_mic")});
    for (const QString& source : {QStringLiteral("ci_mic"), QStringLiteral("ci_mic2")})
        pactl({QStringLiteral("set-source-volume"), source, QStringLiteral("100%")});
    // Every sink present is set to 100%, not only the default one.
    for (const QString& sink : shortNames(QStringLiteral("sinks")))
        pactl({QStringLiteral("set-sink-volume"), sink, QStringLiteral("100%")});
}

// Runs the control program with the verb as its only argument. A failure is a non-fatal test
// failure, and the false result leaves it to the caller to stop.
bool controlServer(const QString& verb) {
    const QString control = qEnvironmentVariable("WTS_PULSE_CONTROL");
    if (control.isEmpty()) {
        ADD_FAILURE() << "WTS_PULSE_CONTROL is not set: run the tests through scripts/with-test-services";
        return false;
    }
    const CommandResult result = run(control, {verb});
    if (result.exitCode != 0)
        ADD_FAILURE() << "pulse-control " << verb.toStdString() << ": " << result.output.toStdString();
    return result.exitCode == 0;
}

// Splits the listing just before each "Source Output #" header, the lookahead keeping the header
// in its block, and keeps the blocks whose process id is this test process's, the recording
// streams it opened.
QStringList ownSourceOutputs() {
    const CommandResult listed = pactl({QStringLiteral("list"), QStringLiteral("source-outputs")});
    const QString pid =
        QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid());
    QStringList own;
    for (const QString& block :
         listed.output.split(QRegularExpression(QStringLiteral("\n(?=Source Output #)"))))
        if (block.contains(pid))
            own << block;
    return own;
}

// Each round handles events for at most 10 ms and sleeps 5 ms. The condition is checked before the
// deadline, so one already true returns true even with a zero time-out.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

// The condition never holds, so this keeps the event loop running for the whole duration.
void spin(std::chrono::milliseconds duration) {
    waitUntil([] { return false; }, duration);
}

// On any failure the speech comes back with wavPath set but samples16k unfilled, so callers must
// check the samples. The raw file is 16 kHz mono signed 16-bit, the layout samplesFromS16le reads.
Speech makeSpeech(const QString& directory, const QString& name, const QString& text) {
    Speech speech;
    speech.wavPath = directory + QLatin1Char('/') + name + QStringLiteral(".wav");
    const QString raw = directory + QLatin1Char('/') + name + QStringLiteral(".raw");
    const CommandResult spoken =
        run(QStringLiteral("espeak-ng"),
            {QStringLiteral("-v"), QStringLiteral("it"), QStringLiteral("-w"), speech.wavPath, text});
    if (spoken.exitCode != 0)
        return speech;
    const CommandResult converted =
        run(QStringLiteral("sox"),
            {speech.wavPath, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"),
             QStringLiteral("16000"), QStringLiteral("-e"), QStringLiteral("signed"), QStringLiteral("-b"),
             QStringLiteral("16"), QStringLiteral("-c"), QStringLiteral("1"), raw});
    QFile file(raw);
    if (converted.exitCode != 0 || !file.open(QIODevice::ReadOnly))
        return speech;
    speech.samples16k = samplesFromS16le(file.readAll());
    return speech;
}

struct Playback::Process {
    QProcess process;
};

// Output of paplay goes to the test's own channels; the raw Process pointer is owned and deleted
// by the destructor.
Playback::Playback(const QString& wavPath, const QString& sink) : m_process(new Process) {
    m_process->process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_process->process.start(QStringLiteral("paplay"), {QStringLiteral("-d"), sink, wavPath});
}

// A paplay still running is killed and reaped, so it does not keep playing into a later test.
Playback::~Playback() {
    if (m_process->process.state() != QProcess::NotRunning) {
        m_process->process.kill();
        m_process->process.waitForFinished();
    }
    delete m_process;
}

// False both when paplay failed and when it was still running at the time-out; a running paplay is
// left to the destructor.
bool Playback::wait(std::chrono::milliseconds timeout) {
    QProcess& process = m_process->process;
    waitUntil([&process] { return process.state() == QProcess::NotRunning; }, timeout);
    return process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Each byte pair, low byte first, forms a signed sample scaled by 1/32768 into [-1, 1); an odd
// trailing byte is dropped. Example: 00 80 gives -32768, so -1.0; FF 7F gives 32767, about
// 0.99997.
std::vector<float> samplesFromS16le(const QByteArray& bytes) {
    std::vector<float> samples(static_cast<size_t>(bytes.size() / 2));
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto value = static_cast<int16_t>(static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8)));
        samples[i] = static_cast<float>(value) / 32768.0f;
    }
    return samples;
}

// An empty span gives 0 rather than dividing by zero.
double rms(std::span<const float> samples) {
    if (samples.empty())
        return 0.0;
    double sum = 0.0;
    for (const float sample : samples)
        sum += static_cast<double>(sample) * sample;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

// The ratio is clamped to 1e-12 so zero or negative input gives -240 dB instead of an infinity or
// NaN; a ratio of 0.5 gives about -6.02 dB.
double decibels(double ratio) {
    return 20.0 * std::log10(std::max(ratio, 1e-12));
}

namespace {

// RMS of consecutive non-overlapping frames; a trailing partial frame is dropped.
std::vector<double> envelope(std::span<const float> samples, size_t frame) {
    std::vector<double> result(samples.size() / frame);
    for (size_t i = 0; i < result.size(); ++i)
        result[i] = rms(samples.subspan(i * frame, frame));
    return result;
}

// Normalised cross-correlation without removing the mean, in [-1, 1]; the caller must keep offset
// + reference.size() within captured. A silent window on either side scores 0.
double correlationAt(std::span<const float> captured, std::span<const float> reference, size_t offset) {
    double cross = 0.0;
    double energy = 0.0;
    double referenceEnergy = 0.0;
    for (size_t i = 0; i < reference.size(); ++i) {
        const double c = captured[offset + i];
        const double r = reference[i];
        cross += c * r;
        energy += c * c;
        referenceEnergy += r * r;
    }
    if (energy <= 0.0 || referenceEnergy <= 0.0)
        return 0.0;
    return cross / std::sqrt(energy * referenceEnergy);
}

} // namespace

Match bestMatch(std::span<const float> captured, std::span<const float> reference) {
    Match best;
    // An empty reference, or a capture shorter than it, returns the default Match.
    if (reference.empty() || captured.size() < reference.size())
        return best;
    // Coarse: the 10 ms energy envelopes; fine: the waveform around the best envelope offsets.
    constexpr size_t kFrame = 160;
    const auto capturedEnvelope = envelope(captured, kFrame);
    const auto referenceEnvelope = envelope(reference, kFrame);
    if (capturedEnvelope.size() < referenceEnvelope.size())
        return best;
    // Each lag is scored by the Pearson correlation of the envelopes, each window minus its own
    // mean, so a louder or quieter capture scores the same; flat windows score 0.
    const double referenceMean = std::accumulate(referenceEnvelope.begin(), referenceEnvelope.end(), 0.0) /
                                 static_cast<double>(referenceEnvelope.size());
    std::vector<std::pair<double, size_t>> coarse;
    for (size_t lag = 0; lag + referenceEnvelope.size() <= capturedEnvelope.size(); ++lag) {
        double mean = 0.0;
        for (size_t i = 0; i < referenceEnvelope.size(); ++i)
            mean += capturedEnvelope[lag + i];
        mean /= static_cast<double>(referenceEnvelope.size());
        double cross = 0.0, a = 0.0, b = 0.0;
        for (size_t i = 0; i < referenceEnvelope.size(); ++i) {
            const double x = capturedEnvelope[lag + i] - mean;
            const double y = referenceEnvelope[i] - referenceMean;
            cross += x * y;
            a += x * x;
            b += y * y;
        }
        coarse.emplace_back(a > 0 && b > 0 ? cross / std::sqrt(a * b) : 0.0, lag);
    }
    // Only the two best-scoring lags are sorted to the front, highest first.
    constexpr size_t kCandidates = 2;
    std::partial_sort(coarse.begin(), coarse.begin() + std::min(kCandidates, coarse.size()), coarse.end(),
                      [](const auto& x, const auto& y) { return x.first > y.first; });
    // The largest sample offset at which the whole reference still fits in the capture.
    const size_t last = captured.size() - reference.size();
    // Scans center ± radius, clamped to [0, last], keeping only strictly better correlations, so
    // ties keep the earlier offset. Example: lag 10 gives center 1600 and offsets 1280, 1283, …,
    // 1919.
    const auto search = [&](size_t center, size_t radius, size_t step) {
        const size_t from = center > radius ? center - radius : 0;
        const size_t to = std::min(center + radius, last);
        for (size_t offset = from; offset <= to; offset += step) {
            const double correlation = correlationAt(captured, reference, offset);
            if (correlation > best.correlation)
                best = Match{correlation, offset};
        }
    };
    for (size_t candidate = 0; candidate < std::min(kCandidates, coarse.size()); ++candidate)
        search(coarse[candidate].second * kFrame, 2 * kFrame, 3);
    // The step-3 scan can miss the peak by up to two samples; this pass checks every offset within
    // 3 of the best.
    search(best.offset, 3, 1);
    // Setting NOLARI_PRINT_MATCH prints the result, to tune thresholds against real captures.
    if (qEnvironmentVariableIsSet("NOLARI_PRINT_MATCH"))
        std::fprintf(stderr, "match %.3f at %zu\n", best.correlation, best.offset);
    return best;
}

} // namespace nolari::test::pulse
