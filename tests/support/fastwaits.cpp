// Preloaded into the real program by the crash tests (LD_PRELOAD): the
// program's own waits (timer, sleeps, network time-outs) pass FASTWAITS_SCALE
// times faster. The monotonic clocks run that much faster only while the main
// thread waits, so every wait ends when the program expects it to and the
// wall clock (log names, request time stamps) stays the real one.
// FASTWAITS_BOXES names a file that gets one line per message box the program
// shows, so that a test sees a box at once instead of a run that never ends.

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using ClockGettime = int (*)(clockid_t, timespec*);
using Nanosleep = int (*)(const timespec*, timespec*);
using ClockNanosleep = int (*)(clockid_t, int, const timespec*, timespec*);
using Poll = int (*)(pollfd*, nfds_t, int);
using Ppoll = int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*);
using EpollWait = int (*)(int, epoll_event*, int, int);
using Select = int (*)(int, fd_set*, fd_set*, fd_set*, timeval*);

// Looks up the definition of name that follows this library in the search order, the one the
// program would have called without the preload, and casts it to the wrapper's type.
template <class F> F next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

constexpr std::int64_t kNs = 1000000000;

// The extra monotonic time handed out so far, added to every monotonic reading; it is atomic
// because any thread reads it while the main thread adds to it.
std::atomic<std::int64_t> g_offsetNs{0};

// Read once from FASTWAITS_SCALE; a missing value, a non-numeric one or one of 1 or less gives 1,
// so every wait runs at its normal speed.
std::int64_t scale()
{
    static const std::int64_t value = [] {
        const char* text = std::getenv("FASTWAITS_SCALE");
        const long n = text ? std::strtol(text, nullptr, 10) : 0;
        return n > 1 ? static_cast<std::int64_t>(n) : std::int64_t{1};
    }();
    return value;
}

// The clocks that time-outs and timers are measured by; CLOCK_REALTIME is left out so the wall
// clock stays real.
bool monotonic(clockid_t clock)
{
    return clock == CLOCK_MONOTONIC || clock == CLOCK_MONOTONIC_RAW || clock == CLOCK_MONOTONIC_COARSE ||
           clock == CLOCK_BOOTTIME;
}

// Calls the real function directly, so the reading carries no offset.
std::int64_t realMonotonicNs()
{
    static const auto real = next<ClockGettime>("clock_gettime");
    timespec ts{};
    real(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * kNs + ts.tv_nsec;
}

// A negative duration, as from an absolute deadline already past, becomes zero.
timespec toTimespec(std::int64_t ns)
{
    if (ns < 0)
        ns = 0;
    return timespec{static_cast<time_t>(ns / kNs), static_cast<long>(ns % kNs)};
}

std::int64_t toNs(const timespec& ts)
{
    return ts.tv_sec * kNs + ts.tv_nsec;
}

// Rounds up so that a positive time-out never shrinks to 0, which would mean no wait: with scale
// 10, 5 ms becomes 1 ms and 25 ms becomes 3 ms. Zero and negative time-outs pass unchanged.
int scaledMs(int timeoutMs)
{
    if (timeoutMs <= 0)
        return timeoutMs;
    return static_cast<int>((timeoutMs + scale() - 1) / scale());
}

// Time the main thread spends waiting counts `scale` times; other threads'
// waits are only shortened, so that two waiting threads do not count twice.
// A poll that does not wait (time-out 0) is no wait.
class Waiting {
public:
    // A thread counts as the main thread when its thread id equals the process id.
    explicit Waiting(bool waits = true)
        : m_main(waits && syscall(SYS_gettid) == getpid()), m_start(m_main ? realMonotonicNs() : 0)
    {
    }
    // Adds the real time waited multiplied by scale minus one; with scale 10, a real wait of 100
    // ms adds 900 ms, so the clock moved 1 s over that wait.
    ~Waiting()
    {
        if (m_main)
            g_offsetNs += (realMonotonicNs() - m_start) * (scale() - 1);
    }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

private:
    bool m_main;
    std::int64_t m_start;
};

} // namespace

