// The rebuild reads structure files through the operations the program
// binds at start-up; the tests bind them the same way before any test runs.
#include "platform/xml/XmlReader.h"

namespace {
const bool bound = platform::bindXmlReader();
}
