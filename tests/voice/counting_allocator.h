// Replaces the allocator of the one test program that includes it, to count
// the allocations a stretch of work makes on its own thread. Include it in one
// source file per program only.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* __libc_memalign(std::size_t, std::size_t);

namespace {

thread_local bool realtimeCounting = false;
std::atomic<int> realtimeAllocations{0};

void realtimeNote()
{
    if (realtimeCounting)
        realtimeAllocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

extern "C" void* malloc(std::size_t size)
{
    realtimeNote();
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size)
{
    realtimeNote();
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* p, std::size_t size)
{
    realtimeNote();
    return __libc_realloc(p, size);
}
extern "C" void* memalign(std::size_t alignment, std::size_t size)
{
    realtimeNote();
    return __libc_memalign(alignment, size);
}
extern "C" int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    realtimeNote();
    *out = __libc_memalign(alignment, size);
    return *out ? 0 : ENOMEM;
}
extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    realtimeNote();
    return __libc_memalign(alignment, size);
}

namespace kestu::test {

// Hands `p` to the outside world, so the optimiser cannot drop the
// allocation it came from: a new/delete or malloc/free pair whose pointer
// never escapes may be left out altogether.
inline void escape(void* p) { asm volatile("" : : "g"(p) : "memory"); }

// Counts the allocations of `work` on this thread.
template <typename Work>
int allocationsOf(Work&& work)
{
    realtimeAllocations = 0;
    realtimeCounting = true;
    work();
    realtimeCounting = false;
    return realtimeAllocations.load();
}

}  // namespace kestu::test
