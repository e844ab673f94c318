#pragma once

#include <QEvent>
#include <QHash>
#include <QPair>

class QObject;

namespace pendingevents {

// The events that were posted and are still waiting, by receiver and kind.
struct Pending {
    QHash<QPair<QObject*, int>, int> perReceiver;
    int total = 0;
    int of(QEvent::Type type) const;
};

// Counts what waits by handing the posted events out now, each counted as it
// is delivered. What their handling sends on at once is not counted; what it
// posts comes later in the same sending and is.
Pending count();

} // namespace pendingevents
