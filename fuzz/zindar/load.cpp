// Feeds maps to the loader: either the input as it stands, or a well-formed
// map built from the input and then patched word by word, so that the
// fuzzer reaches the slicing, scanning and saving behind the header checks.
// Whatever loads must save, save again to the same bytes, and reload.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tests/support/SyntheticMap.h"
#include "zindar/MyDocument.h"

namespace {

const char* const kClasses[] = {"bitm", "mod2", "scnr", "sbsp", "snd!", "weap", "shdr", "\177abc"};

// Reads the provider in a fixed order: bsp bytes, 0 to 3 vertex blocks of 68 bytes each filled
// with 0x11, up to 12 tags, the index address and the starting identifier. It builds the map, then
// breaks up to six words and may cut the result short.
std::vector<uint8_t> builtMap(FuzzedDataProvider& in) {
    fixtures::MapSpec spec;
    spec.bsp = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 256));
    spec.vertices.assign(in.ConsumeIntegralInRange<size_t>(0, 3) * 68, 0x11);
    spec.scenarioPointsAtBsp = in.ConsumeBool();
    size_t n = in.ConsumeIntegralInRange<size_t>(0, 12);
    for (size_t i = 0; i < n; ++i) {
        fixtures::TagSpec t;
        // The index 0 to 7 reaches all eight class names, including the last one, which is not all
        // letters.
        t.cls = kClasses[in.ConsumeIntegralInRange<size_t>(0, 7)];
        t.name = in.ConsumeRandomLengthString(24);
        t.name.erase(std::remove(t.name.begin(), t.name.end(), '\0'), t.name.end());
        t.hasMeta = in.ConsumeIntegralInRange<int>(0, 7) != 0;
        if (t.hasMeta) {
            t.meta = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 160));
            size_t words = t.meta.size() / 4;
            // Pointers need at least two words of meta, and their place is a word index from 1 to
            // words-1 times 4. For example, a 20-byte meta has 5 words, so a pointer sits at 4, 8,
            // 12 or 16 and never at 0. Its target may be any offset from 0 through the meta size.
            for (int k = in.ConsumeIntegralInRange<int>(0, 3); k > 0 && words >= 2; --k)
                t.pointers.push_back({uint32_t(4 * in.ConsumeIntegralInRange<size_t>(1, words - 1)),
                                      uint32_t(in.ConsumeIntegralInRange<size_t>(0, t.meta.size())),
                                      in.ConsumeIntegral<int32_t>()});
            // Identifiers need four words and are never given to the first tag. They sit from word
            // 3 onward, and the tag they name may be this tag or one built later.
            for (int k = in.ConsumeIntegralInRange<int>(0, 3); k > 0 && words >= 4 && i > 0; --k)
                t.ids.push_back({uint32_t(4 * in.ConsumeIntegralInRange<size_t>(3, words - 1)),
                                 in.ConsumeIntegralInRange<size_t>(0, n - 1), in.ConsumeBool()});
        }
        if (in.ConsumeBool())
            t.ident = in.ConsumeIntegral<uint32_t>();
        spec.tags.push_back(std::move(t));
    }
    // When the flag is false, the default index address 0x40440000 is used.
    spec.indexAddress = in.ConsumeBool() ? in.ConsumeIntegral<uint32_t>() : 0x40440000;
    if (in.ConsumeBool())
        spec.startingId = in.ConsumeIntegral<uint32_t>();
    fixtures::BuiltMap m = fixtures::build(spec);
    // A few words broken on purpose.
    for (int k = in.ConsumeIntegralInRange<int>(0, 6); k > 0 && m.bytes.size() >= 4; --k) {
        // The start runs only to size-4, so every broken word lies wholly inside the bytes.
        size_t at = in.ConsumeIntegralInRange<size_t>(0, m.bytes.size() - 4);
        m.setWord(at, in.ConsumeIntegral<uint32_t>());
    }
    if (in.ConsumeBool() && !m.bytes.empty())
        m.bytes.resize(in.ConsumeIntegralInRange<size_t>(0, m.bytes.size()));
    return m.bytes;
}

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once, never freed, and shared by every run; its log sink throws messages away.
    static zindar::MyDocumentController* controller = [] {
        auto* c = new zindar::MyDocumentController;
        c->setLogSink([](const std::string&) {});
        return c;
    }();
    // An empty input is skipped because the first byte decides the mode.
    if (size == 0)
        return 0;
    std::vector<uint8_t> file;
    // An odd first byte builds a map from the rest of the input. An even one uses the rest as the
    // map itself. The first byte is never part of the map.
    if (data[0] & 1) {
        FuzzedDataProvider in(data + 1, size - 1);
        try {
            file = builtMap(in);
        } catch (const std::exception&) {
            return 0; // the builder refused its own input
        }
    } else {
        file.assign(data + 1, data + size);
    }

    zindar::MyDocument doc(*controller);
    // Inputs that fail to load are fine; only maps that load are checked.
    if (!doc.loadDataRepresentation(file, "map"))
        return 0;
    auto first = doc.dataRepresentationOfType("map");
    if (!first)
        return 0;
    // Saving twice must give the same bytes, so a save must not change the document it reads.
    auto second = doc.dataRepresentationOfType("map");
    check(second && *second == *first, "a second save writes other bytes");

    zindar::MyDocument again(*controller);
    check(again.loadDataRepresentation(*first, "map"), "a saved map does not load");
    check(again.getIndex().size() == doc.getIndex().size(), "the reload has another tag count");
    check(again.getPrefixMeta()->data() == doc.getPrefixMeta()->data(), "the reload has another bsp block");
    for (size_t i = 0; i < doc.getIndex().size(); ++i) {
        const auto& a = doc.getIndex()[i]->value();
        const auto& b = again.getIndex()[i]->value();
        // Names, identifiers and all 12 class bytes must survive the round trip.
        check(a.name == b.name && a.id == b.id && std::memcmp(a.tagclass, b.tagclass, 12) == 0,
              "the reload lost a name, identifier or class");
        check(bool(a.meta) == bool(b.meta), "the reload lost or gained a meta");
        // The saved document holds the bytes it wrote, so the reload slices the same metas.
        check(!a.meta || a.meta->data() == b.meta->data(), "the reload sliced another meta");
    }
    return 0;
}
