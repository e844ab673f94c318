// Closing windows at the edges: the close box of a disabled window, and the end
// of the program when the last shown window goes while others are loaded hidden.

#include "support/mainloop.h"
#include "support/testenv.h"

#include "platform/boundary.h"
#include "platform/form.h"
#include "platform/timer.h"

#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <string>

using mainloop::closeBox;
using mainloop::runMainLoop;
using mainloop::settle;
using mainloop::stillRunning;

namespace {

struct CloseUi {
    QPushButton* Command1 = nullptr;
    platform::Timer* Timer1 = nullptr;
};

class CloseForm : public platform::FormWithUi<CloseUi> {
public:
    int loads = 0;
    int unloads = 0;
    std::function<void()> onLoad;
    std::function<void()> onUnload;
    std::function<void()> onTick;

protected:
    void createControls(QWidget* window) override
    {
        m_ui = std::make_unique<CloseUi>();
        auto* layout = new QVBoxLayout(window);
        m_ui->Command1 = new QPushButton(QStringLiteral("Bezár"), window);
        layout->addWidget(m_ui->Command1);
        m_ui->Timer1 = new platform::Timer(window);
        connect(m_ui->Timer1, &platform::Timer::tick, this, [this] {
            if (onTick)
                onTick();
        });
    }
    void Form_Load() override
    {
        ++loads;
        if (onLoad)
            onLoad();
    }
    void Form_Unload(int& cancel) override
    {
        (void)cancel;
        ++unloads;
        if (onUnload)
            onUnload();
    }
};

// The main window, the window it opens, and one loaded without being shown.
class MainForm : public CloseForm {};
class ChildForm : public CloseForm {};
class HiddenForm : public CloseForm {};
class LoginForm : public CloseForm {};

MainForm& mainForm() { return platform::formInstance<MainForm>(); }
ChildForm& childForm() { return platform::formInstance<ChildForm>(); }
HiddenForm& hiddenForm() { return platform::formInstance<HiddenForm>(); }
LoginForm& loginForm() { return platform::formInstance<LoginForm>(); }

class FormClose : public ::testing::Test {
protected:
    void SetUp() override { settle(); }
    testenv::TempRoot env{false};
};

TEST_F(FormClose, CloseBoxOfADisabledWindowIsRefusedUntilItIsEnabledAgain)
{
    mainForm().Show();
    childForm().Show();
    mainForm().setEnabled(false);

    closeBox(mainForm());
    EXPECT_TRUE(mainForm().Visible());
    EXPECT_EQ(mainForm().unloads, 0);
    // The same through the widget's own close.
    mainForm().widget()->close();
    EXPECT_TRUE(mainForm().Visible());
    EXPECT_EQ(mainForm().unloads, 0);

    // The program's own unload of a disabled window still goes.
    childForm().setEnabled(false);
    EXPECT_TRUE(childForm().Unload());
    EXPECT_FALSE(childForm().IsLoaded());

    mainForm().setEnabled(true);
    closeBox(mainForm());
    EXPECT_FALSE(mainForm().IsLoaded());
    EXPECT_EQ(mainForm().unloads, 1);
}

TEST_F(FormClose, WindowDisabledByAnotherIsGivenBackNotReloaded)
{
    // The details window over the processing window, the list over the main window.
    childForm().onLoad = [] { mainForm().setEnabled(false); };
    childForm().onUnload = [] { mainForm().setEnabled(true); };
    mainForm().Show();
    childForm().Show();
    QWidget* mainWindow = mainForm().widget();

    closeBox(mainForm());
    closeBox(childForm());
    EXPECT_FALSE(childForm().IsLoaded());
    EXPECT_TRUE(mainForm().Visible());
    EXPECT_TRUE(mainForm().Enabled());
    EXPECT_EQ(mainForm().widget(), mainWindow);
    EXPECT_EQ(mainForm().loads, 1);
    EXPECT_EQ(mainForm().unloads, 0);
}

TEST_F(FormClose, ClosingTheLastShownWindowEndsTheProgramWhateverIsLoadedHidden)
{
    hiddenForm().setEnabled(false); // loaded by the touch, never shown
    mainForm().Show();
    childForm().Show();
    QTimer::singleShot(0, [] {
        closeBox(childForm());
        closeBox(mainForm());
    });
    EXPECT_EQ(runMainLoop(3000, stillRunning), 0);
    EXPECT_TRUE(hiddenForm().IsLoaded());
    EXPECT_FALSE(hiddenForm().Visible());
}

TEST_F(FormClose, ProgramGoesOnWhileAWindowIsShown)
{
    hiddenForm().Load();
    mainForm().Show();
    childForm().Show();
    QTimer::singleShot(0, [] { closeBox(childForm()); });
    EXPECT_EQ(runMainLoop(300, stillRunning), stillRunning);
    EXPECT_TRUE(mainForm().Visible());

    // A handler that unloads its window and shows another leaves the program running.
    QObject::connect(mainForm().ui().Command1, &QPushButton::clicked, &mainForm(), [] {
        platform::guarded([] {
            mainForm().Unload();
            childForm().Show();
        });
    });
    QTimer::singleShot(0, [] { mainForm().ui().Command1->click(); });
    EXPECT_EQ(runMainLoop(300, stillRunning), stillRunning);
    EXPECT_TRUE(childForm().Visible());
}

TEST_F(FormClose, WindowShownAfterAModalLoginKeepsTheProgramRunning)
{
    // The login shown modally from the main window's load, before the main window is shown.
    loginForm().onLoad = [] {
        loginForm().ui().Timer1->setInterval(1);
        loginForm().ui().Timer1->setEnabled(true);
    };
    loginForm().onTick = [] { loginForm().Unload(); };
    mainForm().onLoad = [] { loginForm().Show(true); };
    QTimer::singleShot(0, [] { platform::guarded([] { mainForm().Show(); }); });
    EXPECT_EQ(runMainLoop(500, stillRunning), stillRunning);
    EXPECT_FALSE(loginForm().IsLoaded());
    EXPECT_TRUE(mainForm().Visible());
}

TEST_F(FormClose, ModalWindowClosedWithNothingElseShownEndsTheProgram)
{
    hiddenForm().Load();
    QTimer::singleShot(0, [] {
        platform::guarded([] {
            QTimer::singleShot(0, [] { closeBox(loginForm()); });
            loginForm().Show(true);
        });
    });
    EXPECT_EQ(runMainLoop(3000, stillRunning), 0);
    EXPECT_FALSE(loginForm().IsLoaded());
}

} // namespace
