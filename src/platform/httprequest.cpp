#include "platform/httprequest.h"

#include "platform/errors.h"

#include <QStringDecoder>

#include <curl/curl.h>
#include <iconv.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

// How the Windows object's time-outs map onto libcurl:
// - resolve + connect: CURLOPT_CONNECTTIMEOUT_MS (curl counts name resolution
//   inside its connect phase, so a separate resolve limit is added to it);
// - send: no upload progress for sendMs while the body is still going out;
// - receive: no download progress for receiveMs once the body has gone out
//   (waiting for the first byte of the answer included).
// The last two are enforced by the transfer-progress callback, which curl
// calls at least about once a second, so they hold to within about a second.
// A limit of 0 means no limit.

namespace platform {
namespace {

std::once_flag g_curlInit;
std::mutex g_defaultsMutex;
std::optional<HttpRequest::Timeouts> g_defaults;

void initCurl()
{
    std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using Clock = std::chrono::steady_clock;

// State one transfer shares with curl's callbacks.
struct Transfer {
    HttpRequest::Timeouts timeouts;
    QByteArray* body = nullptr;
    curl_off_t uploadSize = 0;
    QByteArray statusLine;
    QByteArray contentType;
    bool connected = false;
    bool uploadDone = false;
    curl_off_t lastUp = -1;
    curl_off_t lastDown = -1;
    Clock::time_point lastActivity = Clock::now();
    QString stalled; // set when our own inactivity limit stopped the transfer
};

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    t->body->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new answer begins (after an interim 1xx answer, for example).
        t->statusLine = line;
        t->contentType.clear();
    } else {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare("Content-Type", Qt::CaseInsensitive) == 0)
            t->contentType = line.mid(colon + 1).trimmed();
    }
    return size * count;
}

int onPrereq(void* user, char*, char*, int, int)
{
    auto* t = static_cast<Transfer*>(user);
    t->connected = true;
    t->lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

int onProgress(void* user, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow)
{
    Q_UNUSED(downTotal);
    Q_UNUSED(upTotal);
    auto* t = static_cast<Transfer*>(user);
    if (!t->connected)
        return 0;
    const auto now = Clock::now();
    if (upNow != t->lastUp || downNow != t->lastDown) {
        t->lastUp = upNow;
        t->lastDown = downNow;
        t->lastActivity = now;
    }
    if (!t->uploadDone && upNow >= t->uploadSize) {
        t->uploadDone = true;
        t->lastActivity = now;
    }
    const int limitMs = t->uploadDone ? t->timeouts.receiveMs : t->timeouts.sendMs;
    if (limitMs <= 0)
        return 0;
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - t->lastActivity).count();
    if (idle < limitMs)
        return 0;
    t->stalled = t->uploadDone ? QStringLiteral("Timeout: no answer received within %1 ms").arg(limitMs)
                               : QStringLiteral("Timeout: the request could not be sent within %1 ms").arg(limitMs);
    return 1;
}

QByteArray charsetOf(const QByteArray& contentType)
{
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.toLower().startsWith("charset=")) {
            QByteArray cs = p.mid(8).trimmed();
            if (cs.size() >= 2 && cs.startsWith('"') && cs.endsWith('"'))
                cs = cs.mid(1, cs.size() - 2);
            return cs;
        }
    }
    return {};
}

// Charsets Qt does not know by itself go through iconv; nullopt when iconv does not know them either.
std::optional<QString> iconvToUtf8(const QByteArray& bytes, const QByteArray& charset)
{
    iconv_t cd = iconv_open("UTF-8", charset.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    QByteArray in = bytes;
    QByteArray out(in.size() * 4 + 16, Qt::Uninitialized);
    char* inPtr = in.data();
    size_t inLeft = static_cast<size_t>(in.size());
    char* outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1))
            continue;
        if (errno == EILSEQ || errno == EINVAL) {
            // An undecodable byte: skip it, as a lenient decoder would.
            ++inPtr;
            --inLeft;
            continue;
        }
        break;
    }
    iconv_close(cd);
    out.truncate(out.size() - static_cast<qsizetype>(outLeft));
    return QString::fromUtf8(out);
}

} // namespace

HttpRequest::HttpRequest() : m_timeouts(defaultTimeouts())
{
    initCurl();
}

HttpRequest::~HttpRequest() = default;

HttpRequest::Timeouts HttpRequest::defaultTimeouts()
{
    std::lock_guard lock(g_defaultsMutex);
    return g_defaults.value_or(Timeouts{});
}

void HttpRequest::setDefaultTimeouts(const std::optional<Timeouts>& timeouts)
{
    std::lock_guard lock(g_defaultsMutex);
    g_defaults = timeouts;
}

