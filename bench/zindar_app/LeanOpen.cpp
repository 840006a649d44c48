// The least a program can do to open a map as a document: one read of the
// file into memory, the header and index checked, every meta sliced by the
// size rule and scanned for reflexives, references and lone identifiers
// (the bsp block up to the model data), 32 words sifted at once and only
// those that may start a marker tested one by one, the markers kept in
// compact arrays, the index ordered by identifier and the class groups by
// name; inside an application that shows one empty window. Written on its
// own, apart from the program it is a floor for.
//   zindar_lean_open MAP           exits 0 when the map was taken
//   zindar_lean_open --count MAP   also prints the markers found: reflexives,
//                                  references, lone identifiers, one a line
#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

#include "bench/PeakReport.h"

namespace {

uint32_t word(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w; // the file's order is the host's here
}

struct Entry {
    uint32_t cls, id, nameAt, metaAt, metaSize;
    std::string_view name;
};

struct Reflexive {
    uint32_t offset, count, translation; // count 0 and the top bit of offset: not chunky
};
struct Named {
    uint32_t offset, entry; // the entry stands for the class and the name
};

// Memory taken straight from the system, advised onto large pages: touched
// only where it is used, and a fault maps a large page where one is free.
uint8_t* reserve(size_t bytes) {
    if (bytes == 0)
        return nullptr;
    // Started on a large page's boundary, so that each of its large pages
    // can be one: the rest of what is mapped is given back at once.
    constexpr size_t kLarge = size_t(2) << 20;
    const size_t length = (bytes + 4095) & ~size_t(4095);
    void* m = ::mmap(nullptr, length + kLarge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED)
        return nullptr;
    const uintptr_t at = reinterpret_cast<uintptr_t>(m), start = (at + kLarge - 1) & ~(kLarge - 1);
    if (start > at)
        ::munmap(m, start - at);
    ::munmap(reinterpret_cast<void*>(start + length), at + kLarge - start);
    ::madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    return reinterpret_cast<uint8_t*>(start);
}

// An array reserved at its bound up front, so it never moves or copies.
template <class T>
struct Reserved {
    T* at = nullptr;
    size_t used = 0, room = 0;
    bool make(size_t bound) {
        at = reinterpret_cast<T*>(reserve(bound * sizeof(T)));
        room = at ? bound : 0;
        return at || bound == 0;
    }
    void push_back(const T& v) { at[used++] = v; }
    size_t size() const { return used; }
    ~Reserved() {
        if (at)
            ::munmap(at, room * sizeof(T));
    }
};

struct Markers {
    Reserved<Reflexive> reflexives;
    Reserved<Named> references, loneids;
};

// One identifier of the index: the entry the bisection finds for it and
// that entry's class, all the reference test needs when no other entry
// bears the identifier. 12 bytes, so the table stays in the cache.
struct Slot {
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu, kShared = 0x80000000u;
    uint32_t id = 0, cls = 0;
    uint32_t lone = kEmpty; // the entry; kShared set when other entries bear the identifier
};

struct Map {
    std::vector<Slot> table;
    uint32_t mask = 0, shift = 32;
    uint32_t home(uint32_t v) const { return (v * 0x9E3779B1u) >> shift; }
    uint8_t* bytes = nullptr;
    size_t size = 0;
    uint32_t magic = 0, tagbase = 0, modelAt = 0, indexAt = 0;
    std::vector<Entry> entries;
    std::vector<uint32_t> byId;                   // entry numbers in identifier order
    std::vector<std::pair<uint32_t, uint32_t>> idRange; // (id, entry) for the reference test
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> groups;
    Markers markers;
    uint32_t biggestId = 0; // of the whole index, for the scans
    bool avx2 = false;      // the processor sifts eight words a step
    ~Map() {
        if (bytes)
            ::munmap(bytes, size);
    }
};

bool readAll(const char* path, Map& m) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return false;
    m.size = size_t(st.st_size);
    m.bytes = reserve(m.size);
    size_t have = 0;
    while (m.bytes && have < m.size) {
        ssize_t got = ::read(fd, m.bytes + have, m.size - have);
        if (got <= 0)
            break;
        have += size_t(got);
    }
    ::close(fd);
    return have == m.size;
}

bool inWindow(uint32_t v, uint32_t a, uint32_t l) {
    const uint32_t end = a + l;
    return end >= a && v >= a && v < end;
}

