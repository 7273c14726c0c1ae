#include "platform/Thread.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <malloc.h>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

namespace zubri::platform {

struct Thread::Handle {
    pthread_t thread{};
    std::function<void()> body;
    void* mapping = nullptr;   // a guard page, then the stack
    size_t mapped = 0;
};

namespace {

void* RunBody(void* handle)
{
    static_cast<Thread::Handle*>(handle)->body();
    return nullptr;
}

} // namespace

void LimitDefaultThreadStacks()
{
    static std::once_flag once;
    std::call_once(once, [] {
#if defined(__GLIBC__)
        pthread_attr_t attributes;
        if (::pthread_getattr_default_np(&attributes) != 0) return;
        size_t stackSize = 0;
        if (::pthread_attr_getstacksize(&attributes, &stackSize) == 0 && stackSize > Thread::kDefaultStackSize &&
            ::pthread_attr_setstacksize(&attributes, Thread::kDefaultStackSize) == 0)
            ::pthread_setattr_default_np(&attributes);
        ::pthread_attr_destroy(&attributes);
#endif
    });
}

// One heap for every thread: an engine's threads allocate little beside their large buffers, which
// are mapped pages of their own. A second heap, made by the first other thread that allocates, would
// reserve 64 MiB of address space for good.
constexpr int kHeapArenas = 1;

void LimitHeapArenas()
{
    static std::once_flag once;
    std::call_once(once, [] {
#if defined(__GLIBC__) && defined(M_ARENA_MAX)
        ::mallopt(M_ARENA_MAX, kHeapArenas);
#endif
    });
}

// The stack is mapped here and unmapped when the thread is joined. The C library would keep the stack
// of an ended thread for a later one, and under an address-space limit the stacks of a pool's ended
// threads would hold what an encoder retried alone needs.
Thread::Thread(std::function<void()> body, size_t stackSize) : handle_(std::make_unique<Handle>())
{
    handle_->body = std::move(body);
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t size = (std::max<size_t>(stackSize, PTHREAD_STACK_MIN) + page - 1) / page * page;
    void* mapping = ::mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) {
        handle_.reset();
        throw std::system_error(EAGAIN, std::generic_category(), "thread not started");
    }
    ::mprotect(mapping, page, PROT_NONE);   // a stack that overflows faults instead of writing below it
    handle_->mapping = mapping;
    handle_->mapped = size + page;
    pthread_attr_t attributes;
    int error = ::pthread_attr_init(&attributes);
    if (error == 0) {
        error = ::pthread_attr_setstack(&attributes, static_cast<char*>(mapping) + page, size);
        if (error == 0) error = ::pthread_create(&handle_->thread, &attributes, RunBody, handle_.get());
        ::pthread_attr_destroy(&attributes);
    }
    if (error != 0) {
        ::munmap(mapping, size + page);
        handle_.reset();
        throw std::system_error(error, std::generic_category(), "thread not started");
    }
}

Thread::Thread() noexcept = default;

Thread::Thread(Thread&& other) noexcept = default;

Thread& Thread::operator=(Thread&& other) noexcept
{
    if (this != &other) {
        Join();
        handle_ = std::move(other.handle_);
    }
    return *this;
}

Thread::~Thread()
{
    Join();
}

void Thread::Join()
{
    if (!handle_) return;
    ::pthread_join(handle_->thread, nullptr);
    // Joined: the thread has left its stack for good.
    ::munmap(handle_->mapping, handle_->mapped);
    handle_.reset();
}

} // namespace zubri::platform
