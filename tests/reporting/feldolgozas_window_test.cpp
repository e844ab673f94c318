// The processing window itself: set-up, start, stop, the signal rule, markers, exit and closing.

#include "support/processing.h"
#include "support/qtprinters.h"

#include "common/module1.h"
#include "platform/boundary.h"
#include "platform/datacontrol.h"
#include "platform/dbcombo.h"
#include "platform/dbgrid.h"
#include "platform/errors.h"
#include "platform/filelistbox.h"
#include "platform/timer.h"
#include "shell/fo00.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace {

using platform::isShown;
using platform::ProgramEnded;
using processing::ProcessingTest;

// Adds helpers for the window's idle state and for the program ending.
class Window : public ProcessingTest {
protected:
    // Returns true only when f throws ProgramEnded; any other exception still propagates out of
    // the test.
    bool ends(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const ProgramEnded&) {
            return true;
        }
        return false;
    }

    // The idle state left after an activation: the timer is off with interval 0, neither the start
    // nor the stop button is shown, there is no FIND marker, and chaining is "NEM".
    void expectSetUp()
    {
        feldolgozasUi& u = ui();
        EXPECT_FALSE(u.Timer1->Enabled());
        EXPECT_EQ(u.Timer1->Interval(), 0);
        EXPECT_FALSE(isShown(u.SSCommand8));
        EXPECT_FALSE(isShown(u.SSCommand9));
        EXPECT_FALSE(env.exists("mappa1/FIND.txt"));
        EXPECT_EQ(window().ChainEnabled, "NEM");
    }
};

TEST_F(Window, LoadLogsAndActivationSetsTheWindowUp)
{
    // mappa1 gets two invoices and a non-invoice file, and mappa2 gets two leftovers.
    dropInvoice("A_CR.xml");
    dropInvoice("b_MO.xml");
    env.writeFile("mappa1/notes.txt", "x");
    env.writeFile("mappa2/Z_ST.xml", "<z/>");
    env.writeFile("mappa2/Y_CR.xml", "<y/>");
    Module1::fo00().Load();
    // A stale FIND marker is written before opening, and expectSetUp then checks that the
    // activation removed it.
    env.writeFile("mappa1/FIND.txt", "");
    open();

    feldolgozasUi& u = ui();
    EXPECT_EQ(log(), (QStringList{log().value(0), QString::fromUtf8("*********Újra indítás Pelvor1**********")}));
    EXPECT_EQ(window().Caption(), "Pelvor1");
    EXPECT_EQ(u.SSPanel1->text(), QString::fromUtf8("FELDOLGOZÁS"));
    // Both counts are 2, although mappa1 also holds notes.txt and FIND.txt.
    EXPECT_EQ(u.Text1->text(), "2");
    EXPECT_EQ(u.Text2->text(), "2");
    // Text13 names Y_CR.xml from mappa2, and File2 lists Z_ST.xml second.
    EXPECT_EQ(u.Text13->text(), "Y_CR.xml");
    EXPECT_EQ(u.File2->List(1), "Z_ST.xml");
    expectSetUp();
    // The running marker in mappa1 is a copy of FUT.txt in the root folder.
    EXPECT_EQ(env.readFile("mappa1/FUT.txt"), env.readFile("FUT.txt"));
    for (QWidget* w : std::initializer_list<QWidget*>{u.ProgressBar1, u.Frame1, u.Frame2, u.Frame3, u.Frame4, u.Frame5,
                                                      u.Frame6, u.File1, u.Text1, u.SSCommand3})
        EXPECT_FALSE(isShown(w)) << w->objectName().toStdString();
    EXPECT_TRUE(isShown(u.File2));
    // The main window stays disabled while this window is open; the exit tests expect it to be
    // enabled again afterwards.
    EXPECT_FALSE(Module1::fo00().Enabled());
    EXPECT_EQ(window().SkipNextActivate, 0);
    EXPECT_EQ(window().StopRequest, 0);
    // The test frame's defaults.
    EXPECT_EQ(u.Text9->text(), "RIDU788460230");
    EXPECT_EQ(u.Text11->text(), "2021-02-12T09:13:47.974Z");
    // Only the length of Text12's default is checked.
    EXPECT_EQ(u.Text12->text().size(), 88);
    EXPECT_EQ(u.Check1->text(), "Bekapcsolva");
    // The grids' captions by column number.
    EXPECT_EQ(u.DBGrid1->columnCaption(2), QString::fromUtf8("Számla"));
    EXPECT_EQ(u.DBGrid1->columnCaption(7), QString::fromUtf8("Feldolgozás st."));
    // Column 8 has an empty caption.
    EXPECT_EQ(u.DBGrid1->columnCaption(8), "");
    EXPECT_EQ(u.DBGrid2->columnCaption(2), QString::fromUtf8("Üzenet (warn)"));
}