// The lone identifier test: bisection over the identifier order.
int64_t bisect(const Map& m, uint32_t v) {
    int64_t lo = -1, hi = int64_t(m.byId.size());
    while (hi - lo > 1) {
        const int64_t mid = (lo + hi) / 2;
        const uint32_t id = m.entries[m.byId[size_t(mid)]].id;
        if (id < v)
            lo = mid;
        else if (id > v)
            hi = mid;
        else
            return m.byId[size_t(mid)];
    }
    return -1;
}

// Each identifier of the index once, at most two thirds full: the tests
// look a word up here with one probe or a few.
void makeIdTable(Map& m) {
    uint32_t bits = 4;
    while ((size_t(2) << bits) < 3 * m.entries.size())
        ++bits;
    m.table.assign(size_t(1) << bits, Slot{});
    m.mask = (1u << bits) - 1;
    m.shift = 32 - bits;
    for (uint32_t i = 0; i < m.entries.size(); ++i) {
        const uint32_t id = m.entries[i].id;
        for (uint32_t h = m.home(id);; h = (h + 1) & m.mask) {
            Slot& s = m.table[h];
            if (s.lone == Slot::kEmpty) {
                const uint32_t lone = uint32_t(bisect(m, id));
                s = {id, m.entries[lone].cls, lone};
                break;
            }
            if (s.id == id) {
                s.lone |= Slot::kShared;
                break;
            }
        }
    }
}

const Slot* findSlot(const Map& m, uint32_t v) {
    for (uint32_t h = m.home(v);; h = (h + 1) & m.mask) {
        const Slot& s = m.table[h];
        if (s.lone == Slot::kEmpty)
            return nullptr;
        if (s.id == v)
            return &s;
    }
}

int64_t findId(const Map& m, uint32_t v) {
    if (v < m.tagbase)
        return -1;
    const Slot* s = findSlot(m, v);
    return s ? int64_t(s->lone & ~Slot::kShared) : -1;
}

// The reference test past its cheap checks: the first entry, in file order,
// of that class with that identifier.
int64_t findReference(const Map& m, uint32_t cls, uint32_t id) {
    if (id < m.tagbase)
        return -1;
    const Slot* s = findSlot(m, id);
    if (!s)
        return -1;
    if (!(s->lone & Slot::kShared))
        return s->cls == cls ? int64_t(s->lone) : -1;
    auto it = std::lower_bound(m.idRange.begin(), m.idRange.end(), std::pair<uint32_t, uint32_t>{id, 0});
    for (; it != m.idRange.end() && it->first == id; ++it)
        if (m.entries[it->second].cls == cls)
            return it->second;
    return -1;
}

// All four bytes from 0x20 to 0x7E, tested on the whole word at once.
bool printable(uint32_t w) {
    const uint32_t below = (w - 0x20202020u) & ~w & 0x80808080u;   // a byte under 0x20
    const uint32_t above = ((w + 0x01010101u) | w) & 0x80808080u;  // a byte over 0x7E
    return (below | above) == 0;
}

// What a word must be to start a marker of some kind, as the scan's tests
// see it before their searches: its window, the identifier range.
struct Sieve {
    uint32_t a, l;           // the window: a <= pointer < a + l
    uint32_t tagbase, span;  // identifiers: tagbase <= id <= tagbase + span
    bool reflexives, ids;
};

// 1 when the word at q may start a marker: not a word the pass skips, and
// a pointer follows it, or it may be a reference's class or an identifier.
uint32_t mayStart(const Sieve& s, const uint8_t* q) {
    const uint32_t w = word(q), w1 = word(q + 4), w2 = word(q + 8), w3 = word(q + 12);
    const uint32_t kept = uint32_t(w != 0) & uint32_t(w != 0xFFFFFFFFu) & uint32_t(w != 0xCACACACAu);
    const uint32_t reflexive = uint32_t(s.reflexives) & uint32_t(w1 - s.a < s.l);
    const uint32_t id = uint32_t(s.ids);
    const uint32_t reference = id & uint32_t(w2 == 0) & uint32_t(printable(w)) & uint32_t(w3 - s.tagbase <= s.span);
    const uint32_t lone = id & uint32_t(w - s.tagbase <= s.span);
    return kept & (reflexive | reference | lone);
}

