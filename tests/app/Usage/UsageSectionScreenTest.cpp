// The usage section on screen over the loopback hosted backend, whose tables run on the test
// PostgreSQL: what a user reads for each plan and amount. Writes PNGs to
// build/<preset>/screens/usage.
#include "Design/Palette.h"
#include "Design/Theme.h"
#include "app/Auth/HostedTestSupport.h"
#include "app/Usage/UsageStore.h"
#include "app/Views/Settings/SettingsModels.h"
#include "backend/BackendTestDatabase.h"
#include "support/Gui/QuickHarness.h"
#include "support/Settings/FakeCalendarPort.h"
#include "support/Settings/FakeSettingsPort.h"
#include "support/Settings/FakeSyncPort.h"
#include "support/Settings/PermissionFakes.h"

#include <QQuickItem>
#include <gtest/gtest.h>

namespace nolari {
namespace {

using test::FakeHostedBackend;
using test::QuickHarness;

// Renders the usage section QML over a UsageStore whose client talks to the fake hosted backend,
// then reads named items' text, colour, size and visibility and saves screenshots. Each test seeds
// usage and user_tier rows directly. It then calls show, which builds the client, store and
// harness in that order and waits for the load to end; TearDown destroys them in reverse. The last
// test instead loads the whole settings view through SettingsModels. It checks that returning to
// the keys tab reloads usage and that the save button can be scrolled into the window.
const QUrl kSection(QStringLiteral("qrc:/qt/qml/Nolari/Views/Settings/UsageSection.qml"));
// The one user every test seeds rows for and signs in as; its id goes straight into the seed SQL.
const FakeHostedBackend::User user{QStringLiteral("6f9619ff-8b86-4011-b42d-00c04fc964ff"), std::nullopt, {}};
// Fixed clock handed to every store, so the queried period is always the month the seed rows use.
const QDateTime now(QDate(2024, 5, 15), QTime(12, 0), Qt::UTC);

class UsageSectionScreen : public ::testing::Test {
protected:
    // An empty reason means the database attached. Under CI a missing cluster fails the test,
    // elsewhere it is skipped; GTEST_FAIL returns before the skip is reached.
    void SetUp() override {
        const std::string reason = m_backend.attachDatabase();
        if (!reason.empty()) {
            if (test::BackendTestDatabase::underCi())
                GTEST_FAIL() << "PostgreSQL is required under CI: " << reason;
            GTEST_SKIP() << "no PostgreSQL test cluster: " << reason;
        }
        ASSERT_TRUE(m_backend.listen());
    }

    // This month's counts of the user and their plan (none: no row).
    void seed(std::optional<std::pair<int, int>> notesAndSeconds, std::optional<QString> tier) {
        // Rows go in as admin under period 2024-05, the month of `now`. Seeding no usage row shows
        // zeros, and seeding no tier row shows Free.
        if (notesAndSeconds)
            m_backend.executeAsAdmin(QStringLiteral("insert into usage (user_id, period, note_requests, "
                                                    "transcription_seconds) values ('%1', '2024-05', %2, %3)")
                                         .arg(user.id)
                                         .arg(notesAndSeconds->first)
                                         .arg(notesAndSeconds->second));
        if (tier)
            m_backend.executeAsAdmin(
                QStringLiteral("insert into user_tier (user_id, tier) values ('%1', '%2')")
                    .arg(user.id, *tier));
    }