TEST_F(Window, WithoutTaxpayersTheActivationStopsAfterItsBox)
{
    // With no taxpayers, the activation shows one critical box and one beep, writes no FUT marker,
    // and leaves the main window unloaded.
    env.exec("DELETE FROM felhasznalok");
    open();
    ASSERT_EQ(sys.boxes.size(), 1);
    EXPECT_EQ(sys.boxes[0].text, QString::fromUtf8("Hiányos törzsadat! (felhasználók)"));
    EXPECT_EQ(sys.boxes[0].title, "HIBA!");
    EXPECT_EQ(sys.boxes[0].icon(), platform::Msg::Critical);
    EXPECT_EQ(sys.beeps, 1);
    EXPECT_FALSE(env.exists("mappa1/FUT.txt"));
    EXPECT_FALSE(Module1::fo00().IsLoaded());
}

// A text box runs its change handler inside setText, and only when the text differs.
TEST_F(Window, SignalRuleChangeRunsInsideTheWriteOnlyWhenTheTextDiffers)
{
    open();
    feldolgozasUi& u = ui();
    u.Text3->setText("token-1");
    EXPECT_EQ(u.Text15->text(), "token-1");
    // Text15 is overwritten here, so rewriting the same token into Text3 can be seen to leave it
    // alone.
    u.Text15->setText("kept");
    u.Text3->setText("token-1");
    EXPECT_EQ(u.Text15->text(), "kept");
    u.Text3->setText("token-2");
    EXPECT_EQ(u.Text15->text(), "token-2");

    // Text2 without a chain and without a status answer asks for the stop, at once.
    window().StopRequest = 0;
    u.Text2->setText("3");
    EXPECT_EQ(window().StopRequest, 1);
    window().StopRequest = 0;
    // Writing "3" again is not a change, so no handler runs and StopRequest stays 0.
    u.Text2->setText("3");
    EXPECT_EQ(window().StopRequest, 0);
    // A status answer of this run keeps the run going.
    env.writeFile("do.xml", "<x/>");
    u.Text2->setText("0");
    EXPECT_EQ(window().StopRequest, 0);
    // A halted cycle's signals do nothing.
    env.exec("DELETE FROM felhasznalok"); // would fail any step that ran
    QFile::remove(env.path("do.xml"));
    // Deleting the taxpayers would make any step fail if it ran, so an unchanged StopRequest here
    // shows that the halted cycle's handler did nothing.
    window().CycleHalted = true;
    u.Text2->setText("4");
    EXPECT_EQ(window().StopRequest, 0);
}

TEST_F(Window, PickingATaxpayerShowsItsServiceAndTheStart)
{
    open();
    feldolgozasUi& u = ui();
    // An empty pick clears the address box and hides the start button; picking ceg1 shows the
    // authority's server and enables start.
    u.DBCombo1->setText("");
    window().DBCombo1_Click();
    EXPECT_EQ(u.Text14->text(), "");
    EXPECT_FALSE(isShown(u.SSCommand8));
    u.DBCombo1->setText("ceg1");
    window().DBCombo1_Click();
    EXPECT_EQ(u.Text14->text(), authority.navServer());
    EXPECT_TRUE(isShown(u.SSCommand8));
    EXPECT_TRUE(u.SSCommand8->isEnabled());
}

