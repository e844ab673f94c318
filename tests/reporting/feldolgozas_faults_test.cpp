// The processing cycle when the authority, the network or the file system fails.

#include "support/processing.h"
#include "support/qtprinters.h"

#include "common/module1.h"
#include "platform/fileops.h"
#include "platform/httprequest.h"
#include "platform/timer.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>

namespace {

using platform::isShown;
using processing::giveUpLines;
using processing::ProcessingTest;
using testauthority::InvoicePlan;
using testauthority::Operation;
using testauthority::Reply;
using testauthority::TransactionPlan;

// Drives the processing cycle through a scripted test authority, virtual sleeps and a copy-failure
// hook, then checks the log lines, request counts, queue columns, folders and archive that each
// failure leaves behind. A typical test scripts replies for an operation, drops invoices into the
// inbox, calls openAndStart and one tick, and compares the log from a marker line onward.
// Parameterised suites cover recovery within the retries, invoices still in processing, unreadable
// status answers and the walk over processing results. Faults adds only a list-repeating helper to
// ProcessingTest.
class Faults : public ProcessingTest {
protected:
    // Concatenates the whole list times times; a times of zero or less gives an empty list.
    static QStringList repeat(const QStringList& lines, int times)
    {
        QStringList out;
        for (int i = 0; i < times; ++i)
            out << lines;
        return out;
    }
};

TEST_F(Faults, TokenServerErrorFiveTimesGivesUpTheCycle)
{
    // Five 500 replies, one for each attempt the test expects before the cycle is given up.
    for (int i = 0; i < 5; ++i)
        authority.script(Operation::TokenExchange, Reply::status(500));
    dropInvoice("A_CR.xml");
    openAndStart();
    // The sleep total is read before the tick so that only this cycle's virtual sleeps are
    // measured.
    const qint64 before = sys.sleptMs;
    tick();

    QStringList expected;
    // Both numbers in the attempt header equal k here, from "Http - 1 -- 1" to "Http - 5 -- 5".
    for (int k = 1; k <= 5; ++k)
        expected << QStringLiteral("Http - %1 -- %1").arg(k) << QString::fromUtf8("Tokenkérés")
                 << QString::fromUtf8("Http hívás") << QString::fromUtf8("Státusz:500");
    expected << giveUpLines(2);
    EXPECT_EQ(logFrom("Http - 1 -- 1"), expected);
    EXPECT_EQ(authority.requestCount(Operation::TokenExchange), 5);
    EXPECT_EQ(authority.requestCount(Operation::ManageInvoice), 0);
    // Total virtual sleep for the cycle: 500 + 4000 + 5 × 2000 = 14500 ms.
    EXPECT_EQ(sys.sleptMs - before, 500 + 4000 + 5 * 2000);
    // The invoice's queue row is marked TÖRÖL, while its file stays in mappa2.
    EXPECT_EQ(queue("torol"), QStringList{QString::fromUtf8("TÖRÖL")});
    EXPECT_EQ(files("mappa2"), QStringList{"A_CR.xml"});
    expectGivenUpAndStopped();
}

// The same request would get the same answer: no retry, and the cycle is given up.
TEST_F(Faults, TokenAnsweredWithErrorLogsTheAnswerTriesNoMoreAndGivesUp)
{
    // Only one reply is scripted, and the test expects exactly one token request.
    authority.script(Operation::TokenExchange,
                     Reply::funcError("INVALID_SECURITY_USER", QString::fromUtf8("Hibás "
                                                                                 "felhasználó")));
    dropInvoice("A_CR.xml");
    openAndStart();
    tick();

    EXPECT_EQ(logFrom("Http - 1 -- 1"),
              (QStringList{"Http - 1 -- 1", QString::fromUtf8("Tokenkérés"), QString::fromUtf8("Http hívás"),
                           QString::fromUtf8("Http hívás OK"), QString::fromUtf8("Névtér jelzők OK"), "ERROR",
                           QString::fromUtf8("Hibás felhasználó")} +
               giveUpLines(2)));
    EXPECT_EQ(authority.requestCount(Operation::TokenExchange), 1);
    EXPECT_EQ(authority.requestCount(Operation::ManageInvoice), 0);
    // No value reaches Text15 when the exchange answers with an error.
    EXPECT_EQ(ui().Text15->text(), "");
    EXPECT_EQ(queue("torol"), QStringList{QString::fromUtf8("TÖRÖL")});
    expectGivenUpAndStopped();
}

// A transport failure is a failed attempt: its reason is logged under the status.
TEST_F(Faults, TokenTimeOutCountsAsAFailedAttempt)
{
    // With these default timeouts, the reply delayed by 1500 ms is expected to end as a transport
    // failure with status 0.
    platform::HttpRequest::setDefaultTimeouts(platform::HttpRequest::Timeouts{0, 2000, 300, 300});
    authority.script(Operation::TokenExchange, Reply::delayed(1500));
    dropInvoice("A_CR.xml");
    openAndStart();
    tick();

    const QStringList lines = logFrom("Http - 1 -- 1");
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines.mid(0, 4), (QStringList{"Http - 1 -- 1", QString::fromUtf8("Tokenkérés"),
                                            QString::fromUtf8("Http hívás"), QString::fromUtf8("Státusz:0")}));
    // The line after Státusz:0 holds the transport reason; only its presence is checked.
    EXPECT_FALSE(lines[4].isEmpty());
    // The failed attempt is followed at once by a second attempt.
    EXPECT_EQ(lines[5], "Http - 2 -- 2");
    // A is still archived, so a later attempt succeeded.
    EXPECT_EQ(archive("rovid_nev"), QStringList{"A"});
}

