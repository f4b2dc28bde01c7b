/*
 * Keeps a single-shot precise timer re-armed after each tick, so ticks land on whole seconds
 * counted from the start. Each tick reads the replaceable clock into m_now, emits ticked and
 * schedules the next one. Setting the start, resuming or replacing the clock ticks at once;
 * pausing, or an invalid start, stops the timer.
 */
#include "Design/SecondTicker.h"

#include "Design/DesignRules.h"

namespace nolari {

SecondTicker::SecondTicker(QObject* parent) : QObject(parent), m_now(QDateTime::currentDateTime()) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SecondTicker::tick);
    // m_start is still invalid here, so this only stops the timer until a start is set.
    schedule();
}

void SecondTicker::setStart(const QDateTime& start) {
    if (start == m_start)
        return;
    m_start = start;
    emit startChanged();
    tick();
}

void SecondTicker::setRunning(bool running) {
    if (running == m_running)
        return;
    m_running = running;
    emit runningChanged();
    if (m_running)
        tick();
    else
        m_timer.stop();
}

void SecondTicker::setClock(std::function<QDateTime()> clock) {
    m_clock = std::move(clock);
    tick();
}

QString SecondTicker::elapsedText() const {
    return nolari::elapsedText(m_start, m_now);
}

void SecondTicker::tick() {
    m_now = m_clock();
    emit ticked();
    schedule();
}

void SecondTicker::schedule() {
    if (!m_running || !m_start.isValid()) {
        m_timer.stop();
        return;
    }
    // Re-aligned on every tick, so a late tick does not shift the following ones.
    m_timer.start(nolari::nextTickDelayMs(m_start.toMSecsSinceEpoch(), m_now.toMSecsSinceEpoch()));
}

} // namespace nolari
