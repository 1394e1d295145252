// The parts of the socket calls that are the same on every platform; each
// platform's Socket file supplies the system calls they are made of.
#pragma once

#include "platform/Socket.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace RuDad::Platform::SocketSteps {

using Clock = std::chrono::steady_clock;

// Milliseconds left of a time-out begun at start; kWaitForever stays as it is.
inline int RemainingMs(int timeoutMs, Clock::time_point start) {
    if (timeoutMs == kWaitForever) {
        return kWaitForever;
    }
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return spent >= timeoutMs ? 0 : static_cast<int>(timeoutMs - spent);
}

// Tries the resolved addresses in turn (an addrinfo list) until one connects;
// an expired time-out ends the search. describe(address) runs for the one connected.
template <typename AddressInfo, typename Connect, typename Describe>
SocketStatus ConnectFirst(const AddressInfo* addresses, int timeoutMs, Connect connect, Describe describe) {
    const auto start = Clock::now();
    SocketStatus status = SocketStatus::NotFound;
    for (const AddressInfo* address = addresses; address != nullptr; address = address->ai_next) {
        status = connect(*address, RemainingMs(timeoutMs, start));
        if (status == SocketStatus::Ok) {
            describe(*address);
            break;
        }
        if (status == SocketStatus::TimedOut) {
            break;
        }
    }
    return status;
}

// Runs resolve(list) (a getaddrinfo call; true when it found the host) on a worker
// thread and waits for it no longer than the time-out: a resolver that does not
// answer (a DNS server that is down) would otherwise hold the caller as long as
// its own retries last. A look-up given up on runs to its end alone and frees its
// list with release; pinModule keeps the code it runs loaded until then.
template <typename AddressInfo, typename Resolve, typename Release>
SocketStatus ResolveWithin(int timeoutMs, Resolve resolve, Release release, void (*pinModule)(),
                           AddressInfo*& addresses) {
    struct LookUp {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool abandoned = false;
        bool found = false;
        AddressInfo* result = nullptr;
    };
    const auto lookUp = std::make_shared<LookUp>();
    std::thread worker;
    try {
        worker = std::thread([lookUp, resolve, release] {
            AddressInfo* result = nullptr;
            const bool found = resolve(result);
            std::lock_guard lock(lookUp->mutex);
            if (lookUp->abandoned) {
                if (found) {
                    release(result);
                }
                return;
            }
            lookUp->finished = true;
            lookUp->found = found;
            lookUp->result = result;
            lookUp->done.notify_all();
        });
    } catch (const std::system_error&) {
        return SocketStatus::Failed;
    }
    std::unique_lock lock(lookUp->mutex);
    const auto finished = [&] { return lookUp->finished; };
    if (timeoutMs == kWaitForever) {
        lookUp->done.wait(lock, finished);
    } else {
        lookUp->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), finished);
    }
    if (!lookUp->finished) {
        lookUp->abandoned = true;
        lock.unlock();
        pinModule();
        worker.detach();
        return SocketStatus::TimedOut;
    }
    lock.unlock();
    worker.join();
    addresses = lookUp->result;
    return lookUp->found ? SocketStatus::Ok : SocketStatus::NotFound;
}

// What one non-blocking send did.
struct SendStep {
    std::size_t sent = 0;
    bool wouldBlock = false;
    SocketStatus failure = SocketStatus::Ok;
};

// Sends until all is out: trySend(offset) makes one attempt, waitWritable(ms)
// waits and returns the poll events, 0 on time-out, -1 on failure.
template <typename TrySend, typename WaitWritable>
SocketStatus SendLoop(std::size_t length, int timeoutMs, std::size_t& sent, TrySend trySend,
                      WaitWritable waitWritable) {
    const auto start = Clock::now();
    sent = 0;
    while (sent < length) {
        const SendStep step = trySend(sent);
        if (step.failure != SocketStatus::Ok) {
            return step.failure;
        }
        sent += step.sent;
        if (!step.wouldBlock) {
            continue;
        }
        const int revents = waitWritable(RemainingMs(timeoutMs, start));
        if (revents == 0) {
            return SocketStatus::TimedOut;
        }
        if (revents < 0) {
            return SocketStatus::Failed;
        }
    }
    return SocketStatus::Ok;
}

}  // namespace RuDad::Platform::SocketSteps
