#pragma once

#include "support/navschema.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace testsupport {
class LocalServer;
}
namespace testenv {
class TempRoot;
}
namespace platform {
class FakeServices;
}

// A fake of the tax authority's invoice reporting service for tests: an HTTP
// server on 127.0.0.1 that checks requests and answers them the way the real
// service does, and that a test can script call by call.
namespace testauthority {

enum class Operation {
    TokenExchange,
    ManageInvoice,
    QueryTransactionStatus,
    QueryInvoiceCheck,
    QueryTransactionList,
    Unknown
};

// "tokenExchange", "manageInvoice", ...; empty for Unknown.
QString operationName(Operation op);
Operation operationFromName(const QString& name);

inline constexpr const char* kApiNs = "http://schemas.nav.gov.hu/OSA/3.0/api";
inline constexpr const char* kCommonNs = "http://schemas.nav.gov.hu/NTCA/1.0/common";
inline constexpr const char* kBaseNs = "http://schemas.nav.gov.hu/OSA/3.0/base";
inline constexpr const char* kDataNs = "http://schemas.nav.gov.hu/OSA/3.0/data";

// The two forms the service's answers have come in:
// ApiPrefixed:    <ns2:XResponse xmlns="…common" xmlns:ns2="…api"> (api elements carry ns2:)
// CommonPrefixed: <XResponse xmlns="…api" xmlns:ns2="…common"> (common elements carry ns2:)
enum class PrefixStyle { ApiPrefixed, CommonPrefixed };

struct TechnicalUser {
    QString login;
    QString password;
    QString signKey;
    QString exchangeKey; // 16 characters
    QString taxNumber;   // 8 digits
};

// A valid technical user: the login and sign key of the authority's samples.
TechnicalUser defaultUser();

// validationResultCode / validationErrorCode / message of a validation message.
struct ValidationMessage {
    QString resultCode = QStringLiteral("WARN");
    QString errorCode;
    QString message;
};

// One processingResult of a status answer.
struct ProcessingResult {
    int index = 1;
    QString invoiceStatus = QStringLiteral("DONE");
    QList<ValidationMessage> technical; // common:TechnicalValidationResultType (ERROR/CRITICAL)
    QList<ValidationMessage> business;  // BusinessValidationResultType (ERROR/WARN/INFO)
};

// How one invoice of a transaction is processed over successive status queries.
struct InvoicePlan {
    // The status at the 1st, 2nd, ... query of the transaction; the last one stays.
    QStringList statuses = {QStringLiteral("DONE")};
    // Sent with every status that is not RECEIVED or PROCESSING.
    QList<ValidationMessage> technical;
    QList<ValidationMessage> business;
};

struct TransactionPlan {
    InvoicePlan everyInvoice;       // for every index not named below
    QMap<int, InvoicePlan> byIndex; // by the invoice's index in the request
    // By the invoice's number, whatever its index; before byIndex. An invoice
    // sent again in another batch is answered the same way.
    QMap<QString, InvoicePlan> byNumber;
};

// How the transaction list pages, for a list that cannot be followed.
enum class ListPaging {
    Normal,
    OneMoreEachTime, // availablePage is always the page asked plus one
    AlwaysFirstPage, // currentPage 1 and the first page's transactions, whatever is asked
    SamePageAgain,   // the page asked, with the first page's transactions, of fifty pages
    Endless,         // a million pages
};

// The longest insDate window queryTransactionList takes, in days.
inline constexpr int kTransactionListMaxDays = 35;

// A one-call override of the service's behaviour, queued per operation and
// consumed by the next request of that operation (see TestAuthority::script).
struct Reply {
    // On the wire. With any of these the request is recorded but not served:
    // no check, no token issued or used, no transaction, no requestId kept.
    bool resetConnection = false;   // close the connection without an answer
    std::optional<int> httpStatus;  // answer this status ...
    std::optional<QByteArray> body; // ... with this body (the status defaults to 200)
    QByteArray contentType = "text/plain";

