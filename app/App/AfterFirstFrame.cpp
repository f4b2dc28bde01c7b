#include "app/App/AfterFirstFrame.h"

#include <QQuickWindow>
#include <utility>

namespace nolari {

AfterFirstFrame::AfterFirstFrame(QObject* parent) : QObject(parent) {
    m_fallback.setSingleShot(true);
    connect(&m_fallback, &QTimer::timeout, this, &AfterFirstFrame::open);
}

void AfterFirstFrame::run(std::function<void()> work) {
    if (!work)
        return;
    if (!m_open) {
        m_waiting.push_back(std::move(work));
        return;
    }
    QTimer::singleShot(0, this, std::move(work));
}

void AfterFirstFrame::watch(QQuickWindow* window, int fallbackMs) {
    if (m_open)
        return;
    if (!window) {
        open();
        return;
    }
    QObject::disconnect(m_frame);
    // The frame may be swapped on the render thread: the gate opens on this one.
    m_frame =
        connect(window, &QQuickWindow::frameSwapped, this, &AfterFirstFrame::open, Qt::QueuedConnection);
    m_fallback.start(fallbackMs);
}

void AfterFirstFrame::open() {
    if (m_open)
        return;
    m_open = true;
    QObject::disconnect(m_frame);
    m_fallback.stop();
    // Work handed over by the work below waits for its own turn of the event loop.
    std::vector<std::function<void()>> waiting = std::exchange(m_waiting, {});
    for (std::function<void()>& work : waiting)
        work();
}

} // namespace nolari
