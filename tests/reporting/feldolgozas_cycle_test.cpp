// Whole cycles through the processing window against the test authority, in virtual time.

#include "support/processing.h"
#include "support/qtprinters.h"

#include "common/module1.h"
#include "platform/datacontrol.h"
#include "platform/dbgrid.h"
#include "platform/filelistbox.h"
#include "platform/timer.h"

#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

using processing::ProcessingTest;
using testauthority::InvoicePlan;
using testauthority::Operation;
using testauthority::TransactionPlan;
using testauthority::ValidationMessage;

// Adds nothing to ProcessingTest; the whole-cycle tests share its inbox, database, virtual clock
// and test authority under their own suite name.
class Cycle : public ProcessingTest {};

TEST_F(Cycle, OneInvoiceIsAcceptedArchivedAndFiledWithItsAnswers)
{
    dropInvoice("A_CR.xml");
    openAndStart();
    // Read after openAndStart, so the sum checked further down counts only the tick's own waits:
    // 4000 + 15000 + 4000 + 1000 + 3 × 500 = 25500 ms.
    const qint64 startedAt = sys.sleptMs;
    tick();

    // The authority got one request of each kind, the invoice as it was in the inbox.
    ASSERT_EQ(authority.requestCount(Operation::TokenExchange), 1);
    ASSERT_EQ(authority.requestCount(Operation::ManageInvoice), 1);
    ASSERT_EQ(authority.requestCount(Operation::QueryTransactionStatus), 1);
    // The three counts above are asserted first, so a request of this kind exists before it is
    // dereferenced.
    const auto sent = authority.lastRequest(Operation::ManageInvoice);
    ASSERT_EQ(sent->invoices.size(), 1);
    EXPECT_EQ(sent->invoices[0].operation, "CREATE");
    EXPECT_EQ(sent->invoices[0].index, 1);
    // Every request of the cycle, the token exchange included, must have got HTTP 200; a schema
    // result is judged only where the authority checked one.
    for (const auto& r : authority.requests()) {
        EXPECT_EQ(r.httpStatus, 200) << r.message.toStdString();
        if (r.schema.checked) {
            EXPECT_TRUE(r.schema.valid) << r.schema.error.toStdString();
        }
    }
    const QString transactionId = sent->answeredTransactionId;
    // The encoded form of the first token handed out; the expected log below holds it verbatim
    // after the namespace line.
    const QString token = authority.tokens().value(0).encoded;

    // Archived, filed with both answers, nothing left behind.
    EXPECT_EQ(archive("rovid_nev"), QStringList{"A"});
    EXPECT_EQ(archive("transactionId"), QStringList{transactionId});
    EXPECT_EQ(archive("valasz_azonnal"), QStringList{"OK"});
    EXPECT_EQ(archive("feldolg_statusz"), QStringList{"DONE"});
    EXPECT_EQ(archive("\"index\""), QStringList{"1"});
    // The send time comes from the virtual clock, so it can be compared as an exact string.
    EXPECT_EQ(archive("kuld_ido"), QStringList{"2026-12-01 08:00:01"});
    EXPECT_EQ(files("mappa4"), (QStringList{"A_AZ_.xml", "A_CR.xml", "A_DO_.xml"}));
    // The filed answers are byte copies of av.xml and do.xml in the root, so those root files
    // still hold this cycle's answers after the save.
    EXPECT_EQ(env.readFile("mappa4/A_AZ_.xml"), env.readFile("av.xml"));
    EXPECT_EQ(env.readFile("mappa4/A_DO_.xml"), env.readFile("do.xml"));
    EXPECT_TRUE(env.readFile("mappa4/A_CR.xml").contains("<invoiceNumber>A_CR.xml</invoiceNumber>"));
    EXPECT_TRUE(files("mappa2").isEmpty());
    EXPECT_TRUE(files("mappa3").isEmpty());
    EXPECT_TRUE(queue("sorsz").isEmpty());
    // Only the two signal files are left in the inbox once the invoice has been taken and filed.
    EXPECT_EQ(files("mappa1"), (QStringList{"FIND.txt", "FUT.txt"}));

    // Ends with a slash, so a send line is built as index, two spaces, then this path plus the
    // name.
    const QString work = env.path("mappa2/");
    const QStringList expected = {
        QString::fromUtf8("*********feldolgozás indítása********"),
        "Van-e számla",
        QString::fromUtf8("Fájl talált:1"),
        "A_CR.xml",
        "Http - 1 -- 1",
        QString::fromUtf8("Tokenkérés"),
        QString::fromUtf8("Http hívás"),
        QString::fromUtf8("Http hívás OK"),
        QString::fromUtf8("Névtér jelzők OK"),
        token,
        "Token OK!",
        "Http - 1 -- 1",
        QString::fromUtf8("Számlák feladása!"),
        "1  " + work + "A_CR.xml",
        QString::fromUtf8("Számla feladó összeállítva OK!"),
        QString::fromUtf8("Http hívás!"),
        QString::fromUtf8("Http hívás OK"),
        QString::fromUtf8("Névtér jelzők OK"),
        QString::fromUtf8("Válaszkód azonnali(2):OK"),
        "TransactionId:" + transactionId,
        QString::fromUtf8("Tranzakció feldogozás lekérdezése"),
        QString::fromUtf8("Tranzakció lekérdezés OK"),
        "Http - 2",
        QString::fromUtf8("Http hívás"),
        QString::fromUtf8("Http hívás OK"),
        QString::fromUtf8("Névtér jelzők OK (2)"),
        "OK",
        QString::fromUtf8("Válasz kiértékel OK"),
        QString::fromUtf8("Státusz olvasás OK"),
        QString::fromUtf8("Státusz kiír indexekre OK"),
        QString::fromUtf8("Törlő kapcs. beáll OK"),
        QString::fromUtf8("Feldolgozások_mentése"),
        QString::fromUtf8("Hibátlanok_mentése"),
        QString::fromUtf8("Hibásak_mentése"),
        QString::fromUtf8("Mentés OK"),
        QString::fromUtf8("===============menet vége============="),
        " ",
    };
    // The log is compared from the start line on. The trailing " " entry is the blank line written
    // after the end-of-cycle line.
    EXPECT_EQ(logFrom(expected.first()), expected);

    // Four waits of the intake, 15 s before the status request, 4 s after it,
    // 1 s in the save, and the tick's half second at each of its three looks at the inbox.
    EXPECT_EQ(sys.sleptMs - startedAt, 4000 + 15000 + 4000 + 1000 + 3 * 500);

    // The saved cycle ended through its end signal: the run waits for the next tick.
    feldolgozasUi& u = ui();
    // Neither a halt nor a success flag is left set, and no stop is pending, after the cycle ended
    // through its end signal.
    EXPECT_FALSE(window().CycleHalted);
    EXPECT_FALSE(window().CycleSucceeded);
    EXPECT_EQ(window().StopRequest, 0);
    // Frames 2 to 6 are all hidden again once the cycle is over.
    for (QGroupBox* frame : {u.Frame2, u.Frame3, u.Frame4, u.Frame5, u.Frame6})
        EXPECT_FALSE(platform::isShown(frame));
    EXPECT_TRUE(platform::isShown(u.SSCommand9));
    EXPECT_FALSE(platform::isShown(u.SSCommand8));
    EXPECT_TRUE(u.Timer1->Enabled());
    EXPECT_EQ(u.Timer1->Interval(), 2000);
    // The pass after the cycle started the signals afresh.
    EXPECT_EQ(u.Text2->text(), "0");
    EXPECT_EQ(u.Text16->text(), "");
    EXPECT_EQ(u.Text18->text(), "");
    EXPECT_EQ(u.Data1->RecordCount(), 0);
}

