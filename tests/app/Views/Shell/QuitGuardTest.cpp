#include "Views/Shell/QuitGuard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <gtest/gtest.h>

using namespace nolari;

namespace {

TEST(QuitGuard, AsksOnlyWhileACallMustBeKept) {
    const struct {
        bool mustAsk;
        bool answerQuit;
        bool quits;
        int asked;
    } cases[] = {
        {false, false, true, 0}, // no live container, or nothing recorded: quit at once
        {true, false, false, 1}, // "Annulla"
        {true, true, true, 1},   // "Esci comunque"
    };
    for (const auto& c : cases) {
        int asked = 0;
        QuitGuard guard([&] { return c.mustAsk; },
                        [&] {
                            ++asked;
                            return c.answerQuit;
                        });
        EXPECT_EQ(guard.requestQuit(), c.quits) << "mustAsk=" << c.mustAsk << " answer=" << c.answerQuit;
        EXPECT_EQ(asked, c.asked);
        EXPECT_FALSE(guard.isAsking());
    }
}

TEST(QuitGuard, ASecondRequestWhileAskingIsIgnored) {
    for (bool answerQuit : {false, true}) {
        int asked = 0;
        std::optional<bool> nested;
        QuitGuard* self = nullptr;
        QuitGuard guard([] { return true; },
                        [&] {
                            ++asked;
                            // The question's nested event loop delivers another quit request.
                            nested = self->requestQuit();
                            return answerQuit;
                        });
        self = &guard;
        EXPECT_EQ(guard.requestQuit(), answerQuit);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(nested, false);
    }
}

TEST(QuitGuard, TheRecordingMayEndWhileTheQuestionIsOpen) {
    bool recording = true;
    QuitGuard guard([&] { return recording; },
                    [&] {
                        recording = false;
                        return true;
                    });
    EXPECT_TRUE(guard.requestQuit());
}

TEST(QuitGuard, OneAllowedQuitIsNotAskedAboutAgainOnTheWayOut) {
    int asked = 0;
    QuitGuard guard([] { return true; },
                    [&] {
                        ++asked;
                        return true;
                    });
    EXPECT_TRUE(guard.requestQuit());
    // Windows closing during the same quit ask again: let them through.
    EXPECT_TRUE(guard.requestQuit());
    EXPECT_EQ(asked, 1);
    // A quit that did not happen after all: the next request asks again.
    QTest::qWait(10);
    EXPECT_TRUE(guard.requestQuit());
    EXPECT_EQ(asked, 2);
}

// Counts the Quit events that get past the filters.
class QuitTarget : public QObject {
public:
    int quits = 0;
    bool event(QEvent* event) override {
        if (event->type() == QEvent::Quit)
            ++quits;
        return QObject::event(event);
    }
};

TEST(QuitGuard, FiltersQuitEvents) {
    for (bool answerQuit : {false, true}) {
        QuitTarget target;
        QuitGuard guard([] { return true; }, [&] { return answerQuit; });
        target.installEventFilter(&guard);
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(&target, &quit);
        EXPECT_EQ(target.quits, answerQuit ? 1 : 0);
        QEvent other(QEvent::User);
        QCoreApplication::sendEvent(&target, &other);
        QCoreApplication::processEvents();
    }
}

TEST(QuitGuard, LogoutAsksOnlyWhenItMayInteract) {
    int asked = 0;
    QuitGuard guard([] { return true; },
                    [&] {
                        ++asked;
                        return false;
                    });
    EXPECT_TRUE(guard.allowSessionEnd(false));
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(guard.allowSessionEnd(true));
    EXPECT_EQ(asked, 1);
}

TEST(QuitGuard, ALogoutThatAllowsNoQuestionStoresTheCallFirst) {
    for (const bool recording : {true, false}) {
        int stored = 0;
        QuitGuard guard([&] { return recording; }, [] { return false; });
        guard.setStoreBeforeExit([&] { ++stored; });
        EXPECT_TRUE(guard.allowSessionEnd(false));
        EXPECT_EQ(stored, recording ? 1 : 0) << "recording=" << recording;
        // With a question the user decides; nothing is stored behind their back.
        guard.allowSessionEnd(true);
        EXPECT_EQ(stored, recording ? 1 : 0);
    }
}

// "Esci comunque" lets the process end: what is held only in memory is stored first, as on any
// other way out. "Annulla" stores nothing behind the user's back.
TEST(QuitGuard, QuitAnywayStoresWhatIsKeptBeforeItQuits) {
    const struct {
        bool mustAsk;
        bool answerQuit;
        int stored;
    } cases[] = {{true, true, 1}, {true, false, 0}, {false, true, 0}};
    for (const auto& c : cases) {
        int stored = 0;
        bool storedBeforeQuitting = false;
        QuitGuard guard([&] { return c.mustAsk && stored == 0; }, [&] { return c.answerQuit; });
        guard.setStoreBeforeExit([&] { ++stored; });
        const bool quits = guard.requestQuit();
        storedBeforeQuitting = stored > 0;
        EXPECT_EQ(quits, c.answerQuit || !c.mustAsk);
        EXPECT_EQ(stored, c.stored) << "mustAsk=" << c.mustAsk << " answer=" << c.answerQuit;
        EXPECT_EQ(storedBeforeQuitting, c.stored > 0);
    }
}

} // namespace