TEST_F(Window, StartAndStopRequestAndTheStopAtTheNextTick)
{
    // Answer files left over from an earlier run are written here, and the start is expected to
    // delete them.
    env.writeFile("av.xml", "<a/>");
    env.writeFile("do.xml", "<d/>");
    env.writeFile("tcs.xml", "<t/>");
    openAndStart();
    feldolgozasUi& u = ui();
    EXPECT_EQ(log().last(), QString::fromUtf8("*********feldolgozás indítása********"));
    EXPECT_EQ(env.readFile("mappa1/FIND.txt"), env.readFile("FIND.txt"));
    EXPECT_FALSE(env.exists("av.xml"));
    EXPECT_FALSE(env.exists("do.xml"));
    EXPECT_FALSE(env.exists("tcs.xml"));
    // Starting copies the address box's server into Module1::NavServer.
    EXPECT_EQ(Module1::NavServer, authority.navServer());
    EXPECT_FALSE(isShown(u.SSCommand8));
    EXPECT_TRUE(isShown(u.SSCommand9));
    EXPECT_FALSE(u.SSCommand2->isEnabled());
    EXPECT_FALSE(u.DBCombo1->isEnabled());
    EXPECT_TRUE(isShown(u.ProgressBar1));
    EXPECT_EQ(u.ProgressBar1->value(), 0);
    EXPECT_TRUE(u.Timer1->Enabled());
    EXPECT_EQ(u.Timer1->Interval(), 1000);
    EXPECT_EQ(window().ChainEnabled, "IGEN");

    // An empty inbox: the tick waits half a second and the run goes on.
    const qint64 before = sys.sleptMs;
    tick();
    // An empty inbox makes the tick sleep 500 ms and stretches the timer from 1000 to 2000.
    EXPECT_EQ(sys.sleptMs - before, 500);
    EXPECT_EQ(u.Timer1->Interval(), 2000);
    EXPECT_TRUE(isShown(u.SSCommand9));

    // Frame3 is forced on to check that the stop button hides it at once.
    platform::setShown(u.Frame3, true);
    window().SSCommand9_Click();
    EXPECT_EQ(log().last(), QString::fromUtf8("*********feldolgozás leáll********"));
    EXPECT_EQ(window().StopRequest, 1);
    EXPECT_EQ(window().ChainEnabled, "NEM");
    EXPECT_FALSE(isShown(u.Frame3));
    // The buttons and the marker change only at the next tick.
    EXPECT_TRUE(isShown(u.SSCommand9));
    EXPECT_TRUE(env.exists("mappa1/FIND.txt"));

    // The next tick completes the stop: the FIND marker is removed, the start, exit and picker
    // come back, the timer is turned off, and StopRequest returns to 0.
    tick();
    EXPECT_FALSE(env.exists("mappa1/FIND.txt"));
    EXPECT_FALSE(isShown(u.SSCommand9));
    EXPECT_TRUE(isShown(u.SSCommand8));
    EXPECT_TRUE(u.SSCommand8->isEnabled());
    EXPECT_TRUE(u.SSCommand2->isEnabled());
    EXPECT_TRUE(u.DBCombo1->isEnabled());
    EXPECT_FALSE(isShown(u.ProgressBar1));
    EXPECT_FALSE(u.Timer1->Enabled());
    EXPECT_EQ(u.Timer1->Interval(), 0);
    EXPECT_EQ(window().StopRequest, 0);
}

// A file whose sending is not known (posted, no transaction) waits until the
// authority can tell what became of it, and so do the ticks; it is named once a minute.
TEST_F(Window, FilesLeftInTheWorkFolderKeepTheTicksWaiting)
{
    env.writeFile("mappa2/OLD_CR.xml", "<o/>");
    // OLD has the TÖRÖL mark and no transaction, which is the case whose sending is not known.
    env.exec("INSERT INTO feldolgozo (szamla_nev, rovid_nev, \"index\", torol, kuld_ido) "
             "VALUES ('OLD_CR.xml', 'OLD', 1, 'TÖRÖL', '2026-11-01 08:00:00')");
    recordPost({"OLD_CR.xml"}, 60);
    // The authority cannot tell: its transaction list is not answered.
    for (int i = 0; i < 4; ++i)
        authority.script(testauthority::Operation::QueryTransactionList, testauthority::Reply::html(500));
    dropInvoice("A_CR.xml");
    openAndStart();
    tick();
    tick();
    // A_CR.xml stays in the inbox, and the intake is never logged while OLD is pending.
    EXPECT_EQ(files("mappa1"), (QStringList{"A_CR.xml", "FIND.txt", "FUT.txt"}));
    EXPECT_EQ(files("mappa2"), QStringList{"OLD_CR.xml"});
    // Asked once, then again only a minute later, not at every tick.
    EXPECT_EQ(authority.requests().size(), 1);
    for (const auto& request : authority.requests())
        EXPECT_EQ(request.operation, testauthority::Operation::QueryTransactionList);
    EXPECT_FALSE(log().contains("Van-e számla"));
    EXPECT_EQ(
        log().filter(QString::fromUtf8("Feladás válasza elveszett, a NAV-tól később újra kérdezve: OLD_CR.xml")).size(),
        1);
    EXPECT_TRUE(ui().Timer1->Enabled());
}

