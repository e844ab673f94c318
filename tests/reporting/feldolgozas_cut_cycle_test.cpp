// Cycles cut short by the machine (a database locked for longer than the wait,
// a full disk) and what earlier cycles left in the work folder: no box waits
// for an answer, the run goes on, and a later tick files every invoice from
// its queue row without sending it again.

#include "support/otherlock.h"
#include "support/processing.h"
#include "support/qtprinters.h"

#include "common/module1.h"
#include "platform/dbconnection.h"
#include "platform/fileops.h"
#include "platform/httprequest.h"
#include "platform/timer.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace {

using platform::isShown;
using platform::ProgramEnded;
using processing::ProcessingTest;
using testauthority::InvoicePlan;
using testauthority::Operation;
using testauthority::Reply;
using testauthority::TransactionPlan;

const QString cut = QString::fromUtf8("Hiba, a menet megszakadt: ");
const QString deleteMark = QString::fromUtf8("TÖRÖL");

class CutCycle : public ProcessingTest {
protected:
    // A lock is waited for a moment only, in place of the half minute.
    CutCycle() { platform::setLockWaitForTests(20); }
    ~CutCycle() override
    {
        platform::setLockWaitForTests(0);
        platform::setRemoveFailureForTests({});
    }

    // The run goes on: no box, the timer on, the stop button shown, no stop pending.
    void expectRunGoesOn()
    {
        EXPECT_TRUE(sys.boxes.isEmpty());
        EXPECT_TRUE(ui().Timer1->Enabled());
        EXPECT_EQ(ui().Timer1->Interval(), 2000);
        EXPECT_TRUE(isShown(ui().SSCommand9));
        EXPECT_EQ(window().StopRequest, 0);
        EXPECT_FALSE(window().CycleHalted);
        EXPECT_TRUE(env.exists("mappa1/FIND.txt"));
    }

    QStringList cutLines() const { return log().filter(cut); }

    void expectEnds()
    {
        env.writeFile("mappa1/END.txt", "");
        EXPECT_THROW(tick(), ProgramEnded);
        EXPECT_FALSE(env.exists("mappa1/END.txt"));
        EXPECT_FALSE(env.exists("mappa1/FIND.txt"));
    }
};

// The database is locked by another program from the status step on, for
// longer than the wait: the cycle ends with one line, the run goes on, and
// once the lock is gone the batch is archived and the next file reported.
TEST_F(CutCycle, ALockFromTheStatusStepOnEndsTheCycleAndALaterTickFinishesIt)
{
    testsupport::OtherProgramLock other(env.path("pelvor1.db"));
    bool taken = false;
    sys.onSleep = [&](int) {
        if (!taken && log().contains(QString::fromUtf8("Tranzakció lekérdezés OK")))
            taken = other.take();
    };
    dropInvoice("A_CR.xml");
    openAndStart();
    tick();

    ASSERT_TRUE(taken);
    ASSERT_EQ(cutLines().size(), 1) << log().join('\n').toStdString();
    EXPECT_TRUE(cutLines()[0].contains("locked")) << cutLines()[0].toStdString();
    EXPECT_EQ(files("mappa2"), QStringList{"A_CR.xml"});
    EXPECT_TRUE(files("mappa4").isEmpty());
    expectRunGoesOn();

    // Still locked: the same error at the next ticks is written once a minute.
    dropInvoice("B_CR.xml");
    tick();
    tick();
    EXPECT_EQ(cutLines().size(), 1);
    sys.setNow(sys.now().addSecs(61));
    tick();
    EXPECT_EQ(cutLines().size(), 2);
    EXPECT_EQ(files("mappa2"), QStringList{"A_CR.xml"});
    expectRunGoesOn();

    other.release();
    tick();
    const auto sends = authority.requests(Operation::ManageInvoice);
    ASSERT_EQ(sends.size(), 2) << log().join('\n').toStdString();
    ASSERT_EQ(sends[0].invoices.size(), 1);
    EXPECT_EQ(sends[0].invoices[0].invoiceNumber, "A_CR.xml");
    ASSERT_EQ(sends[1].invoices.size(), 1);
    EXPECT_EQ(sends[1].invoices[0].invoiceNumber, "B_CR.xml");
    EXPECT_EQ(archive("rovid_nev"), (QStringList{"A", "B"}));
    EXPECT_EQ(files("mappa4"),
              (QStringList{"A_AZ_.xml", "A_CR.xml", "A_DO_.xml", "B_AZ_.xml", "B_CR.xml", "B_DO_.xml"}));
    EXPECT_TRUE(files("mappa2").isEmpty());
    EXPECT_TRUE(queue("sorsz").isEmpty());
    EXPECT_TRUE(log().contains(QString::fromUtf8("Megszakadt menet folytatása, tranzakció: ") +
                               sends[0].answeredTransactionId));
    EXPECT_TRUE(log().contains(QString::fromUtf8("Befejezve, mappa4-be került: A_CR.xml")));
    expectRunGoesOn();
    expectEnds();
}

