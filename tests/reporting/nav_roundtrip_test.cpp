/*
 * Sends the client's own requests through nav::post to an in-process test authority and reads the
 * answers back with nav's field readers. SetUp serves a taxpayer from the temporary root and loads
 * the client's settings before any request is built. Transport failures come back as status 0 with
 * an error text. Answers that arrive but cannot be read keep their HTTP status, and their funcCode
 * is judged a failed answer by isFailedAnswer. The closing loops check that every request the
 * authority received got HTTP 200 and passed the schema wherever the schema was checked.
 */
#include "support/testauthority.h"
#include "support/testenv.h"

#include "common/module1.h"
#include "platform/httprequest.h"
#include "reporting/navrequest.h"

namespace {

using nav::Operation;
using testauthority::Reply;
using testauthority::TestAuthority;

// The client's own envelope and transport against the test authority, which
// checks schema, password hash, signature, timestamp and token like the real service.
class NavRoundTrip : public ::testing::Test {
protected:
    void SetUp() override
    {
        testauthority::serveTaxpayer(authority, env);
        Module1::LoadSettings("ceg1");
    }

    // Makes the id and timestamp, writes the envelope, and only then runs the body. The body
    // therefore sees a complete envelope, which the ManageInvoice body needs to start its
    // signature input from signatureInput().
    nav::Answer send(Operation op, const std::function<void(nav::Request&)>& body = {})
    {
        nav::Request request(op);
        request.newIdAndTimestamp();
        request.writeEnvelope();
        if (body)
            body(request);
        return nav::post(request);
    }

    // answer is const, so its document is copied into a scratch node without namespace prefixes.
    // readField then finds the name whichever prefix form the authority used.
    static QString field(const nav::Answer& answer, const QString& name)
    {
        XmlNode scratch;
        nav::stripPrefixes(answer.document, scratch);
        return nav::readField(scratch, name);
    }

