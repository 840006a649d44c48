// Any bytes as a map's model data, with the first 32 bytes choosing one
// part's counts and offsets and the block's place: the export either refuses
// before reading or writes one face line per strip triangle it may read,
// never reading outside the file.
#include "Scratch.h"
#include "brenvo/converter/ObjExport.h"
#include "tests/support/SyntheticMap.h"

#include <cstdlib>
#include <cstring>

using namespace brenvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 32)
        return 0;
    int32_t w[8];
    std::memcpy(w, data, 32);
    const auto path = convertFuzzFolder() / "model.map";
    fixtures::writeFile(path, std::string_view(reinterpret_cast<const char*>(data) + 32, size - 32));
    // Small values most of the time, so the fuzzer reaches the reading often.
    auto small = [](int32_t v) { return (v & 0x40000000) ? v : v % 4096; };
    typeParts part;
    part.VertexPointer.Count = small(w[0]);
    part.VertexPointer.rawPointer = small(w[1]);
    part.IndicesPointer.Count = small(w[2]);
    part.IndicesPointer.RawPointer = {small(w[3]), 0};
    typeMod2FileStructure model;
    model.Geometries.resize(1);
    model.Geometries[0].Parts = {part, part};
    ModelBlock block{small(w[4]), small(w[5])};
    std::string text;
    auto report = exportGeometryText(model, 0, platform::FolderItem(path), block, text);
    if (!report.outcome.ok)
        return 0;
    size_t faces = 0;
    for (size_t at = text.find("\nf "); at != std::string::npos; at = text.find("\nf ", at + 1))
        ++faces;
    const int64_t most = part.getIndexCount() >= 2 ? 2 * (int64_t(part.getIndexCount()) - 1) : 0;
    if (int64_t(faces) > most || int64_t(faces) < most - 2)
        std::abort();
    return 0;
}
