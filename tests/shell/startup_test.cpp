/*
 * Starts the program through Module1::Main against a fresh temporary root and fake platform
 * services, then checks what each kind of start leaves behind: refusals, the automatic mode, the
 * login window and the main window's commands. Each fixture's SetUp seeds one software record with
 * an encoded stored password and two taxpayer rows. runMain turns ProgramEnded into true, so a
 * test can tell an ended program from one that returned with its windows loaded. Tests that drive
 * the modal login window queue their steps with whenLoginShows before calling runMain, because the
 * steps must run inside that window's event loop.
 */
#include "support/testenv.h"

#include "common/encoding.h"
#include "common/module1.h"
#include "common/requestid.h"
#include "platform/boundary.h"
#include "platform/errors.h"
#include "reporting/feldolgozas.h"
#include "shell/belepo.h"
#include "shell/fo00.h"
#include "shell/keszult.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>

using platform::FakeServices;
using platform::ProgramEnded;

namespace {

// Fixture shared by every test here: env owns the temporary root and its database, and sys is the
// fake services object that tests script (user, clock, other instance) and read back (boxes,
// beeps, events).
class Startup : public ::testing::Test {
protected:
    // The stored login password is the encoded form of "titok", which every accepted start below
    // passes as its first word.
    void SetUp() override
    {
        // Complete records: the automatic mode loads them when its run starts.
        env.exec(QString::fromUtf8("INSERT INTO sw_torzs (\"azonositó\", neve, mukodes, fo_ver, f_neve, f_email, orszag, "
                                   "f_adoszam, belepo) VALUES ('HU12345678-0001', 'Szamlazo', 'LOCAL_SOFTWARE', '1.0', "
                                   "'Fejleszto', 'info@example.hu', 'HU', '12345678', ?)"),
                 {Module1::EncodeStoredPassword(QStringLiteral("titok"))});
        // The two taxpayer rows differ only in their short name; the second holds an apostrophe,
        // which the ApostropheKnown and ApostropheUnknown cases rely on.
        const char* taxpayer = "INSERT INTO felhasznalok (fnev_rov, t_tfnev, t_jelszo, xml_ala, xml_csere, adoszam, "
                               "nav_szerv, requestVersion, headerVersion) VALUES (?, 'user', 'pass', 'sign', "
                               "'exchange16chars!', '12345678', 'http://127.0.0.1:1/', '3.0', '1.0')";
        env.exec(taxpayer, {QStringLiteral("ceg1")});
        env.exec(taxpayer, {QStringLiteral("o'brien")});
    }

    // Runs Main; true when it ended the program.
    bool runMain(const QStringList& args)
    {
        // Only ProgramEnded is caught; any other exception leaves runMain and fails the test.
        try {
            Module1::Main(args);
        } catch (const ProgramEnded&) {
            return true;
        }
        return false;
    }

    // Drives the modal login window once it is up.
    void whenLoginShows(std::function<void(belepo&)> step)
    {
        // A zero-delay single shot runs at the next turn of the event loop, which is the login
        // window's modal loop. The lambda holds its own copy of step, because whenLoginShows has
        // returned long before the timer fires.
        QTimer::singleShot(0, [step] { platform::guarded([&] { step(Module1::belepo()); }); });
    }

