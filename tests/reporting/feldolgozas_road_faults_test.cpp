// The token, send, status and save steps of the processing cycle when the
// authority, the queue or the database does not behave: each cycle either
// files what can be filed and goes on, or gives up and stops the run.

#include "support/processing.h"
#include "support/qtprinters.h"

#include "common/module1.h"
#include "platform/datacontrol.h"
#include "platform/dbcombo.h"
#include "platform/dbconnection.h"
#include "platform/dbgrid.h"
#include "platform/timer.h"

#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>

namespace {

using platform::isShown;
using processing::giveUpLines;
using processing::ProcessingTest;
using testauthority::InvoicePlan;
using testauthority::Operation;
using testauthority::Reply;
using testauthority::TransactionPlan;

const QString deleteMark = QString::fromUtf8("TÖRÖL");
const QString stillProcessing = QString::fromUtf8("NAV-nál még feldolgozás alatt, újraküldés előtt ellenőrizze: ");

class RoadFaults : public ProcessingTest {
protected:
    // The intake alone, by hand, with nothing chained to it.
    void intakeOnly()
    {
        window().ChainEnabled = "NEM";
        window().SSCommand4_Click();
        window().StopRequest = 0;
    }

    // After a saved cycle the run waits for the next files.
    void expectRunGoesOn()
    {
        EXPECT_EQ(window().StopRequest, 0);
        EXPECT_TRUE(ui().Timer1->Enabled());
        EXPECT_TRUE(isShown(ui().SSCommand9));
        EXPECT_TRUE(env.exists("mappa1/FIND.txt"));
    }

    static void doubleClick(platform::DBGrid* grid, int row, int column)
    {
        grid->setCurrentIndex(grid->model()->index(row, column));
        emit grid->DblClick();
    }

