/*
 * Plays the tax authority's invoice service for tests, as an HTTP server on the local machine. Its
 * handler reads each POSTed request with libxml2 and checks it in turn: shape, schema,
 * credentials, signature, timestamp and request-id uniqueness. It then answers with XML built by
 * AnswerXml. Tests steer it through Replies scripted per operation, TransactionPlans that give
 * each invoice a sequence of statuses, paging modes and a settable clock. They read back every
 * request received, together with the answer it got. Users, tokens, transactions, scripts and
 * plans are kept in members that the setters, readers and handle guard with m_mutex. The file also
 * signs hand-built requests and writes a taxpayer and a software row into a program database.
 */
#include "support/testauthority.h"

#include "support/localserver.h"
#include "support/navcrypto.h"
#include "support/testenv.h"

#include "platform/fakeservices.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace testauthority {
namespace {

// A request path is this prefix followed by an operation's name, for example
// "/invoiceService/v3/manageInvoice".
const QString kServicePath = QStringLiteral("/invoiceService/v3/");

// The root element each operation's request must have. Unknown gives an empty name, which no
// request root equals.
QString rootOf(Operation op)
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
    case Operation::Unknown:
        break;
    }
    return {};
}

QString answerRootOf(Operation op)
{
    QString root = rootOf(op);
    // For example, "ManageInvoiceRequest" becomes "ManageInvoiceResponse".
    root.replace(QLatin1String("Request"), QLatin1String("Response"));
    return root;
}

QString randomText(int length, const char* alphabet)
{
    // Each character is drawn on its own, uniformly, from the alphabet.
    const int n = static_cast<int>(std::strlen(alphabet));
    QString out;
    for (int i = 0; i < length; ++i)
        out += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(n)]);
    return out;
}

const char* const kUpperAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// --- Reading requests with libxml2 (under navschema::lock())

bool isElement(xmlNodePtr n, const char* ns, const char* name)
{
    // Elements are matched by namespace URI and local name, so any prefix the client chose is
    // accepted. An element without a namespace never matches.
    return n && n->type == XML_ELEMENT_NODE && n->ns && n->ns->href &&
           std::strcmp(reinterpret_cast<const char*>(n->ns->href), ns) == 0 &&
           std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

xmlNodePtr child(xmlNodePtr parent, const char* ns, const char* name)
{
    // A null parent gives null, so chained lookups through a missing element end in empty text
    // rather than a crash.
    if (!parent)
        return nullptr;
    for (xmlNodePtr c = parent->children; c; c = c->next)
        if (isElement(c, ns, name))
            return c;
    return nullptr;
}

QList<xmlNodePtr> children(xmlNodePtr parent, const char* ns, const char* name)
{
    QList<xmlNodePtr> out;
    if (parent)
        for (xmlNodePtr c = parent->children; c; c = c->next)
            if (isElement(c, ns, name))
                out << c;
    return out;
}

QString textOf(xmlNodePtr n)
{
    if (!n)
        return {};
    // xmlNodeGetContent joins all the text below the node, nested elements included. The copy it
    // returns is released with xmlFree.
    xmlChar* c = xmlNodeGetContent(n);
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(c));
    xmlFree(c);
    return s;
}

QString attrOf(xmlNodePtr n, const char* name)
{
    if (!n)
        return {};
    // xmlGetProp returns null when the attribute is absent, which gives an empty string here.
    xmlChar* c = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
    if (!c)
        return {};
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(c));
    xmlFree(c);
    return s;
}

xmlNodePtr findFirstNamed(xmlNodePtr n, const char* name)
{
    // Searches depth first in document order, through n, its descendants and its following
    // siblings, by local name alone and in any namespace.
    for (; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0)
            return n;
        if (xmlNodePtr found = findFirstNamed(n->children, name))
            return found;
    }
    return nullptr;
}

xmlDocPtr parseDoc(const QByteArray& xml, QString* error = nullptr, int* line = nullptr, int* column = nullptr)
{
    xmlParserCtxtPtr p = xmlNewParserCtxt();
    // NONET keeps the parser off the network, and the two silencing flags stop libxml2 from
    // printing. The error is read back from the context instead.
    xmlDocPtr doc = xmlCtxtReadMemory(p, xml.constData(), static_cast<int>(xml.size()), "request.xml", nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        // For parser errors, libxml2 keeps the column in int2. Without an error record, the line
        // and column are 0.
        const xmlError* err = xmlCtxtGetLastError(p);
        if (error)
            *error =
                err && err->message ? QString::fromUtf8(err->message).trimmed() : QStringLiteral("not well-formed");
        if (line)
            *line = err ? err->line : 0;
        if (column)
            *column = err ? err->int2 : 0;
    }
    xmlFreeParserCtxt(p);
    return doc;
}

QString invoiceNumberIn(const QByteArray& data)
{
    // Empty when the decoded invoice data is not XML. Otherwise it is the first invoiceNumber
    // element anywhere in the invoice, trimmed.
    xmlDocPtr doc = parseDoc(data);
    if (!doc)
        return {};
    const QString number = textOf(findFirstNamed(xmlDocGetRootElement(doc), "invoiceNumber")).trimmed();
    xmlFreeDoc(doc);
    return number;
}