    testenv::TempRoot env;
    // sys is bound from env during member initialisation, so env must stay declared before it.
    FakeServices& sys = env.services();
};

// One command-line start: refused means Main ended it with a single beep and nothing else, and
// shortName is the value UserShortName must hold when the start is accepted.
struct CommandLineCase {
    const char* name;
    QStringList args;
    bool refused;
    const char* shortName;
};

class CommandLine : public Startup, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLine, RefusesSilentlyOrStartsAutomaticMode)
{
    const CommandLineCase& c = GetParam();
    const bool ended = runMain(c.args);
    EXPECT_EQ(ended, c.refused);
    // No message box appears in either outcome; value(0) yields an empty box when the list is
    // empty, so the failure text still prints.
    EXPECT_TRUE(sys.boxes.isEmpty()) << sys.boxes.value(0).text.toStdString();
    // A refusal leaves no trace: RunMode stays 0, nothing is logged and the processing window is
    // never loaded.
    if (c.refused) {
        EXPECT_EQ(sys.beeps, 1);
        EXPECT_EQ(Module1::RunMode, 0);
        EXPECT_TRUE(env.logLines().isEmpty());
        EXPECT_FALSE(Module1::feldolgozas().IsLoaded());
    } else {
        EXPECT_EQ(sys.beeps, 0);
        // RunMode 9 is what an accepted command-line start sets; that start also shows the
        // processing window and writes the run marker mappa1/FUT.txt.
        EXPECT_EQ(Module1::RunMode, 9);
        EXPECT_EQ(Module1::UserShortName, QString::fromUtf8(c.shortName));
        EXPECT_TRUE(Module1::feldolgozas().Visible());
        // The main window is loaded hidden, with its start-up checks but no login.
        EXPECT_TRUE(Module1::fo00().IsLoaded());
        EXPECT_FALSE(Module1::fo00().Visible());
        EXPECT_FALSE(Module1::belepo().IsLoaded());
        EXPECT_TRUE(env.exists("mappa1/FUT.txt"));
    }
}

// TwoWords and OneArgumentWithBlank start alike, so the words may arrive split by the shell or
// joined by one blank. A second blank, a missing or blank short name, a password differing only in
// case, and an unknown short name are each refused. A third word is ignored.
INSTANTIATE_TEST_SUITE_P(
    Main, CommandLine,
    ::testing::Values(CommandLineCase{"TwoWords", {"titok", "ceg1"}, false, "ceg1"},
                      CommandLineCase{"OneArgumentWithBlank", {"titok ceg1"}, false, "ceg1"},
                      CommandLineCase{"ThirdWordIgnored", {"titok", "ceg1", "harmadik"}, false, "ceg1"},
                      CommandLineCase{"TwoBlanksBeforeShortName", {"titok  ceg1"}, true, ""},
                      CommandLineCase{"PasswordAlone", {"titok"}, true, ""},
                      CommandLineCase{"PasswordWithTrailingBlank", {"titok "}, true, ""},
                      CommandLineCase{"PasswordInOtherCase", {"Titok", "ceg1"}, true, ""},
                      CommandLineCase{"UnknownShortName", {"titok", "ceg2"}, true, ""},
                      CommandLineCase{"ApostropheUnknown", {"titok", "d'arc"}, true, ""},
                      CommandLineCase{"ApostropheKnown", {"titok", "o'brien"}, false, "o'brien"}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.name); });

// With no stored password, "titok" is refused, while a single argument made of a blank and the
// short name starts the program, because its empty first word matches.
TEST_F(Startup, EmptyStoredPasswordMatchesOnlyAnEmptyFirstWord)
{
    env.exec("UPDATE sw_torzs SET belepo = NULL");
    EXPECT_TRUE(runMain({"titok", "ceg1"}));
    EXPECT_EQ(sys.beeps, 1);
    // The first, refused start left forms behind; destroying them lets the second start begin from
    // nothing.
    platform::destroyAllForms();
    EXPECT_FALSE(runMain({" ceg1"}));
    EXPECT_EQ(Module1::RunMode, 9);
    EXPECT_EQ(Module1::UserShortName, QStringLiteral("ceg1"));
}

// Two starts in the same second must not draw the same identifiers, nor the
// sequence an unseeded generator draws.
TEST_F(Startup, EachStartSeedsTheRequestIdentifiers)
{
    sys.setUser("dmorv");
    // Both starts see the same clock second, so identifiers seeded from the second alone would
    // repeat; the test requires the two starts to draw different ones.
    const QDateTime second(QDate(2026, 12, 12), QTime(10, 0, 7));
    sys.setNow(second);
    // A generator that no start has seeded gives the reference value that neither seeded draw may
    // equal.
    const QString unseeded = Module1::RequestIdGenerator().next();
    QStringList drawn;
    for (int start = 0; start < 2; ++start) {
        platform::destroyAllForms();
        EXPECT_FALSE(runMain({}));
        // The clock is put back to the same second after each start, so both draws happen at an
        // identical time.
        sys.setNow(second);
        drawn << Module1::NewRequestId();
    }
    EXPECT_NE(drawn[0], unseeded);
    EXPECT_NE(drawn[1], unseeded);
    EXPECT_NE(drawn[0], drawn[1]);
}

