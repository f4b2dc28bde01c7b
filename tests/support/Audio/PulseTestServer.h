#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <span>
#include <vector>

namespace nolari::test::pulse {

// True when the test sound server (started by scripts/with-test-services) answers.
bool serverAvailable();
// True when espeak-ng and sox are installed.
bool speechToolsAvailable();
// The message for a missing service; the test fails in CI and is skipped elsewhere.
bool inCi();

// The test's sound server must be there: in CI the test fails, elsewhere it is skipped.
#define NOLARI_REQUIRE_PULSE()                                                                               \
    do {                                                                                                     \
        if (!::nolari::test::pulse::serverAvailable() || !::nolari::test::pulse::speechToolsAvailable()) {   \
            if (::nolari::test::pulse::inCi())                                                               \
                FAIL() << "the test sound server (PULSE_SERVER), espeak-ng or sox is missing: run the "      \
                          "tests through scripts/test";                                                      \
            GTEST_SKIP() << "no test sound server (PULSE_SERVER) or no espeak-ng/sox";                       \
        }                                                                                                    \
    } while (false)

// espeak-ng and sox must be there: in CI the test fails, elsewhere it is skipped.
#define NOLARI_REQUIRE_SPEECH_TOOLS()                                                                        \
    do {                                                                                                     \
        if (!::nolari::test::pulse::speechToolsAvailable()) {                                                \
            if (::nolari::test::pulse::inCi())                                                               \
                FAIL() << "espeak-ng, sox or paplay is missing: run scripts/install-deps";                   \
            GTEST_SKIP() << "no espeak-ng/sox";                                                              \
        }                                                                                                    \
    } while (false)

// Points libpulse at another server address for the duration of a test.
class ServerAddress {
public:
    explicit ServerAddress(const QString& address);
    ~ServerAddress();
    ServerAddress(const ServerAddress&) = delete;
    ServerAddress& operator=(const ServerAddress&) = delete;

private:
    QByteArray m_saved;
};

// A sound server address where a socket accepts connections and never answers.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    bool isListening() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

struct CommandResult {
    int exitCode = -1;
    QString output;
};

CommandResult pactl(const QStringList& arguments);

// Puts the server back to its configured state: every configured device present, ci_speakers and
// ci_mic the defaults, full volume, no loopback or sine source.
void resetServer();

// Stops, starts or restarts the test sound server ("stop", "start", "restart") through
// scripts/test-services/pulse-control: the same socket, devices and defaults. True on success.
bool controlServer(const QString& verb);

// Starts the test sound server again when it goes out of scope (a test that stops it).
class ServerBackOnExit {
public:
    ServerBackOnExit() = default;
    ~ServerBackOnExit() { controlServer(QStringLiteral("start")); }
    ServerBackOnExit(const ServerBackOnExit&) = delete;
    ServerBackOnExit& operator=(const ServerBackOnExit&) = delete;
};

// The `pactl list source-outputs` blocks of this process's record streams.
QStringList ownSourceOutputs();

// Spins the event loop until `done` holds or `timeout` passes; returns `done()`.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// Spins the event loop for `duration`.
void spin(std::chrono::milliseconds duration);

// Speech synthesised by espeak-ng: the WAV file to play and its samples at 16 kHz mono.
struct Speech {
    QString wavPath;
    std::vector<float> samples16k;
    double seconds() const { return static_cast<double>(samples16k.size()) / 16000.0; }
};
Speech makeSpeech(const QString& directory, const QString& name, const QString& text);

// Plays a WAV file into a sink (paplay), in the background.
class Playback {
public:
    Playback(const QString& wavPath, const QString& sink);
    ~Playback();
    // Waits until the file has been played; false on a failure.
    bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));

private:
    struct Process;
    Process* m_process;
};

// Signal measures over 16 kHz mono.
std::vector<float> samplesFromS16le(const QByteArray& bytes);
double rms(std::span<const float> samples);
double decibels(double ratio);

// The best normalised cross-correlation of `reference` inside `captured` (the reference placed at
// any offset wholly inside the capture), and where it is.
struct Match {
    double correlation = 0.0;
    size_t offset = 0;
};
Match bestMatch(std::span<const float> captured, std::span<const float> reference);

} // namespace nolari::test::pulse