TEST_F(Window, ASkippedActivationOnlyClearsItsFlagTheNextSetsUpAgain)
{
    openAndStart();
    // With the flag set, the first activation only clears it and leaves the running state alone;
    // the second activation falls back to the idle state.
    window().SkipNextActivate = 1;
    Module1::fo00().activate();
    window().activate();
    EXPECT_EQ(window().SkipNextActivate, 0);
    EXPECT_TRUE(ui().Timer1->Enabled());
    EXPECT_TRUE(isShown(ui().SSCommand9));
    EXPECT_TRUE(env.exists("mappa1/FIND.txt"));

    Module1::fo00().activate();
    window().activate();
    expectSetUp();
}

// A halted cycle's intake shows its frame and logs, and touches nothing else.
TEST_F(Window, AnIntakeWhileTheCycleIsHaltedMovesNothingAndLeavesTheTimer)
{
    dropInvoice("A_CR.xml");
    openAndStart();
    feldolgozasUi& u = ui();
    // The list is refreshed so the intake could see A_CR.xml if it ran.
    u.File1->Refresh();
    window().CycleHalted = true;
    const int progress = u.ProgressBar1->value();
    window().SSCommand4_Click();

    EXPECT_TRUE(isShown(u.Frame2));
    EXPECT_EQ(log().last(), "Van-e számla");
    EXPECT_TRUE(u.Timer1->Enabled());
    EXPECT_EQ(u.Timer1->Interval(), 1000);
    // The progress, the folders and the queue are unchanged, so the halted intake only showed its
    // frame and logged.
    EXPECT_EQ(u.ProgressBar1->value(), progress);
    EXPECT_EQ(files("mappa1"), (QStringList{"A_CR.xml", "FIND.txt", "FUT.txt"}));
    EXPECT_TRUE(files("mappa2").isEmpty());
    EXPECT_TRUE(queue("sorsz").isEmpty());
}

// The steps pressed by hand outside a run: the send step's wrapper ends once the
// identifier is there, and nothing starts the status step while chaining is off.
TEST_F(Window, SendStepsByHandOutsideARunStopAtTheTransactionId)
{
    dropInvoice("A_CR.xml");
    open();
    // The settings for ceg1 are loaded directly, because no taxpayer was picked through the
    // window.
    Module1::LoadSettings("ceg1");
    feldolgozasUi& u = ui();
    u.File1->Refresh();
    window().SSCommand4_Click();
    ASSERT_EQ(files("mappa2"), QStringList{"A_CR.xml"});
    // The step before sending puts OK in Text6 without contacting the authority.
    window().SSCommand5_Click();
    ASSERT_EQ(u.Text6->text(), "OK");
    EXPECT_EQ(authority.requestCount(testauthority::Operation::ManageInvoice), 0);

    const qint64 before = sys.sleptMs;
    // The send wrapper makes one ManageInvoice request, sleeps 2000 ms in all, stores the
    // transaction id in Text16 and in the queue, and asks for no status because chaining is off.
    window().Command2_Click();
    EXPECT_EQ(authority.requestCount(testauthority::Operation::ManageInvoice), 1);
    EXPECT_EQ(authority.requestCount(testauthority::Operation::QueryTransactionStatus), 0);
    EXPECT_FALSE(u.Text16->text().isEmpty());
    EXPECT_EQ(sys.sleptMs - before, 2000);
    EXPECT_EQ(logFrom("Token OK!").filter("Http - ").size(), 1);
    EXPECT_TRUE(log().filter(QString::fromUtf8("http kérés leáll")).isEmpty());
    EXPECT_FALSE(window().CycleHalted);
    EXPECT_EQ(queue("valasz_azonnal"), QStringList{"OK"});
    EXPECT_EQ(queue("transactionId"), QStringList{u.Text16->text()});
}

