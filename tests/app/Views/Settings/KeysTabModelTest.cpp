// The keys tab: the proxy switch and saving new keys into the secrets store.
#include "app/Views/Settings/KeysTabModel.h"

#include "app/Views/Settings/SettingsRules.h"
#include "support/Settings/FakeSettingsPort.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <semaphore>

namespace nolari {
namespace {

using test::FakeSettingsPort;
// The generic error text as it goes on after a colon.
const QString genericError = QStringLiteral("si è verificato un errore imprevisto.");

// "Salva", and the wait for the write that runs off the window's thread.
void saveAndWait(KeysTabModel& tab) {
    tab.save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.isSaving(); }, 10000));
}

TEST(KeysTabModelTest, Save) {
    struct Case {
        const char* name;
        QString deepgram;
        QString anthropic;
        QSet<SecretKey> failing;
        QStringList writes;
        std::optional<QString> error;
        int refreshes;
    };
    const QList<Case> cases{
        {"only Anthropic", "", "ant-2", {}, {"anthropic=ant-2"}, std::nullopt, 1},
        {"only Deepgram", "dg-2", "", {}, {"deepgram=dg-2"}, std::nullopt, 1},
        {"both, Deepgram first", "dg-2", "ant-2", {}, {"deepgram=dg-2", "anthropic=ant-2"}, std::nullopt, 1},
        // A key never holds blanks: those pasted around it are not stored.
        {"blanks around a key go", " \tdg-2 \n", "  ", {}, {"deepgram=dg-2"}, std::nullopt, 1},
        // The Deepgram key stays written, so the key state is computed again.
        {"Anthropic fails after Deepgram",
         "dg-2",
         "ant-2",
         {SecretKey::anthropic},
         {"deepgram=dg-2"},
         "Salvataggio fallito: " + genericError,
         1},
        // Nothing was written, and the key state is still computed again.
        {"Deepgram fails first",
         "dg-2",
         "ant-2",
         {SecretKey::deepgram},
         {},
         "Salvataggio fallito: " + genericError,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSettingsPort settings;
        settings.secretsStore.put(SecretKey::deepgram, "dg-old");
        settings.secretsStore.put(SecretKey::anthropic, "ant-old");
        settings.secretsStore.failing = c.failing;
        KeysTabModel tab(&settings);
        tab.setDeepgramKey(c.deepgram);
        tab.setAnthropicKey(c.anthropic);
        ASSERT_TRUE(tab.canSave());
        tab.save();
        EXPECT_TRUE(tab.isSaving());
        EXPECT_FALSE(tab.canSave()); // no second save while the first runs
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.isSaving(); }, 10000));
        EXPECT_EQ(settings.secretsStore.writes, c.writes);
        EXPECT_FALSE(settings.secretsStore.wroteOnMainThread);
        EXPECT_EQ(tab.keyError(), c.error);
        EXPECT_EQ(settings.refreshHasKeysCalls, c.refreshes);
        EXPECT_EQ(tab.saved(), !c.error);
        // A failure keeps both fields for another try; a success empties them.
        EXPECT_EQ(tab.deepgramKey(), c.error ? c.deepgram : QString());
        EXPECT_EQ(tab.anthropicKey(), c.error ? c.anthropic : QString());
        // A key is replaced only by a successful write of its own.
        if (!c.writes.join(' ').contains("anthropic=")) {
            EXPECT_EQ(settings.secretsStore.get(SecretKey::anthropic), "ant-old");
        }
        if (!c.writes.join(' ').contains("deepgram=")) {
            EXPECT_EQ(settings.secretsStore.get(SecretKey::deepgram), "dg-old");
        }
    }
}

// Quitting while a save waits on the keyring (its unlock prompt) destroys the tab and the
// settings that own the secrets store; the write then goes on into a store that is still alive.
TEST(KeysTabModelTest, AWriteOutlivesTheOwnerOfTheStore) {
    std::binary_semaphore entered{0};
    std::binary_semaphore release{0};
    auto settings = std::make_unique<FakeSettingsPort>();
    settings->secretsStore.beforeWrite = [&] {
        entered.release();
        release.acquire();
    };
    auto tab = std::make_unique<KeysTabModel>(settings.get());
    tab->setDeepgramKey(QStringLiteral("dg-2"));
    tab->save();
    entered.acquire();
    tab.reset();
    settings.reset();
    release.release();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

TEST(KeysTabModelTest, NothingToSaveWithBothFieldsEmpty) {
    FakeSettingsPort settings;
    KeysTabModel tab(&settings);
    EXPECT_FALSE(tab.canSave());
    tab.save();
    EXPECT_EQ(settings.log, QStringList{});
    // Blanks alone are no key.
    tab.setAnthropicKey(" \n");
    EXPECT_FALSE(tab.canSave());
    tab.setAnthropicKey(" k");
    EXPECT_TRUE(tab.canSave());
}

TEST(KeysTabModelTest, ASuccessfulSaveAfterAFailedOne) {
    FakeSettingsPort settings;
    settings.secretsStore.failing = {SecretKey::anthropic};
    KeysTabModel tab(&settings);
    tab.setAnthropicKey("ant-2");
    saveAndWait(tab);
    ASSERT_TRUE(tab.hasKeyError());
    EXPECT_FALSE(tab.saved());

    settings.secretsStore.failing.clear();
    QElapsedTimer clock;
    clock.start();
    saveAndWait(tab);
    EXPECT_FALSE(tab.hasKeyError());
    EXPECT_EQ(tab.anthropicKey(), "");
    EXPECT_FALSE(tab.canSave());
    EXPECT_TRUE(tab.saved());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.saved(); }, 5000));
    EXPECT_GE(clock.elapsed(), 1600);
}

// The switch is the mode: each change is stored at once and the container recomputes the key
// state; the usage section shows exactly while it is on.
TEST(KeysTabModelTest, ProxySwitch) {
    FakeSettingsPort settings;
    KeysTabModel tab(&settings);
    EXPECT_TRUE(tab.proxyOn());
    tab.setProxyOn(false);
    EXPECT_FALSE(tab.proxyOn());
    tab.setProxyOn(false);
    tab.setProxyOn(true);
    EXPECT_EQ(settings.log,
              (QStringList{"apiMode=ownKeys", "refreshHasKeys", "apiMode=proxy", "refreshHasKeys"}));

    // A change made elsewhere reaches the switch.
    int notified = 0;
    QObject::connect(&tab, &KeysTabModel::proxyOnChanged, [&] { ++notified; });
    settings.setApiMode(SettingsPort::ApiMode::OwnKeys);
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(tab.proxyOn());
}

TEST(KeysTabModelTest, ConsoleLinks) {
    FakeSettingsPort settings;
    KeysTabModel tab(&settings);
    EXPECT_EQ(tab.deepgramConsoleUrl(), deepgramConsoleUrl());
    EXPECT_EQ(tab.anthropicKeysUrl(), anthropicKeysUrl());
}

} // namespace
} // namespace nolari
