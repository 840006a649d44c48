#include "platform/ui/Thread.h"

#include <QTimer>

#include <chrono>
#include <vector>

namespace platform::ui {

struct ThreadScheduler {
    std::vector<std::shared_ptr<Thread>> threads; // in the order they were started
    size_t next = 0;
    bool inTurns = false;
    QTimer* timer = nullptr;

    static ThreadScheduler& get() {
        static ThreadScheduler s;
        return s;
    }

    void wake() {
        if (!timer) {
            timer = new QTimer();
            timer->setInterval(0);
            QObject::connect(timer, &QTimer::timeout, [] { get().turns(); });
        }
        if (!timer->isActive())
            timer->start();
    }

    // One turn of the next thread; false when none is left.
    bool turnOnce() {
        if (threads.empty())
            return false;
        if (next >= threads.size())
            next = 0;
        std::shared_ptr<Thread> t = threads[next];
        const bool more = t->running_ && t->Run();
        if (!more || !t->running_) {
            t->running_ = false;
            // The list may have grown during the turn; find the thread again.
            for (size_t i = 0; i < threads.size(); ++i)
                if (threads[i] == t) {
                    threads.erase(threads.begin() + static_cast<std::ptrdiff_t>(i));
                    if (i < next)
                        --next;
                    break;
                }
        } else {
            ++next;
        }
        return true;
    }

    // Turns, in order, for up to ~10 ms (or `limit` turns); then back to the event loop.
    int turns(int limit = -1) {
        // A hand-over inside a turn handles events; it must not start another turn.
        if (inTurns)
            return 0;
        inTurns = true;
        using Clock = std::chrono::steady_clock;
        const auto until = Clock::now() + std::chrono::milliseconds(10);
        int done = 0;
        while (limit < 0 || done < limit) {
            if (!turnOnce())
                break;
            ++done;
            if (limit < 0 && Clock::now() >= until)
                break;
        }
        inTurns = false;
        if (threads.empty() && timer)
            timer->stop();
        return done;
    }
};

void Thread::start() {
    if (started_)
        return;
    started_ = true;
    running_ = true;
    auto& s = ThreadScheduler::get();
    s.threads.push_back(shared_from_this());
    s.wake();
}

void Thread::stop() { running_ = false; }

int runThreadTurns(int n) { return n > 0 ? ThreadScheduler::get().turns(n) : 0; }

int runningThreads() {
    int n = 0;
    for (const auto& t : ThreadScheduler::get().threads)
        n += t->running() ? 1 : 0;
    return n;
}

} // namespace platform::ui
