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

namespace {

// One scan's state and its passes over a block. The markers go into lists
// the caller keeps from scan to scan.
template <class Lookup>
class Scanner {
public:
    Scanner(std::span<const uint8_t> block, const Lookup& lookup, uint32_t magic, LoadingPanel* panel,
            uint32_t offset, bool noloneids, uint32_t tagbase, int32_t onlylen, Meta::Reflexives& reflexives,
            Meta::References& references, Meta::LoneIDs& loneids)
        : d_(block.data()), lookup_(lookup), magic_(magic), offset_(offset), tagbase_(tagbase), noloneids_(noloneids),
          panel_(panel), reflexives_(reflexives), references_(references), loneids_(loneids) {
        // The scan length and the window of the block's addresses.
        const uint64_t size = std::min<uint64_t>(block.size(), 0xFFFFFFFFu);
        L_ = onlylen > 0 ? std::min<uint64_t>(uint64_t(onlylen), size) : size;
        a_ = magic + offset;
        scale_ = L_ ? 1.0 / double(L_) : 0;
        // Pointer words of a reflexive lie in [a, windowEnd), taken modulo 2^32
        // as the reflexive test takes them.
        windowEnd_ = a_ + uint32_t(L_);
        maybeReflexive_ = noloneids ? 0u : 1u;
    }

    // The main pass without a panel to tell: the words are sifted 32 at a time and
    // only those that may start a marker are examined.
    void mainPass(uint64_t& p) {
        if (L_ < 16)
            return;
        while (p + 16 <= L_) {
            const uint64_t base = p;
            uint64_t mask = 0;
            unsigned words = 0;
#if defined(ZINDAR_VECTOR_SIFT)
            if (base + 4 * 31 + 28 <= L_) {
                mask = sift32(d_ + base, a_, windowEnd_, tagbase_, maybeReflexive_, lookup_);
                words = 32;
            }
#endif
            if (!words) {
                uint32_t kept;
                for (; words < 32 && base + 4 * uint64_t(words) + 16 <= L_; ++words)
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

    // The main pass with the panel told, word by word.
    void mainPassTelling(uint64_t& p) {
        if (L_ < 16)
            return;
        while (p + 16 <= L_) {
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

    // The tail pass: the last words, too close to the end for a reference. Words a
    // reflexive covers are not examined again, so no word carries two
    // markers that would rewrite it two ways.
    void tailPass(uint64_t& p) {
        while (int64_t(p) < int64_t(L_) - 4) {
            if (p + 8 <= L_ && Reflexive::validReflexive(d_ + p, magic_, offset_, uint32_t(L_))) {
                addReflexive(p);
                progress(p);
                p += 8;
                continue;
            }
            addLone(p);
            progress(p);
            p += 4;
        }
    }

    // The last word, a lone identifier or nothing.
    void lastWord(uint64_t p) {
        if (p + 4 <= L_)
            addLone(p);
    }

private:
    void progress(uint64_t at) {
        if (panel_)
            panel_->setProgress(double(at) * scale_);
    }

    // A non-chunky reflexive's count word is a pointer into the block, and
    // the test has found its second word to be one too: both are marked, so
    // a move rewrites both.
    void addReflexive(uint64_t p) {
        Reflexive r = Reflexive::translate(d_ + p, magic_, offset_);
        bool chunky = r.chunky();
        reflexives_.emplace_back(uint32_t(p), r);
        if (!chunky)
            reflexives_.emplace_back(uint32_t(p + 4), Reflexive(0, readLE32(d_ + p + 4) - a_, false));
    }

    void addLone(uint64_t p) {
        // The test takes the word as stored.
        const uint32_t v = readLE32(d_ + p);
        if (v < tagbase_ || !lookup_.mayHold(v))
            return;
        if (auto handle = lookup_.loneHandle(v))
            loneids_.push_back({uint32_t(p), *handle});
    }

    // Most words start no marker. Ruling that out from the four words at
    // `q` at once, without a branch per test, saves the mispredicted
    // branches that the tests below take on words of random kinds. 1 when
    // the word at `q` may start one (the tests below decide), 0 when it
    // starts none, 0 with `kept` false when the main pass skips it.
    uint32_t candidate(uint64_t q, uint32_t& kept) const {
        const uint32_t w = readLE32(d_ + q), w1 = readLE32(d_ + q + 4), w2 = readLE32(d_ + q + 8),
                       w3 = readLE32(d_ + q + 12);
        kept = uint32_t(w != 0) & uint32_t(w != 0xFFFFFFFFu) & uint32_t(w != kFill);
        const uint32_t reflexive = maybeReflexive_ & uint32_t(w1 >= a_) & uint32_t(w1 < windowEnd_);
        // No byte below 32 and none above 126: true of every printable class
        // word (the test below decides exactly).
        const uint32_t low = (w - 0x20202020u) & ~w & 0x80808080u;
        const uint32_t high = ((w + 0x01010101u) | w) & 0x80808080u;
        const uint32_t reference =
            uint32_t(w2 == 0) & uint32_t(w3 >= tagbase_) & uint32_t(low == 0) & uint32_t(high == 0);
        const uint32_t lone = uint32_t(w >= tagbase_);
        return kept & (reflexive | reference | lone);
    }

    // The word at p may start a marker: the tests decide, in the order the
    // scan has always made them, and p moves past what they found.
    void examine(uint64_t& at) {
        if (!noloneids_ && Reflexive::validReflexive(d_ + at, magic_, offset_, uint32_t(L_))) {
            addReflexive(at);
            progress(at + 4);
            at += 8;
            return;
        }
        if (auto ref = referenceRecordAt(d_ + at, uint32_t(at), lookup_, tagbase_)) {
            references_.push_back(*ref);
            progress(at + 12);
            at += 16;
            return;
        }
        addLone(at);
        progress(at);
        at += 4;
    }

    const uint8_t* d_;
    const Lookup& lookup_;
    uint32_t magic_, offset_, tagbase_;
    bool noloneids_;
    LoadingPanel* panel_;
    Meta::Reflexives& reflexives_;
    Meta::References& references_;
    Meta::LoneIDs& loneids_;
    uint64_t L_ = 0;
    uint32_t a_ = 0, windowEnd_ = 0, maybeReflexive_ = 0;
    double scale_ = 0;
};

} // namespace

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

    Scanner<Lookup> scanner(bytes(), lookup, magic, panel, offset, noloneids, tagbase, onlylen, reflexives,
                            references, loneids);
    uint64_t p = 0;
    if (panel)
        scanner.mainPassTelling(p);
    else
        scanner.mainPass(p);
    if (!noloneids) {
        scanner.tailPass(p);
        scanner.lastWord(p);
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