TEST_F(Window, ProgressStepsWrapToFive)
{
    open();
    // Chaining is turned off, so the intake is expected to make just its own two progress steps.
    window().ChainEnabled = "NEM";
    ui().ProgressBar1->setValue(84);
    window().SSCommand4_Click(); // an empty inbox: two progress steps
    // Each step adds 5, so 84 goes to 89 and then 94.
    EXPECT_EQ(ui().ProgressBar1->value(), 94);
    window().SSCommand4_Click();
    // From 94, one step reaches 99, and the step that would pass 100 restarts at 5, so the bar
    // ends at 10.
    EXPECT_EQ(ui().ProgressBar1->value(), 10);
}

// stopPending decides whether a stop request is already waiting when the END marker is found.
struct EndCase {
    const char* name;
    bool stopPending;
};
// Lets gtest print a case by its name.
void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

class EndMarker : public Window, public ::testing::WithParamInterface<EndCase> {};

// An END marker in mappa1 ends the program at the next tick whether or not a stop is pending, and
// every file in mappa1 is removed.
TEST_P(EndMarker, EndsTheProgramAtTheNextPassWithTheMarkersGone)
{
    openAndStart();
    window().StopRequest = GetParam().stopPending ? 1 : 0;
    env.writeFile("mappa1/END.txt", "");
    EXPECT_TRUE(ends([&] { tick(); }));
    EXPECT_EQ(files("mappa1"), QStringList{});
    EXPECT_FALSE(isShown(ui().ProgressBar1));
}

