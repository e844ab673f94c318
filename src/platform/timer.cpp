/*
 * Wraps a precise QTimer: each change of Enabled or Interval stops it and starts a fresh count,
 * and each timeout reaches tick through the error boundary.
 */
#include "platform/timer.h"

#include "platform/boundary.h"
#include "platform/errors.h"

namespace platform {

Timer::Timer(QObject* parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &Timer::fire);
}

void Timer::setEnabled(bool enabled)
{
    m_enabled = enabled;
    restart();
}

void Timer::setInterval(int ms)
{
    // A refused value leaves the interval and the running count as they were.
    if (ms < 0 || ms > 65535)
        throw AppError(380, QStringLiteral("Invalid property value"));
    m_interval = ms;
    restart();
}

void Timer::restart()
{
    m_timer->stop();
    // Interval 0 keeps it stopped, rather than firing at every idle turn of the event loop.
    if (m_enabled && m_interval > 0)
        m_timer->start(m_interval);
}

void Timer::fire()
{
    guarded([this] { emit tick(); });
}

} // namespace platform
