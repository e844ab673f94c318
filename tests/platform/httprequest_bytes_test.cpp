/*
 * Sends request bodies through HttpRequest to a local server and compares what arrives there byte
 * for byte. The fixture's post opens a POST and sets Content-Type, then lets the test's callback
 * send the body. It then parses the raw request that the server handler stored in raw. One test
 * pushes byte views with awkward contents through sendUtf8; the other checks that Send with a
 * QString puts out the same bytes as its UTF-8.
 */
#include "platform/httprequest.h"
#include "support/localserver.h"

#include <QByteArray>

#include <gtest/gtest.h>

using platform::HttpRequest;
using testsupport::LocalServer;

namespace {

// What one request brought to the server: its Content-Length and its body as they came off the wire.
struct Received {
    QByteArray contentLength;
    QByteArray body;
};

// Headers end at the first blank line. For "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
// splitting on '\n' leaves a trailing '\r' on each line, which trimmed() drops, so Content-Length
// becomes "3"; the header name is compared without regard to case. The body is everything after
// the four separator bytes, "abc".
Received split(const QByteArray& raw)
{
    Received r;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    for (const QByteArray& line : raw.left(end).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0)
            r.contentLength = line.mid(colon + 1).trimmed();
    }
    r.body = raw.mid(end + 4);
    return r;
}

class HttpRequestBytes : public ::testing::Test {
protected:
    Received post(const std::function<void(HttpRequest&)>& send)
    {
        HttpRequest http;
        http.Open("POST", server.url("/invoiceService/v3/manageInvoice"));
        http.SetRequestHeader("Content-Type", "application/xml");
        send(http);
        EXPECT_EQ(http.Status(), 200) << http.ErrorText().toStdString();
        return split(raw);
    }

    // Declared before server so that it outlives it: members are destroyed in reverse order, so
    // the server and its handler, which writes here, go first.
    QByteArray raw;
    LocalServer server{[this](const httplib::Request&, httplib::Response& res) {
        raw = LocalServer::currentRawRequest();
        res.set_content("ok", "text/plain");
    }};
};

// Bytes go out as they are: no decoding and encoding again, nothing cut at a NUL, nothing past the view's end.
TEST_F(HttpRequestBytes, ByteBodyGoesOutExactlyAsGiven)
{
    const QByteArray around = "HEAD<a>view</a>TAIL";
    struct Case {
        const char* name;
        QByteArray bytes;
        QByteArrayView view;
    };
    const QByteArray utf8 = QString::fromUtf8("<számla>ő \xF0\x9F\x98\x80</számla>").toUtf8();
    const QByteArray notUtf8("\xFF\xFE<a>\x80\xC3</a>", 10);
    const QByteArray withNul("<a>\0</a>", 8);
    const QByteArray large = QByteArray("<t>tétel</t>").repeated(300000);
    // The view case slices "HEAD<a>view</a>TAIL" at offset 4 for 11 bytes, exactly "<a>view</a>".
    // Any byte of HEAD or TAIL in the body therefore means the send read outside the view.
    const Case cases[] = {
        {"UTF-8 text", utf8, utf8},
        {"bytes that are not UTF-8", notUtf8, notUtf8},
        {"a NUL inside", withNul, withNul},
        {"a view inside a larger buffer", "<a>view</a>", QByteArrayView(around).sliced(4, 11)},
        {"a large body", large, large},
        {"an empty view", QByteArray(), QByteArrayView()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Received r = post([&](HttpRequest& http) { http.sendUtf8(c.view); });
        EXPECT_EQ(r.contentLength, QByteArray::number(c.bytes.size()));
        // Only the first 64 bytes of the body are printed on failure, so the large case does not
        // flood the log.
        EXPECT_TRUE(r.body == c.bytes) << r.body.left(64).toStdString();
    }
}

// A text goes out as its UTF-8, the same bytes as given directly.
TEST_F(HttpRequestBytes, TextAndItsUtf8GoOutAlike)
{
    const QString text = QString::fromUtf8("<kérés>árvíztűrő tükörfúrógép \xF0\x9F\x98\x80</kérés>");
    const QByteArray asText = post([&](HttpRequest& http) { http.Send(text); }).body;
    const QByteArray utf8 = text.toUtf8();
    const QByteArray asBytes = post([&](HttpRequest& http) { http.sendUtf8(utf8); }).body;
    EXPECT_EQ(asText, utf8);
    EXPECT_EQ(asBytes, utf8);
}

} // namespace
