#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace nolari {

// A clock that ticks on the whole seconds counted from `start` (start + 1 s, start + 2 s, ...),
// for the running time of a recording. `now` is the time of the last tick and `elapsedText` the
// "mm:ss" text for it, always computed from the clock, never counted.
class SecondTicker : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QDateTime start READ start WRITE setStart NOTIFY startChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(QDateTime now READ now NOTIFY ticked)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY ticked)

public:
    explicit SecondTicker(QObject* parent = nullptr);

    QDateTime start() const { return m_start; }
    void setStart(const QDateTime& start);
    bool running() const { return m_running; }
    void setRunning(bool running);
    QDateTime now() const { return m_now; }
    QString elapsedText() const;

    // Replaces the clock the ticks read (tests); the system clock by default.
    void setClock(std::function<QDateTime()> clock);
    // How long after the last tick the next one is due; -1 when none is.
    int nextTickDelayMs() const { return m_timer.isActive() ? m_timer.interval() : -1; }

signals:
    void startChanged();
    void runningChanged();
    void ticked();

private:
    void tick();
    void schedule();

    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTime(); };
    QDateTime m_start;
    QDateTime m_now;
    bool m_running = true;
    QTimer m_timer;
};

} // namespace nolari
