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
    // Two calls, the second before the first has ended: each one's timer sets the flag false at
    // its own deadline, the first's (the earlier) first, so the flag falls twice. A second call
    // that extended the first confirmation would leave a single fall.
    Screen screen;
    screen.clock.start();
    Flash::run(&screen, QStringLiteral("copied"), 0.2);
    EXPECT_TRUE(screen.copied());
    Flash::run(&screen, QStringLiteral("copied"), 0.5);
    EXPECT_TRUE(screen.copied());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.writes.size() >= 4; }, 5000))
        << screen.writes.size() << " writes";
    ASSERT_EQ(screen.writes.size(), 4);
    EXPECT_TRUE(screen.writes.at(0).second);
    EXPECT_TRUE(screen.writes.at(1).second);
    EXPECT_FALSE(screen.writes.at(2).second);
    EXPECT_FALSE(screen.writes.at(3).second);
    EXPECT_GE(screen.writes.at(2).first, 200) << "not before the first deadline";
    EXPECT_GE(screen.writes.at(3).first, 500) << "not before the second deadline";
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
