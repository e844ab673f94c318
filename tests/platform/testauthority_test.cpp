/*
 * Tests the TestAuthority server by talking to it through the program's own platform::HttpRequest,
 * as the program would. Free helpers post XML bodies, pull fields from answers by namespace and
 * local name with QXmlStreamReader, rewrite the sample requests, and decrypt exchange tokens with
 * OpenSSL, separately from the authority's own crypto. The Authority fixture adds one technical
 * user before each test and wraps the usual flow: a token exchange, a signed manageInvoice that
 * returns a transaction id, then status and list queries. The tests cover signatures, refusals and
 * their error codes, request-id uniqueness, token lifetime and ownership, transaction plans,
 * scripted replies and failures, paging, and a clock that can follow the fake services.
 */
#include "platform/httprequest.h"
#include "support/navcrypto.h"
#include "support/qtprinters.h"
#include "support/testauthority.h"
#include "support/testenv.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <atomic>

using namespace testauthority;

namespace {

// A status of 0 with a non-empty error is what the tests expect when no HTTP answer arrives, as
// for a reset or a timeout.
struct Answer {
    int status = 0;
    QString text;
    QString error;
};

// The two headers are set in this order; the recorded-request checks expect them as the second and
// third headers received.
Answer post(const QString& url, const QByteArray& body)
{
    platform::HttpRequest http;
    http.Open("POST", url);
    http.SetRequestHeader("Content-Type", "application/xml");
    http.SetRequestHeader("Accept", "application/XML");
    http.Send(QString::fromUtf8(body));
    return {http.Status(), http.ResponseText(), http.ErrorText()};
}

// The text of the first element with this namespace and local name.
QString field(const QString& xml, const char* ns, const char* name)
{
    // The first matching element's text, including the text of any child elements; an empty string
    // when no such element is reached before the end or a parse error.
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.namespaceUri() == QLatin1String(ns) && r.name() == QLatin1String(name))
            return r.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    return {};
}

QString apiField(const QString& xml, const char* name)
{
    return field(xml, kApiNs, name);
}
QString commonField(const QString& xml, const char* name)
{
    return field(xml, kCommonNs, name);
}

// Every element with this local name, in document order, whatever its namespace.
QStringList all(const QString& xml, const char* name)
{
    QStringList out;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String(name))
            out << r.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    return out;
}

// The namespace URI and local name of the first element, or an empty pair when there is none.
QPair<QString, QString> rootOf(const QString& xml)
{
    QXmlStreamReader r(xml);
    if (!r.readNextStartElement())
        return {};
    return {r.namespaceUri().toString(), r.name().toString()};
}

// Reads the whole text and reports whether the reader hit any error, malformed markup or a
// premature end.
bool wellFormed(const QString& xml)
{
    QXmlStreamReader r(xml);
    while (!r.atEnd())
        r.readNext();
    return !r.hasError();
}

// Validates an answer against the schema; an answer that could not be checked counts as a failure
// too. The do-while makes it a single statement, so it can follow an unbraced if, as in the
// refusal test.
#define EXPECT_VALID_ANSWER(text)                                                                                      \
    do {                                                                                                               \
        const navschema::Result v_ = TestAuthority::validate((text).toUtf8());                                         \
        EXPECT_TRUE(v_.checked&& v_.valid) << v_.error.toStdString() << "\n" << (text).toStdString();                  \
    } while (0)

// The sample manageInvoice with its invoiceOperations replaced by these (operation, data).
QByteArray manageInvoiceWith(const QList<QPair<QString, QByteArray>>& invoices)
{
    // The replacement starts with compressedContent false, and invoices get indexes 1, 2 and so on
    // in list order, each with its data base64-encoded.
    QString xml = QString::fromUtf8(sampleFile("manageInvoice.xml"));
    QString ops = QStringLiteral("<invoiceOperations>\n\t\t<compressedContent>false</compressedContent>");
    int index = 0;
    for (const auto& [operation, data] : invoices)
        ops += QStringLiteral("<invoiceOperation><index>%1</index><invoiceOperation>%2</invoiceOperation>"
                              "<invoiceData>%3</invoiceData></invoiceOperation>")
                   .arg(++index)
                   .arg(operation, QString::fromLatin1(data.toBase64()));
    ops += QStringLiteral("</invoiceOperations>");
    // The match runs from the first opening tag to the last closing tag across lines, so the whole
    // block of sample invoices is replaced.
    xml.replace(QRegularExpression(QStringLiteral("<invoiceOperations>.*</invoiceOperations>"),
                                   QRegularExpression::DotMatchesEverythingOption),
                ops);
    return xml.toUtf8();
}

// AES-128-ECB decryption written out here, so the authority's encryption is checked by other code.
QByteArray decryptToken(const QString& encoded, const QString& key)
{
    // The decryption needs exactly 16 Latin-1 bytes of key, since AES-128 reads 16 key bytes.
    const QByteArray cipher = QByteArray::fromBase64(encoded.toLatin1());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr,
                       reinterpret_cast<const unsigned char*>(key.toLatin1().constData()), nullptr);
    // The output buffer is a block larger than the ciphertext because the final step may write up
    // to one block.
    QByteArray plain(cipher.size() + 16, '\0');
    int n1 = 0;
    int n2 = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    const bool ok = EVP_DecryptUpdate(ctx, out, &n1, reinterpret_cast<const unsigned char*>(cipher.constData()),
                                      static_cast<int>(cipher.size())) == 1 &&
                    EVP_DecryptFinal_ex(ctx, out + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    // A wrong key or bad padding makes DecryptFinal fail, and the result is empty. An 88-character
    // token decodes to 64 bytes, four blocks, and after its full padding block is removed gives 48
    // plain bytes.
    return ok ? plain.left(n1 + n2) : QByteArray();
}

// While it lives, every HttpRequest gets the given receive timeout; the destructor puts back the
// default timeouts. The delayed-reply tests use it so a 5000 ms delay ends in a timeout after a
// few hundred milliseconds.
class ShortReceiveTimeout {
public:
    explicit ShortReceiveTimeout(int ms)
    {
        platform::HttpRequest::Timeouts t;
        t.receiveMs = ms;
        platform::HttpRequest::setDefaultTimeouts(t);
    }
    ~ShortReceiveTimeout() { platform::HttpRequest::setDefaultTimeouts(std::nullopt); }
};

