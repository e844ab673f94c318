/*
 * Tests the platform services in two forms: FakeServices, which scripts message-box answers, user
 * name, time bias and instance lock, runs a virtual clock that only sleeps move, and records every
 * box, beep and sleep; and the real services from createRealServices. Constructing a FakeServices
 * makes it what platform::services() returns until it is destroyed, so code under test reaches it
 * without being handed it. The real instance lock is checked against forked child processes that
 * try a non-blocking flock on the same file. Real message boxes are inspected from a zero-delay
 * timer that fires inside the box's own modal loop.
 */
#include "support/pendingevents.h"
#include "support/testenv.h"

#include "platform/errors.h"
#include "platform/fakeservices.h"
#include "platform/form.h"
#include "platform/services.h"
#include "platform/titlebar.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <functional>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::FakeServices;
using platform::Msg::AnswerNo;
using platform::Msg::AnswerOk;
using platform::Msg::AnswerYes;

namespace {

TEST(FakeServicesTest, BoxesTakeScriptedAnswersInOrderAndAreRecorded)
{
    // Constructing the fake installs it as the global services object, which the address
    // comparison below confirms.
    FakeServices sys;
    // Queued answers are taken first in, first out, so the next two boxes get Yes and then No.
    sys.queueAnswer(AnswerYes);
    sys.queueAnswer(AnswerNo);
    auto& s = platform::services();
    EXPECT_EQ(&s, &sys);

    EXPECT_EQ(s.msgBox("Biztos?", platform::Msg::YesNo | platform::Msg::Question, "FIGYELEM!"), AnswerYes);
    s.beep();
    EXPECT_EQ(s.msgBox("Még egyszer?", platform::Msg::YesNo | platform::Msg::Question, "FIGYELEM!"), AnswerNo);
    // Unscripted: OK where OK is offered, No to a question.
    EXPECT_EQ(s.msgBox("Hiba", platform::Msg::OkOnly | platform::Msg::Critical, "HIBA!"), AnswerOk);
    EXPECT_EQ(s.msgBox("Kérdés", platform::Msg::YesNo, "FIGYELEM!"), AnswerNo);

    // A box is recorded whether its answer came from the queue or from the default rule, so all
    // four appear.
    ASSERT_EQ(sys.boxes.size(), 4);
    EXPECT_EQ(sys.boxes[0].text, QStringLiteral("Biztos?"));
    EXPECT_EQ(sys.boxes[0].title, QStringLiteral("FIGYELEM!"));
    // buttons() and icon() split the single style value passed to msgBox; the first box passed
    // YesNo | Question.
    EXPECT_EQ(sys.boxes[0].buttons(), platform::Msg::YesNo);
    EXPECT_EQ(sys.boxes[0].icon(), platform::Msg::Question);
    EXPECT_EQ(sys.boxes[0].answer, AnswerYes);
    EXPECT_EQ(sys.boxes[2].buttons(), platform::Msg::OkOnly);
    EXPECT_EQ(sys.boxes[2].icon(), platform::Msg::Critical);
    EXPECT_EQ(sys.boxes[3].answer, AnswerNo);

    // Beeps and boxes in the order they came.
    EXPECT_EQ(sys.beeps, 1);
    // The four boxes and the beep make five events; boxIndex points from an event into boxes, so
    // the third event, which is the second box, has index 1.
    ASSERT_EQ(sys.events.size(), 5);
    EXPECT_EQ(sys.events[0].kind, FakeServices::Event::MsgBox);
    EXPECT_EQ(sys.events[1].kind, FakeServices::Event::Beep);
    EXPECT_EQ(sys.events[2].kind, FakeServices::Event::MsgBox);
    EXPECT_EQ(sys.events[2].boxIndex, 1);
}

TEST(FakeServicesTest, AHookSeesEachBoxAndMayAnswerBeforeTheQueue)
{
    FakeServices sys;
    sys.queueAnswer(AnswerNo);
    QStringList seen;
    // The hook is called with the box before the queue is looked at; a value it returns answers
    // the box and leaves the queue untouched, while nullopt lets the queue answer.
    sys.onMsgBox = [&](const FakeServices::Box& box) -> std::optional<int> {
        seen << box.text;
        if (box.text == QStringLiteral("első"))
            return AnswerYes;
        return std::nullopt;
    };
    EXPECT_EQ(sys.msgBox("első", platform::Msg::YesNo, "FIGYELEM!"), AnswerYes);
    // The queued No is still there because the hook answered the first box without taking it.
    EXPECT_EQ(sys.msgBox("második", platform::Msg::YesNo, "FIGYELEM!"), AnswerNo); // the queue's
    EXPECT_EQ(seen, QStringList({"első", "második"}));
}

TEST(FakeServicesTest, SleepsMoveOnlyTheVirtualClock)
{
    const QDateTime start(QDate(2026, 12, 12), QTime(23, 59, 59));
    // The virtual clock starts at the given time and moves only by sleep.
    FakeServices sys(start);
    QList<QDateTime> clockAtHook;
    sys.onSleep = [&](int) { clockAtHook << sys.now(); };
    sys.sleep(500);
    sys.sleep(0);
    // Zero and negative sleeps are recorded but add nothing to the clock: 500 + 0 + 15000 gives
    // 15500 ms, so the -5 is not subtracted.
    sys.sleep(-5);
    sys.sleep(15000);
    EXPECT_EQ(sys.sleeps, QList<int>({500, 0, -5, 15000}));
    EXPECT_EQ(sys.sleptMs, 15500);
    EXPECT_EQ(sys.now(), start.addMSecs(15500));
    // Starting one second before midnight, the 15.5 s of sleep carry the clock into the next day.
    EXPECT_EQ(sys.now().date(), QDate(2026, 12, 13));
    // The hook runs after the clock moved.
    EXPECT_EQ(clockAtHook.first(), start.addMSecs(500));
    EXPECT_EQ(clockAtHook.last(), start.addMSecs(15500));
}

TEST(FakeServicesTest, EndThrowsAndTheOtherAnswersAreScripted)
{
    FakeServices sys;
    try {
        // endProgram throws ProgramEnded carrying the exit code instead of ending the process, so
        // the test goes on.
        sys.endProgram(3);
        ADD_FAILURE() << "endProgram returned";
    } catch (const platform::ProgramEnded& e) {
        EXPECT_EQ(e.exitCode, 3);
    }

    QString name;
    int code = 0;
    // setUser makes userName succeed with that name; failUser makes it return false with the given
    // code in its out parameter.
    sys.setUser(QStringLiteral("dmorv"));
    EXPECT_TRUE(sys.userName(name, code));
    EXPECT_EQ(name, QStringLiteral("dmorv"));
    sys.failUser(1332);
    EXPECT_FALSE(sys.userName(name, code));
    EXPECT_EQ(code, 1332);

    // A set bias is returned for whatever time is asked; after failBias, timeBiasMinutes throws
    // AppError.
    sys.setBias(-120);
    EXPECT_EQ(sys.timeBiasMinutes(sys.now()), -120);
    sys.failBias(QStringLiteral("nincs időzóna"));
    EXPECT_THROW(sys.timeBiasMinutes(sys.now()), platform::AppError);

    // The first acquire succeeds and records the lock as taken; once another instance is marked as
    // running, acquiring fails.
    EXPECT_TRUE(sys.acquireInstanceLock());
    EXPECT_TRUE(sys.instanceLockTaken);
    sys.setOtherInstanceRunning(true);
    EXPECT_FALSE(sys.acquireInstanceLock());
}

TEST(FakeServicesTest, EachFakeIsInstalledForItsLifetime)
{
    FakeServices outer;
    {
        // Installation nests like a stack: the inner fake replaces the outer one and the outer one
        // returns when the inner is destroyed.
        FakeServices inner;
        EXPECT_EQ(&platform::services(), &inner);
    }
    EXPECT_EQ(&platform::services(), &outer);
}

// A fresh instance of the real services for each test; its lock goes with it.
class RealServices : public ::testing::Test {
protected:
    platform::Services& real() { return *m_real; }

private:
    std::unique_ptr<platform::Services> m_real = platform::createRealServices();
};

// Holds a lock on a file in a child process until told to let go.
class LockHolder {
public:
    // Two pipes: the child reports over m_ready whether it got the lock, and waits on m_release
    // until the parent lets go. If a pipe or the fork fails, m_pid stays at or below zero, so
    // holds() returns false and release() does nothing.
    explicit LockHolder(const QByteArray& path)
    {
        if (::pipe(m_ready) != 0 || ::pipe(m_release) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only plain system calls in the child of a threaded process.
            const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0644);
            // LOCK_NB makes the child report at once rather than block when the lock is already
            // taken; it writes '1' when it holds the lock and '0' otherwise.
            const char got = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? '1' : '0';
            (void)!::write(m_ready[1], &got, 1);
            // The descriptor stays open while the child blocks here, so the lock is held until the
            // parent writes to the release pipe.
            char any;
            (void)!::read(m_release[0], &any, 1);
            ::_exit(0);
        }
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Whether the child got the lock.
    bool holds()
    {
        char got = '0';
        // Blocks until the child has written its byte, so a true result means the lock is held
        // now; the child writes one byte only, so a second call would wait for ever.
        return m_pid > 0 && ::read(m_ready[0], &got, 1) == 1 && got == '1';
    }
    void release()
    {
        // m_pid is set to -1 once released, so the destructor after an explicit release does
        // nothing.
        if (m_pid <= 0)
            return;
        (void)!::write(m_release[1], "x", 1);
        // Reaping the child means it has exited, and its lock went with its open descriptor.
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        for (int fd : {m_ready[0], m_ready[1], m_release[0], m_release[1]})
            ::close(fd);
    }

private:
    pid_t m_pid = -1;
    int m_ready[2] = {-1, -1};
    int m_release[2] = {-1, -1};
};

// Whether another process can take the lock on the file right now.
bool otherProcessCanLock(const QByteArray& path)
{
    // The child opens the file itself, so its flock is a separate lock that conflicts with one
    // held by any other open of the file, including one in this process.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0644);
        ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = 0;
    // A failed fork, a failed wait or an abnormal exit all count as not being able to lock; the
    // child's lock ends with the child, so the check leaves nothing held.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return false;
    return WEXITSTATUS(status) == 0;
}

TEST_F(RealServices, TheInstanceLockIsHeldAgainstOtherProcesses)
{
    testenv::TempRoot env(false);
    // The file the real instance lock is expected to use inside this test environment.
    const QByteArray lockFile = QFile::encodeName(env.path("pelvor1.lock"));

    {
        LockHolder other(lockFile);
        ASSERT_TRUE(other.holds());
        // While the child holds the file, the real services must report another instance.
        EXPECT_FALSE(real().acquireInstanceLock());
    }
    // Once the other instance is gone the lock is ours, for as long as we run.
    EXPECT_TRUE(real().acquireInstanceLock());
    // Acquiring again on the instance that already holds the lock still succeeds.
    EXPECT_TRUE(real().acquireInstanceLock());
    EXPECT_FALSE(otherProcessCanLock(lockFile));
    EXPECT_TRUE(QFile::exists(env.path("pelvor1.lock")));
}

TEST_F(RealServices, AnEndedInstanceLeavesTheLockFree)
{
    testenv::TempRoot env(false);
    const QByteArray lockFile = QFile::encodeName(env.path("pelvor1.lock"));
    {
        // A second real instance in the same process is refused while the first holds the lock, so
        // the lock belongs to the instance, not to the process.
        auto first = platform::createRealServices();
        ASSERT_TRUE(first->acquireInstanceLock());
        EXPECT_FALSE(real().acquireInstanceLock());
    }
    // Destroying the first instance frees the file for any process.
    EXPECT_TRUE(otherProcessCanLock(lockFile));
    EXPECT_TRUE(real().acquireInstanceLock());
}

TEST_F(RealServices, TheTimeBiasFollowsSummerTime)
{
    if (!QFile::exists(QStringLiteral("/usr/share/zoneinfo/Europe/Budapest")))
        GTEST_SKIP() << "no time zone data";
    // Both the value and whether TZ was set at all are kept, so an unset TZ is restored as unset
    // rather than as empty.
    const QByteArray previous = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Europe/Budapest");
    ::tzset();
    // The bias is the number of minutes to add to local time to get UTC: at UTC+1 in winter that
    // is -60, at UTC+2 in summer -120.
    const int winter = real().timeBiasMinutes(QDateTime(QDate(2026, 1, 15), QTime(12, 0)));
    const int summer = real().timeBiasMinutes(QDateTime(QDate(2026, 7, 15), QTime(12, 0)));
    // TZ is restored before the checks so later tests see the original zone.
    if (hadTz)
        qputenv("TZ", previous);
    else
        qunsetenv("TZ");
    ::tzset();
    EXPECT_EQ(winter, -60);
    EXPECT_EQ(summer, -120);
}

TEST_F(RealServices, TheUserNameIsRead)
{
    QString name;
    int code = 0;
    ASSERT_TRUE(real().userName(name, code)) << code;
    EXPECT_FALSE(name.isEmpty());
}

// A window of the program for the boxes to belong to.
struct OwnerUi {
    QLabel* Label1 = nullptr;
};
// A 400 by 300 titled window with one label, giving boxes a real window to belong to and the paint
// test a label to change.
class OwnerForm : public platform::FormWithUi<OwnerUi> {
protected:
    void createControls(QWidget* window) override
    {
        m_ui = std::make_unique<OwnerUi>();
        window->setWindowTitle(QStringLiteral("Pelvor1"));
        window->resize(400, 300);
        m_ui->Label1 = new QLabel(QStringLiteral("szöveg"), window);
    }
};

// What a real box was like while it was open.
struct OpenBox {
    bool seen = false;
    QWidget* owner = nullptr;
    int width = 0;
    // The width titleBarWidth reports the box's title needs, compared with the box's actual width.
    int titleNeeds = 0;
    bool gone = false; // went before the box was closed
};

class RealServicesOnWindows : public RealServices {
protected:
    // Shows a real box; `whileOpen` runs once it is up, then the box is closed
    // by its close box, unless `whileOpen` made it go.
    int box(int style, const std::function<void()>& whileOpen = {})
    {
        // msgBox runs its own modal loop and returns only when the box closes, so the inspection
        // is queued on a zero-delay timer that fires inside that loop.
        QTimer::singleShot(0, [this, whileOpen] {
            // The box is found as the active modal widget; anything else leaves m_box unseen.
            auto* open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!open)
                return;
            m_box = {true, open->parentWidget(), open->width(), platform::titleBarWidth(open)};
            // The QPointer becomes null if the box is destroyed, which tells whether whileOpen
            // took the box away.
            const QPointer<QMessageBox> still = open;
            if (whileOpen)
                whileOpen();
            // Objects removed with deleteLater are destroyed only when DeferredDelete events are
            // processed, so flushing them here lets such a box show as gone.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            m_box.gone = still.isNull();
            // Closing through the close box ends msgBox with the answer that button stands for.
            if (still)
                still->close();
        });
        return real().msgBox(QStringLiteral("OK! Létezik!"), style, QStringLiteral("FIGYELEM!"));
    }
    // Filled in by the timer callback while the box is open; tests reset it before each box.
    OpenBox m_box;
    OwnerForm first;
    OwnerForm second;
};

