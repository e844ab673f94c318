#pragma once

#include <QObject>
#include <QTimer>

namespace platform {

// A timer control: ticks every Interval milliseconds while Enabled, and not at
// all while Interval is 0. Setting either property starts the count again from
// the moment of the setting. A window makes it a child of its top-level widget,
// so that it goes with the window's other controls.
class Timer : public QObject {
    Q_OBJECT
public:
    // Enabled, interval 0: no ticks until an interval is set.
    explicit Timer(QObject* parent = nullptr);

    bool Enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    int Interval() const { return m_interval; }
    // 0 to 65535 ms; anything else is refused with an AppError (380).
    void setInterval(int ms);

    // Whether a tick is due at all (enabled with a non-zero interval).
    bool isRunning() const { return m_timer->isActive(); }

signals:
    // One tick; emitted inside platform::guarded(), so an error of the
    // handler is reported there and the timer goes on.
    void tick();

private:
    void restart();
    void fire();

    QTimer* m_timer; // a child, so that its count can be looked at
    bool m_enabled = true;
    int m_interval = 0;
};

} // namespace platform