void readRequest(ReceivedRequest& rec)
{
    // All libxml2 work here runs under the lock that navschema also takes for its validation.
    std::lock_guard guard(navschema::lock());
    QString error;
    int line = 0;
    int column = 0;
    xmlDocPtr doc = parseDoc(rec.body, &error, &line, &column);
    if (!doc) {
        rec.wellFormed = false;
        // A document that is not well-formed is marked invalid, and checked still says whether
        // schemas were present to check against.
        rec.schema.checked = navschema::available();
        rec.schema.valid = false;
        rec.schema.error = error;
        rec.schema.line = line;
        rec.schema.column = column;
        return;
    }
    rec.wellFormed = true;
    rec.schema = navschema::validateDoc(doc);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    // A parsed document always has a root element, so root is not null here.
    rec.rootName = QString::fromUtf8(reinterpret_cast<const char*>(root->name));
    rec.rootNamespace = root->ns ? QString::fromUtf8(reinterpret_cast<const char*>(root->ns->href)) : QString();

    // Every field is read whatever the operation; elements that are missing leave their fields
    // empty.
    xmlNodePtr header = child(root, kCommonNs, "header");
    rec.requestId = textOf(child(header, kCommonNs, "requestId"));
    rec.timestamp = textOf(child(header, kCommonNs, "timestamp"));
    rec.requestVersion = textOf(child(header, kCommonNs, "requestVersion"));
    rec.headerVersion = textOf(child(header, kCommonNs, "headerVersion"));
    xmlNodePtr user = child(root, kCommonNs, "user");
    rec.login = textOf(child(user, kCommonNs, "login"));
    xmlNodePtr hash = child(user, kCommonNs, "passwordHash");
    rec.passwordHash = textOf(hash);
    rec.passwordHashCryptoType = attrOf(hash, "cryptoType");
    rec.taxNumber = textOf(child(user, kCommonNs, "taxNumber"));
    xmlNodePtr signature = child(user, kCommonNs, "requestSignature");
    rec.requestSignature = textOf(signature);
    rec.requestSignatureCryptoType = attrOf(signature, "cryptoType");
    // The software block's children are kept in order, by local name, so that answers can echo
    // them back.
    if (xmlNodePtr software = child(root, kApiNs, "software"))
        for (xmlNodePtr c = software->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE)
                rec.software.append({QString::fromUtf8(reinterpret_cast<const char*>(c->name)), textOf(c)});

    rec.exchangeToken = textOf(child(root, kApiNs, "exchangeToken"));
    if (xmlNodePtr ops = child(root, kApiNs, "invoiceOperations")) {
        rec.compressedContent = textOf(child(ops, kApiNs, "compressedContent"));
        for (xmlNodePtr op : children(ops, kApiNs, "invoiceOperation")) {
            SubmittedInvoice inv;
            // An index that is not numeric becomes 0.
            inv.index = textOf(child(op, kApiNs, "index")).trimmed().toInt();
            inv.operation = textOf(child(op, kApiNs, "invoiceOperation"));
            inv.base64 = textOf(child(op, kApiNs, "invoiceData"));
            // When base64 decoding fails, data is empty, and so is the invoice number found in it.
            inv.data = navcrypto::base64Decode(inv.base64.toLatin1()).value_or(QByteArray());
            inv.invoiceNumber = invoiceNumberIn(inv.data);
            rec.invoices.append(inv);
        }
    }
    rec.transactionId = textOf(child(root, kApiNs, "transactionId"));
    rec.returnOriginalRequest = textOf(child(root, kApiNs, "returnOriginalRequest"));
    rec.page = textOf(child(root, kApiNs, "page"));
    xmlNodePtr insDate = child(root, kApiNs, "insDate");
    rec.dateTimeFrom = textOf(child(insDate, kApiNs, "dateTimeFrom"));
    rec.dateTimeTo = textOf(child(insDate, kApiNs, "dateTimeTo"));
    xmlNodePtr query = child(root, kApiNs, "invoiceNumberQuery");
    rec.invoiceNumber = textOf(child(query, kApiNs, "invoiceNumber"));
    rec.invoiceDirection = textOf(child(query, kApiNs, "invoiceDirection"));
    xmlFreeDoc(doc);
}

QList<QPair<QByteArray, QByteArray>> headersOf(const QByteArray& raw)
{
    QList<QPair<QByteArray, QByteArray>> out;
    // The first line, the request line, is skipped, and reading stops at the blank line before the
    // body. Trimming removes the '\r' of each line. Lines without a colon, or starting with one,
    // are dropped. For example, "Host: a:1" gives ("Host", "a:1").
    const qsizetype end = raw.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = raw.left(end < 0 ? raw.size() : end).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            out.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    return out;
}

// --- Writing answers

QString escaped(const QString& text)
{
    // The ampersand goes first, so the entities added afterwards are not escaped a second time.
    // Quotes stay as they are, since the text only ever goes into element content.
    QString out = text;
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return out;
}

// An answer document in one of the two prefix forms.
class AnswerXml {
public:
    // Builds the answer as a string. root() must come first and finish() last, because finish()
    // closes the element root() opened.
    explicit AnswerXml(PrefixStyle style) : m_style(style) {}

    QString api(const char* name) const
    {
        // With ApiPrefixed, api names take ns2: and common names use the default namespace. root()
        // declares ns2 and the default the other way round for CommonPrefixed, so com() prefixes
        // there instead.
        return m_style == PrefixStyle::ApiPrefixed ? QStringLiteral("ns2:") + QLatin1String(name) : QLatin1String(name);
    }
    QString com(const char* name) const
    {
        return m_style == PrefixStyle::CommonPrefixed ? QStringLiteral("ns2:") + QLatin1String(name)
                                                      : QLatin1String(name);
    }

    void root(const QString& qname)
    {
        m_root = qname;
        const bool apiDefault = m_style == PrefixStyle::CommonPrefixed;
        // ns3 and ns4 are declared on every root even though no name written here uses them.
        m_out +=
            QLatin1Char('<') + qname +
            QStringLiteral(" xmlns=\"%1\" xmlns:ns2=\"%2\" xmlns:ns3=\"%3\" xmlns:ns4=\"%4\">")
                .arg(QLatin1String(apiDefault ? kApiNs : kCommonNs), QLatin1String(apiDefault ? kCommonNs : kApiNs),
                     QLatin1String(kBaseNs), QLatin1String(kDataNs));
    }
    void open(const QString& q) { m_out += QLatin1Char('<') + q + QLatin1Char('>'); }
    void close(const QString& q) { m_out += QStringLiteral("</") + q + QLatin1Char('>'); }
    void leaf(const QString& q, const QString& text)
    {
        open(q);
        m_out += escaped(text);
        close(q);
    }
    void leafIfAny(const QString& q, const QString& text)
    {
        if (!text.isEmpty())
            leaf(q, text);
    }

    QByteArray finish()
    {
        close(m_root);
        // The XML declaration is prepended to the finished body, which is encoded as UTF-8.
        return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>") + m_out.toUtf8();
    }

private:
    PrefixStyle m_style;
    QString m_root;
    QString m_out;
};

} // namespace

// --- Public helpers

QString operationName(Operation op)
{
    // These names are the last segment of the request path.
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
    case Operation::Unknown:
        break;
    }
    return {};
}

Operation operationFromName(const QString& name)
{
    // Tries each operation's name in turn; a name that matches none of them, an empty one
    // included, gives Unknown.
    for (Operation op : {Operation::TokenExchange, Operation::ManageInvoice, Operation::QueryTransactionStatus,
                         Operation::QueryInvoiceCheck, Operation::QueryTransactionList})
        if (operationName(op) == name)
            return op;
    return Operation::Unknown;
}

TechnicalUser defaultUser()
{
    return {QStringLiteral("lwilsmn0uqdxe6u"), QStringLiteral("Teszt-Jelszo-1"),
            QStringLiteral("ac-ac3a-7f661bff7d342N43CYX4U9FG"), QStringLiteral("TESTKEY-2P0Z-16B"),
            QStringLiteral("11111111")};
}

Reply Reply::status(int httpStatus, const QByteArray& body, const QByteArray& contentType)
{
    Reply r;
    r.httpStatus = httpStatus;
    r.body = body;
    r.contentType = contentType;
    return r;
}

Reply Reply::html(int httpStatus)
{
    // An HTML page in place of an XML answer, sent with the given status.
    return status(httpStatus,
                  QByteArrayLiteral("<!DOCTYPE html><html><head><title>Hiba</title></head>"
                                    "<body><h1>A szolg\xc3\xa1ltat\xc3\xa1s nem el\xc3\xa9rhet\xc5\x91</h1>"
                                    "</body></html>"),
                  "text/html;charset=UTF-8");
}

Reply Reply::malformed()
{
    // A status of 200 with a body cut off inside an element, so it is not well-formed XML.
    return status(200,
                  QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ns2:Response xmlns=\"") + kCommonNs +
                      QByteArrayLiteral("\"><result><funcCode>OK</funcCode></resu"),
                  "application/xml;charset=UTF-8");
}

