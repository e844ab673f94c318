/*
 * Tests platform::Timer by pumping the Qt event loop until a condition holds, then checking tick
 * counts, the Enabled and Interval properties, isRunning, range checks and how a handler's error
 * is reported. Counted pairs a Timer with a tick counter. A reference timer with interval 1 shows
 * the loop ran long enough that a silent timer's zero count means something. The fixture's
 * TempRoot records the message boxes the services show, which the last test reads.
 */
#include "support/testenv.h"

#include "platform/errors.h"
#include "platform/timer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <functional>

using platform::Timer;

namespace {

// Processes events until the condition holds or a generous deadline passes.
bool processEventsUntil(const std::function<bool()>& done, int deadlineMs = 5000)
{
    QDeadlineTimer deadline(deadlineMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Checked once more so that a condition met by the last batch of events counts; false means
    // the deadline passed first.
    return done();
}

struct Counted {
    Timer timer;
    int ticks = 0;
    Counted()
    {
        // The counter sits beside the timer in the same object, so the lambda's captured this
        // lives as long as the connection.
        QObject::connect(&timer, &Timer::tick, [this] { ++ticks; });
    }
};

class Timers : public ::testing::Test {
protected:
    testenv::TempRoot env{false};
};

TEST_F(Timers, StartsEnabledWithoutAnInterval)
{
    Timer t;
    EXPECT_TRUE(t.Enabled());
    EXPECT_EQ(t.Interval(), 0);
    EXPECT_FALSE(t.isRunning());
}

TEST_F(Timers, IntervalZeroNeverTicksWhileAnotherTimerDoes)
{
    Counted zero;
    zero.timer.setEnabled(true);
    zero.timer.setInterval(0);
    Counted off;
    off.timer.setInterval(1);
    off.timer.setEnabled(false);
    Counted reference;
    reference.timer.setInterval(1);

    // Three ticks of a 1 ms timer prove events were processed long enough for the other two to
    // have fired if they could.
    ASSERT_TRUE(processEventsUntil([&] { return reference.ticks >= 3; }));
    EXPECT_EQ(zero.ticks, 0);
    EXPECT_EQ(off.ticks, 0);
    EXPECT_FALSE(zero.timer.isRunning());
    EXPECT_FALSE(off.timer.isRunning());
    EXPECT_TRUE(zero.timer.Enabled());
    EXPECT_FALSE(off.timer.Enabled());
    EXPECT_EQ(off.timer.Interval(), 1);
}

TEST_F(Timers, TicksWhileEnabledWithAnIntervalAndStopsWhenEitherGoes)
{
    Counted c;
    c.timer.setInterval(1);
    ASSERT_TRUE(processEventsUntil([&] { return c.ticks >= 2; }));

    c.timer.setEnabled(false);
    const int atDisable = c.ticks;
    Counted reference;
    reference.timer.setInterval(1);
    ASSERT_TRUE(processEventsUntil([&] { return reference.ticks >= 3; }));
    EXPECT_EQ(c.ticks, atDisable);

    // Enabled again, it ticks again; an interval of 0 stops it while enabled.
    c.timer.setEnabled(true);
    ASSERT_TRUE(processEventsUntil([&] { return c.ticks > atDisable; }));
    c.timer.setInterval(0);
    EXPECT_TRUE(c.timer.Enabled());
    EXPECT_FALSE(c.timer.isRunning());
}

TEST_F(Timers, SettingEitherPropertyStartsTheCountAgain)
{
    Timer t;
    t.setInterval(60000);
    // The Timer's inner QTimer is read directly, because remainingTime shows whether the count
    // restarted.
    auto* count = t.findChild<QTimer*>();
    ASSERT_NE(count, nullptr);
    for (auto set : {std::function<void()>([&] { t.setEnabled(true); }),
                     std::function<void()>([&] { t.setInterval(60000); })}) {
        // Waits until at least 10 ms of the 60000 ms count have passed, e.g. 59985, so a restart
        // shows as remainingTime climbing back toward 60000.
        ASSERT_TRUE(processEventsUntil([&] { return count->remainingTime() < 59990; }));
        const int before = count->remainingTime();
        set();
        EXPECT_GT(count->remainingTime(), before);
    }
}

TEST_F(Timers, AnIntervalOutOfRangeIsRefused)
{
    Timer t;
    // 65535 is the largest accepted interval; the rejected -1 and 65536 throw error 380 and leave
    // it in place.
    t.setInterval(65535);
    for (int bad : {-1, 65536}) {
        try {
            t.setInterval(bad);
            ADD_FAILURE() << bad << " was taken";
        } catch (const platform::AppError& e) {
            EXPECT_EQ(e.number(), 380);
        }
    }
    EXPECT_EQ(t.Interval(), 65535);
}

TEST_F(Timers, AnErrorOfTheHandlerIsReportedAndTheTimerGoesOn)
{
    Timer t;
    int ticks = 0;
    QObject::connect(&t, &Timer::tick, [&] {
        ++ticks;
        throw platform::AppError(QStringLiteral("ütemezési hiba"));
    });
    t.setInterval(1);
    ASSERT_TRUE(processEventsUntil([&] { return ticks >= 2; }));
    t.setEnabled(false);
    // At least two boxes show the timer kept ticking after the first thrown error.
    ASSERT_GE(env.services().boxes.size(), 2);
    EXPECT_EQ(env.services().boxes[0].text, QStringLiteral("ütemezési hiba"));
    EXPECT_EQ(env.services().boxes[0].title, QStringLiteral("HIBA!"));
    EXPECT_EQ(env.services().boxes[0].icon(), platform::Msg::Critical);
}

} // namespace
