/*
 * Tests the modal quit question that QuitGuard::askWithAlert shows, answering it from a timer
 * while the question's own modal loop is running. Each test checks what the box held and what
 * askWithAlert returned: the default warning texts, the icon, the order of the two buttons, which
 * of them Return and Escape press, and text given by the caller.
 */
#include "Views/Shell/QuitGuard.h"
#include "support/Gui/QuickHarness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace nolari;

namespace {

// Runs `answer` on the quit question once it is on screen, and gives what the question returned.
bool askAndAnswer(
    const std::function<void(QMessageBox*)>& answer, QMessageBox** seen,
    const std::function<bool()>& ask = [] { return QuitGuard::askWithAlert(); }) {
    *seen = nullptr;
    // The poll fires inside the modal loop that ask() opens. Ticking every 20 ms until a visible
    // box is found means answer runs only once the box is actually on screen.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Before the box appears, activeModalWidget is null or is another widget; qobject_cast
        // then gives null, and the tick waits for the next one.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // The poll stops before answering, so a tick that comes while answer(box) is still running
        // cannot answer the same box twice.
        poll.stop();
        *seen = box;
        answer(box);
    });
    poll.start();
    // A question nobody answers would hang the test: give up after a while.
    QTimer::singleShot(10000, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->done(0);
    });
    return ask();
}

// Captions are listed in the order box->buttons() gives them, and the tests compare that order
// with Annulla followed by Esci comunque.
QStringList captions(const QMessageBox* box) {
    QStringList list;
    for (const QAbstractButton* button : box->buttons())
        list.append(button->text());
    return list;
}

TEST(QuitAlert, EscapeCancelsAndTheTextsAreTheWarning) {
    QMessageBox* seen = nullptr;
    QString text, informative, defaultButton, escapeButton;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Escape presses the escape button, so the expected result is false: the user does not quit.
    const bool quit = askAndAnswer(
        [&](QMessageBox* box) {
            text = box->text();
            informative = box->informativeText();
            icon = box->icon();
            buttons = captions(box);
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            escapeButton = box->escapeButton() ? box->escapeButton()->text() : QString();
            QTest::keyClick(box, Qt::Key_Escape);
        },
        &seen);
    // A null seen means the poll never found a visible modal box, so none of the captured values
    // would mean anything.
    ASSERT_NE(seen, nullptr) << "no modal question was shown";
    EXPECT_FALSE(quit);
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(text, QStringLiteral("Una call è in corso"));
    EXPECT_EQ(
        informative,
        QStringLiteral(
            "Se esci ora, la registrazione si interrompe: call, appunti e trascrizione vengono conservati, "
            "ma le note non verranno scritte."));
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Annulla"), QStringLiteral("Esci comunque")}));
    EXPECT_EQ(defaultButton, QStringLiteral("Annulla"));
    EXPECT_EQ(escapeButton, QStringLiteral("Annulla"));
}

TEST(QuitAlert, ReturnKeepsTheDefaultAndQuitAnywayQuits) {
    QMessageBox* seen = nullptr;
    // Return presses the default button, Annulla, so the question gives false. The second ask
    // clicks Esci comunque by its caption and must give true.
    EXPECT_FALSE(askAndAnswer([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, &seen));
    ASSERT_NE(seen, nullptr);

    EXPECT_TRUE(askAndAnswer(
        [](QMessageBox* box) {
            for (QAbstractButton* button : box->buttons())
                if (button->text() == QStringLiteral("Esci comunque"))
                    button->click();
        },
        &seen));
    ASSERT_NE(seen, nullptr);
}

// The question for a call whose save failed: its own title and text, the same two buttons.
TEST(QuitAlert, AsksWithTheTextItIsGiven) {
    const QString title = QStringLiteral("Una call non è stata salvata");
    const QString text = QStringLiteral(
        "Uscendo, Nolari prova "
        "un'ultima "
        "volta a salvarla o a conservarne una copia. Nella libreria restano già la call, 25 delle 31 frasi "
        "della trascrizione e una versione precedente degli appunti. Se non ci riesce, andranno perse le "
        "ultime 6 frasi della trascrizione, le ultime modifiche agli appunti e l'ora di fine della call.");
    // The screenshot goes under the harness's screens folder, in shell. mkpath creates any folders
    // that are missing, and the box is grabbed before Escape closes it.
    const QString folder = nolari::test::QuickHarness::screensDir() + QStringLiteral("/shell");
    QDir().mkpath(folder);
    QMessageBox* seen = nullptr;
    QString shownTitle, shownText;
    QStringList buttons;
    const bool quit = askAndAnswer(
        [&](QMessageBox* box) {
            shownTitle = box->text();
            shownText = box->informativeText();
            buttons = captions(box);
            box->grab().save(folder + QStringLiteral("/quit-unsaved.png"));
            QTest::keyClick(box, Qt::Key_Escape);
        },
        &seen, [&] { return QuitGuard::askWithAlert(title, text); });
    ASSERT_NE(seen, nullptr);
    EXPECT_FALSE(quit);
    EXPECT_EQ(shownTitle, title);
    EXPECT_EQ(shownText, text);
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Annulla"), QStringLiteral("Esci comunque")}));
}

} // namespace
