// A plain reading process: the file read once in 1 MiB pieces, nothing else
// loaded. What reading the file costs a process of its own.
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "bench/PeakReport.h"

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 1;
    std::vector<char> buf(1 << 20);
    ssize_t got;
    while ((got = ::read(fd, buf.data(), buf.size())) > 0)
        ;
    ::close(fd);
    bench::reportPeak();
    return got == 0 ? 0 : 1;
}