Reply Reply::reset()
{
    Reply r;
    // handle drops the connection without sending any response.
    r.resetConnection = true;
    return r;
}

Reply Reply::delayed(int ms)
{
    Reply r;
    r.delayMs = ms;
    return r;
}

Reply Reply::funcError(const QString& errorCode, const QString& message, int httpStatus)
{
    // handle answers this with errorAnswer, which echoes the request's header and software blocks.
    Reply r;
    r.errorCode = errorCode;
    r.errorMessage = message;
    r.errorStatus = httpStatus;
    return r;
}

Reply Reply::results(const QList<ProcessingResult>& results)
{
    Reply r;
    r.processingResults = results;
    return r;
}

Reply Reply::emptyResults()
{
    Reply r;
    r.noProcessingResults = true;
    return r;
}

Reply Reply::checkResult(bool known)
{
    Reply r;
    r.invoiceCheckResult = known;
    return r;
}

Reply Reply::answerLost()
{
    Reply r;
    // handle still serves the request, storing tokens and transactions, but then drops the
    // connection instead of answering.
    r.loseAnswer = true;
    return r;
}

Reply Reply::answerGarbled()
{
    // Served like answerLost, but the client receives the truncated body of malformed() with
    // status 200.
    Reply r = malformed();
    r.loseAnswer = true;
    return r;
}

QString schemaMissingLine()
{
    // PELVOR1_NAV_DIR is the folder fixed at build time.
    return QStringLiteral("Test authority: the authority's schemas are not at %1 (../shared/nav): requests and invoice "
                          "data are not checked against them.")
        .arg(QStringLiteral(PELVOR1_NAV_DIR));
}

// --- The service

// What one request gets back.
struct detail::Outcome {
    // When reset is set, the status is 0 and no response is written.
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/xml;charset=UTF-8";
    bool reset = false;
    QString funcCode;
    QString errorCode;
    QString message;
};

using detail::Outcome;

TestAuthority::TestAuthority() : m_server(std::make_unique<testsupport::LocalServer>())
{
    // Initialises libxml2 before the handler can parse.
    xmlInitParser();
    // Said once per process: without the schemas every request passes that check.
    static std::once_flag told;
    // The notice is printed once per process, however many authorities a run creates.
    std::call_once(told, [] {
        if (!navschema::available())
            std::fprintf(stderr, "%s\n", qPrintable(schemaMissingLine()));
    });
    m_server->setHandler([this](const httplib::Request& req, httplib::Response& res) {
        int delayMs = 0;
        Outcome out;
        // Requests other than POST are answered 405 here and never reach handle, so they are not
        // recorded.
        if (req.method != "POST") {
            out.status = 405;
            out.contentType = "text/plain";
        } else {
            out = handle(QString::fromStdString(req.path), QByteArray::fromStdString(req.body),
                         testsupport::LocalServer::currentRawRequest(), delayMs);
        }
        // The delay runs after handle has returned and released m_mutex, so a delayed answer does
        // not hold up other requests.
        if (delayMs > 0)
            m_server->waitFor(delayMs);
        if (out.reset) {
            // The connection is dropped and res is left unset.
            testsupport::LocalServer::resetCurrentConnection();
            return;
        }
        res.status = out.status;
        res.set_content(out.body.toStdString(), out.contentType.toStdString());
    });
}

TestAuthority::~TestAuthority()
{
    stop();
}

void TestAuthority::stop()
{
    m_server->stop();
}

int TestAuthority::port() const
{
    return m_server->port();
}
QString TestAuthority::baseUrl() const
{
    return m_server->url();
}
QString TestAuthority::navServer() const
{
    return baseUrl() + kServicePath;
}
QString TestAuthority::url(Operation op) const
{
    return navServer() + operationName(op);
}

void TestAuthority::addUser(const TechnicalUser& user)
{
    // The exchange key is the AES-128 key for tokens and must be 16 bytes once encoded as UTF-8.
    // The check throws before anything is stored.
    if (user.exchangeKey.toUtf8().size() != 16)
        throw std::invalid_argument("TestAuthority: the exchange key must be 16 bytes");
    std::lock_guard lock(m_mutex);
    // A login already present is replaced.
    m_users.insert(user.login, user);
}

void TestAuthority::setPrefixStyle(PrefixStyle style)
{
    std::lock_guard lock(m_mutex);
    m_style = style;
}

void TestAuthority::setClock(std::function<QDateTime()> utcNow)
{
    std::lock_guard lock(m_mutex);
    m_clock = std::move(utcNow);
}

void TestAuthority::setTokenValiditySeconds(int seconds)
{
    std::lock_guard lock(m_mutex);
    m_tokenValiditySeconds = seconds;
}

void TestAuthority::setRequireUniqueRequestIds(bool on)
{
    std::lock_guard lock(m_mutex);
    m_uniqueRequestIds = on;
}

void TestAuthority::setValidateInvoiceData(bool on)
{
    std::lock_guard lock(m_mutex);
    m_validateInvoiceData = on;
}

QString TestAuthority::seedTransaction(Transaction t)
{
    std::lock_guard lock(m_mutex);
    // A generated id differs from all stored ones; an id given by the caller is stored without a
    // duplicate check.
    if (t.id.isEmpty()) {
        QSet<QString> ids;
        for (const Transaction& other : m_transactions)
            ids.insert(other.id);
        do
            t.id = randomText(16, kUpperAlnum);
        while (ids.contains(t.id));
    }
    if (!t.insDate.isValid())
        t.insDate = now();
    for (SubmittedInvoice& inv : t.invoices)
        if (inv.base64.isEmpty())
            inv.base64 = QString::fromLatin1(inv.data.toBase64());
    m_transactions.append(t);
    return t.id;
}

void TestAuthority::setOmitOriginalRequest(bool on)
{
    std::lock_guard lock(m_mutex);
    m_omitOriginal = on;
}

void TestAuthority::setListPaging(ListPaging paging)
{
    std::lock_guard lock(m_mutex);
    m_paging = paging;
}

void TestAuthority::setTransactionListPageSize(int size)
{
    std::lock_guard lock(m_mutex);
    // A page size below 1 becomes 1, which keeps the division in serveTransactionList well
    // defined.
    m_listPageSize = std::max(1, size);
}

void TestAuthority::script(Operation op, const Reply& reply)
{
    std::lock_guard lock(m_mutex);
    // Replies are consumed first in, first out, one per request of that operation.
    m_scripts[op].push_back(reply);
}

int TestAuthority::pendingScripts(Operation op) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_scripts.find(op);
    // find, and not the index operator, so that the const method creates no empty queue.
    return it == m_scripts.end() ? 0 : static_cast<int>(it->second.size());
}

void TestAuthority::planNextTransaction(const TransactionPlan& plan)
{
    std::lock_guard lock(m_mutex);
    // Each plan goes to one later manageInvoice transaction, in the order planned.
    m_plans.push_back(plan);
}

