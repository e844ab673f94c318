/*
 * Drives HttpRequest against local servers and checks the status, status text, body and error text
 * it reports for answers, failures and time-outs. ShortTimeouts changes the process-wide default
 * time-outs for one test, and RefusingPort gives a port where connecting is refused. splitRaw,
 * namesOf and valueOf take apart the raw request that LocalServer captured, so a test can check
 * which headers went out and in what order. Further tests cover charset decoding of answers, proxy
 * variables in the environment, the methods Open accepts and certificate checking over HTTPS.
 */
#include "platform/errors.h"
#include "platform/httprequest.h"
#include "support/localserver.h"
#include "support/qtprinters.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <thread>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using platform::HttpRequest;
using testsupport::LocalServer;

namespace {

// Short time-outs for one test; the defaults come back afterwards.
class ShortTimeouts {
public:
    // setDefaultTimeouts is static, so these values reach every HttpRequest in the process until
    // the destructor passes nullopt. Each test creates this before its server and request so that
    // the whole exchange runs under it. Connect and send get 2000 ms; only the receive limit
    // varies per test.
    explicit ShortTimeouts(int receiveMs)
    {
        HttpRequest::Timeouts t;
        t.connectMs = 2000;
        t.sendMs = 2000;
        t.receiveMs = receiveMs;
        HttpRequest::setDefaultTimeouts(t);
    }
    ~ShortTimeouts() { HttpRequest::setDefaultTimeouts(std::nullopt); }
};

// A port on 127.0.0.1 that is bound but not listening, so connecting is refused.
class RefusingPort {
public:
    // The zeroed address leaves sin_port at 0, so bind lets the kernel pick a free port and
    // getsockname reads it back. listen is never called, so a connection to it is refused. Keeping
    // the descriptor open until destruction keeps the port taken for the length of the test.
    RefusingPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~RefusingPort() { ::close(m_fd); }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// One request as captured: the request line, the headers in wire order with the names as sent, and
// the body.
struct RawRequest {
    QByteArray requestLine;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// Given "POST / HTTP/1.1\r\nHost: a\r\nAccept: x\r\n\r\nb", this gives request line "POST /
// HTTP/1.1", headers ("Host","a") and ("Accept","x"), and body "b". Only the trailing '\r' is cut
// from a header name, so spelling and case can be compared exactly, while values are trimmed.
RawRequest splitRaw(const QByteArray& raw)
{
    RawRequest r;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = raw.left(end).split('\n');
    r.requestLine = lines.value(0).trimmed();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // chopped(0) keeps the line whole when it has no '\r'.
        const QByteArray line = lines[i].chopped(lines[i].endsWith('\r') ? 1 : 0);
        const qsizetype colon = line.indexOf(':');
        r.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    r.body = raw.mid(end + 4);
    return r;
}

QStringList namesOf(const RawRequest& r)
{
    QStringList names;
    for (const auto& h : r.headers)
        names << QString::fromLatin1(h.first);
    return names;
}

// Matches the name regardless of case and returns the first hit. The "<absent>" marker makes a
// missing header fail the comparison with a readable value instead of an empty one.
QByteArray valueOf(const RawRequest& r, const char* name)
{
    for (const auto& h : r.headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return "<absent>";
}

} // namespace

// The built-in defaults, in milliseconds.
TEST(HttpRequest, DefaultTimeoutsAreThoseOfTheWindowsObject)
{
    const HttpRequest::Timeouts t = HttpRequest::defaultTimeouts();
    EXPECT_EQ(t.connectMs, 60000);
    EXPECT_EQ(t.sendMs, 30000);
    EXPECT_EQ(t.receiveMs, 30000);
}

TEST(HttpRequest, AnswerStatusTextAndBody)
{
    LocalServer server([](const httplib::Request& req, httplib::Response& res) {
        EXPECT_EQ(req.method, "POST");
        EXPECT_EQ(req.path, "/invoiceService/v3/tokenExchange");
        res.status = 200;
        res.set_content("<válasz>árvíztűrő tükörfúrógép</válasz>", "application/xml;charset=UTF-8");
    });
    HttpRequest http;
    // The method is given as "Post"; together with the "post" call near the end of the file, this
    // shows that Open matches the method name regardless of case.
    http.Open("Post", server.url("/invoiceService/v3/tokenExchange"));
    http.Send("<kérés/>");
    EXPECT_EQ(http.Status(), 200);
    EXPECT_EQ(http.StatusText(), "OK");
    EXPECT_EQ(http.ResponseText(), QString::fromUtf8("<válasz>árvíztűrő tükörfúrógép</válasz>"));
    EXPECT_TRUE(http.ErrorText().isEmpty());
}

// An error status is still an answer: its status text and body are kept, and ErrorText stays
// empty, unlike the transport failures below.
TEST(HttpRequest, NonOkStatusKeepsItsBody)
{
    LocalServer server([](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("<html><body>Hiba</body></html>", "text/html");
    });
    HttpRequest http;
    http.Open("POST", server.url("/x"));
    http.Send("a");
    EXPECT_EQ(http.Status(), 500);
    EXPECT_EQ(http.StatusText(), "Internal Server Error");
    EXPECT_EQ(http.ResponseText(), "<html><body>Hiba</body></html>");
    EXPECT_TRUE(http.ErrorText().isEmpty());
}

// Only the headers the caller set go out, in its order, with its exact values;
// curl adds no Accept, Content-Type or Expect of its own, even for a body large
// enough to make it ask for "100-continue".
TEST(HttpRequest, HeadersGoOutAsSetAndBodyAsUtf8)
{
    // expectedNames includes the Host and Content-Length that go out around the caller's headers;
    // bodyRepeat scales the body, and 200000 makes it large.
    struct Case {
        const char* name;
        QList<QPair<QString, QString>> set;
        QStringList expectedNames;
        int bodyRepeat;
    };
    const QList<Case> cases = {
        {"the program's order",
         {{"Content-Type", "application/xml"}, {"Accept", "application/XML"}},
         {"Host", "Content-Type", "Accept", "Content-Length"},
         1},
        {"reversed",
         {{"Accept", "application/XML"}, {"Content-Type", "application/xml"}},
         {"Host", "Accept", "Content-Type", "Content-Length"},
         1},
        {"none set", {}, {"Host", "Content-Length"}, 1},
        {"large body",
         {{"Content-Type", "application/xml"}, {"Accept", "application/XML"}},
         {"Host", "Content-Type", "Accept", "Content-Length"},
         200000},
    };
    // The handler captures raw by reference, and each request in the loop overwrites it before the
    // request's checks read it.
    QByteArray raw;
    LocalServer server([&raw](const httplib::Request&, httplib::Response& res) {
        raw = LocalServer::currentRawRequest();
        res.set_content("ok", "text/plain");
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QString::fromUtf8("<számla>ő</számla>").repeated(c.bodyRepeat);
        HttpRequest http;
        http.Open("POST", server.url("/invoiceService/v3/manageInvoice"));
        for (const auto& [name, value] : c.set)
            http.SetRequestHeader(name, value);
        http.Send(text);
        ASSERT_EQ(http.Status(), 200) << http.ErrorText().toStdString();
        const RawRequest r = splitRaw(raw);
        EXPECT_EQ(r.requestLine, "POST /invoiceService/v3/manageInvoice HTTP/1.1");
        EXPECT_EQ(namesOf(r), c.expectedNames);
        for (const auto& [name, value] : c.set)
            EXPECT_EQ(valueOf(r, name.toLatin1().constData()), value.toUtf8());
        // Content-Length counts UTF-8 bytes, not QString characters: "ő" is one QChar but two
        // bytes.
        EXPECT_EQ(valueOf(r, "Content-Length"), QByteArray::number(text.toUtf8().size()));
        EXPECT_EQ(r.body, text.toUtf8());
    }
}

// The third call differs from the first only in case. The expected list shows that one
// Content-Type goes out, in the place of its first setting and spelled as first set, carrying the
// last value.
TEST(HttpRequest, SettingAHeaderAgainReplacesItsValue)
{
    QByteArray raw;
    LocalServer server([&raw](const httplib::Request&, httplib::Response& res) {
        raw = LocalServer::currentRawRequest();
        res.set_content("ok", "text/plain");
    });
    HttpRequest http;
    http.Open("POST", server.url("/"));
    http.SetRequestHeader("Content-Type", "text/plain");
    http.SetRequestHeader("Accept", "application/XML");
    http.SetRequestHeader("content-type", "application/xml");
    http.Send("x");
    const RawRequest r = splitRaw(raw);
    EXPECT_EQ(namesOf(r), QStringList({"Host", "Content-Type", "Accept", "Content-Length"}));
    EXPECT_EQ(valueOf(r, "Content-Type"), "application/xml");
}

// A transport failure gives status 0 and an error text, never an exception.
TEST(HttpRequest, RefusedConnectionGivesStatusZero)
{
    RefusingPort port;
    HttpRequest http;
    // The port comes from RefusingPort, so the connection is refused before any byte of the
    // request is sent.
    http.Open("POST", QStringLiteral("http://127.0.0.1:%1/invoiceService/v3/tokenExchange").arg(port.port()));
    http.SetRequestHeader("Content-Type", "application/xml");
    http.Send("<a/>");
    EXPECT_EQ(http.Status(), 0);
    EXPECT_FALSE(http.ErrorText().isEmpty());
    EXPECT_TRUE(http.ResponseText().isEmpty());
    EXPECT_TRUE(http.StatusText().isEmpty());
    // It never left: nobody can hold it.
    EXPECT_FALSE(http.RequestStarted());
}

// The handler holds its answer far longer than the 300 ms receive limit, so the client gives up
// first while the server already has the request.
TEST(HttpRequest, AnswerLaterThanTheReceiveTimeoutGivesStatusZero)
{
    ShortTimeouts timeouts(300);
    LocalServer server;
    server.setHandler([&server](const httplib::Request&, httplib::Response& res) {
        server.waitFor(10000);
        res.set_content("late", "text/plain");
    });
    HttpRequest http;
    http.Open("POST", server.url("/slow"));
    http.Send("<a/>");
    EXPECT_EQ(http.Status(), 0);
    EXPECT_TRUE(http.ErrorText().contains("Timeout")) << http.ErrorText().toStdString();
    EXPECT_TRUE(http.ResponseText().isEmpty());
    // The server has it, though no answer came.
    EXPECT_TRUE(http.RequestStarted());
}

// The same delayed handler, but 200 ms against a 3000 ms limit, so the answer must arrive
// normally.
TEST(HttpRequest, AnswerWithinTheReceiveTimeoutArrives)
{
    ShortTimeouts timeouts(3000);
    LocalServer server;
    server.setHandler([&server](const httplib::Request&, httplib::Response& res) {
        server.waitFor(200);
        res.set_content("in time", "text/plain");
    });
    HttpRequest http;
    http.Open("POST", server.url("/slow"));
    http.Send("<a/>");
    EXPECT_EQ(http.Status(), 200);
    EXPECT_EQ(http.ResponseText(), "in time");
}

// The handler drops the connection before any answer is written, so "never sent" never reaches the
// client. The server did receive the request, hence RequestStarted is true.
TEST(HttpRequest, ResetConnectionGivesStatusZero)
{
    LocalServer server([](const httplib::Request&, httplib::Response& res) {
        LocalServer::resetCurrentConnection();
        res.set_content("never sent", "text/plain");
    });
    HttpRequest http;
    http.Open("POST", server.url("/reset"));
    http.Send("<a/>");
    EXPECT_EQ(http.Status(), 0);
    EXPECT_FALSE(http.ErrorText().isEmpty());
    EXPECT_TRUE(http.ResponseText().isEmpty());
    EXPECT_TRUE(http.RequestStarted());
}

// A new Send forgets the previous answer, including a failed one.
TEST(HttpRequest, EachSendStartsAfresh)
{
    // Counts handler calls: the first resets the connection, and the second answers "second".
    int calls = 0;
    LocalServer server([&calls](const httplib::Request&, httplib::Response& res) {
        if (++calls == 1) {
            LocalServer::resetCurrentConnection();
            return;
        }
        res.set_content("second", "text/plain");
    });
    HttpRequest http;
    http.Open("POST", server.url("/"));
    http.Send("1");
    ASSERT_EQ(http.Status(), 0);
    // If anything from the failed first exchange stayed behind, the error text would not be empty
    // or the status would not be 200.
    http.Open("POST", server.url("/"));
    http.Send("2");
    EXPECT_EQ(http.Status(), 200);
    EXPECT_TRUE(http.ErrorText().isEmpty());
    EXPECT_EQ(http.ResponseText(), "second");
}

// Each case pairs the bytes sent with the text ResponseText must give under the declared
// Content-Type, including one with no charset and one whose charset name is quoted. ResponseBody
// must return the bytes unchanged in every case.
TEST(HttpRequest, ResponseTextFollowsTheDeclaredCharset)
{
    struct Case {
        const char* contentType;
        QByteArray bytes;
        QString expected;
    };
    const QList<Case> cases = {
        {"application/xml", QByteArray("\xc5\x91\xc5\xb1"), QString::fromUtf8("őű")},
        {"application/xml;charset=UTF-8", QByteArray("\xc3\xa1"), QString::fromUtf8("á")},
        {"text/xml; charset=\"ISO-8859-2\"", QByteArray("\xf5\xfb"), QString::fromUtf8("őű")},
        {"text/plain; charset=windows-1252", QByteArray("\x80\xe1"), QString::fromUtf8("€á")},
        {"text/plain; charset=ISO-8859-1", QByteArray("\xe1"), QString::fromUtf8("á")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentType);
        // A fresh server for each case. The handler captures c by reference, which holds because
        // the server is destroyed at the end of the same iteration.
        LocalServer server([&c](const httplib::Request&, httplib::Response& res) {
            res.set_content(c.bytes.toStdString(), c.contentType);
        });
        HttpRequest http;
        http.Open("POST", server.url("/"));
        http.Send("x");
        ASSERT_EQ(http.Status(), 200);
        EXPECT_EQ(http.ResponseText(), c.expected);
        EXPECT_EQ(http.ResponseBody(), c.bytes);
    }
}

// The program never talks through a proxy, whatever the environment says.
TEST(HttpRequest, EnvironmentProxyIsIgnored)
{
    RefusingPort proxy;
    const QByteArray proxyUrl = QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()).toLatin1();
    const char* vars[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                          "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
    // The optional tells an unset variable from one set to an empty value, so the restore below
    // puts back exactly what was there.
    QList<QPair<QByteArray, std::optional<QByteArray>>> saved;
    for (const char* v : vars) {
        saved.append({v, qEnvironmentVariableIsSet(v) ? std::optional(qgetenv(v)) : std::nullopt});
        if (QByteArray(v).toLower() == "no_proxy")
            qunsetenv(v);
        else
            qputenv(v, proxyUrl);
    }

    LocalServer server(
        [](const httplib::Request&, httplib::Response& res) { res.set_content("direct", "text/plain"); });
    HttpRequest http;
    http.Open("POST", server.url("/"));
    http.Send("x");
    EXPECT_EQ(http.Status(), 200) << http.ErrorText().toStdString();
    EXPECT_EQ(http.ResponseText(), "direct");

    // Only EXPECT checks come before this loop, so the environment is restored even when a check
    // fails.
    for (const auto& [name, value] : saved) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

// Open throws AppError when asked for asynchronous mode (third argument true) and for any method
// but POST. Send throws when no Open has succeeded. A lowercase "post" is accepted.
TEST(HttpRequest, OnlySynchronousPostIsOffered)
{
    HttpRequest http;
    EXPECT_THROW(http.Open("POST", "http://127.0.0.1:1/", true), platform::AppError);
    EXPECT_THROW(http.Open("GET", "http://127.0.0.1:1/"), platform::AppError);
    EXPECT_THROW(http.Send("x"), platform::AppError);
    EXPECT_NO_THROW(http.Open("post", "http://127.0.0.1:1/"));
}

// Certificates are checked: a server with a certificate nobody vouches for
// gets no request through.
TEST(HttpRequest, UntrustedCertificateGivesStatusZero)
{
    // A self-signed certificate: the issuer is the subject itself and the certificate is signed
    // with its own key. It is valid from a minute ago to an hour ahead, so only the missing trust,
    // not its dates, can fail it.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    ASSERT_NE(key, nullptr);
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    ASSERT_GT(X509_sign(cert, key, EVP_sha256()), 0);

    // Set only if a request gets through the TLS handshake to the handler.
    bool reached = false;
    {
        httplib::SSLServer server(cert, key);
        ASSERT_TRUE(server.is_valid());
        server.Post(".*", [&reached](const httplib::Request&, httplib::Response& res) {
            reached = true;
            res.set_content("secret", "text/plain");
        });
        // bind_to_any_port picks a free port. The listener runs on its own thread, and the loop
        // waits until it is running so the request does not race the server's start.
        const int port = server.bind_to_any_port("127.0.0.1");
        std::thread listener([&server] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::yield();

        HttpRequest http;
        http.Open("POST", QStringLiteral("https://127.0.0.1:%1/").arg(port));
        http.Send("x");
        EXPECT_EQ(http.Status(), 0);
        EXPECT_FALSE(http.ErrorText().isEmpty());
        EXPECT_TRUE(http.ResponseText().isEmpty());
        // Stopped and joined inside the block, so the thread is finished before the server is
        // destroyed, and reached is read below without a race.
        server.stop();
        listener.join();
    }
    EXPECT_FALSE(reached);
    // Freed only after the server's block has ended, since the server was built from them.
    X509_free(cert);
    EVP_PKEY_free(key);
}