extern "C" {

// Every successful monotonic reading, on any thread, is shifted by the offset; other clocks pass
// through untouched.
int clock_gettime(clockid_t clock, timespec* ts)
{
    static const auto real = next<ClockGettime>("clock_gettime");
    const int result = real(clock, ts);
    if (result == 0 && monotonic(clock)) {
        const std::int64_t ns = toNs(*ts) + g_offsetNs.load();
        *ts = toTimespec(ns);
    }
    return result;
}

int nanosleep(const timespec* request, timespec* remaining)
{
    static const auto real = next<Nanosleep>("nanosleep");
    // A null request goes to the real call as it is, so its error comes from the real function.
    if (!request)
        return real(request, remaining);
    const timespec shorter = toTimespec(toNs(*request) / scale());
    const Waiting waiting;
    const int result = real(&shorter, remaining);
    // On interruption the remaining time is scaled back up into the caller's units, so a caller
    // that resumes with it sleeps its full share again.
    if (result != 0 && remaining)
        *remaining = toTimespec(toNs(*remaining) * scale());
    return result;
}

int clock_nanosleep(clockid_t clock, int flags, const timespec* request, timespec* remaining)
{
    static const auto real = next<ClockNanosleep>("clock_nanosleep");
    // Passed through unchanged: a null request, clocks that are neither monotonic nor realtime,
    // and absolute sleeps on non-monotonic clocks, whose deadlines are wall-clock times.
    if (!request || (!monotonic(clock) && clock != CLOCK_REALTIME) || ((flags & TIMER_ABSTIME) && !monotonic(clock)))
        return real(clock, flags, request, remaining);
    std::int64_t ns = toNs(*request);
    // An absolute deadline becomes a relative one, measured against the shifted clock that the
    // caller computed it from; the clock_gettime called here is the wrapper above.
    if (flags & TIMER_ABSTIME) {
        timespec now{};
        clock_gettime(clock, &now);
        ns -= toNs(now);
    }
    const timespec shorter = toTimespec(ns / scale());
    const Waiting waiting;
    // The shortened sleep is always relative (flags 0); remaining is passed only for relative
    // requests, because an absolute sleep does not report it.
    const int result = real(clock, 0, &shorter, (flags & TIMER_ABSTIME) ? nullptr : remaining);
    if (result != 0 && remaining && !(flags & TIMER_ABSTIME))
        *remaining = toTimespec(toNs(*remaining) * scale());
    return result;
}

int usleep(useconds_t us)
{
    // Goes through the wrapped nanosleep, so the sleep is shortened once and counted as waiting.
    const timespec request = toTimespec(static_cast<std::int64_t>(us) * 1000);
    return nanosleep(&request, nullptr);
}

unsigned int sleep(unsigned int seconds)
{
    const timespec request = toTimespec(static_cast<std::int64_t>(seconds) * kNs);
    timespec remaining{};
    // On interruption, this returns the whole seconds left, taken from the remaining time that
    // nanosleep has already scaled back up.
    if (nanosleep(&request, &remaining) != 0)
        return static_cast<unsigned int>(remaining.tv_sec);
    return 0;
}

int poll(pollfd* fds, nfds_t count, int timeoutMs)
{
    static const auto real = next<Poll>("poll");
    const Waiting waiting(timeoutMs != 0);
    return real(fds, count, scaledMs(timeoutMs));
}

int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask)
{
    static const auto real = next<Ppoll>("ppoll");
    // A null time-out waits without limit; the wait still counts, though there is nothing to
    // shorten.
    if (!timeout) {
        const Waiting waiting;
        return real(fds, count, timeout, mask);
    }
    const timespec shorter = toTimespec(toNs(*timeout) / scale());
    const Waiting waiting(toNs(*timeout) != 0);
    return real(fds, count, &shorter, mask);
}

int epoll_wait(int epfd, epoll_event* events, int max, int timeoutMs)
{
    static const auto real = next<EpollWait>("epoll_wait");
    const Waiting waiting(timeoutMs != 0);
    return real(epfd, events, max, scaledMs(timeoutMs));
}

int select(int n, fd_set* readable, fd_set* writable, fd_set* failed, timeval* timeout)
{
    static const auto real = next<Select>("select");
    if (!timeout) {
        const Waiting waiting;
        return real(n, readable, writable, failed, timeout);
    }
    // Microseconds divided by scale; for example, 1.5 s with scale 4 gives 375000 us, split into 0
    // s and 375000 us.
    const std::int64_t us = (timeout->tv_sec * 1000000 + timeout->tv_usec) / scale();
    timeval shorter{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
    const Waiting waiting(timeout->tv_sec != 0 || timeout->tv_usec != 0);
    return real(n, readable, writable, failed, &shorter);
}

// QMessageBox::setText(const QString&): every box the program shows gets its
// text set first. The text is read from the string's UTF-16 data.
void _ZN11QMessageBox7setTextERK7QString(void* box, const void* text)
{
    using SetText = void (*)(void*, const void*);
    static const auto real = next<SetText>("_ZN11QMessageBox7setTextERK7QString");
    if (const char* path = std::getenv("FASTWAITS_BOXES")) {
        struct Utf16 {
            void* d;
            const char16_t* data;
            std::intptr_t size;
        };
        const auto* s = static_cast<const Utf16*>(text);
        if (FILE* f = std::fopen(path, "a")) {
            for (std::intptr_t i = 0; s && s->data && i < s->size; ++i) {
                std::uint32_t c = s->data[i];
                // A high surrogate followed by another unit is combined with it into one code
                // point: D83D then DE00 gives 0x1F600.
                if (c >= 0xD800 && c < 0xDC00 && i + 1 < s->size)
                    c = 0x10000 + ((c - 0xD800) << 10) + (s->data[++i] - 0xDC00);
                // Each code point is written as one to four UTF-8 bytes; for example, 0xE9 becomes
                // C3 A9.
                if (c < 0x80) {
                    std::fputc(static_cast<int>(c), f);
                } else if (c < 0x800) {
                    std::fputc(static_cast<int>(0xC0 | (c >> 6)), f);
                    std::fputc(static_cast<int>(0x80 | (c & 0x3F)), f);
                } else if (c < 0x10000) {
                    std::fputc(static_cast<int>(0xE0 | (c >> 12)), f);
                    std::fputc(static_cast<int>(0x80 | ((c >> 6) & 0x3F)), f);
                    std::fputc(static_cast<int>(0x80 | (c & 0x3F)), f);
                } else {
                    std::fputc(static_cast<int>(0xF0 | (c >> 18)), f);
                    std::fputc(static_cast<int>(0x80 | ((c >> 12) & 0x3F)), f);
                    std::fputc(static_cast<int>(0x80 | ((c >> 6) & 0x3F)), f);
                    std::fputc(static_cast<int>(0x80 | (c & 0x3F)), f);
                }
            }
            // One line per box; the file is opened for append and closed each time, so a test
            // reading it sees every line at once.
            std::fputc('\n', f);
            std::fclose(f);
        }
    }
    if (real)
        real(box, text);
}

} // extern "C"