void TestAuthority::planEveryTransaction(const TransactionPlan& plan)
{
    std::lock_guard lock(m_mutex);
    // Applies to each manageInvoice while the queue of single plans is empty.
    m_everyPlan = plan;
}

void TestAuthority::planTransaction(const QString& transactionId, const TransactionPlan& plan)
{
    std::lock_guard lock(m_mutex);
    // Every stored transaction with that id gets the plan; an unknown id changes nothing.
    for (Transaction& t : m_transactions)
        if (t.id == transactionId)
            t.plan = plan;
}

void TestAuthority::annulTransaction(const QString& transactionId)
{
    std::lock_guard lock(m_mutex);
    for (Transaction& t : m_transactions)
        if (t.id == transactionId)
            t.technicalAnnulment = true;
}

void TestAuthority::addKnownInvoice(const QString& taxNumber, const QString& invoiceNumber)
{
    std::lock_guard lock(m_mutex);
    // The key is the tax number, a newline and the invoice number, the same form
    // serveManageInvoice and serveInvoiceCheck use.
    m_knownInvoices.insert(taxNumber + QLatin1Char('\n') + invoiceNumber);
}

QList<ReceivedRequest> TestAuthority::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

QList<ReceivedRequest> TestAuthority::requests(Operation op) const
{
    std::lock_guard lock(m_mutex);
    QList<ReceivedRequest> out;
    for (const ReceivedRequest& r : m_requests)
        if (r.operation == op)
            out << r;
    return out;
}

std::optional<ReceivedRequest> TestAuthority::lastRequest(Operation op) const
{
    // Takes the lock through requests(op) and copies the last match.
    const QList<ReceivedRequest> all = requests(op);
    if (all.isEmpty())
        return std::nullopt;
    return all.last();
}

int TestAuthority::requestCount(Operation op) const
{
    return static_cast<int>(requests(op).size());
}

QList<Transaction> TestAuthority::transactions() const
{
    std::lock_guard lock(m_mutex);
    return m_transactions;
}

std::optional<Transaction> TestAuthority::transaction(const QString& id) const
{
    std::lock_guard lock(m_mutex);
    for (const Transaction& t : m_transactions)
        if (t.id == id)
            return t;
    return std::nullopt;
}

QList<IssuedToken> TestAuthority::tokens() const
{
    std::lock_guard lock(m_mutex);
    return m_tokens;
}

void TestAuthority::clearRecords()
{
    std::lock_guard lock(m_mutex);
    // Only the request log is cleared; transactions, tokens and used request ids remain.
    m_requests.clear();
}

QDateTime TestAuthority::now() const
{
    // A set clock's time is converted to UTC.
    return m_clock ? m_clock().toUTC() : QDateTime::currentDateTimeUtc();
}

namespace {

// The parts every answer of a served request carries.
void writeHeader(AnswerXml& x, const ReceivedRequest& rec, const QDateTime& now)
{
    x.open(x.com("header"));
    x.leaf(x.com("requestId"), rec.requestId);
    x.leaf(x.com("timestamp"), navcrypto::isoTimestamp(now));
    // Missing versions in the request are answered as "3.0" and "1.0".
    x.leaf(x.com("requestVersion"), rec.requestVersion.isEmpty() ? QStringLiteral("3.0") : rec.requestVersion);
    x.leaf(x.com("headerVersion"), rec.headerVersion.isEmpty() ? QStringLiteral("1.0") : rec.headerVersion);
    x.close(x.com("header"));
}

void writeResult(AnswerXml& x, const QString& funcCode, const QString& errorCode = {}, const QString& message = {})
{
    x.open(x.com("result"));
    x.leaf(x.com("funcCode"), funcCode);
    // The error code and message elements are left out when empty, as an OK result needs.
    x.leafIfAny(x.com("errorCode"), errorCode);
    x.leafIfAny(x.com("message"), message);
    x.close(x.com("result"));
}

void writeSoftware(AnswerXml& x, const ReceivedRequest& rec)
{
    x.open(x.api("software"));
    for (const auto& [name, text] : rec.software)
        x.leaf(x.api(name.toLatin1().constData()), text);
    x.close(x.api("software"));
}

void writeTechnical(AnswerXml& x, const ValidationMessage& m)
{
    x.open(x.api("technicalValidationMessages"));
    // The wrapper is in the api namespace and its children in the common one; writeBusiness keeps
    // all of its elements in api.
    x.leaf(x.com("validationResultCode"), m.resultCode);
    x.leafIfAny(x.com("validationErrorCode"), m.errorCode);
    x.leafIfAny(x.com("message"), m.message);
    x.close(x.api("technicalValidationMessages"));
}

void writeBusiness(AnswerXml& x, const ValidationMessage& m)
{
    x.open(x.api("businessValidationMessages"));
    x.leaf(x.api("validationResultCode"), m.resultCode);
    x.leafIfAny(x.api("validationErrorCode"), m.errorCode);
    x.leafIfAny(x.api("message"), m.message);
    x.close(x.api("businessValidationMessages"));
}

Outcome exceptionAnswer(PrefixStyle style, int status, const QString& code, const QString& message)
{
    AnswerXml x(style);
    // Carries no header and no software block; serve uses it for requests that are not well-formed
    // or have the wrong root.
    x.root(x.com("GeneralExceptionResponse"));
    x.leaf(x.com("funcCode"), QStringLiteral("ERROR"));
    x.leaf(x.com("errorCode"), code);
    x.leaf(x.com("message"), message);
    Outcome out;
    out.status = status;
    out.body = x.finish();
    out.funcCode = QStringLiteral("ERROR");
    out.errorCode = code;
    out.message = message;
    return out;
}

Outcome errorAnswer(PrefixStyle style, const ReceivedRequest& rec, const QDateTime& now, int status,
                    const QString& code, const QString& message)
{
    AnswerXml x(style);
    x.root(x.api("GeneralErrorResponse"));
    writeHeader(x, rec, now);
    writeResult(x, QStringLiteral("ERROR"), code, message);
    writeSoftware(x, rec);
    Outcome out;
    out.status = status;
    out.body = x.finish();
    out.funcCode = QStringLiteral("ERROR");
    out.errorCode = code;
    out.message = message;
    return out;
}

// The real service answered a schema violation without header and software.
Outcome schemaViolationAnswer(PrefixStyle style, const navschema::Result& schema)
{
    AnswerXml x(style);
    x.root(x.api("GeneralErrorResponse"));
    const QString code = QStringLiteral("INVALID_REQUEST");
    const QString message = QStringLiteral("Helytelen kérés!");
    writeResult(x, QStringLiteral("ERROR"), code, message);
    ValidationMessage m;
    m.resultCode = QStringLiteral("ERROR");
    m.errorCode = QStringLiteral("SCHEMA_VIOLATION");
    // The message is capped at 1024 characters.
    m.message = QStringLiteral("Request body contains on line: [%1] and column: [%2] error: [%3]")
                    .arg(schema.line)
                    .arg(schema.column)
                    .arg(schema.error)
                    .left(1024);
    writeTechnical(x, m);
    Outcome out;
    out.status = 400;
    out.body = x.finish();
    out.funcCode = QStringLiteral("ERROR");
    out.errorCode = code;
    out.message = message;
    return out;
}

// Starts an OK answer of the operation; the caller adds the body and finishes.
AnswerXml okAnswer(PrefixStyle style, Operation op, const ReceivedRequest& rec, const QDateTime& now)
{
    AnswerXml x(style);
    // For example, QueryInvoiceCheck opens a "QueryInvoiceCheckResponse" root.
    x.root(x.api(answerRootOf(op).toLatin1().constData()));
    writeHeader(x, rec, now);
    writeResult(x, QStringLiteral("OK"));
    writeSoftware(x, rec);
    return x;
}

Outcome okOutcome(AnswerXml& x)
{
    Outcome out;
    // The status stays at the default 200.
    out.body = x.finish();
    out.funcCode = QStringLiteral("OK");
    return out;
}

const InvoicePlan& planFor(const TransactionPlan& plan, const SubmittedInvoice& invoice)
{
    // An entry under the invoice number comes before one under the index, which comes before
    // everyInvoice. For example, number "A-1" at index 2 with plans under both takes the one under
    // "A-1".
    if (const auto named = plan.byNumber.find(invoice.invoiceNumber); named != plan.byNumber.end())
        return named.value();
    const auto it = plan.byIndex.find(invoice.index);
    return it == plan.byIndex.end() ? plan.everyInvoice : it.value();
}

QString statusAt(const InvoicePlan& plan, int query)
{
    // Each status query moves one step along the list, and the last status then repeats. For
    // example, with {RECEIVED, DONE}, query 0 gives RECEIVED and queries 1, 7 and beyond give
    // DONE. No statuses means DONE.
    if (plan.statuses.isEmpty())
        return QStringLiteral("DONE");
    return plan.statuses.at(std::min<qsizetype>(query, plan.statuses.size() - 1));
}

} // namespace

