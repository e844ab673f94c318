#pragma once

// The request envelope every call to the authority's invoice interface
// carries, its signing, one transport attempt and the reading of the answer.
// The operation handlers build the body and place their log lines between
// the stages.

#include "common/xmlnode.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

namespace platform {
class HttpRequest;
}

namespace nav {

enum class Operation { TokenExchange, ManageInvoice, QueryTransactionStatus, QueryInvoiceCheck, QueryTransactionList };

QString apiNamespace();    // http://schemas.nav.gov.hu/OSA/3.0/api
QString commonNamespace(); // http://schemas.nav.gov.hu/NTCA/1.0/common

// "tokenExchange", "manageInvoice", "queryTransactionStatus", "queryInvoiceCheck", "queryTransactionList".
QString operationName(Operation op);
// "TokenExchangeRequest" and so on.
QString rootName(Operation op);
// The service address followed directly by the operation name; nothing is added between.
QString serviceUrl(const QString& server, Operation op);

// "yyyy-MM-ddTHH:mm:ss.000Z" of a UTC time.
QString timestampText(const QDateTime& utc);
// The same instant as fourteen digits, yyyyMMddHHmmss.
QString compactTimestamp(const QDateTime& utc);
// A typed timestamp text ("2021-02-12T09:13:47.974Z") brought into the fourteen
// digits; a text that does not read as a time gives its first fourteen digits.
QString compactTimestamp(const QString& timestampText);

// Upper-case hexadecimal SHA-512 of the password's UTF-8 bytes.
QString passwordHash(const QString& password);
// Upper-case hexadecimal SHA3-512 of the signature input.
QString requestSignature(const QString& input);
// An invoice's part of the signature input, Sha3HexUpper(operation, base64
// text), for a base64 text that is already bytes.
QString invoiceHash(const QString& operation, QByteArrayView base64Data);

// One request document. Built in stages so that a handler can place its
// progress steps between them:
//   Request r(op); r.newIdAndTimestamp(); r.writeEnvelope(); <body>; [r.setSignature(...)]; post(r).
class Request {
public:
    // The root element, named after the operation, with its namespace attributes in the operation's order.
    explicit Request(Operation op);

    // A new request identifier (NewRequestId) and the timestamp of the current
    // local time brought to UTC; both go into the header and into
    // Module1::RequestId and Module1::RequestTimestamp.
    void newIdAndTimestamp();
    // The same with given values (test mode): the timestamp text is written
    // as given and read into the compact form for the signature.
    void setIdAndTimestamp(const QString& requestId, const QString& timestampText);
    // The rest of the header, the user block (password hash, tax number and
    // the signature of the base input) and the software block, all from the
    // shared state, values unchanged. Makes a new identifier first when none
    // was made.
    void writeEnvelope();

    // RequestId & compact timestamp & XmlSignKey.
    QString signatureInput() const;
    // Replaces the signature's text with the SHA3-512 of a longer input (the
    // base input followed by one hash per invoice).
    void setSignature(const QString& input);

    // The three rows of invoice i (counted from 1) under invoiceOperations:
    // index, invoiceOperation and invoiceData, the latter as the given base64 text.
    void writeInvoice(int i, const QString& operation, QByteArrayView base64Data);
    // The same rows from the invoice file's bytes, after the rows already
    // added: the base64 is made once, straight into the request's bytes, and
    // hashed there. Returns the invoice's part of the signature input
    // (invoiceHash). These rows are kept as bytes beside the document, so
    // document() does not show them; toXml() and body() do.
    QString addInvoice(int i, const QString& operation, const QByteArray& fileBytes);
    // The same from the file itself, read in blocks as it is encoded, so that
    // its bytes are never held whole beside their base64; nothing when the
    // file cannot be read to its end (the request then must not go out).
    std::optional<QString> addInvoiceFile(int i, const QString& operation, const QString& path);

    Operation operation() const { return m_op; }
    QString requestId() const { return m_requestId; }
    QString timestamp() const { return m_timestamp; }
    QString compact() const { return m_compact; }
    // The handle on the root, for the body.
    XmlNode& document() { return m_doc; }
    const XmlNode& document() const { return m_doc; }
    QString toXml() const { return QString::fromUtf8(body()); }
    // The serialized request as UTF-8 bytes.
    QByteArray toUtf8() const { return body().toByteArray(); }
    // The same bytes where the request keeps them: valid until the request
    // changes or is serialized again. The body the transport sends.
    QByteArrayView body() const;
    // NavServer & the operation name.
    QString serviceAddress() const;

private:
    void writeIdAndTimestamp();
    // The rows of invoice i with room for `dataSize` base64 characters, which
    // encode(at) writes at m_rows[at]; false from it leaves the rows as they were.
    std::optional<QString> appendInvoice(int i, const QString& operation, qsizetype dataSize,
                                         const std::function<bool(char*)>& encode);

