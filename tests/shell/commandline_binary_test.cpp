// The real program started with words that look like the toolkit's own options:
// every word is the invoicing program's, none is taken by the toolkit.

#include "support/testenv.h"

#include "common/encoding.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

QString programPath()
{
    QString dir = qEnvironmentVariable("PELVOR1_BINARY_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(PELVOR1_BINARY_DIR);
    return dir + QStringLiteral("/src/pelvor1");
}

class CommandLineBinary : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFileInfo(programPath()).isExecutable())
            GTEST_SKIP() << "the program is not built at " << programPath().toStdString();
        // Complete records: the run loads them when it starts.
        env.exec(
            QString::fromUtf8("INSERT INTO sw_torzs (\"azonositó\", neve, mukodes, fo_ver, f_neve, f_email, orszag, "
                              "f_adoszam, belepo) VALUES ('HU12345678-0001', 'Szamlazo', 'LOCAL_SOFTWARE', '1.0', "
                              "'Fejleszto', 'info@example.hu', 'HU', '12345678', ?)"),
            {Module1::EncodeStoredPassword(QStringLiteral("-reverse"))});
        env.exec("INSERT INTO felhasznalok (fnev_rov, t_tfnev, t_jelszo, xml_ala, xml_csere, adoszam, nav_szerv, "
                 "requestVersion, headerVersion) VALUES ('ceg1', 'user', 'pass', 'sign', 'exchange16chars!', "
                 "'12345678', 'http://127.0.0.1:1/', '3.0', '1.0')");
    }

    void start(const QStringList& words)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PELVOR1_ROOT", env.root());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(programPath(), words);
        ASSERT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
    }

    QStringList logFiles() const { return QDir(env.path("log")).entryList(QDir::Files); }

    testenv::TempRoot env;
    QProcess process;
};

TEST_F(CommandLineBinary, PasswordThatLooksLikeAToolkitOptionStartsTheAutomaticMode)
{
    start({"-reverse", "ceg1"});
    // The run has started once the processing marker is in the inbox.
    QDeadlineTimer deadline(20000);
    while (!env.exists("mappa1/FIND.txt") && !deadline.hasExpired() && process.state() == QProcess::Running)
        process.waitForFinished(100);
    ASSERT_TRUE(env.exists("mappa1/FIND.txt")) << process.readAll().toStdString();
    EXPECT_EQ(process.state(), QProcess::Running);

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
    start({"-platform", "ceg1"});
    ASSERT_TRUE(process.waitForFinished(15000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << process.readAll().toStdString();
    EXPECT_TRUE(process.exitCode() == 0 || process.exitCode() == 1) << process.exitCode();
    EXPECT_EQ(logFiles(), QStringList{});
    EXPECT_EQ(QDir(env.path("mappa1")).entryList(QDir::Files), QStringList{});
}

} // namespace
