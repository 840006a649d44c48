/*
 * Sizes inOrder's pool from usable cores, capped at 8 and at n.
 */
#include "OrderedWork.h"

#include <algorithm>

namespace platform {

size_t workersFor(size_t n) {
    const size_t cores = static_cast<size_t>(std::clamp(usableCores(), 1, 8));
    return cores < 2 ? 0 : std::min(cores, n);
}

} // namespace platform
