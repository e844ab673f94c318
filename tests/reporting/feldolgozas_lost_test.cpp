// The lookup of a send whose answer was lost, through the processing window
// and the test authority, on the virtual clock.

#include "support/processing.h"

#include "common/module1.h"
#include "platform/httprequest.h"
#include "reporting/navrequest.h"

#include <QDir>

namespace {

using ::LostSend;
using testauthority::ListPaging;
using testauthority::Operation;
using testauthority::Reply;

const QByteArray invoiceA = "<?xml version=\"1.0\"?>\n<InvoiceData><invoiceNumber>A-1</invoiceNumber></InvoiceData>\n";
const QByteArray invoiceB = "<?xml version=\"1.0\"?>\n<InvoiceData><invoiceNumber>B-2</invoiceNumber></InvoiceData>\n";
const QByteArray invoiceC = "<?xml version=\"1.0\"?>\n<InvoiceData><invoiceNumber>C-3</invoiceNumber></InvoiceData>\n";

const QString otherLogin = QStringLiteral("MASIKFELHASZ");

class LostAnswer : public processing::ProcessingTest {
protected:
    LostAnswer()
    {
        sys.setNow(start);
        openAndStart();
    }

    void later(int secs) { sys.setNow(sys.now().addSecs(secs)); }

    // The authority's clock this many seconds off the machine's.
    void authorityAhead(int secs)
    {
        authority.setClock([clock = testauthority::followFakeClock(sys), secs] { return clock().addSecs(secs); });
    }

    // The program's own token and manageInvoice for these invoices (index from
    // 1), answered as scripted; the transaction the authority took, if any.
    // `post` gets the record the send step would have kept of it.
    QString take(const QList<QByteArray>& invoices, const std::optional<Reply>& reply = std::nullopt)
    {
        nav::Request token(nav::Operation::TokenExchange);
        token.writeEnvelope();
        XmlNode scratch;
        nav::stripPrefixes(nav::post(token).document, scratch);
        nav::Request manage(nav::Operation::ManageInvoice);
        manage.newIdAndTimestamp();
        qsizetype next = 0;
        nav::composeManageInvoice(manage, nav::readField(scratch, "encodedExchangeToken"),
                                  [&](int, nav::InvoiceFile& file) {
                                      if (next == invoices.size())
                                          return nav::NextInvoice::NoMore;
                                      file = {QStringLiteral("CREATE"), invoices[next++]};
                                      return nav::NextInvoice::Invoice;
                                  });
        post = PostRecord{};
        post.requestId = manage.requestId();
        post.postedAt = post.tokenAt = Module1::LocalToUtc(sys.now());
        post.tokenFrom = QDateTime::fromString(nav::readField(scratch, "tokenValidityFrom"), Qt::ISODateWithMs).toUTC();
        post.tokenTo = QDateTime::fromString(nav::readField(scratch, "tokenValidityTo"), Qt::ISODateWithMs).toUTC();
        post.rows = {1, 2};
        if (reply)
            authority.script(Operation::ManageInvoice, *reply);
        nav::post(manage);
        return authority.lastRequest(Operation::ManageInvoice)->answeredTransactionId;
    }

    // A transaction the authority holds of these invoices, of any user.
    QString seed(const QString& login, const QList<QByteArray>& invoices, int secsFromNow = 0,
                 const QString& id = QString())
    {
        testauthority::Transaction t;
        t.id = id;
        t.login = login;
        t.taxNumber = testauthority::defaultUser().taxNumber;
        for (int i = 0; i < invoices.size(); ++i)
            t.invoices << testauthority::SubmittedInvoice{i + 1, QStringLiteral("CREATE"), {}, invoices[i], {}};
        t.insDate = Module1::LocalToUtc(sys.now()).addSecs(secsFromNow);
        return authority.seedTransaction(t);
    }

    LostSend find(const PostRecord& of) { return window().findLostSend({{1, invoiceA}, {2, invoiceB}}, of); }
    LostSend find() { return find(post); }

    int asked(Operation op) const { return authority.requestCount(op); }
    QStringList statusAsked() const
    {
        QStringList ids;
        for (const auto& r : authority.requests(Operation::QueryTransactionStatus))
            ids << r.transactionId;
        return ids;
    }
    // Past the token's validity and the authority's time to store.
    void pastTheWindow() { later(300 + 4 * 60); }