class Authority : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_NAV_DIR();
        // Without the schema no answer could be validated, so the fixture stops here rather than
        // failing each check.
        ASSERT_TRUE(TestAuthority::schemaAvailable());
        authority.addUser(user);
    }

    // Default arguments are evaluated at each call, so every call gets a new request id and the
    // current time; without a token none is signed in.
    QByteArray sample(const QString& name, const QString& requestId = newRequestId(),
                      const QDateTime& utc = QDateTime::currentDateTimeUtc(),
                      const std::optional<QString>& token = std::nullopt)
    {
        return signRequest(sampleFile(name), user, requestId, utc, token);
    }

    // A fresh plain exchange token through the service itself.
    QString token()
    {
        // Each call posts a new exchange under a new request id, so every token is fresh and
        // single-use.
        const Answer a = post(authority.url(Operation::TokenExchange), sample("tokenExchange.xml"));
        EXPECT_EQ(a.status, 200) << a.text.toStdString();
        // The token is decrypted here with the user's exchange key, so an unreadable token comes
        // back as an empty string.
        return QString::fromLatin1(decryptToken(apiField(a.text, "encodedExchangeToken"), user.exchangeKey));
    }

    // manageInvoice of the sample's three invoices; the transaction id or empty.
    QString submit(const QByteArray& request = QByteArray())
    {
        // Every submit fetches its own token first, so it makes two requests; it returns an empty
        // string when the answer has no transactionId.
        const QByteArray body = signRequest(request.isEmpty() ? sampleFile("manageInvoice.xml") : request, user,
                                            newRequestId(), QDateTime::currentDateTimeUtc(), token());
        const Answer a = post(authority.url(Operation::ManageInvoice), body);
        EXPECT_EQ(a.status, 200) << a.text.toStdString();
        return apiField(a.text, "transactionId");
    }

    Answer queryStatus(const QString& transactionId, bool original = false)
    {
        QByteArray body = sampleFile("queryTransactionStatus.xml");
        // The sample holds a placeholder transaction id, which is swapped for the real one; status
        // queries carry no exchange token.
        body.replace("<transactionId>string</transactionId>",
                     "<transactionId>" + transactionId.toLatin1() + "</transactionId>");
        if (original)
            body.replace("<returnOriginalRequest>false<", "<returnOriginalRequest>true<");
        return post(authority.url(Operation::QueryTransactionStatus),
                    signRequest(body, user, newRequestId(), QDateTime::currentDateTimeUtc()));
    }

    // queryTransactionList of a page of the window, built from the status sample's envelope.
    Answer listTransactions(int page, const QString& from, const QString& to)
    {
        // The status sample is reused as the envelope: replacing the root name renames both its
        // opening and closing tags, the transaction id placeholder becomes the page and insDate
        // window, and returnOriginalRequest is dropped.
        QByteArray body = sampleFile("queryTransactionStatus.xml");
        body.replace("QueryTransactionStatusRequest", "QueryTransactionListRequest");
        body.replace("<transactionId>string</transactionId>",
                     "<page>" + QByteArray::number(page) + "</page><insDate><dateTimeFrom>" + from.toLatin1() +
                         "</dateTimeFrom><dateTimeTo>" + to.toLatin1() + "</dateTimeTo></insDate>");
        body.replace("<returnOriginalRequest>false</returnOriginalRequest>", "");
        return post(authority.url(Operation::QueryTransactionList),
                    signRequest(body, user, newRequestId(), QDateTime::currentDateTimeUtc()));
    }

    // Each test starts from the default user, and SetUp registers it with a fresh authority.
    TechnicalUser user = defaultUser();
    TestAuthority authority;
};

} // namespace

// The authority's own hashing and encryption against vectors made elsewhere:
// the signatures in the authority's samples and the token of the synthetic answer.
TEST(NavCrypto, ReproducesIndependentVectors)
{
    REQUIRE_NAV_DIR();
    // The signing key used for the samples' own signatures, passed as given.
    const QString key = QStringLiteral("ac-ac3a-7f661bff7d342N43CYX4U9FG");
    struct Case {
        const char* file;
        const char* compact;
    };
    // Each sample is paired with its timestamp in the compact form the signature is computed from.
    for (const Case& c :
         {Case{"tokenExchange.xml", "20190911105531"}, Case{"queryTransactionStatus.xml", "20190911105534"},
          Case{"queryInvoiceCheck.xml", "20190911111436"}, Case{"manageInvoice.xml", "20200911124455"}}) {
        SCOPED_TRACE(c.file);
        const QString xml = QString::fromUtf8(sampleFile(c.file));
        QList<navcrypto::InvoicePart> parts;
        // Captures each invoice's operation and base64 data from the sample, in document order;
        // static so the pattern is compiled once.
        static const QRegularExpression invoice(
            QStringLiteral("<invoiceOperation>(\\w+)</invoiceOperation>\\s*<invoiceData>([^<]*)</invoiceData>"));
        for (auto it = invoice.globalMatch(xml); it.hasNext();) {
            const auto m = it.next();
            parts.append({m.captured(1), m.captured(2)});
        }
        // Only the manageInvoice sample carries invoices, three of them, and their hashes join the
        // signature.
        EXPECT_EQ(parts.size(), QString::fromLatin1(c.file) == "manageInvoice.xml" ? 3 : 0);
        // The signature recomputed from request id, compact timestamp, key and invoice parts must
        // equal the one stored in the sample.
        EXPECT_EQ(navcrypto::requestSignature(commonField(xml, "requestId"), QLatin1String(c.compact), key, parts),
                  commonField(xml, "requestSignature"));
    }
    // A 48-character token encrypted with a 16-character key gives 64 bytes, which is 88
    // characters of base64.
    EXPECT_EQ(navcrypto::base64Encode(
                  navcrypto::aes128EcbEncrypt("b1aca173-d9e8-4561-9237-0511eed99eaa2P0ZHLXBRI2U", "TESTKEY-2P0Z-16B")),
              "mVp9AH5oc0uqGD6HyjtGYaiAHXJrMOHKhhv2rnMcjYl0BdONymcdCo834Bv1WNC8fPNl3ML6ZNWD0ei7J9z8Sw==");
    // The well-known SHA-512 of empty input, upper-case, first 16 hex digits.
    EXPECT_EQ(navcrypto::sha512Upper("").left(16), "CF83E1357EEFB8BD");
}

TEST_F(Authority, SignedSampleRequestsAreServedWithValidAnswers)
{
    // Every sample is served under both namespace prefix styles.
    for (PrefixStyle style : {PrefixStyle::ApiPrefixed, PrefixStyle::CommonPrefixed}) {
        authority.setPrefixStyle(style);
        for (const auto& [file, root] : {std::pair("tokenExchange.xml", "TokenExchangeResponse"),
                                         std::pair("queryTransactionStatus.xml", "QueryTransactionStatusResponse"),
                                         std::pair("queryInvoiceCheck.xml", "QueryInvoiceCheckResponse")}) {
            SCOPED_TRACE(std::string(file) + (style == PrefixStyle::ApiPrefixed ? " api" : " common"));
            const QString requestId = newRequestId();
            // The address is the server address followed by the file name without its extension,
            // so tokenExchange.xml is posted to tokenExchange.
            const Answer a =
                post(authority.navServer() + QString::fromLatin1(file).section('.', 0, 0), sample(file, requestId));
            ASSERT_EQ(a.status, 200) << a.error.toStdString() << a.text.toStdString();
            EXPECT_EQ(commonField(a.text, "funcCode"), "OK");
            EXPECT_EQ(commonField(a.text, "requestId"), requestId);
            EXPECT_EQ(apiField(a.text, "softwareId"), "123456789123456789");
            EXPECT_EQ(rootOf(a.text).first, QLatin1String(kApiNs));
            EXPECT_EQ(rootOf(a.text).second, QLatin1String(root));
            EXPECT_VALID_ANSWER(a.text);
            // The authority records each request; the last record belongs to the request just
            // posted.
            const auto rec = authority.requests().last();
            EXPECT_TRUE(rec.served);
            EXPECT_TRUE(rec.schema.checked && rec.schema.valid);
            EXPECT_EQ(rec.requestId, requestId);
            EXPECT_EQ(rec.login, user.login);
            EXPECT_EQ(rec.httpStatus, 200);
            EXPECT_EQ(rec.funcCode, "OK");
            ASSERT_GE(rec.headers.size(), 3);
            EXPECT_EQ(rec.headers[1], (QPair<QByteArray, QByteArray>("Content-Type", "application/xml")));
            EXPECT_EQ(rec.headers[2], (QPair<QByteArray, QByteArray>("Accept", "application/XML")));
        }
    }
}