    static int rowOf(platform::DBGrid* grid, int column, const QString& text)
    {
        for (int row = 0; row < grid->model()->rowCount(); ++row) {
            if (grid->model()->index(row, column).data().toString() == text)
                return row;
        }
        return -1;
    }
};

// ---- an invoice still in the authority's hands after the last status request

struct UnfinishedCase {
    const char* name;
    int invoices;                           // P1_CR.xml ... Pn_CR.xml, indexes 1 ... n
    QMap<int, QStringList> statusesByIndex; // the rest DONE at the first query
    QList<Reply> scripted;                  // the first status answers, in order
    QStringList archived;
    QStringList unfinished; // stems filed in mappa3, with their statuses below
    QStringList unfinishedStatuses;
    int newRequestLines; // "Új Http kérés " lines
};
void PrintTo(const UnfinishedCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnfinishedInvoice : public RoadFaults, public ::testing::WithParamInterface<UnfinishedCase> {};

// The four requests are used up: the last evaluated answer stands. The finished
// invoices are saved, each unfinished one keeps its status, is filed as failed
// with a line of its own, and the run goes on.
TEST_P(UnfinishedInvoice, TheLastEvaluatedAnswerIsFinalAndTheRunGoesOn)
{
    const UnfinishedCase& c = GetParam();
    TransactionPlan plan;
    for (auto it = c.statusesByIndex.begin(); it != c.statusesByIndex.end(); ++it) {
        InvoicePlan invoice;
        invoice.statuses = it.value();
        plan.byIndex.insert(it.key(), invoice);
    }
    authority.planNextTransaction(plan);
    for (const Reply& reply : c.scripted)
        authority.script(Operation::QueryTransactionStatus, reply);
    for (int i = 1; i <= c.invoices; ++i)
        dropInvoice(QStringLiteral("P%1_CR.xml").arg(i));
    openAndStart();
    tick();

    EXPECT_EQ(authority.requestCount(Operation::QueryTransactionStatus), 4);
    EXPECT_EQ(authority.requestCount(Operation::ManageInvoice), 1);
    EXPECT_FALSE(log().contains("+++++http error+++feldolgozás+lekérdezése+++"));
    EXPECT_EQ(log().filter(QString::fromUtf8("Új Http kérés ")).size(), c.newRequestLines);
    EXPECT_EQ(archive("rovid_nev"), c.archived);
    EXPECT_TRUE(files("mappa2").isEmpty());
    QStringList accepted;
    for (const QString& stem : c.archived)
        accepted << stem + "_AZ_.xml" << stem + "_CR.xml" << stem + "_DO_.xml";
    EXPECT_EQ(files("mappa4"), accepted);
    QStringList failed;
    QStringList lines;
    for (const QString& stem : c.unfinished) {
        failed << stem + "_AZH_.xml" << stem + "_CR.xml" << stem + "_DOH_.xml";
        lines << stillProcessing + stem + "_CR.xml";
    }
    EXPECT_EQ(files("mappa3"), failed);
    QStringList logged = log().filter(stillProcessing);
    logged.sort();
    EXPECT_EQ(logged, lines);
    EXPECT_EQ(queue("rovid_nev"), c.unfinished);
    EXPECT_EQ(queue("feldolg_statusz"), c.unfinishedStatuses);
    EXPECT_EQ(queue("torol"), QStringList(c.unfinished.size(), deleteMark));
    EXPECT_EQ(queue("\"index\""), QStringList(c.unfinished.size(), "0"));
    expectRunGoesOn();

    // The next file is reported in the next cycle; the unfinished one is not sent again.
    dropInvoice("N_CR.xml");
    tick();
    EXPECT_TRUE(archive("rovid_nev").contains("N"));
    EXPECT_EQ(authority.requestCount(Operation::ManageInvoice), 2);
    EXPECT_EQ(authority.lastRequest(Operation::ManageInvoice)->invoices.size(), 1);
    EXPECT_EQ(queue("rovid_nev"), c.unfinished);
    EXPECT_EQ(log().filter(stillProcessing).size(), c.unfinished.size());
    expectRunGoesOn();
}

INSTANTIATE_TEST_SUITE_P(
    Status, UnfinishedInvoice,
    ::testing::Values(UnfinishedCase{"OneOfThreeProcessingThroughEveryAnswer",
                                     3,
                                     {{2, {"PROCESSING"}}},
                                     {},
                                     {"P1", "P3"},
                                     {"P2"},
                                     {"PROCESSING"},
                                     3},
                      UnfinishedCase{"EveryInvoiceReceivedThroughEveryAnswer",
                                     2,
                                     {{1, {"RECEIVED"}}, {2, {"RECEIVED"}}},
                                     {},
                                     {},
                                     {"P1", "P2"},
                                     {"RECEIVED", "RECEIVED"},
                                     3},
                      // Answers that are not evaluated after the last one that was do not undo it.
                      UnfinishedCase{"ServerErrorsAfterAnUnfinishedAnswer",
                                     2,
                                     {{1, {"PROCESSING"}}},
                                     {Reply{}, Reply::status(500), Reply::status(500), Reply::status(500)},
                                     {"P2"},
                                     {"P1"},
                                     {"PROCESSING"},
                                     1},
                      // Only the fourth request is evaluated: it is the last, and no new one is asked for.
                      UnfinishedCase{"OnlyTheFourthAnswerEvaluated",
                                     2,
                                     {{2, {"SAVED"}}},
                                     {Reply::funcError("INVALID_REQUEST", "hiba"), Reply::status(500),
                                      Reply::funcError("INVALID_REQUEST", "hiba")},
                                     {"P1"},
                                     {"P2"},
                                     {"SAVED"},
                                     0}),
    [](const ::testing::TestParamInfo<UnfinishedCase>& info) { return std::string(info.param.name); });

// Four requests none of which was evaluated are still a give-up, and it marks
// only the rows without a status: a row that holds one keeps it, unmarked.
TEST_F(RoadFaults, StatusGivingUpMarksOnlyTheRowsWithoutAStatus)
{
    for (int i = 0; i < 4; ++i)
        authority.script(Operation::QueryTransactionStatus, Reply::funcError("INVALID_REQUEST", "hiba"));
    dropInvoice("A_CR.xml");
    dropInvoice("B_CR.xml");
    openAndStart();
    intakeOnly();
    window().SSCommand11_Click();
    window().Command2_Click();
    ASSERT_EQ(queue("valasz_azonnal"), (QStringList{"OK", "OK"}));
    env.exec("UPDATE feldolgozo SET feldolg_statusz = 'PROCESSING' WHERE szamla_nev = 'B_CR.xml'");
    window().ChainEnabled = "IGEN";
    window().SSCommand7_Click();

    EXPECT_EQ(authority.requestCount(Operation::QueryTransactionStatus), 4);
    EXPECT_TRUE(log().contains("+++++http error+++feldolgozás+lekérdezése+++"));
    EXPECT_EQ(queue("torol"), (QStringList{deleteMark, "<null>"}));
    EXPECT_EQ(queue("feldolg_statusz"), (QStringList{"<null>", "PROCESSING"}));
    EXPECT_TRUE(log().filter(stillProcessing).isEmpty());
    EXPECT_EQ(window().StopRequest, 1);
    EXPECT_TRUE(window().CycleHalted);
    EXPECT_EQ(ui().Text17->text(), "");
    EXPECT_EQ(files("mappa2"), (QStringList{"A_CR.xml", "B_CR.xml"}));
}

// Rows of earlier cycles all carry the index 0: the completion marks only the
// rows of its own transaction, each index once.
TEST_F(RoadFaults, StatusCompletionMarksEachIndexOnce)
{
    for (const char* name : {"OLD1_CR.xml", "OLD2_CR.xml", "OLD3_CR.xml"})
        queueRow(name, 0, "OK", "ABORTED", deleteMark);
    // Another transaction's row that kept the index B gets.
    queueRow("OLD4_CR.xml", 2, "OK", "ABORTED", deleteMark, "T-OLD");
    env.exec("CREATE TABLE marks (n INTEGER)");
    env.exec("CREATE TRIGGER count_marks AFTER UPDATE OF torol ON feldolgozo BEGIN INSERT INTO marks VALUES (1); END");
    InvoicePlan aborted;
    aborted.statuses = {"ABORTED"};
    TransactionPlan plan;
    plan.byIndex.insert(2, aborted);
    authority.planNextTransaction(plan);
    dropInvoice("A_CR.xml");
    dropInvoice("B_CR.xml");
    openAndStart();
    tick();

    // B by its own index; the old rows are not touched.
    EXPECT_EQ(env.column("SELECT COUNT(*) FROM marks"), QStringList{"1"});
    EXPECT_EQ(queue("rovid_nev"), (QStringList{"B", "OLD1", "OLD2", "OLD3", "OLD4"}));
    EXPECT_EQ(queue("torol"), QStringList(5, deleteMark));
    EXPECT_EQ(archive("rovid_nev"), QStringList{"A"});
}

// ---- a token answer without a token

struct TokenCase {
    const char* name;
    Reply reply;
    QStringList lines; // logged after "Névtér jelzők OK"; empty: the unreadable line of the body
};
void PrintTo(const TokenCase& c, std::ostream* os)
{
    *os << c.name;
}

class TokenWithoutToken : public RoadFaults, public ::testing::WithParamInterface<TokenCase> {};

QByteArray longHtmlPage()
{
    QByteArray page = "<!DOCTYPE html>\r\n<html>\r\n<body>\n";
    for (int i = 0; i < 40; ++i)
        page += "<p>karbantartas " + QByteArray::number(i) + "</p>\r\n";
    return page + "</body></html>";
}

// No retry: the same request would get the same answer. The cycle is given up
// like after a network failure, and the run stops.
TEST_P(TokenWithoutToken, EndsTheCycleAsGivenUpAndTheRunStops)
{
    const TokenCase& c = GetParam();
    authority.script(Operation::TokenExchange, c.reply);
    dropInvoice("A_CR.xml");
    openAndStart();
    tick();

    QStringList answerLines = c.lines;
    if (answerLines.isEmpty()) {
        QString text = QString::fromUtf8(*c.reply.body).left(200);
        text.replace("\r\n", " ").replace('\r', ' ').replace('\n', ' ');
        answerLines << QString::fromUtf8("Olvashatatlan válasz: ") + text;
    }
    QStringList expected = {QString::fromUtf8("Névtér jelzők OK")};
    expected << answerLines << giveUpLines(2);
    EXPECT_EQ(logFrom(QString::fromUtf8("Névtér jelzők OK")), expected);
    EXPECT_EQ(authority.requestCount(Operation::TokenExchange), 1);
    EXPECT_EQ(authority.requestCount(Operation::ManageInvoice), 0);
    EXPECT_EQ(ui().Text15->text(), "");
    EXPECT_EQ(queue("torol"), QStringList{deleteMark});
    EXPECT_EQ(files("mappa2"), QStringList{"A_CR.xml"});
    EXPECT_TRUE(sys.boxes.isEmpty());
    expectGivenUpAndStopped();
    // Stopped for good: later ticks do not come, and the file waits in mappa2.
    EXPECT_EQ(authority.requestCount(Operation::TokenExchange), 1);
}

const QByteArray tokenWithoutToken =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<ns2:TokenExchangeResponse xmlns=\"http://schemas.nav.gov.hu/NTCA/1.0/common\" "
    "xmlns:ns2=\"http://schemas.nav.gov.hu/OSA/3.0/api\">"
    "<header><requestId>RID1</requestId><timestamp>2026-12-12T09:00:00.000Z</timestamp>"
    "<requestVersion>3.0</requestVersion><headerVersion>1.0</headerVersion></header>"
    "<result><funcCode>OK</funcCode></result></ns2:TokenExchangeResponse>";

INSTANTIATE_TEST_SUITE_P(
    Token, TokenWithoutToken,
    ::testing::Values(TokenCase{"FuncCodeError",
                                Reply::funcError("INVALID_SECURITY_USER", QString::fromUtf8("Hibás felhasználó")),
                                {"ERROR", QString::fromUtf8("Hibás felhasználó")}},
                      TokenCase{"Malformed", Reply::malformed(), {}},
                      TokenCase{"LongPageOnSeveralLines", Reply::status(200, longHtmlPage(), "text/html"), {}},
                      TokenCase{"OkWithoutAToken", Reply::status(200, tokenWithoutToken, "application/xml"), {}}),
    [](const ::testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.name); });

// ---- the send step's selection and its own rows

// A file of the work folder that has no queue row could be sent but never
// filed: it is put aside unsent.
TEST_F(RoadFaults, SendLeavesOutAFileWithoutAQueueRow)
{
    dropInvoice("A_CR.xml");
    dropInvoice("C_CR.xml");
    openAndStart();
    intakeOnly();
    env.writeFile("mappa2/B_CR.xml", "<InvoiceData/>");
    window().ChainEnabled = "IGEN";
    window().SSCommand11_Click();

    const auto sent = authority.lastRequest(Operation::ManageInvoice);
    ASSERT_TRUE(sent.has_value());
    ASSERT_EQ(sent->invoices.size(), 2);
    EXPECT_EQ(sent->invoices[0].index, 1);
    EXPECT_EQ(sent->invoices[0].invoiceNumber, "A_CR.xml");
    EXPECT_EQ(sent->invoices[1].index, 2);
    EXPECT_EQ(sent->invoices[1].invoiceNumber, "C_CR.xml");
    const QString work = env.path("mappa2/");
    EXPECT_EQ(logFrom(QString::fromUtf8("Számlák feladása!")).mid(0, 5),
              (QStringList{QString::fromUtf8("Számlák feladása!"), "1  " + work + "A_CR.xml",
                           QString::fromUtf8("Nincs sora a feldolgozóban, nem adható fel: B_CR.xml"),
                           "2  " + work + "C_CR.xml", QString::fromUtf8("Számla feladó összeállítva OK!")}));
    EXPECT_EQ(archive("rovid_nev"), (QStringList{"A", "C"}));
    EXPECT_TRUE(files("mappa2").isEmpty());
    EXPECT_EQ(env.readFile("mappa3/B_CR.xml"), "<InvoiceData/>");
    EXPECT_TRUE(queue("sorsz").isEmpty());
}

// A row of an earlier cycle keeps its own answer and transaction.
TEST_F(RoadFaults, SendWritesTheAnswerOnlyOnTheRowsOfItsRequest)
{
    queueRow("OLD_CR.xml", 0, QVariant(), QVariant(), deleteMark, "T-OLD");
    dropInvoice("A_CR.xml");
    openAndStart();
    tick();

    ASSERT_EQ(archive("rovid_nev"), QStringList{"A"});
    EXPECT_NE(archive("transactionId"), QStringList{"T-OLD"});
    EXPECT_EQ(queue("szamla_nev"), QStringList{"OLD_CR.xml"});
    EXPECT_EQ(queue("valasz_azonnal"), QStringList{"<null>"});
    EXPECT_EQ(queue("transactionId"), QStringList{"T-OLD"});
}

// A file that cannot be read stops the attempt before anything is sent; the
// rows before it keep their numbers.
TEST_F(RoadFaults, SendStopsAtAFileThatCannotBeLoaded)
{
    // A file that opens but cannot be read, whoever reads it.
    {
        QFile mem("/proc/self/mem");
        if (!mem.open(QIODevice::ReadOnly))
            GTEST_SKIP() << "no file here fails to read";
        mem.readAll();
        if (mem.error() == QFileDevice::NoError)
            GTEST_SKIP() << "no file here fails to read";
    }
    dropInvoice("A_CR.xml");
    openAndStart();
    intakeOnly();
    ASSERT_TRUE(QFile::link("/proc/self/mem", env.path("mappa2/B_CR.xml")));
    queueRow("B_CR.xml", QVariant(), QVariant(), QVariant(), QVariant());
    sys.events.clear();
    window().SSCommand6_Click();

    ASSERT_EQ(sys.boxes.size(), 1);
    EXPECT_EQ(sys.boxes[0].text, QString::fromUtf8("Hibás fájl betöltés!"));
    EXPECT_EQ(sys.boxes[0].title, "HIBA!");
    EXPECT_EQ(sys.boxes[0].icon(), platform::Msg::Critical);
    EXPECT_EQ(sys.beeps, 0);
    const QString work = env.path("mappa2/");
    EXPECT_EQ(
        logFrom(QString::fromUtf8("Számlák feladása!")),
        (QStringList{QString::fromUtf8("Számlák feladása!"), "1  " + work + "A_CR.xml", "2  " + work + "B_CR.xml"}));
    EXPECT_EQ(authority.requestCount(Operation::ManageInvoice), 0);
    EXPECT_EQ(queue("\"index\""), (QStringList{"1", "<null>"}));
    EXPECT_EQ(queue("valasz_azonnal"), (QStringList{"<null>", "<null>"}));
}

// ---- the archive refuses an accepted invoice

TEST_F(RoadFaults, ConnectionsWaitHalfAMinuteForALock)
{
    open();
    for (const QString& connection : {ui().Data2->connectionName(), ui().Data1->connectionName()}) {
        QSqlQuery q(QSqlDatabase::database(connection, false));
        ASSERT_TRUE(q.exec("PRAGMA busy_timeout") && q.next());
        EXPECT_EQ(q.value(0).toInt(), 30000);
    }
    platform::DbConnection db(Module1::DbPath);
    QSqlQuery q = db.exec("PRAGMA busy_timeout");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 30000);
}

