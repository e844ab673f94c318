/*
 * Tests Module1::ShowMessage, which puts a text on the uzenet wait window, keeps the window up
 * through three one-second sleeps of the fake services and then unloads it. The fixture hooks the
 * fake sleep so that each sleep records the window's state: loaded, visible, modal, active, label
 * text, caption and flags. Other tests use a Caller form to check that the caller is activated
 * again after each message and that the message opens centred on it. An application event filter
 * checks that the text is painted before the first wait.
 */
#include "support/testenv.h"

#include "common/module1.h"
#include "common/uzenet.h"
#include "platform/form.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>

namespace {

// A window the wait message is shown from, counting its activations.
struct CallerUi {};
// createControls makes an empty Ui, and Form_Activate only counts, so activates tells how often
// the form was activated.
class Caller : public platform::FormWithUi<CallerUi> {
public:
    int activates = 0;

protected:
    void createControls(QWidget*) override { m_ui = std::make_unique<CallerUi>(); }
    void Form_Activate() override { ++activates; }
};

// A snapshot of the wait window at one sleep; the fields after loaded are filled only when the
// window is loaded.
struct SeenDuringSleep {
    bool loaded = false;
    bool shown = false;
    bool modal = false;
    QString label;
    bool labelShown = false;
    QString caption;
    Qt::WindowFlags flags;
    bool active = false;
};

class WaitMessage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runs inside each fake sleep, so the snapshot shows the window as it is while the text
        // should be on screen.
        sys.onSleep = [this](int) {
            SeenDuringSleep s;
            uzenet& w = Module1::uzenet();
            s.loaded = w.IsLoaded();
            if (s.loaded) {
                s.shown = w.Visible();
                s.modal = w.widget()->isModal();
                s.label = w.ui().Label1->text();
                // The label and its frame must both be shown, or the text would not be visible.
                s.labelShown = platform::isShown(w.ui().Label1) && platform::isShown(w.ui().Frame1);
                s.caption = w.Caption();
                s.flags = w.widget()->windowFlags();
                s.active = platform::Form::activeForm() == &w;
            }
            seen.push_back(s);
        };
    }

    testenv::TempRoot env{false};
    platform::FakeServices& sys = env.services();
    std::vector<SeenDuringSleep> seen;
};

TEST_F(WaitMessage, ShowsTheTextForThreeSecondsThenIsGone)
{
    const QDateTime start = sys.now();
    Module1::ShowMessage(QStringLiteral("Törlés rendben..."));

    // Three sleeps of 1000 ms, and the fake clock moved on by exactly their sum.
    EXPECT_EQ(sys.sleeps, QList<int>({1000, 1000, 1000}));
    EXPECT_EQ(start.msecsTo(sys.now()), 3000);
    EXPECT_FALSE(Module1::uzenet().IsLoaded());
    // MessageText keeps the last text after the window is gone.
    EXPECT_EQ(Module1::MessageText, QStringLiteral("Törlés rendben..."));
    EXPECT_TRUE(sys.boxes.isEmpty());

    ASSERT_EQ(seen.size(), 3u);
    for (const SeenDuringSleep& s : seen) {
        EXPECT_TRUE(s.loaded);
        EXPECT_TRUE(s.shown);
        EXPECT_TRUE(s.modal);
        EXPECT_TRUE(s.active);
        EXPECT_EQ(s.label, QStringLiteral("Törlés rendben..."));
        EXPECT_TRUE(s.labelShown);
        EXPECT_EQ(s.caption, QStringLiteral("Pelvor1"));
        EXPECT_TRUE(s.flags & Qt::WindowTitleHint);
        // Only a title bar: no close, minimise, maximise or system menu, so the window offers no
        // control that would end the wait early.
        EXPECT_FALSE(s.flags & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                                Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint));
    }
}

TEST_F(WaitMessage, EachCallShowsItsOwnTextAndTheCallerIsActiveAgainAfter)
{
    Caller& caller = platform::formInstance<Caller>();
    caller.Show();
    // Show activates the caller once; each message must add one more activation when it returns.
    ASSERT_EQ(caller.activates, 1);

    Module1::ShowMessage(QStringLiteral("első"));
    EXPECT_EQ(caller.activates, 2);
    EXPECT_EQ(platform::Form::activeForm(), &caller);

    Module1::ShowMessage(QStringLiteral("második"));
    EXPECT_EQ(caller.activates, 3);
    // Three snapshots per call: seen[0] is the first call's first sleep and seen[5] the second
    // call's last.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].label, QStringLiteral("első"));
    EXPECT_EQ(seen[5].label, QStringLiteral("második"));
    // sleptMs counts both calls, 2 x 3000 ms.
    EXPECT_EQ(sys.sleptMs, 6000);
    EXPECT_FALSE(Module1::uzenet().IsLoaded());
}

// Records the texts the wait window's label had whenever it was actually painted.
class LabelPaints : public QObject {
public:
    // Installed on the whole application so that paint events reaching the label are seen; the
    // destructor removes the filter before the object goes away.
    LabelPaints() { qApp->installEventFilter(this); }
    ~LabelPaints() override { qApp->removeEventFilter(this); }
    LabelPaints(const LabelPaints&) = delete;
    LabelPaints& operator=(const LabelPaints&) = delete;
    QStringList texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            uzenet& w = Module1::uzenet();
            if (w.IsLoaded() && watched == w.ui().Label1)
                texts << w.ui().Label1->text();
        }
        // Returning false passes every event on, so the filter only watches.
        return false;
    }
};

TEST_F(WaitMessage, TheTextIsPaintedBeforeTheWait)
{
    LabelPaints paints;
    QStringList paintedBeforeWait;
    // This hook replaces the fixture's. When the first sleep has been recorded, paints.texts holds
    // what was painted before the wait began.
    sys.onSleep = [&](int) {
        if (sys.sleeps.size() == 1)
            paintedBeforeWait = paints.texts;
    };
    Module1::ShowMessage(QStringLiteral("Törlés rendben..."));
    // A window the window system has not put on the screen yet is not painted at all.
    EXPECT_TRUE(paintedBeforeWait.contains(QStringLiteral("Törlés rendben...")))
        << paintedBeforeWait.join('|').toStdString();
    EXPECT_EQ(sys.sleeps, QList<int>({1000, 1000, 1000}));
    EXPECT_FALSE(Module1::uzenet().IsLoaded());
}

// Wherever the window showing it stands, the message opens centred on it.
TEST_F(WaitMessage, OpensCentredOnTheWindowThatShowsIt)
{
    Caller& caller = platform::formInstance<Caller>();
    QWidget* owner = caller.widget();
    // Two different places, so a window that always opens at one fixed spot cannot pass both.
    for (const QRect& place : {QRect(700, 500, 480, 320), QRect(40, 60, 900, 600)}) {
        SCOPED_TRACE(place.x());
        owner->setGeometry(place);
        caller.Show();
        QPoint centre;
        // The centre is read while the message is up, during its sleeps.
        sys.onSleep = [&](int) { centre = Module1::uzenet().widget()->frameGeometry().center(); };
        Module1::ShowMessage(QStringLiteral("Törlés rendben..."));
        const QPoint off = centre - owner->frameGeometry().center();
        // Its frame's border, unknown before the window is on the screen, aside.
        EXPECT_LE(off.manhattanLength(), 4) << centre.x() << ',' << centre.y();
    }
}

} // namespace
