// FIFOs that no one writes, put where a program reads a file: an open of
// one for reading waits for a writer that never comes. A watcher lets any
// such reader go, by opening the writing end itself, and counts it, so that
// a test fails rather than hangs. It lets a reader go once it finds a thread
// of this process asleep in a FIFO's open (the kernel names where a thread
// sleeps), and in any case every two seconds: a reader that opens without
// waiting holds the FIFO for microseconds, so a count is a reader that
// waited.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fixtures {

class UnwrittenFifos {
public:
    UnwrittenFifos() = default;
    UnwrittenFifos(const UnwrittenFifos&) = delete;
    UnwrittenFifos& operator=(const UnwrittenFifos&) = delete;

    // False when a FIFO could not be made, or the watcher already runs.
    bool add(const std::filesystem::path& path) {
        if (watcher_.joinable() || ::mkfifo(path.c_str(), 0600) != 0)
            return false;
        paths_.push_back(path);
        return true;
    }
    void watch() {
        watcher_ = std::thread([this] {
            using namespace std::chrono;
            auto probe = steady_clock::now() + seconds(2);
            std::unique_lock<std::mutex> lock(m_);
            while (!stop_) {
                if (readerWaits() || steady_clock::now() >= probe) {
                    letGo();
                    probe = steady_clock::now() + seconds(2);
                }
                wake_.wait_for(lock, milliseconds(20));
            }
        });
    }
    ~UnwrittenFifos() {
        {
            std::lock_guard<std::mutex> g(m_);
            stop_ = true;
        }
        wake_.notify_all();
        if (watcher_.joinable())
            watcher_.join();
    }
    // How many times a reader had to be let go.
    int readersLetGo() const { return readers_; }

private:
    static bool readerWaits() {
        std::error_code ec;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
            std::ifstream in(task.path() / "wchan");
            std::string where;
            std::getline(in, where);
            if (where == "wait_for_partner" || where == "fifo_open")
                return true;
        }
        return false;
    }
    void letGo() {
        for (const auto& p : paths_) {
            // Opens only while a reader is there.
            const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                readers_ += 1;
                ::close(fd);
            }
        }
    }

    std::vector<std::filesystem::path> paths_;
    std::thread watcher_;
    std::mutex m_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::atomic<int> readers_{0};
};

} // namespace fixtures
