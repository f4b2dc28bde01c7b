// The work that waits for the main window's first frame: held until the window has drawn, then
// run in the order it came; later work gets its own turn of the event loop.
#include "App/AfterFirstFrame.h"

#include <QQuickWindow>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace nolari;

namespace {

bool waitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 5000);
}

TEST(AfterFirstFrame, WorkWaitsForTheWindowsFirstFrameAndRunsInOrder) {
    QQuickWindow window;
    window.resize(200, 100);
    std::atomic<int> frames = 0;
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window, [&frames] { ++frames; }, Qt::DirectConnection);
    AfterFirstFrame gate;
    // No fallback within the test: only a frame opens the gate.
    gate.watch(&window, 600000);
    std::vector<std::string> ran;
    int framesAtFirstWork = -1;
    gate.run([&] {
        framesAtFirstWork = frames;
        ran.push_back("restore");
    });
    gate.run([&] { ran.push_back("index"); });

    QCoreApplication::processEvents();
    EXPECT_TRUE(ran.empty()) << "nothing runs before the window is shown";

    window.show();
    ASSERT_TRUE(waitFor([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"restore", "index"}));
    EXPECT_GE(framesAtFirstWork, 1);

    // Once open, work handed over runs at the next turn of the event loop, not inside run().
    gate.run([&] { ran.push_back("later"); });
    EXPECT_EQ(ran.size(), 2u);
    ASSERT_TRUE(waitFor([&] { return ran.size() == 3; }));
}

TEST(AfterFirstFrame, OpensWithoutAFrameWhenNoWindowCanDrawOne) {
    struct Case {
        const char* name;
        bool window;
    };
    for (const Case& c : {Case{"no window", false}, Case{"a window never shown", true}}) {
        SCOPED_TRACE(c.name);
        QQuickWindow hidden;
        AfterFirstFrame gate;
        bool ran = false;
        gate.run([&] { ran = true; });
        gate.watch(c.window ? &hidden : nullptr, 0);
        EXPECT_TRUE(waitFor([&] { return ran; }));
        EXPECT_TRUE(gate.isOpen());
    }
}

} // namespace
