// The real program in the automatic mode, in real time, when the authority
// keeps an invoice in processing or refuses the token.

#include "support/automatic.h"
#include "support/qtprinters.h"

#include <QProcess>

namespace {

using processing::AutomaticProgramTest;
using testauthority::InvoicePlan;
using testauthority::Operation;
using testauthority::Reply;
using testauthority::TransactionPlan;

class AutomaticFaults : public AutomaticProgramTest {
protected:
    QProcess& m_process = m_program.process();
};

// The batch mate is filed as accepted, the unfinished invoice as failed with
// its status kept, it is sent once, and the run goes on to the next file.
TEST_F(AutomaticFaults, AnInvoiceStillInProcessingIsFiledAsFailedAndTheRunGoesOn)
{
    InvoicePlan processing;
    processing.statuses = {"PROCESSING"};
    TransactionPlan plan;
    plan.byIndex.insert(2, processing);
    authority.planNextTransaction(plan);
    dropInvoice("A_CR.xml");
    dropInvoice("B_CR.xml");
    REQUIRE_REAL_PROGRAM();
    ASSERT_TRUE(start()) << m_program.error();

    // About 81 s of the program's own waits: the intake's four seconds, four
    // status requests with fifteen before and four after each, the save's one.
    ASSERT_TRUE(
        m_program.waitFor([&] { return env.exists("mappa3/B_CR.xml") && env.exists("mappa4/A_CR.xml"); }, 110000))
        << report();
    dropInvoice("C_CR.xml");
    // About 25 s more for the next cycle, with a single status request.
    ASSERT_TRUE(m_program.waitFor([&] { return env.exists("mappa4/C_CR.xml"); }, 60000)) << report();
    ASSERT_TRUE(m_program.waitFor([&] { return queue("rovid_nev") == QStringList{"B"}; }, 10000)) << report();
    EXPECT_EQ(m_process.state(), QProcess::Running);

    env.writeFile("mappa1/END.txt", "");
    ASSERT_TRUE(m_process.waitForFinished(15000)) << report();
    EXPECT_EQ(m_process.exitCode(), 0);

    EXPECT_EQ(authority.requestCount(Operation::QueryTransactionStatus), 5);
    const auto sends = authority.requests(Operation::ManageInvoice);
    ASSERT_EQ(sends.size(), 2);
    EXPECT_EQ(sends[0].invoices.size(), 2);
    ASSERT_EQ(sends[1].invoices.size(), 1);
    EXPECT_EQ(sends[1].invoices[0].invoiceNumber, "C_CR.xml");
    EXPECT_EQ(archive("rovid_nev"), (QStringList{"A", "C"}));
    EXPECT_EQ(files("mappa4"),
              (QStringList{"A_AZ_.xml", "A_CR.xml", "A_DO_.xml", "C_AZ_.xml", "C_CR.xml", "C_DO_.xml"}));
    EXPECT_EQ(files("mappa3"), (QStringList{"B_AZH_.xml", "B_CR.xml", "B_DOH_.xml"}));
    EXPECT_TRUE(files("mappa2").isEmpty());
    EXPECT_EQ(files("mappa1"), QStringList{});
    EXPECT_EQ(queue("feldolg_statusz"), QStringList{"PROCESSING"});
    EXPECT_EQ(queue("torol"), QStringList{QString::fromUtf8("TÖRÖL")});
    EXPECT_TRUE(realLog().contains(QString::fromUtf8("NAV-nál még feldolgozás alatt, újraküldés előtt ellenőrizze: "
                                                     "B_CR.xml")));
    EXPECT_FALSE(realLog().contains("+++++http error+++feldolgozás+lekérdezése+++"));
}

// A refused token stops the run: nothing is sent and the invoice stays where it is.
TEST_F(AutomaticFaults, ATokenAnsweredWithErrorStopsTheRunAndKeepsTheFiles)
{
    authority.script(Operation::TokenExchange,
                     Reply::funcError("INVALID_SECURITY_USER", QString::fromUtf8("Hibás felhasználó")));
    dropInvoice("A_CR.xml");
    REQUIRE_REAL_PROGRAM();
    ASSERT_TRUE(start()) << m_program.error();

    // The intake's four seconds, the attempt's two, and the tick that stops.
    ASSERT_TRUE(m_program.waitFor([&] { return authority.requestCount(Operation::TokenExchange) == 1; }, 20000))
        << report();
    ASSERT_TRUE(m_program.waitFor([&] { return !env.exists("mappa1/FIND.txt"); }, 15000)) << report();
    EXPECT_EQ(m_process.state(), QProcess::Running);

    EXPECT_EQ(authority.requestCount(Operation::TokenExchange), 1);
    EXPECT_EQ(authority.requestCount(Operation::ManageInvoice), 0);
    EXPECT_EQ(files("mappa2"), QStringList{"A_CR.xml"});
    EXPECT_EQ(queue("torol"), QStringList{QString::fromUtf8("TÖRÖL")});
    EXPECT_TRUE(realLog().contains(QString::fromUtf8("http kérés leáll (2)")));
    EXPECT_TRUE(realLog().contains(QString::fromUtf8("Hibás felhasználó")));
    EXPECT_TRUE(files("mappa3").isEmpty());
    EXPECT_TRUE(files("mappa4").isEmpty());
}

} // namespace
