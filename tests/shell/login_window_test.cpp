// The login window is left only through its buttons, whatever the window
// system asks.

#include "support/mainloop.h"
#include "support/qtprinters.h"
#include "support/testenv.h"

#include "common/encoding.h"
#include "common/module1.h"
#include "platform/boundary.h"
#include "platform/errors.h"
#include "shell/belepo.h"
#include "shell/fo00.h"

#include <QLineEdit>
#include <QTimer>

namespace {

using mainloop::closeBox;

// Each test gets its own TempRoot; Main is started inside the test rather than from a running main
// loop.
class LoginWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        mainloop::settle();
        env.exec(QString::fromUtf8("INSERT INTO sw_torzs (\"azonositó\", neve, belepo) VALUES ('HU12345678-0001', "
                                   "'Szamlazo', ?)"),
                 {Module1::EncodeStoredPassword(QStringLiteral("titok"))});
    }

    // Starts by hand; `step` runs once the modal login window is up. True when the program ended.
    bool startWithLogin(std::function<void(belepo&)> step)
    {
        // A zero timer runs step once Main's modal login loop handles events, with the login
        // window already up.
        QTimer::singleShot(0, [step] { platform::guarded([&] { step(Module1::belepo()); }); });
        try {
            // Main throwing ProgramEnded means the program ended; a normal return means it went on
            // to the main window.
            Module1::Main({});
        } catch (const platform::ProgramEnded&) {
            return true;
        }
        return false;
    }

    testenv::TempRoot env;
    // This reference is set from env, which is declared first and so constructed first.
    platform::FakeServices& sys = env.services();
};

TEST_F(LoginWindow, CloseRequestOfTheWindowSystemIsRefused)
{
    bool stayed = false;
    const bool ended = startWithLogin([&](belepo& login) {
        // As the window manager's close button or Alt+F4 asks it.
        closeBox(login);
        // The close request is sent twice, so refusing it once is not enough.
        closeBox(login);
        stayed = login.IsLoaded() && login.Visible();
        ASSERT_TRUE(stayed);
        EXPECT_FALSE(Module1::fo00().Enabled());
        login.ui().Text1->setText(QStringLiteral("titok"));
        // The right password and "Belépés" must still log in after the refused close requests.
        login.SSCommand1_Click();
    });
    EXPECT_FALSE(ended);
    EXPECT_TRUE(stayed);
    EXPECT_FALSE(Module1::belepo().IsLoaded());
    EXPECT_TRUE(Module1::fo00().Visible());
    EXPECT_TRUE(Module1::fo00().Enabled());
    // No message box was shown at any point.
    EXPECT_TRUE(sys.boxes.isEmpty());
}

TEST_F(LoginWindow, KilepesStillEndsTheProgramAfterARefusedCloseRequest)
{
    const bool ended = startWithLogin([this](belepo& login) {
        // An empty FIND.txt is written so the test can see whether "Kilépés" removes it.
        env.writeFile("mappa1/FIND.txt", "");
        closeBox(login);
        login.SSCommand2_Click();
    });
    EXPECT_TRUE(ended);
    EXPECT_FALSE(Module1::fo00().Visible());
    // The program's end took FIND.txt away.
    EXPECT_FALSE(env.exists("mappa1/FIND.txt"));
}

} // namespace