    // A funcCode ERROR answer (GeneralErrorResponse) in place of the service's
    // own; the request is not served. Status: errorStatus.
    std::optional<QString> errorCode;
    QString errorMessage;
    int errorStatus = 200;

    // In an OK answer (the request is checked and served as usual):
    std::optional<QList<ProcessingResult>> processingResults; // queryTransactionStatus: exactly these
    bool noProcessingResults = false;                         // queryTransactionStatus: no processingResults
    std::optional<bool> invoiceCheckResult;                   // queryInvoiceCheck

    // Any answer:
    std::optional<PrefixStyle> prefixStyle;
    int delayMs = 0; // wait before answering; cut short when the authority stops

    // The request is checked and served as usual (a manageInvoice's
    // transaction is taken), then its answer is lost on the wire: the
    // connection is closed, or httpStatus/body go out in its place.
    bool loseAnswer = false;
    // manageInvoice: the token is spent when the request arrives, and the
    // transaction is stored (listed, answered to status queries, its insDate)
    // this many seconds of the authority's clock later.
    int storeAfterSecs = 0;

    bool servesRequest() const { return loseAnswer || (!resetConnection && !httpStatus && !body && !errorCode); }

    static Reply status(int httpStatus, const QByteArray& body = {}, const QByteArray& contentType = "text/plain");
    static Reply html(int httpStatus = 500);
    static Reply malformed(); // 200 with an application/xml body that is not well-formed
    static Reply reset();
    static Reply delayed(int ms); // served as usual, answered late
    static Reply funcError(const QString& errorCode, const QString& message, int httpStatus = 200);
    static Reply results(const QList<ProcessingResult>& results);
    static Reply emptyResults();
    static Reply checkResult(bool known);
    // Served, then the connection closed without an answer.
    static Reply answerLost();
    // Served, then a 200 whose body is not well-formed in place of the answer.
    static Reply answerGarbled();

    Reply& after(int ms)
    {
        delayMs = ms;
        return *this;
    }
    Reply& storedAfter(int secs)
    {
        storeAfterSecs = secs;
        return *this;
    }
    Reply& withPrefix(PrefixStyle style)
    {
        prefixStyle = style;
        return *this;
    }
};

struct SubmittedInvoice {
    int index = 0;
    QString operation;     // CREATE, MODIFY, STORNO, ...
    QString base64;        // invoiceData as sent
    QByteArray data;       // decoded
    QString invoiceNumber; // from the data, when it has one
};

struct Transaction {
    QString id;
    QString login;
    QString taxNumber;
    QString requestId;
    QList<SubmittedInvoice> invoices;
    TransactionPlan plan;
    int queries = 0;   // status queries served so far
    QDateTime insDate; // when the authority took it (its clock, UTC)
    bool technicalAnnulment = false;
};

struct IssuedToken {
    QString login;
    QString token;   // plain, as manageInvoice must send it back
    QString encoded; // base64 of the AES-128-ECB cipher text, as sent in the answer
    QDateTime validFrom;
    QDateTime validTo;
    bool used = false;
};

// One request as it arrived and what the authority answered.
struct ReceivedRequest {
    Operation operation = Operation::Unknown;
    QString path;
    QList<QPair<QByteArray, QByteArray>> headers; // in the order they arrived
    QByteArray body;

    // Parsed from the body (empty when absent).
    bool wellFormed = false;
    QString rootName;      // local name of the root element
    QString rootNamespace; // its namespace URI
    QString requestId;
    QString timestamp;
    QString requestVersion;
    QString headerVersion;
    QString login;
    QString passwordHash;
    QString passwordHashCryptoType;
    QString taxNumber;
    QString requestSignature;
    QString requestSignatureCryptoType;
    QList<QPair<QString, QString>> software; // local name, text, in order
    QString exchangeToken;
    QString compressedContent;
    QList<SubmittedInvoice> invoices;
    QString transactionId; // queryTransactionStatus
    QString returnOriginalRequest;
    QString page; // queryTransactionList
    QString dateTimeFrom;
    QString dateTimeTo;
    QString invoiceNumber; // queryInvoiceCheck
    QString invoiceDirection;

