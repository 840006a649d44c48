// A batch extraction through Ostrel's Batch Extract window, in a fresh
// process of the benchmark's own: the parent spawns itself with
// kBatchExtractFlag, the map, the folder to extract into and a report file;
// the child loads the map, presses "Extract", lets the event loop run until
// the extraction's threads have ended and writes the seconds from the press
// to the end, its own peak memory and the closing message to the report.
#pragma once

#include "ostrel/browser/App.h"
#include "ostrel/browser/batchextractwindow.h"
#include "platform/ui/Application.h"
#include "platform/ui/ModalScript.h"
#include "platform/ui/Thread.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

inline constexpr const char* kBatchExtractFlag = "--extract-child";

struct WindowExtraction {
    double seconds = -1;
    double peakBytes = -1; // the child's resident high-water mark
    std::string message;   // the last message shown, "" when none was
};

// Whether this process was spawned as the child.
inline bool isBatchExtractChild(int argc, char** argv) {
    return argc == 5 && std::strcmp(argv[1], kBatchExtractFlag) == 0;
}

inline double ownPeakBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) * 1024; // kB
    return -1;
}

// The child's whole work; its exit code is 1 when no message was shown.
inline int batchExtractChild(int argc, char** argv) {
    using Clock = std::chrono::steady_clock;
    const std::filesystem::path map = argv[2], into = argv[3], report = argv[4];
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::ui::Application app(argc, argv);
    platform::ui::ModalScript script;
    ostrel::startUp({map.string()});
    auto& b = ostrel::batchextractwindow();
    b.EditField1->setText(into.string() + "/");
    const auto t0 = Clock::now();
    b.PushButton2->push();
    while (platform::ui::runningThreads() > 0)
        QCoreApplication::processEvents();
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    std::ofstream out(report);
    out << t << " " << ownPeakBytes() << "\n" << (script.shown().empty() ? "" : script.shown().back()) << "\n";
    return script.shown().empty() ? 1 : 0;
}

// The parent's side: false when the child could not be spawned or did not
// exit cleanly.
inline bool extractInChild(const std::filesystem::path& map, const std::filesystem::path& into,
                           const std::filesystem::path& report, WindowExtraction& got) {
    std::string a0 = std::filesystem::canonical("/proc/self/exe").string(), a1 = kBatchExtractFlag,
                a2 = map.string(), a3 = into.string(), a4 = report.string();
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, a0.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    std::ifstream in(report);
    in >> got.seconds >> got.peakBytes;
    in.ignore();
    std::getline(in, got.message);
    return true;
}

} // namespace bench
