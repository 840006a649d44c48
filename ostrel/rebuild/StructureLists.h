// The structure lists: what the closure reads of one structure file, by
// either reading, and the walk over them.
#pragma once

#include "RebuildRecords.h"
#include "ostrel/mapfile/StructureFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {
class XmlDocument;
}

namespace ostrel {

// One structure file as the closure reads it: its records in a compact form
// and, per element, what a walk looks up. Made while the file is scanned and
// dropped once its walk is known.
struct FileLists {
    struct Dep {
        double location = 0;
        char cls[4] = {};     // the first four characters of its Tagclass
        uint32_t nameAt = 0;  // its Filename in `names`
        uint32_t nameLen = 0;
    };
    struct Item {
        double offset = 0;
        int32_t location = 0;   // the offset truncated, as reflexive locations are held
        bool exact = false;     // the offset is that whole number
        int32_t followable = 0; // the first dependency at this offset not of class sbsp; 0 for none
        int32_t nestedAt = -1;  // the first of reflexivesAt at this location; -1 for none
    };
    struct Step {
        bool reflexive = false;
        int32_t record = 0; // the first record the element names; 0 for none
    };
    std::vector<Dep> deps{Dep{}};
    std::string names;
    std::vector<Reflexive> refls{Reflexive{}};
    std::vector<Item> items{Item{}};
    std::vector<std::pair<int32_t, int32_t>> reflexivesAt; // by location, list order among equals
    std::vector<Step> steps;

    // Emptied for the next file, keeping what was allocated: a scan reads
    // tens of thousands of files.
    void clear() {
        deps.assign(1, Dep{});
        names.clear();
        refls.assign(1, Reflexive{});
        items.assign(1, Item{});
        reflexivesAt.clear();
        steps.clear();
    }