// A FIND.txt marker while another instance holds the lock means a processing run is live, so the
// start is refused with a critical box before the login window loads.
TEST_F(Startup, ProcessingMarkerRefusesBeforeAnyLogin)
{
    sys.setOtherInstanceRunning(true);
    env.writeFile("mappa1/FIND.txt", "");
    EXPECT_TRUE(runMain({}));
    ASSERT_EQ(sys.boxes.size(), 1);
    EXPECT_EQ(sys.boxes[0].text, QString::fromUtf8("A feldolgozás fut!"));
    EXPECT_EQ(sys.boxes[0].title, QStringLiteral("HIBA!"));
    EXPECT_EQ(sys.boxes[0].icon(), platform::Msg::Critical);
    ASSERT_EQ(sys.events.size(), 2);
    EXPECT_EQ(sys.events[0].kind, FakeServices::Event::Beep);
    EXPECT_FALSE(Module1::belepo().IsLoaded());
}

// The same refusal applies to an automatic start. The marker and the live run's scratch copy are
// both left in place, unlike the killed-run leftovers below, because the lock shows that run is
// still going.
TEST_F(Startup, ProcessingMarkerRefusesAutomaticModeToo)
{
    sys.setOtherInstanceRunning(true);
    env.writeFile("mappa1/FIND.txt", "");
    env.writeFile("mappa2/.pelvor1-copy-1a.tmp", "fel");
    EXPECT_TRUE(runMain({"titok", "ceg1"}));
    ASSERT_EQ(sys.boxes.size(), 1);
    EXPECT_EQ(sys.boxes[0].text, QString::fromUtf8("A feldolgozás fut!"));
    EXPECT_TRUE(env.exists("mappa1/FIND.txt"));
    EXPECT_TRUE(env.exists("mappa2/.pelvor1-copy-1a.tmp")) << "the live run's copy is still being written";
}

// What a killed run leaves: its marker and the scratch files of its copies.
// No other copy of the program holds the lock, so nothing of it is in use.
struct LeftoverCase {
    const char* name;
    QStringList args;
};

class KilledRunLeftovers : public Startup, public ::testing::WithParamInterface<LeftoverCase> {};

