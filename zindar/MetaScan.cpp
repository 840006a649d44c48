// The reference scan of a meta: every word tested in turn, the markers
// gathered for the meta to keep.
#include "zindar/Meta.h"

#include <algorithm>
#include <bit>

// Words are sifted 32 at a time with SSE2 where the target has it, unless
// the build asks for the scalar sift alone (ZINDAR_SCALAR_SCAN).
#if defined(__SSE2__) && !defined(ZINDAR_SCALAR_SCAN)
#define ZINDAR_VECTOR_SIFT 1
#include <emmintrin.h>
#endif

#include "zindar/DirectSearch.h"
#include "zindar/LoadingPanel.h"

namespace zindar {

namespace {

constexpr uint32_t kFill = 0xCACACACA;

} // namespace

void Meta::resolve(const IndexList& index, uint32_t, uint32_t magic, LoadingPanel* panel, uint32_t offset,
                   const TagList& tags, bool noloneids, uint32_t tagbase, int32_t onlylen) {
    scan(DirectScan{index, tags}, magic, panel, offset, noloneids, tagbase, onlylen, nullptr);
}

void Meta::resolve(const ScanLookup& lookup, uint32_t magic, LoadingPanel* panel, uint32_t offset, bool noloneids,
                   uint32_t tagbase, int32_t onlylen, const std::shared_ptr<MarkerArena>& arena) {
    scan(lookup, magic, panel, offset, noloneids, tagbase, onlylen, arena);
}

#if defined(ZINDAR_VECTOR_SIFT)
namespace {

// Unsigned x >= y, lane by lane.
inline __m128i atLeast(__m128i x, __m128i y) {
    const __m128i sign = _mm_set1_epi32(int(0x80000000u));
    return _mm_xor_si128(_mm_cmpgt_epi32(_mm_xor_si128(y, sign), _mm_xor_si128(x, sign)), _mm_set1_epi32(-1));
}

// Bit i set when the word at 4i of `d` may start a marker: the scan's
// one-word test, four words at a time. A word that could only be a lone
// identifier is kept only when the lookup may hold it.
template <class Lookup>
uint64_t sift32(const uint8_t* d, uint32_t a, uint32_t windowEnd, uint32_t tagbase, uint32_t maybeReflexive,
                const Lookup& lookup) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi32(-1);
    const __m128i fill = _mm_set1_epi32(int(kFill));
    const __m128i va = _mm_set1_epi32(int(a));
    const __m128i vend = _mm_set1_epi32(int(windowEnd));
    const __m128i vbase = _mm_set1_epi32(int(tagbase));
    const __m128i reflexiveOn = maybeReflexive ? ones : zero;
    const __m128i high = _mm_set1_epi32(int(0x80808080u));
    const __m128i twenty = _mm_set1_epi32(0x20202020);
    const __m128i one = _mm_set1_epi32(0x01010101);
    uint64_t strong = 0, loneOnly = 0;
    for (unsigned i = 0; i < 32; i += 4) {
        const uint8_t* q = d + 4 * i;
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 4));
        const __m128i w2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 8));
        const __m128i w3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 12));
        const __m128i dropped =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(w, zero), _mm_cmpeq_epi32(w, ones)), _mm_cmpeq_epi32(w, fill));
        const __m128i reflexive =
            _mm_and_si128(reflexiveOn, _mm_andnot_si128(atLeast(w1, vend), atLeast(w1, va)));
        const __m128i low = _mm_and_si128(_mm_andnot_si128(w, _mm_sub_epi32(w, twenty)), high);
        const __m128i above = _mm_and_si128(_mm_or_si128(_mm_add_epi32(w, one), w), high);
        const __m128i printable = _mm_cmpeq_epi32(_mm_or_si128(low, above), zero);
        const __m128i reference = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(w2, zero), atLeast(w3, vbase)), printable);
        const __m128i lone = atLeast(w, vbase);
        const __m128i s = _mm_andnot_si128(dropped, _mm_or_si128(reflexive, reference));
        const __m128i l = _mm_andnot_si128(_mm_or_si128(dropped, s), lone);
        strong |= uint64_t(_mm_movemask_ps(_mm_castsi128_ps(s))) << i;
        loneOnly |= uint64_t(_mm_movemask_ps(_mm_castsi128_ps(l))) << i;
    }
    for (uint64_t m = loneOnly; m; m &= m - 1) {
        const unsigned i = unsigned(std::countr_zero(m));
        if (!lookup.mayHold(readLE32(d + 4 * i)))
            loneOnly &= ~(uint64_t(1) << i);
    }
    return strong | loneOnly;
}

} // namespace
#endif

