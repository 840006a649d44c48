// A benchmark child's peak resident size, told to the parent that timed it.
// The kernel's count for a waited child also holds the memory of the process
// that spawned it, so the child reads its own and writes it where
// BENCH_PEAK_TO names.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

inline void reportPeak() {
    const char* to = std::getenv("BENCH_PEAK_TO");
    if (!to)
        return;
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kib = std::atol(line + 6);
    std::fclose(status);
    if (std::FILE* out = std::fopen(to, "w")) {
        std::fprintf(out, "%ld\n", kib);
        std::fclose(out);
    }
}

} // namespace bench