// An invoice the archive refuses stays in the work folder with its row; the
// others are saved and the cycle ends as usual, without a box.
TEST_F(RoadFaults, AnArchiveInsertThatFailsKeepsThatInvoiceAndSavesTheOthers)
{
    env.exec("CREATE TRIGGER refuse_b BEFORE INSERT ON szamlak WHEN NEW.rovid_nev = 'B' "
             "BEGIN SELECT RAISE(ABORT, 'database is locked'); END");
    for (const char* name : {"A_CR.xml", "B_CR.xml", "C_CR.xml"})
        dropInvoice(name);
    openAndStart();
    tick();

    EXPECT_TRUE(sys.boxes.isEmpty());
    EXPECT_EQ(archive("rovid_nev"), (QStringList{"A", "C"}));
    EXPECT_EQ(files("mappa4"),
              (QStringList{"A_AZ_.xml", "A_CR.xml", "A_DO_.xml", "C_AZ_.xml", "C_CR.xml", "C_DO_.xml"}));
    EXPECT_EQ(files("mappa2"), QStringList{"B_CR.xml"});
    EXPECT_EQ(queue("szamla_nev"), QStringList{"B_CR.xml"});
    EXPECT_EQ(queue("feldolg_statusz"), QStringList{"DONE"});
    EXPECT_EQ(queue("\"index\""), QStringList{"2"});
    EXPECT_TRUE(log().contains(QString::fromUtf8("Archiválás hiba, a számla mappa2-ben marad: B_CR.xml "
                                                 "(database is locked)")))
        << log().join('\n').toStdString();
    EXPECT_EQ(logFrom(QString::fromUtf8("Mentés OK")).mid(0, 3),
              (QStringList{QString::fromUtf8("Mentés OK"), QString::fromUtf8("===============menet vége============="),
                           " "}));
    expectRunGoesOn();

    // Once the database takes it, a save by hand files and archives it once.
    env.exec("DROP TRIGGER refuse_b");
    window().SSCommand10_Click();
    EXPECT_EQ(archive("rovid_nev"), (QStringList{"A", "B", "C"}));
    EXPECT_TRUE(files("mappa2").isEmpty());
    EXPECT_TRUE(env.exists("mappa4/B_CR.xml"));
    EXPECT_TRUE(queue("sorsz").isEmpty());
}

