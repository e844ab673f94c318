#pragma once

#include <QByteArray>
#include <QString>

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace testsupport {

// A small HTTP server on 127.0.0.1 with an ephemeral port, for one test.
// It answers every request through one handler that runs on the server's own
// threads. Each connection carries one request ("Connection: close"), so a
// handler can see the bytes exactly as they arrived and can break the
// connection off instead of answering. Stops and joins its threads when it
// goes away; a handler that waits through waitFor() is woken by that.
class LocalServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    LocalServer();
    explicit LocalServer(Handler handler);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by the path.
    QString url(const QString& path = QString()) const;
    void setHandler(Handler handler);
    // Ends listening and waits for the server's threads; idempotent.
    void stop();

    // Waits up to ms milliseconds; false when the server began stopping first.
    bool waitFor(int ms);

    // Inside a handler: the bytes of the current request (request line,
    // header lines in their order, blank line, body) as they came off the wire.
    static QByteArray currentRawRequest();
    // Inside a handler: close the connection with a reset instead of answering.
    static void resetCurrentConnection();

private:
    class Server;
    std::unique_ptr<Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stopping = false;
    Handler m_handler;
};

} // namespace testsupport