TEST_F(Faults, SendAnsweredWithErrorThenOkSucceedsAtTheSecondAttempt)
{
    // Only the first send gets the error answer; the next send gets the authority's default reply.
    authority.script(Operation::ManageInvoice, Reply::funcError("INVALID_REQUEST", "hibás kérés"));
    dropInvoice("A_CR.xml");
    openAndStart();
    tick();

    // A send log lists each file as its index, two spaces and its full path in mappa2.
    const QString file = "1  " + env.path("mappa2/") + "A_CR.xml";
    const QStringList attempt = {QString::fromUtf8("Számlák feladása!"),
                                 file,
                                 QString::fromUtf8("Számla feladó összeállítva OK!"),
                                 QString::fromUtf8("Http hívás!"),
                                 QString::fromUtf8("Http hívás OK"),
                                 QString::fromUtf8("Névtér jelzők OK")};
    QStringList expected = attempt;
    // "Http -(c)-0" separates the two attempts, and the second attempt repeats every line of the
    // first.
    expected << "Http -(c)-0"
             << "Http - 2 -- 2" << attempt << QString::fromUtf8("Válaszkód azonnali(2):OK");
    EXPECT_EQ(logFrom(QString::fromUtf8("Számlák feladása!")).mid(0, expected.size()), expected);
    // The send succeeded on the second attempt, so the variant-4 give-up line never appears.
    EXPECT_FALSE(log().contains(QString::fromUtf8("http kérés leáll (4)")));
    EXPECT_EQ(archive("rovid_nev"), QStringList{"A"});
    // Each attempt was a request of its own.
    const auto sends = authority.requests(Operation::ManageInvoice);
    ASSERT_EQ(sends.size(), 2);
    // A retry builds a fresh request rather than resending the first one's id.
    EXPECT_NE(sends[0].requestId, sends[1].requestId);
}

TEST_F(Faults, SendServerErrorEveryTimeGivesUpWithTheFourthVariant)
{
    // Both invoices travel in one request, so all five 500 replies apply to the same request
    // listing A and B.
    for (int i = 0; i < 5; ++i)
        authority.script(Operation::ManageInvoice, Reply::status(500));
    dropInvoice("A_CR.xml");
    dropInvoice("B_CR.xml");
    openAndStart();
    tick();

    QStringList expected;
    // The second header number stays at 1 across all five attempts, because a non-200 status is
    // not counted by the send step's error counter.
    for (int k = 1; k <= 5; ++k)
        expected << QStringLiteral("Http - %1 -- 1").arg(k) << QString::fromUtf8("Számlák feladása!")
                 << "1  " + env.path("mappa2/A_CR.xml") << "2  " + env.path("mappa2/B_CR.xml")
                 << QString::fromUtf8("Számla feladó összeállítva OK!") << QString::fromUtf8("Http hívás!")
                 << QString::fromUtf8("Státusz:500");
    expected << giveUpLines(4);
    // mid(1) drops the "Token OK!" marker line itself.
    EXPECT_EQ(logFrom(QString::fromUtf8("Token OK!")).mid(1), expected);
    EXPECT_EQ(queue("torol"), (QStringList{QString::fromUtf8("TÖRÖL"), QString::fromUtf8("TÖRÖL")}));
    // Giving up keeps the indexes 1 and 2 that the send assigned to the two rows.
    EXPECT_EQ(queue("\"index\""), (QStringList{"1", "2"}));
    EXPECT_EQ(files("mappa2"), (QStringList{"A_CR.xml", "B_CR.xml"}));
    // Giving up at the send step writes no av.xml.
    EXPECT_FALSE(env.exists("av.xml"));
    expectGivenUpAndStopped();
}