// ---- names compared without regard to case

TEST_F(RoadFaults, AFailedInvoiceQueuedAgainInOtherCaseReplacesItsRow)
{
    InvoicePlan aborted;
    aborted.statuses = {"ABORTED"};
    TransactionPlan plan;
    plan.everyInvoice = aborted;
    authority.planNextTransaction(plan);
    dropInvoice("abc_CR.xml");
    openAndStart();
    tick();
    ASSERT_EQ(queue("szamla_nev"), QStringList{"abc_CR.xml"});
    ASSERT_EQ(queue("torol"), QStringList{deleteMark});

    dropInvoice("ABC_CR.xml");
    tick();
    EXPECT_EQ(archive("rovid_nev"), QStringList{"ABC"});
    EXPECT_TRUE(queue("sorsz").isEmpty());
}

TEST_F(RoadFaults, TheGridsRemoveAndClearRowsThatDifferOnlyInCase)
{
    queueRow("abc_CR.xml", 0, "OK", "ABORTED", deleteMark);
    queueRow("Abc_MO.xml", 0, "OK", "ABORTED", deleteMark);
    queueRow("X_CR.xml", 0, "OK", "ABORTED", deleteMark);
    env.exec(
        "INSERT INTO szamlak (rovid_nev, warn, \"index\", kuld_ido) VALUES ('abc', 'W1', 1, '2026-11-01 08:00:00'),"
        " ('ABC', 'W2', 1, '2026-11-02 08:00:00'), ('Y', 'W3', 1, '2026-11-03 08:00:00')");
    open();
    feldolgozasUi& u = ui();

    sys.queueAnswer(platform::Msg::AnswerYes);
    doubleClick(u.DBGrid1, rowOf(u.DBGrid1, 2, "Abc"), 8);
    EXPECT_EQ(queue("szamla_nev"), QStringList{"X_CR.xml"});

    sys.queueAnswer(platform::Msg::AnswerYes);
    doubleClick(u.DBGrid2, rowOf(u.DBGrid2, 1, "ABC"), 2);
    EXPECT_EQ(archive("warn"), (QStringList{"", "", "W3"}));
}

