/*
 * Loads the shell's start-up error and sign-in loading views into a QuickHarness window and checks
 * their layout. It checks horizontal centring, top-to-bottom order, wrapping without truncation,
 * fitting inside a narrow window and the absence of any button. Screenshots of the views are
 * written under shell.
 */
#include "support/Gui/QuickHarness.h"

#include <QQuickItem>
#include <gtest/gtest.h>

using nolari::test::QuickHarness;

namespace {

// In a 960 by 640 window, the centring checks expect x = 480 within 1 px.
const QSize kWindow(960, 640);

// Depth-first search of the item tree. It returns true at the first item that inherits
// QQuickAbstractButton, so any button control counts.
bool hasButton(QQuickItem* item) {
    if (item->inherits("QQuickAbstractButton"))
        return true;
    for (QQuickItem* child : item->childItems())
        if (hasButton(child))
            return true;
    return false;
}

TEST(StartupErrorView, TitleAndMessageCentredWithoutAction) {
    QuickHarness gui;
    const QString message =
        QStringLiteral("Impossibile inizializzare il database locale: unable to open database file: "
                       "la cartella dei dati non è scrivibile e non è stato possibile crearla");
    QObject* view = gui.load(QUrl(QStringLiteral("qrc:/qt/qml/Nolari/Views/Shell/StartupErrorView.qml")),
                             {{QStringLiteral("message"), message}}, kWindow);
    ASSERT_NE(view, nullptr);
    QQuickItem* title = gui.find("title");
    QQuickItem* text = gui.find("message");
    QQuickItem* symbol = gui.find("symbol");
    ASSERT_TRUE(title && text && symbol);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Nolari non può avviarsi"));
    EXPECT_EQ(text->property("text").toString(), message);
    EXPECT_EQ(symbol->property("name").toString(), QStringLiteral("externaldrive.badge.exclamationmark"));
    // A width of at most 340 forces the long message onto several lines, and the next checks
    // require it to wrap rather than be cut.
    EXPECT_LE(text->width(), 340);
    EXPECT_GT(text->property("lineCount").toInt(), 1);
    EXPECT_FALSE(text->property("truncated").toBool());
    for (QQuickItem* item : {title, text, symbol}) {
        // The x-centre in scene coordinates is found by mapping the midpoint of the item's top
        // edge.
        const qreal centre = item->mapToScene(QPointF(item->width() / 2, 0)).x();
        EXPECT_NEAR(centre, kWindow.width() / 2.0, 1.0) << item->objectName().toStdString();
    }
    // Compares the scene y of each item's top-left corner, so the order from top to bottom must be
    // symbol, title, message.
    EXPECT_LT(symbol->mapToScene(QPointF()).y(), title->mapToScene(QPointF()).y());
    EXPECT_LT(title->mapToScene(QPointF()).y(), text->mapToScene(QPointF()).y());
    // The error view offers no action at all: no button anywhere under the root item.
    EXPECT_FALSE(hasButton(gui.rootItem()));
    gui.writeScreens(QStringLiteral("shell"), QStringLiteral("startup-error"));
}

TEST(StartupErrorView, ANarrowWindowKeepsTheTextInside) {
    QuickHarness gui;
    gui.load(QUrl(QStringLiteral("qrc:/qt/qml/Nolari/Views/Shell/StartupErrorView.qml")),
             {{QStringLiteral("message"),
               QStringLiteral("Impossibile inizializzare il database locale: disk I/O error")}},
             QSize(300, 400));
    // At 300 px wide, each item's rectangle mapped to scene coordinates must lie between x = 0 and
    // x = 300 and must not be truncated.
    for (const char* name : {"title", "message"}) {
        QQuickItem* item = gui.find(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr);
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        EXPECT_GE(box.left(), 0) << name;
        EXPECT_LE(box.right(), 300) << name;
        EXPECT_FALSE(item->property("truncated").toBool()) << name;
    }
}

TEST(AuthLoadingView, TheMarkAndASpinnerCentred) {
    QuickHarness gui;
    ASSERT_NE(
        gui.load(QUrl(QStringLiteral("qrc:/qt/qml/Nolari/Views/Shell/AuthLoadingView.qml")), {}, kWindow),
        nullptr);
    QQuickItem* mark = gui.find("appMark");
    QQuickItem* spinner = gui.find("spinner");
    ASSERT_TRUE(mark && spinner);
    EXPECT_TRUE(spinner->isVisible());
    for (QQuickItem* item : {mark, spinner}) {
        const qreal centre = item->mapToScene(QPointF(item->width() / 2, 0)).x();
        EXPECT_NEAR(centre, kWindow.width() / 2.0, 1.0) << item->objectName().toStdString();
    }
    // Measures the gap from the mark's bottom edge to the spinner's top edge, which must be 12 px
    // within 0.5.
    const qreal gap = spinner->mapToScene(QPointF()).y() - mark->mapToScene(QPointF(0, mark->height())).y();
    EXPECT_NEAR(gap, 12, 0.5);
    gui.writeScreens(QStringLiteral("shell"), QStringLiteral("auth-loading"));
}

} // namespace