Outcome TestAuthority::handle(const QString& path, const QByteArray& body, const QByteArray& raw, int& delayMs)
{
    ReceivedRequest rec;
    rec.path = path;
    rec.headers = headersOf(raw);
    rec.body = body;
    // For example, "/invoiceService/v3/manageInvoice" gives ManageInvoice. Any other path is
    // Unknown, answered 404 and still recorded.
    rec.operation =
        path.startsWith(kServicePath) ? operationFromName(path.mid(kServicePath.size())) : Operation::Unknown;
    // Parsing happens before m_mutex is taken, so it holds up no setter or reader.
    if (rec.operation != Operation::Unknown)
        readRequest(rec);

    std::lock_guard lock(m_mutex);
    Outcome out;
    if (rec.operation == Operation::Unknown) {
        out.status = 404;
        out.contentType = "text/plain";
        out.body = "Not Found";
    } else {
        Reply reply;
        // The index operator creates an empty queue for an operation not scripted yet.
        auto& queue = m_scripts[rec.operation];
        if (!queue.empty()) {
            reply = queue.front();
            queue.pop_front();
            rec.scripted = true;
        }
        // A reply's own prefix style wins over the authority's.
        const PrefixStyle style = reply.prefixStyle.value_or(m_style);
        delayMs = reply.delayMs;
        // Taken from every request's reply, the default one included, and read later by
        // serveManageInvoice.
        m_storeAfterSecs = reply.storeAfterSecs;
        if (reply.loseAnswer) {
            // The request is served first, so its tokens and transactions exist even though the
            // client never sees the answer. The recorded funcCode stays the one serve gave.
            out = serve(rec, reply, style);
            if (reply.httpStatus || reply.body) {
                out.status = reply.httpStatus.value_or(200);
                out.body = reply.body.value_or(QByteArray());
                out.contentType = reply.contentType;
            } else {
                out.reset = true;
                out.status = 0;
            }
        } else if (reply.resetConnection) {
            out.reset = true;
            out.status = 0;
        } else if (reply.httpStatus || reply.body) {
            out.status = reply.httpStatus.value_or(200);
            out.body = reply.body.value_or(QByteArray());
            out.contentType = reply.contentType;
        } else if (reply.errorCode) {
            out = errorAnswer(style, rec, now(), reply.errorStatus, *reply.errorCode, reply.errorMessage);
        } else {
            out = serve(rec, reply, style);
        }
    }
    // Every request is recorded with what it got, including 404s and dropped connections.
    rec.httpStatus = out.status;
    rec.funcCode = out.funcCode;
    rec.errorCode = out.errorCode;
    rec.message = out.message;
    rec.answer = out.body;
    m_requests.append(rec);
    return out;
}

Outcome TestAuthority::serve(ReceivedRequest& rec, const Reply& reply, PrefixStyle style)
{
    const QDateTime current = now();
    // Checks run in order, and the first failure answers: shape and root, schema, hash type, user,
    // signature, timestamp, then request-id uniqueness.
    if (!rec.wellFormed || rec.rootNamespace != QLatin1String(kApiNs) || rec.rootName != rootOf(rec.operation))
        return exceptionAnswer(style, 400, QStringLiteral("INVALID_REQUEST"), QStringLiteral("Invalid request!"));
    if (rec.schema.checked && !rec.schema.valid)
        return schemaViolationAnswer(style, rec.schema);

    if (rec.passwordHashCryptoType != QLatin1String("SHA-512"))
        return errorAnswer(style, rec, current, 400, QStringLiteral("INVALID_PASSWORD_HASH_CRYPTO"),
                           QStringLiteral("Érvénytelen jelszó lenyomat típus!"));
    // The hash must be upper-case: the service refuses a lower-case one.
    const auto user = m_users.constFind(rec.login);
    // A user matches only by login, by the upper-case SHA-512 of the stored password, and by tax
    // number together.
    if (user == m_users.constEnd() || rec.passwordHash != navcrypto::sha512Upper(user->password.toUtf8()) ||
        rec.taxNumber != user->taxNumber)
        return errorAnswer(style, rec, current, 401, QStringLiteral("INVALID_SECURITY_USER"),
                           QStringLiteral("Helytelen authentikációs adatok!"));

    // A timestamp that does not parse leaves expected empty, which fails the signature check.
    const QDateTime timestamp = QDateTime::fromString(rec.timestamp, Qt::ISODateWithMs);
    QList<navcrypto::InvoicePart> parts;
    // Only manageInvoice adds its invoice operations and data to the signed value.
    if (rec.operation == Operation::ManageInvoice)
        for (const SubmittedInvoice& inv : rec.invoices)
            parts.append({inv.operation, inv.base64});
    const QString expected =
        timestamp.isValid()
            ? navcrypto::requestSignature(rec.requestId, navcrypto::compactTimestamp(timestamp), user->signKey, parts)
            : QString();
    if (rec.requestSignatureCryptoType != QLatin1String("SHA3-512") || expected.isEmpty() ||
        rec.requestSignature != expected)
        return errorAnswer(style, rec, current, 400, QStringLiteral("INVALID_REQUEST_SIGNATURE"),
                           QStringLiteral("Érvénytelen kérés aláírás!"));
    // The request's timestamp may differ from the clock by at most 24 hours either way. For
    // example, 25 hours behind fails.
    if (std::abs(timestamp.secsTo(current)) > 24 * 3600)
        return errorAnswer(style, rec, current, 400, QStringLiteral("INVALID_TIMESTAMP"),
                           QStringLiteral("Érvénytelen időbélyeg!"));
    // Request identifiers are unique per taxpayer, across its technical users.
    const QString idKey = rec.taxNumber + QLatin1Char('\n') + rec.requestId;
    if (m_uniqueRequestIds && m_usedRequestIds.contains(idKey))
        return errorAnswer(style, rec, current, 400, QStringLiteral("REQUEST_ID_NOT_UNIQUE"),
                           QStringLiteral("A megadott kérés azonosítója már létezik!"));

    Outcome out;
    switch (rec.operation) {
    case Operation::TokenExchange:
        out = serveTokenExchange(rec, *user, style);
        break;
    case Operation::ManageInvoice:
        out = serveManageInvoice(rec, *user, style);
        break;
    case Operation::QueryTransactionStatus:
        out = serveTransactionStatus(rec, reply, style);
        break;
    case Operation::QueryInvoiceCheck:
        out = serveInvoiceCheck(rec, reply, style);
        break;
    case Operation::QueryTransactionList:
        out = serveTransactionList(rec, style);
        break;
    case Operation::Unknown:
        break;
    }
    // Only an OK answer uses up the request id, so an id whose request failed may be sent again.
    if (out.funcCode == QLatin1String("OK")) {
        rec.served = true;
        m_usedRequestIds.insert(idKey);
    }
    return out;
}

