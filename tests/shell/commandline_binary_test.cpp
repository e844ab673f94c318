// The real program started with words that look like the toolkit's own options:
// every word is the invoicing program's, none is taken by the toolkit.

#include "support/realprogram.h"
#include "support/testenv.h"

#include "common/encoding.h"

#include <QDir>
#include <QProcess>

namespace {

// Runs the real program in a temporary root holding a software record whose stored password is
// "-reverse" and a taxpayer "ceg1", then starts it with words that resemble toolkit options. SetUp
// must fill the records before start(), since the run loads them when it starts. Each test then
// judges the run by the files in mappa1, the log folder and the process's exit.
class CommandLineBinary : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_REAL_PROGRAM();
        // Complete records: the run loads them when it starts.
        env.exec(
            QString::fromUtf8("INSERT INTO sw_torzs (\"azonositó\", neve, mukodes, fo_ver, f_neve, f_email, orszag, "
                              "f_adoszam, belepo) VALUES ('HU12345678-0001', 'Szamlazo', 'LOCAL_SOFTWARE', '1.0', "
                              "'Fejleszto', 'info@example.hu', 'HU', '12345678', ?)"),
            {Module1::EncodeStoredPassword(QStringLiteral("-reverse"))});
        // The taxpayer "ceg1" named by the second command-line word; its server is on the local
        // machine.
        env.exec("INSERT INTO felhasznalok (fnev_rov, t_tfnev, t_jelszo, xml_ala, xml_csere, adoszam, nav_szerv, "
                 "requestVersion, headerVersion) VALUES ('ceg1', 'user', 'pass', 'sign', 'exchange16chars!', "
                 "'12345678', 'http://127.0.0.1:1/', '3.0', '1.0')");
    }

    void start(const QStringList& words) { ASSERT_TRUE(program.start(env.root(), words)) << program.error(); }

    // The names of the files in the root's log folder; empty when no run wrote a log.
    QStringList logFiles() const { return QDir(env.path("log")).entryList(QDir::Files); }

    testenv::TempRoot env;
    realprogram::RealProgram program;
    QProcess& process = program.process();
};

TEST_F(CommandLineBinary, PasswordThatLooksLikeAToolkitOptionStartsTheAutomaticMode)
{
    // "-reverse" is the stored password, so the program must read it as the password rather than
    // as a toolkit option, and start the automatic run for ceg1.
    start({"-reverse", "ceg1"});
    // The run has started once the processing marker is in the inbox.
    ASSERT_TRUE(program.waitFor([&] { return env.exists("mappa1/FIND.txt"); }, 20000, 100)) << program.output();
    EXPECT_EQ(process.state(), QProcess::Running);

    // END.txt in the inbox ends the run; the test then expects an empty mappa1 and exactly one
    // log.
    env.writeFile("mappa1/END.txt", "");
    ASSERT_TRUE(process.waitForFinished(15000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(QDir(env.path("mappa1")).entryList(QDir::Files), QStringList{});
    ASSERT_EQ(logFiles().size(), 1);
    const QString log = QString::fromUtf8(env.readFile("log/" + logFiles().first()));
    EXPECT_TRUE(log.contains(QString::fromUtf8("*********feldolgozás indítása********"))) << log.toStdString();
}

TEST_F(CommandLineBinary, ToolkitPlatformOptionIsAWrongPasswordRefusedSilently)
{
    // "-platform" matches no stored password, so the start is refused without writing a log or
    // leaving a marker.
    start({"-platform", "ceg1"});
    ASSERT_TRUE(process.waitForFinished(15000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << program.output();
    // Both exit codes are accepted for the refusal.
    EXPECT_TRUE(process.exitCode() == 0 || process.exitCode() == 1) << process.exitCode();
    EXPECT_EQ(logFiles(), QStringList{});
    EXPECT_EQ(QDir(env.path("mappa1")).entryList(QDir::Files), QStringList{});
}

} // namespace