TEST_F(Cycle, ThreeOperationsInOneRequestTwoAcceptedOneFailed)
{
    // Only request index 2 gets ABORTED with a technical SCHEMA_VIOLATION. Indexes 1 and 3 fall to
    // the plan's default and end accepted.
    InvoicePlan aborted;
    aborted.statuses = {"ABORTED"};
    aborted.technical = {ValidationMessage{"ERROR", "SCHEMA_VIOLATION", "hibás"}};
    TransactionPlan plan;
    plan.byIndex.insert(2, aborted);
    authority.planNextTransaction(plan);
    // C is the newest file and B the oldest: the queue's order is C, A, B.
    dropInvoice("B_MO.xml");
    dropInvoice("A_CR.xml");
    dropInvoice("C_ST.xml");
    openAndStart();
    tick();

    const auto sent = authority.lastRequest(Operation::ManageInvoice);
    ASSERT_TRUE(sent.has_value());
    ASSERT_EQ(sent->invoices.size(), 3);
    EXPECT_EQ(sent->httpStatus, 200);
    const QStringList operations = {"CREATE", "MODIFY", "STORNO"};
    // The operation follows each name's marker: _CR to CREATE, _MO to MODIFY, _ST to STORNO. The
    // index is the position in the request, counting from 1.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sent->invoices[i].index, i + 1);
        EXPECT_EQ(sent->invoices[i].operation, operations[i]);
    }
    // Confirms that index 2 really carries B, so the ABORTED plan lands on B_MO.xml.
    EXPECT_TRUE(sent->invoices[1].data.contains("B_MO.xml"));

    EXPECT_EQ(archive("rovid_nev"), (QStringList{"A", "C"}));
    // The archive keeps each invoice's request index. Here that is 1 for A and 3 for C, with no 2.
    EXPECT_EQ(archive("\"index\""), (QStringList{"1", "3"}));
    // Archived in the queue's order, newest first.
    EXPECT_EQ(env.column("SELECT rovid_nev FROM szamlak ORDER BY szsz"), (QStringList{"C", "A"}));
    EXPECT_EQ(files("mappa4"),
              (QStringList{"A_AZ_.xml", "A_CR.xml", "A_DO_.xml", "C_AZ_.xml", "C_DO_.xml", "C_ST.xml"}));
    // Failed invoices are filed with _AZH_ and _DOH_ answer copies, in place of the _AZ_ and _DO_
    // names used for accepted ones.
    EXPECT_EQ(files("mappa3"), (QStringList{"B_AZH_.xml", "B_DOH_.xml", "B_MO.xml"}));
    EXPECT_EQ(env.readFile("mappa3/B_DOH_.xml"), env.readFile("do.xml"));
    EXPECT_EQ(env.readFile("mappa3/B_AZH_.xml"), env.readFile("av.xml"));
    EXPECT_TRUE(files("mappa2").isEmpty());

    // Only the failed row stays, marked, out of the next save's reach.
    EXPECT_EQ(queue("szamla_nev"), QStringList{"B_MO.xml"});
    EXPECT_EQ(queue("torol"), QStringList{QString::fromUtf8("TÖRÖL")});
    // Index 0 takes the row out of the next save's reach. r_index still records its place in the
    // request, 2.
    EXPECT_EQ(queue("\"index\""), QStringList{"0"});
    EXPECT_EQ(queue("r_index"), QStringList{"2"});
    EXPECT_EQ(queue("feldolg_statusz"), QStringList{"ABORTED"});
    EXPECT_EQ(queue("valasz_azonnal"), QStringList{"OK"});

    // The intake handled the names from the last in the list's order to the first.
    const QStringList intake = logFrom(QString::fromUtf8("Fájl talált:3")).mid(1, 3);
    EXPECT_EQ(intake, (QStringList{"C_ST.xml", "B_MO.xml", "A_CR.xml"}));
    // The send step names them in the list's order.
    const QString work = env.path("mappa2/");
    const QStringList sendLines = logFrom(QString::fromUtf8("Számlák feladása!")).mid(1, 3);
    EXPECT_EQ(sendLines,
              (QStringList{"1  " + work + "A_CR.xml", "2  " + work + "B_MO.xml", "3  " + work + "C_ST.xml"}));

    // The next cycle keeps the marked row and leaves it out of its save.
    dropInvoice("D_CR.xml");
    // The marked B row survives a second full cycle. Its mappa3 files stay untouched while D is
    // archived beside A and C.
    tick();
    EXPECT_EQ(queue("szamla_nev"), QStringList{"B_MO.xml"});
    EXPECT_EQ(archive("rovid_nev"), (QStringList{"A", "C", "D"}));
    EXPECT_EQ(files("mappa3"), (QStringList{"B_AZH_.xml", "B_DOH_.xml", "B_MO.xml"}));
}