// The case names become the test names, so they must stay unique and valid as identifiers.
INSTANTIATE_TEST_SUITE_P(Tick, EndMarker,
                         ::testing::Values(EndCase{"WhileRunning", false}, EndCase{"WhileAStopIsPending", true}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST_F(Window, EndMarkerLeftDuringACycleEndsTheProgramAfterIt)
{
    dropInvoice("A_CR.xml");
    openAndStart();
    // The END marker appears during the tick's first sleep and is written only once.
    sys.onSleep = [&](int) {
        if (!env.exists("mappa1/END.txt"))
            env.writeFile("mappa1/END.txt", "");
    };
    EXPECT_TRUE(ends([&] { tick(); }));
    // The cycle still finishes before the program ends: A is archived and its three files are in
    // mappa4.
    EXPECT_EQ(archive("rovid_nev"), QStringList{"A"});
    EXPECT_EQ(files("mappa4").size(), 3);
    EXPECT_EQ(files("mappa1"), QStringList{});
}

TEST_F(Window, ExitInInteractiveModeClosesTheWindowAndFreesTheMainWindow)
{
    // The run is stopped and completed by a tick before the exit button is pressed.
    openAndStart();
    tick();
    window().SSCommand9_Click();
    tick();
    window().SSCommand2_Click();
    EXPECT_FALSE(window().IsLoaded());
    EXPECT_TRUE(Module1::fo00().Enabled());
    EXPECT_FALSE(env.exists("mappa1/FIND.txt"));
    // An interactive exit removes FIND but keeps the FUT marker.
    EXPECT_TRUE(env.exists("mappa1/FUT.txt"));
}

TEST_F(Window, CloseBoxDuringARunWithTheRunningMarkerRunsTheExitSteps)
{
    openAndStart();
    window().widget()->close();
    EXPECT_FALSE(window().IsLoaded());
    EXPECT_TRUE(Module1::fo00().Enabled());
    EXPECT_FALSE(env.exists("mappa1/FIND.txt"));
}

TEST_F(Window, CloseBoxDuringARunWithoutTheRunningMarkerOnlyRequestsTheStop)
{
    openAndStart();
    // Without the FUT marker, closing only logs the stop and sets StopRequest, although the window
    // still unloads.
    QFile::remove(env.path("mappa1/FUT.txt"));
    window().widget()->close();
    EXPECT_FALSE(window().IsLoaded());
    EXPECT_TRUE(Module1::fo00().Enabled());
    EXPECT_EQ(log().last(), QString::fromUtf8("*********feldolgozás leáll********"));
    EXPECT_EQ(window().StopRequest, 1);
}

class Automatic : public Window {
protected:
    // Sets the automatic run mode and the taxpayer, which the first activation then uses.
    void SetUp() override
    {
        Module1::RunMode = 9;
        Module1::UserShortName = "ceg1";
    }
};

// The first activation picks ceg1, fills in its server and starts the run, while the main window
// is loaded but kept hidden.
TEST_F(Automatic, TheFirstActivationPicksTheTaxpayerAndStartsTheRun)
{
    open();
    feldolgozasUi& u = ui();
    EXPECT_EQ(u.DBCombo1->Text(), "ceg1");
    EXPECT_EQ(u.Text14->text(), authority.navServer());
    EXPECT_TRUE(isShown(u.SSCommand9));
    EXPECT_FALSE(isShown(u.SSCommand8));
    EXPECT_TRUE(u.Timer1->Enabled());
    EXPECT_EQ(u.Timer1->Interval(), 1000);
    EXPECT_TRUE(env.exists("mappa1/FIND.txt"));
    EXPECT_TRUE(env.exists("mappa1/FUT.txt"));
    EXPECT_EQ(log().last(), QString::fromUtf8("*********feldolgozás indítása********"));
    EXPECT_TRUE(Module1::fo00().IsLoaded());
    EXPECT_FALSE(Module1::fo00().Visible());
}

TEST_F(Automatic, ExitEndsTheProgramWithTheThreeMarkersGone)
{
    open();
    env.writeFile("mappa1/END.txt", "");
    // In automatic mode, exit ends the program and removes all three markers (END, FIND and FUT).
    EXPECT_TRUE(ends([&] { window().SSCommand2_Click(); }));
    EXPECT_EQ(files("mappa1"), QStringList{});
}

// A closed window without the running marker must not leave the program running unseen.
TEST_F(Automatic, ClosingDuringARunWithoutTheRunningMarkerEndsTheProgram)
{
    open();
    QFile::remove(env.path("mappa1/FUT.txt"));
    // In automatic mode, unloading without the running marker ends the program instead of leaving
    // it running unseen.
    EXPECT_TRUE(ends([&] { window().Unload(); }));
    EXPECT_EQ(files("mappa1"), QStringList{});
}

struct NameCase {
    const char* name;
    const char* stem;
    const char* operation;
};
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class FileNames : public ::testing::TestWithParam<NameCase> {};

// The stem is the text before the first underscore, and digits after a marker are allowed. ST
// loses to CR and MO wherever it stands, a lowercase marker yields empty stem and operation, and
// an empty stem still gives its operation.
TEST_P(FileNames, StemUpToTheFirstMarkerAndOperationByTheFixedOrder)
{
    EXPECT_EQ(feldolgozas::stemOf(GetParam().name), GetParam().stem);
    EXPECT_EQ(feldolgozas::operationOf(GetParam().name), GetParam().operation);
}

INSTANTIATE_TEST_SUITE_P(
    Names, FileNames,
    ::testing::Values(NameCase{"ABC123_CR.xml", "ABC123", "CREATE"}, NameCase{"2024-17_MO1.xml", "2024-17", "MODIFY"},
                      NameCase{"ABC_ST.xml", "ABC", "STORNO"}, NameCase{"X-1_CR2.xml", "X-1", "CREATE"},
                      NameCase{"A_CR_ST.xml", "A", "CREATE"}, NameCase{"A_ST_CR.xml", "A", "CREATE"},
                      NameCase{"B_ST_MO.xml", "B", "MODIFY"}, NameCase{"a_cr.xml", "", ""},
                      NameCase{"_CR.xml", "", "CREATE"}));

} // namespace
