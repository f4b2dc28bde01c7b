#include "Views/Shell/QuitGuard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace nolari;

namespace {

// Runs `answer` on the quit question once it is on screen, and gives what the question returned.
bool askAndAnswer(const std::function<void(QMessageBox*)>& answer, QMessageBox** seen) {
    *seen = nullptr;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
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
    return QuitGuard::askWithAlert();
}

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
    ASSERT_NE(seen, nullptr) << "no modal question was shown";
    EXPECT_FALSE(quit);
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(text, QStringLiteral("Una call è in corso"));
    EXPECT_EQ(informative,
              QStringLiteral("Interrompila prima di uscire, altrimenti la registrazione andrà persa."));
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Annulla"), QStringLiteral("Esci comunque")}));
    EXPECT_EQ(defaultButton, QStringLiteral("Annulla"));
    EXPECT_EQ(escapeButton, QStringLiteral("Annulla"));
}

TEST(QuitAlert, ReturnKeepsTheDefaultAndQuitAnywayQuits) {
    QMessageBox* seen = nullptr;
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

} // namespace