// A failed invoice put back into the inbox replaces its marked row: one row per file.
TEST_F(Cycle, AFailedInvoiceQueuedAgainReplacesItsMarkedRow)
{
    InvoicePlan aborted;
    aborted.statuses = {"ABORTED"};
    TransactionPlan plan;
    // Every invoice fails, so both B and K are left as marked rows with their files in mappa3.
    plan.everyInvoice = aborted;
    authority.planNextTransaction(plan);
    dropInvoice("B_MO.xml");
    dropInvoice("K_CR.xml");
    openAndStart();
    tick();
    ASSERT_EQ(queue("szamla_nev"), (QStringList{"B_MO.xml", "K_CR.xml"}));
    // Row numbers in queue order B, then K, kept to tell a replaced row from a kept one.
    const QStringList oldRows = queue("sorsz");

    // The operator corrects B and hands it in again; K stays failed.
    ASSERT_TRUE(QFile::rename(env.path("mappa3/B_MO.xml"), env.path("mappa1/B_MO.xml")));
    // The file list is refreshed so that the intake sees the moved file.
    ui().File1->Refresh();
    // With the chain switched off, SSCommand4 runs the intake only and sends nothing.
    window().ChainEnabled = "NEM";
    window().SSCommand4_Click();
    EXPECT_EQ(queue("szamla_nev"), (QStringList{"B_MO.xml", "K_CR.xml"}));
    // B's row was replaced by a fresh one with a new sorsz, while K's row keeps its old one.
    EXPECT_NE(queue("sorsz").value(0), oldRows.value(0));
    EXPECT_EQ(queue("sorsz").value(1), oldRows.value(1));
    // "<null>" is how a NULL column is returned here. B's new row has no mark, no index and no
    // status yet.
    EXPECT_EQ(queue("torol"), (QStringList{"<null>", QString::fromUtf8("TÖRÖL")}));
    EXPECT_EQ(queue("\"index\""), (QStringList{"<null>", "0"}));
    EXPECT_EQ(queue("feldolg_statusz"), (QStringList{"<null>", "ABORTED"}));

    // Sent and accepted alone; K's row is left as it was.
    window().ChainEnabled = "IGEN";
    window().SSCommand11_Click();
    EXPECT_EQ(authority.lastRequest(Operation::ManageInvoice)->invoices.size(), 1);
    EXPECT_EQ(archive("rovid_nev"), QStringList{"B"});
    EXPECT_EQ(queue("szamla_nev"), QStringList{"K_CR.xml"});
    EXPECT_EQ(files("mappa4"), (QStringList{"B_AZ_.xml", "B_DO_.xml", "B_MO.xml"}));
}

