/*
 * Tests the list-row components: permission rows, the account row with its menu and picture, and
 * the key field. Each test loads one component through QuickHarness with initial properties and a
 * window size, finds its parts by objectName, clicks or types, and counts the signals it emits
 * with QSignalSpy. The picture tests serve PNGs from a QHttpServer on the local host. A
 * CountingManager passed in as the network manager shows which addresses actually reach the
 * network. MenuWitness records whether the account menu was still visible at the moment an entry's
 * signal fired.
 */
#include "Design/RoundImage.h"
#include "Design/Theme.h"
#include "Design/UrlOpener.h"
#include "Permissions/PermissionStatus.h"
#include "support/Gui/QuickHarness.h"

#include <QAccessible>
#include <QBuffer>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QtMath>
#include <gtest/gtest.h>

using namespace nolari;
using nolari::test::QuickHarness;

namespace {

QString textOf(QObject* item) {
    return item ? item->property("text").toString() : QStringLiteral("<none>");
}

// A missing item counts as not visible.
bool isVisible(QuickHarness& gui, const char* name) {
    QQuickItem* item = gui.find(QString::fromLatin1(name));
    return item && item->isVisible();
}

// Granted shows no button at all. Denied always offers the settings button. NotDetermined offers
// the grant button only when `hasGrant` is true, and otherwise falls back to the settings button.
TEST(PermissionRow, ShowsTheStateAndAtMostOneButton) {
    const struct {
        int status;
        bool hasGrant;
        const char* pill;
        const char* button; // null: no button
        const char* emits;
    } cases[] = {
        {PermissionStatuses::NotDetermined, true, "Da concedere", "Concedi", "grant()"},
        {PermissionStatuses::NotDetermined, false, "Da concedere", "Apri Impostazioni", "open()"},
        {PermissionStatuses::Denied, true, "Negato", "Apri Impostazioni", "open()"},
        {PermissionStatuses::Denied, false, "Negato", "Apri Impostazioni", "open()"},
        {PermissionStatuses::Granted, true, "Concesso", nullptr, nullptr},
        {PermissionStatuses::Granted, false, "Concesso", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // Every failure inside the loop is tagged with the case's pill text and grant flag.
        SCOPED_TRACE(testing::Message() << c.pill << " grant=" << c.hasGrant);
        QuickHarness gui;
        QObject* row =
            gui.loadQml("import QtQuick\nimport Nolari\nPermissionRow {}\n",
                        {{QStringLiteral("title"), QStringLiteral("Microfono")},
                         {QStringLiteral("icon"), QStringLiteral("mic.fill")},
                         {QStringLiteral("subtitle"), QStringLiteral("Per registrare la tua voce")},
                         {QStringLiteral("status"), c.status},
                         {QStringLiteral("hasGrant"), c.hasGrant},
                         {QStringLiteral("grantLabel"), QStringLiteral("Concedi")}},
                        QSize(560, 64));
        ASSERT_NE(row, nullptr);
        // The spies are attached after loading, so only the click below can be counted.
        QSignalSpy grants(row, SIGNAL(grant()));
        QSignalSpy opens(row, SIGNAL(open()));
        EXPECT_EQ(textOf(gui.find<QObject>(QStringLiteral("statusText"))), QString::fromUtf8(c.pill));
        EXPECT_TRUE(isVisible(gui, "statusPill"));
        QQuickItem* button = gui.find("actionButton");
        ASSERT_NE(button, nullptr);
        // The button item exists in every case; only its visibility tells whether it is offered.
        EXPECT_EQ(button->isVisible(), c.button != nullptr);
        if (!c.button)
            continue;
        EXPECT_EQ(textOf(button), QString::fromUtf8(c.button));
        gui.click(button);
        // Exactly one of the two signals fires per click, chosen by `emits`. For example,
        // NotDetermined with a grant emits grant() once and open() never.
        EXPECT_EQ(grants.size(), qstrcmp(c.emits, "grant()") == 0 ? 1 : 0);
        EXPECT_EQ(opens.size(), qstrcmp(c.emits, "open()") == 0 ? 1 : 0);
    }
}

// Denied wins over the switch and shows its pill with the settings button. Granted shows its pill
// and the disable button only while the calendar is enabled. Every other case shows no pill and
// the connect button.
TEST(CalendarPermissionRow, ConnectDisableOrSettingsByStateAndSwitch) {
    const struct {
        bool enabled;
        int status;
        const char* pill; // null: no pill
        const char* button;
        const char* emits;
    } cases[] = {
        {true, PermissionStatuses::Granted, "Concesso", "Disattiva", "disable()"},
        {true, PermissionStatuses::Denied, "Negato", "Apri Impostazioni", "openSettings()"},
        {false, PermissionStatuses::Denied, "Negato", "Apri Impostazioni", "openSettings()"},
        {false, PermissionStatuses::Granted, nullptr, "Collega", "connect()"},
        {false, PermissionStatuses::NotDetermined, nullptr, "Collega", "connect()"},
        {true, PermissionStatuses::NotDetermined, nullptr, "Collega", "connect()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "enabled=" << c.enabled << " status=" << c.status);
        QuickHarness gui;
        QObject* row = gui.loadQml("import QtQuick\nimport Nolari\nCalendarPermissionRow {}\n",
                                   {{QStringLiteral("subtitle"), QStringLiteral("Mostra i prossimi meeting")},
                                    {QStringLiteral("calendarEnabled"), c.enabled},
                                    {QStringLiteral("status"), c.status}},
                                   QSize(560, 64));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(textOf(gui.find<QObject>(QStringLiteral("title"))), QStringLiteral("Calendario"));
        EXPECT_EQ(isVisible(gui, "statusPill"), c.pill != nullptr);
        if (c.pill) {
            EXPECT_EQ(textOf(gui.find<QObject>(QStringLiteral("statusText"))), QString::fromUtf8(c.pill));
        }
        QQuickItem* button = gui.find("actionButton");
        // Unlike PermissionRow, this row always shows its button.
        ASSERT_TRUE(button && button->isVisible());
        EXPECT_EQ(textOf(button), QString::fromUtf8(c.button));
        QSignalSpy connects(row, SIGNAL(connect()));
        QSignalSpy disables(row, SIGNAL(disable()));
        QSignalSpy settings(row, SIGNAL(openSettings()));
        gui.click(button);
        EXPECT_EQ(connects.size(), qstrcmp(c.emits, "connect()") == 0 ? 1 : 0);
        EXPECT_EQ(disables.size(), qstrcmp(c.emits, "disable()") == 0 ? 1 : 0);
        // Each click must emit exactly the signal named by the case and none of the other two.
        EXPECT_EQ(settings.size(), qstrcmp(c.emits, "openSettings()") == 0 ? 1 : 0);
    }
}

// Records, when the row emits, whether its menu was still on screen.
class MenuWitness : public QObject {
    Q_OBJECT

public:
    // The menu pointer is not owned, and it must outlive the witness.
    explicit MenuWitness(QObject* menu) : m_menu(menu) {}
    // Counts the emissions of the one signal that was connected.
    int calls = 0;
    // Starts true, so if record() never runs the check for a closed menu fails as well.
    bool menuVisibleAtCall = true;

public slots:
    void record() {
        ++calls;
        // The connection is made on the same thread, so this runs during the emission and sees the
        // menu's visibility at that instant.
        menuVisibleAtCall = m_menu->property("visible").toBool();
    }

private:
    QObject* m_menu;
};

// The row is anchored near the bottom of the scene, leaving room above it for the menu. Its `user`
// is bound to the root's, so a root initial property reaches the row.
const QByteArray kAccountScene = R"(
import QtQuick
import Nolari

Item {
    property var user: null
    AccountRow {
        objectName: "row"
        x: 20
        width: 240
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        user: parent.user
    }
}
)";

TEST(AccountRow, WithoutAUserItShowsAccountAndTheInitialA) {
    QuickHarness gui;
    gui.loadQml(kAccountScene, {}, QSize(280, 120));
    QObject* row = gui.find<QObject>(QStringLiteral("row"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(textOf(gui.find<QObject>(QStringLiteral("name"))), QStringLiteral("Account"));
    EXPECT_FALSE(isVisible(gui, "email"));
    // With no user the initials come from the fallback name, giving one letter.
    EXPECT_EQ(textOf(gui.find<QObject>(QStringLiteral("initials"))), QStringLiteral("A"));
    EXPECT_TRUE(isVisible(gui, "initialsFill"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(row);
    ASSERT_NE(accessible, nullptr);
    // The accessible name prefixes the shown name with "Account: ".
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Account: Account"));
}

TEST(AccountRow, ShowsTheUsersNameEmailAndInitials) {
    QuickHarness gui;
    gui.loadQml(
        kAccountScene,
        {{QStringLiteral("user"), QVariantMap{{QStringLiteral("name"), QStringLiteral("Anna Neri")},
                                              {QStringLiteral("email"), QStringLiteral("anna@esempio.it")}}}},
        QSize(280, 120));
    EXPECT_EQ(textOf(gui.find<QObject>(QStringLiteral("name"))), QStringLiteral("Anna Neri"));
    EXPECT_TRUE(isVisible(gui, "email"));
    EXPECT_EQ(textOf(gui.find<QObject>(QStringLiteral("email"))), QStringLiteral("anna@esempio.it"));
    // The initials take the first letter of each of the two name words.
    EXPECT_EQ(textOf(gui.find<QObject>(QStringLiteral("initials"))), QStringLiteral("AN"));
}

TEST(AccountRow, EachMenuEntryClosesTheMenuBeforeItActsOnce) {
    // Both entries go through the same sequence, each in a fresh harness.
    for (const char* entry : {"signOutItem", "settingsItem"}) {
        SCOPED_TRACE(entry);
        QuickHarness gui;
        gui.loadQml(kAccountScene, {}, QSize(280, 180));
        QQuickItem* row = gui.find("row");
        auto* menu = gui.find<QObject>(QStringLiteral("menu"));
        ASSERT_TRUE(row && menu);
        MenuWitness witness(menu);
        const bool signOut = qstrcmp(entry, "signOutItem") == 0;
        // Only the chosen entry's signal is connected to the witness; the other one is watched by
        // a spy to prove it stays silent.
        QObject::connect(row, signOut ? SIGNAL(signOut()) : SIGNAL(settings()), &witness, SLOT(record()));
        QSignalSpy other(row, signOut ? SIGNAL(settings()) : SIGNAL(signOut()));

        EXPECT_FALSE(menu->property("visible").toBool());
        gui.click(row);
        ASSERT_TRUE(gui.waitFor([&] { return menu->property("visible").toBool(); }));
        EXPECT_TRUE(row->property("showMenu").toBool());
        QQuickItem* item = gui.find(QString::fromLatin1(entry));
        ASSERT_NE(item, nullptr);
        // The entry lies higher in the scene than the row's top edge, so the menu opens upward.
        EXPECT_LT(QuickHarness::scenePoint(item).y(), row->mapToScene(QPointF(0, 0)).y())
            << "the menu opens above the row";
        // The screenshot is written only once, on the sign-out pass.
        if (signOut)
            gui.writeScreens(QStringLiteral("design"), QStringLiteral("account-menu"));

        gui.click(item);
        EXPECT_EQ(witness.calls, 1);
        // The menu must already be hidden when the signal fires, so anything the handler opens is
        // not covered by the old menu.
        EXPECT_FALSE(witness.menuVisibleAtCall);
        EXPECT_EQ(other.size(), 0);
        // Both the row's flag and the menu itself end up closed after the entry acts.
        EXPECT_FALSE(row->property("showMenu").toBool());
        EXPECT_FALSE(menu->property("visible").toBool());
    }
}

TEST(AccountRow, EscapeOrASecondClickClosesTheMenuWithoutActing) {
    QuickHarness gui;
    gui.loadQml(kAccountScene, {}, QSize(280, 180));
    QQuickItem* row = gui.find("row");
    auto* menu = gui.find<QObject>(QStringLiteral("menu"));
    ASSERT_TRUE(row && menu);
    QSignalSpy signOuts(row, SIGNAL(signOut()));
    QSignalSpy settings(row, SIGNAL(settings()));

    gui.click(row);
    ASSERT_TRUE(gui.waitFor([&] { return menu->property("visible").toBool(); }));
    // Escape closes the menu and emits nothing.
    gui.pressKey(Qt::Key_Escape);
    EXPECT_TRUE(gui.waitFor([&] { return !menu->property("visible").toBool(); }));
    EXPECT_FALSE(row->property("showMenu").toBool());

    gui.click(row);
    ASSERT_TRUE(gui.waitFor([&] { return menu->property("visible").toBool(); }));
    // A second click on the row toggles the open menu shut instead of reopening it.
    gui.click(row);
    EXPECT_TRUE(gui.waitFor([&] { return !menu->property("visible").toBool(); }));
    EXPECT_FALSE(row->property("showMenu").toBool());
    // Neither way of closing may emit either action.
    EXPECT_EQ(signOuts.size() + settings.size(), 0);
}

// Encodes a solid image of the given size as PNG bytes in memory. The fill colour is checked later
// at the picture's centre.
QByteArray pngOfSize(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(AccountRow, TheInitialsStayUntilAPictureHasLoaded) {
    QHttpServer server;
    const QByteArray png = pngOfSize(QSize(32, 32));
    // This path answers 404, so the picture gets a reply but no image.
    server.route(QStringLiteral("/missing.png"),
                 [] { return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound); });
    server.route(QStringLiteral("/avatar.png"),
                 [png] { return QHttpServerResponse(QByteArrayLiteral("image/png"), png); });
    // Port 0 lets the system pick a free port; a result of 0 means listening failed.
    const quint16 port = server.listen(QHostAddress::LocalHost, 0);
    ASSERT_NE(port, 0);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);

    const struct {
        QString url;
        RoundImage::Status status;
    } cases[] = {
        {QStringLiteral("file:///nonexistent/nolari-avatar.png"), RoundImage::Status::Error},
        {base + QStringLiteral("/missing.png"), RoundImage::Status::Error},
        {base + QStringLiteral("/avatar.png"), RoundImage::Status::Ready},
    };
    // Three cases: a local file that does not exist, a 404 reply, and a real PNG. Only the last
    // must reach Ready.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        QuickHarness gui;
        gui.loadQml(
            kAccountScene,
            {{QStringLiteral("user"), QVariantMap{{QStringLiteral("name"), QStringLiteral("Anna Neri")},
                                                  {QStringLiteral("avatarURL"), QUrl(c.url)}}}},
            QSize(280, 120));
        auto* picture = gui.find<RoundImage>(QStringLiteral("picture"));
        ASSERT_NE(picture, nullptr);
        EXPECT_TRUE(gui.waitFor([&] { return picture->status() == c.status; }))
            << "status " << int(picture->status());
        // The initials fill stays visible in both error cases and hides only once the picture is
        // Ready.
        EXPECT_EQ(isVisible(gui, "initialsFill"), c.status != RoundImage::Status::Ready);
        if (c.status == RoundImage::Status::Ready) {
            gui.settle(100);
            const QImage shot = gui.grab();
            // The picture's centre in scene coordinates, scaled to the device pixels of the grab,
            // must show the served fill colour.
            const QPoint centre = QuickHarness::scenePoint(picture) * gui.window()->devicePixelRatio();
            EXPECT_EQ(shot.pixelColor(centre).rgb(), QColor(40, 120, 200).rgb());
            gui.writeScreens(QStringLiteral("design"), QStringLiteral("account-row-picture"));
        }
    }
}

// A network manager that counts what it is asked to load.
class CountingManager : public QNetworkAccessManager {
public:
    // Every URL passed to createRequest, in order.
    QList<QUrl> requested;

protected:
    // Records the URL and then hands the request to the base class unchanged, so loading behaves
    // as usual.
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override {
        requested.append(request.url());
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

TEST(AccountRow, ThePictureLoadsThroughTheGivenNetworkManager) {
    CountingManager manager;
    // Port 9 on the local host has no listener, so the load fails. The request is still made,
    // which is all the test needs.
    const QUrl url(QStringLiteral("http://127.0.0.1:9/nolari-avatar.png")); // nothing listens
    QuickHarness gui;
    gui.loadQml(R"(
import QtQuick
import Nolari
Item {
    property var user: null
    property QtObject manager: null
    AccountRow { width: 240; user: parent.user; networkManager: parent.manager }
}
)",
                {{QStringLiteral("user"), QVariantMap{{QStringLiteral("avatarURL"), url}}},
                 {QStringLiteral("manager"), QVariant::fromValue<QObject*>(&manager)}},
                QSize(280, 60));
    auto* picture = gui.find<RoundImage>(QStringLiteral("picture"));
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(gui.waitFor([&] { return picture->status() == RoundImage::Status::Error; }));
    // Exactly one request for exactly this address proves that the row's network manager was used
    // for the picture.
    EXPECT_EQ(manager.requested, QList<QUrl>{url});
}

// The picture's address comes from the account's profile, which its owner writes: only the web
// is asked, never more than the ceiling is read, and a large picture is decoded at the size shown.
TEST(AccountRow, ThePictureIsAWebPictureOfBoundedSize) {
    QHttpServer server;
    // Large in pixels but served whole; it must load and then be decoded small.
    const QByteArray large = pngOfSize(QSize(3000, 2000));
    QByteArray tooLarge = pngOfSize(QSize(64, 64));
    // A valid 64-px PNG followed by kMaxPictureBytes zero bytes. The reply is longer than the
    // ceiling, so it is refused on size even though the image itself is small.
    tooLarge.append(QByteArray(RoundImage::kMaxPictureBytes, '\0'));
    server.route(QStringLiteral("/large.png"),
                 [large] { return QHttpServerResponse(QByteArrayLiteral("image/png"), large); });
    server.route(QStringLiteral("/huge.png"),
                 [tooLarge] { return QHttpServerResponse(QByteArrayLiteral("image/png"), tooLarge); });
    const quint16 port = server.listen(QHostAddress::LocalHost, 0);
    ASSERT_NE(port, 0);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    QTemporaryDir dir;
    const QString localFile = dir.filePath(QStringLiteral("avatar.png"));
    {
        QFile file(localFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pngOfSize(QSize(32, 32)));
    }

    const struct {
        QString url;
        RoundImage::Status status;
        bool requested;
    } cases[] = {
        {QUrl::fromLocalFile(localFile).toString(), RoundImage::Status::Error, false},
        {QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngOfSize(QSize(8, 8)).toBase64()),
         RoundImage::Status::Error, false},
        {QStringLiteral("qrc:/qt-project.org/imports/QtQuick/qmldir"), RoundImage::Status::Error, false},
        {QStringLiteral("ftp://127.0.0.1/avatar.png"), RoundImage::Status::Error, false},
        {base + QStringLiteral("/huge.png"), RoundImage::Status::Error, true},
        {base + QStringLiteral("/large.png"), RoundImage::Status::Ready, true},
    };
    for (const auto& c : cases) {
        // The trace is cut to 80 characters, because the data address carries a whole base64
        // image.
        SCOPED_TRACE(c.url.left(80).toStdString());
        // A fresh manager per case, so each request count starts at zero.
        CountingManager manager;
        QuickHarness gui;
        gui.loadQml(
            R"(
import QtQuick
import Nolari
Item {
    property var user: null
    property QtObject manager: null
    AccountRow { width: 240; user: parent.user; networkManager: parent.manager }
}
)",
            {{QStringLiteral("user"), QVariantMap{{QStringLiteral("name"), QStringLiteral("Anna Neri")},
                                                  {QStringLiteral("avatarURL"), QUrl(c.url)}}},
             {QStringLiteral("manager"), QVariant::fromValue<QObject*>(&manager)}},
            QSize(280, 60));
        auto* picture = gui.find<RoundImage>(QStringLiteral("picture"));
        ASSERT_NE(picture, nullptr);
        // A 10 s limit gives the 3000×2000 image time to download and decode.
        EXPECT_TRUE(gui.waitFor([&] { return picture->status() == c.status; }, 10000))
            << "status " << int(picture->status());
        EXPECT_EQ(manager.requested.size(), c.requested ? 1 : 0);
        if (c.status == RoundImage::Status::Ready) {
            // The picture's shorter displayed side, in device pixels.
            const qreal shown =
                std::min(picture->width(), picture->height()) * gui.window()->devicePixelRatio();
            // The shorter decoded side may not exceed that side rounded up plus one. For example,
            // a 40-px picture at ratio 2 allows at most 81.
            EXPECT_LE(std::min(picture->imageSize().width(), picture->imageSize().height()),
                      qCeil(shown) + 1);
            // A positive height rules out an empty image passing the size bound.
            EXPECT_GT(picture->imageSize().height(), 0);
        }
    }
}

const QByteArray kKeyField = R"(
import QtQuick
import Nolari

KeyField {
    title: "Chiave Deepgram"
    placeholder: "Incolla la chiave"
    helpLabel: "Crea una chiave"
    helpURL: "https://esempio.invalid/chiavi"
}
)";

TEST(KeyField, EveryKeystrokeHandsBackTheWholeTextMasked) {
    QuickHarness gui;
    QObject* keyField = gui.loadQml(kKeyField, {}, QSize(420, 80));
    ASSERT_NE(keyField, nullptr);
    QQuickItem* field = gui.find("field");
    ASSERT_NE(field, nullptr);
    // The spy takes the signal's QString argument, so each emission's full text can be read.
    QSignalSpy edits(keyField, SIGNAL(textEdited(QString)));

    gui.click(field);
    EXPECT_TRUE(gui.waitFor([&] { return field->hasActiveFocus(); }));
    gui.typeText(QStringLiteral("abc"));
    ASSERT_EQ(edits.size(), 3);
    // Each keystroke hands back the whole text so far, not the key just typed.
    EXPECT_EQ(edits.at(0).at(0).toString(), QStringLiteral("a"));
    EXPECT_EQ(edits.at(1).at(0).toString(), QStringLiteral("ab"));
    EXPECT_EQ(edits.at(2).at(0).toString(), QStringLiteral("abc"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("abc"));
    const QString shown = field->property("displayText").toString();
    EXPECT_EQ(shown.size(), 3);
    // The text is masked: the displayed text has the same length but contains none of the typed
    // characters.
    EXPECT_FALSE(shown.contains(QLatin1Char('a')));

    // Return does nothing; the caller's own text replaces the field's without an edit.
    gui.pressKey(Qt::Key_Return);
    gui.pressKey(Qt::Key_Enter);
    EXPECT_EQ(edits.size(), 3);
    // Setting `text` from outside replaces the inner field's text.
    keyField->setProperty("text", QStringLiteral("dg-123"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("dg-123"));
    // The outside write emits no textEdited, so the caller's own update cannot be echoed back to
    // it as a user edit.
    EXPECT_EQ(edits.size(), 3);
}

TEST(KeyField, TheHelpLinkOpensItsAddress) {
    QList<QUrl> opened;
    // Swaps in a recording handler that reports success; setHandler returns the one it replaced.
    const UrlOpener::Handler previous = UrlOpener::setHandler([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    {
        QuickHarness gui;
        gui.loadQml(kKeyField, {}, QSize(420, 80));
        QQuickItem* link = gui.find("helpLink");
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(textOf(link), QStringLiteral("Crea una chiave"));
        gui.click(link);
        gui.writeScreens(QStringLiteral("design"), QStringLiteral("key-field"));
    }
    UrlOpener::setHandler(previous);
    // One click must open the help address exactly once.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0), QUrl(QStringLiteral("https://esempio.invalid/chiavi")));
}

} // namespace

#include "RowsTest.moc"