    const QDateTime start{QDate(2026, 12, 1), QTime(9, 0)};
    PostRecord post;
};

// Of the transactions in the post's window only this user's, not annulled, not
// known to the program and large enough are asked about; one holding exactly
// these bytes at these indexes is the post's.
TEST_F(LostAnswer, OnlyThisUsersUnknownTransactionsOfTheWindowAreCompared)
{
    const QString before = take({invoiceA, invoiceB}); // an earlier post, before the window
    later(20 * 60);
    const QString known = take({invoiceA, invoiceB}); // a transaction the program has filed
    queueRow("K_CR.xml", 0, "OK", "ABORTED", QString::fromUtf8("TÖRÖL"), known);
    later(10);
    QByteArray changed = invoiceB;
    changed.replace("B-2", "B-3");
    const QString differs = take({invoiceA, changed});
    const QString swapped = take({invoiceB, invoiceA});
    const QString small = take({invoiceC});
    const QString others = seed(otherLogin, {invoiceA, invoiceB});
    const QString annulled = take({invoiceA, invoiceB});
    authority.annulTransaction(annulled);
    later(10);
    const QString lost = take({invoiceA, invoiceB}, Reply::answerLost());
    ASSERT_FALSE(lost.isEmpty());
    const PostRecord ours = post;
    later(60);

    const LostSend found = find(ours);
    EXPECT_EQ(found.kind, LostSend::Found);
    EXPECT_EQ(found.transactionId, lost);
    EXPECT_EQ(asked(Operation::QueryTransactionList), 1);
    const QStringList statuses = statusAsked();
    for (const QString& never : {before, known, small, others, annulled})
        EXPECT_FALSE(statuses.contains(never)) << never.toStdString();
    EXPECT_LE(statuses.size(), 3); // differs, swapped, lost at most
    EXPECT_EQ(statuses.last(), lost);
    EXPECT_EQ(log().last(), QString::fromUtf8("Elveszett válasz, a NAV-nál megvan: ") + lost);
    for (const auto& r : authority.requests(Operation::QueryTransactionStatus))
        EXPECT_EQ(r.returnOriginalRequest, "true");
    // The window is the token's validity in the authority's clock.
    const auto list = authority.lastRequest(Operation::QueryTransactionList);
    EXPECT_EQ(QDateTime::fromString(list->dateTimeFrom, Qt::ISODateWithMs), ours.tokenFrom.addSecs(-5));
    EXPECT_EQ(QDateTime::fromString(list->dateTimeTo, Qt::ISODateWithMs), ours.tokenTo.addSecs(3 * 60 + 5));
    (void)differs;
    (void)swapped;
}

// The verdict at once and once the token can carry nothing any more, for posts
// the authority took or did not, with the clocks apart and with transactions
// that only look like the post's.
struct VerdictCase {
    const char* name;
    std::function<QString(LostAnswer&)> post; // the lost post; its transaction when taken
    LostSend::Kind atOnce;
    LostSend::Kind afterTheWindow;
    const char* lastLine; // after the window
};

class Verdict : public LostAnswer, public ::testing::WithParamInterface<VerdictCase> {
public:
    // Public ways into the fixture for the table.
    QString takeLost(const std::optional<Reply>& r) { return take({invoiceA, invoiceB}, r); }
    QString seedOther(const QString& login, int secs) { return seed(login, {invoiceA, invoiceB}, secs); }
    void ahead(int secs) { authorityAhead(secs); }
    void omitOriginal() { authority.setOmitOriginalRequest(true); }
};

const char* notTakenLine = "Elveszett válasz, a NAV-nál nincs meg, újra feladható.";
const char* unknownLine = "Elveszett válasz, a NAV nem adott választ, később újra.";

TEST_P(Verdict, RestsOnThePostsOwnFacts)
{
    const VerdictCase& c = GetParam();
    const QString taken = c.post(*this);
    later(40); // the client's time-out
    const LostSend first = find();
    EXPECT_EQ(first.kind, c.atOnce);
    pastTheWindow();
    const LostSend then = find();
    EXPECT_EQ(then.kind, c.afterTheWindow);
    const QString line = then.kind == LostSend::Found
                             ? QString::fromUtf8("Elveszett válasz, a NAV-nál megvan: ") + taken
                             : QString::fromUtf8(c.lastLine);
    EXPECT_EQ(log().last(), line);
    // Each lookup: one list page, and a status query for its own transaction at most.
    EXPECT_EQ(asked(Operation::QueryTransactionList), 2);
    EXPECT_LE(asked(Operation::QueryTransactionStatus), 2);
    EXPECT_EQ(asked(Operation::ManageInvoice), 1);
}

INSTANTIATE_TEST_SUITE_P(
    LostAnswer, Verdict,
    ::testing::Values(VerdictCase{"taken_answer_lost",
                                  [](LostAnswer& t) { return static_cast<Verdict&>(t).takeLost(Reply::answerLost()); },
                                  LostSend::Found, LostSend::Found, ""},
                      VerdictCase{
                          "never_arrived",
                          [](LostAnswer& t) { return static_cast<Verdict&>(t).takeLost(Reply::reset()), QString(); },
                          LostSend::Unknown, LostSend::NotTaken, notTakenLine},
                      // Spent on arrival, stored after the client gave up: not there yet is no "not taken".
                      VerdictCase{"stored_after_the_time_out",
                                  [](LostAnswer& t) {
                                      return static_cast<Verdict&>(t).takeLost(Reply::answerLost().storedAfter(120));
                                  },
                                  LostSend::Unknown, LostSend::Found, ""},
                      VerdictCase{"authority_2h_ahead_taken",
                                  [](LostAnswer& t) {
                                      static_cast<Verdict&>(t).ahead(7200);
                                      return static_cast<Verdict&>(t).takeLost(Reply::answerLost());
                                  },
                                  LostSend::Found, LostSend::Found, ""},
                      VerdictCase{"authority_2h_behind_not_taken",
                                  [](LostAnswer& t) {
                                      static_cast<Verdict&>(t).ahead(-7200);
                                      return static_cast<Verdict&>(t).takeLost(Reply::reset()), QString();
                                  },
                                  LostSend::Unknown, LostSend::NotTaken, notTakenLine},
                      VerdictCase{"authority_2h_ahead_not_taken",
                                  [](LostAnswer& t) {
                                      static_cast<Verdict&>(t).ahead(7200);
                                      return static_cast<Verdict&>(t).takeLost(Reply::reset()), QString();
                                  },
                                  LostSend::Unknown, LostSend::NotTaken, notTakenLine},
                      // Another technical user's transaction with the same bytes in the window is not ours.
                      VerdictCase{"another_users_same_bytes",
                                  [](LostAnswer& t) {
                                      auto& v = static_cast<Verdict&>(t);
                                      v.takeLost(Reply::reset());
                                      v.seedOther(otherLogin, 2);
                                      return QString();
                                  },
                                  LostSend::Unknown, LostSend::NotTaken, notTakenLine},
                      // A transaction without its original request cannot be compared: never "not taken".
                      VerdictCase{"no_original_request",
                                  [](LostAnswer& t) {
                                      static_cast<Verdict&>(t).omitOriginal();
                                      return static_cast<Verdict&>(t).takeLost(Reply::answerLost()), QString();
                                  },
                                  LostSend::Unknown, LostSend::Unknown, unknownLine}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

// A list that cannot be followed ends the lookup at once, with a line, as "cannot tell".
TEST_F(LostAnswer, AListThatCannotBeFollowedEndsTheLookup)
{
    struct Case {
        const char* name;
        ListPaging paging;
        int lists;
    };
    const QList<Case> cases = {
        {"one more page each time", ListPaging::OneMoreEachTime, 2},
        {"always the first page", ListPaging::AlwaysFirstPage, 2},
        {"the same page again", ListPaging::SamePageAgain, 2},
        {"endless", ListPaging::Endless, 1},
    };
    authority.setTransactionListPageSize(1);
    take({invoiceC});
    take({invoiceA, invoiceB}, Reply::reset());
    pastTheWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        authority.setListPaging(c.paging);
        authority.clearRecords();
        EXPECT_EQ(find().kind, LostSend::Unknown);
        EXPECT_EQ(asked(Operation::QueryTransactionList), c.lists);
        EXPECT_TRUE(log().last().startsWith(QString::fromUtf8("Elveszett válasz, a NAV listája nem követhető")))
            << log().last().toStdString();
    }
    // An END.txt ends the lookup before its next request.
    authority.setListPaging(ListPaging::Normal);
    authority.clearRecords();
    env.writeFile("mappa1/END.txt", "");
    EXPECT_EQ(find().kind, LostSend::Unknown);
    EXPECT_EQ(authority.requests().size(), 0);
}

// The cost: requests by the window's transactions, status queries only for
// this user's; the others' thousands cost list pages only.
TEST_F(LostAnswer, TwoThousandOtherTransactionsInTheWindowCostListPagesOnly)
{
    authority.setTransactionListPageSize(100);
    const QString lost = take({invoiceA, invoiceB}, Reply::answerLost());
    for (int i = 0; i < 2000; ++i)
        seed(otherLogin, {invoiceA, invoiceB}, i % 60);
    later(60);
    const LostSend found = find();
    EXPECT_EQ(found.kind, LostSend::Found);
    EXPECT_EQ(found.transactionId, lost);
    EXPECT_EQ(asked(Operation::QueryTransactionList), 21);
    EXPECT_EQ(asked(Operation::QueryTransactionStatus), 1);
}

// Whatever part of the lookup goes unanswered, nothing is concluded.
TEST_F(LostAnswer, AnyUnansweredRequestLeavesItUnknown)
{
    platform::HttpRequest::setDefaultTimeouts(platform::HttpRequest::Timeouts{0, 2000, 300, 300});
    take({invoiceA, invoiceB}, Reply::answerLost());
    pastTheWindow();
    struct Case {
        const char* name;
        Operation op;
        Reply reply;
    };
    const QList<Case> cases = {
        {"list reset", Operation::QueryTransactionList, Reply::reset()},
        {"list late", Operation::QueryTransactionList, Reply::delayed(3000)},
        {"list 500", Operation::QueryTransactionList, Reply::html(500)},
        {"list garbled", Operation::QueryTransactionList, Reply::malformed()},
        {"list ERROR", Operation::QueryTransactionList, Reply::funcError("OPERATION_FAILED", "Hiba")},
        {"status lost", Operation::QueryTransactionStatus, Reply::reset()},
        {"status garbled", Operation::QueryTransactionStatus, Reply::malformed()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        authority.script(c.op, c.reply);
        EXPECT_EQ(find().kind, LostSend::Unknown);
        EXPECT_EQ(authority.pendingScripts(c.op), 0);
        EXPECT_EQ(log().last(), QString::fromUtf8(unknownLine));
    }
    authority.stop(); // the network down
    EXPECT_EQ(find().kind, LostSend::Unknown);
    EXPECT_EQ(asked(Operation::ManageInvoice), 1);
}

// ---- through the window's cycle ----

// A send whose answer was lost is settled at the authority, not sent again
// blindly with its spent token: found there, the cycle goes on as answered. A
// step that gives up after refusals only is advised back into the inbox.
struct SendCase {
    const char* name;
    QList<Reply> sends;
    bool givesUp;
};

class SendAnswer : public LostAnswer, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendAnswer, IsSettledAtTheAuthorityOrAdvisedBackOnlyWhenRefused)
{
    for (const Reply& r : GetParam().sends)
        authority.script(Operation::ManageInvoice, r);
    dropInvoice("A_CR.xml");
    tick();
    const QStringList lines = processing::giveUpLines(4);
    if (GetParam().givesUp) {
        EXPECT_EQ(logFrom(lines[0]).mid(0, 5), lines.mid(0, 5));
        EXPECT_EQ(authority.transactions().size(), 0);
        return;
    }
    EXPECT_TRUE(log().filter(lines[0]).isEmpty());
    EXPECT_TRUE(log().filter(QString::fromUtf8("mappa1")).filter(QString::fromUtf8("vissza")).isEmpty());
    EXPECT_EQ(authority.transactions().size(), 1);
    EXPECT_TRUE(env.exists("mappa4/A_CR.xml"));
    EXPECT_FALSE(env.exists("mappa2/A_CR.xml"));
    // Filed with its own transaction's status answer, and no record of the post is left.
    EXPECT_TRUE(env.exists("mappa4/A_DO_.xml"));
    EXPECT_TRUE(QDir(env.root()).entryList({"kuldes_*"}).isEmpty());
}

const QList<Reply> refused(5, Reply::status(500));

INSTANTIATE_TEST_SUITE_P(LostAnswer, SendAnswer,
                         ::testing::Values(SendCase{"answer_lost", {Reply::answerLost()}, false},
                                           SendCase{"answer_garbled", {Reply::answerGarbled()}, false},
                                           SendCase{"every_attempt_refused", refused, true},
                                           SendCase{"lost_after_refusals",
                                                    QList<Reply>(refused.mid(0, 2)) << Reply::answerLost(), false}),
                         [](const ::testing::TestParamInfo<SendCase>& info) { return std::string(info.param.name); });

// A post that never arrived: the invoices wait, nothing is sent again while the
// token could carry it, the authority is asked once a minute, and once it is
// "not taken" the invoices go again with a fresh token, stored once.
TEST_F(LostAnswer, NotTakenIsDecidedAfterTheTokenAndSentAgainWithAFreshToken)
{
    authority.script(Operation::ManageInvoice, Reply::reset());
    dropInvoice("A_CR.xml");
    tick();
    EXPECT_TRUE(env.exists("mappa2/A_CR.xml"));
    EXPECT_EQ(asked(Operation::ManageInvoice), 1);
    EXPECT_EQ(asked(Operation::QueryTransactionList), 1);
    EXPECT_EQ(QDir(env.root()).entryList({"kuldes_*"}).size(), 1);
    const QStringList lines = processing::giveUpLines(4);
    EXPECT_TRUE(log().filter(lines[0]).isEmpty());

    // Ticks within the minute ask nothing.
    for (int i = 0; i < 20; ++i) {
        later(2);
        tick();
    }
    EXPECT_EQ(asked(Operation::QueryTransactionList), 1);
    EXPECT_EQ(asked(Operation::ManageInvoice), 1);
    // A minute later: asked again, still cannot tell.
    later(30);
    tick();
    EXPECT_EQ(asked(Operation::QueryTransactionList), 2);
    EXPECT_EQ(asked(Operation::ManageInvoice), 1);
    EXPECT_TRUE(env.exists("mappa2/A_CR.xml"));

    // Past the token and the time to store it: not taken, back to the inbox, sent again.
    later(8 * 60);
    tick();
    tick();
    EXPECT_EQ(asked(Operation::ManageInvoice), 2);
    const auto sends = authority.requests(Operation::ManageInvoice);
    EXPECT_NE(sends[0].exchangeToken, sends[1].exchangeToken);
    ASSERT_EQ(authority.transactions().size(), 1);
    EXPECT_TRUE(env.exists("mappa4/A_CR.xml"));
    EXPECT_EQ(archive("transactionId"), QStringList{authority.transactions()[0].id});
    EXPECT_TRUE(QDir(env.root()).entryList({"kuldes_*"}).isEmpty());
}

// Slow storage: the lookup finds nothing at first, the invoices wait, and the
// transaction found later is filed as the invoices' own.
TEST_F(LostAnswer, SlowStorageIsWaitedForAndFiledUnderItsOwnTransaction)
{
    authority.script(Operation::ManageInvoice, Reply::answerLost().storedAfter(90));
    dropInvoice("A_CR.xml");
    tick();
    EXPECT_TRUE(env.exists("mappa2/A_CR.xml"));
    for (int i = 0; i < 4; ++i) {
        later(61);
        tick();
    }
    ASSERT_EQ(authority.transactions().size(), 1);
    EXPECT_EQ(asked(Operation::ManageInvoice), 1);
    EXPECT_TRUE(env.exists("mappa4/A_CR.xml"));
    EXPECT_EQ(archive("transactionId"), QStringList{authority.transactions()[0].id});
}

// Found, and the database refuses the rows' write: the authority is not asked
// again at every tick; the found transaction is kept with the post.
TEST_F(LostAnswer, AFoundPostIsNotAskedAgainWhileTheDatabaseCannotBeWritten)
{
    authority.script(Operation::ManageInvoice, Reply::answerLost());
    dropInvoice("A_CR.xml");
    env.exec(
        "CREATE TRIGGER refuse BEFORE UPDATE OF transactionId ON feldolgozo BEGIN SELECT RAISE(ABORT, 'tele'); END");
    tick();
    const int lists = asked(Operation::QueryTransactionList);
    EXPECT_EQ(lists, 1);
    for (int i = 0; i < 60; ++i) {
        later(2);
        tick();
    }
    EXPECT_EQ(asked(Operation::QueryTransactionList), lists);
    EXPECT_EQ(asked(Operation::QueryTransactionStatus), 1);
    env.exec("DROP TRIGGER refuse");
    later(2);
    tick();
    EXPECT_EQ(asked(Operation::QueryTransactionList), lists);
    EXPECT_EQ(asked(Operation::ManageInvoice), 1);
    EXPECT_TRUE(env.exists("mappa4/A_CR.xml"));
}

// The send's answer kept under its transaction's name, and the rows never
// written with it (a cut at that statement): the start keeps the answer while
// the post's fate is open, and the invoice is filed with it once found.
TEST_F(LostAnswer, AKeptAnswerStaysWhileItsPostIsOpenAndIsFiledWithIt)
{
    env.exec(
        "CREATE TRIGGER refuse BEFORE UPDATE OF transactionId ON feldolgozo BEGIN SELECT RAISE(ABORT, 'tele'); END");
    dropInvoice("A_CR.xml");
    tick();
    ASSERT_EQ(authority.transactions().size(), 1);
    const QString id = authority.transactions()[0].id;
    ASSERT_TRUE(env.exists("av_" + id + ".xml"));
    EXPECT_EQ(QDir(env.root()).entryList({"kuldes_*"}).size(), 1);

    // Started again.
    window().SSCommand9_Click();
    tick();
    env.exec("DROP TRIGGER refuse");
    window().SSCommand8_Click();
    EXPECT_TRUE(env.exists("av_" + id + ".xml"));
    later(2);
    tick();
    EXPECT_EQ(asked(Operation::ManageInvoice), 1);
    EXPECT_EQ(archive("transactionId"), QStringList{id});
    EXPECT_TRUE(env.readFile("mappa4/A_AZ_.xml").contains(id.toUtf8()));
    EXPECT_FALSE(env.exists("av_" + id + ".xml"));
    EXPECT_TRUE(QDir(env.root()).entryList({"kuldes_*"}).isEmpty());
}

// The same cut where only av.xml kept the answer: it is recovered for the
// transaction found when it is that transaction's.
TEST_F(LostAnswer, TheSendsAnswerIsRecoveredFromAvXmlWhenItIsTheFoundTransactions)
{
    env.exec(
        "CREATE TRIGGER refuse BEFORE UPDATE OF transactionId ON feldolgozo BEGIN SELECT RAISE(ABORT, 'tele'); END");
    dropInvoice("A_CR.xml");
    tick();
    ASSERT_EQ(authority.transactions().size(), 1);
    const QString id = authority.transactions()[0].id;
    ASSERT_TRUE(env.exists("av.xml"));
    QFile::remove(env.path("av_" + id + ".xml"));
    env.exec("DROP TRIGGER refuse");
    later(2);
    tick();
    EXPECT_EQ(asked(Operation::ManageInvoice), 1);
    EXPECT_EQ(archive("transactionId"), QStringList{id});
    EXPECT_TRUE(env.readFile("mappa4/A_AZ_.xml").contains(id.toUtf8()));
}

// A give-up while a post's fate is open (a token step run by hand beside it)
// never advises moving the work folder's invoices back to the inbox.
TEST_F(LostAnswer, AGiveUpBesideAnOpenPostDoesNotAdviseMovingItBack)
{
    env.writeFile("mappa2/A_CR.xml", invoiceA);
    queueRow("A_CR.xml", 1, {}, {}, {});
    recordPost({"A_CR.xml"}, 30);
    for (int i = 0; i < 5; ++i)
        authority.script(Operation::TokenExchange, Reply::status(500));
    window().SSCommand11_Click();
    const QStringList lines = processing::giveUpLines(2);
    EXPECT_EQ(logFrom(lines[0]), QStringList(lines.mid(0, 4)) << QString::fromUtf8(
                                     "A számlák a NAV-nál lehetnek, ne tegye vissza mappa1-be: a program befejezi."));
}

// Rows in a request with no record of their post (older data): nothing is
// asked or sent, and one line a minute says what to check.
TEST_F(LostAnswer, APostWithoutARecordWaitsWithItsLine)
{
    env.writeFile("mappa2/A_CR.xml", invoiceA);
    queueRow("A_CR.xml", 1, {}, {}, {});
    env.writeFile("av_OLDTRANSACTION1.xml", "<x/>");
    for (int i = 0; i < 40; ++i) {
        later(2);
        tick();
    }
    const QString line = QString::fromUtf8("Elveszett válasz, a feladásnak nincs nyilvántartása, a program nem "
                                           "dönthet: A_CR.xml. Ellenőrizze a NAV-nál, befogadta-e ezeket a számlákat.");
    EXPECT_EQ(log().filter(line).size(), 2);
    EXPECT_EQ(authority.requests().size(), 0);
    EXPECT_TRUE(env.exists("mappa2/A_CR.xml"));
    // Its answer may be the post's: kept, at the start too.
    window().SSCommand9_Click();
    tick();
    window().SSCommand8_Click();
    EXPECT_TRUE(env.exists("av_OLDTRANSACTION1.xml"));
}

} // namespace