// The same for the 32 words at q at once, bit i for the word at 4i: most
// words start nothing, and a branch on each word's kind mispredicts on
// words of random kinds. Each reads the 140 bytes from q. Unsigned
// comparisons are made signed with the top bits flipped: x - a flipped is
// x - (a flipped).
#if defined(__SSE2__)
uint64_t sift32(const Sieve& s, const uint8_t* q) {
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi32(-1), fill = _mm_set1_epi32(int(0xCACACACAu));
    const __m128i a = _mm_set1_epi32(int(s.a ^ 0x80000000u)), l = _mm_set1_epi32(int(s.l ^ 0x80000000u));
    const __m128i base = _mm_set1_epi32(int(s.tagbase ^ 0x80000000u)), span = _mm_set1_epi32(int(s.span ^ 0x80000000u));
    const __m128i reflexiveOn = s.reflexives ? ones : zero, idsOn = s.ids ? ones : zero;
    const __m128i space = _mm_set1_epi8(0x1F), del = _mm_set1_epi8(0x7F);
    uint64_t bits = 0;
    for (unsigned i = 0; i < 32; i += 4) {
        const uint8_t* at = q + 4 * i;
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 4));
        const __m128i w2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8));
        const __m128i w3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 12));
        const __m128i dropped =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(w, zero), _mm_cmpeq_epi32(w, ones)), _mm_cmpeq_epi32(w, fill));
        const __m128i reflexive = _mm_and_si128(reflexiveOn, _mm_cmpgt_epi32(l, _mm_sub_epi32(w1, a)));
        const __m128i lone = _mm_andnot_si128(_mm_cmpgt_epi32(_mm_sub_epi32(w, base), span), idsOn);
        const __m128i printable = _mm_cmpeq_epi32(
            _mm_and_si128(_mm_cmpgt_epi8(w, space), _mm_cmplt_epi8(w, del)), ones);
        const __m128i named = _mm_andnot_si128(_mm_cmpgt_epi32(_mm_sub_epi32(w3, base), span), idsOn);
        const __m128i reference = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(w2, zero), printable), named);
        const __m128i maybe = _mm_andnot_si128(dropped, _mm_or_si128(_mm_or_si128(reflexive, reference), lone));
        bits |= uint64_t(uint32_t(_mm_movemask_ps(_mm_castsi128_ps(maybe)))) << i;
    }
    return bits;
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LEAN_AVX2 1
// Eight words a step where the processor has AVX2.
__attribute__((target("avx2"))) uint64_t sift32Avx2(const Sieve& s, const uint8_t* q) {
    const __m256i zero = _mm256_setzero_si256(), ones = _mm256_set1_epi32(-1),
                  fill = _mm256_set1_epi32(int(0xCACACACAu));
    const __m256i a = _mm256_set1_epi32(int(s.a ^ 0x80000000u)), l = _mm256_set1_epi32(int(s.l ^ 0x80000000u));
    const __m256i base = _mm256_set1_epi32(int(s.tagbase ^ 0x80000000u)),
                  span = _mm256_set1_epi32(int(s.span ^ 0x80000000u));
    const __m256i reflexiveOn = s.reflexives ? ones : zero, idsOn = s.ids ? ones : zero;
    const __m256i space = _mm256_set1_epi8(0x1F), del = _mm256_set1_epi8(0x7F);
    uint64_t bits = 0;
    for (unsigned i = 0; i < 32; i += 8) {
        const uint8_t* at = q + 4 * i;
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 4));
        const __m256i w2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 8));
        const __m256i w3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 12));
        const __m256i dropped = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi32(w, zero), _mm256_cmpeq_epi32(w, ones)), _mm256_cmpeq_epi32(w, fill));
        const __m256i reflexive = _mm256_and_si256(reflexiveOn, _mm256_cmpgt_epi32(l, _mm256_sub_epi32(w1, a)));
        const __m256i lone = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_sub_epi32(w, base), span), idsOn);
        const __m256i printable = _mm256_cmpeq_epi32(
            _mm256_and_si256(_mm256_cmpgt_epi8(w, space), _mm256_cmpgt_epi8(del, w)), ones);
        const __m256i named = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_sub_epi32(w3, base), span), idsOn);
        const __m256i reference = _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi32(w2, zero), printable), named);
        const __m256i maybe =
            _mm256_andnot_si256(dropped, _mm256_or_si256(_mm256_or_si256(reflexive, reference), lone));
        bits |= uint64_t(uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(maybe)))) << i;
    }
    return bits;
}
#endif