void HttpRequest::Open(const QString& method, const QString& url, bool async)
{
    if (async)
        throw AppError(QStringLiteral("HttpRequest: asynchronous requests are not supported"));
    if (method.compare(QLatin1String("POST"), Qt::CaseInsensitive) != 0)
        throw AppError(QStringLiteral("HttpRequest: unsupported method ") + method);
    m_method = QStringLiteral("POST");
    m_url = url;
    m_headers.clear();
    m_timeouts = defaultTimeouts();
    m_status = 0;
    m_statusText.clear();
    m_body.clear();
    m_contentType.clear();
    m_error.clear();
}

void HttpRequest::SetRequestHeader(const QString& name, const QString& value)
{
    if (m_method.isEmpty())
        throw AppError(QStringLiteral("HttpRequest: SetRequestHeader before Open"));
    // Setting a header again replaces its value where it first stood.
    for (auto& h : m_headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    }
    m_headers.append({name, value});
}

void HttpRequest::Send(const QString& body)
{
    const QByteArray bytes = body.toUtf8();
    sendUtf8(bytes);
}

void HttpRequest::sendUtf8(QByteArrayView body)
{
    if (m_method.isEmpty())
        throw AppError(QStringLiteral("HttpRequest: Send before Open"));
    m_status = 0;
    m_statusText.clear();
    m_body.clear();
    m_contentType.clear();
    m_error.clear();
    m_started = false;

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        m_error = QStringLiteral("HttpRequest: curl_easy_init failed");
        return;
    }
    CURL* h = curl.get();

    // Only the headers the caller set, in its order; curl's own Accept,
    // Content-Type and Expect are suppressed unless the caller set them.
    curl_slist* list = nullptr;
    bool hasAccept = false;
    bool hasContentType = false;
    bool hasExpect = false;
    for (const auto& [name, value] : m_headers) {
        // curl sends "Name;" as a header with an empty value ("Name:" would remove it).
        const QByteArray line = value.isEmpty() ? name.toUtf8() + ';' : name.toUtf8() + ": " + value.toUtf8();
        list = curl_slist_append(list, line.constData());
        hasAccept |= name.compare(QLatin1String("Accept"), Qt::CaseInsensitive) == 0;
        hasContentType |= name.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0;
        hasExpect |= name.compare(QLatin1String("Expect"), Qt::CaseInsensitive) == 0;
    }
    if (!hasAccept)
        list = curl_slist_append(list, "Accept:");
    if (!hasContentType)
        list = curl_slist_append(list, "Content-Type:");
    if (!hasExpect)
        list = curl_slist_append(list, "Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, &curl_slist_free_all);

    const QByteArray url = m_url.toUtf8();
    Transfer t;
    t.timeouts = m_timeouts;
    t.body = &m_body;
    t.uploadSize = static_cast<curl_off_t>(body.size());
    char errbuf[CURL_ERROR_SIZE] = {};

    long connectMs = 0;
    if (m_timeouts.connectMs > 0)
        connectMs = m_timeouts.connectMs + (m_timeouts.resolveMs > 0 ? m_timeouts.resolveMs : 0);

    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // Never a null pointer: curl would then look for the body through its read callback.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.isNull() ? "" : body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    // The program never talks through a proxy: ignore the environment's.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &onPrereq);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    const CURLcode rc = curl_easy_perform(h);
    m_started = t.connected;
    if (rc != CURLE_OK) {
        m_body.clear();
        if (!t.stalled.isEmpty())
            m_error = t.stalled;
        else if (errbuf[0] != '\0')
            m_error = QString::fromUtf8(errbuf);
        else
            m_error = QString::fromUtf8(curl_easy_strerror(rc));
        return;
    }
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    m_status = static_cast<int>(code);
    // "HTTP/1.1 200 OK": the reason phrase follows the second blank.
    const qsizetype first = t.statusLine.indexOf(' ');
    const qsizetype second = first < 0 ? -1 : t.statusLine.indexOf(' ', first + 1);
    m_statusText = second < 0 ? QString() : QString::fromLatin1(t.statusLine.mid(second + 1));
    m_contentType = t.contentType;
}

QString HttpRequest::ResponseText() const
{
    const QByteArray charset = charsetOf(m_contentType);
    if (charset.isEmpty())
        return QString::fromUtf8(m_body);
    QStringDecoder decoder(charset.constData());
    if (decoder.isValid())
        return decoder.decode(m_body);
    if (auto text = iconvToUtf8(m_body, charset))
        return *text;
    return QString::fromUtf8(m_body);
}

} // namespace platform
