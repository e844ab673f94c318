// The real program in automatic mode, started again after a run that was
// killed, and started twice in the same second.

#include "support/automatic.h"
#include "support/qtprinters.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTime>

namespace {

using processing::AutomaticProgramTest;
using testauthority::Operation;

class AutomaticRestart : public AutomaticProgramTest {
protected:
    void SetUp() override { REQUIRE_REAL_PROGRAM(); }

    // Ends a program as an invoicing program does.
    static void end(realprogram::RealProgram& program, const QString& root)
    {
        QFile marker(root + "/mappa1/END.txt");
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.close();
        ASSERT_TRUE(program.process().waitForFinished(15000)) << program.output();
        EXPECT_EQ(program.process().exitCode(), 0);
    }
};

// A killed run leaves its marker and a half-made copy; the next start finds no
// live run behind them, clears them and works without anyone at the screen.
TEST_F(AutomaticRestart, AStartAfterAKilledRunClearsItsLeftoversAndWorks)
{
    env.writeFile("mappa1/FIND.txt", "");
    env.writeFile("mappa2/.pelvor1-copy-3kz.tmp", "<InvoiceData>fel");
    dropInvoice("A_CR.xml");
    ASSERT_TRUE(start()) << m_program.error();

    // The intake's four seconds, token, send, fifteen before the status, the save.
    ASSERT_TRUE(m_program.waitFor([&] { return env.exists("mappa4/A_CR.xml"); }, 60000)) << report();
    EXPECT_EQ(m_program.process().state(), QProcess::Running);
    EXPECT_FALSE(env.exists("mappa2/.pelvor1-copy-3kz.tmp"));
    EXPECT_EQ(realLog().count(QString::fromUtf8("Leállt futás FIND.txt jelzője törölve")), 1) << report();
    end(m_program, env.root());
    EXPECT_EQ(archive("rovid_nev"), QStringList{"A"});
}

// Two invoicing programs on two roots start the program within one second;
// the identifiers of all their requests are all different. The runs are not
// waited to their end: their cycles' status waits would take half a minute.
TEST_F(AutomaticRestart, TwoRunsStartedInOneSecondSendDifferentRequestIds)
{
    QTemporaryDir second;
    ASSERT_TRUE(second.isValid());
    dropInvoice("A_CR.xml");
    QDirIterator it(env.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString to = second.path() + from.mid(env.root().size());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(to).absolutePath()));
        ASSERT_TRUE(QFile::copy(from, to)) << to.toStdString();
    }
    for (const char* folder : {"mappa2", "mappa3", "mappa4", "log"})
        QDir().mkpath(second.path() + "/" + folder);

    // At the start of a second, so that both draw their first identifiers
    // (after the same four seconds of intake) in one and the same second.
    while (QTime::currentTime().msec() > 100)
        QThread::msleep(5);
    realprogram::RealProgram other;
    ASSERT_TRUE(start()) << m_program.error();
    ASSERT_TRUE(other.start(second.path(), {"titok", "ceg1"})) << other.error();

    // Each run's token and send; the programs are killed when the test ends.
    ASSERT_TRUE(m_program.waitFor([&] { return authority.requestCount(Operation::ManageInvoice) >= 2; }, 30000))
        << report();

    const auto requests = authority.requests();
    QSet<QString> ids;
    for (const auto& r : requests)
        ids.insert(r.requestId);
    EXPECT_EQ(ids.size(), requests.size()) << report();
}

} // namespace
