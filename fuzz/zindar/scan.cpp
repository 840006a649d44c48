// Scans arbitrary blocks against a small fixed set of tags. The markers must
// lie inside the scanned bytes without overlapping, and a rewrite at the
// block's own address must give back the very bytes that were scanned.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>

#include "zindar/IndexTag.h"
#include "zindar/LoadingPanel.h"
#include "zindar/Meta.h"

namespace {

// Seven index entries covering four class words are sorted by identifier, so the entry with 0x10
// comes first and 0xFFFFFFFF comes last. Each class gets one tag, made in the order its first
// entry appears, and each entry is added to its class's tag.
struct World {
    zindar::IndexList index;
    zindar::TagList tags;
    World() {
        const struct {
            uint32_t cls;
            const char* name;
            uint32_t id;
        } entries[] = {
            {0x6269746D, "a", 0xE1740000}, {0x6269746D, "b", 0xE1750001}, {0x6D6F6432, "a", 0xE1760002},
            {0x6D6F6432, "c", 0xE1770003}, {0x736E6421, "s", 0xE1780004}, {0x6269746D, "low", 0x00000010},
            {0x73636E72, "max", 0xFFFFFFFF},
        };
        for (const auto& e : entries) {
            auto ix = std::make_unique<zindar::Index>();
            ix->value().tagclass[0] = int32_t(e.cls);
            ix->value().id = e.id;
            ix->value().name = e.name;
            index.push_back(std::move(ix));
        }
        std::sort(index.begin(), index.end(), [](auto& a, auto& b) { return a->value().id < b->value().id; });
        for (auto& ix : index) {
            uint32_t c = ix->value().classCode();
            auto g = std::find_if(tags.begin(), tags.end(), [&](auto& t) { return t->tag() == c; });
            if (g == tags.end()) {
                tags.push_back(zindar::Tag::objectify(c));
                g = tags.end() - 1;
            }
            (*g)->addref(ix.get());
        }
        // Each tag's files are then ordered by name, e.g. "a", "b", "low" for the class that holds
        // three entries.
        for (auto& t : tags)
            std::sort(t->files().begin(), t->files().end(),
                      [](auto* a, auto* b) { return a->value().name < b->value().name; });
    }
};

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The world and panel are built once and shared by every run.
    static World world;
    static zindar::LoadingPanel panel;
    FuzzedDataProvider in(data, size);
    // The provider takes integers and flags from the end of the input, and the block is whatever
    // remains at the front.
    const uint32_t magic = in.ConsumeIntegral<uint32_t>();
    const uint32_t offset = in.ConsumeIntegral<uint32_t>();
    const uint32_t tagbase = in.ConsumeBool() ? 0xE1740000 : in.ConsumeIntegral<uint32_t>();
    // A true flag gives -1; otherwise any value, zero and negatives included, may come through.
    const int32_t onlylen = in.ConsumeBool() ? -1 : in.ConsumeIntegral<int32_t>();
    const bool noloneids = in.ConsumeBool();
    const bool withPanel = in.ConsumeBool();
    const uint32_t moved = in.ConsumeIntegral<uint32_t>();
    std::vector<uint8_t> block = in.ConsumeRemainingBytes<uint8_t>();

    auto meta = zindar::Meta::fromBuffer(block.data(), uint32_t(block.size()));
    meta->resolve(world.index, uint32_t(world.index.size()), magic, withPanel ? &panel : nullptr, offset, world.tags,
                  noloneids, tagbase, onlylen);

    // Only the first L bytes are scanned. A positive onlylen is clamped to the block, and zero or
    // below means the whole block. For example, onlylen 40 on a 100-byte block gives L = 40, and
    // onlylen 500 gives 100.
    const uint64_t L = onlylen > 0 ? std::min<uint64_t>(uint64_t(onlylen), block.size()) : block.size();
    std::vector<uint8_t> covered(block.size(), 0);
    // Bounds are added in 64 bits so at+n cannot wrap. Each covered byte is counted, so a marker
    // at 8 with length 16 claims bytes 8 to 23.
    auto cover = [&](uint32_t at, uint32_t n) {
        check(uint64_t(at) + n <= L, "a marker lies outside the scanned bytes");
        for (uint32_t k = 0; k < n; ++k)
            check(covered[at + k]++ == 0, "two markers cover one byte");
    };
    for (const auto& m : meta->reflexives())
        cover(m.offset(), m.bytesCovered());
    for (const auto& m : meta->references())
        cover(m.offset(), 16);
    for (const auto& m : meta->loneids())
        cover(m.offset(), 4);
    // With noloneids set, no reflexive may be recorded either.
    check(!noloneids || meta->reflexives().empty(), "a reflexive was recorded with noloneids");

    // At its own address the block is rebuilt exactly.
    check(meta->repack(world.index, 0, magic, magic + offset, world.tags) == std::nullopt, "a tag was not found");
    // Repacking at the block's own address, magic plus offset, must reproduce the scanned bytes
    // exactly.
    check(meta->data() == block, "a rewrite in place changed the block");

    // Moved, only marked bytes change.
    std::vector<uint8_t> out = block;
    // The copy is rewritten as if placed at the moved address, and every tag must still be found.
    check(meta->repackInto(out, moved, world.tags) == std::nullopt, "a tag was not found after a move");
    // Any byte that no marker covers must keep its value after the move.
    for (size_t k = 0; k < block.size(); ++k)
        check(covered[k] || out[k] == block[k], "a rewrite changed an unmarked byte");
    return 0;
}
