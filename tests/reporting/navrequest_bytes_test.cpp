/*
 * Checks that a manage-invoice request built from raw invoice bytes matches, byte for byte, the
 * same request built through base64 text in a DataBuffer, and that composeManageInvoice yields
 * that body too. signedRequest does the shared work: it fixes the identifier and time, writes the
 * envelope, optionally the token and compression flag, then lets a callback write each invoice and
 * return its hash, which is appended to the signature input before setSignature. builtAsText and
 * builtAsBytes differ only in that callback and in how the body bytes are taken. Parameterised
 * cases vary file sizes, operations, empty files and envelope fields in the shared state. Further
 * tests pin the worked signature example, show the body is serialised anew from the document, and
 * check the progress callbacks and early stop of composeManageInvoice.
 */
#include "support/navcrypto.h"
#include "support/testenv.h"

#include "common/databuffer.h"
#include "common/module1.h"
#include "reporting/navrequest.h"

#include <QByteArray>
#include <QList>

#include <functional>

namespace {

using testenv::fillSharedState;

// Converts to std::string so gtest prints a failed comparison as readable text.
std::string s(const QString& text)
{
    return text.toStdString();
}

// One invoice to send: its operation name, which a case may leave empty, and the raw file bytes.
struct Invoice {
    QString operation;
    QByteArray bytes;
};

// An invoice file of about `size` bytes with accented and four-byte characters.
QByteArray invoiceOfSize(qsizetype size, int seed)
{
    // Starts with the declaration and root tag and appends rows until the size is reached; the
    // root is never closed. For a size of 10 no row is added at all and truncate keeps only the
    // first ten bytes of the declaration.
    QByteArray bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><InvoiceData>";
    for (int line = 0; bytes.size() < size; ++line)
        bytes += "<t n=\"" + QByteArray::number(line * 7 + seed) + "\">tétel őű \xF0\x9F\x98\x80 &amp;</t>\n";
    // Cuts the last row so the result is exactly `size` bytes, never more.
    bytes.truncate(size);
    return bytes;
}

// What one build produced: the serialised body and each invoice's hash in the order the invoices
// were added.
struct Built {
    QByteArray body;
    QStringList hashes;
};

// A request with a fixed identifier and time, its invoices added by `add`
// (which gives each one's part of the signature input), and signed.
Built signedRequest(nav::Request& r, const QList<Invoice>& invoices, bool withBody,
                    const std::function<QString(int, const Invoice&)>& add)
{
    // A fixed identifier and time make the signature, and so the whole body, identical between the
    // two builds being compared.
    r.setIdAndTimestamp("RID000000000001", "2026-12-12T09:00:00.000Z");
    r.writeEnvelope();
    // Without the body fields only the rows follow the envelope; the compose comparison is skipped
    // for such cases.
    if (withBody) {
        r.document().SetTextAtPath("exchangeToken", "b1aca173-d9e8-4561-9237-0511eed99eaa");
        r.document().SetTextAtPath("invoiceOperations|compressedContent", "false");
    }
    Built built;
    // The signature input is read after the envelope is written, then each invoice's hash is
    // appended in order; the index passed to `add` starts at 1.
    QString input = r.signatureInput();
    int i = 0;
    for (const Invoice& inv : invoices) {
        built.hashes << add(++i, inv);
        input += built.hashes.last();
    }
    // Signing comes last so the signature covers every invoice hash; the element sits in the
    // envelope before the rows.
    r.setSignature(input);
    return built;
}

// The request the way the send step built it before it worked in bytes: each
// invoice's base64 as a text, hashed by Sha3HexUpper, the request as a text.
Built builtAsText(const QList<Invoice>& invoices, bool withBody)
{
    nav::Request r(nav::Operation::ManageInvoice);
    // The text path round-trips the file through base64 text in a DataBuffer and writes the
    // re-encoded text as the row's data; the hash is taken over the operation and that same text.
    Built built = signedRequest(r, invoices, withBody, [&r](int i, const Invoice& inv) {
        DataBuffer buffer;
        // Latin-1 is enough because base64 output is plain ASCII.
        buffer.AppendEncoded(QString::fromLatin1(inv.bytes.toBase64()), "base64");
        const QString data = buffer.GetEncoded("base64");
        r.writeInvoice(i, inv.operation, data.toLatin1());
        return Module1::Sha3HexUpper(inv.operation, data);
    });
    // The reference body is the whole document serialised as text, then encoded as UTF-8.
    built.body = r.document().ToXmlString().toUtf8();
    return built;
}

// The same through the send step's calls of today.
Built builtAsBytes(const QList<Invoice>& invoices, bool withBody)
{
    nav::Request r(nav::Operation::ManageInvoice);
    Built built = signedRequest(r, invoices, withBody,
                                [&r](int i, const Invoice& inv) { return r.addInvoice(i, inv.operation, inv.bytes); });
    // The three views of the request, raw body bytes, toUtf8 and toXml, are required to agree with
    // each other.
    built.body = r.body().toByteArray();
    EXPECT_EQ(r.toUtf8(), built.body);
    EXPECT_EQ(r.toXml(), QString::fromUtf8(built.body));
    return built;
}

// An invoice source as the send step hands its files over, one after the other.
std::function<nav::NextInvoice(int, nav::InvoiceFile&)> sourceOf(const QList<Invoice>& invoices)
{
    // The list is captured by value, so the source stays usable after the caller's list is gone.
    // Indexes are 1-based: with two invoices, calls 1 and 2 fill `file` from entries 0 and 1, and
    // call 3 answers NoMore.
    return [invoices](int i, nav::InvoiceFile& file) {
        if (i > invoices.size())
            return nav::NextInvoice::NoMore;
        file = {invoices[i - 1].operation, invoices[i - 1].bytes};
        return nav::NextInvoice::Invoice;
    };
}

// The token as the authority hands it out: encrypted with the exchange key, in base64.
QString encryptedToken()
{
    // Encrypts the plain token with AES-128 in ECB mode under the exchange key and encodes it in
    // base64; the compose test later expects the plain token back in the body.
    return QString::fromLatin1(
        navcrypto::aes128EcbEncrypt("b1aca173-d9e8-4561-9237-0511eed99eaa", Module1::XmlExchangeKey.toUtf8())
            .toBase64());
}

// The same through the send step's composition, which the processing window and the bench call.
QByteArray composedBySendStep(const QList<Invoice>& invoices)
{
    // Only the identifier and time are set here: the byte comparison in the test holds only if
    // composition itself writes the envelope, the token, compressedContent false and the rows, and
    // signs.
    nav::Request r(nav::Operation::ManageInvoice);
    r.setIdAndTimestamp("RID000000000001", "2026-12-12T09:00:00.000Z");
    EXPECT_TRUE(nav::composeManageInvoice(r, encryptedToken(), sourceOf(invoices)));
    return r.body().toByteArray();
}

// A parameter row: the name becomes the test's suffix, `state` runs after the shared state is
// filled, and withBody false also skips the compose comparison.
struct Case {
    const char* name;
    std::function<void()> state;              // changes to the shared state
    std::function<QList<Invoice>()> invoices; // made when the test runs, not when the program starts
    bool withBody = true;
};

// The fixture adds nothing; each test reads its Case through GetParam.
class RequestInBytes : public ::testing::TestWithParam<Case> {};

TEST_P(RequestInBytes, IsTheTextBuiltRequestByteForByte)
{
    // A fresh temporary root and shared state per case; the case's own state changes run
    // afterwards so they are not overwritten.
    testenv::TempRoot env(false);
    fillSharedState();
    const Case& c = GetParam();
    if (c.state)
        c.state();
    // The invoices are made once and given to both builders, so both see the same bytes.
    const QList<Invoice> invoices = c.invoices();
    const Built text = builtAsText(invoices, c.withBody);
    const Built bytes = builtAsBytes(invoices, c.withBody);
    // Equal hashes show both paths put the same base64 text into the hash input.
    EXPECT_EQ(bytes.hashes, text.hashes);
    // Sizes are asserted first: std::mismatch reads the second range as if it were at least as
    // long as the first, and the message below then reports only the offset of the first differing
    // byte instead of printing whole bodies.
    ASSERT_EQ(bytes.body.size(), text.body.size());
    EXPECT_TRUE(bytes.body == text.body)
        << "first difference at byte "
        << std::mismatch(bytes.body.begin(), bytes.body.end(), text.body.begin()).first - bytes.body.begin();
    // Composition always writes the token and the compression flag, so it can only match the
    // builds that have them.
    if (c.withBody) {
        const QByteArray composed = composedBySendStep(invoices);
        ASSERT_EQ(composed.size(), text.body.size());
        EXPECT_TRUE(composed == text.body)
            << "first difference at byte "
            << std::mismatch(composed.begin(), composed.end(), text.body.begin()).first - composed.begin();
    }
}

using Invoices = QList<Invoice>;

INSTANTIATE_TEST_SUITE_P(
    SendStep, RequestInBytes,
    ::testing::Values(
        Case{"one_small_invoice",
             {},
             [] {
                 // The smallest case: one short file under one operation.
                 return Invoices{{"CREATE", "<InvoiceData/>"}};
             }},
        Case{"three_operations",
             {},
             [] {
                 // Three operations in a row, with sizes 300, 301 and 302 that leave remainders 0,
                 // 1 and 2 when divided by three, so base64 ends with zero, two and one padding
                 // characters.
                 return Invoices{{"CREATE", invoiceOfSize(300, 1)},
                                 {"MODIFY", invoiceOfSize(301, 2)},
                                 {"STORNO", invoiceOfSize(302, 3)}};
             }},
        Case{"non_ascii_and_binary_bytes",
             {},
             [] {
                 // Besides a 5000-byte text file, nine raw bytes including zero bytes, high bytes
                 // and XML special characters; the explicit length keeps the embedded zeros.
                 return Invoices{{"CREATE", invoiceOfSize(5000, 4)},
                                 {"MODIFY", QByteArray("\x00\xFF\xFE\x80<&>\x00\xC3", 9)}};
             }},
        // Sizes around the base64 slices and with every remainder of three.
        Case{"large_invoices",
             {},
             [] {
                 // Sizes of 3 MiB plus one, 1 MiB plus two, and 48 KiB.
                 return Invoices{{"CREATE", invoiceOfSize(3 * 1024 * 1024 + 1, 5)},
                                 {"CREATE", invoiceOfSize(1024 * 1024 + 2, 6)},
                                 {"STORNO", invoiceOfSize(3 * 16 * 1024, 7)}};
             }},
        Case{"six_invoices_of_a_megabyte",
             {},
             [] {
                 Invoices six;
                 // Six files of 1 MiB each; the fourth is MODIFY, the fifth STORNO and the others
                 // CREATE.
                 for (int i = 1; i <= 6; ++i)
                     six.append({i == 4 ? "MODIFY" : i == 5 ? "STORNO" : "CREATE", invoiceOfSize(1 << 20, i)});
                 return six;
             }},
        Case{"empty_file_and_empty_operation",
             {},
             [] {
                 // An empty operation name, an empty file, and both at once.
                 return Invoices{{"", invoiceOfSize(10, 8)}, {"CREATE", ""}, {"", ""}};
             }},
        Case{"no_invoices", {}, [] { return Invoices{}; }},
        Case{"escapes_in_the_envelope",
             [] {
                 // Characters that must be escaped in element text, and the CDATA end sequence in
                 // the login, all in the envelope.
                 Module1::SwName = "A & B <C> \"D\"";
                 Module1::TechUserLogin = "x]]>y";
             },
             [] {
                 return Invoices{{"CREATE", invoiceOfSize(100, 9)}};
             }},
        Case{"envelope_larger_than_the_room_before_the_rows",
             [] { Module1::SwDevName = QString::fromUtf8("Fejlesztő ").repeated(3000); },
             [] {
                 // The case's state repeats a ten-character name 3000 times, 33000 UTF-8 bytes, so
                 // the envelope alone is far larger than these two small files.
                 return Invoices{{"CREATE", invoiceOfSize(2000, 10)}, {"MODIFY", invoiceOfSize(2001, 11)}};
             }},
        Case{"rows_without_the_rest_of_the_body",
             {},
             [] {
                 // A single row after the envelope, with neither the token nor the compression
                 // flag.
                 return Invoices{{"CREATE", invoiceOfSize(700, 12)}};
             },
             false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The authority's worked example, from the invoices' bytes.
TEST(RequestInBytesSignature, AuthorityWorkedExampleFromTheFilesBytes)
{
    testenv::TempRoot env(false);
    fillSharedState();
    // The worked example's signing key replaces the one fillSharedState set, before the envelope
    // is written.
    Module1::XmlSignKey = "ce-8f5e-215119fa7dd621DLMRHRLH2S";
    nav::Request req(nav::Operation::ManageInvoice);
    req.setIdAndTimestamp("TSTKFT1222564", "2017-12-30T18:25:45.000Z");
    req.writeEnvelope();
    QString input = req.signatureInput();
    // The files are given as raw bytes; addInvoice must encode them back to exactly the example's
    // base64 text for these hashes and the row checks below to hold.
    const QString first = req.addInvoice(1, "CREATE", QByteArray::fromBase64("QWJjZDEyMzQ="));
    const QString second = req.addInvoice(2, "MODIFY", QByteArray::fromBase64("RGNiYTQzMjE="));
    EXPECT_EQ(s(first), "4317798460962869BC67F07C48EA7E4A3AFA301513CEB87B8EB94ECF92BC220A89C480F87F0860E85E29A3B6C0463"
                        "D4F29712C5AD48104A6486CE839DC2F24CB");
    EXPECT_EQ(s(second), "A881218238933F6FFB9E167445CB4DAA9749BCF484FDE48AB7649FD25E8B634A4736A65A7C4A8E2831119F739837"
                         "E006566F97370415AAD55E268605206F2A6C");
    // The worked signature input: the envelope's part followed by both invoice hashes in order.
    req.setSignature(input + first + second);
    const QByteArray body = req.toUtf8();
    EXPECT_TRUE(body.contains("<invoiceData>QWJjZDEyMzQ=</invoiceData>"));
    EXPECT_TRUE(body.contains("<invoiceData>RGNiYTQzMjE=</invoiceData>"));
    EXPECT_TRUE(
        body.contains("<common:requestSignature cryptoType=\"SHA3-512\">60BC80609EE3B8F42FE904200A49A1921A1DADA08"
                      "D55319ACD40C59F626514B74EEA49011D372600A10DBCF8199D590DA9C2841D987308F2D83DAE17C2470C42"
                      "</common:requestSignature>"));
}

// The body is made anew from the document each time: what changes after the rows shows.
TEST(RequestInBytesSignature, BodyFollowsTheDocumentAfterTheRows)
{
    testenv::TempRoot env(false);
    fillSharedState();
    nav::Request req(nav::Operation::ManageInvoice);
    req.setIdAndTimestamp("RID000000000001", "2026-12-12T09:00:00.000Z");
    req.writeEnvelope();
    req.document().SetTextAtPath("invoiceOperations|compressedContent", "false");
    // A 40000-byte file so the rows are large compared with the envelope.
    const QString hash = req.addInvoice(1, "CREATE", invoiceOfSize(40000, 1));
    // The envelope already carries a signature over the envelope part alone, before any invoice
    // hash is added.
    const QByteArray unsigned_ = req.toUtf8();
    EXPECT_EQ(req.toUtf8(), unsigned_) << "serializing again gives the same bytes";
    req.setSignature(req.signatureInput() + hash);
    const QByteArray signed_ = req.toUtf8();
    // The signature is the same number of hex digits before and after, so signing changes the
    // bytes but not the size.
    EXPECT_EQ(signed_.size(), unsigned_.size());
    EXPECT_NE(signed_, unsigned_);
    // The body carries the signature recomputed over the envelope part and the row's hash.
    EXPECT_TRUE(signed_.contains(nav::requestSignature(req.signatureInput() + hash).toLatin1()));
    // An element written after the rows follows invoiceOperations, as in the document.
    req.document().SetTextAtPath("exchangeToken", "t");
    // The token set after the rows must appear after invoiceOperations, unlike the other tests
    // where it is set first.
    const QByteArray later = req.toUtf8();
    EXPECT_TRUE(later.contains("</software><invoiceOperations><compressedContent>false</compressedContent>"
                               "<invoiceOperation><index>1</index><invoiceOperation>CREATE</invoiceOperation>"
                               "<invoiceData>"));
    EXPECT_TRUE(later.endsWith("</invoiceData></invoiceOperation></invoiceOperations><exchangeToken>t</exchangeToken>"
                               "</ManageInvoiceRequest>"));
}

// Every other operation goes out as the document's own text.
TEST(RequestInBytesSignature, OtherOperationsAreTheDocumentsText)
{
    // The three other operations and a ManageInvoice without rows are each checked the same way.
    testenv::TempRoot env(false);
    fillSharedState();
    for (nav::Operation op : {nav::Operation::TokenExchange, nav::Operation::QueryTransactionStatus,
                              nav::Operation::QueryInvoiceCheck, nav::Operation::ManageInvoice}) {
        nav::Request req(op);
        req.setIdAndTimestamp("RID000000000001", "2026-12-12T09:00:00.000Z");
        req.writeEnvelope();
        // A transaction id with a non-ASCII letter and XML special characters tests both UTF-8
        // encoding and escaping.
        req.document().SetTextAtPath("transactionId", QString::fromUtf8("ő&<"));
        // The raw body must equal the document's serialised text encoded as UTF-8.
        EXPECT_EQ(req.body().toByteArray(), req.document().ToXmlString().toUtf8()) << s(nav::operationName(op));
    }
}

// The send step's progress comes after the envelope and after the last
// invoice; a source that stops (a file that cannot be loaded, nothing to send
// at the end) ends the composition at once, without the last progress.
TEST(ComposeManageInvoice, StagesAroundTheInvoicesAndAStoppingSourceEndsIt)
{
    testenv::TempRoot env(false);
    fillSharedState();
    // Two small files, so a third call to the source finds nothing more.
    const QList<Invoice> two = {{"CREATE", "<a/>"}, {"STORNO", "<b/>"}};
    // Stopping at 0 never happens because indexes start at 1, giving a full run; 2 stops at the
    // second file; 3 stops where the source would have answered NoMore.
    for (const int stopAt : {0, 2, 3}) {
        SCOPED_TRACE(stopAt);
        QStringList events;
        const auto source = sourceOf(two);
        nav::Request r(nav::Operation::ManageInvoice);
        // A generated identifier and time are enough here; the bytes are not compared.
        r.newIdAndTimestamp();
        const bool composed = nav::composeManageInvoice(
            r, encryptedToken(),
            [&](int i, nav::InvoiceFile& file) {
                // Each call is recorded before the decision, so the stopping call itself shows in
                // the events.
                events << "invoice " + QString::number(i);
                return i == stopAt ? nav::NextInvoice::Stop : source(i, file);
            },
            [&] { events << "stage"; });
        // A full run: progress after the envelope, three source calls of which the third finds no
        // more, and progress after the last invoice.
        QStringList expected = {"stage", "invoice 1", "invoice 2", "invoice 3", "stage"};
        if (stopAt == 0) {
            EXPECT_TRUE(composed);
            // The plain token, recovered from the encrypted one, is in the body.
            EXPECT_TRUE(r.toUtf8().contains("<exchangeToken>b1aca173-d9e8-4561-9237-0511eed99eaa</exchangeToken>"));
        } else {
            EXPECT_FALSE(composed);
            // A stop keeps the first progress and the calls up to the stopping one: stopAt 2
            // leaves "stage", "invoice 1", "invoice 2".
            expected = expected.mid(0, stopAt + 1);
        }
        EXPECT_EQ(events, expected);
    }
}

} // namespace