#if !defined(__SSE2__)
uint64_t sift32(const Sieve& s, const uint8_t* q) {
    uint64_t bits = 0;
    for (unsigned i = 0; i < 32; ++i)
        bits |= uint64_t(mayStart(s, q + 4 * i)) << i;
    return bits;
}
#endif

// The scan of one block with the sift given, made part of each caller so
// that the sift's constants stay in registers from block to block.
template <uint64_t (*Sift)(const Sieve&, const uint8_t*)>
[[gnu::always_inline]] inline void scanWith(Map& m, const uint8_t* block, uint32_t length, uint32_t offset,
                                            bool noLoneIds) {
    const uint32_t a = m.magic + offset;
    const uint32_t l = length;
    Markers& out = m.markers;
    auto reflexive = [&](uint32_t p) {
        if (uint64_t(p) + 8 > l)
            return false;
        const uint32_t count = word(block + p), pointer = word(block + p + 4);
        if (!inWindow(pointer, a, l))
            return false;
        if (count <= 1999999)
            out.reflexives.push_back({p, count, pointer - a});
        else if (inWindow(count, a, l))
            out.reflexives.push_back({p | 0x80000000u, 0, count - a});
        else
            return false;
        return true;
    };
    auto lone = [&](uint32_t p) {
        const int64_t e = findId(m, word(block + p));
        if (e < 0)
            return false;
        out.loneids.push_back({p, uint32_t(e)});
        return true;
    };
    // The tests in their order at a word that may start a marker; p moves
    // past what they found.
    auto examine = [&](uint32_t& p) {
        if (!noLoneIds && reflexive(p)) {
            p += 8;
            return;
        }
        const uint32_t w = word(block + p);
        if (word(block + p + 8) == 0 && printable(w)) {
            const int64_t e = findReference(m, w, word(block + p + 12));
            if (e >= 0) {
                out.references.push_back({p, uint32_t(e)});
                p += 16;
                return;
            }
        }
        lone(p);
        p += 4;
    };
    const bool ids = m.biggestId >= m.tagbase && !m.entries.empty();
    const Sieve sieve{a, l, m.tagbase, ids ? m.biggestId - m.tagbase : 0, !noLoneIds && a + l >= a, ids};
    uint32_t p = 0;
    // The main pass, 32 words at a time: only the words that may start a
    // marker are examined.
    while (uint64_t(p) + 16 <= l) {
        const uint32_t base = p;
        uint64_t maybe = 0;
        uint32_t words = 0;
        if (uint64_t(base) + 4 * 32 + 12 <= l) {
            maybe = Sift(sieve, block + base);
            words = 32;
        }
        for (; words < 32 && uint64_t(base) + 4 * words + 16 <= l; ++words)
            maybe |= uint64_t(mayStart(sieve, block + base + 4 * words)) << words;
        for (; maybe; maybe &= maybe - 1) {
            const uint32_t q = base + 4 * uint32_t(std::countr_zero(maybe));
            if (q < p)
                continue; // inside the marker just found
            p = q;
            examine(p);
        }
        p = std::max(p, base + 4 * words);
    }
    if (noLoneIds)
        return;
    while (int64_t(p) < int64_t(l) - 4) {
        if (!reflexive(p))
            lone(p);
        p += 4;
    }
    if (uint64_t(p) + 4 <= l)
        lone(p);
}

void scan(Map& m, const uint8_t* block, uint32_t length, uint32_t offset, bool noLoneIds) {
    scanWith<sift32>(m, block, length, offset, noLoneIds);
}

#if defined(LEAN_AVX2)
__attribute__((target("avx2"))) void scanAvx2(Map& m, const uint8_t* block, uint32_t length, uint32_t offset,
                                              bool noLoneIds) {
    scanWith<sift32Avx2>(m, block, length, offset, noLoneIds);
}
#endif

