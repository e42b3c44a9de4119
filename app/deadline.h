#pragma once

// A time-out that acts at its time on a given clock, whatever the timer under it does. Qt's
// coarse timers may fire up to 5 % early, and a time-out that only checked its clock then and
// did nothing would never act at all; a fire before the time arms the timer again for what is
// left. A start or a stop makes every fire armed before it stale, so a timer of an earlier run
// never ends a later one.

#include <QObject>
#include <QtGlobal>

#include <functional>

class Deadline {
public:
    // Arms one shot: calls `fire` on `context`'s thread after about `ms` milliseconds, and never
    // once `context` is gone.
    using SingleShot = std::function<void(int ms, QObject* context, std::function<void()> fire)>;

    // `onTime` runs once a started deadline's time has come, on `clock`'s milliseconds.
    Deadline(QObject* context, std::function<qint64()> clock, SingleShot singleShot, std::function<void()> onTime);
    // Its armed timers call back into it.
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    void start(qint64 ms);
    void stop();
    // Started, and its time has come.
    bool reached() const;

private:
    void arm(qint64 ms);
    void fired(quint64 run);

    QObject* m_context;
    std::function<qint64()> m_clock;
    SingleShot m_singleShot;
    std::function<void()> m_onTime;
    // Which start the armed timers belong to; a fire of another is stale.
    quint64 m_run = 0;
    // When the time comes on the clock; -1 while stopped.
    qint64 m_due = -1;
};
