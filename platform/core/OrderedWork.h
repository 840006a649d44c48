// Work spread over threads whose results are taken in order on the calling
// thread, which keeps handing control to the event loop meanwhile.
#pragma once

#include "platform/core/Runtime.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

// How many workers inOrder starts for n results, at most.
// On one core a worker only adds switches and hand-overs of memory
// between threads: the results are made on the calling thread then.
size_t workersFor(size_t n);

// Runs produce(k) for every k below n on worker threads, at most `ahead`
// past the one this thread takes, and consume(k, result) for
// each in order here, handing control to the event loop while it waits.
// consume returns false to stop; an exception of produce comes out of the
// consume of its k. The workers are started here and joined before inOrder
// returns or throws; produce must be safe to run on several at once.
// `ahead` 0 throws std::invalid_argument: no worker could start the result
// this thread waits for, and the two would wait for each other for good.
//
// No wake-up is lost. Each side stores its own word, then loads the other's:
// a worker bumps roomWaiters then reads `taken`, this thread stores `taken`
// then reads roomWaiters (done[k] and waitingFor the same way). Only
// sequential consistency forbids both loads missing both stores, so these
// stay seq_cst; with acquire and release alone a worker could read the old
// `taken` while this thread saw no waiter, and sleep for good. done[k] also
// publishes slots[k] and errors[k]. Sleepers check under `lock` and wakers
// notify under it, so no notify falls between a check and its sleep.
//
// What bounds a wait: a worker sleeps in `room` only until this thread has
// taken k - ahead, and the result this thread takes next never waits for
// room, so each take comes once that result is made; `stop` wakes every
// sleeper when this thread ends early. This thread sleeps on `ready` at most
// 5 ms at a time, handing control to the event loop in between.
template <class T, class Produce, class Consume>
void inOrder(size_t n, size_t ahead, Produce produce, Consume consume) {
    if (ahead == 0)
        throw std::invalid_argument("platform::inOrder: ahead must be at least 1");
    if (n == 0)
        return;
    // Each slot is written by the one worker that took its k and read here
    // once `done` says so; the lock is taken only to sleep and to wake.
    // Made only when there are workers: on one core they would be memory
    // touched for nothing.
    std::vector<std::optional<T>> slots;
    std::vector<std::exception_ptr> errors;
    std::unique_ptr<std::atomic<uint8_t>[]> done;
    std::atomic<size_t> next{0}, taken{0}, waitingFor{SIZE_MAX};
    std::atomic<int> roomWaiters{0};
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable ready, room;
    auto work = [&] {
        for (;;) {
            const size_t k = next++;
            if (k >= n || stop)
                return;
            if (k >= taken + ahead) {
                std::unique_lock<std::mutex> g(lock);
                ++roomWaiters;
                room.wait(g, [&] { return stop || k < taken + ahead; });
                --roomWaiters;
                if (stop)
                    return;
            }
            try {
                slots[k].emplace(produce(k));
            } catch (...) {
                errors[k] = std::current_exception();
            }
            done[k] = 1;
            if (waitingFor == k) {
                std::lock_guard<std::mutex> g(lock);
                ready.notify_one();
            }
        }
    };
    std::vector<std::thread> pool;
    struct Join {
        std::vector<std::thread>& pool;
        std::mutex& lock;
        std::atomic<bool>& stop;
        std::condition_variable& room;
        ~Join() {
            {
                std::lock_guard<std::mutex> g(lock);
                stop = true;
            }
            room.notify_all();
            for (auto& t : pool)
                t.join();
        }
    } join{pool, lock, stop, room};
    const size_t threads = workersFor(n);
    if (threads > 0) {
        slots.resize(n);
        errors.resize(n);
        done.reset(new std::atomic<uint8_t>[n]);
        for (size_t k = 0; k < n; ++k)
            done[k] = 0;
    }
    try {
        for (size_t t = 0; t < threads; ++t)
            pool.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer workers, or none: then every result is made here, in order.
    }
    if (pool.empty()) {
        for (size_t k = 0; k < n; ++k) {
            if (!consume(k, produce(k)))
                return;
            yieldToEventLoop();
        }
        return;
    }
    for (size_t k = 0; k < n; ++k) {
        if (!done[k]) {
            std::unique_lock<std::mutex> g(lock);
            waitingFor = k;
            while (!ready.wait_for(g, std::chrono::milliseconds(5), [&] { return done[k] != 0; })) {
                g.unlock();
                yieldToEventLoop();
                g.lock();
            }
            waitingFor = SIZE_MAX;
        }
        if (errors[k])
            std::rethrow_exception(errors[k]);
        T result = std::move(*slots[k]);
        slots[k].reset();
        taken = k + 1;
        if (roomWaiters > 0) {
            std::lock_guard<std::mutex> g(lock);
            room.notify_all();
        }
        if (!consume(k, std::move(result)))
            return;
    }
}

} // namespace platform
