/*
 * Tests the pieces of a request and of its answer. Signatures are checked against the worked
 * example, the authority's samples, the password hash and the compact timestamp form; the envelope
 * text is checked per operation, with its UTC time and generated identifier, as are the service
 * address and the invoice rows, and the documents are validated through libxml2 against the
 * combined schema. Sending is exercised through post on a fake HTTP object that records calls;
 * only status 200 counts as answered. Answers then go through readAnswer, stripPrefixes into a
 * scratch node holding one element per local name, readField and isFailedAnswer, and can be saved
 * under the temporary root.
 */
#include "support/testenv.h"

#include "common/module1.h"
#include "common/xmlnode.h"
#include "reporting/navrequest.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

namespace {

using testenv::fillSharedState;

// Converts to std::string so gtest prints a failed comparison as readable text.
std::string s(const QString& text)
{
    return text.toStdString();
}

QByteArray readNav(const QString& relative)
{
    // The path is relative to the authority's files directory; a file that fails to open is
    // reported as a test failure, and reading the unopened file gives empty bytes.
    QFile f(testenv::navDir() + QLatin1Char('/') + relative);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << s(relative);
    return f.readAll();
}

// ---- signatures ----

TEST(NavSignature, AuthorityWorkedExample)
{
    const QString requestId = "TSTKFT1222564";
    const QString timestamp = "2017-12-30T18:25:45.000Z";
    const QString key = "ce-8f5e-215119fa7dd621DLMRHRLH2S";
    struct Invoice {
        const char* operation;
        const char* data;
        const char* hash;
    };
    const Invoice invoices[] = {
        {"CREATE", "QWJjZDEyMzQ=",
         "4317798460962869BC67F07C48EA7E4A3AFA301513CEB87B8EB94ECF92BC220A89C480F87F0860E85E29A3B6C0463D4F29712C5AD4810"
         "4A6486CE839DC2F24CB"},
        {"MODIFY", "RGNiYTQzMjE=",
         "A881218238933F6FFB9E167445CB4DAA9749BCF484FDE48AB7649FD25E8B634A4736A65A7C4A8E2831119F739837E006566F9737041"
         "5AAD55E268605206F2A6C"},
    };
    const std::string full = "60BC80609EE3B8F42FE904200A49A1921A1DADA08D55319ACD40C59F626514B74EEA49011D372600A10DBC"
                             "F8199D590DA9C2841D987308F2D83DAE17C2470C42";

    // The compact form keeps only the fourteen date and time digits, dropping separators and the
    // fraction.
    EXPECT_EQ(s(nav::compactTimestamp(timestamp)), "20171230182545");
    // The signature input is the identifier, the compact time and the signing key, followed by
    // each invoice's hash in order.
    QString input = requestId + nav::compactTimestamp(timestamp) + key;
    for (const Invoice& inv : invoices) {
        // Each hash is taken over the operation name and the invoice's base64 text.
        const QString hash = Module1::Sha3HexUpper(inv.operation, inv.data);
        EXPECT_EQ(s(hash), inv.hash) << inv.operation;
        input += hash;
    }
    EXPECT_EQ(s(nav::requestSignature(input)), full);

    // The same through a request document, the way the send step signs.
    testenv::TempRoot env(false);
    fillSharedState();
    // The example's key replaces the shared one before the envelope signs with it.
    Module1::XmlSignKey = key;
    nav::Request req(nav::Operation::ManageInvoice);
    req.setIdAndTimestamp(requestId, timestamp);
    req.writeEnvelope();
    QString signInput = req.signatureInput();
    int i = 0;
    for (const Invoice& inv : invoices) {
        // Rows are written with the example's base64 text as given, and the same hashes are
        // appended.
        req.writeInvoice(++i, inv.operation, inv.data);
        signInput += Module1::Sha3HexUpper(inv.operation, inv.data);
    }
    req.setSignature(signInput);
    // The signature is the content of requestSignature inside the user element.
    XmlNode sig = req.document().FindChildByTag("common:user").FindChildByTag("common:requestSignature");
    EXPECT_EQ(s(sig.content()), full);
    // setIdAndTimestamp also copies the identifier and time into the shared state.
    EXPECT_EQ(s(Module1::RequestId), s(requestId));
    EXPECT_EQ(s(Module1::RequestTimestamp), s(timestamp)) << "the typed text is kept as it is";
}

TEST(NavSignature, PasswordHash)
{
    // An uppercase hex SHA-512 digest of the password.
    EXPECT_EQ(s(nav::passwordHash("password")), "B10C2236F421E8357A0C52F13A286814289482CF55D2EB9BDD477C9712D0F2A65499"
                                                "D7785E5976EC049B46DF5F1326AF5A2EA6D103FD07C95385FFAB0CACBC86");
    // Even an empty password gives 128 hex digits, 64 bytes.
    EXPECT_EQ(nav::passwordHash("").size(), 128);
}

TEST(NavSignature, TypedTimestampsReadIntoFourteenDigits)
{
    struct Case {
        const char* text;
        const char* compact;
    };
    // The fraction is dropped, a +01:00 offset is moved back to UTC, the dotted form is read as it
    // stands, and an empty text stays empty.
    const Case cases[] = {
        {"2021-02-12T09:13:47.974Z", "20210212091347"},
        {"2021-02-12T09:13:47Z", "20210212091347"},
        {"2021-02-12T10:13:47.974+01:00", "20210212091347"},
        {"2021.02.12 09:13:47", "20210212091347"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s(nav::compactTimestamp(QString::fromLatin1(c.text))), c.compact) << c.text;
}

// The authority's own request samples carry their signing key in a comment.
TEST(NavSignature, AuthoritySamplesReproduceTheirSignatures)
{
    REQUIRE_NAV_DIR();
    for (const char* name :
         {"tokenExchange.xml", "queryTransactionStatus.xml", "queryInvoiceCheck.xml", "manageInvoice.xml"}) {
        const QByteArray raw = readNav(QStringLiteral("samples/") + QLatin1String(name));
        const QString text = QString::fromUtf8(raw);
        // Returns the text of the first `<tag>...</tag>` found in the raw file, or empty when
        // there is none.
        auto comment = [&](const char* tag) {
            const QRegularExpression re(QStringLiteral("<%1>([^<]*)</%1>").arg(QLatin1String(tag)));
            return re.match(text).captured(1);
        };
        XmlNode doc;
        ASSERT_TRUE(doc.parseXmlBytes(raw)) << name;
        XmlNode header = doc.FindChildByTag("common:header");
        XmlNode user = doc.FindChildByTag("common:user");
        const QString id = header.FindChildByTag("common:requestId").content();
        const QString timestamp = header.FindChildByTag("common:timestamp").content();
        // Each sample's key comes from its own comment, not from the shared state.
        QString input = id + nav::compactTimestamp(timestamp) + comment("signKey");
        if (QLatin1String(name) == QLatin1String("manageInvoice.xml")) {
            // Its first invoice is in the file; the hashes of all three are in comments.
            XmlNode op = doc.FindChildByTag("invoiceOperations").FindChildByTag("invoiceOperation");
            // The hash recomputed from the file's first row must equal the one its comment gives.
            EXPECT_EQ(Module1::Sha3HexUpper(op.FindChildByTag("invoiceOperation").content(),
                                            op.FindChildByTag("invoiceData").content()),
                      comment("firstIndexHash"));
            input += comment("firstIndexHash") + comment("secondIndexHash") + comment("thirdIndexHash");
        }
        EXPECT_EQ(s(nav::requestSignature(input)), s(user.FindChildByTag("common:requestSignature").content())) << name;
    }
}

// ---- the request document ----

TEST(NavRequest, EnvelopeInOrderWithTheOperationsNamespaces)
{
    testenv::TempRoot env(false);
    fillSharedState();
    // With the developer tax number cleared the envelope carries an empty softwareDevTaxNumber
    // element.
    Module1::SwDevTaxNumber.clear();
    const QString api = "xmlns=\"http://schemas.nav.gov.hu/OSA/3.0/api\"";
    const QString common = "xmlns:common=\"http://schemas.nav.gov.hu/NTCA/1.0/common\"";
    struct Case {
        nav::Operation op;
        QString start;
    };
    // TokenExchange declares the common namespace before the API one; the other operations put the
    // API one first.
    const Case cases[] = {
        {nav::Operation::TokenExchange, "<TokenExchangeRequest " + common + " " + api + ">"},
        {nav::Operation::ManageInvoice, "<ManageInvoiceRequest " + api + " " + common + ">"},
        {nav::Operation::QueryTransactionStatus, "<QueryTransactionStatusRequest " + api + " " + common + ">"},
        {nav::Operation::QueryInvoiceCheck, "<QueryInvoiceCheckRequest " + api + " " + common + ">"},
    };
    for (const Case& c : cases) {
        nav::Request req(c.op);
        req.setIdAndTimestamp("RID000000000001", "2026-12-12T09:00:00.000Z");
        req.writeEnvelope();
        const QString xml = req.toXml();
        // The expected closing tag is made from the first word of the opening one, with `<` turned
        // into `</`.
        const QString expected =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + c.start +
            "<common:header><common:requestId>RID000000000001</common:requestId>"
            "<common:timestamp>2026-12-12T09:00:00.000Z</common:timestamp>"
            "<common:requestVersion>3.0</common:requestVersion><common:headerVersion>1.0</common:headerVersion>"
            "</common:header><common:user><common:login>lwilsmn0uqdxe6u</common:login>"
            "<common:passwordHash cryptoType=\"SHA-512\">" +
            nav::passwordHash("password") +
            "</common:passwordHash><common:taxNumber>11111111</common:taxNumber>"
            "<common:requestSignature cryptoType=\"SHA3-512\">" +
            nav::requestSignature("RID00000000000120261212090000ce-8f5e-215119fa7dd621DLMRHRLH2S") +
            "</common:requestSignature></common:user><software><softwareId>HU12345678PELVOR1X</softwareId>"
            "<softwareName>pelvor1</softwareName><softwareOperation>LOCAL_SOFTWARE</softwareOperation>"
            "<softwareMainVersion>1.090</softwareMainVersion><softwareDevName>" +
            QString::fromUtf8("Fejlesztő Kft.") +
            "</softwareDevName><softwareDevContact>info@example.hu</softwareDevContact>"
            "<softwareDevCountryCode>HU</softwareDevCountryCode><softwareDevTaxNumber/></software>" +
            c.start.mid(0, c.start.indexOf(' ')).replace("<", "</") + ">";
        EXPECT_EQ(s(xml), s(expected)) << s(nav::operationName(c.op));
    }
}

TEST(NavRequest, TimestampJustAfterLocalMidnightIsYesterdayInUtc)
{
    testenv::TempRoot env(false);
    fillSharedState();
    // With a bias of -60 UTC is one hour behind the local clock: 00:30:05 local becomes 23:30:05
    // of the previous day.
    env.services().setNow(QDateTime(QDate(2026, 3, 10), QTime(0, 30, 5)));
    env.services().setBias(-60);
    nav::Request req(nav::Operation::TokenExchange);
    req.writeEnvelope(); // makes the identifier and the timestamp itself
    EXPECT_EQ(s(req.timestamp()), "2026-03-09T23:30:05.000Z");
    EXPECT_EQ(s(req.compact()), "20260309233005");
    EXPECT_EQ(s(Module1::RequestTimestamp), "2026-03-09T23:30:05.000Z");
    // The generated identifier is also stored in the shared state.
    EXPECT_EQ(Module1::RequestId, req.requestId());
    // The identifier is three capital letters followed by twelve digits.
    EXPECT_TRUE(QRegularExpression("^[A-Z]{3}[0-9]{12}$").match(req.requestId()).hasMatch());
    XmlNode header = req.document().FindChildByTag("common:header");
    EXPECT_EQ(s(header.FindChildByTag("common:timestamp").content()), "2026-03-09T23:30:05.000Z");
    EXPECT_EQ(s(header.FindChildByTag("common:requestId").content()), s(req.requestId()));
    // Without invoices the signature covers only the identifier, the compact time and the signing
    // key.
    EXPECT_EQ(req.document().FindChildByTag("common:user").FindChildByTag("common:requestSignature").content(),
              nav::requestSignature(req.requestId() + "20260309233005" + Module1::XmlSignKey));
}

TEST(NavRequest, ServiceAddressIsJoinedWithoutASeparator)
{
    struct Case {
        const char* server;
        nav::Operation op;
        const char* url;
    };
    // The server string is used as given: without a trailing slash the name runs on after the last
    // segment, and an empty server gives the bare operation name.
    const Case cases[] = {
        {"https://api-test.onlineszamla.nav.gov.hu/invoiceService/v3/", nav::Operation::TokenExchange,
         "https://api-test.onlineszamla.nav.gov.hu/invoiceService/v3/tokenExchange"},
        {"https://api.onlineszamla.nav.gov.hu/invoiceService/v3/", nav::Operation::QueryTransactionStatus,
         "https://api.onlineszamla.nav.gov.hu/invoiceService/v3/queryTransactionStatus"},
        {"https://api.onlineszamla.nav.gov.hu/invoiceService/v3", nav::Operation::ManageInvoice,
         "https://api.onlineszamla.nav.gov.hu/invoiceService/v3manageInvoice"},
        {"", nav::Operation::QueryInvoiceCheck, "queryInvoiceCheck"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s(nav::serviceUrl(c.server, c.op)), c.url);
}

// ---- validation against the authority's schemas ----

class SchemaValidator {
public:
    // Parses the combined schema once; if that fails m_schema stays null and every validate call
    // reports it.
    SchemaValidator()
    {
        const QByteArray path = (testenv::navDir() + "/xsd/nav-all-in-one.xsd").toLocal8Bit();
        xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(path.constData());
        m_schema = xmlSchemaParse(parser);
        xmlSchemaFreeParserCtxt(parser);
    }
    // Frees the parsed schema, which this object alone owns.
    ~SchemaValidator()
    {
        if (m_schema)
            xmlSchemaFree(m_schema);
    }
    // Copying is deleted because two copies would free the same schema.
    SchemaValidator(const SchemaValidator&) = delete;
    SchemaValidator& operator=(const SchemaValidator&) = delete;

    // Empty when valid, else the validator's messages.
    QString validate(const QByteArray& xml) const
    {
        if (!m_schema)
            return "the schemas could not be loaded";
        QString errors;
        xmlDocPtr doc =
            xmlReadMemory(xml.constData(), static_cast<int>(xml.size()), "request.xml", nullptr, XML_PARSE_NONET);
        if (!doc)
            return "not well-formed";
        xmlSchemaValidCtxtPtr ctx = xmlSchemaNewValidCtxt(m_schema);
        // Each validation error's message is appended to `errors` through the user-data pointer.
        xmlSchemaSetValidStructuredErrors(
            ctx, [](void* out, xmlErrorPtr e) { *static_cast<QString*>(out) += QString::fromUtf8(e->message); },
            &errors);
        // Zero means valid; a positive number means invalid and a negative one an internal error.
        const int rc = xmlSchemaValidateDoc(ctx, doc);
        xmlSchemaFreeValidCtxt(ctx);
        xmlFreeDoc(doc);
        // A failure that produced no message still returns a non-empty text, since empty means
        // valid.
        if (rc != 0 && errors.isEmpty())
            errors = "invalid";
        return errors;
    }

private:
    xmlSchemaPtr m_schema = nullptr;
};

TEST(NavRequest, EveryOperationValidatesAgainstTheSchemas)
{
    REQUIRE_NAV_DIR();
    testenv::TempRoot env(false);
    fillSharedState();
    const SchemaValidator validator;

    nav::Request token(nav::Operation::TokenExchange);
    token.newIdAndTimestamp();
    token.writeEnvelope();

    nav::Request manage(nav::Operation::ManageInvoice);
    manage.newIdAndTimestamp();
    manage.writeEnvelope();
    XmlNode& doc = manage.document();
    // The token is decrypted from the encrypted base64 form with the exchange key, as the send
    // step would receive it.
    doc.SetTextAtPath("exchangeToken",
                      Module1::AesDecryptToken("mVp9AH5oc0uqGD6HyjtGYaiAHXJrMOHKhhv2rnMcjYl0BdONymcdCo83"
                                               "4Bv1WNC8fPNl3ML6ZNWD0ei7J9z8Sw==",
                                               Module1::XmlExchangeKey));
    doc.SetTextAtPath("invoiceOperations|compressedContent", "false");
    QString signature = manage.signatureInput();
    const QStringList operations = {"CREATE", "STORNO"};
    for (int i = 1; i <= 2; ++i) {
        const QString data =
            QString::fromLatin1(QByteArray("<InvoiceData>" + QByteArray::number(i) + "</InvoiceData>").toBase64());
        // The rows are written through indexed paths with j and k set as in the row-order test,
        // which checks that this writes the same rows as writeInvoice.
        doc.SetIndexJ(i - 1);
        doc.SetIndexK(0);
        doc.SetTextAtIndexedPath("invoiceOperations|invoiceOperation[j]|index[k]", 1, QString::number(i));
        doc.SetIndexK(1);
        doc.SetTextAtIndexedPath("invoiceOperations|invoiceOperation[j]|invoiceOperation[k]", 1, operations[i - 1]);
        doc.SetIndexK(2);
        doc.SetTextAtIndexedPath("invoiceOperations|invoiceOperation[j]|invoiceData[k]", 1, data);
        // Each row's hash is taken over its operation and base64 text and added to the signature
        // input.
        signature += Module1::Sha3HexUpper(operations[i - 1], data);
    }
    manage.setSignature(signature);

    nav::Request status(nav::Operation::QueryTransactionStatus);
    // No identifier or time is set here, so writeEnvelope makes them itself.
    status.writeEnvelope();
    status.document().SetTextAtPath("transactionId", "37W7C0HXQWJTE2IU");
    status.document().SetTextAtPath("returnOriginalRequest", "false");

    nav::Request check(nav::Operation::QueryInvoiceCheck);
    check.writeEnvelope();
    check.document().SetTextAtPath("invoiceNumberQuery|invoiceNumber", "ABC/000124");
    check.document().SetTextAtPath("invoiceNumberQuery|invoiceDirection", "OUTBOUND");

    for (const nav::Request* req : {&token, &manage, &status, &check})
        EXPECT_EQ(s(validator.validate(req->toXml().toUtf8())), "") << s(nav::operationName(req->operation()));

    // A broken envelope is caught, so the check above means something.
    Module1::TaxNumber = "1111";
    nav::Request bad(nav::Operation::TokenExchange);
    bad.writeEnvelope();
    EXPECT_NE(s(validator.validate(bad.toXml().toUtf8())), "");
}

TEST(NavRequest, InvoiceRowsKeepTheirOrderAndTheHelperWritesTheSameRows)
{
    testenv::TempRoot env(false);
    fillSharedState();
    nav::Request byHand(nav::Operation::ManageInvoice);
    nav::Request byHelper(nav::Operation::ManageInvoice);
    // Both requests get the same envelope and body fields before any row is written.
    for (nav::Request* r : {&byHand, &byHelper}) {
        r->setIdAndTimestamp("RID000000000001", "2026-12-12T09:00:00.000Z");
        r->writeEnvelope();
        r->document().SetTextAtPath("exchangeToken", "t");
        r->document().SetTextAtPath("invoiceOperations|compressedContent", "false");
    }
    const QStringList ops = {"CREATE", "MODIFY", "STORNO"};
    XmlNode& doc = byHand.document();
    for (int i = 1; i <= 3; ++i) {
        doc.SetIndexJ(i - 1);
        doc.SetIndexK(0);
        doc.SetTextAtIndexedPath("invoiceOperations|invoiceOperation[j]|index[k]", 1, QString::number(i));
        doc.SetIndexK(1);
        doc.SetTextAtIndexedPath("invoiceOperations|invoiceOperation[j]|invoiceOperation[k]", 1, ops[i - 1]);
        doc.SetIndexK(2);
        doc.SetTextAtIndexedPath("invoiceOperations|invoiceOperation[j]|invoiceData[k]", 1, "QQ==");
        // The helper writes each row in one call, alongside the three indexed writes on the other
        // request.
        byHelper.writeInvoice(i, ops[i - 1], "QQ==");
    }
    const QString xml = byHand.toXml();
    EXPECT_EQ(s(byHelper.toXml()), s(xml));
    // The token set before the rows stays before invoiceOperations; the rows follow in index
    // order.
    const QString tail = xml.mid(xml.indexOf("</software>"));
    EXPECT_EQ(s(tail), "</software><exchangeToken>t</exchangeToken><invoiceOperations>"
                       "<compressedContent>false</compressedContent>"
                       "<invoiceOperation><index>1</index><invoiceOperation>CREATE</invoiceOperation>"
                       "<invoiceData>QQ==</invoiceData></invoiceOperation>"
                       "<invoiceOperation><index>2</index><invoiceOperation>MODIFY</invoiceOperation>"
                       "<invoiceData>QQ==</invoiceData></invoiceOperation>"
                       "<invoiceOperation><index>3</index><invoiceOperation>STORNO</invoiceOperation>"
                       "<invoiceData>QQ==</invoiceData></invoiceOperation>"
                       "</invoiceOperations></ManageInvoiceRequest>");
}

// ---- transport ----

// Stands in for the request object and records what it was asked.
struct FakeHttp {
    // Each call is recorded in order, as the method and URL, a header, or "send".
    QStringList calls;
    QString sent;
    int status = 200;
    QString error;
    QString response;
    // Mutable so the const ResponseText can count its reads; tests require zero reads for a
    // non-200 status.
    mutable int responseReads = 0;

    void Open(const QString& method, const QString& url, bool async)
    {
        calls << method + " " + url + (async ? " async" : " sync");
    }
    void SetRequestHeader(const QString& name, const QString& value) { calls << name + ": " + value; }
    void Send(const QString& body)
    {
        calls << "send";
        sent = body;
    }
    int Status() const { return status; }
    QString ErrorText() const { return error; }
    QString ResponseText() const
    {
        ++responseReads;
        return response;
    }
    // Always reports a started request.
    bool RequestStarted() const { return true; }
};

TEST(NavTransport, PostsTheDocumentWithItsHeadersAndParsesA200Answer)
{
    testenv::TempRoot env(false);
    fillSharedState();
    nav::Request req(nav::Operation::TokenExchange);
    req.writeEnvelope();
    FakeHttp http;
    http.response = "<ns2:TokenExchangeResponse xmlns:ns2=\"urn:x\"><result><funcCode>OK</funcCode></result>"
                    "</ns2:TokenExchangeResponse>";
    // The URL comes from serviceUrl over the shared server address.
    const nav::Answer a = nav::post(http, nav::serviceUrl(Module1::NavServer, req.operation()), req.toXml());
    // The expected order: open with method "Post" synchronously, the two headers, then send.
    EXPECT_EQ(http.calls,
              QStringList({"Post https://api-test.onlineszamla.nav.gov.hu/invoiceService/v3/tokenExchange sync",
                           "Content-Type: application/xml", "Accept: application/XML", "send"}));
    EXPECT_EQ(http.sent, req.toXml());
    EXPECT_EQ(a.status, 200);
    EXPECT_TRUE(a.answered());
    EXPECT_TRUE(a.parsed);
    EXPECT_EQ(s(a.document.NodeName()), "ns2:TokenExchangeResponse");
}

TEST(NavTransport, NoAnswerUnlessTheStatusIs200)
{
    struct Case {
        const char* name;
        int status;
        const char* error;
    };
    // Status 201 is included because only exactly 200 counts as answered.
    const Case cases[] = {
        {"server error", 500, ""},
        {"bad request", 400, ""},
        {"no connection", 0, "Could not connect to server"},
        {"created is not ok", 201, ""},
    };
    for (const Case& c : cases) {
        FakeHttp http;
        http.status = c.status;
        http.error = QString::fromLatin1(c.error);
        http.response = "<result><funcCode>OK</funcCode></result>";
        const nav::Answer a = nav::post(http, "http://127.0.0.1:1/tokenExchange", "<x/>");
        EXPECT_EQ(a.status, c.status) << c.name;
        EXPECT_FALSE(a.answered()) << c.name;
        EXPECT_FALSE(a.parsed) << c.name;
        EXPECT_EQ(http.responseReads, 0) << "the body is not read: " << c.name;
        // The transport's error text is passed through unchanged.
        EXPECT_EQ(s(a.errorText), c.error) << c.name;
    }
}

TEST(NavTransport, UnreadableOrResultlessAnswersFailForEveryOperation)
{
    // An empty body, non-XML text, a result-less answer, and a funcCode outside any result
    // element.
    const char* bodies[] = {
        "",
        "<html><body>Bad gateway",
        "<ManageInvoiceResponse><transactionId>X</transactionId></ManageInvoiceResponse>",
        "<GeneralExceptionResponse><funcCode>OK</funcCode></GeneralExceptionResponse>",
    };
    for (const char* body : bodies) {
        const nav::Answer a = nav::readAnswer(200, {}, QString::fromLatin1(body));
        XmlNode scratch;
        // An unparsed answer leaves the scratch empty, so readField finds nothing.
        if (a.parsed)
            nav::stripPrefixes(a.document, scratch);
        // An empty funcCode fails every operation.
        const QString funcCode = nav::readField(scratch, "funcCode");
        EXPECT_EQ(s(funcCode), "") << body;
        for (auto op : {nav::Operation::TokenExchange, nav::Operation::ManageInvoice,
                        nav::Operation::QueryTransactionStatus, nav::Operation::QueryInvoiceCheck})
            EXPECT_TRUE(nav::isFailedAnswer(op, funcCode)) << body;
    }
}

TEST(NavTransport, ResultTestPerOperation)
{
    using nav::Operation;
    // TokenExchange and ManageInvoice pass only on OK, and the check is case-sensitive;
    // QueryTransactionStatus also accepts WARN.
    EXPECT_FALSE(nav::isFailedAnswer(Operation::TokenExchange, "OK"));
    EXPECT_TRUE(nav::isFailedAnswer(Operation::TokenExchange, "ERROR"));
    EXPECT_TRUE(nav::isFailedAnswer(Operation::ManageInvoice, "WARN"));
    EXPECT_TRUE(nav::isFailedAnswer(Operation::QueryInvoiceCheck, "ok"));
    EXPECT_FALSE(nav::isFailedAnswer(Operation::QueryTransactionStatus, "OK"));
    EXPECT_FALSE(nav::isFailedAnswer(Operation::QueryTransactionStatus, "WARN"));
    EXPECT_TRUE(nav::isFailedAnswer(Operation::QueryTransactionStatus, "ERROR"));
}

TEST(NavTransport, AnswersAreSavedUnderTheRoot)
{
    testenv::TempRoot env(false);
    const nav::Answer good = nav::readAnswer(
        200, {}, "<ns2:R xmlns:ns2=\"urn:x\"><ns2:result><ns2:funcCode>OK</ns2:funcCode></ns2:result></ns2:R>");
    // A parsed answer is saved indented by two spaces per level, with CRLF line ends.
    ASSERT_TRUE(nav::saveAnswer(good, "av.xml"));
    EXPECT_EQ(env.readFile("av.xml").toStdString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                                    "<ns2:R xmlns:ns2=\"urn:x\">\r\n"
                                                    "  <ns2:result>\r\n"
                                                    "    <ns2:funcCode>OK</ns2:funcCode>\r\n"
                                                    "  </ns2:result>\r\n"
                                                    "</ns2:R>\r\n");
    // Text that does not parse is saved as the bytes it arrived as.
    const nav::Answer garbage = nav::readAnswer(200, {}, QString::fromUtf8("Hibás <válasz"));
    ASSERT_TRUE(nav::saveAnswer(garbage, "do.xml"));
    EXPECT_EQ(env.readFile("do.xml"), QString::fromUtf8("Hibás <válasz").toUtf8()) << "kept as it came";
}

// ---- reading the answer ----

QStringList scratchNames(const XmlNode& scratch)
{
    QStringList names;
    // localElements yields name and text pairs in document order, root first.
    for (const auto& [name, text] : nav::localElements(scratch))
        names << name;
    names.removeFirst(); // the scratch root
    return names;
}

TEST(NavAnswer, LocalNames)
{
    struct Case {
        const char* name;
        const char* local;
    };
    // A name without a colon stays as it is; other prefixes lose only their first segment, as
    // a:b:c shows; ns2: is matched case-sensitively and removed even in the middle of a name, as
    // ns2:xns2:y shows.
    const Case cases[] = {
        {"ns2:funcCode", "funcCode"}, {"funcCode", "funcCode"}, {"a:b:c", "b:c"},
        {"ns2:ns2:x", "x"},           {"ns2:xns2:y", "xy"},     {"NS2:ns2:x", "ns2:x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s(nav::localName(c.name)), c.local) << c.name;
}

TEST(NavAnswer, SyntheticAnswersReadWithAndWithoutPrefixes)
{
    REQUIRE_NAV_DIR();
    struct Case {
        const char* file;
        const char* field;
        const char* value;
        const char* funcCode;
    };
    // The error sample's message is read with the same accented text it has in the file; the
    // exception response has no result element, so both its fields read empty.
    const Case cases[] = {
        {"TokenExchangeResponse_apiPrefixed.xml", "encodedExchangeToken",
         "mVp9AH5oc0uqGD6HyjtGYaiAHXJrMOHKhhv2rnMcjYl0BdONymcdCo834Bv1WNC8fPNl3ML6ZNWD0ei7J9z8Sw==", "OK"},
        {"TokenExchangeResponse_apiPrefixed.xml", "tokenValidityTo", "2019-09-11T11:00:32.000Z", "OK"},
        {"ManageInvoiceResponse_commonPrefixed.xml", "transactionId", "37W7C0HXQWJTE2IU", "OK"},
        {"QueryInvoiceCheckResponse_commonPrefixed.xml", "invoiceCheckResult", "true", "OK"},
        {"GeneralErrorResponse_apiPrefixed.xml", "message", "Érvénytelen kérés aláírás!", "ERROR"},
        // Its second message (of the validation list) replaces the first in the scratch.
        {"GeneralErrorResponse_schemaViolation_noHeader.xml", "message",
         "Request body contains on line: [26] and column: [122] error: [cvc-pattern-valid: Value 'x' is not "
         "facet-valid with respect to pattern '.{1,50}' for type 'SimpleText50NotBlankType'.]",
         "ERROR"},
        {"GeneralExceptionResponse.xml", "funcCode", "", ""},
        {"QueryTransactionStatusResponse_apiPrefixed.xml", "funcCode", "OK", "OK"},
    };
    for (const Case& c : cases) {
        const QByteArray raw = readNav(QStringLiteral("samples/synthetic-responses/") + QLatin1String(c.file));
        const nav::Answer a = nav::readAnswer(200, {}, QString::fromUtf8(raw));
        ASSERT_TRUE(a.parsed) << c.file;
        XmlNode scratch;
        nav::stripPrefixes(a.document, scratch);
        EXPECT_EQ(s(nav::readField(scratch, c.field)), c.value) << c.file;
        EXPECT_EQ(s(nav::readField(scratch, "funcCode")), c.funcCode) << c.file;
        const QStringList names = scratchNames(scratch);
        // No prefix survives into the scratch.
        EXPECT_EQ(names.filter(":").size(), 0) << c.file;
        // Each local name appears once, however often the answer repeats it.
        EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size()) << "one element per name";
    }
}

TEST(NavAnswer, StatusAnswerKeepsEveryInvoiceInTheDocumentButOneOfEachNameInTheScratch)
{
    REQUIRE_NAV_DIR();
    const QByteArray raw = readNav("samples/synthetic-responses/QueryTransactionStatusResponse_apiPrefixed.xml");
    const nav::Answer a = nav::readAnswer(200, {}, QString::fromUtf8(raw));
    ASSERT_TRUE(a.parsed);
    QStringList perInvoice;
    // Walks the parsed answer, not the scratch, so every invoice's values are seen.
    for (const auto& [name, text] : nav::localElements(a.document)) {
        if (name == "index" || name == "invoiceStatus" || name == "validationErrorCode")
            perInvoice << name + "=" + text;
    }
    // The answer holds three invoices; only the second and third have an error code.
    EXPECT_EQ(perInvoice, QStringList({"index=1", "invoiceStatus=DONE", "index=2", "invoiceStatus=DONE",
                                       "validationErrorCode=INCORRECT_COUNTY_CODE_CUSTOMER", "index=3",
                                       "invoiceStatus=ABORTED", "validationErrorCode=SCHEMA_VIOLATION"}));
    XmlNode scratch;
    nav::stripPrefixes(a.document, scratch);
    // The scratch keeps one element per name, holding the last invoice's values.
    EXPECT_EQ(s(nav::readField(scratch, "index")), "3");
    EXPECT_EQ(s(nav::readField(scratch, "invoiceStatus")), "ABORTED");
}

TEST(NavAnswer, UnprefixedAnswerIsCopiedUnderTheSameNames)
{
    const nav::Answer a = nav::readAnswer(
        200, {},
        "<TokenExchangeResponse xmlns=\"http://schemas.nav.gov.hu/OSA/3.0/api\"><header><requestId>R1</requestId>"
        "</header><result><funcCode>OK</funcCode></result><encodedExchangeToken>abc</encodedExchangeToken>"
        "</TokenExchangeResponse>");
    ASSERT_TRUE(a.parsed);
    XmlNode scratch;
    nav::stripPrefixes(a.document, scratch);
    // An unprefixed answer is copied under the same names in document order.
    EXPECT_EQ(scratchNames(scratch), QStringList({"TokenExchangeResponse", "header", "requestId", "result", "funcCode",
                                                  "encodedExchangeToken"}));
    EXPECT_EQ(s(nav::readField(scratch, "encodedExchangeToken")), "abc");
    EXPECT_EQ(s(nav::readField(scratch, "funcCode")), "OK");
}

TEST(NavAnswer, SameLocalNameKeepsTheFirstPlaceAndTheLaterText)
{
    const nav::Answer first = nav::readAnswer(
        200, {},
        "<a:R xmlns:a=\"urn:a\" xmlns:b=\"urn:b\"><a:message>first</a:message><a:result><b:funcCode>ERROR</b:funcCode>"
        "</a:result><b:message>second</b:message><other>x</other></a:R>");
    ASSERT_TRUE(first.parsed);
    XmlNode scratch;
    nav::stripPrefixes(first.document, scratch);
    // The repeated message element keeps the place of the first, before result.
    EXPECT_EQ(scratchNames(scratch), QStringList({"R", "message", "result", "funcCode", "other"}));
    EXPECT_EQ(s(nav::readField(scratch, "message")), "")
        << "the one message element stands before result, where the search starts";
    // Its text is the later one.
    EXPECT_EQ(s(scratch.FindChildByTag("message").content()), "second");

    // A later answer on the same scratch replaces what it shares and keeps the rest.
    const nav::Answer second = nav::readAnswer(
        200, {}, "<ns2:R xmlns:ns2=\"urn:a\"><ns2:result><ns2:funcCode>OK</ns2:funcCode></ns2:result></ns2:R>");
    // The second answer goes into the same scratch: funcCode takes the new value, while elements
    // it lacks, such as other, are kept and the order of names does not change.
    nav::stripPrefixes(second.document, scratch);
    EXPECT_EQ(s(nav::readField(scratch, "funcCode")), "OK");
    EXPECT_EQ(s(scratch.FindChildByTag("other").content()), "x");
    EXPECT_EQ(scratchNames(scratch), QStringList({"R", "message", "result", "funcCode", "other"}));
}

} // namespace
