// A counting allocator: every malloc of a bench's process passes here, so
// that a figure can say how many bytes a step holds at its peak.

#include "heapcount.h"

#include <cerrno>
#include <cstdlib>

#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace heap {

std::atomic<long long> held{0};
std::atomic<long long> peak{0};

namespace {

// Only the process's own thread counts: the test authority answers from
// threads of its own, and what it records is not the program's.
bool counted()
{
    static thread_local int mine = 0; // 1: the main thread, 2: another
    if (mine == 0)
        mine = ::syscall(SYS_gettid) == ::getpid() ? 1 : 2;
    return mine == 1;
}

void add(void* p)
{
    if (!p || !counted())
        return;
    const auto size = static_cast<long long>(malloc_usable_size(p));
    const long long now = held.fetch_add(size) + size;
    long long top = peak.load();
    while (now > top && !peak.compare_exchange_weak(top, now)) {
    }
}

void remove(void* p)
{
    if (p && counted())
        held.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
}

} // namespace

long long startPeak()
{
    const long long now = held.load();
    peak.store(now);
    return now;
}

} // namespace heap

extern "C" {

void* malloc(size_t size)
{
    void* p = __libc_malloc(size);
    heap::add(p);
    return p;
}

void* calloc(size_t count, size_t size)
{
    void* p = __libc_calloc(count, size);
    heap::add(p);
    return p;
}

void* realloc(void* old, size_t size)
{
    const long long before = old ? static_cast<long long>(malloc_usable_size(old)) : 0;
    void* p = __libc_realloc(old, size);
    if ((p || size == 0) && heap::counted()) {
        heap::held.fetch_sub(before);
        heap::add(p);
    }
    return p;
}

void free(void* p)
{
    heap::remove(p);
    __libc_free(p);
}

void* memalign(size_t alignment, size_t size)
{
    void* p = __libc_memalign(alignment, size);
    heap::add(p);
    return p;
}

void* aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    void* p = memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

} // extern "C"
