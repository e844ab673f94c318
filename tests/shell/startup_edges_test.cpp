// The program's windows at their edges: close boxes of windows that wait for
// another, and the end of the program when its last shown window closes.

#include "support/mainloop.h"
#include "support/testenv.h"

#include "common/encoding.h"
#include "common/module1.h"
#include "platform/boundary.h"
#include "platform/datacontrol.h"
#include "platform/dbgrid.h"
#include "reporting/feldolgozas.h"
#include "reporting/lista.h"
#include "reporting/reszletek.h"
#include "shell/belepo.h"
#include "shell/fo00.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {

using mainloop::closeBox;
using mainloop::runMainLoop;
using mainloop::settle;
using mainloop::stillRunning;

class WindowEdges : public ::testing::Test {
protected:
    void SetUp() override
    {
        settle();
        env.exec(QString::fromUtf8("INSERT INTO sw_torzs (\"azonositó\", neve, belepo) VALUES ('HU12345678-0001', "
                                   "'Szamlazo', ?)"),
                 {Module1::EncodeStoredPassword(QStringLiteral("titok"))});
        env.exec("INSERT INTO felhasznalok (fnev_rov, nav_szerv) VALUES ('ceg1', 'http://127.0.0.1:1/')");
        env.exec("INSERT INTO szamlak (rovid_nev, transactionId, valasz_azonnal, feldolg_statusz, \"index\", kuld_ido) "
                 "VALUES ('S', 'T-S', 'OK', 'DONE', 1, '2026-12-12 09:00:00')");
        env.writeFile("mappa4/S_CR.xml", "<a/>\r\n");
    }

    // Starts by hand as the account without login; the main window is shown.
    void startByHand()
    {
        sys.setUser("dmorv");
        Module1::Main({});
        ASSERT_TRUE(Module1::fo00().Visible());
    }

    // The accepted list, and the details of its first row (which loads the processing window hidden).
    void openListAndDetails()
    {
        Module1::fo00().c11_Click();
        platform::DBGrid* grid = Module1::lista().ui().DBGrid1;
        grid->setCurrentIndex(grid->model()->index(0, 1));
        Module1::lista().DBGrid1_DblClick();
        ASSERT_TRUE(Module1::reszletek().Visible());
    }

    testenv::TempRoot env;
    platform::FakeServices& sys = env.services();
};

TEST_F(WindowEdges, DisabledMainWindowKeepsItsCloseBoxShutWhileTheListIsOpen)
{
    startByHand();
    QPointer<QWidget> mainWindow = Module1::fo00().widget();
    Module1::fo00().c11_Click();
    closeBox(Module1::fo00());
    EXPECT_TRUE(Module1::fo00().Visible());

    Module1::lista().ui().SSCommand1->click(); // "Kilépés"
    EXPECT_EQ(Module1::fo00().widget(), mainWindow.data()) << "the main window was loaded again";
    EXPECT_TRUE(Module1::fo00().Enabled());
    EXPECT_FALSE(Module1::belepo().IsLoaded());
    EXPECT_TRUE(sys.boxes.isEmpty());
}

TEST_F(WindowEdges, DisabledProcessingWindowKeepsItsCloseBoxShutWhileTheDetailsAreOpen)
{
    startByHand();
    Module1::fo00().a11_Click();
    ASSERT_TRUE(Module1::feldolgozas().Visible());
    Module1::ShowFileDetails(env.path("mappa4/S_CR.xml"), QStringLiteral("S"), 1);
    ASSERT_FALSE(Module1::feldolgozas().Enabled());

    closeBox(Module1::feldolgozas());
    EXPECT_TRUE(Module1::feldolgozas().Visible());
    Module1::reszletek().ui().SSCommand1->click(); // "Bezár"
    EXPECT_TRUE(Module1::feldolgozas().Visible()) << "the processing window came back hidden";
    EXPECT_TRUE(Module1::feldolgozas().Enabled());

    // Enabled again, its close box works as before.
    closeBox(Module1::feldolgozas());
    EXPECT_FALSE(Module1::feldolgozas().IsLoaded());
    EXPECT_TRUE(Module1::fo00().Enabled());
}

TEST_F(WindowEdges, ClosingEveryShownWindowEndsTheProgramThoughTheProcessingWindowIsLoadedHidden)
{
    startByHand();
    openListAndDetails();
    ASSERT_TRUE(Module1::feldolgozas().IsLoaded());
    ASSERT_FALSE(Module1::feldolgozas().Visible());

    QTimer::singleShot(0, [] {
        closeBox(Module1::reszletek());
        closeBox(Module1::lista());
        closeBox(Module1::fo00());
    });
    EXPECT_EQ(runMainLoop(3000, stillRunning), 0);
    EXPECT_FALSE(Module1::fo00().IsLoaded());
    // Closed by its title bar, the main window leaves its running marker.
    EXPECT_TRUE(env.exists("mappa1/FUT.txt"));
}

TEST_F(WindowEdges, ProgramGoesOnWhileTheMainWindowIsShown)
{
    startByHand();
    openListAndDetails();
    QTimer::singleShot(0, [] {
        closeBox(Module1::reszletek());
        closeBox(Module1::lista());
    });
    EXPECT_EQ(runMainLoop(300, stillRunning), stillRunning);
    EXPECT_TRUE(Module1::fo00().Visible());
    EXPECT_TRUE(Module1::fo00().Enabled());
}

TEST_F(WindowEdges, LoginBeforeTheMainWindowIsShownDoesNotEndTheProgram)
{
    // Started inside the main loop, the login is the only window shown until it goes.
    QTimer::singleShot(0, [] {
        QTimer::singleShot(0, [] {
            platform::guarded([] {
                Module1::belepo().ui().Text1->setText(QStringLiteral("titok"));
                Module1::belepo().SSCommand1_Click();
            });
        });
        platform::guarded([] { Module1::Main({}); });
    });
    EXPECT_EQ(runMainLoop(500, stillRunning), stillRunning);
    EXPECT_FALSE(Module1::belepo().IsLoaded());
    EXPECT_TRUE(Module1::fo00().Visible());
    EXPECT_TRUE(Module1::fo00().Enabled());
}

} // namespace
