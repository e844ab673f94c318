/*
 * Tests the two lookup requests, the transaction list and the transaction status, and the reading
 * of their answers. Each request gets a fixed identifier and time and its envelope, then a compose
 * function writes the body, which is compared as the text after the envelope's software section
 * and, last, validated against the schemas. Answers are built from string helpers, passed through
 * readAnswer with a status, then given to readTransactionList or readSentInvoices. Those readers
 * are expected to mark a result read only when the whole answer is present and well formed, so any
 * missing or malformed part yields read false.
 */
#include "support/navschema.h"
#include "support/testenv.h"

#include "common/module1.h"
#include "reporting/navrequest.h"

namespace {

using testenv::fillSharedState;

// Converts to std::string so gtest prints a failed comparison as readable text.
std::string s(const QString& text)
{
    return text.toStdString();
}

QString bodyAfterSoftware(const nav::Request& request)
{
    // The search finds the first closing software tag, which ends the envelope; 11 is that tag's
    // length, so the result starts at the body.
    const QString xml = request.toXml();
    return xml.mid(xml.indexOf("</software>") + 11);
}

// The body follows the envelope in the schemas' order, times in UTC; the
// documents validate.
TEST(NavLookupRequest, BodiesInTheSchemasOrder)
{
    testenv::TempRoot env(false);
    fillSharedState();
    // 08:55 at +01:00 is 07:55 UTC.
    const QDateTime from(QDate(2026, 12, 1), QTime(8, 55), Qt::OffsetFromUTC, 3600);
    // The end of the window is already in UTC and is expected to be written unchanged.
    const QDateTime to(QDate(2026, 12, 1), QTime(8, 5, 30), Qt::UTC);

    nav::Request list(nav::Operation::QueryTransactionList);
    list.setIdAndTimestamp("RID000000000001", "2026-12-01T08:06:00.000Z");
    list.writeEnvelope();
    // Page 2 of the window: the start given at +01:00 must come out one hour earlier, in UTC, with
    // milliseconds.
    nav::composeTransactionList(list, 2, from, to);
    EXPECT_TRUE(list.toXml().contains("<QueryTransactionListRequest xmlns=\"http://schemas.nav.gov.hu/OSA/3.0/api\" "
                                      "xmlns:common=\"http://schemas.nav.gov.hu/NTCA/1.0/common\">"));
    EXPECT_EQ(s(bodyAfterSoftware(list)), "<page>2</page><insDate><dateTimeFrom>2026-12-01T07:55:00.000Z</dateTimeFrom>"
                                          "<dateTimeTo>2026-12-01T08:05:30.000Z</dateTimeTo></insDate>"
                                          "</QueryTransactionListRequest>");
    // The address is the server string with the operation's name appended directly.
    EXPECT_EQ(s(list.serviceAddress()), s(Module1::NavServer + "queryTransactionList"));

    nav::Request status(nav::Operation::QueryTransactionStatus);
    status.setIdAndTimestamp("RID000000000002", "2026-12-01T08:06:00.000Z");
    status.writeEnvelope();
    // The last argument asks for the original request back, written as returnOriginalRequest true.
    nav::composeTransactionStatus(status, "4Y6NDS8JN4BI2ZW1", true);
    EXPECT_EQ(s(bodyAfterSoftware(status)), "<transactionId>4Y6NDS8JN4BI2ZW1</transactionId>"
                                            "<returnOriginalRequest>true</returnOriginalRequest>"
                                            "</QueryTransactionStatusRequest>");

    REQUIRE_NAV_DIR();
    for (const nav::Request* r : {&list, &status}) {
        // A document counts only if the validator both ran and accepted it.
        const navschema::Result v = navschema::validate(r->toUtf8());
        EXPECT_TRUE(v.checked && v.valid) << s(v.error) << "\n" << s(r->toXml());
    }
}

// A 200 carries the XML and no error text; any other status carries an empty body and a fixed
// error text, as a failed transport would, and 0 stands for no answer at all.
nav::Answer answer(const QString& xml, int status = 200)
{
    return nav::readAnswer(status, status == 200 ? QString() : QStringLiteral("Timeout was reached"),
                           status == 200 ? xml : QString());
}

// Here the default namespace is the common one and ns2 the API one, so funcCode is unprefixed
// while the list elements carry ns2.
const char* const listHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ns2:QueryTransactionListResponse "
    "xmlns=\"http://schemas.nav.gov.hu/NTCA/1.0/common\" xmlns:ns2=\"http://schemas.nav.gov.hu/OSA/3.0/api\">"
    "<header><requestId>RID1</requestId><timestamp>2026-12-01T08:06:00.000Z</timestamp></header>";

// The page and transaction fragments are placed inside the result list exactly as given.
QString listAnswer(const QString& funcCode, const QString& pages, const QString& transactions)
{
    return QString::fromLatin1(listHead) + "<result><funcCode>" + funcCode + "</funcCode></result>" +
           "<ns2:transactionListResult>" + pages + transactions +
           "</ns2:transactionListResult></ns2:QueryTransactionListResponse>";
}

// A null QString argument leaves its element out entirely, while an empty one writes it empty;
// `{}` passes null.
QString transaction(const QString& id, const QString& insDate, const QString& annulled, const QString& count)
{
    QString t = "<ns2:transaction>";
    if (!insDate.isNull())
        t += "<ns2:insDate>" + insDate + "</ns2:insDate>";
    t += "<ns2:insCusUser>u</ns2:insCusUser><ns2:source>MGM</ns2:source>";
    if (!id.isNull())
        t += "<ns2:transactionId>" + id + "</ns2:transactionId>";
    t += "<ns2:requestStatus>FINISHED</ns2:requestStatus>";
    if (!annulled.isNull())
        t += "<ns2:technicalAnnulment>" + annulled + "</ns2:technicalAnnulment>";
    t += "<ns2:originalRequestVersion>3.0</ns2:originalRequestVersion>";
    if (!count.isNull())
        t += "<ns2:itemCount>" + count + "</ns2:itemCount>";
    return t + "</ns2:transaction>";
}

// Page 1 of 2 available.
const QString twoPages = "<ns2:currentPage>1</ns2:currentPage><ns2:availablePage>2</ns2:availablePage>";

TEST(NavLookupAnswer, TransactionListIsReadWhole)
{
    // The second time has no milliseconds; both forms are read.
    const nav::TransactionList list =
        nav::readTransactionList(answer(listAnswer("OK", twoPages,
                                                   transaction("AAAA", "2026-12-01T08:01:02.345Z", "false", "3") +
                                                       transaction("BBBB", "2026-12-01T08:04:00Z", "true", "1"))));
    ASSERT_TRUE(list.read);
    EXPECT_EQ(list.currentPage, 1);
    EXPECT_EQ(list.availablePage, 2);
    ASSERT_EQ(list.transactions.size(), 2);
    EXPECT_EQ(s(list.transactions[0].transactionId), "AAAA");
    // The milliseconds are kept: 345 in the first transaction's time.
    EXPECT_EQ(list.transactions[0].insDate, QDateTime(QDate(2026, 12, 1), QTime(8, 1, 2, 345), Qt::UTC));
    EXPECT_EQ(list.transactions[0].itemCount, 3);
    EXPECT_FALSE(list.transactions[0].technicalAnnulment);
    EXPECT_EQ(s(list.transactions[0].requestStatus), "FINISHED");
    EXPECT_TRUE(list.transactions[1].technicalAnnulment);

    // No transaction in the window is an answer too.
    const nav::TransactionList empty = nav::readTransactionList(
        answer(listAnswer("OK", "<ns2:currentPage>1</ns2:currentPage><ns2:availablePage>0</ns2:availablePage>", "")));
    EXPECT_TRUE(empty.read);
    EXPECT_TRUE(empty.transactions.isEmpty());
}

// Anything short of a whole answer is not read: a lookup must not conclude from it.
TEST(NavLookupAnswer, PartOfAListIsNoList)
{
    // A complete, valid transaction, used where a case breaks something else.
    const QString ok = transaction("AAAA", "2026-12-01T08:01:02Z", "false", "3");
    struct Case {
        const char* name;
        nav::Answer answer;
    };
    // Each case breaks one thing. In "no itemCount" a valid transaction is followed by one without
    // a count, so a single bad entry spoils the whole list; "page not a number" replaces the
    // available page count.
    const QList<Case> cases = {
        {"no answer", answer({}, 0)},
        {"not 200", answer(listAnswer("OK", twoPages, ok), 500)},
        {"not XML", answer("<ns2:QueryTransactionListResponse><result><funcCode>OK</func")},
        {"ERROR", answer(listAnswer("ERROR", twoPages, ok))},
        {"no pages", answer(listAnswer("OK", "<ns2:currentPage>1</ns2:currentPage>", ok))},
        {"page not a number", answer(listAnswer("OK", QString(twoPages).replace(">2<", ">x<"), ok))},
        {"no itemCount",
         answer(listAnswer("OK", twoPages, ok + transaction("B", "2026-12-01T08:01:02Z", "false", {})))},
        {"no id", answer(listAnswer("OK", twoPages, transaction({}, "2026-12-01T08:01:02Z", "false", "1")))},
        {"bad insDate", answer(listAnswer("OK", twoPages, transaction("A", "tegnap", "false", "1")))},
        {"bad annulment", answer(listAnswer("OK", twoPages, transaction("A", "2026-12-01T08:01:02Z", "igen", "1")))},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(nav::readTransactionList(c.answer).read) << c.name;
}

// In this answer the default namespace is the API one and ns2 the common one, the opposite of the
// list answer.
QString statusAnswer(const QString& funcCode, const QString& results)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><QueryTransactionStatusResponse "
           "xmlns=\"http://schemas.nav.gov.hu/OSA/3.0/api\" xmlns:ns2=\"http://schemas.nav.gov.hu/NTCA/1.0/common\">"
           "<ns2:result><ns2:funcCode>" +
           funcCode + "</ns2:funcCode></ns2:result>" + results + "</QueryTransactionStatusResponse>";
}

// A null original leaves out the originalRequest element; compressed defaults to false.
QString result(const QString& index, const QString& original, const QString& compressed = "false")
{
    QString r = "<processingResult><index>" + index +
                "</index><invoiceStatus>DONE</invoiceStatus>"
                "<technicalValidationMessages><ns2:validationResultCode>WARN</ns2:validationResultCode>"
                "<ns2:message>m</ns2:message></technicalValidationMessages>"
                "<compressedContentIndicator>" +
                compressed + "</compressedContentIndicator>";
    if (!original.isNull())
        r += "<originalRequest>" + original + "</originalRequest>";
    return r + "</processingResult>";
}

TEST(NavLookupAnswer, SentInvoicesCarryTheirIndexAndBytes)
{
    // The first file has two-byte UTF-8 letters and a trailing newline, so the decoded bytes must
    // match exactly.
    const QByteArray first = "<InvoiceData>\xc3\xa1rv\xc3\xadz</InvoiceData>\n";
    const QByteArray second = "<InvoiceData>2</InvoiceData>";
    // Results arrive in index order 2, 1, 3; the base64 of index 1 has a newline and spaces
    // inserted after eight characters, which must be skipped when decoding; index 3 has no
    // original and is marked compressed.
    const nav::SentInvoices sent = nav::readSentInvoices(answer(statusAnswer(
        "OK", "<processingResults>" + result("2", QString::fromLatin1(second.toBase64())) +
                  result("1", QString::fromLatin1(first.toBase64()).insert(8, "\n  ")) + result("3", {}, "true") +
                  "<originalRequestVersion>3.0</originalRequestVersion></processingResults>")));
    ASSERT_TRUE(sent.read);
    ASSERT_EQ(sent.invoices.size(), 3);
    // Invoices keep the answer's order rather than being sorted by index.
    EXPECT_EQ(sent.invoices[0].index, 2);
    EXPECT_EQ(sent.invoices[0].data, second);
    EXPECT_EQ(sent.invoices[1].index, 1);
    EXPECT_EQ(sent.invoices[1].data, first);
    EXPECT_EQ(s(sent.invoices[1].invoiceStatus), "DONE");
    // A result without an original has no data but is still counted.
    EXPECT_FALSE(sent.invoices[2].hasData);
    EXPECT_TRUE(sent.invoices[2].compressed);

    struct Case {
        const char* name;
        QString xml;
        int status;
    };
    // Unreadable answers: no answer, an ERROR result, a character that base64 does not allow, an
    // empty index, and truncated XML.
    const QList<Case> unreadable = {
        {"no answer", {}, 0},
        {"ERROR", statusAnswer("ERROR", ""), 200},
        {"not base64", statusAnswer("OK", "<processingResults>" + result("1", "ab$=") + "</processingResults>"), 200},
        {"no index", statusAnswer("OK", "<processingResults>" + result("", "YQ==") + "</processingResults>"), 200},
        {"not XML", "<QueryTransactionStatusResponse><result>", 200},
    };
    for (const Case& c : unreadable)
        EXPECT_FALSE(nav::readSentInvoices(answer(c.xml, c.status)).read) << c.name;
}

} // namespace