// The two namespace forms, written out exactly, per authority and per call.
TEST_F(Authority, AnswersComeInBothPrefixForms)
{
    const QString api = QLatin1String(kApiNs);
    const QString common = QLatin1String(kCommonNs);
    authority.setPrefixStyle(PrefixStyle::CommonPrefixed);
    // A scripted reply changes the prefix style for one call only; the second exchange falls back
    // to the authority's own style.
    authority.script(Operation::TokenExchange, Reply().withPrefix(PrefixStyle::ApiPrefixed));
    const Answer first = post(authority.url(Operation::TokenExchange), sample("tokenExchange.xml"));
    const Answer second = post(authority.url(Operation::TokenExchange), sample("tokenExchange.xml"));
    // With the API namespace prefixed, the common namespace is the default and only the API
    // elements carry ns2.
    EXPECT_TRUE(first.text.contains(
        QStringLiteral("<ns2:TokenExchangeResponse xmlns=\"%1\" xmlns:ns2=\"%2\"").arg(common, api)));
    EXPECT_TRUE(first.text.contains(QStringLiteral("<result><funcCode>OK</funcCode></result>")));
    EXPECT_TRUE(first.text.contains(QStringLiteral("<ns2:encodedExchangeToken>")));
    // With the common namespace prefixed, the roles swap: API elements are unprefixed and the
    // result elements carry ns2.
    EXPECT_TRUE(
        second.text.contains(QStringLiteral("<TokenExchangeResponse xmlns=\"%1\" xmlns:ns2=\"%2\"").arg(api, common)));
    EXPECT_TRUE(second.text.contains(QStringLiteral("<ns2:result><ns2:funcCode>OK</ns2:funcCode></ns2:result>")));
    EXPECT_TRUE(second.text.contains(QStringLiteral("<encodedExchangeToken>")));
    for (const Answer& a : {first, second}) {
        EXPECT_EQ(commonField(a.text, "funcCode"), "OK");
        // 88 base64 characters, which is the 48-byte token encrypted.
        EXPECT_EQ(apiField(a.text, "encodedExchangeToken").size(), 88);
        EXPECT_VALID_ANSWER(a.text);
    }
}

