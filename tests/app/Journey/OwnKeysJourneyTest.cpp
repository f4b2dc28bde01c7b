// A new user of a build without the hosted account service, from the first run to a recorded call
// and back: the application as main() builds it, on an empty profile, the test keyring and sound
// server, with only the two services' addresses pointed at loopback stand-ins.
#include "JourneySpeech.h"
#include "JourneyWorld.h"
#include "support/Audio/PulseTestServer.h"
#include "support/FakeLiveListenServer.h"
#include "support/FakeMessagesServer.h"

#include <QSettings>
#include <gtest/gtest.h>

namespace nolari {
namespace {

using test::FakeLiveListenServer;
using test::FakeMessagesServer;
using test::JourneyWorld;

TEST(Journey, WithOwnKeysFromTheFirstRunToStoredNotesAndBackAfterARestart) {
    const QString missing = JourneyWorld::missingServices();
    if (!missing.isEmpty()) {
        if (test::pulse::inCi())
            GTEST_FAIL() << "missing: " << missing.toStdString() << " (run the tests through scripts/test)";
        GTEST_SKIP() << "missing: " << missing.toStdString();
    }
    JourneyWorld world;
    FakeLiveListenServer listen;
    ASSERT_TRUE(listen.listen());
    listen.setTranscribeSpeech(true);
    FakeMessagesServer messages;
    ASSERT_TRUE(messages.listen());
    messages.setHandler(test::journey::answerNotesAndTitle);

    // The build without the hosted service, its two services at the stand-ins.
    NolariApplication::Options options;
    options.endpoints.liveListen = listen.url();
    options.endpoints.messages = messages.messagesUrl();
    options.endpoints.hosted = std::nullopt;
    ASSERT_TRUE(world.launch(options));

    // First run: the sign-in card, the permissions, the two keys, "Inizia".
    ASSERT_TRUE(world.reaches(JourneyWorld::FirstRun));
    world.click(QStringLiteral("googleButton"));
    ASSERT_TRUE(JourneyWorld::waitFor([&] {
        QQuickItem* step = world.find(QStringLiteral("permissionsStep"));
        return step && step->isVisible();
    }));
    world.click(QStringLiteral("continueButton"));
    ASSERT_TRUE(JourneyWorld::waitFor([&] {
        QQuickItem* step = world.find(QStringLiteral("keysStep"));
        return step && step->isVisible();
    }));
    world.type(world.item(QStringLiteral("deepgramField"))->findChild<QQuickItem*>(QStringLiteral("field")),
               QStringLiteral("dg-own-key"));
    world.type(world.item(QStringLiteral("anthropicField"))->findChild<QQuickItem*>(QStringLiteral("field")),
               QStringLiteral("sk-own-key"));
    world.click(QStringLiteral("startButton"));
    ASSERT_TRUE(world.reaches(JourneyWorld::Library));

    // "Nuova call": both speakers talk, the user types rough notes, "Interrompi".
    const test::journey::Conversation conversation = test::journey::recordConversation(world, listen);
    ASSERT_FALSE(HasFatalFailure());
    for (int i = conversation.firstConnection; i < listen.connectionCount(); ++i)
        EXPECT_EQ(listen.connection(i).authorization, QByteArray("Token dg-own-key"));
    for (const test::RecordedRequest& request : messages.requests())
        EXPECT_EQ(request.header("x-api-key"), QByteArray("sk-own-key"));

    // The call as stored in the library's file, read once the application has ended.
    world.quit();
    test::journey::expectStoredCall(world.libraryFile());
    EXPECT_EQ(QSettings(world.settingsFile(), QSettings::IniFormat).value(QStringLiteral("nolari.apiMode")),
              QVariant())
        << "the mode was never chosen: the effective one served";

    // The same profile started again: the library, on that call, without the first run.
    ASSERT_TRUE(world.launch(options));
    ASSERT_TRUE(JourneyWorld::waitFor([&] {
        const int screen = world.shownScreen();
        return screen == JourneyWorld::FirstRun || screen == JourneyWorld::Library;
    }));
    EXPECT_EQ(world.shownScreen(), JourneyWorld::Library);
    test::journey::expectListedCall(world);
}

} // namespace
} // namespace nolari
