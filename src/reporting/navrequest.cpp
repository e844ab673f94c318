/*
 * Builds the XML requests sent to the authority and reads the answers that come back. A Request
 * holds one operation's document. Its id and timestamp are set first, then writeEnvelope fills the
 * user, signature and software blocks. Invoice rows do not go into the document: they are written
 * as raw text into a separate buffer, and body() splices that buffer into the serialized document
 * inside invoiceOperations. composeManageInvoice pulls invoices through a callback and signs the
 * request again with their hashes appended. On the answer side, a status-200 body is parsed and
 * flattened to local element names, and the readers set their read flag only when every required
 * field was found.
 */
#include "reporting/navrequest.h"

#include "common/codec.h"
#include "common/cryptobject.h"
#include "common/module1.h"

#include "platform/fileops.h"
#include "platform/paths.h"
#include "platform/services.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <optional>

namespace nav {

QString apiNamespace()
{
    return QStringLiteral("http://schemas.nav.gov.hu/OSA/3.0/api");
}

QString commonNamespace()
{
    return QStringLiteral("http://schemas.nav.gov.hu/NTCA/1.0/common");
}

// The operation's path segment, which serviceUrl puts after the server text; a value outside the
// switch gives the empty text.
QString operationName(Operation op)
{
    switch (op) {
    case Operation::TokenExchange:
        return QStringLiteral("tokenExchange");
    case Operation::ManageInvoice:
        return QStringLiteral("manageInvoice");
    case Operation::QueryTransactionStatus:
        return QStringLiteral("queryTransactionStatus");
    case Operation::QueryInvoiceCheck:
        return QStringLiteral("queryInvoiceCheck");
    case Operation::QueryTransactionList:
        return QStringLiteral("queryTransactionList");
    }
    return {};
}

QString rootName(Operation op)
{
    switch (op) {
    case Operation::TokenExchange:
        return QStringLiteral("TokenExchangeRequest");
    case Operation::ManageInvoice:
        return QStringLiteral("ManageInvoiceRequest");
    case Operation::QueryTransactionStatus:
        return QStringLiteral("QueryTransactionStatusRequest");
    case Operation::QueryInvoiceCheck:
        return QStringLiteral("QueryInvoiceCheckRequest");
    case Operation::QueryTransactionList:
        return QStringLiteral("QueryTransactionListRequest");
    }
    return {};
}

// Nothing is inserted between the two parts, so the server text must already end with its
// separator.
QString serviceUrl(const QString& server, Operation op)
{
    return server + operationName(op);
}

QString timestampText(const QDateTime& utc)
{
    // Milliseconds are always written as ".000" and the "Z" is literal, so the caller must pass a
    // UTC time: 12:34:56.789 UTC is written as "…T12:34:56.000Z".
    return utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'.000Z'"));
}

QString compactTimestamp(const QDateTime& utc)
{
    // The fourteen-digit form that goes into the request signature's input.
    return utc.toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString compactTimestamp(const QString& timestampText)
{
    // A parseable text is converted to UTC first, so a text with an offset gives the UTC digits.
    QDateTime t = QDateTime::fromString(timestampText, Qt::ISODateWithMs);
    if (t.isValid())
        return compactTimestamp(t.toUTC());
    // Fallback for text that does not parse: the first 14 ASCII digits in order are kept, so
    // "ab1-2" gives "12" and anything after the fourteenth digit is dropped.
    QString digits;
    for (const QChar c : timestampText) {
        if (c.isDigit() && c.unicode() < 128 && digits.size() < 14)
            digits += c;
    }
    return digits;
}

QString passwordHash(const QString& password)
{
    CryptObject crypt;
    crypt.SetHashAlgorithm(QStringLiteral("sha512"));
    crypt.SetOutputEncoding(QStringLiteral("hex"));
    return crypt.HashText(password);
}

// The hash is produced in lowercase hex and then uppercased, so the signature is always uppercase
// hex.
QString requestSignature(const QString& input)
{
    CryptObject crypt;
    crypt.SetOutputEncoding(QStringLiteral("hexlower"));
    crypt.SetHashAlgorithm(QStringLiteral("sha3-512"));
    return crypt.HashText(input).toUpper();
}

// The operation text and the base64 data are hashed as one UTF-8 input. The data is read where it
// lies in the row buffer, without a copy.
QString invoiceHash(const QString& operation, QByteArrayView base64Data)
{
    // Sha3HexUpper, reading the invoice's base64 where it already is.
    CryptObject crypt;
    crypt.SetOutputEncoding(QStringLiteral("hexlower"));
    crypt.SetHashAlgorithm(QStringLiteral("sha3-512"));
    return crypt.hashUtf8({QByteArrayView(operation.toUtf8()), base64Data}).toUpper();
}

// ---- the request document ----

Request::Request(Operation op) : m_op(op)
{
    m_doc.SetRootName(rootName(op));
    // The two namespace attributes are added in a different order for the token exchange than for
    // the other operations, and the serialized text keeps that order.
    if (op == Operation::TokenExchange) {
        m_doc.AddAttr(QStringLiteral("xmlns:common"), commonNamespace());
        m_doc.AddAttr(QStringLiteral("xmlns"), apiNamespace());
    } else {
        m_doc.AddAttr(QStringLiteral("xmlns"), apiNamespace());
        m_doc.AddAttr(QStringLiteral("xmlns:common"), commonNamespace());
    }
}

void Request::newIdAndTimestamp()
{
    // The id and timestamp come from one UTC instant, so the header timestamp and the compact form
    // used for signing always agree.
    m_requestId = Module1::NewRequestId();
    const QDateTime utc = Module1::LocalToUtc(platform::services().now());
    m_timestamp = timestampText(utc);
    m_compact = compactTimestamp(utc);
    writeIdAndTimestamp();
}

void Request::setIdAndTimestamp(const QString& requestId, const QString& timestampText)
{
    m_requestId = requestId;
    m_timestamp = timestampText;
    // The given timestamp text is written as it is; only the compact form is derived, so the
    // signature matches the header that was written.
    m_compact = compactTimestamp(timestampText);
    writeIdAndTimestamp();
}

void Request::writeIdAndTimestamp()
{
    // With m_haveId set, writeEnvelope keeps this id. The module-wide copies always follow the
    // last request whose id was written.
    m_haveId = true;
    m_doc.SetTextAtPath(QStringLiteral("common:header|common:requestId"), m_requestId);
    m_doc.SetTextAtPath(QStringLiteral("common:header|common:timestamp"), m_timestamp);
    Module1::RequestId = m_requestId;
    Module1::RequestTimestamp = m_timestamp;
}

void Request::writeEnvelope()
{
    // A request that has no id yet gets a fresh one here, so the envelope is never signed without
    // an id.
    if (!m_haveId)
        newIdAndTimestamp();
    m_doc.SetTextAtPath(QStringLiteral("common:header|common:requestVersion"), Module1::RequestVersion);
    m_doc.SetTextAtPath(QStringLiteral("common:header|common:headerVersion"), Module1::HeaderVersion);
    m_doc.SetTextAtPath(QStringLiteral("common:user|common:login"), Module1::TechUserLogin);
    m_doc.SetAttrAtPath(QStringLiteral("common:user|common:passwordHash"), 1, QStringLiteral("cryptoType"),
                        QStringLiteral("SHA-512"));
    m_doc.SetTextAtPath(QStringLiteral("common:user|common:passwordHash"), passwordHash(Module1::TechUserPassword));
    m_doc.SetTextAtPath(QStringLiteral("common:user|common:taxNumber"), Module1::TaxNumber);
    m_doc.SetAttrAtPath(QStringLiteral("common:user|common:requestSignature"), 1, QStringLiteral("cryptoType"),
                        QStringLiteral("SHA3-512"));
    // This signature covers only the id, timestamp and key. composeManageInvoice replaces it once
    // the invoice hashes are known.
    setSignature(signatureInput());
    m_doc.SetTextAtPath(QStringLiteral("software|softwareId"), Module1::SwId);
    m_doc.SetTextAtPath(QStringLiteral("software|softwareName"), Module1::SwName);
    m_doc.SetTextAtPath(QStringLiteral("software|softwareOperation"), Module1::SwOperation);
    m_doc.SetTextAtPath(QStringLiteral("software|softwareMainVersion"), Module1::SwMainVersion);
    m_doc.SetTextAtPath(QStringLiteral("software|softwareDevName"), Module1::SwDevName);
    m_doc.SetTextAtPath(QStringLiteral("software|softwareDevContact"), Module1::SwDevEmail);
    m_doc.SetTextAtPath(QStringLiteral("software|softwareDevCountryCode"), Module1::SwDevCountry);
    m_doc.SetTextAtPath(QStringLiteral("software|softwareDevTaxNumber"), Module1::SwDevTaxNumber);
}

QString Request::signatureInput() const
{
    // Concatenated with no separators: request id, then compact timestamp, then key.
    return m_requestId + m_compact + Module1::XmlSignKey;
}

void Request::setSignature(const QString& input)
{
    m_doc.SetTextAtPath(QStringLiteral("common:user|common:requestSignature"), requestSignature(input));
}

void Request::writeInvoice(int i, const QString& operation, QByteArrayView base64Data)
{
    // i is the 1-based row number; j is the zero-based row index, and k selects the row's three
    // children in order. Unlike addInvoice, this writes into the document itself.
    m_doc.SetIndexJ(i - 1);
    m_doc.SetIndexK(0);
    m_doc.SetTextAtIndexedPath(QStringLiteral("invoiceOperations|invoiceOperation[j]|index[k]"), 1, QString::number(i));
    m_doc.SetIndexK(1);
    m_doc.SetTextAtIndexedPath(QStringLiteral("invoiceOperations|invoiceOperation[j]|invoiceOperation[k]"), 1,
                               operation);
    m_doc.SetIndexK(2);
    m_doc.setUtf8TextAtIndexedPath(QStringLiteral("invoiceOperations|invoiceOperation[j]|invoiceData[k]"), 1,
                                   base64Data);
}

namespace {

// Room for the serialized document before the rows; a larger one is joined by copying.
constexpr qsizetype headRoom = 16 * 1024;
// The self-closed form the component writes for an empty invoiceData. appendInvoice splits its
// template row around it.
constexpr QByteArrayView emptyData = "<invoiceData/>";

} // namespace

QString Request::addInvoice(int i, const QString& operation, const QByteArray& fileBytes)
{
    // Base64 length is 4·ceil(n/3): a 10-byte file takes 4·(12/3) = 16 characters. The encoder
    // cannot fail, so the optional always holds a hash.
    return *appendInvoice(i, operation, 4 * ((fileBytes.size() + 2) / 3), [&fileBytes](char* out) {
        codec::base64EncodeInto(out, fileBytes);
        return true;
    });
}

std::optional<QString> Request::addInvoiceFile(int i, const QString& operation, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    // A file whose size is not known beforehand is not sent as empty.
    char probe = 0;
    // A size of zero while a byte can still be read means the size cannot be trusted, and the file
    // is refused.
    if (size == 0 && file.read(&probe, 1) != 0)
        return std::nullopt;
    return appendInvoice(i, operation, 4 * ((size + 2) / 3), [&file, size](char* out) {
        // Whole groups of three bytes a block, so that the blocks' texts join
        // into the text of the whole file.
        constexpr qint64 block = 3 * 16 * 1024;
        QByteArray bytes(block, Qt::Uninitialized);
        for (qint64 done = 0; done < size;) {
            const qint64 wanted = std::min(block, size - done);
            // A short read makes encoding fail, and appendInvoice drops the half-written row.
            if (file.read(bytes.data(), wanted) != wanted)
                return false;
            out += codec::base64EncodeInto(out, QByteArrayView(bytes).first(wanted));
            done += wanted;
        }
        // A file that grew while it was read is not sent cut.
        return file.read(bytes.data(), 1) == 0;
    });
}

std::optional<QString> Request::appendInvoice(int i, const QString& operation, qsizetype dataSize,
                                              const std::function<bool(char*)>& encode)
{
    // The small rows as the component writes them, so they read exactly like writeInvoice's.
    XmlNode row;
    row.SetRootName(QStringLiteral("invoiceOperation"));
    row.SetTextAtPath(QStringLiteral("index"), QString::number(i));
    row.SetTextAtPath(QStringLiteral("invoiceOperation"), operation);
    row.SetTextAtPath(QStringLiteral("invoiceData"), QString());
    const QByteArray rowXml = row.toXmlBytes();
    // The template row is taken from "<invoiceOperation>" on, which skips anything the serializer
    // writes before it.
    const QByteArrayView rowText = QByteArrayView(rowXml).sliced(rowXml.indexOf("<invoiceOperation>"));
    const qsizetype dataAt = rowText.lastIndexOf(emptyData);
    // Makes sure invoiceOperations exists in the document, so that body() finds a place for the
    // rows.
    m_doc.SetTextAtPath(QStringLiteral("invoiceOperations"), QString());

    // The first row starts after headRoom free bytes. body() can then copy the document's head in
    // front of the rows without moving them.
    if (m_rowsEnd == 0)
        m_rowsEnd = headRoom;
    // Doubling, with room for what body() appends: few copies while invoices are added.
    const qsizetype needed = m_rowsEnd + rowText.size() + dataSize;
    // Capacity grows to the larger of needed + 4096 and twice the current capacity: with 100000
    // reserved and 150000 needed, 200000 is reserved.
    if (m_rows.capacity() < needed + 4096)
        m_rows.reserve(std::max(needed + 4096, 2 * m_rows.capacity()));
    // Cuts off the closing text an earlier body() call appended, so invoices can still be added
    // after the body was built.
    m_rows.resize(m_rowsEnd);
    m_rows.append(rowText.first(dataAt));
    QString hash;
    if (dataSize == 0) {
        m_rows.append(emptyData);
        hash = invoiceHash(operation, {});
    } else {
        m_rows.append("<invoiceData>");
        const qsizetype at = m_rows.size();
        m_rows.resize(at + dataSize);
        // The encoder writes straight into the buffer. On failure the buffer goes back to the
        // previous rows' end and m_rowsEnd is not moved, so no part of the row stays.
        if (!encode(m_rows.data() + at)) {
            m_rows.resize(m_rowsEnd);
            return std::nullopt;
        }
        hash = invoiceHash(operation, QByteArrayView(m_rows).sliced(at, dataSize));
        m_rows.append("</invoiceData>");
    }
    // The template's text after the empty invoiceData, i.e. the row's closing tags.
    m_rows.append(rowText.sliced(dataAt + emptyData.size()));
    m_rowsEnd = m_rows.size();
    return hash;
}

QByteArrayView Request::body() const
{
    QByteArray xml = m_doc.toXmlBytes();
    // Without added rows, the serialized document is the whole body.
    if (m_rowsEnd == 0) {
        m_serialized = std::move(xml);
        return m_serialized;
    }
    // The rows go at the end of invoiceOperations; no other "<" stands unescaped in the text.
    QByteArray before;
    QByteArrayView after;
    const qsizetype close = xml.indexOf("</invoiceOperations>");
    const QByteArrayView empty = "<invoiceOperations/>";
    // The serializer may write the element with a closing tag or self-closed; both cases are
    // handled, and the self-closed one is reopened.
    const qsizetype emptyAt = close < 0 ? xml.indexOf(empty) : -1;
    if (close < 0 && emptyAt < 0) {
        m_serialized = std::move(xml); // not reached: addInvoice made the element
        return m_serialized;
    }
    if (close >= 0) {
        before = xml.first(close);
        after = QByteArrayView(xml).sliced(close);
    } else {
        before = xml.first(emptyAt) + "<invoiceOperations>";
        after = QByteArrayView(xml).sliced(emptyAt + empty.size());
    }
    // The buffer goes back to the rows' end before the document tail is appended, so repeated
    // calls do not pile up tails.
    m_rows.resize(m_rowsEnd);
    if (close < 0)
        m_rows.append("</invoiceOperations>");
    m_rows.append(after);
    // A head larger than the reserved room does not fit in front of the rows, so head and rows are
    // copied into m_serialized.
    if (before.size() > headRoom) {
        m_serialized = before;
        m_serialized.append(QByteArrayView(m_rows).sliced(headRoom));
        return m_serialized;
    }
    // The head is copied to the end of the reserved room, which makes head, rows and tail one
    // contiguous run. The returned view points into m_rows and holds only until the buffer
    // changes.
    char* start = m_rows.data() + headRoom - before.size();
    std::memcpy(start, before.constData(), static_cast<size_t>(before.size()));
    return QByteArrayView(start, m_rows.constData() + m_rows.size() - start);
}

QString Request::serviceAddress() const
{
    return serviceUrl(Module1::NavServer, m_op);
}

bool composeManageInvoice(Request& request, const QString& encryptedToken,
                          const std::function<NextInvoice(int, InvoiceFile&)>& next, const std::function<void()>& stage)
{
    // Envelope first, so the id exists before the token, the content flag and the numbered
    // invoices are written.
    request.writeEnvelope();
    if (stage)
        stage();
    XmlNode& doc = request.document();
    doc.SetTextAtPath(QStringLiteral("exchangeToken"),
                      Module1::AesDecryptToken(encryptedToken, Module1::XmlExchangeKey));
    doc.SetTextAtPath(QStringLiteral("invoiceOperations|compressedContent"), QStringLiteral("false"));
    // Each invoice's hash is appended in index order: with two invoices the input is id + compact
    // timestamp + key + hash1 + hash2.
    QString signatureInput = request.signatureInput();
    for (int i = 1;; ++i) {
        InvoiceFile file;
        // Stop gives false without the final signature; NoMore ends the loop. Rows added before a
        // failure stay in the request.
        const NextInvoice answer = next(i, file);
        if (answer == NextInvoice::Stop)
            return false;
        if (answer == NextInvoice::NoMore)
            break;
        // An empty path means the bytes are already in memory; otherwise the file is read as it is
        // encoded.
        if (file.path.isEmpty()) {
            signatureInput += request.addInvoice(i, file.operation, file.bytes);
            continue;
        }
        const std::optional<QString> hash = request.addInvoiceFile(i, file.operation, file.path);
        if (!hash)
            return false;
        signatureInput += *hash;
    }
    if (stage)
        stage();
    request.setSignature(signatureInput);
    return true;
}

void composeTransactionList(Request& request, int page, const QDateTime& fromUtc, const QDateTime& toUtc)
{
    XmlNode& doc = request.document();
    doc.SetTextAtPath(QStringLiteral("page"), QString::number(page));
    // Both ends of the range are converted to UTC before they are formatted, whatever zone they
    // arrive in.
    doc.SetTextAtPath(QStringLiteral("insDate|dateTimeFrom"), timestampText(fromUtc.toUTC()));
    doc.SetTextAtPath(QStringLiteral("insDate|dateTimeTo"), timestampText(toUtc.toUTC()));
}

void composeTransactionStatus(Request& request, const QString& transactionId, bool original)
{
    XmlNode& doc = request.document();
    doc.SetTextAtPath(QStringLiteral("transactionId"), transactionId);
    doc.SetTextAtPath(QStringLiteral("returnOriginalRequest"),
                      original ? QStringLiteral("true") : QStringLiteral("false"));
}

// ---- the answer ----

Answer readAnswer(int status, const QString& errorText, const QString& responseText)
{
    Answer a;
    a.status = status;
    // Any status other than 200 keeps only the error text; nothing is parsed and responseText
    // stays empty.
    if (status != 200) {
        a.errorText = errorText;
        return a;
    }
    a.responseText = responseText;
    a.parsed = a.document.ParseXmlString(responseText);
    return a;
}

bool saveAnswer(const Answer& answer, const QString& fileName)
{
    const QString path = platform::rootFile(fileName);
    // An answer that did not parse is saved as its raw text instead.
    if (answer.parsed)
        return answer.document.WriteXmlFile(path);
    return platform::writeFileChecked(path, answer.responseText.toUtf8());
}

QString localName(const QString& name)
{
    // The text up to the first colon is the prefix, so "ns2:funcCode" gives "funcCode"; a name
    // without a colon is returned unchanged.
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return name;
    QString local = name;
    local.remove(name.left(colon + 1), Qt::CaseSensitive);
    return local;
}

QList<QPair<QString, QString>> localElements(const XmlNode& answer)
{
    QList<QPair<QString, QString>> elements;
    XmlNode walker = answer.GetSelf();
    TraversalState state;
    // Visits the elements in traversal order, pairing each local name with its text.
    while (walker.StepTraversal(state) != 0)
        elements.append({localName(walker.NodeName()), walker.NodeText()});
    return elements;
}

void stripPrefixes(const XmlNode& answer, XmlNode& scratch)
{
    XmlNode walker = answer.GetSelf();
    TraversalState state;
    // Each element is written into scratch under its local name as a path, so fields can be read
    // without knowing the answer's prefixes.
    while (walker.StepTraversal(state) != 0)
        scratch.SetTextAtPath(localName(walker.NodeName()), walker.NodeText());
}

QString readField(const XmlNode& scratch, const QString& field)
{
    // funcCode and message are searched for under the result element; any other field is searched
    // for from the child of its own name. A missing anchor gives the empty text.
    const bool underResult = field == QLatin1String("funcCode") || field == QLatin1String("message");
    const XmlNode anchor = scratch.FindChildByTag(underResult ? QStringLiteral("result") : field);
    const XmlNode from = anchor.GetSelf();
    XmlNode found = anchor.GetSelf();
    if (from.isNull() || !found.SearchForTag2(from, field))
        return {};
    return found.content();
}

namespace {

std::optional<int> wholeNumber(const QString& text)
{
    // Surrounding blanks are trimmed. Text that is not a number gives no value, so a missing field
    // is told apart from zero.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<bool> truthValue(const QString& text)
{
    // Only "true", "1", "false" and "0" are read; any other text gives no value.
    const QString t = text.trimmed();
    if (t == QLatin1String("true") || t == QLatin1String("1"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("0"))
        return false;
    return std::nullopt;
}

bool answeredOk(const Answer& answer)
{
    if (!answer.answered() || !answer.parsed)
        return false;
    // The first funcCode in document order decides.
    for (const auto& [name, text] : localElements(answer.document))
        if (name == QLatin1String("funcCode"))
            return text.trimmed() == QLatin1String("OK");
    return false;
}

} // namespace

TransactionList readTransactionList(const Answer& answer)
{
    TransactionList list;
    if (!answeredOk(answer))
        return list;
    std::optional<int> current;
    std::optional<int> available;
    // Per transaction: transactionId, insDate, itemCount and technicalAnnulment must all be there.
    QList<int> seen;
    bool inList = false;
    for (const auto& [name, text] : localElements(answer.document)) {
        if (name == QLatin1String("transactionListResult")) {
            inList = true;
            continue;
        }
        // Before transactionListResult, only the first timestamp met is kept.
        if (!inList) {
            if (name == QLatin1String("timestamp") && !list.timestamp.isValid())
                list.timestamp = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs).toUTC();
            continue;
        }
        if (name == QLatin1String("currentPage")) {
            current = wholeNumber(text);
        } else if (name == QLatin1String("availablePage")) {
            available = wholeNumber(text);
        } else if (name == QLatin1String("transaction")) {
            list.transactions.append(ListedTransaction{});
            seen.append(0);
        } else if (!list.transactions.isEmpty()) {
            ListedTransaction& t = list.transactions.last();
            if (name == QLatin1String("transactionId")) {
                t.transactionId = text.trimmed();
                seen.last() |= 1;
            } else if (name == QLatin1String("requestStatus")) {
                t.requestStatus = text.trimmed();
            } else if (name == QLatin1String("insCusUser")) {
                t.insCusUser = text.trimmed();
            } else if (name == QLatin1String("insDate")) {
                t.insDate = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs).toUTC();
                if (t.insDate.isValid())
                    seen.last() |= 2;
            } else if (name == QLatin1String("itemCount")) {
                const std::optional<int> n = wholeNumber(text);
                t.itemCount = n.value_or(0);
                if (n && *n >= 1)
                    seen.last() |= 4;
            } else if (name == QLatin1String("technicalAnnulment")) {
                const std::optional<bool> b = truthValue(text);
                t.technicalAnnulment = b.value_or(false);
                if (b)
                    seen.last() |= 8;
            }
        }
    }
    // The transactions read so far are returned even on failure, but read stays false, so callers
    // must check read.
    if (!current || !available || *current < 0 || *available < 0)
        return list;
    for (int flags : seen)
        if (flags != 15)
            return list;
    list.currentPage = *current;
    list.availablePage = *available;
    list.read = true;
    return list;
}

SentInvoices readSentInvoices(const Answer& answer)
{
    SentInvoices sent;
    if (!answeredOk(answer))
        return sent;
    for (const auto& [name, text] : localElements(answer.document)) {
        // Each processingResult starts an invoice, and the fields that follow fill it; fields
        // before the first one are ignored.
        if (name == QLatin1String("processingResult")) {
            sent.invoices.append(SentInvoice{});
            continue;
        }
        if (sent.invoices.isEmpty())
            continue;
        SentInvoice& invoice = sent.invoices.last();
        if (name == QLatin1String("index")) {
            invoice.index = wholeNumber(text).value_or(0);
        } else if (name == QLatin1String("invoiceStatus")) {
            invoice.invoiceStatus = text.trimmed();
        } else if (name == QLatin1String("compressedContentIndicator")) {
            invoice.compressed = truthValue(text).value_or(false);
        } else if (name == QLatin1String("originalRequest")) {
            const std::optional<QByteArray> data = codec::base64Decode(text.toLatin1());
            // One undecodable originalRequest discards the whole answer, and read stays false.
            if (!data)
                return {};
            invoice.data = *data;
            invoice.hasData = true;
        }
    }
    // A missing or unreadable index counts as 0, so any such invoice discards the whole answer.
    for (const SentInvoice& invoice : sent.invoices)
        if (invoice.index < 1)
            return {};
    sent.read = true;
    return sent;
}

bool isFailedAnswer(Operation op, const QString& funcCode)
{
    // An empty code always fails. For the transaction status query only "ERROR" fails; every other
    // operation needs exactly "OK".
    if (funcCode.isEmpty())
        return true;
    if (op == Operation::QueryTransactionStatus)
        return funcCode == QLatin1String("ERROR");
    return funcCode != QLatin1String("OK");
}

} // namespace nav
