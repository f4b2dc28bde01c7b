#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <vector>

class QQuickWindow;

namespace nolari {

// Work that waits until the main window has drawn its first frame: the window shows first, and
// what its first screen does not need (the restore of the stored sign-in, the search index
// fill) follows. Main thread only.
//
// Work handed over before the gate opens runs when it opens, in the order it came; work handed
// over later runs at the next turn of the event loop. The gate opens at the watched window's
// first frame, or after `fallbackMs` when no frame comes (a window never exposed), or when
// open() is called.
class AfterFirstFrame : public QObject {
    Q_OBJECT

public:
    explicit AfterFirstFrame(QObject* parent = nullptr);

    void run(std::function<void()> work);
    // Opens at `window`'s first swapped frame, or when `fallbackMs` have passed; at once
    // without a window.
    void watch(QQuickWindow* window, int fallbackMs = 1000);
    void open();
    bool isOpen() const { return m_open; }

private:
    bool m_open = false;
    std::vector<std::function<void()>> m_waiting;
    QMetaObject::Connection m_frame;
    QTimer m_fallback;
};

} // namespace nolari
