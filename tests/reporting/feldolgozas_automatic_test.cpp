// The automatic mode: an invoicing program starts the program with a password
// and a taxpayer, leaves invoices in the inbox and ends it with END.txt.

#include "support/processing.h"
#include "support/qtprinters.h"

#include "common/encoding.h"
#include "common/module1.h"
#include "platform/errors.h"
#include "platform/timer.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>

namespace {

using platform::ProgramEnded;
using processing::ProcessingTest;
using testauthority::Operation;

class AutomaticMode : public ProcessingTest {
protected:
    AutomaticMode()
    {
        env.exec("UPDATE sw_torzs SET belepo = ?", {Module1::EncodeStoredPassword("titok")});
        sys.setUser("szamlazo");
    }
};

TEST_F(AutomaticMode, MainStartsProcessingReportsTheInboxAndEndsOnTheEndMarker)
{
    dropInvoice("A_CR.xml");
    dropInvoice("B_ST.xml");
    env.writeFile("mappa1/END.txt", ""); // a stale one from an earlier run
    Module1::Main({"titok", "ceg1"});

    EXPECT_EQ(Module1::RunMode, 9);
    EXPECT_TRUE(window().Visible());
    EXPECT_TRUE(ui().Timer1->Enabled());
    EXPECT_EQ(files("mappa1"), (QStringList{"A_CR.xml", "B_ST.xml", "FIND.txt", "FUT.txt"}));
    EXPECT_TRUE(sys.boxes.isEmpty());

    tick();
    EXPECT_EQ(archive("rovid_nev"), (QStringList{"A", "B"}));
    EXPECT_EQ(authority.lastRequest(Operation::ManageInvoice)->invoices.value(1).operation, "STORNO");
    EXPECT_EQ(files("mappa4").size(), 6);
    EXPECT_EQ(files("mappa1"), (QStringList{"FIND.txt", "FUT.txt"}));

    env.writeFile("mappa1/END.txt", "");
    EXPECT_THROW(tick(), ProgramEnded);
    EXPECT_EQ(files("mappa1"), QStringList{});
}

QString programPath()
{
    QString dir = qEnvironmentVariable("PELVOR1_BINARY_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(PELVOR1_BINARY_DIR);
    return dir + QStringLiteral("/src/pelvor1");
}

// The real program, started the way an invoicing program starts it, in real time.
TEST_F(AutomaticMode, TheProgramReportsAnInvoiceAndExitsOnTheEndMarker)
{
    const QString program = programPath();
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "the program is not built at " << program.toStdString();
    authority.setClock({}); // real time, like the program's own clock
    dropInvoice("E2E_CR.xml");

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PELVOR1_ROOT", env.root());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, {"titok", "ceg1"});
    ASSERT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();

    // About 25 s of the program's own waits: the intake's four seconds, the
    // status step's fifteen before its request and four after, the save's one.
    QDeadlineTimer deadline(90000);
    while (!env.exists("mappa4/E2E_CR.xml") && !deadline.hasExpired() && process.state() == QProcess::Running)
        process.waitForFinished(200);
    ASSERT_TRUE(env.exists("mappa4/E2E_CR.xml")) << process.readAll().toStdString() << "\n"
                                                 << log().join('\n').toStdString();
    EXPECT_EQ(process.state(), QProcess::Running);

    env.writeFile("mappa1/END.txt", "");
    ASSERT_TRUE(process.waitForFinished(15000)) << log().join('\n').toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);

    EXPECT_EQ(files("mappa1"), QStringList{});
    EXPECT_TRUE(files("mappa2").isEmpty());
    EXPECT_EQ(files("mappa4"), (QStringList{"E2E_AZ_.xml", "E2E_CR.xml", "E2E_DO_.xml"}));
    EXPECT_EQ(archive("rovid_nev"), QStringList{"E2E"});
    EXPECT_EQ(archive("feldolg_statusz"), QStringList{"DONE"});
    EXPECT_TRUE(queue("sorsz").isEmpty());
    EXPECT_EQ(authority.requestCount(Operation::QueryTransactionStatus), 1);
    EXPECT_TRUE(log().contains(QString::fromUtf8("===============menet vége=============")));
}

} // namespace