// With no other instance running, FIND.txt marks a killed run. The start deletes it, logs that
// exactly once, removes every dotted .pelvor1-copy-*.tmp scratch file in the root and in mappa1 to
// mappa4, then takes the instance lock and goes on.
TEST_P(KilledRunLeftovers, AreRemovedAndTheStartGoesOn)
{
    sys.setUser("dmorv");
    env.writeFile("mappa1/FIND.txt", "");
    const QStringList scratch{".pelvor1-copy-k3x9.tmp", "mappa1/.pelvor1-copy-0.tmp", "mappa2/.pelvor1-copy-abc.tmp",
                              "mappa3/.pelvor1-copy-z.tmp", "mappa4/.pelvor1-copy-q1.tmp"};
    for (const QString& name : scratch)
        env.writeFile(name, "<InvoiceData>felbe");
    // Controls for the name pattern: an ordinary XML file, a scratch-like name ending in .xml, and
    // a .tmp name without the leading dot must all survive.
    const QStringList kept{"mappa2/A_CR.xml", "mappa2/.pelvor1-copy-a.xml", "mappa4/pelvor1-copy-b.tmp"};
    for (const QString& name : kept)
        env.writeFile(name, "<InvoiceData/>");

    // Both a start by hand and an automatic start must clean up the same way; the user set above
    // skips the login window in the by-hand case.
    EXPECT_FALSE(runMain(GetParam().args));
    EXPECT_TRUE(sys.boxes.isEmpty()) << sys.boxes.value(0).text.toStdString();
    EXPECT_EQ(sys.beeps, 0);
    EXPECT_TRUE(sys.instanceLockTaken);
    EXPECT_TRUE(Module1::fo00().IsLoaded());
    EXPECT_EQ(env.logLines().filter(QString::fromUtf8("Leállt futás FIND.txt jelzője törölve")).size(), 1)
        << env.logLines().join('\n').toStdString();
    for (const QString& name : scratch)
        EXPECT_FALSE(env.exists(name)) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(env.exists(name)) << name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Main, KilledRunLeftovers,
                         ::testing::Values(LeftoverCase{"ByHand", {}}, LeftoverCase{"Automatic", {"titok", "ceg1"}}),
                         [](const ::testing::TestParamInfo<LeftoverCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Startup, SecondInstanceRefused)
{
    // No FIND.txt exists here, so the refusal comes from the second instance alone and not from a
    // live processing run.
    sys.setOtherInstanceRunning(true);
    EXPECT_TRUE(runMain({}));
    ASSERT_EQ(sys.boxes.size(), 1);
    EXPECT_EQ(sys.boxes[0].text, QString::fromUtf8("A program már fut! Egy gépen nem futhat két példány!"));
    EXPECT_EQ(sys.boxes[0].title, QStringLiteral("HIBA!"));
    EXPECT_EQ(sys.beeps, 1);
    EXPECT_FALSE(Module1::belepo().IsLoaded());
}

TEST_F(Startup, DmorvStartsWithoutLoginAndSetsMarkers)
{
    sys.setUser("dmorv");
    env.writeFile("mappa1/END.txt", "regi");
    env.writeFile("FUT.txt", "sablon");
    EXPECT_FALSE(runMain({}));
    EXPECT_FALSE(Module1::belepo().IsLoaded());
    EXPECT_TRUE(Module1::fo00().Visible());
    EXPECT_TRUE(Module1::fo00().Enabled());
    EXPECT_FALSE(env.exists("mappa1/END.txt"));
    EXPECT_EQ(env.readFile("mappa1/FUT.txt"), QByteArray("sablon"));
    EXPECT_EQ(Module1::fo00().Caption(), QStringLiteral("PELVOR1"));
    EXPECT_EQ(Module1::ProgVersion, QStringLiteral("1.090"));
    // The status bar text begins with the logged-in user and the version, and the date follows it.
    EXPECT_TRUE(Module1::fo00().ui().StatusBar1->currentMessage().startsWith(
        QString::fromUtf8("Belépett:dmorv     Ver.:1.090 Dátum:")))
        << Module1::fo00().ui().StatusBar1->currentMessage().toStdString();
    EXPECT_FALSE(Module1::fo00().ui().b13->isEnabled());
}

TEST_F(Startup, MissingMarkerTemplateGivesEmptyMarker)
{
    sys.setUser("dmorv");
    // env.path maps a root-relative name to its file inside the temporary root.
    QFile::remove(env.path("FUT.txt"));
    EXPECT_FALSE(runMain({}));
    EXPECT_TRUE(env.exists("mappa1/FUT.txt"));
    EXPECT_TRUE(sys.boxes.isEmpty());
}

// The main window stays disabled while login is up. A wrong password shows one box and keeps both
// the window and the typed text. The right password closes login and enables the main window, and
// the box count staying 1 shows that it adds no box.
TEST_F(Startup, WrongThenRightPassword)
{
    whenLoginShows([this](belepo& login) {
        EXPECT_FALSE(Module1::fo00().Enabled());
        login.ui().Text1->setText("rossz");
        login.SSCommand1_Click();
        EXPECT_TRUE(login.IsLoaded());
        EXPECT_FALSE(Module1::fo00().Enabled());
        ASSERT_EQ(sys.boxes.size(), 1);
        EXPECT_EQ(sys.boxes[0].text, QString::fromUtf8("Hibás jelszó!"));
        EXPECT_EQ(login.ui().Text1->text(), QStringLiteral("rossz"));
        login.ui().Text1->setText("titok");
        login.SSCommand1_Click();
    });
    EXPECT_FALSE(runMain({}));
    EXPECT_FALSE(Module1::belepo().IsLoaded());
    EXPECT_TRUE(Module1::fo00().Visible());
    EXPECT_TRUE(Module1::fo00().Enabled());
    EXPECT_EQ(sys.boxes.size(), 1);
}

TEST_F(Startup, EnterRunsLoginAndIsSwallowed)
{
    whenLoginShows([this](belepo& login) {
        QLineEdit* box = login.ui().Text1;
        box->setText("rossz");
        // sendEvent delivers the key synchronously; the unchanged text and the single box
        // afterwards show that Enter ran one login attempt and was not passed on to the line edit.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(box, &enter);
        EXPECT_EQ(box->text(), QStringLiteral("rossz"));
        EXPECT_EQ(sys.boxes.size(), 1);
        EXPECT_TRUE(login.IsLoaded());
        box->setText("titok");
        QCoreApplication::sendEvent(box, &enter);
    });
    EXPECT_FALSE(runMain({}));
    EXPECT_FALSE(Module1::belepo().IsLoaded());
    EXPECT_TRUE(Module1::fo00().Enabled());
}

TEST_F(Startup, EmptyStoredPasswordLogsInWithAnEmptyBox)
{
    env.exec("UPDATE sw_torzs SET belepo = NULL");
    whenLoginShows([this](belepo& login) {
        // Left only through its two buttons.
        const Qt::WindowFlags flags = login.widget()->windowFlags();
        EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint))
            << flags;
        // With no stored password, any non-empty text is wrong, so typing "titok" shows the one
        // box, and the cleared box then logs in.
        login.ui().Text1->setText("titok");
        login.SSCommand1_Click();
        EXPECT_EQ(sys.boxes.size(), 1);
        login.ui().Text1->clear();
        login.SSCommand1_Click();
    });
    EXPECT_FALSE(runMain({}));
    EXPECT_FALSE(Module1::belepo().IsLoaded());
    EXPECT_TRUE(Module1::fo00().Visible());
    EXPECT_TRUE(Module1::fo00().Enabled());
    ASSERT_EQ(sys.boxes.size(), 1);
    EXPECT_EQ(sys.boxes[0].text, QString::fromUtf8("Hibás jelszó!"));
}

