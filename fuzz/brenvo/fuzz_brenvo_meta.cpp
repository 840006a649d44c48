// Any bytes as a mod2 meta: reading never crashes or reads out of bounds, a
// meta is refused exactly when its counts need more bytes than it holds, and
// one that is read is saved back byte for byte up to its last shader record;
// edits on it still save as a meta whose counts hold.
#include "Scratch.h"
#include "brenvo/model/Globals.h"
#include "brenvo/model/typeMod2FileStructure.h"
#include "tests/support/Mod2Meta.h"
#include "tests/support/SyntheticMap.h"

#include <cstdint>
#include <cstdlib>

using namespace brenvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto& dir = fuzzFolder();
    static const bool once = [] {
        // The place the seeds' pointers were built for, and a few identifiers.
        Globals::uberMagic = 0x40000000;
        Globals::offsetMagic = 0x440000;
        for (uint32_t i = 0; i < 8; ++i) {
            auto t = std::make_shared<Tag>();
            t->ident = int32_t(0xE1750000u + i * 0x10001u);
            t->myclass = "vnesrdhs" + std::string(4, '\xFF');
            t->filename = "shaders\\s" + std::to_string(i);
            Globals::realIdentDict[t->ident] = t;
            Globals::identDict[t->filename] = t;
        }
        return true;
    }();
    (void)once;
    const std::string input(reinterpret_cast<const char*>(data), size);
    fixtures::writeFile(dir / "in.meta", input);
    const auto parsed = fixtures::parseMod2(input);

    typeMod2FileStructure m;
    const Outcome read = m.readFile((dir / "in.meta").string());
    if (read.ok != parsed.ok)
        std::abort(); // refused a meta that fits, or took one that does not
    if (!read.ok)
        return 0;
    if (!m.savefile((dir / "out.meta").string()).ok)
        std::abort();
    if (fixtures::readFile(dir / "out.meta") != input.substr(0, parsed.layout.end))
        std::abort();

    // Edits keep the counts and the records together.
    m.AddShader();
    m.AddGeometry();
    if (!m.Geometries.empty())
        m.removeGeometry(int32_t(size % m.Geometries.size()));
    m.RemoveShader(0);
    if (!m.savefile((dir / "edited.meta").string()).ok)
        std::abort();
    const auto edited = fixtures::parseMod2(fixtures::readFile(dir / "edited.meta"));
    if (!edited.ok)
        std::abort();
    return 0;
}