// Holds one retry scenario: which operation fails, how many times, and the header line expected on
// the succeeding call.
struct RecoveryCase {
    const char* name;
    Operation operation;
    int failures;            // answered with status 500 before the call that succeeds
    const char* lastAttempt; // the attempt line before the successful call
};
void PrintTo(const RecoveryCase& c, std::ostream* os)
{
    *os << c.name;
}

// Runs each RecoveryCase against the shared Faults fixture.
class RetryRecovers : public Faults, public ::testing::WithParamInterface<RecoveryCase> {};

// A call that succeeds within the five attempts ends the retries without giving up.
TEST_P(RetryRecovers, TheCycleGoesOnWithoutTheGiveUpLines)
{
    const RecoveryCase& c = GetParam();
    for (int i = 0; i < c.failures; ++i)
        authority.script(c.operation, Reply::status(500));
    dropInvoice("A_CR.xml");
    openAndStart();
    tick();

    // Every failure and the final success are separate requests: failures + 1 in all.
    EXPECT_EQ(authority.requestCount(c.operation), c.failures + 1);
    EXPECT_EQ(log().filter(QString::fromUtf8("Státusz:500")).size(), c.failures);
    EXPECT_TRUE(log().contains(c.lastAttempt));
    EXPECT_TRUE(log().filter(QString::fromUtf8("http kérés leáll")).isEmpty());
    EXPECT_EQ(archive("rovid_nev"), QStringList{"A"});
    // An empty sorsz column means no queue rows remain after the cycle.
    EXPECT_TRUE(queue("sorsz").isEmpty());
    EXPECT_EQ(window().StopRequest, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Retries, RetryRecovers,
    ::testing::Values(RecoveryCase{"TokenAtTheFifthAttempt", Operation::TokenExchange, 4, "Http - 5 -- 5"},
                      // A status other than 200 does not count in the send step's error counter.
                      RecoveryCase{"SendAtTheSecondAttempt", Operation::ManageInvoice, 1, "Http - 2 -- 1"},
                      RecoveryCase{"SendAtTheFifthAttempt", Operation::ManageInvoice, 4, "Http - 5 -- 1"}),
    [](const ::testing::TestParamInfo<RecoveryCase>& info) { return std::string(info.param.name); });

// pendingIndex selects the invoice whose first status answer is pendingStatus, with DONE coming on
// the next query.
struct PendingCase {
    const char* name;
    int invoices;
    int pendingIndex;
    const char* pendingStatus;
};
void PrintTo(const PendingCase& c, std::ostream* os)
{
    *os << c.name;
}

class StillInProcessing : public Faults, public ::testing::WithParamInterface<PendingCase> {};

// Asked again while any invoice is unfinished, each time with a request of its own.
TEST_P(StillInProcessing, AskedAgainWithAFreshRequestUntilDone)
{
    const PendingCase& c = GetParam();
    InvoicePlan pending;
    // The first status query reports pendingStatus for the chosen invoice and the second reports
    // DONE.
    pending.statuses = {c.pendingStatus, "DONE"};
    TransactionPlan plan;
    plan.byIndex.insert(c.pendingIndex, pending);
    authority.planNextTransaction(plan);
    for (int i = 1; i <= c.invoices; ++i)
        dropInvoice(QStringLiteral("P%1_CR.xml").arg(i));
    openAndStart();
    tick();

    const auto queries = authority.requests(Operation::QueryTransactionStatus);
    // One query sees the unfinished invoice and the second sees DONE, so exactly two queries are
    // made.
    ASSERT_EQ(queries.size(), 2);
    EXPECT_NE(queries[0].requestId, queries[1].requestId);
    // The repeated query has a new id and also a new signature.
    EXPECT_NE(queries[0].requestSignature, queries[1].requestSignature);
    for (const auto& q : queries)
        EXPECT_EQ(q.httpStatus, 200) << q.errorCode.toStdString();
    EXPECT_TRUE(log().contains(QString::fromUtf8("Új Http kérés ") + c.pendingStatus));
    // Status queries start their header at "Http - 2", so the second query logs "Http - 3".
    EXPECT_TRUE(log().contains("Http - 3"));
    EXPECT_EQ(archive("rovid_nev").size(), c.invoices);
    // mappa3 receives the files of failed invoices elsewhere in this file; here it stays empty.
    EXPECT_TRUE(files("mappa3").isEmpty());
    EXPECT_TRUE(queue("sorsz").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Status, StillInProcessing,
                         ::testing::Values(PendingCase{"TheOnlyInvoiceProcessing", 1, 1, "PROCESSING"},
                                           PendingCase{"NotTheLastInvoiceProcessing", 3, 1, "PROCESSING"},
                                           PendingCase{"NotTheLastInvoiceReceived", 2, 1, "RECEIVED"},
                                           PendingCase{"AnInvoiceSaved", 2, 2, "SAVED"}),
                         [](const ::testing::TestParamInfo<PendingCase>& info) {
                             return std::string(info.param.name);
                         });

struct UnreadableCase {
    const char* name;
    // The reply sent for the second status query.
    Reply reply;
};
void PrintTo(const UnreadableCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnreadableStatusAnswer : public Faults, public ::testing::WithParamInterface<UnreadableCase> {};

// An answer that brings no funcCode of its own is a failed attempt, even after
// an earlier answer of the same step said OK: the invoice still in processing
// is asked about again, not filed as failed.
TEST_P(UnreadableStatusAnswer, AfterAnUnfinishedAnswerIsAFailedAttempt)
{
    InvoicePlan pending;
    pending.statuses = {"PROCESSING", "DONE"};
    TransactionPlan plan;
    // Every invoice first reports PROCESSING and then DONE.
    plan.everyInvoice = pending;
    authority.planNextTransaction(plan);
    // The first query gets the default reply, whose PROCESSING answer is evaluated; the second
    // gets the unreadable parameter reply.
    authority.script(Operation::QueryTransactionStatus, Reply{});
    authority.script(Operation::QueryTransactionStatus, GetParam().reply);
    dropInvoice("A_CR.xml");
    openAndStart();
    tick();

    // Query 1 is PROCESSING, query 2 is unreadable and counts as a failed attempt, and query 3 is
    // DONE: three requests and two evaluations.
    EXPECT_EQ(authority.requestCount(Operation::QueryTransactionStatus), 3);
    EXPECT_EQ(log().count(QString::fromUtf8("Válasz kiértékel OK")), 2);
    // The third query is logged as "Http - 4", because the status counter starts at 2.
    EXPECT_TRUE(log().contains("Http - 4"));
    EXPECT_EQ(archive("rovid_nev"), QStringList{"A"});
    EXPECT_TRUE(files("mappa3").isEmpty());
    EXPECT_TRUE(queue("sorsz").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Status, UnreadableStatusAnswer,
    ::testing::Values(UnreadableCase{"Malformed", Reply::malformed()}, UnreadableCase{"HtmlPage", Reply::html(200)},
                      UnreadableCase{"WithoutResult",
                                     Reply::status(200,
                                                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                                   "<QueryTransactionStatusResponse "
                                                   "xmlns=\"http://schemas.nav.gov.hu/OSA/3.0/api\">"
                                                   "<processingResults/></QueryTransactionStatusResponse>",
                                                   "application/xml")}),
    [](const ::testing::TestParamInfo<UnreadableCase>& info) { return std::string(info.param.name); });

TEST_F(Faults, StatusServerErrorFourTimesGivesUpAndStopsTheRun)
{
    // Four 500 replies, for status attempts 2 through 5.
    for (int i = 0; i < 4; ++i)
        authority.script(Operation::QueryTransactionStatus, Reply::status(500));
    dropInvoice("A_CR.xml");
    openAndStart();
    // The intake alone, then the chain from the token step, to see where the status step leaves the run.
    window().ChainEnabled = "NEM";
    window().SSCommand4_Click();
    window().StopRequest = 0;
    window().ChainEnabled = "IGEN";
    window().SSCommand11_Click();
    // The status step itself sets StopRequest and CycleHalted; the save step is never reached.
    EXPECT_EQ(window().StopRequest, 1);
    EXPECT_TRUE(window().CycleHalted);
    EXPECT_FALSE(log().contains(QString::fromUtf8("Feldolgozások_mentése")));

    QStringList expected = {QString::fromUtf8("Tranzakció feldogozás lekérdezése"),
                            QString::fromUtf8("Tranzakció lekérdezés OK")};
    // Status attempts are numbered from 2, so four attempts log "Http - 2" through "Http - 5".
    for (int k = 2; k <= 5; ++k)
        expected << QStringLiteral("Http - %1").arg(k) << QString::fromUtf8("Http hívás")
                 << QString::fromUtf8("Státusz:500");
    // The invoices hold a transaction id: never advised back into the inbox.
    expected << "+++++http error+++feldolgozás+lekérdezése+++" << giveUpLines(2).mid(1, 3)
             << QString::fromUtf8("A számlák a NAV-nál lehetnek, ne tegye vissza mappa1-be: a program befejezi.");
    EXPECT_EQ(logFrom(QString::fromUtf8("Tranzakció feldogozás lekérdezése")), expected);
    EXPECT_EQ(queue("torol"), QStringList{QString::fromUtf8("TÖRÖL")});
    // The send answered OK, but no processing status was written before the status step gave up.
    EXPECT_EQ(queue("feldolg_statusz"), QStringList{"<null>"});
    EXPECT_EQ(queue("valasz_azonnal"), QStringList{"OK"});
    EXPECT_EQ(files("mappa2"), QStringList{"A_CR.xml"});
    EXPECT_TRUE(archive("rovid_nev").isEmpty());
    // The next tick stops the run.
    tick();
    feldolgozasUi& u = ui();
    EXPECT_EQ(window().StopRequest, 0);
    EXPECT_FALSE(u.Timer1->Enabled());
    EXPECT_TRUE(isShown(u.SSCommand8));
    EXPECT_TRUE(u.SSCommand8->isEnabled());
    EXPECT_FALSE(env.exists("mappa1/FIND.txt"));
}

// An answer with funcCode ERROR uses up an attempt and is not evaluated; the
// next answer replaces it in do.xml and is the one that counts.
TEST_F(Faults, StatusErrorAnswerUsesAnAttemptAndOnlyTheNextIsEvaluated)
{
    // Only the first status query answers ERROR; the second gets the default reply.
    authority.script(Operation::QueryTransactionStatus, Reply::funcError("INVALID_REQUEST", "hibás kérés"));
    dropInvoice("A_CR.xml");
    openAndStart();
    qint64 statusStarted = 0;
    // Subtracting ms gives the sleep total from before the sleep that follows "Tranzakció
    // lekérdezés OK", so the first 15 s wait is included.
    sys.onSleep = [&](int ms) {
        if (statusStarted == 0 && log().contains(QString::fromUtf8("Tranzakció lekérdezés OK")))
            statusStarted = sys.sleptMs - ms;
    };
    tick();

    const QStringList answered = {QString::fromUtf8("Http hívás"), QString::fromUtf8("Http hívás OK"),
                                  QString::fromUtf8("Névtér jelzők OK (2)")};
    QStringList expected = {QString::fromUtf8("Tranzakció lekérdezés OK"), "Http - 2"};
    expected << answered << "ERROR"
             << "Http - 3" << answered << "OK" << QString::fromUtf8("Válasz kiértékel OK")
             << QString::fromUtf8("Státusz olvasás OK") << QString::fromUtf8("Státusz kiír indexekre OK");
    EXPECT_EQ(logFrom(QString::fromUtf8("Tranzakció lekérdezés OK")).mid(0, expected.size()), expected);
    EXPECT_EQ(log().count(QString::fromUtf8("Válasz kiértékel OK")), 1);
    EXPECT_EQ(ui().Text7->text(), "OK");
    EXPECT_EQ(authority.requestCount(Operation::QueryTransactionStatus), 2);
    // No wait after the unevaluated answer: 15 s before each request and 4 s
    // after the evaluated one; then the save's second and the tick's two passes.
    ASSERT_GT(statusStarted, 0);
    // 15000 + 15000 + 4000 + 1000 + 2 × 500 = 36000 ms from the first status wait to the end of
    // the tick.
    EXPECT_EQ(sys.sleptMs - statusStarted, 15000 + 15000 + 4000 + 1000 + 2 * 500);
    // The ERROR answer was replaced in do.xml, which now holds the OK answer.
    EXPECT_TRUE(env.readFile("do.xml").contains("funcCode>OK<"));
    EXPECT_EQ(archive("rovid_nev"), QStringList{"A"});
    // The archived A_DO_.xml is the same answer as do.xml.
    EXPECT_EQ(env.readFile("mappa4/A_DO_.xml"), env.readFile("do.xml"));
}

struct WalkCase {
    const char* name;
    QList<testauthority::ProcessingResult> results; // empty: an answer without processing results
    QStringList archived;                           // stems, with their warnings below
    QStringList archivedWarnings;
    QStringList failed; // stems left in the queue, marked, with their statuses and warnings below
    QStringList failedStatuses;
    QStringList failedWarnings;
};
void PrintTo(const WalkCase& c, std::ostream* os)
{
    *os << c.name;
}

class StatusWalk : public Faults, public ::testing::WithParamInterface<WalkCase> {};

// What the walk of one answer for three invoices A, B, C (indexes 1, 2, 3) writes.
TEST_P(StatusWalk, WritesEachInvoicesStatusAndTheWarningOfAnAcceptedOneOnly)
{
    const WalkCase& c = GetParam();
    // An empty result list is scripted as an answer without any processing results.
    authority.script(Operation::QueryTransactionStatus,
                     c.results.isEmpty() ? Reply::emptyResults() : Reply::results(c.results));
    for (const char* name : {"A_CR.xml", "B_CR.xml", "C_CR.xml"})
        dropInvoice(name);
    openAndStart();
    tick();

    // A final answer: asked once.
    EXPECT_EQ(authority.requestCount(Operation::QueryTransactionStatus), 1);
    EXPECT_EQ(archive("rovid_nev"), c.archived);
    EXPECT_EQ(archive("warn"), c.archivedWarnings);
    EXPECT_EQ(queue("rovid_nev"), c.failed);
    EXPECT_EQ(queue("feldolg_statusz"), c.failedStatuses);
    EXPECT_EQ(queue("warn"), c.failedWarnings);
    // Every invoice left in the queue is marked TÖRÖL, and no other invoice is.
    EXPECT_EQ(queue("torol"), QStringList(c.failed.size(), QString::fromUtf8("TÖRÖL")));
}

namespace walk {
// Builds one processing result; a warning becomes a single WARN business message, and without one
// the business list is left as default-constructed.
testauthority::ProcessingResult result(int index, const char* status, const char* warning = nullptr)
{
    testauthority::ProcessingResult r;
    r.index = index;
    r.invoiceStatus = status;
    if (warning)
        r.business = {testauthority::ValidationMessage{"WARN", warning, "figyelmeztetés"}};
    return r;
}
} // namespace walk

INSTANTIATE_TEST_SUITE_P(Status, StatusWalk,
                         ::testing::Values(WalkCase{"WarningsOnlyForAcceptedInvoices",
                                                    {walk::result(1, "DONE", "W1"), walk::result(2, "ABORTED", "W2"),
                                                     walk::result(3, "DONE", "W3")},
                                                    {"A", "C"},
                                                    {"W1", "W3"},
                                                    {"B"},
                                                    {"ABORTED"},
                                                    {"<null>"}},
                                           // The invoice before a drop of the index gets no write.
                                           WalkCase{"IndexesThatDoNotRise",
                                                    {walk::result(2, "DONE"), walk::result(1, "DONE"),
                                                     walk::result(3, "DONE")},
                                                    {"A", "C"},
                                                    {"<null>", "<null>"},
                                                    {"B"},
                                                    {"<null>"},
                                                    {"<null>"}},
                                           // No index at all is a final answer that accepts nothing.
                                           WalkCase{"NoProcessingResults",
                                                    {},
                                                    {},
                                                    {},
                                                    {"A", "B", "C"},
                                                    {"<null>", "<null>", "<null>"},
                                                    {"<null>", "<null>", "<null>"}}),
                         [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

// An index that is no whole number the queue can hold leaves its invoice out of the walk.
TEST_F(Faults, StatusIndexesThatAreNoUsableNumberAreSkipped)
{
    // Of the four indexes, x2 is not a number and 40000 is no index the queue can hold, so only 1
    // and 3 match; B at index 2 is never named.
    const QByteArray answer =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<ns2:QueryTransactionStatusResponse xmlns=\"http://schemas.nav.gov.hu/NTCA/1.0/common\" "
        "xmlns:ns2=\"http://schemas.nav.gov.hu/OSA/3.0/api\">"
        "<header><requestId>RID1</requestId><timestamp>2026-12-12T09:00:00.000Z</timestamp>"
        "<requestVersion>3.0</requestVersion><headerVersion>1.0</headerVersion></header>"
        "<result><funcCode>OK</funcCode></result><ns2:processingResults>"
        "<ns2:processingResult><ns2:index>1</ns2:index><ns2:invoiceStatus>DONE</ns2:invoiceStatus></"
        "ns2:processingResult>"
        "<ns2:processingResult><ns2:index>x2</ns2:index><ns2:invoiceStatus>DONE</ns2:invoiceStatus></"
        "ns2:processingResult>"
        "<ns2:processingResult><ns2:index>40000</ns2:index><ns2:invoiceStatus>DONE</ns2:invoiceStatus>"
        "</ns2:processingResult>"
        "<ns2:processingResult><ns2:index>3</ns2:index><ns2:invoiceStatus>DONE</ns2:invoiceStatus></"
        "ns2:processingResult>"
        "</ns2:processingResults></ns2:QueryTransactionStatusResponse>";
    authority.script(Operation::QueryTransactionStatus, Reply::status(200, answer, "application/xml"));
    for (const char* name : {"A_CR.xml", "B_CR.xml", "C_CR.xml"})
        dropInvoice(name);
    openAndStart();
    tick();

    EXPECT_EQ(archive("rovid_nev"), (QStringList{"A", "C"}));
    // The unnamed B is filed in mappa3 together with its AZH_ and DOH_ files, and its queue row
    // stays with a null status.
    EXPECT_EQ(files("mappa3"), (QStringList{"B_AZH_.xml", "B_CR.xml", "B_DOH_.xml"}));
    EXPECT_EQ(queue("szamla_nev"), QStringList{"B_CR.xml"});
    EXPECT_EQ(queue("feldolg_statusz"), QStringList{"<null>"});
    EXPECT_EQ(queue("torol"), QStringList{QString::fromUtf8("TÖRÖL")});
}

TEST_F(Faults, TestModeBuildsTheRequestWithTheTypedValuesAndSendsNothing)
{
    dropInvoice("A_CR.xml");
    dropInvoice("B_MO.xml");
    openAndStart();
    // With the chain off, SSCommand4 only takes the inbox into mappa2.
    window().ChainEnabled = "NEM";
    window().SSCommand4_Click();
    feldolgozasUi& u = ui();
    // Check1 turns test mode on, and Text3 receives Text12's value before the send is built.
    u.Check1->setChecked(true);
    u.Text3->setText(u.Text12->text());
    sys.events.clear();
    window().SSCommand6_Click();

    const QString work = env.path("mappa2/");
    EXPECT_EQ(logFrom(QString::fromUtf8("Számlák feladása!")),
              (QStringList{QString::fromUtf8("Számlák feladása!"), "1  " + work + "A_CR.xml", "2  " + work + "B_MO.xml",
                           QString::fromUtf8("Számla feladó összeállítva OK!")}));
    // In test mode the request carries these exact id and timestamp values.
    EXPECT_EQ(Module1::RequestId, "RIDU788460230");
    EXPECT_EQ(Module1::RequestTimestamp, "2021-02-12T09:13:47.974Z");
    EXPECT_EQ(queue("\"index\""), (QStringList{"1", "2"}));
    // Both index columns get the same numbers, 1 and 2.
    EXPECT_EQ(queue("r_index"), (QStringList{"1", "2"}));
    EXPECT_EQ(authority.requestCount(Operation::ManageInvoice), 0);
    // No message box and no request: the request is only built.
    EXPECT_TRUE(sys.boxes.isEmpty());

    // With its retries it builds five times and gives up.
    window().Command2_Click();
    // One build from SSCommand6 plus five from Command2's attempts gives six.
    EXPECT_EQ(log().count(QString::fromUtf8("Számla feladó összeállítva OK!")), 6);
    EXPECT_EQ(logFrom(QString::fromUtf8("http kérés leáll (4)")), giveUpLines(4));
    EXPECT_FALSE(log().contains(QString::fromUtf8("Http hívás!")));
    EXPECT_TRUE(window().CycleHalted);
    EXPECT_EQ(authority.requestCount(Operation::ManageInvoice), 0);
}

TEST_F(Faults, SendWithAnEmptyWorkFolderOnlyShowsItsBox)
{
    // The session is opened but not started, so mappa2 holds nothing to send.
    open();
    window().SSCommand6_Click();
    ASSERT_EQ(sys.boxes.size(), 1);
    EXPECT_EQ(sys.boxes[0].text, QString::fromUtf8("Nincs feladható fájl!"));
    EXPECT_EQ(sys.boxes[0].style, platform::Msg::Critical);
    EXPECT_EQ(sys.beeps, 1);
    EXPECT_FALSE(log().contains(QString::fromUtf8("Számlák feladása!")));
}

// A file the intake cannot copy stays in the inbox; the tick does not spin on it.
TEST_F(Faults, AnInboxFileThatCannotBeCopiedStaysAndTheTickEnds)
{
    // The hook fails copies into mappa2 with a disk-full message; an empty string lets every other
    // copy succeed.
    platform::setCopyFailureForTests([](const QString&, const QString& to) {
        return to.contains("/mappa2/") ? QString::fromUtf8("Nincs több hely az eszközön") : QString();
    });
    dropInvoice("A_CR.xml");
    openAndStart();
    tick();

    // A is still in the inbox next to the FIND.txt and FUT.txt that the run keeps there.
    EXPECT_EQ(files("mappa1"), (QStringList{"A_CR.xml", "FIND.txt", "FUT.txt"}));
    EXPECT_TRUE(files("mappa2").isEmpty());
    EXPECT_TRUE(queue("sorsz").isEmpty());
    // The intake checked the inbox once in the tick instead of retrying the failing file.
    EXPECT_EQ(log().count("Van-e számla"), 1);
    const QString failure = QString::fromUtf8("Fájl másolás hiba, a fájl a helyén marad: ") +
                            env.path("mappa1/A_CR.xml") + " -> " + env.path("mappa2/A_CR.xml") +
                            QString::fromUtf8(" (Nincs több hely az eszközön)");
    EXPECT_TRUE(log().contains(failure)) << log().join('\n').toStdString();
    EXPECT_EQ(authority.requests().size(), 0);
    // The timer stays on at its 2000 ms interval, so the run carries on.
    EXPECT_TRUE(ui().Timer1->Enabled());
    EXPECT_EQ(ui().Timer1->Interval(), 2000);
    EXPECT_TRUE(isShown(ui().SSCommand9));

    // A later tick takes it once it can.
    platform::setCopyFailureForTests({});
    tick();
    EXPECT_EQ(archive("rovid_nev"), QStringList{"A"});
}

// A file the save cannot file stays in the work folder with its queue row, and
// is archived once, when a later save files it.
TEST_F(Faults, SaveCopyFailureLeavesTheInvoiceAndItsRowInPlace)
{
    InvoicePlan aborted;
    aborted.statuses = {"ABORTED"};
    TransactionPlan plan;
    // B, at index 2, ends as ABORTED while A and C finish as DONE.
    plan.byIndex.insert(2, aborted);
    authority.planNextTransaction(plan);
    dropInvoice("A_CR.xml");
    dropInvoice("B_CR.xml");
    dropInvoice("C_CR.xml");
    // Only A's copy to mappa4 and B's copy to mappa3 fail; C's copies succeed.
    platform::setCopyFailureForTests([](const QString&, const QString& to) {
        return to.endsWith("/mappa4/A_CR.xml") || to.endsWith("/mappa3/B_CR.xml") ? QStringLiteral("zárolt fájl")
                                                                                  : QString();
    });
    openAndStart();
    tick();

    // C is filed and archived with its AZ_ and DO_ files; A and B stay in mappa2.
    EXPECT_EQ(files("mappa2"), (QStringList{"A_CR.xml", "B_CR.xml"}));
    EXPECT_EQ(archive("rovid_nev"), QStringList{"C"});
    EXPECT_EQ(files("mappa4"), (QStringList{"C_AZ_.xml", "C_CR.xml", "C_DO_.xml"}));
    EXPECT_TRUE(files("mappa3").isEmpty());
    EXPECT_EQ(queue("szamla_nev"), (QStringList{"A_CR.xml", "B_CR.xml"}));
    EXPECT_EQ(queue("\"index\""), (QStringList{"1", "2"}));
    // The rows keep the statuses they were given, so a later save can file them.
    EXPECT_EQ(queue("feldolg_statusz"), (QStringList{"DONE", "ABORTED"}));
    EXPECT_EQ(log().filter(QString::fromUtf8("Fájl másolás hiba")).size(), 2);

    // A save by hand once the files can be written files both, and archives A once.
    platform::setCopyFailureForTests({});
    // SSCommand10 saves by hand: A goes to mappa4 and B to mappa3.
    window().SSCommand10_Click();
    EXPECT_TRUE(files("mappa2").isEmpty());
    EXPECT_EQ(archive("rovid_nev"), (QStringList{"A", "C"}));
    EXPECT_EQ(files("mappa3"), (QStringList{"B_AZH_.xml", "B_CR.xml", "B_DOH_.xml"}));
    EXPECT_EQ(queue("szamla_nev"), QStringList{"B_CR.xml"});
    // B's row remains, now with index 0.
    EXPECT_EQ(queue("\"index\""), QStringList{"0"});
}

} // namespace