// The disk fills during the save: the invoice that cannot be copied stays in
// the work folder with its row, the failed copies of answers are logged, and
// the queue's clean-up fails. Once space is back, a tick files it and archives
// it once; nothing is sent twice, and the failed invoice's answers stay its own.
TEST_F(CutCycle, AFullDiskDuringTheSaveIsFinishedOnceThereIsSpace)
{
    InvoicePlan aborted;
    aborted.statuses = {"ABORTED"};
    TransactionPlan plan;
    plan.byIndex.insert(2, aborted);
    authority.planNextTransaction(plan);
    for (const char* name : {"A_CR.xml", "B_CR.xml", "C_CR.xml"})
        dropInvoice(name);
    const QByteArray invoiceA = env.readFile("mappa1/A_CR.xml");
    const QString full = QString::fromUtf8("Nincs több hely az eszközön");
    platform::setCopyFailureForTests([&](const QString&, const QString& to) {
        return to.endsWith("/mappa4/A_CR.xml") || to.endsWith("/mappa4/C_AZ_.xml") || to.endsWith("/mappa4/C_DO_.xml")
                   ? full
                   : QString();
    });
    env.exec("CREATE TRIGGER disk_full BEFORE UPDATE OF \"index\" ON feldolgozo WHEN NEW.\"index\" = 0 "
             "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    openAndStart();
    tick();

    EXPECT_EQ(cutLines(), QStringList{cut + "database or disk is full"});
    // B's mark was refused: it waits with its row, filed already, to be finished.
    EXPECT_EQ(files("mappa2"), (QStringList{"A_CR.xml", "B_CR.xml"}));
    EXPECT_EQ(archive("rovid_nev"), QStringList{"C"});
    EXPECT_EQ(files("mappa4"), QStringList{"C_CR.xml"});
    EXPECT_EQ(files("mappa3"), (QStringList{"B_AZH_.xml", "B_CR.xml", "B_DOH_.xml"}));
    const QString t = authority.requests(Operation::ManageInvoice).value(0).answeredTransactionId;
    for (const char* answer : {"C_AZ_.xml", "C_DO_.xml"})
        EXPECT_TRUE(log().contains(QString::fromUtf8("Válasz másolás hiba: ") +
                                   env.path((answer[2] == 'A' ? "av_" : "do_") + t + ".xml") + " -> " +
                                   env.path(QString("mappa4/") + answer) + " (" + full + ")"))
            << answer;
    expectRunGoesOn();
    const QByteArray bAnswer = env.readFile("mappa3/B_AZH_.xml");

    // Still full: every tick tries A again, and says so once a minute.
    const QString failedA = QString::fromUtf8("Fájl másolás hiba, a fájl a helyén marad: ") +
                            env.path("mappa2/A_CR.xml") + " -> " + env.path("mappa4/A_CR.xml") + " (" + full + ")";
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_EQ(log().count(failedA), 2); // the save's, and the first tick's after it
    EXPECT_EQ(files("mappa2"), (QStringList{"A_CR.xml", "B_CR.xml"}));
    EXPECT_EQ(authority.requestCount(Operation::QueryTransactionStatus), 1);
    expectRunGoesOn();

    platform::setCopyFailureForTests({});
    env.exec("DROP TRIGGER disk_full");
    dropInvoice("D_CR.xml");
    tick();
    EXPECT_TRUE(log().contains(QString::fromUtf8("Befejezve, mappa4-be került: A_CR.xml")));
    EXPECT_EQ(archive("rovid_nev"), (QStringList{"A", "C", "D"}));
    EXPECT_EQ(env.readFile("mappa4/A_CR.xml"), invoiceA);
    EXPECT_TRUE(env.exists("mappa4/A_AZ_.xml"));
    EXPECT_TRUE(env.exists("mappa4/A_DO_.xml"));
    EXPECT_TRUE(files("mappa2").isEmpty());
    EXPECT_EQ(env.readFile("mappa3/B_AZH_.xml"), bAnswer);
    EXPECT_EQ(queue("rovid_nev"), QStringList{"B"});
    EXPECT_EQ(queue("\"index\""), QStringList{"0"});
    const auto sends = authority.requests(Operation::ManageInvoice);
    ASSERT_EQ(sends.size(), 2);
    EXPECT_EQ(sends[0].invoices.size(), 3);
    ASSERT_EQ(sends[1].invoices.size(), 1);
    EXPECT_EQ(sends[1].invoices[0].invoiceNumber, "D_CR.xml");
    expectRunGoesOn();
}

// Outside a run, a step started by hand keeps the box.
TEST_F(CutCycle, AStepByHandOutsideARunStillShowsTheBox)
{
    open();
    testsupport::OtherProgramLock other(env.path("pelvor1.db"));
    ASSERT_TRUE(other.take());
    ui().SSCommand10->click();
    ASSERT_EQ(sys.boxes.size(), 1);
    EXPECT_EQ(sys.boxes[0].title, "HIBA!");
    EXPECT_TRUE(cutLines().isEmpty());
}

// ---- what an earlier cycle (or program) left in the work folder

struct LeftCase {
    const char* name;
    bool hasRow;
    QVariant index, answer, status, mark, transactionId; // A_CR.xml's row
    const char* folder;   // where A_CR.xml ends; "sent": sent with the next batch, then accepted
    QStringList lines;    // logged for it (all lines naming it, unless sent)
    QStringList rowAfter; // A's row after the tick: torol, index; empty: no row
    // How the cut left it besides:
    bool archived = false;    // the archive holds it already
    bool inInbox = false;     // the inbox still holds the same bytes
    bool inFailed = false;    // filed in mappa3 with its answers (still in processing then)
    bool keptAnswers = false; // the answers of its transaction T1 are kept in the root
    bool authorityCannotTell = false; // the authority's transaction list is not answered
    int postSecsAgo = -1;             // the record of A's post, its token this long ago; -1: none (older data)
};
void PrintTo(const LeftCase& c, std::ostream* os)
{
    *os << c.name;
}

class LeftInTheWorkFolder : public CutCycle, public ::testing::WithParamInterface<LeftCase> {};

// At the first tick of a new start, before any intake; av.xml and do.xml of
// the earlier run are gone (the start deletes them), so only answers kept for
// A's own transaction go beside it.
TEST_P(LeftInTheWorkFolder, IsFinishedFromItsRowBeforeAnyIntake)
{
    const LeftCase& c = GetParam();
    env.writeFile("mappa2/A_CR.xml", "<A/>");
    if (c.hasRow)
        queueRow("A_CR.xml", c.index, c.answer, c.status, c.mark, c.transactionId);
    if (c.postSecsAgo >= 0)
        recordPost({"A_CR.xml"}, c.postSecsAgo);
    if (c.archived)
        env.exec("INSERT INTO szamlak (rovid_nev, transactionId, valasz_azonnal, feldolg_statusz, \"index\", kuld_ido) "
                 "VALUES ('A', 'T1', 'OK', 'DONE', 1, '2026-11-01 08:00:00')");
    if (c.inInbox)
        env.writeFile("mappa1/A_CR.xml", "<A/>");
    if (c.inFailed) {
        env.writeFile("mappa3/A_CR.xml", "<A/>");
        env.writeFile("mappa3/A_AZH_.xml", "<avT1/>");
        env.writeFile("mappa3/A_DOH_.xml", "<doT1-processing/>");
    }
    if (c.authorityCannotTell)
        for (int i = 0; i < 4; ++i)
            authority.script(Operation::QueryTransactionList, Reply::html(500));
    if (c.keptAnswers) {
        env.writeFile("av_T1.xml", "<avT1/>");
        env.writeFile("do_T1.xml", "<doT1/>");
    }
    dropInvoice("N_CR.xml");
    openAndStart();
    tick();
    tick();

    const QString folder = c.folder;
    const bool sent = folder == "sent";
    const bool waits = folder == "mappa2";
    const QString filed = sent ? QString("mappa4") : folder;
    EXPECT_EQ(env.readFile(filed + "/A_CR.xml"), "<A/>");
    if (!waits) {
        EXPECT_FALSE(env.exists("mappa2/A_CR.xml"));
    }
    EXPECT_FALSE(env.exists("mappa1/A_CR.xml"));
    // Never in two folders.
    if (filed == "mappa4") {
        EXPECT_FALSE(env.exists("mappa3/A_CR.xml"));
        EXPECT_FALSE(env.exists("mappa3/A_AZH_.xml"));
        EXPECT_FALSE(env.exists("mappa3/A_DOH_.xml"));
    }
    if (sent) {
        for (const QString& line : c.lines)
            EXPECT_EQ(log().count(line), 1) << line.toStdString();
        EXPECT_TRUE(log().filter(QString::fromUtf8("kezelőre vár")).isEmpty());
    } else {
        EXPECT_EQ(log().filter("A_CR.xml"), c.lines);
    }
    // A is sent once when it never was, and never again otherwise; N is taken
    // only once the work folder is empty.
    int sentA = 0;
    int sentN = 0;
    for (const auto& send : authority.requests(Operation::ManageInvoice)) {
        for (const auto& invoice : send.invoices) {
            sentA += invoice.data == "<A/>" ? 1 : 0;
            sentN += invoice.invoiceNumber == "N_CR.xml" ? 1 : 0;
        }
    }
    EXPECT_EQ(sentA, sent ? 1 : 0);
    EXPECT_EQ(sentN, waits ? 0 : 1);
    EXPECT_EQ(authority.requestCount(Operation::QueryTransactionStatus), waits ? 0 : 1) << "A is not asked about";
    EXPECT_EQ(archive("rovid_nev").contains("N"), !waits);
    EXPECT_EQ(archive("rovid_nev").count("A"), filed == "mappa4" ? 1 : 0);
    if (c.keptAnswers) {
        // Its own transaction's answers, and they go once it is filed.
        const bool accepted = filed == "mappa4";
        EXPECT_EQ(env.readFile(filed + (accepted ? "/A_AZ_.xml" : "/A_AZH_.xml")), "<avT1/>");
        EXPECT_EQ(env.readFile(filed + (accepted ? "/A_DO_.xml" : "/A_DOH_.xml")), "<doT1/>");
        EXPECT_FALSE(env.exists("av_T1.xml"));
        EXPECT_FALSE(env.exists("do_T1.xml"));
    }
    EXPECT_EQ(env.column("SELECT torol || ',' || \"index\" FROM feldolgozo WHERE szamla_nev = 'A_CR.xml'"), c.rowAfter);
    expectRunGoesOn();

    // Still not known a minute later: asked, and named, again.
    if (waits) {
        sys.setNow(sys.now().addSecs(61));
        tick();
        EXPECT_EQ(log().filter("A_CR.xml").size(), 2);
    }
}

const QString filedAccepted = QString::fromUtf8("Befejezve, mappa4-be került: A_CR.xml");
const QString filedFailed = QString::fromUtf8("Befejezve, mappa3-ba került: A_CR.xml");
const QString noAnswers = QString::fromUtf8("; válaszmásolat nélkül: av.xml, do.xml");
const QString givenBack = QString::fromUtf8("Nem volt feladva, visszakerült a mappa1-be: A_CR.xml");

LeftCase leftCase(const char* name, bool hasRow, QVariant index, QVariant answer, QVariant status, QVariant mark,
                  QVariant transactionId, const char* folder, QStringList lines, QStringList rowAfter)
{
    return LeftCase{name, hasRow, index, answer, status, mark, transactionId, folder, lines, rowAfter};
}

LeftCase posted(LeftCase c, int secsAgo)
{
    c.postSecsAgo = secsAgo;
    return c;
}

LeftCase with(LeftCase c, bool LeftCase::*flag)
{
    c.*flag = true;
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LeftInTheWorkFolder,
    ::testing::Values(
        // The archive refused it, or the save was cut short.
        leftCase("Accepted", true, 1, "OK", "DONE", {}, "T1", "mappa4", {filedAccepted + noAnswers}, {}),
        leftCase("Aborted", true, 1, "OK", "ABORTED", deleteMark, "T1", "mappa3", {filedFailed + noAnswers},
                 {deleteMark + ",0"}),
        // Cut after its archive row, before the file left the work folder: not archived twice.
        with(with(leftCase("AlreadyArchived", true, 1, "OK", "DONE", {}, "T1", "mappa4", {filedAccepted}, {}),
                  &LeftCase::archived),
             &LeftCase::keptAnswers),
        // The answers kept for its transaction survive the start.
        with(leftCase("AbortedWithItsAnswers", true, 1, "OK", "ABORTED", deleteMark, "T1", "mappa3", {filedFailed},
                      {deleteMark + ",0"}),
             &LeftCase::keptAnswers),
        // Filed in mappa3 while still in processing, accepted later: the true outcome wins.
        with(leftCase("ProcessingFiledThenAccepted", true, 1, "OK", "DONE", {}, "T1", "mappa4",
                      {QString::fromUtf8("Mégis elfogadva, mappa3-ból törölve: A_CR.xml"), filedAccepted + noAnswers},
                      {}),
             &LeftCase::inFailed),
        // Filed already (index 0) though still in processing: not asked about again.
        with(leftCase("IndexZeroUnfinished", true, 0, "OK", "PROCESSING", deleteMark, "T1", "mappa3",
                      {filedFailed + noAnswers}, {deleteMark + ",0"}),
             &LeftCase::inFailed),
        // Never queued, or never in a request: sent with the next batch.
        leftCase("WithoutARow", false, {}, {}, {}, {}, {}, "sent", {givenBack}, {}),
        with(leftCase("WithoutARowItsOriginalInTheInbox", false, {}, {}, {}, {}, {}, "sent", {}, {}),
             &LeftCase::inInbox),
        leftCase("NeverInARequest", true, {}, {}, {}, {}, {}, "sent", {givenBack}, {}),
        leftCase("NeverInARequestGivenUp", true, {}, {}, {}, deleteMark, {}, "sent", {givenBack}, {}),
        with(leftCase("NeverInARequestItsOriginalInTheInbox", true, {}, {}, {}, {}, {}, "sent", {}, {}),
             &LeftCase::inInbox),
        // Posted, its answer lost: what became of it is asked at the authority.
        // The authority cannot tell: it waits.
        posted(with(leftCase("WithoutATransaction", true, 1, QVariant(), QVariant(), deleteMark, QVariant(), "mappa2",
                             {QString::fromUtf8("Feladás válasza elveszett, a NAV-tól később újra kérdezve: A_CR.xml")},
                             {deleteMark + ",1"}),
                    &LeftCase::authorityCannotTell),
               60),
        // Its token could still carry it: the authority's silence tells nothing yet.
        posted(leftCase("LostTokenStillValid", true, 1, QVariant(), QVariant(), QVariant(), QVariant(), "mappa2",
                        {QString::fromUtf8("Feladás válasza elveszett, a NAV-tól később újra kérdezve: A_CR.xml")},
                        {"<null>"}),
               60),
        // The authority holds no transaction with it, and its token is long over: sent with the next batch.
        posted(leftCase("LostAndNotTaken", true, 1, QVariant(), QVariant(), QVariant(), QVariant(), "sent", {}, {}),
               3600),
        // No record of its post (older data): nothing is asked, a line says what to check.
        leftCase("LostWithoutARecord", true, 1, QVariant(), QVariant(), QVariant(), QVariant(), "mappa2",
                 {QString::fromUtf8("Elveszett válasz, a feladásnak nincs nyilvántartása, a program nem dönthet: "
                                    "A_CR.xml. Ellenőrizze a NAV-nál, befogadta-e ezeket a számlákat.")},
                 {"<null>"})),
    [](const ::testing::TestParamInfo<LeftCase>& info) { return std::string(info.param.name); });

// The status step gave up on a sent invoice: at the next start it is asked
// about again (not sent again) and saved, beside the send's answer kept for
// its transaction and the new status answer.
TEST_F(CutCycle, ASentInvoiceWhoseStatusStepGaveUpIsAskedAgainAtTheNextStart)
{
    for (int i = 0; i < 4; ++i)
        authority.script(Operation::QueryTransactionStatus, Reply::status(500));
    dropInvoice("A_CR.xml");
    openAndStart();
    tick();
    ASSERT_TRUE(log().contains("+++++http error+++feldolgozás+lekérdezése+++"));
    ASSERT_FALSE(ui().Timer1->Enabled()); // stopped within the same tick
    ASSERT_EQ(queue("torol"), QStringList{deleteMark});

    window().SSCommand8_Click();
    tick();
    const auto sends = authority.requests(Operation::ManageInvoice);
    ASSERT_EQ(sends.size(), 1);
    const QString transactionId = sends[0].answeredTransactionId;
    const auto queries = authority.requests(Operation::QueryTransactionStatus);
    ASSERT_EQ(queries.size(), 5);
    EXPECT_EQ(queries[4].transactionId, transactionId);
    EXPECT_EQ(queries[4].httpStatus, 200);
    EXPECT_EQ(archive("rovid_nev"), QStringList{"A"});
    EXPECT_EQ(archive("transactionId"), QStringList{transactionId});
    EXPECT_EQ(files("mappa4"), (QStringList{"A_AZ_.xml", "A_CR.xml", "A_DO_.xml"}));
    EXPECT_EQ(env.readFile("mappa4/A_DO_.xml"), env.readFile("do.xml"));
    EXPECT_TRUE(env.readFile("mappa4/A_AZ_.xml").contains(transactionId.toUtf8()));
    EXPECT_TRUE(log().contains(QString::fromUtf8("Befejezve, mappa4-be került: A_CR.xml")));
    EXPECT_TRUE(queue("sorsz").isEmpty());
    expectRunGoesOn();
}

// A resumed transaction's save files its own invoices only: a lost send's
// invoice beside it, with an index but no transaction, is not filed as failed.
TEST_F(CutCycle, AResumedSaveLeavesTheRowsOfOtherRequestsAlone)
{
    for (int i = 0; i < 4; ++i)
        authority.script(Operation::QueryTransactionStatus, Reply::status(500));
    dropInvoice("A_CR.xml");
    openAndStart();
    tick();
    ASSERT_EQ(queue("torol"), QStringList{deleteMark});
    env.writeFile("mappa2/L_CR.xml", "<L/>");
    queueRow("L_CR.xml", 1, {}, {}, deleteMark);

    window().SSCommand8_Click();
    tick();
    EXPECT_EQ(archive("rovid_nev"), QStringList{"A"});
    EXPECT_EQ(files("mappa2"), QStringList{"L_CR.xml"});
    EXPECT_TRUE(files("mappa3").isEmpty());
    EXPECT_EQ(queue("szamla_nev || ',' || \"index\""), QStringList{"L_CR.xml,1"});
    EXPECT_EQ(authority.requestCount(Operation::ManageInvoice), 1);
}

// The send's answer reaches the rows at once: never "OK" without its transaction.
TEST_F(CutCycle, TheSendAnswerReachesTheRowsInOneStatement)
{
    env.exec("CREATE TABLE halves (name TEXT)");
    env.exec("CREATE TRIGGER half_answer AFTER UPDATE ON feldolgozo WHEN NEW.valasz_azonnal = 'OK' AND "
             "NEW.transactionId IS NULL BEGIN INSERT INTO halves VALUES (NEW.szamla_nev); END");
    dropInvoice("A_CR.xml");
    dropInvoice("B_CR.xml");
    openAndStart();
    tick();
    EXPECT_EQ(archive("rovid_nev").size(), 2);
    EXPECT_TRUE(env.column("SELECT name FROM halves").isEmpty());
}

// Still in processing after the fourth answer, filed in mappa3, and its copy
// could not leave the work folder: the next ticks remove the copy, never ask
// again, and take the next file.
TEST_F(CutCycle, AnInvoiceFiledWhileInProcessingIsNotAskedAboutAgain)
{
    InvoicePlan processing;
    processing.statuses = {"PROCESSING"};
    TransactionPlan plan;
    plan.everyInvoice = processing;
    authority.planNextTransaction(plan);
    platform::setRemoveFailureForTests([](const QString& path) {
        return path.endsWith("/mappa2/A_CR.xml") ? QString::fromUtf8("Az eszköz foglalt") : QString();
    });
    dropInvoice("A_CR.xml");
    openAndStart();
    tick();
    ASSERT_EQ(authority.requestCount(Operation::QueryTransactionStatus), 4);
    ASSERT_EQ(files("mappa2"), QStringList{"A_CR.xml"});
    ASSERT_TRUE(env.exists("mappa3/A_CR.xml"));

    platform::setRemoveFailureForTests({});
    dropInvoice("B_CR.xml");
    tick();
    tick();
    EXPECT_EQ(authority.requestCount(Operation::QueryTransactionStatus), 5); // B's only
    EXPECT_TRUE(files("mappa2").isEmpty());
    EXPECT_EQ(archive("rovid_nev"), QStringList{"B"});
    EXPECT_FALSE(env.exists("mappa4/A_CR.xml"));
    expectRunGoesOn();
}

// The send's answer came too late: the authority took the request, its token
// is spent. The request is not sent blindly again and no line advises moving
// the files back; the authority is asked what became of it.
TEST_F(CutCycle, ASendWhoseAnswerTimedOutIsNotSentAgainBlindly)
{
    platform::HttpRequest::setDefaultTimeouts(platform::HttpRequest::Timeouts{0, 2000, 300, 300});
    authority.script(Operation::ManageInvoice, Reply::delayed(1500));
    dropInvoice("A_CR.xml");
    openAndStart();
    tick();
    platform::HttpRequest::setDefaultTimeouts(std::nullopt);
    tick();

    EXPECT_EQ(authority.requestCount(Operation::ManageInvoice), 1);
    EXPECT_TRUE(log().filter(QString::fromUtf8("mappa2 -> mappa1")).isEmpty());
    // Found at the authority: finished as its own transaction.
    EXPECT_EQ(archive("rovid_nev"), QStringList{"A"});
    EXPECT_TRUE(files("mappa2").isEmpty());
    expectRunGoesOn();
}

// This cycle's answers cannot be written (a full disk keeps the older files):
// the failed writes are logged, and the earlier cycle's answers never go
// beside this cycle's invoice.
TEST_F(CutCycle, AnswersThatCannotBeWrittenAreNotTakenFromAnotherTransaction)
{
    dropInvoice("A_CR.xml");
    openAndStart();
    tick();
    ASSERT_TRUE(env.exists("mappa4/A_AZ_.xml"));
    const QString full = QString::fromUtf8("Nincs több hely az eszközön");
    platform::setCopyStageFailureForTests([&](platform::CopyStage stage, const QString& to) {
        const QString name = QFileInfo(to).fileName();
        return stage == platform::CopyStage::Write &&
                       QFileInfo(to).absolutePath() == QFileInfo(env.path("av.xml")).absolutePath() &&
                       (name.startsWith("av") || name.startsWith("do"))
                   ? full
                   : QString();
    });
    dropInvoice("B_CR.xml");
    tick();
    platform::setCopyStageFailureForTests({});

    EXPECT_EQ(archive("rovid_nev"), (QStringList{"A", "B"}));
    EXPECT_TRUE(env.exists("mappa4/B_CR.xml"));
    EXPECT_FALSE(env.exists("mappa4/B_AZ_.xml"));
    EXPECT_FALSE(env.exists("mappa4/B_DO_.xml"));
    for (const char* answer : {"av.xml", "do.xml"})
        EXPECT_FALSE(log().filter(QString::fromUtf8("Válasz mentés hiba: ") + env.path(answer)).isEmpty()) << answer;
    expectRunGoesOn();
}

// At the start the answers kept for a transaction go once none of its
// invoices waits to be filed; those of a waiting invoice stay.
TEST_F(CutCycle, AnswersKeptForFiledTransactionsGoAtTheStart)
{
    queueRow("A_CR.xml", 1, "OK", "ABORTED", deleteMark, "T1");
    queueRow("B_CR.xml", 0, "OK", "ABORTED", deleteMark, "T2");
    for (const char* name : {"av_T1.xml", "do_T1.xml", "av_T2.xml", "do_T2.xml", "av_T3.xml"})
        env.writeFile(name, "<x/>");
    openAndStart();
    EXPECT_TRUE(env.exists("av_T1.xml"));
    EXPECT_TRUE(env.exists("do_T1.xml"));
    for (const char* name : {"av_T2.xml", "do_T2.xml", "av_T3.xml"})
        EXPECT_FALSE(env.exists(name)) << name;
}

// ---- the send step with no invoice it can send

// The only file lost its row: the request would carry no invoice and is not
// sent; the file is put aside, and the run takes the next file.
TEST_F(CutCycle, ARequestWithoutAnInvoiceIsNeverSent)
{
    env.exec("CREATE TRIGGER lose_row AFTER INSERT ON feldolgozo WHEN NEW.szamla_nev = 'A_CR.xml' "
             "BEGIN DELETE FROM feldolgozo WHERE sorsz = NEW.sorsz; END");
    dropInvoice("A_CR.xml");
    openAndStart();
    tick();

    EXPECT_EQ(authority.requestCount(Operation::ManageInvoice), 0);
    EXPECT_EQ(log().filter(QString::fromUtf8("Nincs sora a feldolgozóban, nem adható fel: A_CR.xml")).size(), 1);
    EXPECT_TRUE(log().contains(QString::fromUtf8("Nincs feladható számla, kérés nem megy el.")));
    EXPECT_TRUE(log().filter(QString::fromUtf8("http kérés leáll")).isEmpty());
    EXPECT_TRUE(files("mappa2").isEmpty());
    EXPECT_TRUE(env.exists("mappa3/A_CR.xml"));
    expectRunGoesOn();

    dropInvoice("B_CR.xml");
    tick();
    EXPECT_EQ(archive("rovid_nev"), QStringList{"B"});
    expectRunGoesOn();
}

// ---- statuses on the rows of their own transaction only

// A failed row of an earlier transaction kept its index (its clean-up was
// refused); a later transaction's DONE for that index is not its own.
TEST_F(CutCycle, AStatusOfAnotherTransactionDoesNotLandOnAKeptRow)
{
    queueRow("OLD_CR.xml", 1, "OK", "ABORTED", deleteMark, "T-OLD");
    env.writeFile("mappa3/OLD_CR.xml", "<old/>");
    dropInvoice("A_CR.xml");
    openAndStart();
    tick();

    EXPECT_EQ(archive("rovid_nev"), QStringList{"A"});
    EXPECT_EQ(queue("szamla_nev"), QStringList{"OLD_CR.xml"});
    EXPECT_EQ(queue("feldolg_statusz"), QStringList{"ABORTED"});
    EXPECT_FALSE(env.exists("mappa4/OLD_CR.xml"));
    EXPECT_FALSE(env.exists("mappa3/OLD_AZH_.xml"));
}

// ---- the save's failed file operations are written down

TEST_F(CutCycle, TheSaveLogsEveryFailedFileOperation)
{
    dropInvoice("A_CR.xml");
    const QString tooLong = QString::fromUtf8("A fájlnév túl hosszú");
    platform::setCopyFailureForTests([&](const QString&, const QString& to) {
        return to.endsWith("_AZ_.xml") || to.endsWith("_DO_.xml") ? tooLong : QString();
    });
    platform::setRemoveFailureForTests([](const QString& path) {
        return path.contains("/mappa2/") ? QString::fromUtf8("Az eszköz foglalt") : QString();
    });
    openAndStart();
    tick();

    EXPECT_EQ(files("mappa4"), QStringList{"A_CR.xml"});
    // The answers of A's own transaction, kept for it until it is filed.
    const QString t = authority.requests(Operation::ManageInvoice).value(0).answeredTransactionId;
    EXPECT_EQ(log().filter(QString::fromUtf8("Válasz másolás hiba: ")),
              (QStringList{QString::fromUtf8("Válasz másolás hiba: ") + env.path("av_" + t + ".xml") + " -> " +
                               env.path("mappa4/A_AZ_.xml") + " (" + tooLong + ")",
                           QString::fromUtf8("Válasz másolás hiba: ") + env.path("do_" + t + ".xml") + " -> " +
                               env.path("mappa4/A_DO_.xml") + " (" + tooLong + ")"}));
    EXPECT_TRUE(log().contains(QString::fromUtf8("Fájl törlés hiba: ") + env.path("mappa2/A_CR.xml") +
                               QString::fromUtf8(" (Az eszköz foglalt)")));
    EXPECT_EQ(archive("rovid_nev"), QStringList{"A"});

    // The copy left behind is recognised as filed, and only removed.
    platform::setRemoveFailureForTests({});
    tick();
    EXPECT_TRUE(files("mappa2").isEmpty());
    EXPECT_TRUE(files("mappa3").isEmpty());
    EXPECT_TRUE(log().contains(QString::fromUtf8("Már mentett, mappa2-ből törölve: A_CR.xml")));
    EXPECT_EQ(archive("rovid_nev"), QStringList{"A"});
    expectRunGoesOn();
}

} // namespace