Outcome TestAuthority::serveTokenExchange(ReceivedRequest& rec, const TechnicalUser& user, PrefixStyle style)
{
    const QDateTime current = now();
    IssuedToken token;
    token.login = user.login;
    // 36 + 12 characters: 64 bytes of cipher text, 88 characters of base64.
    token.token = QUuid::createUuid().toString(QUuid::WithoutBraces) + randomText(12, kUpperAlnum);
    token.encoded = QString::fromLatin1(
        navcrypto::base64Encode(navcrypto::aes128EcbEncrypt(token.token.toUtf8(), user.exchangeKey.toUtf8())));
    token.validFrom = current;
    // The token is valid from now for m_tokenValiditySeconds, and the bounds are inclusive.
    token.validTo = current.addSecs(m_tokenValiditySeconds);
    m_tokens.append(token);
    rec.issuedToken = token.token;

    AnswerXml x = okAnswer(style, rec.operation, rec, current);
    x.leaf(x.api("encodedExchangeToken"), token.encoded);
    x.leaf(x.api("tokenValidityFrom"), navcrypto::isoTimestamp(token.validFrom));
    x.leaf(x.api("tokenValidityTo"), navcrypto::isoTimestamp(token.validTo));
    return okOutcome(x);
}

Outcome TestAuthority::serveManageInvoice(ReceivedRequest& rec, const TechnicalUser& user, PrefixStyle style)
{
    const QDateTime current = now();
    IssuedToken* token = nullptr;
    // The loop does not stop at a match; the last token issued to the user with that text is used.
    for (IssuedToken& t : m_tokens)
        if (t.login == user.login && t.token == rec.exchangeToken)
            token = &t;
    if (!token || token->used || current < token->validFrom || current > token->validTo)
        return errorAnswer(style, rec, current, 400, QStringLiteral("INVALID_EXCHANGE_TOKEN"),
                           QStringLiteral("Érvénytelen adatcsere token!"));
    // A token serves one manageInvoice only.
    token->used = true;

    Transaction t;
    QSet<QString> ids;
    for (const Transaction& other : m_transactions)
        ids.insert(other.id);
    do
        t.id = randomText(16, kUpperAlnum);
    while (ids.contains(t.id));
    t.login = user.login;
    t.taxNumber = user.taxNumber;
    t.requestId = rec.requestId;
    t.invoices = rec.invoices;
    // An insDate moved into the future hides the transaction from status and list queries until
    // the clock reaches it.
    t.insDate = current.addSecs(m_storeAfterSecs);
    // A queued plan comes first, then the plan for every transaction. The invoice data is
    // validated only when neither is set.
    if (!m_plans.empty()) {
        t.plan = m_plans.front();
        m_plans.pop_front();
    } else if (m_everyPlan) {
        t.plan = *m_everyPlan;
    } else if (m_validateInvoiceData) {
        for (const SubmittedInvoice& inv : t.invoices) {
            const navschema::Result r = navschema::validate(inv.data);
            // Invoices that are valid, or could not be checked, keep the default plan.
            if (!r.checked || r.valid)
                continue;
            InvoicePlan aborted;
            aborted.statuses = {QStringLiteral("ABORTED")};
            aborted.technical = {{QStringLiteral("ERROR"), QStringLiteral("SCHEMA_VIOLATION"),
                                  QStringLiteral("XML contains on line: [%1] and column: [%2] error: [%3]")
                                      .arg(r.line)
                                      .arg(r.column)
                                      .arg(r.error)
                                      .left(1024)}};
            t.plan.byIndex.insert(inv.index, aborted);
        }
    }
    for (const SubmittedInvoice& inv : t.invoices) {
        const InvoicePlan& plan = planFor(t.plan, inv);
        // An invoice becomes known to the invoice check when it has a number and its final status
        // is DONE, or it has no statuses. For example, {PROCESSING, ABORTED} leaves it unknown.
        if (!inv.invoiceNumber.isEmpty() && (plan.statuses.isEmpty() || plan.statuses.last() == QLatin1String("DONE")))
            m_knownInvoices.insert(t.taxNumber + QLatin1Char('\n') + inv.invoiceNumber);
    }
    m_transactions.append(t);
    rec.answeredTransactionId = t.id;

    AnswerXml x = okAnswer(style, rec.operation, rec, current);
    x.leaf(x.api("transactionId"), t.id);
    return okOutcome(x);
}