template <class Lookup>
void Meta::scan(const Lookup& lookup, uint32_t magic, LoadingPanel* panel, uint32_t offset, bool noloneids,
                uint32_t tagbase, int32_t onlylen, const std::shared_ptr<MarkerArena>& arena) {
    // The markers are gathered in lists kept from scan to scan and then
    // copied into lists of their final size: growing each meta's own lists
    // would touch twice the memory they end with.
    static thread_local Reflexives reflexives;
    static thread_local References references;
    static thread_local LoneIDs loneids;
    reflexives.clear();
    references.clear();
    loneids.clear();

    const std::span<const uint8_t> block = bytes();
    const uint8_t* d = block.data();
    uint64_t size = std::min<uint64_t>(block.size(), 0xFFFFFFFFu);
    const uint64_t L = onlylen > 0 ? std::min<uint64_t>(uint64_t(onlylen), size) : size;
    const uint32_t a = magic + offset;
    const double scale = L ? 1.0 / double(L) : 0;
    auto progress = [&](uint64_t at) {
        if (panel)
            panel->setProgress(double(at) * scale);
    };
    // A non-chunky reflexive's count word is a pointer into the block, and
    // the test has found its second word to be one too: both are marked, so
    // a move rewrites both.
    auto addReflexive = [&](uint64_t p) {
        Reflexive r = Reflexive::translate(d + p, magic, offset);
        bool chunky = r.chunky();
        reflexives.emplace_back(uint32_t(p), r);
        if (!chunky)
            reflexives.emplace_back(uint32_t(p + 4), Reflexive(0, readLE32(d + p + 4) - a, false));
    };
    auto addLone = [&](uint64_t p) {
        // The test takes the word as stored.
        const uint32_t v = readLE32(d + p);
        if (v < tagbase || !lookup.mayHold(v))
            return;
        if (auto handle = lookup.loneHandle(v))
            loneids.push_back({uint32_t(p), *handle});
    };

    // Pointer words of a reflexive lie in [a, windowEnd), taken modulo 2^32
    // as the reflexive test takes them.
    const uint32_t windowEnd = a + uint32_t(L);
    uint64_t p = 0;
    // Most words start no marker. Ruling that out from the four words at
    // `q` at once, without a branch per test, saves the mispredicted
    // branches that the tests below take on words of random kinds. 1 when
    // the word at `q` may start one (the tests below decide), 0 when it
    // starts none, 0 with `kept` false when the main pass skips it.
    const uint32_t maybeReflexive = noloneids ? 0u : 1u;
    auto candidate = [&](uint64_t q, uint32_t& kept) {
        const uint32_t w = readLE32(d + q), w1 = readLE32(d + q + 4), w2 = readLE32(d + q + 8),
                       w3 = readLE32(d + q + 12);
        kept = uint32_t(w != 0) & uint32_t(w != 0xFFFFFFFFu) & uint32_t(w != kFill);
        const uint32_t reflexive = maybeReflexive & uint32_t(w1 >= a) & uint32_t(w1 < windowEnd);
        // No byte below 32 and none above 126: true of every printable class
        // word (the test below decides exactly).
        const uint32_t low = (w - 0x20202020u) & ~w & 0x80808080u;
        const uint32_t high = ((w + 0x01010101u) | w) & 0x80808080u;
        const uint32_t reference =
            uint32_t(w2 == 0) & uint32_t(w3 >= tagbase) & uint32_t(low == 0) & uint32_t(high == 0);
        const uint32_t lone = uint32_t(w >= tagbase);
        return kept & (reflexive | reference | lone);
    };
    // The word at p may start a marker: the tests decide, in the order the
    // scan has always made them, and p moves past what they found.
    auto examine = [&](uint64_t& at) {
        if (!noloneids && Reflexive::validReflexive(d + at, magic, offset, uint32_t(L))) {
            addReflexive(at);
            progress(at + 4);
            at += 8;
            return;
        }
        if (auto ref = referenceRecordAt(d + at, uint32_t(at), lookup, tagbase)) {
            references.push_back(*ref);
            progress(at + 12);
            at += 16;
            return;
        }
        addLone(at);
        progress(at);
        at += 4;
    };
    if (L >= 16 && !panel) {
        // Without a panel to tell, the words are sifted 32 at a time and only
        // those that may start a marker are examined.
        while (p + 16 <= L) {
            const uint64_t base = p;
            uint64_t mask = 0;
            unsigned words = 0;
#if defined(ZINDAR_VECTOR_SIFT)
            if (base + 4 * 31 + 28 <= L) {
                mask = sift32(d + base, a, windowEnd, tagbase, maybeReflexive, lookup);
                words = 32;
            }
#endif
            if (!words) {
                uint32_t kept;
                for (; words < 32 && base + 4 * uint64_t(words) + 16 <= L; ++words)
                    mask |= uint64_t(candidate(base + 4 * uint64_t(words), kept)) << words;
            }
            for (; mask; mask &= mask - 1) {
                const uint64_t q = base + 4 * uint64_t(std::countr_zero(mask));
                if (q < p)
                    continue; // inside the marker just found
                p = q;
                examine(p);
            }
            p = std::max(p, base + 4 * uint64_t(words));
        }
    }
    if (L >= 16 && panel) {
        while (p + 16 <= L) {
            uint32_t kept;
            if (candidate(p, kept)) {
                examine(p);
                continue;
            }
            if (kept)
                progress(p);
            p += 4;
        }
    }
    if (!noloneids) {
        // Tail: the last words, too close to the end for a reference. Words
        // a reflexive covers are not examined again, so no word carries two
        // markers that would rewrite it two ways.
        while (int64_t(p) < int64_t(L) - 4) {
            if (p + 8 <= L && Reflexive::validReflexive(d + p, magic, offset, uint32_t(L))) {
                addReflexive(p);
                progress(p);
                p += 8;
                continue;
            }
            addLone(p);
            progress(p);
            p += 4;
        }
        if (p + 4 <= L)
            addLone(p);
    }
    // With an arena the lists' record lies in it too: a load makes one for
    // each of thousands of metas.
    auto markers = arena ? std::allocate_shared<Markers>(ArenaAllocator<Markers>(arena), arena)
                         : std::make_shared<Markers>();
    markers->reflexives.assign(reflexives.begin(), reflexives.end());
    markers->references.assign(references.begin(), references.end());
    markers->loneids.assign(loneids.begin(), loneids.end());
    markers->names = lookup.names();
    markers_ = std::move(markers);
}

} // namespace zindar