TEST_F(Authority, RefusesRequestsTheWayTheServiceDoes)
{
    TechnicalUser wrongPassword = user;
    wrongPassword.password = QStringLiteral("rossz");
    TechnicalUser unknownLogin = user;
    unknownLogin.login = QStringLiteral("ismeretlen01");
    TechnicalUser otherTaxNumber = user;
    otherTaxNumber.taxNumber = QStringLiteral("22222222");
    TechnicalUser wrongSignKey = user;
    wrongSignKey.signKey = QStringLiteral("ac-ln7j-9d527pvs7r494J17DEA1B7TC");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QByteArray token = sampleFile("tokenExchange.xml");

    struct Case {
        const char* name;
        QByteArray body;
        int status;
        const char* errorCode;
        bool validAnswer;
    };
    const QList<Case> cases = {
        {"wrong password", signRequest(token, wrongPassword, newRequestId(), now), 401, "INVALID_SECURITY_USER", true},
        {"unknown login", signRequest(token, unknownLogin, newRequestId(), now), 401, "INVALID_SECURITY_USER", true},
        {"other tax number", signRequest(token, otherTaxNumber, newRequestId(), now), 401, "INVALID_SECURITY_USER",
         true},
        {"lower-case password hash",
         signRequest(token, user, newRequestId(), now)
             .replace(navcrypto::sha512Upper(user.password.toUtf8()).toLatin1(),
                      navcrypto::sha512Upper(user.password.toUtf8()).toLower().toLatin1()),
         401, "INVALID_SECURITY_USER", true},
        {"password hash of the early 3.0 drafts",
         signRequest(token, user, newRequestId(), now).replace("cryptoType=\"SHA-512\"", "cryptoType=\"SHA2-512\""),
         400, "INVALID_PASSWORD_HASH_CRYPTO", true},
        {"wrong sign key", signRequest(token, wrongSignKey, newRequestId(), now), 400, "INVALID_REQUEST_SIGNATURE",
         true},
        {"two days old", signRequest(token, user, newRequestId(), now.addDays(-2)), 400, "INVALID_TIMESTAMP", true},
        {"two days ahead", signRequest(token, user, newRequestId(), now.addDays(2)), 400, "INVALID_TIMESTAMP", true},
        {"schema violation",
         signRequest(token, user, newRequestId(), now).replace("<softwareName>string<", "<softwareName><"), 400,
         "INVALID_REQUEST", false},
        {"not well-formed", "<TokenExchangeRequest", 400, "INVALID_REQUEST", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer a = post(authority.url(Operation::TokenExchange), c.body);
        EXPECT_EQ(a.status, c.status) << a.text.toStdString();
        EXPECT_EQ(commonField(a.text, "funcCode"), "ERROR");
        EXPECT_EQ(commonField(a.text, "errorCode"), c.errorCode);
        EXPECT_FALSE(commonField(a.text, "message").isEmpty());
        if (c.validAnswer)
            EXPECT_VALID_ANSWER(a.text);
        const ReceivedRequest rec = authority.requests().last();
        EXPECT_FALSE(rec.served);
        EXPECT_EQ(rec.httpStatus, c.status);
        EXPECT_EQ(rec.errorCode, c.errorCode);
    }
    // None of the refused exchanges issued a token.
    EXPECT_TRUE(authority.tokens().isEmpty());

    // A schema violation is answered the way the real service did: no header,
    // the violation as a technical validation message.
    ReceivedRequest violation;
    // The last well-formed request that failed schema validation is the schema-violation case.
    for (const ReceivedRequest& r : authority.requests())
        if (r.wellFormed && !r.schema.valid)
            violation = r;
    EXPECT_TRUE(violation.schema.checked);
    EXPECT_FALSE(violation.schema.valid);
    const QString answer = QString::fromUtf8(violation.answer);
    // The answer carries no header, so there is no requestId to find.
    EXPECT_TRUE(commonField(answer, "requestId").isEmpty());
    EXPECT_EQ(commonField(answer, "validationErrorCode"), "SCHEMA_VIOLATION");
    // The last message names the element that broke the schema.
    EXPECT_TRUE(all(answer, "message").last().contains("softwareName")) << answer.toStdString();

    // A timestamp within a day is fine.
    EXPECT_EQ(post(authority.url(Operation::TokenExchange),
                   sample("tokenExchange.xml", newRequestId(), now.addSecs(-23 * 3600)))
                  .status,
              200);
}

TEST_F(Authority, ARequestIdServesOnlyOnce)
{
    const QString requestId = newRequestId();
    const QDateTime now = QDateTime::currentDateTimeUtc();

    // A refused request does not use up its identifier.
    TechnicalUser wrongPassword = user;
    wrongPassword.password = QStringLiteral("rossz");
    // Refused with 401; the same identifier is then served below.
    EXPECT_EQ(post(authority.url(Operation::TokenExchange),
                   signRequest(sampleFile("tokenExchange.xml"), wrongPassword, requestId, now))
                  .status,
              401);

    // The very same body is posted twice; only the first is served.
    const QByteArray body = sample("tokenExchange.xml", requestId, now);
    EXPECT_EQ(post(authority.url(Operation::TokenExchange), body).status, 200);
    const Answer again = post(authority.url(Operation::TokenExchange), body);
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(commonField(again.text, "errorCode"), "REQUEST_ID_NOT_UNIQUE");
    EXPECT_VALID_ANSWER(again.text);
    // Across operations too: the same identifier in a status query.
    EXPECT_EQ(commonField(post(authority.url(Operation::QueryTransactionStatus),
                               sample("queryTransactionStatus.xml", requestId, now))
                              .text,
                          "errorCode"),
              "REQUEST_ID_NOT_UNIQUE");

    // Identifiers are the taxpayer's: another technical user of the same
    // taxpayer cannot reuse one, a user of another taxpayer can.
    TechnicalUser colleague = user;
    colleague.login = QStringLiteral("masikfelh01");
    authority.addUser(colleague);
    EXPECT_EQ(post(authority.url(Operation::TokenExchange),
                   signRequest(sampleFile("tokenExchange.xml"), colleague, requestId, now))
                  .status,
              400);
    TechnicalUser otherTaxpayer = colleague;
    otherTaxpayer.login = QStringLiteral("harmadik01");
    otherTaxpayer.taxNumber = QStringLiteral("22222222");
    authority.addUser(otherTaxpayer);
    EXPECT_EQ(post(authority.url(Operation::TokenExchange),
                   signRequest(sampleFile("tokenExchange.xml"), otherTaxpayer, requestId, now))
                  .status,
              200);

    // With the uniqueness check off, the body refused above is served again.
    authority.setRequireUniqueRequestIds(false);
    EXPECT_EQ(post(authority.url(Operation::TokenExchange), body).status, 200);
}

TEST_F(Authority, ExchangeTokenRoundTrip)
{
    const Answer t = post(authority.url(Operation::TokenExchange), sample("tokenExchange.xml"));
    ASSERT_EQ(t.status, 200);
    const QString encoded = apiField(t.text, "encodedExchangeToken");
    // 88 base64 characters decode to 64 bytes, which decrypt to 48 plain characters once the
    // padding block is removed.
    EXPECT_EQ(encoded.size(), 88);
    const QDateTime from = QDateTime::fromString(apiField(t.text, "tokenValidityFrom"), Qt::ISODateWithMs);
    const QDateTime to = QDateTime::fromString(apiField(t.text, "tokenValidityTo"), Qt::ISODateWithMs);
    // A token is valid for five minutes, 300 seconds, from its issue.
    EXPECT_EQ(from.secsTo(to), 300);
    const QString plain = QString::fromLatin1(decryptToken(encoded, user.exchangeKey));
    ASSERT_EQ(plain.size(), 48);
    ASSERT_EQ(authority.tokens().size(), 1);
    // The authority keeps tokens in plain form, so the independent decryption must match exactly.
    EXPECT_EQ(authority.tokens()[0].token, plain);

    // Sent back as it came (still encrypted), or one never issued: refused, and the token stays usable.
    const Answer encrypted =
        post(authority.url(Operation::ManageInvoice),
             sample("manageInvoice.xml", newRequestId(), QDateTime::currentDateTimeUtc(), encoded));
    EXPECT_EQ(encrypted.status, 400);
    EXPECT_EQ(commonField(encrypted.text, "funcCode"), "ERROR");
    const Answer foreign = post(authority.url(Operation::ManageInvoice),
                                sample("manageInvoice.xml", newRequestId(), QDateTime::currentDateTimeUtc(),
                                       "b1aca173-d9e8-4561-9237-0511eed99eaa2P0ZHLXBRI2U"));
    EXPECT_EQ(foreign.status, 400);
    EXPECT_EQ(commonField(foreign.text, "errorCode"), "INVALID_EXCHANGE_TOKEN");
    EXPECT_VALID_ANSWER(foreign.text);

    const Answer ok = post(authority.url(Operation::ManageInvoice),
                           sample("manageInvoice.xml", newRequestId(), QDateTime::currentDateTimeUtc(), plain));
    ASSERT_EQ(ok.status, 200) << ok.text.toStdString();
    EXPECT_EQ(commonField(ok.text, "funcCode"), "OK");
    EXPECT_VALID_ANSWER(ok.text);
    const QString id = apiField(ok.text, "transactionId");
    // Transaction ids are 16 characters long.
    EXPECT_EQ(id.size(), 16);
    const auto tx = authority.transaction(id);
    ASSERT_TRUE(tx);
    // The three sample invoices are stored in request order with indexes 1 to 3.
    ASSERT_EQ(tx->invoices.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tx->invoices[i].index, i + 1);
        EXPECT_EQ(tx->invoices[i].operation, "CREATE");
        EXPECT_TRUE(tx->invoices[i].data.startsWith("<?xml"));
    }
    EXPECT_EQ(tx->invoices[0].invoiceNumber, "03280155079294312882");
    // The record of the serving request keeps the transaction id it answered with.
    EXPECT_EQ(authority.lastRequest(Operation::ManageInvoice)->answeredTransactionId, id);

    // Single use.
    const Answer reused = post(authority.url(Operation::ManageInvoice),
                               sample("manageInvoice.xml", newRequestId(), QDateTime::currentDateTimeUtc(), plain));
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(commonField(reused.text, "errorCode"), "INVALID_EXCHANGE_TOKEN");
    EXPECT_VALID_ANSWER(reused.text);
    // Only the one accepted manageInvoice created a transaction.
    EXPECT_EQ(authority.transactions().size(), 1);
}