// With at most six files per cycle, 13 files give cycles of 6, 6 and 1. Each file is filed with
// two answers, so mappa4 holds 13 × 3 = 39 files.
TEST_F(Cycle, ThirteenFilesAreReportedInCyclesOfSixSixAndOneWithinOneTick)
{
    for (int i = 1; i <= 13; ++i)
        dropInvoice(QStringLiteral("S%1_CR.xml").arg(i, 2, 10, QLatin1Char('0')));
    openAndStart();
    tick();

    const auto sends = authority.requests(Operation::ManageInvoice);
    ASSERT_EQ(sends.size(), 3);
    EXPECT_EQ(sends[0].invoices.size(), 6);
    EXPECT_EQ(sends[1].invoices.size(), 6);
    EXPECT_EQ(sends[2].invoices.size(), 1);
    const QStringList found = log().filter(QString::fromUtf8("Fájl talált:"));
    EXPECT_EQ(found, (QStringList{QString::fromUtf8("Fájl talált:6"), QString::fromUtf8("Fájl talált:6"),
                                  QString::fromUtf8("Fájl talált:1")}));
    EXPECT_EQ(log().count(QString::fromUtf8("===============menet vége=============")), 3);
    EXPECT_EQ(archive("rovid_nev").size(), 13);
    EXPECT_EQ(files("mappa4").size(), 39);
    EXPECT_TRUE(files("mappa2").isEmpty());
    EXPECT_EQ(files("mappa1"), (QStringList{"FIND.txt", "FUT.txt"}));
}

TEST_F(Cycle, SevenFilesTakeTheFirstSixCaseInsensitivelyTheSixthFirst)
{
    // Sorted without regard to case, the names run A, B, C, d, e, f, g, so the first six leave g
    // behind. The log names them from f back to A.
    for (const char* name : {"g_CR.xml", "B_CR.xml", "e_CR.xml", "A_CR.xml", "f_CR.xml", "C_CR.xml", "d_CR.xml"})
        dropInvoice(name);
    openAndStart();
    // Only the intake: the chain does not run while it is switched off.
    window().ChainEnabled = "NEM";
    window().SSCommand4_Click();

    const QStringList taken = logFrom(QString::fromUtf8("Fájl talált:6")).mid(1);
    EXPECT_EQ(taken, (QStringList{"f_CR.xml", "e_CR.xml", "d_CR.xml", "C_CR.xml", "B_CR.xml", "A_CR.xml"}));
    EXPECT_EQ(files("mappa1"), (QStringList{"FIND.txt", "FUT.txt", "g_CR.xml"}));
    EXPECT_EQ(files("mappa2").size(), 6);
    EXPECT_EQ(queue("szamla_nev"),
              (QStringList{"A_CR.xml", "B_CR.xml", "C_CR.xml", "d_CR.xml", "e_CR.xml", "f_CR.xml"}));
    // Each stem is the name up to its marker, with the case kept as given.
    EXPECT_EQ(queue("rovid_nev"), (QStringList{"A", "B", "C", "d", "e", "f"}));
    EXPECT_EQ(ui().Text1->text(), "1");
    EXPECT_EQ(ui().Text2->text(), "6");
    // Right after an intake the timer runs at 1000 ms, against the 2000 ms seen once a cycle has
    // ended.
    EXPECT_EQ(ui().Timer1->Interval(), 1000);
}

