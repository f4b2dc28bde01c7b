#include "platform/pulse/PulseContext.h"

#include "platform/pulse/SoundServerProbe.h"
#include "support/Audio/PulseTestServer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace nolari {
namespace {

namespace pulse = test::pulse;

TEST(PulseContextTest, ConnectsAndReadsTheServerDefaults) {
    NOLARI_REQUIRE_PULSE();
    pulse::resetServer();
    PulseContext context;
    ASSERT_EQ(context.connect(3s), std::nullopt);
    const auto server = context.serverInfo(2s);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->defaultSinkName, QStringLiteral("ci_speakers"));
    EXPECT_EQ(server->defaultSourceName, QStringLiteral("ci_mic"));
    const auto sink = context.sinkInfo(QStringLiteral("ci_speakers"), 2s);
    ASSERT_TRUE(sink);
    EXPECT_EQ(sink->monitorSourceName, QStringLiteral("ci_speakers.monitor"));
    const auto mic = context.sourceInfo(QStringLiteral("ci_mic"), 2s);
    ASSERT_TRUE(mic);
    EXPECT_FALSE(mic->isMonitor());
    EXPECT_FALSE(mic->isEchoCanceller);
    EXPECT_FALSE(context.sourceInfo(QStringLiteral("no_such_source"), 2s));
}

TEST(PulseContextTest, NoServerIsRefusedAtOnce) {
    QTemporaryDir dir;
    pulse::ServerAddress address(QStringLiteral("unix:") + dir.path() + QStringLiteral("/nothing"));
    const auto started = std::chrono::steady_clock::now();
    const SoundServerAccess access = probeSoundServer(3s);
    EXPECT_EQ(access.kind, SoundServerAccess::Kind::refused);
    // Well below the 3 s a timeout would take, with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
}

TEST(PulseContextTest, AServerThatNeverAnswersTimesOut) {
    pulse::SilentServer silent;
    ASSERT_TRUE(silent.isListening());
    const auto started = std::chrono::steady_clock::now();
    const SoundServerAccess access = probeSoundServer(1500ms);
    EXPECT_EQ(access.kind, SoundServerAccess::Kind::timeout);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 1400ms);
    EXPECT_LT(took, 6s);
}

} // namespace
} // namespace nolari
