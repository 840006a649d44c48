// FIFOs that no one writes, as a patch or an image chosen by mistake: an
// open of one for reading waits for a writer that never comes. A watcher
// lets any such reader go at once, by opening the writing end itself, and
// tells the test it had to, so a test fails rather than hangs.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace ppftest {

class UnwrittenFifos {
public:
    // False when a FIFO could not be made.
    bool add(const std::filesystem::path& path) {
        if (watcher_.joinable() || mkfifo(path.c_str(), 0600) != 0)
            return false;
        paths_.push_back(path);
        return true;
    }
    void watch() {
        watcher_ = std::thread([this] {
            while (!stop_) {
                for (const auto& p : paths_) {
                    // Opens only while a reader is there.
                    const int fd = open(p.c_str(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0) {
                        readers_ += 1;
                        close(fd);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~UnwrittenFifos() {
        stop_ = true;
        if (watcher_.joinable())
            watcher_.join();
    }
    // How many times a reader had to be let go.
    int readersLetGo() const { return readers_; }

private:
    std::vector<std::filesystem::path> paths_;
    std::thread watcher_;
    std::atomic<bool> stop_{false};
    std::atomic<int> readers_{0};
};

} // namespace ppftest