    testenv::TempRoot env;
    TestAuthority authority;
};

TEST_F(NavRoundTrip, EveryOperationIsAcceptedFromACompleteSharedState)
{
    const nav::Answer token = send(Operation::TokenExchange);
    ASSERT_EQ(token.status, 200) << token.errorText.toStdString();
    EXPECT_EQ(field(token, "funcCode"), QStringLiteral("OK"));
    const QString encoded = field(token, "encodedExchangeToken");
    EXPECT_EQ(encoded.size(), 88);

    const QList<QByteArray> invoices = {"<invoice>1</invoice>", "<invoice>2</invoice>"};
    const nav::Answer sent = send(Operation::ManageInvoice, [&](nav::Request& r) {
        // The exchange token is sent decrypted with XmlExchangeKey, not in the encoded form the
        // token answer carried.
        r.document().SetTextAtPath("exchangeToken", Module1::AesDecryptToken(encoded, Module1::XmlExchangeKey));
        r.document().SetTextAtPath("invoiceOperations|compressedContent", "false");
        // The signature input is the request's own part followed by one Sha3HexUpper per invoice,
        // in index order. The operation and Base64 text hashed here must be the ones written for
        // the same index, or the authority rejects the signature.
        QString input = r.signatureInput();
        for (int i = 0; i < invoices.size(); ++i) {
            const QByteArray b64 = invoices[i].toBase64();
            const QString op = i == 0 ? QStringLiteral("CREATE") : QStringLiteral("STORNO");
            r.writeInvoice(i + 1, op, b64);
            input += Module1::Sha3HexUpper(op, QString::fromLatin1(b64));
        }
        r.setSignature(input);
    });
    ASSERT_EQ(sent.status, 200);
    EXPECT_EQ(field(sent, "funcCode"), QStringLiteral("OK"));
    const QString transactionId = field(sent, "transactionId");
    ASSERT_FALSE(transactionId.isEmpty());
    // The authority's record holds each invoice's operation and its decoded bytes, so the second
    // invoice is compared against the original XML, not its Base64 form.
    const auto transaction = authority.transaction(transactionId);
    ASSERT_TRUE(transaction.has_value());
    ASSERT_EQ(transaction->invoices.size(), 2);
    EXPECT_EQ(transaction->invoices[1].operation, QStringLiteral("STORNO"));
    EXPECT_EQ(transaction->invoices[1].data, invoices[1]);

    const nav::Answer status = send(Operation::QueryTransactionStatus, [&](nav::Request& r) {
        r.document().SetTextAtPath("transactionId", transactionId);
        r.document().SetTextAtPath("returnOriginalRequest", "false");
    });
    ASSERT_EQ(status.status, 200);
    EXPECT_EQ(field(status, "funcCode"), QStringLiteral("OK"));
    EXPECT_EQ(field(status, "invoiceStatus"), QStringLiteral("DONE"));

    // Asks about an invoice number that was never sent, so the check answers false while still
    // returning funcCode OK.
    const nav::Answer check = send(Operation::QueryInvoiceCheck, [&](nav::Request& r) {
        r.document().SetTextAtPath("invoiceNumberQuery|invoiceNumber", "ABC/000123");
        r.document().SetTextAtPath("invoiceNumberQuery|invoiceDirection", "OUTBOUND");
    });
    ASSERT_EQ(check.status, 200);
    EXPECT_EQ(field(check, "funcCode"), QStringLiteral("OK"));
    EXPECT_EQ(field(check, "invoiceCheckResult"), QStringLiteral("false"));

    // Covers every request of the test, the token exchange included, not just the last one sent.
    for (const auto& received : authority.requests()) {
        EXPECT_EQ(received.httpStatus, 200) << testauthority::operationName(received.operation).toStdString();
        if (received.schema.checked) {
            EXPECT_TRUE(received.schema.valid) << received.schema.error.toStdString();
        }
    }
}

TEST_F(NavRoundTrip, WrongPasswordIsRefusedByTheAuthority)
{
    // Only the password changes, so a 401 here comes from the authority's password-hash check; the
    // refusal is not parsed as an answer.
    Module1::TechUserPassword = QStringLiteral("rossz");
    const nav::Answer answer = send(Operation::TokenExchange);
    EXPECT_EQ(answer.status, 401);
    EXPECT_FALSE(answer.parsed);
}

TEST_F(NavRoundTrip, TransportFailuresAreStatusZeroWithTheirText)
{
    // Shortened default timeouts make the delayed reply fail as a transport error rather than wait
    // it out.
    platform::HttpRequest::setDefaultTimeouts(platform::HttpRequest::Timeouts{0, 2000, 300, 300});
    authority.script(testauthority::Operation::TokenExchange, Reply::delayed(3000));
    const nav::Answer late = send(Operation::TokenExchange);
    EXPECT_EQ(late.status, 0);
    EXPECT_FALSE(late.errorText.isEmpty());

    authority.script(testauthority::Operation::TokenExchange, Reply::reset());
    const nav::Answer reset = send(Operation::TokenExchange);
    EXPECT_EQ(reset.status, 0);
    EXPECT_FALSE(reset.errorText.isEmpty());

    const QString server = authority.navServer();
    authority.stop();
    // The authority is stopped and its address kept, so the request goes to a port with no
    // listener and is refused.
    Module1::NavServer = server; // nobody listens there any more
    const nav::Answer refused = send(Operation::TokenExchange);
    EXPECT_EQ(refused.status, 0);
    EXPECT_FALSE(refused.errorText.isEmpty());
    // Restores the default timeouts so later tests do not inherit the shortened ones; no ASSERT
    // above can skip this line.
    platform::HttpRequest::setDefaultTimeouts(std::nullopt);
}

TEST_F(NavRoundTrip, UnreadableAnswersAreFailedAnswers)
{
    authority.script(testauthority::Operation::TokenExchange, Reply::malformed());
    const nav::Answer garbage = send(Operation::TokenExchange);
    EXPECT_EQ(garbage.status, 200);
    // A malformed body still arrives with HTTP 200; failure is read from the funcCode that field()
    // can or cannot find.
    EXPECT_TRUE(nav::isFailedAnswer(Operation::TokenExchange, field(garbage, "funcCode")));

    authority.script(testauthority::Operation::QueryTransactionStatus, Reply::html(200));
    const nav::Answer html = send(Operation::QueryTransactionStatus, [](nav::Request& r) {
        r.document().SetTextAtPath("transactionId", "X");
        r.document().SetTextAtPath("returnOriginalRequest", "false");
    });
    EXPECT_EQ(html.status, 200);
    EXPECT_TRUE(nav::isFailedAnswer(Operation::QueryTransactionStatus, field(html, "funcCode")));
}

// The lookup's two requests as the client composes them, answered by the
// authority in both of its prefix forms, read back.
TEST_F(NavRoundTrip, TransactionListAndOriginalRequestsAreReadBack)
{
    const nav::Answer token = send(Operation::TokenExchange);
    const QString encoded = field(token, "encodedExchangeToken");
    // The second invoice holds non-ASCII UTF-8 bytes, so reading back the original request must
    // keep them byte for byte.
    const QList<QByteArray> invoices = {"<invoice>1</invoice>", "<invoice>\xc3\xa9kezet</invoice>"};
    nav::Request manage(Operation::ManageInvoice);
    manage.newIdAndTimestamp();
    int next = 0;
    // composeManageInvoice pulls invoices from the callback until it returns NoMore; next counts
    // how many have been handed out.
    ASSERT_TRUE(nav::composeManageInvoice(manage, encoded, [&](int, nav::InvoiceFile& file) {
        if (next == invoices.size())
            return nav::NextInvoice::NoMore;
        file = {QStringLiteral("CREATE"), invoices[next++]};
        return nav::NextInvoice::Invoice;
    }));
    const QString transactionId = field(nav::post(manage), "transactionId");
    ASSERT_FALSE(transactionId.isEmpty());
    // The authority's own insertion time brackets the list query by a minute either side, so
    // exactly this transaction falls in the window.
    const QDateTime taken = authority.transaction(transactionId)->insDate;

    // The same two lookups run against both prefix forms the authority can answer in.
    for (const auto style : {testauthority::PrefixStyle::ApiPrefixed, testauthority::PrefixStyle::CommonPrefixed}) {
        authority.setPrefixStyle(style);
        const nav::TransactionList list =
            nav::readTransactionList(send(Operation::QueryTransactionList, [&](nav::Request& r) {
                nav::composeTransactionList(r, 1, taken.addSecs(-60), taken.addSecs(60));
            }));
        ASSERT_TRUE(list.read);
        EXPECT_EQ(list.currentPage, 1);
        EXPECT_EQ(list.availablePage, 1);
        ASSERT_EQ(list.transactions.size(), 1);
        EXPECT_EQ(list.transactions[0].transactionId, transactionId);
        EXPECT_EQ(list.transactions[0].itemCount, 2);
        EXPECT_EQ(list.transactions[0].insDate, taken);

        const nav::SentInvoices sent =
            nav::readSentInvoices(send(Operation::QueryTransactionStatus, [&](nav::Request& r) {
                // Passing true asks for the original request, which readSentInvoices turns into
                // invoices indexed from 1.
                nav::composeTransactionStatus(r, transactionId, true);
            }));
        ASSERT_TRUE(sent.read);
        ASSERT_EQ(sent.invoices.size(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(sent.invoices[i].index, i + 1);
            EXPECT_EQ(sent.invoices[i].data, invoices[i]);
        }
    }
    for (const auto& received : authority.requests()) {
        EXPECT_EQ(received.httpStatus, 200) << testauthority::operationName(received.operation).toStdString();
        if (received.schema.checked) {
            EXPECT_TRUE(received.schema.valid) << received.schema.error.toStdString();
        }
    }
}

} // namespace
