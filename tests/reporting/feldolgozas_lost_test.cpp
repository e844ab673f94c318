// The lookup of a send whose answer was lost, through the processing window
// and the test authority.

#include "support/processing.h"

#include "common/module1.h"
#include "platform/httprequest.h"
#include "reporting/navrequest.h"

namespace {

using ::LostSend;
using testauthority::Operation;
using testauthority::Reply;

const QByteArray invoiceA = "<?xml version=\"1.0\"?>\n<InvoiceData><invoiceNumber>A-1</invoiceNumber></InvoiceData>\n";
const QByteArray invoiceB = "<?xml version=\"1.0\"?>\n<InvoiceData><invoiceNumber>B-2</invoiceNumber></InvoiceData>\n";
const QByteArray invoiceC = "<?xml version=\"1.0\"?>\n<InvoiceData><invoiceNumber>C-3</invoiceNumber></InvoiceData>\n";

class LostAnswer : public processing::ProcessingTest {
protected:
    LostAnswer()
    {
        sys.setNow(start);
        openAndStart();
    }

    void later(int secs) { sys.setNow(sys.now().addSecs(secs)); }

    // The program's own token and manageInvoice for these invoices (index from
    // 1), answered as scripted; the transaction the authority took, if any.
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
        if (reply)
            authority.script(Operation::ManageInvoice, *reply);
        nav::post(manage);
        return authority.lastRequest(Operation::ManageInvoice)->answeredTransactionId;
    }

    LostSend find(const QDateTime& since) { return window().findLostSend({{1, invoiceA}, {2, invoiceB}}, since); }

    int asked(Operation op) const { return authority.requestCount(op); }

    const QDateTime start{QDate(2026, 12, 1), QTime(9, 0)};
};

// Of several transactions in the window only one holds these bytes at these
// indexes; the newest are asked first, and ones that cannot match are not asked.
TEST_F(LostAnswer, FindsTheTransactionHoldingExactlyTheseBytes)
{
    take({invoiceA, invoiceB}); // before the window
    later(20 * 60);
    const QDateTime since = sys.now();
    later(60);
    QByteArray changed = invoiceB;
    changed.replace("B-2", "B-3");
    take({invoiceA, changed});
    later(60);
    take({invoiceB, invoiceA});
    later(60);
    const QString lost = take({invoiceA, invoiceB}, Reply::answerLost());
    ASSERT_FALSE(lost.isEmpty());
    later(60);
    take({invoiceC});
    later(60);
    authority.annulTransaction(take({invoiceA, invoiceB}));
    later(60);

    const LostSend found = find(since);
    EXPECT_EQ(found.kind, LostSend::Found);
    EXPECT_EQ(found.transactionId, lost);
    EXPECT_EQ(asked(Operation::QueryTransactionList), 1);
    EXPECT_EQ(asked(Operation::QueryTransactionStatus), 1);
    EXPECT_EQ(log().last(), QString::fromUtf8("Elveszett válasz, a NAV-nál megvan: ") + lost);
    for (const auto& r : authority.requests(Operation::QueryTransactionStatus))
        EXPECT_EQ(r.returnOriginalRequest, "true");
}

TEST_F(LostAnswer, NotInTheListIsNotTaken)
{
    take({invoiceA, invoiceB});
    later(20 * 60);
    const QDateTime since = sys.now();
    take({invoiceB, invoiceA});
    take({invoiceA});
    later(60);

    EXPECT_EQ(find(since).kind, LostSend::NotTaken);
    EXPECT_EQ(asked(Operation::QueryTransactionStatus), 1);
    EXPECT_EQ(log().last(), QString::fromUtf8("Elveszett válasz, a NAV-nál nincs meg, újra feladható."));
}

// A transaction taken a little before the machine's clock says it posted is still found.
TEST_F(LostAnswer, ClocksMayDifferALittle)
{
    const QString id = take({invoiceA, invoiceB}, Reply::answerGarbled());
    later(2 * 60);
    const LostSend found = find(sys.now());
    EXPECT_EQ(found.kind, LostSend::Found);
    EXPECT_EQ(found.transactionId, id);
}

// Every page of the window is read, and a window longer than the authority
// lists at once is asked in pieces that together cover it.
TEST_F(LostAnswer, EveryPageOfEveryPieceOfTheWindow)
{
    authority.setTransactionListPageSize(2);
    const QDateTime since = sys.now();
    for (int i = 0; i < 4; ++i) {
        take({invoiceC, QByteArray::number(i)});
        later(60);
    }
    const QString id = take({invoiceA, invoiceB}); // on the last page of the older piece
    later(40 * 24 * 3600);
    take({invoiceB, invoiceC});
    later(60);

    const LostSend found = find(since);
    EXPECT_EQ(found.kind, LostSend::Found);
    EXPECT_EQ(found.transactionId, id);
    const auto lists = authority.requests(Operation::QueryTransactionList);
    QStringList pages;
    for (const auto& r : lists) {
        pages << r.page;
        EXPECT_EQ(r.httpStatus, 200) << r.dateTimeFrom.toStdString() << " " << r.dateTimeTo.toStdString();
    }
    // Newest piece first: its one page, then the older piece's three.
    EXPECT_EQ(pages, QStringList({"1", "1", "2", "3"}));
    const QDateTime windowStart = Module1::LocalToUtc(since).addSecs(-5 * 60);
    EXPECT_EQ(QDateTime::fromString(lists.last().dateTimeFrom, Qt::ISODateWithMs), windowStart);
    EXPECT_EQ(lists[0].dateTimeFrom, lists[1].dateTimeTo);
}

// Whatever part of the lookup goes unanswered, nothing is concluded.
TEST_F(LostAnswer, AnyUnansweredRequestLeavesItUnknown)
{
    platform::HttpRequest::setDefaultTimeouts(platform::HttpRequest::Timeouts{0, 2000, 300, 300});
    const QDateTime since = sys.now();
    take({invoiceA, invoiceB});
    later(60);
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
        EXPECT_EQ(find(since).kind, LostSend::Unknown);
        EXPECT_EQ(authority.pendingScripts(c.op), 0);
        EXPECT_EQ(log().last(), QString::fromUtf8("Elveszett válasz, a NAV nem adott választ, később újra."));
    }
    authority.stop(); // the network down
    EXPECT_EQ(find(since).kind, LostSend::Unknown);
    EXPECT_EQ(asked(Operation::ManageInvoice), 1);
}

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
}

const QList<Reply> refused(5, Reply::status(500));

INSTANTIATE_TEST_SUITE_P(LostAnswer, SendAnswer,
                         ::testing::Values(SendCase{"answer_lost", {Reply::answerLost()}, false},
                                           SendCase{"answer_garbled", {Reply::answerGarbled()}, false},
                                           SendCase{"every_attempt_refused", refused, true},
                                           // Lost, then not found at the authority: refused ever after.
                                           SendCase{"lost_not_taken_then_refused",
                                                    QList<Reply>{Reply::reset()} << refused.mid(0, 4), true},
                                           SendCase{"lost_after_refusals",
                                                    QList<Reply>(refused.mid(0, 2)) << Reply::answerLost(), false}),
                         [](const ::testing::TestParamInfo<SendCase>& info) { return std::string(info.param.name); });

} // namespace
