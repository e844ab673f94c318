#include "support/testenv.h"

#include "platform/boundary.h"
#include "platform/errors.h"
#include "platform/form.h"
#include "platform/timer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <string>
#include <vector>

using platform::Form;
using platform::ProgramEnded;

namespace {

struct TestUi {
    QPushButton* Command1 = nullptr;
    QLineEdit* Text1 = nullptr;
    QGroupBox* Frame1 = nullptr;
    QLabel* Label1 = nullptr;
    platform::Timer* Timer1 = nullptr;
};

std::vector<std::string> g_journal;

// A window that counts its events and lets a test plug into them.
class TestForm : public platform::FormWithUi<TestUi> {
public:
    explicit TestForm(std::string name) : m_name(std::move(name)) {}

    int loads = 0;
    int activates = 0;
    int unloads = 0;
    int clicks = 0;
    int cancelUnload = 0;
    QString kept; // a variable of the window's own
    std::function<void()> onLoad;
    std::function<void()> onActivate;
    std::function<void()> onUnload;
    std::function<void()> onClick;
    std::function<void()> onTick;
    platform::OpenerUse use = platform::OpenerUse::GivenBackOnClose;
    using Form::takeOpener;

protected:
    platform::OpenerUse openerUse() const override { return use; }
    void createControls(QWidget* window) override
    {
        m_ui = std::make_unique<TestUi>();
        auto* layout = new QVBoxLayout(window);
        m_ui->Command1 = new QPushButton(QStringLiteral("OK"), window);
        m_ui->Text1 = new QLineEdit(window);
        m_ui->Frame1 = new QGroupBox(QStringLiteral("keret"), window);
        m_ui->Label1 = new QLabel(m_ui->Frame1);
        m_ui->Timer1 = new platform::Timer(window);
        layout->addWidget(m_ui->Command1);
        layout->addWidget(m_ui->Text1);
        layout->addWidget(m_ui->Frame1);
        connect(m_ui->Command1, &QPushButton::clicked, this, [this] {
            platform::guarded([this] {
                ++clicks;
                if (onClick)
                    onClick();
            });
        });
        connect(m_ui->Timer1, &platform::Timer::tick, this, [this] {
            if (onTick)
                onTick();
        });
    }
    void Form_Load() override
    {
        ++loads;
        g_journal.push_back(m_name + ".load");
        if (onLoad)
            onLoad();
    }
    void Form_Activate() override
    {
        ++activates;
        g_journal.push_back(m_name + ".activate");
        if (onActivate)
            onActivate();
    }
    void Form_Unload(int& cancel) override
    {
        ++unloads;
        g_journal.push_back(m_name + ".unload");
        if (onUnload)
            onUnload();
        cancel = cancelUnload;
    }

private:
    std::string m_name;
};

// One instance per window class, as the program keeps them.
class FormA : public TestForm {
public:
    FormA() : TestForm("A") {}
};
class FormB : public TestForm {
public:
    FormB() : TestForm("B") {}
};
class FormC : public TestForm {
public:
    FormC() : TestForm("C") {}
};

FormA& A() { return platform::formInstance<FormA>(); }
FormB& B() { return platform::formInstance<FormB>(); }
FormC& C() { return platform::formInstance<FormC>(); }

void deleteDeferred() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Processes events until the condition holds or a generous deadline passes.
bool processEventsUntil(const std::function<bool()>& done, int deadlineMs = 5000)
{
    QDeadlineTimer deadline(deadlineMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Lets every pending window-system report and queued call through.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

class Forms : public ::testing::Test {
protected:
    void SetUp() override { g_journal.clear(); }
    testenv::TempRoot env{false};
};

TEST_F(Forms, FirstTouchLoadsOnceWithoutShowing)
{
    EXPECT_FALSE(A().IsLoaded());
    EXPECT_FALSE(A().Visible()); // reading these does not load
    EXPECT_EQ(A().loads, 0);

    A().ui().Text1->setText(QStringLiteral("x"));
    EXPECT_TRUE(A().IsLoaded());
    EXPECT_FALSE(A().Visible());
    EXPECT_EQ(A().loads, 1);
    EXPECT_EQ(A().activates, 0);

    // Every later touch uses the same window.
    QLineEdit* text = A().ui().Text1;
    A().setCaption(QStringLiteral("Pelvor1"));
    EXPECT_EQ(A().ui().Text1, text);
    EXPECT_EQ(A().Caption(), QStringLiteral("Pelvor1"));
    EXPECT_EQ(A().loads, 1);

    // Any property touch loads, e.g. the enabled state.
    EXPECT_TRUE(B().Enabled());
    EXPECT_EQ(B().loads, 1);
    EXPECT_FALSE(B().Visible());
}

TEST_F(Forms, UnloadDropsControlsKeepsVariablesAndReloadRunsLoadAgain)
{
    A().Show();
    A().kept = QStringLiteral("megmarad");
    A().ui().Text1->setText(QStringLiteral("beírt"));
    QPointer<QLineEdit> oldText = A().ui().Text1;
    QPointer<QWidget> oldWindow = A().widget();

    EXPECT_TRUE(A().Unload());
    EXPECT_FALSE(A().IsLoaded());
    EXPECT_FALSE(A().Visible());
    EXPECT_EQ(A().unloads, 1);
    deleteDeferred();
    EXPECT_TRUE(oldText.isNull());
    EXPECT_TRUE(oldWindow.isNull());
    EXPECT_EQ(A().kept, QStringLiteral("megmarad"));

    // The next touch loads a new window with fresh controls.
    EXPECT_EQ(A().ui().Text1->text(), QString());
    EXPECT_EQ(A().loads, 2);
    EXPECT_EQ(A().kept, QStringLiteral("megmarad"));

    // Unloading an unloaded window does nothing.
    A().Unload();
    EXPECT_EQ(A().unloads, 2);
    EXPECT_TRUE(A().Unload());
    EXPECT_EQ(A().unloads, 2);
}

TEST_F(Forms, UnloadFromItsOwnButtonLeavesNoHandlerBehind)
{
    A().Show();
    A().onClick = [] { A().Unload(); };
    A().ui().Timer1->setInterval(1);
    int ticks = 0;
    A().onTick = [&] { ++ticks; };
    QPushButton* button = A().ui().Command1;

    button->click(); // the handler unloads the window under its own button
    EXPECT_FALSE(A().IsLoaded());
    EXPECT_EQ(A().clicks, 1);

    // Until it is deleted the old button still exists, but runs nothing of the form.
    button->click();
    EXPECT_EQ(A().clicks, 1);
    EXPECT_EQ(A().loads, 1); // and nothing touched the window again
    // Nor does its timer tick.
    settle();
    EXPECT_EQ(ticks, 0);
    deleteDeferred();
}

TEST_F(Forms, UnloadInsideFormUnloadIsNotRepeated)
{
    // The way an exit button's steps run again from the closing.
    A().Show();
    A().onUnload = [] { A().Unload(); };
    EXPECT_TRUE(A().Unload());
    EXPECT_EQ(A().unloads, 1);
    EXPECT_FALSE(A().IsLoaded());
}

TEST_F(Forms, ShowActivatesOnlyWhenNotAlreadyActive)
{
    A().Show();
    EXPECT_EQ(A().activates, 1);
    EXPECT_EQ(Form::activeForm(), &A());
    A().Show(); // a second show of the active window only brings it forward
    EXPECT_EQ(A().activates, 1);

    B().Show();
    EXPECT_EQ(B().activates, 1);
    EXPECT_EQ(Form::activeForm(), &B());
    // Coming back to A by showing it again is an activation.
    A().Show();
    EXPECT_EQ(A().activates, 2);
    EXPECT_EQ(g_journal, (std::vector<std::string>{"A.load", "A.activate", "B.load", "B.activate", "A.activate"}));
}

TEST_F(Forms, ActivationReturnsToThePreviousFormWhenTheActiveOneGoes)
{
    A().Show();
    B().Show();
    B().Unload();
    EXPECT_EQ(Form::activeForm(), &A());
    EXPECT_EQ(A().activates, 2);

    B().Show();
    B().Hide();
    EXPECT_EQ(Form::activeForm(), &A());
    EXPECT_EQ(A().activates, 3);

    // A window that is not the active one goes without activating anything.
    B().Show();
    A().activate(); // as a click on A's window
    EXPECT_EQ(A().activates, 4);
    B().Unload();
    EXPECT_EQ(A().activates, 4);
    EXPECT_EQ(Form::activeForm(), &A());
}

TEST_F(Forms, ActivationSkipsDisabledAndHiddenForms)
{
    A().Show();
    B().Show();
    C().Show();
    A().setEnabled(false); // as the main window while another one is open
    B().Hide();
    C().Unload();
    EXPECT_EQ(Form::activeForm(), nullptr);
    EXPECT_EQ(A().activates, 1);
    EXPECT_EQ(B().activates, 1);
}

TEST_F(Forms, ActivationReturnsAfterTheReturningFormsOwnHandlerRuns)
{
    // The skip flag of a window that opens another one: set after the show,
    // consumed by the return.
    int skip = 0;
    int setUps = 0;
    A().onActivate = [&] {
        if (skip == 1) {
            skip = 0;
            return;
        }
        ++setUps;
    };
    A().Show();
    A().onClick = [&] {
        B().Show();
        skip = 1;
    };
    A().ui().Command1->click();
    EXPECT_EQ(Form::activeForm(), &B());
    B().ui().Command1->click(); // nothing
    B().onClick = [] { B().Unload(); };
    B().ui().Command1->click();
    EXPECT_EQ(Form::activeForm(), &A());
    EXPECT_EQ(skip, 0);
    EXPECT_EQ(setUps, 1);
    // The following return sets the window up again.
    B().Show();
    B().Unload();
    EXPECT_EQ(setUps, 2);
}

TEST_F(Forms, MessageBoxesNeverCountAsActivation)
{
    A().Show();
    A().onClick = [this] {
        env.services().msgBox(QStringLiteral("szöveg"), platform::Msg::OkOnly, QStringLiteral("HIBA!"));
    };
    A().ui().Command1->click();
    settle();
    EXPECT_EQ(env.services().boxes.size(), 1);
    EXPECT_EQ(A().activates, 1);

    // A real box comes and goes: the window system hands activation back to A,
    // which was the active form all along.
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    QMessageBox::information(A().widget(), QStringLiteral("Pelvor1"), QStringLiteral("szöveg"));
    settle();
    EXPECT_EQ(A().activates, 1);
    EXPECT_EQ(Form::activeForm(), &A());
}

TEST_F(Forms, WindowSystemActivationCountsOnlyForTheWindowStillActive)
{
    A().Show();
    B().Show();
    settle(); // the late reports of A's and then B's activation
    EXPECT_EQ(A().activates, 1);
    EXPECT_EQ(B().activates, 1);
    EXPECT_EQ(Form::activeForm(), &B());

    // A click on A's window.
    A().widget()->activateWindow();
    ASSERT_TRUE(processEventsUntil([] { return Form::activeForm() == &A(); }));
    EXPECT_EQ(A().activates, 2);

    // A disabled window is not activated by the window system.
    B().setEnabled(false);
    B().widget()->activateWindow();
    settle();
    EXPECT_EQ(Form::activeForm(), &A());
    EXPECT_EQ(B().activates, 1);
}

TEST_F(Forms, ModalShowReturnsAtOnceWhenActivationUnloadsTheForm)
{
    A().Show();
    B().onActivate = [] { B().Unload(); };
    B().Show(true);
    EXPECT_FALSE(B().IsLoaded());
    EXPECT_EQ(B().unloads, 1);
    EXPECT_EQ(Form::activeForm(), &A());
    EXPECT_EQ(A().activates, 2);
}

TEST_F(Forms, ModalShowRunsUntilTheFormUnloadsOrHides)
{
    A().Show();
    bool ranInsideLoop = false;
    QTimer::singleShot(0, [&] {
        platform::guarded([&] {
            ranInsideLoop = B().Visible() && B().widget()->isModal();
            B().ui().Command1->click();
        });
    });
    B().onClick = [] { B().Unload(); };
    B().Show(true);
    EXPECT_TRUE(ranInsideLoop);
    EXPECT_FALSE(B().IsLoaded());
    EXPECT_EQ(Form::activeForm(), &A());

    // Hiding ends it too; the window stays loaded and is no longer modal.
    QTimer::singleShot(0, [] { platform::guarded([] { B().Hide(); }); });
    B().Show(true);
    EXPECT_TRUE(B().IsLoaded());
    EXPECT_FALSE(B().Visible());
    EXPECT_FALSE(B().widget()->isModal());
    B().Show();
    EXPECT_FALSE(B().widget()->isModal());
}

TEST_F(Forms, ModalShowDrivenByItsOwnTimer)
{
    B().onLoad = [] {
        B().ui().Timer1->setInterval(1);
        B().ui().Timer1->setEnabled(true);
    };
    int ticks = 0;
    B().onTick = [&] {
        if (++ticks == 3)
            B().Unload();
    };
    B().Show(true);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(B().IsLoaded());
}

TEST_F(Forms, ProgramEndInsideAModalLoopReachesTheCallerOfShow)
{
    // From a timer tick of the modal window.
    B().onLoad = [] { B().ui().Timer1->setInterval(1); };
    B().onTick = [this] { env.services().endProgram(3); };
    try {
        B().Show(true);
        ADD_FAILURE() << "Show returned although the program ended";
    } catch (const ProgramEnded& e) {
        EXPECT_EQ(e.exitCode, 3);
    }
    EXPECT_FALSE(platform::hasPendingEnd());
    B().onTick = nullptr;

    // From two modal windows deep: both loops are left.
    C().onActivate = [this] {
        QTimer::singleShot(0, [this] { platform::guarded([this] { env.services().endProgram(4); }); });
    };
    QTimer::singleShot(0, [] { platform::guarded([] { C().Show(true); }); });
    A().onActivate = nullptr;
    try {
        A().Show(true);
        ADD_FAILURE() << "Show returned although the program ended";
    } catch (const ProgramEnded& e) {
        EXPECT_EQ(e.exitCode, 4);
    }
    EXPECT_FALSE(platform::hasPendingEnd());
}

TEST_F(Forms, CloseBoxRunsFormUnloadWhichMayCancel)
{
    A().Show();
    B().Show();
    B().cancelUnload = 1;
    B().widget()->close();
    EXPECT_EQ(B().unloads, 1);
    EXPECT_TRUE(B().IsLoaded());
    EXPECT_TRUE(B().Visible());
    EXPECT_EQ(Form::activeForm(), &B());

    B().cancelUnload = 0;
    B().widget()->close();
    EXPECT_EQ(B().unloads, 2);
    EXPECT_FALSE(B().IsLoaded());
    EXPECT_EQ(Form::activeForm(), &A());

    // The close box of a modal window ends its Show.
    QTimer::singleShot(0, [] { B().widget()->close(); });
    B().Show(true);
    EXPECT_FALSE(B().IsLoaded());
}

TEST_F(Forms, AnErrorInAReturningActivationIsReportedNotThrownAtTheUnload)
{
    A().Show();
    B().Show();
    A().onActivate = [] { throw platform::AppError(QStringLiteral("aktiválási hiba")); };
    EXPECT_NO_THROW(B().Unload());
    ASSERT_EQ(env.services().boxes.size(), 1);
    EXPECT_EQ(env.services().boxes[0].text, QStringLiteral("aktiválási hiba"));
    EXPECT_EQ(env.services().boxes[0].title, QStringLiteral("HIBA!"));
}

TEST_F(Forms, EnabledStateLoadsWithoutShowing)
{
    A().setEnabled(false);
    EXPECT_TRUE(A().IsLoaded());
    EXPECT_FALSE(A().Visible());
    EXPECT_EQ(A().loads, 1);
    EXPECT_EQ(A().activates, 0);
    EXPECT_FALSE(A().Enabled());
    A().Show();
    EXPECT_FALSE(A().Enabled());
    EXPECT_FALSE(A().ui().Command1->isEnabled());
    A().setEnabled(true);
    EXPECT_TRUE(A().ui().Command1->isEnabled());
    // A new load starts enabled.
    A().setEnabled(false);
    A().Unload();
    EXPECT_TRUE(A().Enabled());
}

TEST_F(Forms, ControlShownStateIsItsOwnWhetherOrNotTheWindowIsShown)
{
    TestUi& u = A().ui(); // loaded, never shown
    EXPECT_FALSE(A().Visible());
    EXPECT_TRUE(platform::isShown(u.Command1));
    EXPECT_TRUE(platform::isShown(u.Label1));
    platform::setShown(u.Command1, false);
    EXPECT_FALSE(platform::isShown(u.Command1));
    platform::setShown(u.Command1, true);
    EXPECT_TRUE(platform::isShown(u.Command1));

    // A control inside a hidden frame keeps its own setting.
    platform::setShown(u.Frame1, false);
    EXPECT_FALSE(platform::isShown(u.Frame1));
    EXPECT_TRUE(platform::isShown(u.Label1));

    // Showing the window does not change what the controls say.
    platform::setShown(u.Command1, false);
    A().Show();
    EXPECT_FALSE(platform::isShown(u.Command1));
    EXPECT_FALSE(u.Command1->isVisible());
    EXPECT_TRUE(platform::isShown(u.Text1));
    EXPECT_TRUE(platform::isShown(u.Label1));
    EXPECT_FALSE(u.Label1->isVisible());
    // The window itself reads as shown only when it is.
    EXPECT_TRUE(platform::isShown(A().widget()));
    A().Hide();
    EXPECT_FALSE(platform::isShown(A().widget()));
}

TEST_F(Forms, TheMainLoopEndsWhenTheLastShownWindowIsUnloaded)
{
    // A window still shown keeps the program running.
    B().Show();
    A().Show();
    QTimer::singleShot(0, [] { A().Unload(); });
    QTimer::singleShot(300, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), 7);

    QTimer::singleShot(0, [] { B().Unload(); });
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(9); });
    safety.start(10000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

TEST_F(Forms, DestroyingAllFormsStartsAnew)
{
    A().Show();
    A().kept = QStringLiteral("régi");
    platform::destroyAllForms();
    EXPECT_EQ(Form::activeForm(), nullptr);
    EXPECT_FALSE(A().IsLoaded());
    EXPECT_EQ(A().kept, QString());
    EXPECT_EQ(A().loads, 0);
}

// A window opened from another: when the opener becomes unusable and whether
// it is usable again after each way of closing.
struct OpenerCase {
    const char* name;
    platform::OpenerUse use;
    bool takenAtActivation; // the window takes it itself
    bool closedByBox;
    bool disabledWhileShown;
    bool enabledAfterClose;
};

class Opener : public Forms, public ::testing::WithParamInterface<OpenerCase> {};

TEST_P(Opener, IsTakenWhileTheWindowIsShownAndGivenBackAsItsUseSays)
{
    const OpenerCase& c = GetParam();
    A().Show();
    B().use = c.use;
    if (c.takenAtActivation)
        B().onActivate = [] { B().takeOpener(); };
    bool usableAtLoad = true;
    B().onLoad = [&usableAtLoad] { usableAtLoad = A().Enabled(); };
    B().setOpener(A());
    B().Show();
    EXPECT_EQ(A().Enabled(), !c.disabledWhileShown);
    EXPECT_EQ(usableAtLoad, c.use != platform::OpenerUse::TakenFromLoad) << "taken before the window's own load";
    if (c.closedByBox)
        B().widget()->close();
    else
        B().Unload();
    EXPECT_FALSE(B().IsLoaded());
    EXPECT_EQ(A().Enabled(), c.enabledAfterClose);
}

// The opener of a window that leaves it usable may have been disabled by itself.
TEST_F(Forms, AWindowGivenBackOnItsExitOnlyLeavesAnOpenerThatDisabledItselfByItsCloseBox)
{
    A().Show();
    B().use = platform::OpenerUse::GivenBackOnExitOnly;
    B().setOpener(A());
    A().setEnabled(false);
    B().Show();
    B().widget()->close();
    EXPECT_FALSE(A().Enabled());
}

using platform::OpenerUse;
INSTANTIATE_TEST_SUITE_P(
    Forms, Opener,
    ::testing::Values(OpenerCase{"FromLoadByProgram", OpenerUse::TakenFromLoad, false, false, true, true},
                      OpenerCase{"FromLoadByBox", OpenerUse::TakenFromLoad, false, true, true, true},
                      OpenerCase{"AtActivationByProgram", OpenerUse::GivenBackOnClose, true, false, true, true},
                      OpenerCase{"AtActivationByBox", OpenerUse::GivenBackOnClose, true, true, true, true},
                      OpenerCase{"NeverTakenByBox", OpenerUse::GivenBackOnClose, false, true, false, true},
                      OpenerCase{"ExitOnlyByProgram", OpenerUse::GivenBackOnExitOnly, true, false, true, true},
                      OpenerCase{"ExitOnlyByBox", OpenerUse::GivenBackOnExitOnly, true, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Taking the opener loads it unseen, as the first activation of a window
// started on its own does; giving it back never loads it again.
TEST_F(Forms, TakingAnOpenerLoadsItUnseenAndGivingItBackLeavesAnUnloadedOneAlone)
{
    B().use = platform::OpenerUse::TakenFromLoad;
    B().setOpener(A());
    B().Show();
    EXPECT_TRUE(A().IsLoaded());
    EXPECT_FALSE(A().Visible());
    EXPECT_FALSE(A().Enabled());
    EXPECT_EQ(g_journal, (std::vector<std::string>{"A.load", "B.load", "B.activate"}));

    A().Unload();
    B().Unload();
    EXPECT_FALSE(A().IsLoaded());
    EXPECT_EQ(A().loads, 1);
}

} // namespace