TEST_F(Authority, ExchangeTokenExpiresAfterFiveMinutesAndBelongsToItsUser)
{
    std::atomic<qint64> clock{QDateTime::currentDateTimeUtc().toMSecsSinceEpoch()};
    // The authority reads time through this lambda, so moving `clock` moves its notion of now.
    authority.setClock([&clock] { return QDateTime::fromMSecsSinceEpoch(clock, Qt::UTC); });
    const QString expiring = token();
    // 301 s after the token was issued, one second past its 300 s validity; the request is signed
    // with the moved time, so only the token is at fault.
    clock += 301 * 1000;
    const Answer late =
        post(authority.url(Operation::ManageInvoice),
             sample("manageInvoice.xml", newRequestId(), QDateTime::fromMSecsSinceEpoch(clock, Qt::UTC), expiring));
    EXPECT_EQ(commonField(late.text, "errorCode"), "INVALID_EXCHANGE_TOKEN");

    const QString fresh = token();
    TechnicalUser other = user;
    other.login = QStringLiteral("masikfelh01");
    // A second technical user of the same taxpayer, who cannot use a token issued to the default
    // user.
    authority.addUser(other);
    const Answer foreign = post(authority.url(Operation::ManageInvoice),
                                signRequest(sampleFile("manageInvoice.xml"), other, newRequestId(),
                                            QDateTime::fromMSecsSinceEpoch(clock, Qt::UTC), fresh));
    EXPECT_EQ(commonField(foreign.text, "errorCode"), "INVALID_EXCHANGE_TOKEN");
    // The fresh token was issued at +301 s; the clock is now at +600 s, 299 s later, so the token
    // is still valid, and the refused foreign attempt did not use it up.
    clock += 299 * 1000;
    EXPECT_EQ(post(authority.url(Operation::ManageInvoice),
                   sample("manageInvoice.xml", newRequestId(), QDateTime::fromMSecsSinceEpoch(clock, Qt::UTC), fresh))
                  .status,
              200);
}