bool load(Map& m, const char* path) {
    if (!readAll(path, m) || m.size < 2048)
        return false;
    const uint8_t* h = m.bytes;
    if (word(h) != 0x68656164 || word(h + 4) != 7 || word(h + 96) > 2 || word(h + 2044) != 0x666F6F74)
        return false;
    m.indexAt = word(h + 16);
    if (m.indexAt < 0x800 || uint64_t(m.indexAt) + 40 > m.size)
        return false;
    const uint8_t* ih = h + m.indexAt;
    m.magic = word(ih) - m.indexAt - 40;
    m.tagbase = word(ih + 4);
    const uint32_t count = word(ih + 12);
    m.modelAt = word(ih + 20);
    if (word(ih + 36) != 0x74616773 || uint64_t(m.indexAt) + 40 + 32ull * count > m.size)
        return false;

    m.entries.resize(count);
    std::vector<uint32_t> starts;
    starts.reserve(count);
    uint64_t metaBytes = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = ih + 40 + 32ull * i;
        Entry& t = m.entries[i];
        t.cls = word(e);
        t.id = word(e + 12);
        t.nameAt = word(e + 16) - m.magic;
        t.metaAt = word(e + 20) ? word(e + 20) - m.magic : 0;
        if (t.nameAt >= m.size || t.metaAt > m.size)
            return false;
        const void* end = std::memchr(h + t.nameAt, 0, m.size - t.nameAt);
        if (!end)
            return false;
        t.name = {reinterpret_cast<const char*>(h + t.nameAt), size_t(static_cast<const uint8_t*>(end) - (h + t.nameAt))};
        if (t.metaAt)
            starts.push_back(t.metaAt);
    }
    // A meta runs to the next greater meta address, or to the file's end.
    std::sort(starts.begin(), starts.end());
    for (Entry& t : m.entries)
        if (t.metaAt) {
            auto next = std::upper_bound(starts.begin(), starts.end(), t.metaAt);
            t.metaSize = (next == starts.end() ? uint32_t(m.size) : *next) - t.metaAt;
            metaBytes += t.metaSize;
        }
    // The most markers the scans can find: a reflexive takes 8 bytes (4 in
    // the last 16 of a meta), a reference 16, a lone identifier 4; the bsp
    // block has no lone ones and no reflexives.
    const uint64_t bsp = m.indexAt - 0x800;
    if (!m.markers.reflexives.make(metaBytes / 8 + 4ull * count + 1) || !m.markers.references.make((metaBytes + bsp) / 16 + 1) ||
        !m.markers.loneids.make(metaBytes / 4 + 1))
        return false;

    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t cls = m.entries[i].cls;
        auto g = std::find_if(m.groups.begin(), m.groups.end(), [&](const auto& x) { return x.first == cls; });
        if (g == m.groups.end()) {
            m.groups.emplace_back(cls, std::vector<uint32_t>{});
            g = m.groups.end() - 1;
        }
        g->second.push_back(i);
    }
    m.byId.resize(count);
    m.idRange.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        m.byId[i] = i;
        m.idRange[i] = {m.entries[i].id, i};
    }
    std::stable_sort(m.byId.begin(), m.byId.end(), [&](uint32_t x, uint32_t y) { return m.entries[x].id < m.entries[y].id; });
    std::sort(m.idRange.begin(), m.idRange.end());
    makeIdTable(m);
#if defined(LEAN_AVX2)
    m.avx2 = __builtin_cpu_supports("avx2");
#endif
    auto scanBlock = [&m](const uint8_t* block, uint32_t length, uint32_t offset, bool noLoneIds) {
#if defined(LEAN_AVX2)
        if (m.avx2)
            return scanAvx2(m, block, length, offset, noLoneIds);
#endif
        scan(m, block, length, offset, noLoneIds);
    };
    for (const Entry& t : m.entries)
        m.biggestId = std::max(m.biggestId, t.id);

    for (uint32_t e : m.byId) {
        const Entry& t = m.entries[e];
        if (t.metaAt)
            scanBlock(h + t.metaAt, t.metaSize, t.metaAt, false);
    }
    const uint32_t bspLength = m.indexAt - 0x800;
    const int64_t only = int64_t(int32_t(m.modelAt)) - 0x800;
    scanBlock(h + 0x800, only > 0 ? uint32_t(std::min<int64_t>(only, bspLength)) : bspLength, 0x800, true);

    std::sort(m.groups.begin(), m.groups.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (auto& [cls, files] : m.groups)
        std::stable_sort(files.begin(), files.end(), [&](uint32_t x, uint32_t y) { return m.entries[x].name < m.entries[y].name; });
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const bool count = argc == 3 && std::strcmp(argv[1], "--count") == 0;
    if (argc != 2 && !count)
        return 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    Map m;
    if (!load(m, argv[argc - 1]))
        return 1;
    QWidget window;
    window.resize(800, 600);
    window.show();
    QCoreApplication::processEvents();
    window.repaint();
    bench::reportPeak();
    if (count)
        std::printf("%zu\n%zu\n%zu\n", m.markers.reflexives.size(), m.markers.references.size(), m.markers.loneids.size());
    return 0;
}
