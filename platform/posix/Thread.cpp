#include "platform/Thread.h"

#include <algorithm>
#include <climits>
#include <malloc.h>
#include <mutex>
#include <pthread.h>
#include <system_error>

namespace zubri::platform {

struct Thread::Handle {
    pthread_t thread{};
    std::function<void()> body;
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

// The first thread's heap and one for all others: an engine's threads allocate little beside their
// large buffers, which are mapped pages of their own.
constexpr int kHeapArenas = 2;

void LimitHeapArenas()
{
    static std::once_flag once;
    std::call_once(once, [] {
#if defined(__GLIBC__) && defined(M_ARENA_MAX)
        ::mallopt(M_ARENA_MAX, kHeapArenas);
#endif
    });
}

Thread::Thread(std::function<void()> body, size_t stackSize) : handle_(std::make_unique<Handle>())
{
    handle_->body = std::move(body);
    pthread_attr_t attributes;
    int error = ::pthread_attr_init(&attributes);
    if (error == 0) {
        ::pthread_attr_setstacksize(&attributes, std::max<size_t>(stackSize, PTHREAD_STACK_MIN));
        error = ::pthread_create(&handle_->thread, &attributes, RunBody, handle_.get());
        ::pthread_attr_destroy(&attributes);
    }
    if (error != 0) {
        handle_.reset();
        throw std::system_error(error, std::generic_category(), "thread not started");
    }
}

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
    handle_.reset();
}

} // namespace zubri::platform
