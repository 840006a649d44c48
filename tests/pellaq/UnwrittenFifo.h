// The FIFO watcher every program's tests share (tests/support/UnwrittenFifos.h).
#pragma once

#include "tests/support/UnwrittenFifos.h"

namespace ppftest {
using fixtures::UnwrittenFifos;
} // namespace ppftest