TEST_F(RealServicesOnWindows, ABoxBelongsToTheActiveWindowAndIsWideEnoughForItsTitle)
{
    first.Show();
    second.Show();
    // The second form was shown last and is the active window, so the box should belong to it.
    EXPECT_EQ(box(platform::Msg::OkOnly | platform::Msg::Exclamation), AnswerOk);
    ASSERT_TRUE(m_box.seen);
    EXPECT_EQ(m_box.owner, second.widget());
    EXPECT_GE(m_box.width, m_box.titleNeeds);
}

TEST_F(RealServicesOnWindows, ABoxBeforeAnyWindowHasNoOwner)
{
    // No form is shown, so there is no active window for the box to belong to.
    EXPECT_EQ(box(platform::Msg::OkOnly | platform::Msg::Critical), AnswerOk);
    ASSERT_TRUE(m_box.seen);
    EXPECT_EQ(m_box.owner, nullptr);
    EXPECT_GE(m_box.width, m_box.titleNeeds);
}

// The owner unloaded while its box is open takes the box with it: it is
// answered as its close box answers, nothing is left behind.
TEST_F(RealServicesOnWindows, ABoxWhoseOwnerGoesAnswersAsItsCloseBox)
{
    // Each style with the answer its close box gives: No for YesNo, Cancel for OkCancel, Ok for
    // OkOnly.
    const struct {
        int style;
        int answer;
    } cases[] = {{platform::Msg::YesNo | platform::Msg::Question, AnswerNo},
                 {platform::Msg::OkCancel, platform::Msg::AnswerCancel},
                 {platform::Msg::OkOnly | platform::Msg::Critical, AnswerOk}};
    first.Show();
    for (const auto& c : cases) {
        // Shown again each round because the previous round unloaded it.
        second.Show();
        QWidget* owner = second.widget();
        m_box = {};
        // whileOpen unloads the box's owner while the box is up.
        EXPECT_EQ(box(c.style, [this] { second.Unload(); }), c.answer) << "style " << c.style;
        ASSERT_TRUE(m_box.seen);
        EXPECT_EQ(m_box.owner, owner);
        EXPECT_TRUE(m_box.gone);
        EXPECT_FALSE(second.IsLoaded());
        // Nothing modal may remain after the owner took its box away.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// The repaints waiting for the event loop, counted as they are handed out.
int waitingPaints()
{
    // Both kinds of pending update event are counted, since either leads to a repaint.
    const pendingevents::Pending pending = pendingevents::count();
    return pending.of(QEvent::UpdateRequest) + pending.of(QEvent::UpdateLater);
}

// What a handler changed or showed is drawn before the program waits, not
// when the event loop comes round after the wait.
TEST_F(RealServicesOnWindows, AWaitDrawsWhatTheWindowsHaveWaitingFirst)
{
    first.Show();
    second.Show();
    // Called for its effect: the paints left from showing the forms are handed out here, so only
    // those caused by the label changes remain.
    waitingPaints();
    first.ui().Label1->setText(QStringLiteral("más"));
    second.ui().Label1->hide();
    second.ui().Label1->show();
    // A zero-length wait must still hand out the waiting repaints before it returns.
    real().sleep(0);
    EXPECT_EQ(waitingPaints(), 0);
}

} // namespace