    // Shows the section for a signed-in user (or a signed-out one) and waits for its load;
    // `prepare` sees the client first.
    void show(bool signedIn = true, std::function<void(HostedClient&, const QJsonObject&)> prepare = {}) {
        test::StoredSession stored;
        if (signedIn)
            stored.put(m_backend.issueSession(user));
        m_client = stored.launch(m_backend);
        // The hook runs before the store exists, so a changed client clock is already in place for
        // the first load.
        if (prepare)
            prepare(*m_client, stored.json());
        // The store reaches the client through the lambda at load time, and the fixed clock pins
        // the period it asks for.
        m_store = std::make_unique<UsageStore>([this] { return m_client->rest(); }, [] { return now; });
        m_gui = std::make_unique<QuickHarness>();
        // As wide as in the keys tab.
        ASSERT_NE(m_gui->load(kSection, {{QStringLiteral("store"), QVariant::fromValue(m_store.get())}},
                              QSize(452, 190)),
                  nullptr);
        // Either end state counts as settled, since a failed load ends in Unavailable. Tests of
        // both outcomes share this wait, capped at ten seconds.
        ASSERT_TRUE(m_gui->waitFor(
            [&] {
                return m_store->kind() == UsageStore::Kind::Loaded ||
                       m_store->kind() == UsageStore::Kind::Unavailable;
            },
            10000));
        m_gui->settle();
    }

    QQuickItem* find(const char* name) const { return m_gui->find(QString::fromLatin1(name)); }
    // Searches recursively under the named meter, so "amount", "track" and "fill" resolve to that
    // meter's own items.
    QQuickItem* in(const char* meter, const char* name) const {
        return find(meter)->findChild<QQuickItem*>(QString::fromLatin1(name));
    }
    QString text(QQuickItem* item) const { return item->property("text").toString(); }
    // Colours as drawn, 8 bits a channel.
    QRgb color(QQuickItem* item) const { return item->property("color").value<QColor>().rgb(); }
    // Every expected colour is resolved from the theme with the same arguments as the drawn one,
    // then compared at 8 bits a channel.
    QRgb token(const ColorToken& t) const { return Theme::resolved(t, false).rgb(); }

    // Teardown runs in reverse order of creation: the QML holds the store, and the store's lambda
    // dereferences m_client. Each is therefore destroyed before what it uses.
    void TearDown() override {
        m_gui.reset();
        m_store.reset();
        m_client.reset();
    }