    bool psbs(int32_t k) const { return std::memcmp(deps[static_cast<size_t>(k)].cls, "psbs", 4) == 0; }
};

// Reads a structure file's elements into lists. False, with why in `why`,
// when an element lacks what the closure reads: such a file is left out
// whole rather than relocated from guesses. This one from a document the
// XML reader loaded.
bool readLists(const platform::XmlDocument& doc, int64_t metaLength, FileLists& lists, std::string& why);

// From a file in the plain layout, whose children are always the
// ones wanted.
// numbers[k] holds element k's location and translation as read here.
bool readLists(const std::vector<PlainElement>& all, int64_t metaLength, FileLists& lists, std::string& why,
               std::vector<std::pair<double, double>>& numbers);

// The items readStructureItems would read from a file that
// readPlainStructure and readLists took, from its elements, in order, each
// with its element's number k. Where a text starts with "0x" its number is
// the one readLists gave (numbers[k]): with the "0x" the item reader cuts
// off, the text is read the same way by both.
template <class Take>
void forEachPlainItem(const std::vector<PlainElement>& plain, const std::vector<std::pair<double, double>>& numbers,
                      Take take) {
    for (size_t k = 3; k < plain.size(); ++k) {
        const PlainElement& e = plain[k];
        const bool pointer = e.name == "Reflexive";
        const bool dependency = e.name == "Dependency";
        auto prefixed = [](std::string_view t) { return t.rfind("0x", 0) == 0; };
        StructureItemView v;
        v.location = (pointer || dependency) && prefixed(e.raw[0]) ? numbers[k].first : detail::hexAfterPrefix(e.raw[0]);
        if (pointer) {
            v.pointer = true;
            v.translation = prefixed(e.raw[1]) ? numbers[k].second : detail::hexAfterPrefix(e.raw[1]);
        } else {
            v.tagclass = e.raw[1];
            v.filename = e.raw[2];
        }
        take(k, v);
    }
}

// The dependency records a file's walk meets, in order, repeats included:
// per element in document order, a dependency itself, a reflexive the walk
// of its range (per item its dependency, then a nested reflexive). What the
// walk meets does not depend on what the index holds, only what it sets off.
// meet(d, times) is told of record d met `times` times over; a record is
// first told of where the walk first meets it, so that the order of first
// meetings is the walk's.
template <class Meet>
void walkFile(const FileLists& lists, Meet meet) {
    // The items by offset, so that a range's items are one slice of it.
    // Lists of this thread's, used again for every file.
    thread_local std::vector<std::pair<double, int32_t>> byOffset;
    byOffset.clear();
    for (size_t k = 1; k < lists.items.size(); ++k)
        byOffset.emplace_back(lists.items[k].offset, static_cast<int32_t>(k));
    // Items mostly stand in a file in the order of their offsets: then the
    // items of a range in list order are one slice of byOffset as well.
    const bool inOrder = std::is_sorted(byOffset.begin(), byOffset.end());
    if (!inOrder)
        std::sort(byOffset.begin(), byOffset.end());

    thread_local std::vector<uint8_t> processed;
    processed.assign(lists.refls.size(), 0);
    // Per reflexive, its items in list order, found the first time it is
    // entered: a file enters its ranges many times over. A slice of `pool`,
    // count kUnknown until then.
    constexpr uint32_t kUnknown = UINT32_MAX;
    thread_local std::vector<std::pair<uint32_t, uint32_t>> rangeOf;
    thread_local std::vector<int32_t> pool; // from 0, the items in offset order
    rangeOf.assign(lists.refls.size(), {0, kUnknown});
    pool.clear();
    for (const auto& [offset, item] : byOffset)
        pool.push_back(item);
    // A reflexive whose range enters no nested one is never marked, and each
    // walk of it meets the same records: walked once, its further walks are
    // counted and their meetings added at the end.
    thread_local std::vector<uint8_t> leaf;
    thread_local std::vector<uint32_t> again;
    leaf.assign(lists.refls.size(), 0);
    again.assign(lists.refls.size(), 0);
    // Whether the walk of reflexive k at item `item` enters a nested one.
    auto entersAt = [&](int32_t k, const FileLists::Item& item) -> int32_t {
        if (item.nestedAt < 0 || !item.exact)
            return 0;
        const auto& nested = lists.reflexivesAt;
        for (size_t p = static_cast<size_t>(item.nestedAt); p < nested.size() && nested[p].first == item.location; ++p)
            if (nested[p].second > k)
                return nested[p].second;
        return 0;
    };
    struct Walk {
        int32_t reflexive;
        uint32_t next, end; // in pool
    };
    thread_local std::vector<Walk> walks; // nested reflexives on a stack of their own
    walks.clear();
    auto enter = [&](int32_t k) {
        if (processed[static_cast<size_t>(k)])
            return;
        auto& range = rangeOf[static_cast<size_t>(k)];
        if (range.second == kUnknown) {
            const Reflexive& r = lists.refls[static_cast<size_t>(k)];
            const double from = static_cast<double>(r.StartOffset), to = static_cast<double>(r.endoffset);
            const auto lo = std::partition_point(byOffset.begin(), byOffset.end(), [&](const auto& e) { return e.first < from; });
            const auto hi = std::partition_point(lo, byOffset.end(), [&](const auto& e) { return e.first <= to; });
            if (inOrder) {
                range.first = static_cast<uint32_t>(lo - byOffset.begin());
            } else {
                range.first = static_cast<uint32_t>(pool.size());
                for (auto it = lo; it != hi; ++it)
                    pool.push_back(it->second);
                std::sort(pool.begin() + range.first, pool.end());
            }
            range.second = static_cast<uint32_t>(hi - lo);
            bool enters = false;
            for (uint32_t q = range.first; q < range.first + range.second && !enters; ++q)
                enters = entersAt(k, lists.items[static_cast<size_t>(pool[q])]) > 0;
            leaf[static_cast<size_t>(k)] = enters ? 0 : 1;
        } else if (leaf[static_cast<size_t>(k)]) {
            ++again[static_cast<size_t>(k)];
            return;
        }
        walks.push_back({k, range.first, range.first + range.second});
    };
    for (const auto& step : lists.steps) {
        if (!step.reflexive) {
            if (step.record > 0 && !lists.psbs(step.record))
                meet(step.record, 1u);
            continue;
        }
        if (step.record > 0)
            enter(step.record);
        while (!walks.empty()) {
            Walk& w = walks.back();
            if (w.next >= w.end) {
                walks.pop_back();
                continue;
            }
            const int32_t k = w.reflexive;
            const FileLists::Item& item = lists.items[static_cast<size_t>(pool[w.next++])];
            if (item.followable > 0)
                meet(item.followable, 1u);
            if (const int32_t nested = entersAt(k, item)) {
                // Marked as soon as it enters a nested one, whether or
                // not that one is walked again.
                processed[static_cast<size_t>(k)] = 1;
                enter(nested); // w may move from here on
            }
        }
    }
    for (size_t k = 1; k < again.size(); ++k) {
        if (!again[k])
            continue;
        const auto& range = rangeOf[k];
        for (uint32_t q = range.first; q < range.first + range.second; ++q)
            if (const int32_t d = lists.items[static_cast<size_t>(pool[q])].followable; d > 0)
                meet(d, again[k]);
    }
}

} // namespace ostrel
