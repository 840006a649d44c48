#include "platform/core/LargeBuffer.h"

#include <sys/mman.h>

namespace platform {

namespace {
constexpr size_t kLargePage = size_t(2) << 20;
}

std::shared_ptr<LargeBuffer> LargeBuffer::make(size_t size) {
    if (size == 0)
        return std::shared_ptr<LargeBuffer>(new LargeBuffer(nullptr, 0, nullptr, 0));
    if (size > SIZE_MAX - 2 * kLargePage)
        return nullptr;
    // Room to start on a large page's boundary; the memory is only reserved
    // until it is touched.
    const size_t rounded = (size + kLargePage - 1) / kLargePage * kLargePage;
    const size_t mapped = rounded + kLargePage;
    void* m = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        return nullptr;
    auto at = reinterpret_cast<uintptr_t>(m);
    auto* start = reinterpret_cast<uint8_t*>((at + kLargePage - 1) / kLargePage * kLargePage);
#ifdef MADV_HUGEPAGE
    ::madvise(start, rounded, MADV_HUGEPAGE); // only advice: small pages do as well
#endif
    try {
        return std::shared_ptr<LargeBuffer>(new LargeBuffer(start, size, m, mapped));
    } catch (...) {
        ::munmap(m, mapped);
        return nullptr;
    }
}

LargeBuffer::~LargeBuffer() {
    if (mapping_)
        ::munmap(mapping_, mapped_);
}

} // namespace platform
