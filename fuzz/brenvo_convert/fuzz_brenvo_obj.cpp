// Any text as an OBJ file: the reader ends, keeps only faces whose corners
// all exist, and the kept model writes files of the sizes the formats fix.
#include "Check.h"
#include "Scratch.h"
#include "brenvo/converter/ObjImport.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    convertFuzzFolder();
    brenvo::ObjModel m;
    auto read = brenvo::readObj(std::string_view(reinterpret_cast<const char*>(data), size), m);
    if (read.ok && m.faces.empty())
        std::abort();
    if (read.ok)
        checkImported(m.vertices, m.faces, brenvo::FaceWriter::Obj, false);
    return 0;
}