Outcome TestAuthority::serveTransactionStatus(ReceivedRequest& rec, const Reply& reply, PrefixStyle style)
{
    Transaction* t = nullptr;
    const QDateTime current = now();
    // The transaction must belong to the asking tax number and already be stored as of now. The
    // last match wins.
    for (Transaction& candidate : m_transactions)
        if (candidate.id == rec.transactionId && candidate.taxNumber == rec.taxNumber && candidate.insDate <= current)
            t = &candidate;
    // Either "true" or "1" asks for the original invoice data.
    const bool original = rec.returnOriginalRequest.trimmed() == QLatin1String("true") ||
                          rec.returnOriginalRequest.trimmed() == QLatin1String("1");

    QList<ProcessingResult> results;
    // Scripted results replace the transaction's own; emptyResults gives no results at all.
    if (reply.noProcessingResults) {
        // nothing
    } else if (reply.processingResults) {
        results = *reply.processingResults;
    } else if (t) {
        for (const SubmittedInvoice& inv : t->invoices) {
            const InvoicePlan& plan = planFor(t->plan, inv);
            ProcessingResult r;
            r.index = inv.index;
            r.invoiceStatus = statusAt(plan, t->queries);
            // Validation messages appear only once the status has moved past RECEIVED and
            // PROCESSING.
            if (r.invoiceStatus != QLatin1String("RECEIVED") && r.invoiceStatus != QLatin1String("PROCESSING")) {
                r.technical = plan.technical;
                r.business = plan.business;
            }
            results << r;
        }
    }
    // Every query of a found transaction advances its plans, scripted answers included.
    if (t)
        ++t->queries;

    AnswerXml x = okAnswer(style, rec.operation, rec, now());
    // With no results, the answer has no processingResults element at all.
    if (!results.isEmpty()) {
        x.open(x.api("processingResults"));
        for (const ProcessingResult& r : results) {
            x.open(x.api("processingResult"));
            x.leaf(x.api("index"), QString::number(r.index));
            x.leaf(x.api("invoiceStatus"), r.invoiceStatus);
            for (const ValidationMessage& m : r.technical)
                writeTechnical(x, m);
            for (const ValidationMessage& m : r.business)
                writeBusiness(x, m);
            x.leaf(x.api("compressedContentIndicator"), QStringLiteral("false"));
            // The original data goes out only when asked for, when the transaction was found and
            // when omission is off. It is matched to the result by index.
            if (original && t && !m_omitOriginal)
                for (const SubmittedInvoice& inv : t->invoices)
                    if (inv.index == r.index)
                        x.leaf(x.api("originalRequest"), inv.base64);
            x.close(x.api("processingResult"));
        }
        x.leaf(x.api("originalRequestVersion"), QStringLiteral("3.0"));
        x.close(x.api("processingResults"));
    }
    return okOutcome(x);
}

Outcome TestAuthority::serveInvoiceCheck(ReceivedRequest& rec, const Reply& reply, PrefixStyle style)
{
    // A reply's checkResult wins. Otherwise the invoice is known only when the direction is
    // OUTBOUND and the key was stored as accepted.
    const bool accepted = m_knownInvoices.contains(rec.taxNumber + QLatin1Char('\n') + rec.invoiceNumber);
    const bool known = reply.invoiceCheckResult.value_or(rec.invoiceDirection == QLatin1String("OUTBOUND") && accepted);
    AnswerXml x = okAnswer(style, rec.operation, rec, now());
    x.leaf(x.api("invoiceCheckResult"), known ? QStringLiteral("true") : QStringLiteral("false"));
    return okOutcome(x);
}

Outcome TestAuthority::serveTransactionList(ReceivedRequest& rec, PrefixStyle style)
{
    const QDateTime current = now();
    const QDateTime from = QDateTime::fromString(rec.dateTimeFrom, Qt::ISODateWithMs).toUTC();
    const QDateTime to = QDateTime::fromString(rec.dateTimeTo, Qt::ISODateWithMs).toUTC();
    // The period must parse and run forward, and it must not exceed kTransactionListMaxDays.
    if (!from.isValid() || !to.isValid() || from > to || from.addDays(kTransactionListMaxDays) < to)
        return errorAnswer(style, rec, current, 400, QStringLiteral("INVALID_REQUEST"),
                           QStringLiteral("Érvénytelen lekérdezési időszak!"));
    QList<const Transaction*> listed;
    for (const Transaction& t : m_transactions)
        if (t.taxNumber == rec.taxNumber && t.insDate >= from && t.insDate <= to && t.insDate <= current)
            listed << &t;
    // A missing or non-numeric page, or one below 1, is taken as page 1.
    const int asked = std::max(1, rec.page.trimmed().toInt());
    int page = asked;
    // Rounds up: 5 transactions at 2 per page make 3 pages, and none make 0.
    int available = static_cast<int>((listed.size() + m_listPageSize - 1) / m_listPageSize);
    int shown = page; // the page whose transactions go out
    switch (m_paging) {
    case ListPaging::Normal:
        break;
    // availablePage always reports one page beyond the one asked for, while the first page's
    // transactions are shown each time.
    case ListPaging::OneMoreEachTime:
        available = asked + 1;
        shown = 1;
        break;
    // currentPage is always 1 with at least 2 pages available, so a client that asks for page 2
    // gets page 1 again.
    case ListPaging::AlwaysFirstPage:
        page = 1;
        shown = 1;
        available = std::max(available, 2);
        break;
    // currentPage echoes the page asked for, out of 50, but the content is always the first page.
    case ListPaging::SamePageAgain:
        available = 50;
        shown = 1;
        break;
    // The page asked for is shown truthfully, so pages past the last transaction come back empty.
    case ListPaging::Endless:
        available = 1000000;
        break;
    }

    AnswerXml x = okAnswer(style, rec.operation, rec, current);
    x.open(x.api("transactionListResult"));
    x.leaf(x.api("currentPage"), QString::number(page));
    x.leaf(x.api("availablePage"), QString::number(available));
    // For example, page 2 at 10 per page shows indices 10 to 19, or fewer at the end of the list.
    for (qsizetype i = qsizetype(shown - 1) * m_listPageSize;
         i < listed.size() && i < qsizetype(shown) * m_listPageSize; ++i) {
        const Transaction& t = *listed[i];
        bool pending = false;
        for (const SubmittedInvoice& inv : t.invoices) {
            // The status is taken as of the last status query, or the first step when none has
            // been made.
            const QString status = statusAt(planFor(t.plan, inv), std::max(0, t.queries - 1));
            pending = pending || status == QLatin1String("RECEIVED") || status == QLatin1String("PROCESSING");
        }
        x.open(x.api("transaction"));
        x.leaf(x.api("insDate"), navcrypto::isoTimestamp(t.insDate));
        x.leaf(x.api("insCusUser"), t.login);
        x.leaf(x.api("source"), QStringLiteral("MGM"));
        x.leaf(x.api("transactionId"), t.id);
        x.leaf(x.api("requestStatus"), pending ? QStringLiteral("PROCESSING") : QStringLiteral("FINISHED"));
        x.leaf(x.api("technicalAnnulment"), t.technicalAnnulment ? QStringLiteral("true") : QStringLiteral("false"));
        x.leaf(x.api("originalRequestVersion"), QStringLiteral("3.0"));
        x.leaf(x.api("itemCount"), QString::number(t.invoices.size()));
        x.close(x.api("transaction"));
    }
    x.close(x.api("transactionListResult"));
    return okOutcome(x);
}

// --- Hand-built requests

QString newRequestId()
{
    // The counter starts at a random value below a billion and counts up atomically, so concurrent
    // callers get distinct ids. For example, 42 gives "RID000000000042".
    static std::atomic<quint64> counter{QRandomGenerator::global()->bounded(static_cast<quint64>(1000000000ULL))};
    return QStringLiteral("RID") + QString::number(counter++ % 1000000000000ULL).rightJustified(12, QLatin1Char('0'));
}

