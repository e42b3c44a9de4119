/*
 * Calls onTime when the clock reaches the due time set by start; an early shot re-arms for the
 * rest, and start or stop bump m_run so older shots go stale.
 */
#include "app/deadline.h"

#include <algorithm>
#include <limits>

Deadline::Deadline(
    QObject* context, std::function<qint64()> clock, SingleShot singleShot, std::function<void()> onTime)
    : m_context(context), m_clock(std::move(clock)), m_singleShot(std::move(singleShot)), m_onTime(std::move(onTime))
{
}

void Deadline::start(qint64 ms)
{
    ++m_run;
    m_due = m_clock() + ms;
    arm(ms);
}

void Deadline::stop()
{
    ++m_run;
    m_due = -1;
}

bool Deadline::reached() const
{
    return m_due >= 0 && m_clock() >= m_due;
}

void Deadline::arm(qint64 ms)
{
    // At least 1 ms and at most the int range the single shot takes.
    const int bounded = int(std::clamp<qint64>(ms, 1, std::numeric_limits<int>::max()));
    m_singleShot(bounded, m_context, [this, run = m_run] { fired(run); });
}

void Deadline::fired(quint64 run)
{
    if (run != m_run || m_due < 0)
        return;
    const qint64 left = m_due - m_clock();
    if (left > 0) {
        arm(left);
        return;
    }
    m_onTime();
}
