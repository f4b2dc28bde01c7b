#include "Design/Flash.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace nolari;

namespace {

// A screen with a confirmation flag, recording when the flag changes.
class Screen : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool copied READ copied WRITE setCopied NOTIFY copiedChanged)

public:
    bool copied() const { return m_copied; }
    void setCopied(bool copied) {
        writes.append({clock.elapsed(), copied});
        if (copied == m_copied)
            return;
        m_copied = copied;
        emit copiedChanged();
    }

    QElapsedTimer clock;
    QList<QPair<qint64, bool>> writes;

signals:
    void copiedChanged();

private:
    bool m_copied = false;
};

TEST(Flash, ASecondCallDoesNotExtendTheFirstConfirmation) {
    Screen screen;
    screen.clock.start();
    Flash::run(&screen, QStringLiteral("copied"), 0.6);
    EXPECT_TRUE(screen.copied());
    QTest::qWait(300);
    EXPECT_TRUE(screen.copied());
    Flash::run(&screen, QStringLiteral("copied"), 0.6);
    EXPECT_TRUE(screen.copied());
    // The first timer clears the flag at 0.6 s, the second one (again) at 0.9 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen.writes.size() >= 4; }, 3000));
    QTest::qWait(100);
    ASSERT_EQ(screen.writes.size(), 4);
    EXPECT_TRUE(screen.writes.at(0).second);
    EXPECT_TRUE(screen.writes.at(1).second);
    EXPECT_FALSE(screen.writes.at(2).second);
    EXPECT_FALSE(screen.writes.at(3).second);
    const qint64 firstOff = screen.writes.at(2).first;
    const qint64 secondCall = screen.writes.at(1).first;
    EXPECT_GE(firstOff, 600);
    EXPECT_LT(firstOff, secondCall + 600) << "the second call extended the first confirmation";
    EXPECT_GE(screen.writes.at(3).first, secondCall + 600);
    EXPECT_FALSE(screen.copied());
}

TEST(Flash, AScreenClosedEarlyIsNeverWrittenTo) {
    auto* screen = new Screen;
    QPointer<Screen> guard(screen);
    screen->clock.start();
    Flash::run(screen, QStringLiteral("copied"), 0.2);
    QTest::qWait(50);
    delete screen;
    // Under ASan a write to the deleted screen would fail the run here.
    QTest::qWait(300);
    EXPECT_TRUE(guard.isNull());
}

} // namespace

#include "FlashTest.moc"