    navschema::Result schema; // schema.checked false: no schema available

    // The answer.
    bool scripted = false; // a Reply was consumed by this request
    bool served = false;   // the service checked and acted on it
    int httpStatus = 0;    // 0: the connection was reset
    QString funcCode;
    QString errorCode;
    QString message;
    QString answeredTransactionId;
    QString issuedToken;
    QByteArray answer;
};

namespace detail {
struct Outcome;
}

class TestAuthority {
public:
    // Starts listening on 127.0.0.1 at once; stops and joins in the destructor.
    TestAuthority();
    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    QString baseUrl() const;         // http://127.0.0.1:<port>
    QString navServer() const;       // baseUrl() + "/invoiceService/v3/", a taxpayer's nav_szerv
    QString url(Operation op) const; // navServer() + operation name
    int port() const;

    // --- Set-up (any time; thread-safe)
    void addUser(const TechnicalUser& user); // throws std::invalid_argument for a key not of 16 bytes
    void setPrefixStyle(PrefixStyle style);
    // The authority's UTC clock: request timestamps (±1 day), token validity,
    // answer timestamps. Real time by default. Called on the server's thread
    // under the authority's lock: it must not call back into the authority.
    void setClock(std::function<QDateTime()> utcNow);
    void setTokenValiditySeconds(int seconds);
    // Refuse a requestId already used by a successful request of the same
    // taxpayer (tax number), as the service does (on by default).
    void setRequireUniqueRequestIds(bool on);
    // Validate each submitted invoice's data against the schemas; an invalid one
    // is ABORTED with a SCHEMA_VIOLATION technical message unless a plan says
    // otherwise (off by default).
    void setValidateInvoiceData(bool on);
    // Transactions per page of a queryTransactionList answer (10 by default).
    void setTransactionListPageSize(int size);

    // Queues a one-call override for the next request of the operation.
    void script(Operation op, const Reply& reply);
    int pendingScripts(Operation op) const;
    // How the invoices of the next accepted manageInvoice are processed (queued);
    // every invoice DONE at the first query when nothing is queued.
    void planNextTransaction(const TransactionPlan& plan);
    // The plan of every accepted manageInvoice for which none is queued.
    void planEveryTransaction(const TransactionPlan& plan);
    // Changes the plan of an existing transaction; the query count stays.
    void planTransaction(const QString& transactionId, const TransactionPlan& plan);
    // A transaction stored as if posted (by any login of the tax number); an
    // empty id gets a new one. Returns the id.
    QString seedTransaction(Transaction t);
    // Status answers without originalRequest, as the schema allows.
    void setOmitOriginalRequest(bool on);
    void setListPaging(ListPaging paging);
    // Marks a transaction technically annulled in the transaction list.
    void annulTransaction(const QString& transactionId);
    // An invoice number queryInvoiceCheck knows for the tax number. Invoices
    // of accepted manageInvoice requests whose plan ends in DONE are known too.
    void addKnownInvoice(const QString& taxNumber, const QString& invoiceNumber);

    // --- Records (thread-safe copies)
    QList<ReceivedRequest> requests() const;
    QList<ReceivedRequest> requests(Operation op) const;
    std::optional<ReceivedRequest> lastRequest(Operation op) const;
    int requestCount(Operation op) const;
    QList<Transaction> transactions() const;
    std::optional<Transaction> transaction(const QString& id) const;
    QList<IssuedToken> tokens() const;
    // Forgets the recorded requests (transactions, tokens and used identifiers stay).
    void clearRecords();

    // --- Schema
    static bool schemaAvailable() { return navschema::available(); }
    static navschema::Result validate(const QByteArray& xml) { return navschema::validate(xml); }