// The login window's exit button ends the program; a FIND.txt written while login is up is removed
// on the way out, and the main window never shows.
TEST_F(Startup, LoginExitEndsWithoutMainWindow)
{
    whenLoginShows([this](belepo& login) {
        env.writeFile("mappa1/FIND.txt", "");
        login.SSCommand2_Click();
    });
    EXPECT_TRUE(runMain({}));
    EXPECT_FALSE(Module1::fo00().Visible());
    EXPECT_FALSE(env.exists("mappa1/FIND.txt"));
}

// failUser makes reading the user name fail with the given code, which appears in the box text.
// Main is called directly here because runMain discards the exit code, which must be 1.
TEST_F(Startup, UnreadableUserNameIsReportedAndEnds)
{
    sys.failUser(5);
    try {
        Module1::Main({});
        FAIL() << "the program should have ended";
    } catch (const ProgramEnded& e) {
        EXPECT_EQ(e.exitCode, 1);
    }
    ASSERT_EQ(sys.boxes.size(), 1);
    EXPECT_EQ(sys.boxes[0].text, QStringLiteral("A system call returned an error code of 5"));
    EXPECT_EQ(sys.boxes[0].title, QStringLiteral("HIBA!"));
}

// Without the database file even an automatic start ends with an error box, and the start does not
// create the file anew.
TEST_F(Startup, MissingDatabaseIsReportedAndEnds)
{
    QFile::remove(env.path("pelvor1.db"));
    EXPECT_TRUE(runMain({"titok", "ceg1"}));
    ASSERT_EQ(sys.boxes.size(), 1);
    EXPECT_EQ(sys.boxes[0].title, QStringLiteral("HIBA!"));
    EXPECT_FALSE(env.exists("pelvor1.db"));
}

// Starts by hand as the user that skips login, so every test begins with the main window shown; a
// fatal assertion in SetUp makes gtest skip the test body if the start ended.
class MainWindow : public Startup {
protected:
    void SetUp() override
    {
        Startup::SetUp();
        sys.setUser("dmorv");
        ASSERT_FALSE(runMain({}));
    }
};

