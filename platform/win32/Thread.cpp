#include "platform/Thread.h"

#include <windows.h>
#include <process.h>

#include <cerrno>
#include <system_error>

namespace zubri::platform {

struct Thread::Handle {
    HANDLE thread = nullptr;
    std::function<void()> body;
};

namespace {

unsigned __stdcall RunBody(void* handle)
{
    static_cast<Thread::Handle*>(handle)->body();
    return 0;
}

} // namespace

// A Windows thread's stack is address space reserved and committed page by page as it grows: ended
// threads hold none of it and no data-size limit counts it, so there is nothing to lower.
void LimitDefaultThreadStacks() {}

// Every thread allocates from the one process heap: no heap per thread to limit.
void LimitHeapArenas() {}

Thread::Thread(std::function<void()> body, size_t stackSize) : handle_(std::make_unique<Handle>())
{
    handle_->body = std::move(body);
    const uintptr_t thread = ::_beginthreadex(nullptr, static_cast<unsigned>(stackSize), RunBody, handle_.get(),
                                              STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0) {
        const int error = errno;
        handle_.reset();
        throw std::system_error(error, std::generic_category(), "thread not started");
    }
    handle_->thread = reinterpret_cast<HANDLE>(thread);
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
    ::WaitForSingleObject(handle_->thread, INFINITE);
    ::CloseHandle(handle_->thread);
    handle_.reset();
}

} // namespace zubri::platform