// The signature of manageInvoice covers every invoice, in request order.
TEST_F(Authority, InvoiceHashesBelongToTheSignature)
{
    const QString plain = token();
    QByteArray body = sample("manageInvoice.xml", newRequestId(), QDateTime::currentDateTimeUtc(), plain);
    const QString requestId = commonField(QString::fromUtf8(body), "requestId");
    const QString compact = navcrypto::compactTimestamp(
        QDateTime::fromString(commonField(QString::fromUtf8(body), "timestamp"), Qt::ISODateWithMs));
    // The three invoices' base64 data as signed into the body, in request order.
    const QStringList data = all(QString::fromUtf8(body), "invoiceData");
    ASSERT_EQ(data.size(), 3);
    const QString good = commonField(QString::fromUtf8(body), "requestSignature");
    struct Case {
        const char* name;
        QList<navcrypto::InvoicePart> parts;
    };
    const QList<Case> cases = {
        {"no invoice hashes", {}},
        {"invoices swapped", {{"CREATE", data[1]}, {"CREATE", data[0]}, {"CREATE", data[2]}}},
        {"other operation", {{"MODIFY", data[0]}, {"CREATE", data[1]}, {"CREATE", data[2]}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each bad signature uses the right key, request id and timestamp but wrong invoice parts,
        // so only the invoice hashes differ.
        const QString bad = navcrypto::requestSignature(requestId, compact, user.signKey, c.parts);
        QByteArray tampered = body;
        tampered.replace(good.toLatin1(), bad.toLatin1());
        const Answer a = post(authority.url(Operation::ManageInvoice), tampered);
        EXPECT_EQ(a.status, 400);
        EXPECT_EQ(commonField(a.text, "errorCode"), "INVALID_REQUEST_SIGNATURE");
    }
    // The untouched body with the same request id and token is served, so the refused attempts
    // used up neither.
    EXPECT_EQ(post(authority.url(Operation::ManageInvoice), body).status, 200);
}

TEST_F(Authority, StatusesFollowTheTransactionsPlan)
{
    // Default: DONE at once, no messages.
    const QString plainId = submit();
    const Answer done = queryStatus(plainId);
    // Without a plan every invoice is DONE on the first query.
    EXPECT_EQ(all(done.text, "invoiceStatus"), QStringList({"DONE", "DONE", "DONE"}));
    EXPECT_EQ(all(done.text, "index"), QStringList({"1", "2", "3"}));
    EXPECT_VALID_ANSWER(done.text);

    TransactionPlan plan;
    // byIndex overrides everyInvoice for the invoices it names; here all three are named.
    plan.everyInvoice.statuses = {"PROCESSING", "DONE"};
    plan.byIndex[1].statuses = {"RECEIVED", "PROCESSING", "SAVED", "DONE"};
    plan.byIndex[2].statuses = {"ABORTED"};
    plan.byIndex[2].technical = {{"ERROR", "SCHEMA_VIOLATION", "XML contains on line: [5] and column: [3] error: [x]"}};
    plan.byIndex[3].statuses = {"PROCESSING", "DONE"};
    plan.byIndex[3].business = {{"WARN", "INCORRECT_COUNTY_CODE_CUSTOMER", "Invalid county code (customer)."}};
    authority.planNextTransaction(plan);
    const QString id = submit();
    // One row per query, one column per invoice. Each query moves an invoice one step along its
    // statuses and the last one repeats: invoice 1 goes RECEIVED, PROCESSING, SAVED, DONE, DONE,
    // while invoice 2 stays ABORTED.
    const QList<QStringList> expected = {
        {"RECEIVED", "ABORTED", "PROCESSING"}, {"PROCESSING", "ABORTED", "DONE"}, {"SAVED", "ABORTED", "DONE"},
        {"DONE", "ABORTED", "DONE"},           {"DONE", "ABORTED", "DONE"},
    };
    for (qsizetype q = 0; q < expected.size(); ++q) {
        SCOPED_TRACE(q + 1);
        const Answer a = queryStatus(id);
        ASSERT_EQ(a.status, 200) << a.text.toStdString();
        EXPECT_EQ(all(a.text, "invoiceStatus"), expected[q]);
        // Invoice 2's technical error is reported on every query; invoice 3's business warning
        // first on the second.
        EXPECT_EQ(all(a.text, "validationErrorCode"),
                  q == 0 ? QStringList({"SCHEMA_VIOLATION"})
                         : QStringList({"SCHEMA_VIOLATION", "INCORRECT_COUNTY_CODE_CUSTOMER"}));
        EXPECT_VALID_ANSWER(a.text);
    }
    // Every status query of the transaction is counted.
    EXPECT_EQ(authority.transaction(id)->queries, 5);

    // The original data comes back only when asked for.
    const Answer original = queryStatus(plainId, true);
    EXPECT_EQ(all(original.text, "originalRequest"),
              all(QString::fromUtf8(sampleFile("manageInvoice.xml")), "invoiceData"));
    EXPECT_VALID_ANSWER(original.text);
    EXPECT_TRUE(all(done.text, "originalRequest").isEmpty());

    // An unknown transaction has nothing to report.
    const Answer unknown = queryStatus("UNKNOWN0000000000");
    // An unknown transaction is still answered OK, only with no processing results.
    EXPECT_EQ(commonField(unknown.text, "funcCode"), "OK");
    EXPECT_TRUE(all(unknown.text, "processingResults").isEmpty());
    EXPECT_VALID_ANSWER(unknown.text);
}

TEST_F(Authority, ScriptedStatusAnswers)
{
    const QString id = submit();
    const QString longCode = QString(150, QLatin1Char('W'));
    // Two scripts queued for status queries: the first returns results in the given order, index 2
    // before 1, with a 150-character code; the second returns none.
    authority.script(Operation::QueryTransactionStatus,
                     Reply::results({{2, "DONE", {}, {{"WARN", longCode, "hosszú"}}}, {1, "PROCESSING", {}, {}}}));
    authority.script(Operation::QueryTransactionStatus, Reply::emptyResults());
    const Answer scripted = queryStatus(id);
    EXPECT_EQ(all(scripted.text, "index"), QStringList({"2", "1"}));
    EXPECT_EQ(all(scripted.text, "invoiceStatus"), QStringList({"DONE", "PROCESSING"}));
    EXPECT_EQ(all(scripted.text, "validationErrorCode"), QStringList({longCode}));
    const Answer empty = queryStatus(id);
    EXPECT_EQ(commonField(empty.text, "funcCode"), "OK");
    EXPECT_TRUE(all(empty.text, "index").isEmpty());
    EXPECT_VALID_ANSWER(empty.text);
    // The plan goes on underneath.
    EXPECT_EQ(all(queryStatus(id).text, "invoiceStatus"), QStringList({"DONE", "DONE", "DONE"}));
    EXPECT_EQ(authority.pendingScripts(Operation::QueryTransactionStatus), 0);
}

TEST_F(Authority, InvoiceCheckKnowsAcceptedInvoices)
{
    auto check = [this](const QString& number) {
        QByteArray body = sampleFile("queryInvoiceCheck.xml");
        body.replace("<invoiceNumber>string</invoiceNumber>", "<invoiceNumber>" + number.toUtf8() + "</invoiceNumber>");
        const Answer a = post(authority.url(Operation::QueryInvoiceCheck),
                              signRequest(body, user, newRequestId(), QDateTime::currentDateTimeUtc()));
        EXPECT_EQ(a.status, 200);
        EXPECT_VALID_ANSWER(a.text);
        return apiField(a.text, "invoiceCheckResult");
    };
    // Nothing is known before it is added.
    EXPECT_EQ(check("SZ-2026/1"), "false");
    authority.addKnownInvoice(user.taxNumber, "SZ-2026/1");
    EXPECT_EQ(check("SZ-2026/1"), "true");
    // Known invoices belong to a taxpayer, so another taxpayer's number is unknown to this user.
    authority.addKnownInvoice("99999999", "SZ-2026/2");
    EXPECT_EQ(check("SZ-2026/2"), "false");

    TransactionPlan plan;
    // Invoice 2 is aborted; the first sample invoice's number becomes known once the transaction
    // is accepted, while the other number checked stays unknown.
    plan.byIndex[2].statuses = {"ABORTED"};
    authority.planNextTransaction(plan);
    submit();
    EXPECT_EQ(check("03280155079294312882"), "true");
    EXPECT_EQ(check("81933169915867584256"), "false");

    // The scripted result answers one check only; the next falls back to the real lookup.
    authority.script(Operation::QueryInvoiceCheck, Reply::checkResult(true));
    EXPECT_EQ(check("nem ismert"), "true");
    EXPECT_EQ(check("nem ismert"), "false");
}

TEST_F(Authority, OptionalInvoiceDataValidationAbortsInvalidInvoices)
{
    QFile valid(testenv::navDir() + "/samples/Belfoldi_termekertekesites.xml");
    ASSERT_TRUE(valid.open(QIODevice::ReadOnly));
    // One schema-valid invoice and one that is not.
    const QByteArray request = manageInvoiceWith({{"CREATE", valid.readAll()}, {"CREATE", "<x/>"}});

    const QString unchecked = submit(request);
    // Invoice data is not validated by default, so both invoices are DONE.
    EXPECT_EQ(all(queryStatus(unchecked).text, "invoiceStatus"), QStringList({"DONE", "DONE"}));

    authority.setValidateInvoiceData(true);
    const Answer a = queryStatus(submit(request));
    // With validation on, the invalid invoice is aborted as a schema violation.
    EXPECT_EQ(all(a.text, "invoiceStatus"), QStringList({"DONE", "ABORTED"}));
    EXPECT_EQ(all(a.text, "validationErrorCode"), QStringList({"SCHEMA_VIOLATION"}));
    EXPECT_VALID_ANSWER(a.text);
}

// Every scripted failure as the program's own request object sees it; the
// call after it is served as usual.
TEST_F(Authority, ScriptedFailuresThroughTheRequestObject)
{
    // With a 300 ms receive timeout, the 5000 ms delayed reply ends in a timeout.
    ShortReceiveTimeout timeout(300);
    struct Case {
        const char* name;
        Reply reply;
        int status;
        std::function<void(const Answer&)> check;
    };
    const QList<Case> cases = {
        {"outage", Reply::status(500, "Service Unavailable"), 500,
         [](const Answer& a) { EXPECT_EQ(a.text, "Service Unavailable"); }},
        {"html 500", Reply::html(500), 500, [](const Answer& a) { EXPECT_TRUE(a.text.contains("<html>")); }},
        {"html 200", Reply::html(200), 200, [](const Answer& a) { EXPECT_TRUE(a.text.contains("<html>")); }},
        {"malformed", Reply::malformed(), 200, [](const Answer& a) { EXPECT_FALSE(wellFormed(a.text)); }},
        {"reset", Reply::reset(), 0, [](const Answer& a) { EXPECT_FALSE(a.error.isEmpty()); }},
        {"late", Reply::delayed(5000), 0, [](const Answer& a) { EXPECT_TRUE(a.error.contains("Timeout")); }},
        {"funcCode ERROR", Reply::funcError("OPERATION_FAILED", "Átmeneti hiba"), 200,
         [](const Answer& a) {
             EXPECT_EQ(commonField(a.text, "funcCode"), "ERROR");
             EXPECT_EQ(commonField(a.text, "errorCode"), "OPERATION_FAILED");
             EXPECT_EQ(commonField(a.text, "message"), QString::fromUtf8("Átmeneti hiba"));
             EXPECT_VALID_ANSWER(a.text);
         }},
        {"funcCode ERROR with 500", Reply::funcError("OPERATION_FAILED", "Hiba", 500), 500,
         [](const Answer& a) { EXPECT_EQ(commonField(a.text, "funcCode"), "ERROR"); }},
        // Served, and the answer never reaches the caller.
        {"answer lost", Reply::answerLost(), 0, [](const Answer& a) { EXPECT_FALSE(a.error.isEmpty()); }},
        {"answer garbled", Reply::answerGarbled(), 200, [](const Answer& a) { EXPECT_FALSE(wellFormed(a.text)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        authority.script(Operation::TokenExchange, c.reply);
        // The token count before the call; it grows only when the scripted reply still serves the
        // request.
        const int before = static_cast<int>(authority.tokens().size());
        const Answer a = post(authority.url(Operation::TokenExchange), sample("tokenExchange.xml"));
        EXPECT_EQ(a.status, c.status) << a.text.toStdString();
        c.check(a);
        const ReceivedRequest rec = authority.requests().last();
        // Every scripted reply is marked as such in the record.
        EXPECT_TRUE(rec.scripted);
        // A late answer was served before it was held back; the others were not served.
        EXPECT_EQ(rec.served, c.reply.servesRequest());
        EXPECT_EQ(static_cast<int>(authority.tokens().size()), before + (c.reply.servesRequest() ? 1 : 0));
        // The script is consumed by one call, so the next exchange is served normally.
        const Answer next = post(authority.url(Operation::TokenExchange), sample("tokenExchange.xml"));
        EXPECT_EQ(next.status, 200);
        EXPECT_EQ(commonField(next.text, "funcCode"), "OK");
    }
}

// Scripts are per operation and consumed in order.
TEST_F(Authority, ScriptsQueuePerOperation)
{
    // The manageInvoice script waits in its own queue and is never reached by token exchanges.
    authority.script(Operation::ManageInvoice, Reply::status(503));
    authority.script(Operation::TokenExchange, Reply::status(500));
    authority.script(Operation::TokenExchange, Reply::status(502));
    EXPECT_EQ(authority.pendingScripts(Operation::TokenExchange), 2);
    EXPECT_EQ(post(authority.url(Operation::TokenExchange), sample("tokenExchange.xml")).status, 500);
    EXPECT_EQ(post(authority.url(Operation::TokenExchange), sample("tokenExchange.xml")).status, 502);
    EXPECT_EQ(post(authority.url(Operation::TokenExchange), sample("tokenExchange.xml")).status, 200);
    EXPECT_EQ(authority.pendingScripts(Operation::ManageInvoice), 1);
    // Scripted calls count as requests too: two scripted plus one served.
    EXPECT_EQ(authority.requestCount(Operation::TokenExchange), 3);
    EXPECT_EQ(authority.requestCount(Operation::ManageInvoice), 0);
}

TEST_F(Authority, OtherAddressesAndMethods)
{
    // An unknown operation under the server address is not found.
    EXPECT_EQ(post(authority.navServer() + "queryTaxpayer", sample("tokenExchange.xml")).status, 404);
    // The base address without the server path is not found either.
    EXPECT_EQ(post(authority.baseUrl() + "/tokenExchange", sample("tokenExchange.xml")).status, 404);
    // A request of one operation sent to another's address.
    const Answer wrongRoot = post(authority.url(Operation::ManageInvoice), sample("tokenExchange.xml"));
    EXPECT_EQ(wrongRoot.status, 400);
    // A request whose root does not match the operation is answered with a general exception.
    EXPECT_EQ(rootOf(wrongRoot.text).second, "GeneralExceptionResponse");
    EXPECT_VALID_ANSWER(wrongRoot.text);
}

// A held-back answer does not hold up the end of the test.
TEST(TestAuthorityLifetime, StopsWhileAnAnswerIsHeldBack)
{
    REQUIRE_NAV_DIR();
    ShortReceiveTimeout timeout(200);
    auto authority = std::make_unique<TestAuthority>();
    // The reply is held back for a minute, far longer than the client waits.
    authority->script(Operation::TokenExchange, Reply::status(500).after(60000));
    // The client gives up after 200 ms, so no HTTP status arrives.
    EXPECT_EQ(post(authority->url(Operation::TokenExchange), "<x/>").status, 0);
    const auto start = std::chrono::steady_clock::now();
    // Destroying the authority must not wait out the held-back reply; ten seconds is well under
    // its minute.
    authority.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// The rows that point the program at the authority hold values it accepts.
TEST(AuthorityFixture, RegisteredTaxpayerAndSoftwareAreAccepted)
{
    REQUIRE_NAV_DIR();
    testenv::TempRoot env;
    TestAuthority authority;
    const TechnicalUser user = defaultUser();
    authority.addUser(user);
    registerTaxpayer(env, "ceg1", user, authority.navServer());
    registerSoftware(env);

    // The stored taxpayer row's eight columns joined with '|' and split back; the sixth column
    // holds the server address.
    const QString row =
        QStringLiteral("SELECT t_tfnev || '|' || t_jelszo || '|' || xml_ala || '|' || xml_csere || '|' || "
                       "adoszam || '|' || nav_szerv || '|' || requestVersion || '|' || headerVersion "
                       "FROM felhasznalok WHERE fnev_rov = 'ceg1'");
    const QStringList taxpayer = env.column(row).value(0).split('|');
    ASSERT_EQ(taxpayer.size(), 8);
    EXPECT_EQ(taxpayer[5], authority.navServer());
    const QStringList software =
        env.column("SELECT \"azonositó\" || '|' || neve || '|' || mukodes || '|' || fo_ver || '|' || f_neve || '|' || "
                   "f_email || '|' || orszag || '|' || f_adoszam FROM sw_torzs")
            .value(0)
            .split('|');
    ASSERT_EQ(software.size(), 8);
    EXPECT_EQ(env.column("SELECT count(*) FROM sw_torzs"), QStringList({"1"}));

    // A request made of these values is served.
    TechnicalUser stored{taxpayer[0], taxpayer[1], taxpayer[2], taxpayer[3], taxpayer[4]};
    QString xml = QString::fromUtf8(sampleFile("tokenExchange.xml"));
    // Listed in the same order as the software columns selected above, so software[i] fills the
    // element names[i].
    const char* names[] = {"softwareId",      "softwareName",       "softwareOperation",      "softwareMainVersion",
                           "softwareDevName", "softwareDevContact", "softwareDevCountryCode", "softwareDevTaxNumber"};
    for (int i = 0; i < 8; ++i)
        xml.replace(QRegularExpression(QStringLiteral("<%1>[^<]*</%1>").arg(QLatin1String(names[i]))),
                    QStringLiteral("<%1>%2</%1>").arg(QLatin1String(names[i]), software[i]));
    // The stored server address followed by the operation name gives the operation's address.
    const Answer a = post(taxpayer[5] + "tokenExchange",
                          signRequest(xml.toUtf8(), stored, newRequestId(), QDateTime::currentDateTimeUtc()));
    EXPECT_EQ(a.status, 200) << a.text.toStdString();
    EXPECT_EQ(commonField(a.text, "funcCode"), "OK");
    EXPECT_EQ(apiField(a.text, "softwareDevName"), QString::fromUtf8("Teszt Fejlesztő Kft."));
}

// With the fake services' clock the authority judges timestamps and token
// lifetimes in virtual time, in UTC as the program reckons it.
TEST(AuthorityFixture, FollowsTheVirtualClock)
{
    REQUIRE_NAV_DIR();
    testenv::TempRoot env(false);
    // Half past midnight local time with a bias of -60 minutes is 23:30 UTC on the previous day.
    env.services().setNow(QDateTime(QDate(2031, 3, 4), QTime(0, 30, 0)));
    env.services().setBias(-60);
    TestAuthority authority;
    const TechnicalUser user = defaultUser();
    authority.addUser(user);
    authority.setClock(followFakeClock(env.services()));
    const QDateTime virtualUtc(QDate(2031, 3, 3), QTime(23, 30, 0), Qt::UTC);

    // Signed with the real current time, which lies outside the accepted window around the virtual
    // time.
    EXPECT_EQ(post(authority.url(Operation::TokenExchange),
                   signRequest(sampleFile("tokenExchange.xml"), user, newRequestId(), QDateTime::currentDateTimeUtc()))
                  .status,
              400);
    const Answer t = post(authority.url(Operation::TokenExchange),
                          signRequest(sampleFile("tokenExchange.xml"), user, newRequestId(), virtualUtc));
    ASSERT_EQ(t.status, 200) << t.text.toStdString();
    EXPECT_EQ(commonField(t.text, "timestamp"), "2031-03-03T23:30:00.000Z");
    // The token is valid for five minutes from the virtual time.
    EXPECT_EQ(apiField(t.text, "tokenValidityTo"), "2031-03-03T23:35:00.000Z");

    // Sleeping the fake services moves the authority's clock too, 301 s, past the token's
    // validity.
    env.services().sleep(301 * 1000);
    const QString token = QString::fromLatin1(decryptToken(apiField(t.text, "encodedExchangeToken"), user.exchangeKey));
    const Answer late =
        post(authority.url(Operation::ManageInvoice),
             signRequest(sampleFile("manageInvoice.xml"), user, newRequestId(), virtualUtc.addSecs(301), token));
    EXPECT_EQ(commonField(late.text, "errorCode"), "INVALID_EXCHANGE_TOKEN");
}

// A manageInvoice whose answer is lost has still been taken: its transaction
// is listed and answers the status query like any other.
TEST_F(Authority, LostManageInvoiceAnswerLeavesTheTransactionTaken)
{
    ShortReceiveTimeout timeout(300);
    // Three ways for the answer to go missing or be unreadable; each is scripted for one call.
    const QList<Reply> lost = {Reply::answerLost(), Reply::answerGarbled(), Reply::delayed(5000)};
    for (const Reply& reply : lost) {
        authority.script(Operation::ManageInvoice, reply);
        const QByteArray body = signRequest(sampleFile("manageInvoice.xml"), user, newRequestId(),
                                            QDateTime::currentDateTimeUtc(), token());
        const Answer a = post(authority.url(Operation::ManageInvoice), body);
        // Either no HTTP answer arrived or what arrived cannot be parsed.
        EXPECT_TRUE(a.status == 0 || !wellFormed(a.text)) << a.text.toStdString();
        EXPECT_TRUE(apiField(a.text, "transactionId").isEmpty());
        const ReceivedRequest rec = authority.lastRequest(Operation::ManageInvoice).value();
        // The request was served anyway, and its record keeps the transaction id it answered with.
        ASSERT_TRUE(rec.served);
        ASSERT_FALSE(rec.answeredTransactionId.isEmpty());
        EXPECT_EQ(all(queryStatus(rec.answeredTransactionId, true).text, "originalRequest"),
                  all(QString::fromUtf8(sampleFile("manageInvoice.xml")), "invoiceData"));
    }
    // Each of the three served requests left a transaction.
    EXPECT_EQ(authority.transactions().size(), 3);
}

TEST_F(Authority, TransactionListByWindowAndPage)
{
    // Today at 08:00 UTC, near enough to the real time the helpers sign with.
    const QDateTime base(QDateTime::currentDateTimeUtc().date(), QTime(8, 0), Qt::UTC);
    const auto at = [&base](qint64 minutes) {
        return base.addSecs(60 * minutes).toString("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'");
    };
    QDateTime clock = base;
    // The authority's clock is held at `clock`, so each submit lands one minute after the previous
    // one, at minutes 0 to 4.
    authority.setClock([&clock] { return clock; });
    // Two per page: five transactions in the window fill three pages.
    authority.setTransactionListPageSize(2);
    QStringList ids;
    for (int i = 0; i < 5; ++i) {
        ids << submit();
        clock = clock.addSecs(60);
    }
    // Another taxpayer's transaction is never listed.
    TechnicalUser other = defaultUser();
    other.login = "masikfelhasznal";
    other.taxNumber = "22222222";
    authority.addUser(other);
    // submit signs as `user`, so swapping makes one submit come from the other taxpayer, at minute
    // 5; swapping back restores the default user.
    std::swap(user, other);
    submit();
    std::swap(user, other);
    // The last of the five is marked as technically annulled.
    authority.annulTransaction(ids[4]);

    struct Case {
        int page;
        QString from;
        QString to;
        QStringList listed;
        int available;
    };
    // The third page holds the fifth transaction alone, and a page past the last is empty while
    // availablePage still says 3.
    const QList<Case> cases = {
        {1, at(0), at(60), {ids[0], ids[1]}, 3},
        {3, at(0), at(60), {ids[4]}, 3},
        {4, at(0), at(60), {}, 3},
        // Both ends of the window count.
        {1, at(1), at(2), {ids[1], ids[2]}, 1},
        {1, at(-30 * 24 * 60), at(-1), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.toStdString() + " page " + std::to_string(c.page));
        const Answer a = listTransactions(c.page, c.from, c.to);
        ASSERT_EQ(a.status, 200) << a.text.toStdString();
        EXPECT_VALID_ANSWER(a.text);
        EXPECT_EQ(all(a.text, "transactionId"), c.listed);
        EXPECT_EQ(apiField(a.text, "currentPage"), QString::number(c.page));
        EXPECT_EQ(apiField(a.text, "availablePage"), QString::number(c.available));
    }
    // The last page's item: inserted at minute 4, three invoices, annulled, and submitted by the
    // default user's login.
    const Answer last = listTransactions(3, at(0), at(60));
    EXPECT_EQ(all(last.text, "insDate"), QStringList({at(4)}));
    EXPECT_EQ(all(last.text, "itemCount"), QStringList({"3"}));
    EXPECT_EQ(all(last.text, "technicalAnnulment"), QStringList({"true"}));
    EXPECT_EQ(all(last.text, "insCusUser"), QStringList({user.login}));

    // At most 35 days, and never backwards.
    const int days = kTransactionListMaxDays * 24 * 60;
    for (const auto& [from, to] :
         QList<QPair<QString, QString>>{{at(-days), at(0).replace(".000Z", ".001Z")}, {at(1), at(0)}}) {
        const Answer refused = listTransactions(1, from, to);
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(commonField(refused.text, "funcCode"), "ERROR");
        EXPECT_VALID_ANSWER(refused.text);
    }
    EXPECT_EQ(listTransactions(1, at(-days), at(0)).status, 200);
}
