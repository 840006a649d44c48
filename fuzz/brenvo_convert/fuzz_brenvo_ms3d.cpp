// Any bytes as a MilkShape 3D file: counts beyond the file are refused, no
// triangle names a vertex outside the list, and what is read writes files of the fixed sizes.
#include "Check.h"
#include "Scratch.h"
#include "brenvo/converter/StudioImport.h"
#include "platform/core/BinaryStream.h"
#include "tests/support/SyntheticMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = convertFuzzFolder() / "model.ms3d";
    fixtures::writeFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
    auto s = platform::BinaryStream::open(path, false);
    brenvo::StudioModel m;
    if (brenvo::readMS3D(*s, m).ok)
        checkImported(m.vertices, m.faces, brenvo::FaceWriter::Studio, true);
    return 0;
}
