// The automatic mode: an invoicing program starts the program with a password
// and a taxpayer, leaves invoices in the inbox and ends it with END.txt.

#include "support/processing.h"
#include "support/qtprinters.h"
#include "support/realprogram.h"

#include "common/encoding.h"
#include "common/module1.h"
#include "platform/errors.h"
#include "platform/timer.h"

#include <QProcess>

namespace {

using platform::ProgramEnded;
using processing::ProcessingTest;
using realprogram::RealProgram;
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

// The real program, started the way an invoicing program starts it, in real time.
TEST_F(AutomaticMode, TheProgramReportsAnInvoiceAndExitsOnTheEndMarker)
{
    REQUIRE_REAL_PROGRAM();
    authority.setClock({}); // real time, like the program's own clock
    sys.setNow(QDateTime::currentDateTime()); // the real program's log is by the real day
    dropInvoice("E2E_CR.xml");

    RealProgram program;
    QProcess& process = program.process();
    ASSERT_TRUE(program.start(env.root(), {"titok", "ceg1"})) << program.error();

    // About 25 s of the program's own waits: the intake's four seconds, the
    // status step's fifteen before its request and four after, the save's one.
    ASSERT_TRUE(program.waitFor([&] { return env.exists("mappa4/E2E_CR.xml"); }, 90000))
        << program.output() << "\n"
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