// Every saved cycle ends through the end signal, not only the first after load.
TEST_F(Cycle, EachSavedCycleEndsThroughItsEndSignal)
{
    openAndStart();
    for (int round = 1; round <= 3; ++round) {
        dropInvoice(QStringLiteral("R%1_CR.xml").arg(round));
        // One file per tick, so after round n the archive holds n rows and the log holds n
        // end-of-cycle lines.
        tick();
        EXPECT_EQ(archive("rovid_nev").size(), round);
        EXPECT_FALSE(window().CycleHalted) << round;
        EXPECT_FALSE(window().CycleSucceeded) << round;
        for (QGroupBox* frame : {ui().Frame2, ui().Frame3, ui().Frame4, ui().Frame5, ui().Frame6})
            EXPECT_FALSE(platform::isShown(frame)) << round;
        // Cleared by the pass after the cycle; clearing it ended nothing.
        EXPECT_EQ(ui().Text18->text(), "");
        EXPECT_EQ(log().count(QString::fromUtf8("===============menet vége=============")), round);
    }
}

TEST_F(Cycle, AWarningOfAnAcceptedInvoiceIsCutTo120Characters)
{
    // The warning code is 150 characters long. The archive's warn column keeps only its first 120.
    const QString longCode = QString(150, QLatin1Char('W'));
    InvoicePlan warned;
    warned.business = {ValidationMessage{"WARN", longCode, "figyelmeztetés"}};
    TransactionPlan plan;
    plan.everyInvoice = warned;
    authority.planNextTransaction(plan);
    dropInvoice("W_CR.xml");
    openAndStart();
    tick();

    EXPECT_EQ(archive("warn"), QStringList{QString(120, QLatin1Char('W'))});
    // The warning grid shows it after the save.
    EXPECT_EQ(ui().Data4->RecordCount(), 1);
    EXPECT_EQ(ui().DBGrid2->ApproxCount(), 1);
}

TEST_F(Cycle, AStemEndsAtTheFirstMarkerOfTheName)
{
    // The stem ends at the first marker, _ST, so the archive has "A" and the answers are named
    // A_AZ_ and A_DO_. The operation is still CREATE.
    dropInvoice("A_ST_CR.xml");
    openAndStart();
    tick();
    EXPECT_EQ(archive("rovid_nev"), QStringList{"A"});
    EXPECT_EQ(authority.lastRequest(Operation::ManageInvoice)->invoices.value(0).operation, "CREATE");
    EXPECT_EQ(files("mappa4"), (QStringList{"A_AZ_.xml", "A_DO_.xml", "A_ST_CR.xml"}));
}

TEST_F(Cycle, ANameWithoutAnUpperCaseMarkerIsPutAsideUnsent)
{
    // "_cr" in lower case is not taken as a marker. a_cr.xml goes to mappa3 unsent and leaves no
    // queue row, while B is sent on its own.
    dropInvoice("a_cr.xml");
    dropInvoice("B_CR.xml");
    openAndStart();
    tick();
    EXPECT_EQ(files("mappa3"), QStringList{"a_cr.xml"});
    EXPECT_TRUE(log().contains(QString::fromUtf8("Nincs művelet jelölő (_CR, _MO, _ST) a névben, mappa3-ba került: "
                                                 "a_cr.xml")));
    const auto sent = authority.requests(Operation::ManageInvoice);
    ASSERT_EQ(sent.size(), 1);
    ASSERT_EQ(sent[0].invoices.size(), 1);
    EXPECT_TRUE(sent[0].invoices[0].data.contains("B_CR.xml"));
    EXPECT_EQ(archive("rovid_nev"), QStringList{"B"});
    EXPECT_TRUE(queue("sorsz").isEmpty());
}

} // namespace