    FakeHostedBackend m_backend;
    std::unique_ptr<HostedClient> m_client;
    std::unique_ptr<UsageStore> m_store;
    std::unique_ptr<QuickHarness> m_gui;
};

TEST_F(UsageSectionScreen, AFreePlanAtItsLimits) {
    seed({{30, 7200}}, QStringLiteral("free"));
    show();
    EXPECT_TRUE(find("planLine")->isVisible());
    EXPECT_EQ(text(find("plan")), QStringLiteral("Free"));
    EXPECT_EQ(color(find("plan")), token(Palette::ink));
    EXPECT_EQ(text(in("noteMeter", "amount")), QStringLiteral("30 / 30"));
    EXPECT_EQ(color(in("noteMeter", "amount")), token(Palette::recording));
    EXPECT_EQ(text(in("transcriptionMeter", "amount")), QStringLiteral("120 min / 120 min"));
    // At the limit both fills span the whole track in the recording colour, and the track keeps
    // its fixed height of 5.
    for (const char* meter : {"noteMeter", "transcriptionMeter"}) {
        QQuickItem* track = in(meter, "track");
        QQuickItem* fill = in(meter, "fill");
        EXPECT_TRUE(track->isVisible()) << meter;
        EXPECT_EQ(track->height(), 5) << meter;
        EXPECT_EQ(fill->width(), track->width()) << meter;
        EXPECT_EQ(color(fill), token(Palette::recording)) << meter;
    }
    EXPECT_TRUE(find("limitNote")->isVisible());
    m_gui->writeScreens("usage", "free-at-limit");
}

TEST_F(UsageSectionScreen, OverAndJustUnderTheLimits) {
    // No tier row is seeded, so the plan still reads Free and the free limits apply.
    seed({{45, 7199}}, std::nullopt);
    show();
    EXPECT_EQ(text(find("plan")), QStringLiteral("Free")) << "no plan row";
    EXPECT_EQ(text(in("noteMeter", "amount")), QStringLiteral("45 / 30"));
    QQuickItem* noteTrack = in("noteMeter", "track");
    EXPECT_EQ(in("noteMeter", "fill")->width(), noteTrack->width()) << "never wider than the track";
    EXPECT_EQ(text(in("transcriptionMeter", "amount")), QStringLiteral("119 min / 120 min"));
    EXPECT_EQ(color(in("transcriptionMeter", "amount")), token(Palette::inkThird));
    QQuickItem* track = in("transcriptionMeter", "track");
    // 7199 seconds floors to 119 minutes, so the fill is 119/120 of the track and still in the
    // accent colour below the limit.
    EXPECT_NEAR(in("transcriptionMeter", "fill")->width(), track->width() * 119 / 120, 0.01);
    EXPECT_EQ(color(in("transcriptionMeter", "fill")), token(Palette::accent));
    m_gui->writeScreens("usage", "over-and-under");
}

TEST_F(UsageSectionScreen, AProPlanHasNoLimits) {
    seed({{3, 2700}}, QStringLiteral("pro"));
    show();
    EXPECT_EQ(text(find("plan")), QStringLiteral("Pro"));
    EXPECT_EQ(color(find("plan")), token(Palette::success));
    EXPECT_EQ(text(in("noteMeter", "amount")), QStringLiteral("3 · illimitato"));
    EXPECT_EQ(text(in("transcriptionMeter", "amount")), QStringLiteral("45 min · illimitato"));
    // Without limits the tracks are hidden rather than shown empty, and so is the limit note.
    EXPECT_FALSE(in("noteMeter", "track")->isVisible());
    EXPECT_FALSE(in("transcriptionMeter", "track")->isVisible());
    EXPECT_FALSE(find("limitNote")->isVisible());
    m_gui->writeScreens("usage", "pro");
}

TEST_F(UsageSectionScreen, SignedOutTheUsageIsUnavailable) {
    // No session is stored, so the store's reads are refused and only the unavailable text shows.
    show(/*signedIn=*/false);
    EXPECT_TRUE(find("unavailableText")->isVisible());
    EXPECT_EQ(text(find("unavailableText")), QStringLiteral("Uso non disponibile (serve l'accesso)."));
    EXPECT_FALSE(find("planLine")->isVisible());
    EXPECT_FALSE(find("noteMeter")->isVisible());
    m_gui->writeScreens("usage", "unavailable");
}

// Offline, a signed-in user is told that the account service cannot be reached, as in the sync
// tab: whether the session's token was still good or had to be renewed first.
TEST_F(UsageSectionScreen, OfflineTheAccountServiceCannotBeReached) {
    // Each pass runs the offline load once without and once with a renewal due.
    for (const bool renewalDue : {false, true}) {
        SCOPED_TRACE(renewalDue ? "renewal due" : "token still good");
        // The backend is unreachable only while show runs. Its wait returns once the store is
        // Unavailable, so restoring the backend afterwards leaves the shown state as it is.
        m_backend.setUnreachable(true);
        show(true, [renewalDue](HostedClient& client, const QJsonObject& session) {
            if (!renewalDue)
                return;
            const QDateTime expires =
                QDateTime::fromSecsSinceEpoch(session.value("expires_at").toInteger(), Qt::UTC);
            // Setting the client clock 30 seconds before the session expires means the token has
            // to be renewed first. That renewal is the call that meets the unreachable backend.
            client.auth()->setClock([expires] { return expires.addSecs(-30); });
        });
        m_backend.setUnreachable(false);
        EXPECT_TRUE(find("unavailableText")->isVisible());
        EXPECT_EQ(text(find("unavailableText")),
                  QStringLiteral(
                      "Il servizio dell'account non è raggiungibile. Controlla la connessione e riprova."));
        EXPECT_FALSE(find("planLine")->isVisible());
        // Only the renewal pass writes the screenshot; both passes must show the same text.
        if (renewalDue)
            m_gui->writeScreens("usage", "offline");
        // The harness and store are dropped before the next pass because the QML refers to the
        // store; the next show replaces the client.
        m_gui.reset();
        m_store.reset();
    }
}

// The keys tab in proxy mode as the user finds it: the month's usage, then the key fields, all
// within reach in the window.
TEST_F(UsageSectionScreen, TheKeysTabWithThisMonthsUsage) {
    // 12 notes and 2700 seconds on the free plan give the 12 / 30 checked on the note meter.
    seed({{12, 2700}}, QStringLiteral("free"));
    test::StoredSession stored;
    stored.put(m_backend.issueSession(user));
    m_client = stored.launch(m_backend);
    test::FakeSettingsPort settings;
    test::FakeCalendarPort calendar;
    test::FakeSyncPort sync;
    SettingsModels::Services services;
    services.settings = &settings;
    services.calendar = &calendar;
    services.sync = &sync;
    services.probe = std::make_shared<test::FakePermissionProbe>();
    services.requester = std::make_shared<test::FakePermissionRequester>();
    services.launcher = std::make_shared<test::RecordingSettingsLauncher>();
    // Same client lookup and fixed clock as show, so the usage read inside the settings view
    // queries the seeded month.
    services.usageClient = [this] { return m_client->rest(); };
    services.usageClock = [] { return now; };
    auto models = std::make_unique<SettingsModels>(services);
    m_gui = std::make_unique<QuickHarness>();
    // The window height of 62 + 450 matches the band the save button is checked against at the
    // end.
    ASSERT_NE(m_gui->load(QUrl(QStringLiteral("qrc:/qt/qml/Nolari/Views/Settings/SettingsView.qml")),
                          {{QStringLiteral("models"), QVariant::fromValue(models.get())}},
                          QSize(500, 62 + 450)),
              nullptr);
    m_gui->click(find("tab.keys"));
    // The section may not exist until the keys tab is shown, hence the null check before
    // isVisible.
    ASSERT_TRUE(m_gui->waitFor([&] { return find("planLine") && find("planLine")->isVisible(); }, 10000));
    m_gui->settle();
    EXPECT_EQ(text(in("noteMeter", "amount")), QStringLiteral("12 / 30"));
    m_gui->writeScreens("settings", "keys-usage");

    // Shown again, it loads again.
    const qsizetype reads = m_backend.count("/rest/v1/usage");
    m_gui->click(find("tab.about"));
    m_gui->settle();
    EXPECT_EQ(m_backend.count("/rest/v1/usage"), reads) << "nothing is read while hidden";
    m_gui->click(find("tab.keys"));
    ASSERT_TRUE(m_gui->waitFor([&] { return m_backend.count("/rest/v1/usage") == reads + 1; }, 10000));
    ASSERT_TRUE(m_gui->waitFor([&] { return find("planLine")->isVisible(); }, 10000));
    m_gui->settle();

    // Scrolled to the end, the save button is in the window.
    auto* page = qobject_cast<QQuickItem*>(find("keysTab"));
    // Starts from the first direct child, then takes the last direct child that is a
    // QQuickFlickable.
    QQuickItem* flickable = page->findChild<QQuickItem*>(QString(), Qt::FindDirectChildrenOnly);
    for (QQuickItem* child : page->childItems())
        if (child->inherits("QQuickFlickable"))
            flickable = child;
    ASSERT_NE(flickable, nullptr);
    // contentHeight minus the viewport height is the scroll end. The max with 0 covers content
    // shorter than the viewport.
    const qreal end = flickable->property("contentHeight").toReal() - flickable->height();
    flickable->setProperty("contentY", std::max<qreal>(0, end));
    m_gui->settle();
    QQuickItem* save = find("keysSaveButton");
    // Maps the button's own rectangle into scene coordinates so it can be compared with the band
    // from 62 to 62 + 450.
    const QRectF box = save->mapRectToScene(QRectF(0, 0, save->width(), save->height()));
    EXPECT_LE(box.bottom(), 62 + 450);
    EXPECT_GE(box.top(), 62);
    m_gui->writeScreens("settings", "keys-usage-end");
    m_gui.reset();
}

} // namespace
} // namespace nolari