    Operation m_op;
    XmlNode m_doc;
    QString m_requestId;
    QString m_timestamp;
    QString m_compact;
    bool m_haveId = false;
    // The rows of addInvoice behind a gap, into which body() writes the
    // serialized document before them; what follows them is appended there.
    mutable QByteArray m_rows;
    qsizetype m_rowsEnd = 0;
    mutable QByteArray m_serialized;
};

// One invoice as the send step hands it to the request: its operation and its
// file's bytes, or the file's path, read only as it is encoded.
struct InvoiceFile {
    QString operation;
    QByteArray bytes;
    QString path = {};
};

// What the send step's source says when asked for the next invoice; Stop
// keeps the request from going out (a file that cannot be loaded, nothing to send).
enum class NextInvoice { Invoice, NoMore, Stop };

// The manageInvoice request from the invoice files' bytes, on a request whose
// identifier and timestamp are set: the envelope, the exchange token decrypted
// with the exchange key, uncompressed content, invoice i for each Invoice
// answer of next(i, file) (i counted from 1), and the signature over them all.
// Its body() is then what the transport is handed. `stage` runs after the
// envelope and after the last invoice, where the send step shows progress.
// False when next() stopped it or an invoice's file could not be read: the
// request then lacks its invoices' signature and must not go out.
bool composeManageInvoice(Request& request, const QString& encryptedToken,
                          const std::function<NextInvoice(int, InvoiceFile&)>& next,
                          const std::function<void()>& stage = {});

// The longest insDate window the authority lists in one request.
constexpr int transactionListMaxDays = 35;

// The queryTransactionList body on a request with its envelope: the page
// (from 1) of the transactions taken between the two UTC times, both included.
void composeTransactionList(Request& request, int page, const QDateTime& fromUtc, const QDateTime& toUtc);
// The queryTransactionStatus body; with `original` the answer carries each
// invoice's data as it was sent.
void composeTransactionStatus(Request& request, const QString& transactionId, bool original);

// The outcome of one transport attempt.
struct Answer {
    int status = 0;       // HTTP status; 0 when the transport failed
    QString errorText;    // why the transport failed (status 0)
    QString responseText; // the answer's text (status 200 only)
    XmlNode document;     // the parsed answer (status 200 and parsed)
    bool parsed = false;
    bool reachedServer = false; // the request went out: the server may hold it

    bool answered() const { return status == 200; }
};

// Reads what one attempt brought: only status 200 counts, and then the text is parsed.
Answer readAnswer(int status, const QString& errorText, const QString& responseText);

namespace detail {
template <class Http, class SendBody> Answer postWith(Http& http, const QString& url, SendBody send)
{
    http.Open(QStringLiteral("Post"), url, false);
    http.SetRequestHeader(QStringLiteral("Content-Type"), QStringLiteral("application/xml"));
    http.SetRequestHeader(QStringLiteral("Accept"), QStringLiteral("application/XML"));
    send();
    const int status = http.Status();
    Answer answer = status != 200 ? readAnswer(status, http.ErrorText(), QString())
                                  : readAnswer(status, QString(), http.ResponseText());
    answer.reachedServer = http.RequestStarted();
    return answer;
}
} // namespace detail

// One attempt on any object with the request object's calls (tests hand in a fake).
template <class Http> Answer post(Http& http, const QString& url, const QString& body)
{
    return detail::postWith(http, url, [&] { http.Send(body); });
}
// The same with a body that is already UTF-8, sent as it is.
template <class Http> Answer postUtf8(Http& http, const QString& url, QByteArrayView body)
{
    return detail::postWith(http, url, [&] { http.sendUtf8(body); });
}
// One attempt with the request's bytes, the way every operation sends.
template <class Http> Answer postRequest(Http& http, const Request& request)
{
    return postUtf8(http, request.serviceAddress(), request.body());
}

// One attempt to NavServer & the operation name with a new request object.
Answer post(const Request& request);
// The same on a given request object (the status query keeps one for all its attempts).
Answer post(platform::HttpRequest& http, const Request& request);

// Logs an attempt that brought no status 200: "Státusz:" and the status, and
// for a failed transport (status 0) its reason on a line of its own.
void logNoAnswer(const Answer& answer);

// Saves the answer under the root folder ("av.xml", "do.xml"): the parsed
// document, or the text as it came when it could not be parsed.
bool saveAnswer(const Answer& answer, const QString& fileName);

// One transaction of a transaction list answer.
struct ListedTransaction {
    QString transactionId;
    QString requestStatus;
    QDateTime insDate; // UTC
    bool technicalAnnulment = false;
    int itemCount = 0;
    QString insCusUser; // the technical user who posted it
};

// A queryTransactionList answer; `read` is false for anything but an OK
// answer that holds its pages and whole transactions.
struct TransactionList {
    bool read = false;
    int currentPage = 0;
    int availablePage = 0;
    QDateTime timestamp; // the answer's header time: the authority's clock, UTC; invalid when unreadable
    QList<ListedTransaction> transactions;
};
TransactionList readTransactionList(const Answer& answer);

// One invoice of a queryTransactionStatus answer asked with returnOriginalRequest.
struct SentInvoice {
    int index = 0;
    QString invoiceStatus;
    bool compressed = false;
    bool hasData = false;
    QByteArray data; // the invoice data as sent, decoded
};

// The processing results of a queryTransactionStatus answer; `read` is false
// for anything but an OK answer whose results have a usable index and
// readable data.
struct SentInvoices {
    bool read = false;
    QList<SentInvoice> invoices;
};
SentInvoices readSentInvoices(const Answer& answer);

// The name without its prefix: the prefix is the name up to and including its
// first ":", and every occurrence of it is removed.
QString localName(const QString& name);
// Every element of the answer in document order, the root included, as (local name, text).
QList<QPair<QString, QString>> localElements(const XmlNode& answer);
// Copies every element of the answer under its local name as a direct child of
// the scratch root; a later element of the same local name replaces the text
// of the earlier one. The scratch may already hold an earlier answer.
void stripPrefixes(const XmlNode& answer, XmlNode& scratch);
// A field of the scratch: the first element with that name from the anchor on,
// the anchor being `result` for funcCode and message, the field itself
// otherwise. Empty when missing.
QString readField(const XmlNode& scratch, const QString& field);
// Whether the funcCode makes the answer a failed one. An empty funcCode (no
// `result`, or an answer that could not be read) always does.
bool isFailedAnswer(Operation op, const QString& funcCode);

} // namespace nav