QByteArray signRequest(const QByteArray& xml, const TechnicalUser& user, const QString& requestId, const QDateTime& utc,
                       const std::optional<QString>& exchangeToken)
{
    std::lock_guard guard(navschema::lock());
    xmlDocPtr doc = parseDoc(xml);
    // Input that does not parse is returned unchanged, unsigned.
    if (!doc)
        return xml;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    auto set = [doc](xmlNodePtr n, const QString& text) {
        if (!n)
            return;
        // xmlNodeSetContent treats its text as already entity-encoded, so it is escaped first. set
        // skips elements that are missing.
        xmlChar* enc = xmlEncodeSpecialChars(doc, reinterpret_cast<const xmlChar*>(text.toUtf8().constData()));
        xmlNodeSetContent(n, enc);
        xmlFree(enc);
    };
    xmlNodePtr header = child(root, kCommonNs, "header");
    xmlNodePtr u = child(root, kCommonNs, "user");
    const QString timestamp = navcrypto::isoTimestamp(utc);
    set(child(header, kCommonNs, "requestId"), requestId);
    set(child(header, kCommonNs, "timestamp"), timestamp);
    set(child(u, kCommonNs, "login"), user.login);
    set(child(u, kCommonNs, "passwordHash"), navcrypto::sha512Upper(user.password.toUtf8()));
    set(child(u, kCommonNs, "taxNumber"), user.taxNumber);
    // The exchange token is replaced only when one is given.
    if (exchangeToken)
        set(child(root, kApiNs, "exchangeToken"), *exchangeToken);
    QList<navcrypto::InvoicePart> parts;
    // The signature covers the invoice operations as they now stand in the document, as serve
    // builds them from what it received.
    for (xmlNodePtr op : children(child(root, kApiNs, "invoiceOperations"), kApiNs, "invoiceOperation"))
        parts.append({textOf(child(op, kApiNs, "invoiceOperation")), textOf(child(op, kApiNs, "invoiceData"))});
    set(child(u, kCommonNs, "requestSignature"),
        navcrypto::requestSignature(requestId, navcrypto::compactTimestamp(utc), user.signKey, parts));
    xmlChar* out = nullptr;
    int size = 0;
    // The whole edited document is serialised again as UTF-8.
    xmlDocDumpMemoryEnc(doc, &out, &size, "UTF-8");
    const QByteArray result(reinterpret_cast<const char*>(out), size);
    xmlFree(out);
    xmlFreeDoc(doc);
    return result;
}

QByteArray sampleFile(const QString& name)
{
    // Empty when there is no nav folder or the sample cannot be read.
    const QString dir = testenv::navDir();
    if (dir.isEmpty())
        return {};
    QFile f(dir + QStringLiteral("/samples/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

namespace {

using Exec = std::function<void(const QString& sql, const QVariantList& binds)>;

void insertTaxpayer(const Exec& exec, const QString& shortName, const TechnicalUser& user, const QString& navServer)
{
    exec(QStringLiteral("INSERT INTO felhasznalok (fnev_rov, t_tfnev, t_jelszo, xml_ala, xml_csere, adoszam, "
                        "nav_szerv, requestVersion, headerVersion) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
         {shortName, user.login, user.password, user.signKey, user.exchangeKey, user.taxNumber, navServer,
          QStringLiteral("3.0"), QStringLiteral("1.0")});
}

void insertSoftware(const Exec& exec)
{
    // Earlier rows are deleted first, so the table ends up with this single software row.
    exec(QStringLiteral("DELETE FROM sw_torzs"), {});
    exec(QStringLiteral("INSERT INTO sw_torzs (\"azonositó\", neve, mukodes, fo_ver, f_neve, f_email, orszag, "
                        "f_adoszam) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
         {QStringLiteral("PELVOR1-TESZT-0001"), QStringLiteral("pelvor1"), QStringLiteral("LOCAL_SOFTWARE"),
          QStringLiteral("1.090"), QStringLiteral("Teszt Fejlesztő Kft."), QStringLiteral("fejleszto@example.hu"),
          QStringLiteral("HU"), QStringLiteral("12345678")});
}

Exec execOn(const testenv::TempRoot& env)
{
    // The returned function refers to env and must not be called after env is gone.
    return [&env](const QString& sql, const QVariantList& binds) { env.exec(sql, binds); };
}

// Statements on a database file outside a test; the first failure throws.
void withDatabaseFile(const QString& databaseFile, const std::function<void(const Exec&)>& work)
{
    // A fixed connection name, removed again before returning. The inner block ends the
    // QSqlDatabase handle before the final removeDatabase.
    const QString connection = QStringLiteral("testauthority-register");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(databaseFile);
        QString failure;
        // Never a new empty database in place of a missing one.
        if (!QFileInfo::exists(databaseFile))
            failure = QStringLiteral("no database at ") + databaseFile;
        else if (!db.open())
            failure = db.lastError().text();
        else
            work([&](const QString& sql, const QVariantList& binds) {
                // After the first failure, later statements are skipped and only that error is
                // thrown.
                if (!failure.isEmpty())
                    return;
                QSqlQuery q(db);
                if (!q.prepare(sql)) {
                    failure = q.lastError().text();
                    return;
                }
                for (const QVariant& v : binds)
                    q.addBindValue(v);
                if (!q.exec())
                    failure = q.lastError().text();
            });
        db.close();
        if (!failure.isEmpty()) {
            QSqlDatabase::removeDatabase(connection);
            throw std::runtime_error(failure.toStdString());
        }
    }
    QSqlDatabase::removeDatabase(connection);
}

} // namespace

void registerTaxpayer(const testenv::TempRoot& env, const QString& shortName, const TechnicalUser& user,
                      const QString& navServer)
{
    insertTaxpayer(execOn(env), shortName, user, navServer);
}

void registerSoftware(const testenv::TempRoot& env)
{
    insertSoftware(execOn(env));
}

void registerTaxpayer(const QString& databaseFile, const QString& shortName, const TechnicalUser& user,
                      const QString& navServer)
{
    withDatabaseFile(databaseFile, [&](const Exec& exec) { insertTaxpayer(exec, shortName, user, navServer); });
}

void registerSoftware(const QString& databaseFile)
{
    withDatabaseFile(databaseFile, [&](const Exec& exec) { insertSoftware(exec); });
}

std::function<QDateTime()> followFakeClock(platform::FakeServices& services)
{
    // The clock follows the services' local time, moved by their bias in minutes and then labelled
    // UTC. For example, 10:00 local with a bias of -60 gives 09:00 UTC. A bias that throws counts
    // as 0.
    return [&services] {
        const QDateTime local = services.now();
        int bias = 0;
        try {
            bias = services.timeBiasMinutes(local);
        } catch (const std::exception&) {
            bias = 0;
        }
        const QDateTime shifted = local.addSecs(60LL * bias);
        return QDateTime(shifted.date(), shifted.time(), Qt::UTC);
    };
}

void serveTaxpayer(TestAuthority& authority, testenv::TempRoot& env)
{
    // Matches the authority's clock to the test's, then registers the default user on both sides.
    // navServer points the program's taxpayer "ceg1" at this authority.
    authority.setClock(followFakeClock(env.services()));
    authority.addUser(defaultUser());
    registerSoftware(env);
    registerTaxpayer(env, QStringLiteral("ceg1"), defaultUser(), authority.navServer());
}

} // namespace testauthority
