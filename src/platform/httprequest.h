#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace platform {

// A synchronous HTTP request in the manner of the Windows request object the
// program was written for: open, set headers, send a text, read the status and
// the answer. No event loop runs during Send. A transport failure (refused,
// name not resolved, time-out, reset) gives status 0 and an error text instead
// of throwing, so callers treat it like any answer other than 200.
class HttpRequest {
public:
    struct Timeouts {
        int resolveMs = 0; // 0: no limit of its own
        int connectMs = 60000;
        int sendMs = 30000;
        int receiveMs = 30000;
    };

    HttpRequest();
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // method "Post" or "POST" (any case); async is not supported and must be false.
    void Open(const QString& method, const QString& url, bool async = false);
    // Headers are sent in the order they were set.
    void SetRequestHeader(const QString& name, const QString& value);
    // Sends the text as UTF-8 and waits for the whole answer.
    void Send(const QString& body);
    // Sends bytes that are already UTF-8, as they are, without a copy; they
    // must stay in place until it returns.
    void sendUtf8(QByteArrayView body);

    int Status() const { return m_status; }
    QString StatusText() const { return m_statusText; }
    // The answer decoded by its declared charset (UTF-8 when none is declared).
    QString ResponseText() const;
    QByteArray ResponseBody() const { return m_body; }
    // Empty unless the transport failed (Status() is then 0).
    QString ErrorText() const { return m_error; }
    // The connection was made and the request began to go out: the server may
    // hold it whatever came back. False only when it provably never left.
    bool RequestStarted() const { return m_started; }

    // The time-outs every new request starts with; tests make them short.
    static Timeouts defaultTimeouts();
    static void setDefaultTimeouts(const std::optional<Timeouts>& timeouts);

private:
    QString m_method;
    QString m_url;
    QList<QPair<QString, QString>> m_headers;
    Timeouts m_timeouts;
    int m_status = 0;
    QString m_statusText;
    QByteArray m_body;
    QByteArray m_contentType;
    QString m_error;
    bool m_started = false;
};

} // namespace platform