TEST_F(MainWindow, ExitDeletesRunMarker)
{
    ASSERT_TRUE(env.exists("mappa1/FUT.txt"));
    // The exit command ends the program and deletes the run marker that the start wrote.
    EXPECT_THROW(Module1::fo00().a12_Click(), ProgramEnded);
    EXPECT_FALSE(env.exists("mappa1/FUT.txt"));
}

TEST_F(MainWindow, ToolBarButtonsRunTheMenuCommands)
{
    // Toolbar key gomb1 runs the same command as exit; a key that no command answers to neither
    // ends the program nor shows a box.
    EXPECT_THROW(Module1::fo00().Toolbar1_ButtonClick("gomb1"), ProgramEnded);
    EXPECT_FALSE(env.exists("mappa1/FUT.txt"));
    Module1::fo00().Toolbar1_ButtonClick("egyeb");
    EXPECT_TRUE(sys.boxes.isEmpty());
}

// setup is an SQL statement that makes the master data incomplete, and message is the box text
// that the processing command must show for it.
struct RefusalCase {
    const char* name;
    const char* setup;
    const char* message;
};

class ProcessingRefusal : public MainWindow, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ProcessingRefusal, MenuAndToolBarRefuseAlike)
{
    env.exec(QString::fromUtf8(GetParam().setup));
    // The menu command a11 and toolbar key gomb2 are tried in turn against the same state; boxes
    // and beeps are reset before each, so each path must give exactly one of each on its own.
    for (int viaToolBar = 0; viaToolBar < 2; ++viaToolBar) {
        sys.boxes.clear();
        sys.beeps = 0;
        if (viaToolBar)
            Module1::fo00().Toolbar1_ButtonClick("gomb2");
        else
            Module1::fo00().a11_Click();
        ASSERT_EQ(sys.boxes.size(), 1);
        EXPECT_EQ(sys.boxes[0].text, QString::fromUtf8(GetParam().message));
        EXPECT_EQ(sys.boxes[0].title, QStringLiteral("HIBA!"));
        EXPECT_EQ(sys.boxes[0].icon(), platform::Msg::Critical);
        EXPECT_EQ(sys.beeps, 1);
        EXPECT_FALSE(Module1::feldolgozas().IsLoaded());
    }
}

// No taxpayer rows, an empty software name and a NULL software identifier are each refused; the
// last two share one message.
INSTANTIATE_TEST_SUITE_P(
    Main, ProcessingRefusal,
    ::testing::Values(RefusalCase{"NoTaxpayers", "DELETE FROM felhasznalok", "Nincsenek feladók törzsadatban!"},
                      RefusalCase{"NoSoftwareName", "UPDATE sw_torzs SET neve = ''", "Szoftver adatok hiányosak!"},
                      RefusalCase{"NoSoftwareId", "UPDATE sw_torzs SET \"azonositó\" = NULL",
                                  "Szoftver adatok hiányosak!"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(MainWindow, ProcessingOpensWithCompleteMasterData)
{
    // With SetUp's complete records, the same toolbar key opens the processing window and shows no
    // box.
    Module1::fo00().Toolbar1_ButtonClick("gomb2");
    EXPECT_TRUE(sys.boxes.isEmpty());
    EXPECT_TRUE(Module1::feldolgozas().Visible());
}

TEST_F(MainWindow, AboutWindowDisablesMainWindowUntilClosed)
{
    // The about window disables the main window; closing it by its button re-enables the main
    // window and unloads the about window.
    Module1::fo00().d1_Click();
    EXPECT_FALSE(Module1::fo00().Enabled());
    Module1::keszult().SSCommand1_Click();
    EXPECT_TRUE(Module1::fo00().Enabled());
    EXPECT_FALSE(Module1::keszult().IsLoaded());
    // The close box enables the main window as well.
    Module1::fo00().d1_Click();
    EXPECT_FALSE(Module1::fo00().Enabled());
    Module1::keszult().widget()->close();
    EXPECT_TRUE(Module1::fo00().Enabled());
    EXPECT_FALSE(Module1::keszult().IsLoaded());
}

} // namespace
