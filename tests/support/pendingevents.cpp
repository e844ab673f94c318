/*
 * Counts posted events by delivering them all now through an application-wide event filter that
 * tallies each one, then sends it on itself. The filter is installed only for the duration of one
 * sendPostedEvents call.
 */
#include "support/pendingevents.h"

#include <QCoreApplication>
#include <QObject>

namespace pendingevents {

int Pending::of(QEvent::Type type) const
{
    int n = 0;
    // Adds up the counts of every receiver that got events of that type.
    for (auto it = perReceiver.cbegin(); it != perReceiver.cend(); ++it)
        if (it.key().second == type)
            n += it.value();
    return n;
}

namespace {

class Counter : public QObject {
public:
    Pending pending;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        // Events sent synchronously while one is being delivered pass through without being
        // counted.
        if (m_delivering)
            return false;
        ++pending.total;
        ++pending.perReceiver[qMakePair(receiver, static_cast<int>(event->type()))];
        // Delivered here, so that whatever it sends on comes while this one is known to run.
        m_delivering = true;
        QCoreApplication::sendEvent(receiver, event);
        m_delivering = false;
        // Returning true keeps Qt from delivering the event a second time.
        return true;
    }

private:
    bool m_delivering = false;
};

} // namespace

Pending count()
{
    Counter counter;
    qApp->installEventFilter(&counter);
    QCoreApplication::sendPostedEvents();
    qApp->removeEventFilter(&counter);
    return counter.pending;
}

} // namespace pendingevents
