// A thread of the VISA library's own (an interrupt channel's listener, a
// reader of an asynchronous channel), stopped by its owner and waited for.
// One implementation file per platform.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace RuDad::Platform {

// Keeps this module in the process for good, for work that may still run in it
// after its last release (an abandoned look-up, a thread still ending).
void PinThisModule();

// Runs a function on a thread of its own; the destructor waits until the
// function has returned, which the owner makes it do first. Waiting for the
// function rather than for the thread's end matters where a session is closed
// while the system's loader lock is held, as a module that closes its sessions
// as it is unloaded does: on Windows a thread cannot end until that lock is
// free, so the rest of its ending happens later, in a module kept loaded for it.
class WorkerThread {
public:
    explicit WorkerThread(std::function<void()> function);
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

private:
    // Shared with the thread, which still touches it after its function returned.
    struct Returned {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    std::shared_ptr<Returned> returned_ = std::make_shared<Returned>();
    std::thread thread_;
};

// How a WorkerThread lets go of its thread once the function has returned: joined
// where ending needs no lock the caller may hold, else left to end on its own.
void ReleaseReturnedThread(std::thread& thread);

inline WorkerThread::WorkerThread(std::function<void()> function)
    : thread_([returned = returned_, function = std::move(function)] {
          function();
          const std::lock_guard lock(returned->mutex);
          returned->done = true;
          returned->changed.notify_all();
      }) {}

inline WorkerThread::~WorkerThread() {
    {
        std::unique_lock lock(returned_->mutex);
        returned_->changed.wait(lock, [this] { return returned_->done; });
    }
    ReleaseReturnedThread(thread_);
}

}  // namespace RuDad::Platform