// ---- a removal from the grid whose save fails

TEST_F(RoadFaults, ARemovalWhoseSaveFailsLeavesTheNextCycleToEndAsUsual)
{
    // Not filed yet, so that the save has to mark its row.
    queueRow("F_CR.xml", 2, "OK", "ABORTED", deleteMark);
    env.exec("CREATE TRIGGER refuse_update BEFORE UPDATE ON feldolgozo "
             "BEGIN SELECT RAISE(ABORT, 'database disk image is malformed'); END");
    open();
    sys.queueAnswer(platform::Msg::AnswerYes);
    doubleClick(ui().DBGrid1, 0, 8);
    ASSERT_EQ(sys.boxes.size(), 2);
    EXPECT_EQ(sys.boxes[1].title, "HIBA!");
    EXPECT_FALSE(window().ManualSave);

    env.exec("DROP TRIGGER refuse_update");
    dropInvoice("A_CR.xml");
    ui().DBCombo1->setText("ceg1");
    window().DBCombo1_Click();
    window().SSCommand8_Click();
    tick();
    EXPECT_EQ(archive("rovid_nev"), QStringList{"A"});
    EXPECT_FALSE(logFrom(QString::fromUtf8("*********feldolgozás indítása********"))
                     .contains(QString::fromUtf8("*********feldolgozás leáll********")));
    expectRunGoesOn();
}

} // namespace
