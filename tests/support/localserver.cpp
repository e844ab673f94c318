/*
 * Runs a loopback HTTP server for one test on a background thread, with httplib's per-connection
 * handling replaced so that each connection serves exactly one request. The Server subclass wraps
 * each accepted socket in a RecordingStream. That stream reads through a 4096-byte buffer and
 * appends every received chunk to a thread-local Connection, so a handler called through dispatch
 * can fetch the raw bytes or mark the connection for a reset. The constructor binds, starts the
 * accept loop and waits for it to run. stop() sets m_stopping, wakes any waitFor() sleepers, then
 * stops and joins the listener.
 */
#include "support/localserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace testsupport {
namespace {

// What a handler may ask of the connection it runs on.
struct Connection {
    // Every byte received on the socket so far, in arrival order; currentRawRequest hands out a
    // copy of it.
    QByteArray raw;
    // Set by resetCurrentConnection; from then on writes fail, and the socket is closed with a
    // zero linger.
    bool reset = false;
};
// Points at a Connection only while process_request runs on the pool thread serving it, so the
// static accessors see their own connection from a handler and nullptr anywhere else.
thread_local Connection* t_connection = nullptr;

// Each poll in waitFor blocks for at most this long before the I/O call gives up.
constexpr int kIoTimeoutMs = 5000;

// The connection as httplib's request processing sees it: plain blocking
// socket I/O with time-outs, recording what was read.
class RecordingStream final : public httplib::Stream {
public:
    RecordingStream(int fd, Connection& conn) : m_fd(fd), m_conn(conn) {}

    // Bytes still buffered count as readable without asking the socket.
    bool is_readable() const override { return m_pos < m_len || waitFor(POLLIN); }
    bool is_writable() const override { return !m_conn.reset && waitFor(POLLOUT); }

    ssize_t read(char* ptr, size_t size) override
    {
        // The buffer is refilled only when drained, and one call never spans two recv calls, so a
        // read may return fewer bytes than asked.
        if (m_pos >= m_len) {
            if (!waitFor(POLLIN))
                return -1;
            const ssize_t n = ::recv(m_fd, m_buf, sizeof m_buf, 0);
            // Passes recv's 0 (peer closed) or -1 (error) straight through, leaving the buffer as
            // it was.
            if (n <= 0)
                return n;
            m_conn.raw.append(m_buf, n);
            m_pos = 0;
            m_len = static_cast<size_t>(n);
        }
        // For example, size 100 with m_len 4096 and m_pos 4000 takes 96 bytes, and the next read
        // triggers a fresh recv.
        const size_t take = std::min(size, m_len - m_pos);
        std::memcpy(ptr, m_buf + m_pos, take);
        m_pos += take;
        return static_cast<ssize_t>(take);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        // Once a reset is requested, nothing of the response reaches the client.
        if (m_conn.reset || !waitFor(POLLOUT))
            return -1;
        // MSG_NOSIGNAL makes a send to a closed peer return -1 instead of raising SIGPIPE.
        return ::send(m_fd, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
    socket_t socket() const override { return m_fd; }

private:
    bool waitFor(short events) const
    {
        pollfd p{m_fd, events, 0};
        // True only if poll reports the requested event within the time-out; a hang-up or error
        // alone counts as not ready.
        return ::poll(&p, 1, kIoTimeoutMs) > 0 && (p.revents & events) != 0;
    }

    // If the socket query fails, ip and port keep whatever the caller passed in.
    void address(bool local, std::string& ip, int& port) const
    {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        const int rc = local ? ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len)
                             : ::getpeername(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        if (rc != 0)
            return;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        ip = text;
        port = ntohs(a.sin_port);
    }

    int m_fd;
    Connection& m_conn;
    char m_buf[4096];
    size_t m_pos = 0;
    size_t m_len = 0;
};

} // namespace

// httplib's server with its connection handling replaced: one request per
// connection, recorded, and closed with a reset when the handler asks.
class LocalServer::Server final : public httplib::Server {
private:
    bool process_and_close_socket(socket_t sock) override
    {
        // conn lives on this stack frame; t_connection is cleared before the frame ends, so it
        // never dangles.
        Connection conn;
        RecordingStream stream(sock, conn);
        t_connection = &conn;
        bool closed = false;
        // The true argument makes this the connection's last request; the empty callback leaves
        // the request as parsed.
        const bool ok = process_request(stream, true, closed, [](httplib::Request&) {});
        t_connection = nullptr;
        // Linger on with a zero time makes close() send a reset and drop unsent data; otherwise,
        // shutting down the write side sends an orderly end after the response.
        if (conn.reset) {
            linger lg{1, 0};
            ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        } else {
            ::shutdown(sock, SHUT_WR);
        }
        ::close(sock);
        return ok;
    }
};

LocalServer::LocalServer() : m_server(std::make_unique<Server>())
{
    // Four pool threads, so up to four connections are served at the same time.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(4); };
    // The handler is copied under the mutex and called without it, so setHandler can run during a
    // call and a handler can block in waitFor without deadlocking.
    auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
        Handler h;
        {
            std::lock_guard lock(m_mutex);
            h = m_handler;
        }
        if (h)
            h(req, res);
        else
            res.status = 404;
    };
    // The ".*" pattern routes every path, but only GET and POST are registered.
    m_server->Get(".*", dispatch);
    m_server->Post(".*", dispatch);
    // The port is ephemeral; a value of zero or below means the bind failed.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("LocalServer: cannot bind to 127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() only works once the accept loop runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits up to 10 seconds; if the loop still isn't running by then, the constructor returns
    // anyway.
    while (!m_server->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
}

LocalServer::LocalServer(Handler handler) : LocalServer()
{
    setHandler(std::move(handler));
}

LocalServer::~LocalServer()
{
    stop();
}

QString LocalServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port) + path;
}

void LocalServer::setHandler(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

// m_stopping is set under the mutex so that waitFor's predicate sees it. Waiters are woken before
// the join so that handlers sleeping in waitFor return and their threads can end. A second call
// finds the thread no longer joinable.
void LocalServer::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

bool LocalServer::waitFor(int ms)
{
    std::unique_lock lock(m_mutex);
    // The predicate form returns true as soon as m_stopping is set; negated, true means the full
    // time passed. For example, waitFor(200) during stop() returns false at once.
    return !m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

QByteArray LocalServer::currentRawRequest()
{
    // Called outside a handler, this gives an empty array.
    return t_connection ? t_connection->raw : QByteArray();
}

void LocalServer::resetCurrentConnection()
{
    if (t_connection)
        t_connection->reset = true;
}

} // namespace testsupport