    // Ends listening; the destructor calls it. Idempotent.
    void stop();

private:
    detail::Outcome handle(const QString& path, const QByteArray& body, const QByteArray& raw, int& delayMs);
    detail::Outcome serve(ReceivedRequest& rec, const Reply& reply, PrefixStyle style);
    detail::Outcome serveTokenExchange(ReceivedRequest& rec, const TechnicalUser& user, PrefixStyle style);
    detail::Outcome serveManageInvoice(ReceivedRequest& rec, const TechnicalUser& user, PrefixStyle style);
    detail::Outcome serveTransactionStatus(ReceivedRequest& rec, const Reply& reply, PrefixStyle style);
    detail::Outcome serveInvoiceCheck(ReceivedRequest& rec, const Reply& reply, PrefixStyle style);
    detail::Outcome serveTransactionList(ReceivedRequest& rec, PrefixStyle style);
    QDateTime now() const;

    mutable std::mutex m_mutex;
    std::unique_ptr<testsupport::LocalServer> m_server;
    PrefixStyle m_style = PrefixStyle::ApiPrefixed;
    std::function<QDateTime()> m_clock;
    int m_tokenValiditySeconds = 300;
    bool m_uniqueRequestIds = true;
    bool m_validateInvoiceData = false;
    int m_listPageSize = 10;
    bool m_omitOriginal = false;
    int m_storeAfterSecs = 0; // of the request being served
    ListPaging m_paging = ListPaging::Normal;
    QMap<QString, TechnicalUser> m_users; // by login
    std::map<Operation, std::deque<Reply>> m_scripts;
    std::deque<TransactionPlan> m_plans;
    std::optional<TransactionPlan> m_everyPlan;
    QList<ReceivedRequest> m_requests;
    QList<Transaction> m_transactions;
    QList<IssuedToken> m_tokens;
    QSet<QString> m_usedRequestIds; // taxNumber + '\n' + requestId
    QSet<QString> m_knownInvoices;  // taxNumber + '\n' + invoiceNumber
};

// The line said once when the authority's schemas are missing.
QString schemaMissingLine();

// --- Building requests by hand in tests

// "RID" and 12 digits: 15 characters, a new one at each call.
QString newRequestId();

// Stamps a request document (e.g. one of the authority's samples) for a user:
// login, password hash, tax number, requestId, timestamp and a matching
// signature (with the invoices' hashes for manageInvoice). Elements are found
// by namespace, whatever their prefixes; the exchange token is replaced when
// one is given. The rest of the document is kept.
QByteArray signRequest(const QByteArray& xml, const TechnicalUser& user, const QString& requestId, const QDateTime& utc,
                       const std::optional<QString>& exchangeToken = std::nullopt);

// Reads one of the authority's sample files (samples/<name>); empty without the folder.
QByteArray sampleFile(const QString& name);

// --- Pointing the program at the authority

// Adds a felhasznalok row for the technical user with nav_szerv = navServer
// (TestAuthority::navServer()), request version "3.0" and header version "1.0".
void registerTaxpayer(const testenv::TempRoot& env, const QString& shortName, const TechnicalUser& user,
                      const QString& navServer);
// Replaces the sw_torzs row with a software record the schemas accept.
void registerSoftware(const testenv::TempRoot& env);
// The same on an installed root folder's database file, outside a test (the
// try-it tool); throws std::runtime_error on the first failure.
void registerTaxpayer(const QString& databaseFile, const QString& shortName, const TechnicalUser& user,
                      const QString& navServer);
void registerSoftware(const QString& databaseFile);
// A clock for TestAuthority::setClock that follows the fake services' virtual
// clock turned into UTC the way the program does it (local + bias), so that
// request timestamps and token lifetimes are judged in virtual time. The fake
// services must outlive the authority's use of it.
std::function<QDateTime()> followFakeClock(platform::FakeServices& services);
// The usual pairing of a root and an authority: the authority follows the
// root's virtual clock and knows the default user; the root has the software
// registered and taxpayer "ceg1" with that user, pointed at the authority.
void serveTaxpayer(TestAuthority& authority, testenv::TempRoot& env);

} // namespace testauthority
