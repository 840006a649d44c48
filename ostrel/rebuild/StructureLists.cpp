#include "StructureLists.h"

#include "ostrel/mapfile/HexToDecimal.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlReader.h"

#include <string_view>

namespace ostrel {

using namespace HexToDecimal;

namespace {

// A number of "0x" (or nothing) and one to eight hexadecimal digits, read
// in the same pass that checks it, to the value hexToDecimal gives the digits
// (the prefix adds nothing; a double holds eight digits exactly). False for
// any other text.
bool hexNumber(std::string_view v, double& value) {
    const size_t from = v.size() >= 2 && v[0] == '0' && v[1] == 'x' ? 2 : 0;
    const size_t n = v.size() - from;
    if (n == 0 || n > 8)
        return false;
    uint32_t x = 0;
    for (size_t k = from; k < v.size(); ++k) {
        const int digit = hexDigit(v[k]);
        if (digit < 0)
            return false;
        x = x << 4 | static_cast<uint32_t>(digit);
    }
    value = static_cast<double>(x);
    return true;
}
// Extraction writes a count as a signed number.
bool decOk(std::string_view v) {
    const size_t from = v.rfind('-', 0) == 0 ? 1 : 0;
    const size_t n = v.size() - from;
    if (n == 0 || n > 10)
        return false;
    for (size_t k = from; k < v.size(); ++k)
        if (v[k] < '0' || v[k] > '9')
            return false;
    return true;
}

// The first record added under each key, looked up once all are added: a
// sorted array, where a hash map would cost an allocation per record.
template <class K>
class FirstOf {
public:
    void add(K key, int32_t record) { entries_.emplace_back(key, record); }
    void clear() { entries_.clear(); }
    // Records are added in increasing order, so the least of a key's is its
    // first. Locations mostly rise through a file: then it is sorted already.
    void seal() {
        if (!std::is_sorted(entries_.begin(), entries_.end()))
            std::sort(entries_.begin(), entries_.end());
    }
    // 0 for a key with no record.
    // The first entry of the key is the first not below it: found by the
    // key alone, where comparing whole pairs cost most of the search.
    int32_t find(K key) const {
        auto at = std::partition_point(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first < key; });
        return at != entries_.end() && !(key < at->first) ? at->second : 0;
    }

private:
    std::vector<std::pair<K, int32_t>> entries_;
};

// Reads a structure file's elements into lists: `nameOf(k)` names element
// k below Results, `leaves(k, want, text)` gives the texts of its first three
// children while they are named as wanted and returns how many are. False,
// with why in `why`, when an element lacks what the closure reads: such a
// file is left out whole rather than relocated from guesses.
// `parsed(k, location, translation)` is given the numbers read from element
// k (translation 0 for a dependency), so that no caller reads them again.
template <class NameOf, class Leaves, class Parsed>
bool readLists(int32_t count, NameOf nameOf, Leaves leaves, Parsed parsed, int64_t metaLength, FileLists& lists,
               std::string& why) {
    std::string_view text[3];
    static const char* const kDependency[3] = {"Location", "Tagclass", "Filename"};
    static const char* const kReflexive[3] = {"Location", "Translation", "ChunkCount"};

    // One pass over the elements gives the dependencies and the reflexives
    // each in document order, as "Results/Dependency" and "Results/Reflexive"
    // would, and the order of both kinds together.
    // This thread's, used again for every file.
    thread_local FirstOf<double> firstAt, firstFollowableAt;
    thread_local FirstOf<int32_t> firstStartingAt;
    thread_local std::vector<std::pair<bool, int32_t>> order; // reflexive?, its translation or location
    firstAt.clear();
    firstFollowableAt.clear();
    firstStartingAt.clear();
    order.clear();
    for (int32_t k = 0; k < count; ++k) {
        const std::string_view name = nameOf(k);
        const bool dependency = name == "Dependency";
        if (!dependency && name != "Reflexive")
            continue;
        const int got = leaves(k, dependency ? kDependency : kReflexive, text);
        const char* lacking = nullptr;
        double location = 0, translation = 0;
        if (dependency) {
            if (got < 1 || !hexNumber(text[0], location))
                lacking = "a Location";
            else if (got < 2 || text[1].size() < 4)
                lacking = "a Tagclass";
            else if (got < 3)
                lacking = "a Filename";
        } else {
            if (got < 1 || !hexNumber(text[0], location))
                lacking = "a Location";
            else if (got < 2 || !hexNumber(text[1], translation))
                lacking = "a Translation";
            else if (got < 3 || !decOk(text[2]))
                lacking = "a ChunkCount";
        }
        if (lacking) {
            why = "has a " + std::string(name) + " element (number " + std::to_string(k + 1) + ") without " + lacking;
            return false;
        }

        FileLists::Item item;
        if (dependency) {
            FileLists::Dep d;
            d.location = location;
            std::memcpy(d.cls, text[1].data(), 4);
            d.nameAt = static_cast<uint32_t>(lists.names.size());
            d.nameLen = static_cast<uint32_t>(text[2].size());
            lists.names += text[2];
            const int32_t at = static_cast<int32_t>(lists.deps.size());
            lists.deps.push_back(d);
            firstAt.add(d.location, at);
            if (!lists.psbs(at))
                firstFollowableAt.add(d.location, at);
            item.offset = d.location;
            order.emplace_back(false, toInt32(d.location));
            parsed(k, d.location, 0.0);
        } else {
            Reflexive rf;
            rf.location = toInt32(location);
            rf.StartOffset = toInt32(translation);
            parsed(k, location, translation);
            // Checked above: an optional "-" and at most ten digits, which a
            // double holds exactly, as strtod would read them.
            int64_t count = 0;
            for (const char c : text[2])
                if (c != '-')
                    count = count * 10 + (c - '0');
            rf.chunk_count = toInt32(static_cast<double>(text[2][0] == '-' ? -count : count));
            if (lists.refls.size() > 1)
                lists.refls.back().endoffset = rf.StartOffset - 1;
            const int32_t at = static_cast<int32_t>(lists.refls.size());
            lists.reflexivesAt.emplace_back(rf.location, at);
            firstStartingAt.add(rf.StartOffset, at);
            lists.refls.push_back(rf);
            item.offset = location;
            order.emplace_back(true, rf.StartOffset);
        }
        item.location = toInt32(item.offset);
        item.exact = static_cast<double>(item.location) == item.offset;
        lists.items.push_back(item);
    }
    if (lists.refls.size() > 1)
        lists.refls.back().endoffset = toInt32(static_cast<double>(metaLength));
    firstAt.seal();
    firstFollowableAt.seal();
    firstStartingAt.seal();
    auto byLocation = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(lists.reflexivesAt.begin(), lists.reflexivesAt.end(), byLocation))
        std::stable_sort(lists.reflexivesAt.begin(), lists.reflexivesAt.end(), byLocation);
    // What a walk looks up at each item, found once here.
    for (size_t k = 1; k < lists.items.size(); ++k) {
        auto& item = lists.items[k];
        item.followable = firstFollowableAt.find(item.offset);
        auto at = std::partition_point(lists.reflexivesAt.begin(), lists.reflexivesAt.end(),
                                       [&](const auto& e) { return e.first < item.location; });
        if (at != lists.reflexivesAt.end() && at->first == item.location)
            item.nestedAt = static_cast<int32_t>(at - lists.reflexivesAt.begin());
    }
    // Each element names the first record that starts (a reflexive) or lies
    // (a dependency) where it says.
    lists.steps.reserve(order.size());
    for (const auto& [reflexive, key] : order) {
        FileLists::Step step;
        step.reflexive = reflexive;
        if (reflexive) {
            step.record = firstStartingAt.find(key);
        } else {
            step.record = firstAt.find(static_cast<double>(key));
        }
        lists.steps.push_back(step);
    }
    return true;
}

} // namespace

// Every read of a structure file goes through the operations start-up bound.
// The same from a document the XML reader loaded. Read through views: a copy
// of each node and text would cost more than the parse.
bool readLists(const platform::XmlDocument& doc, int64_t metaLength, FileLists& lists, std::string& why) {
    const auto& x = platform::xmlReader();
    const auto all = x.xql(doc, "Results/*");
    auto leaves = [&](int32_t k, const char* const (&want)[3], std::string_view (&text)[3]) -> int {
        const platform::XmlView e = all.view(k);
        for (int c = 0; c < 3; ++c) {
            const auto child = e.child(c);
            if (child.name() != want[c])
                return c;
            text[c] = child.child(0).value();
        }
        return 3;
    };
    return readLists(x.length(all), [&](int32_t k) { return all.view(k).name(); }, leaves, [](int32_t, double, double) {},
                     metaLength, lists, why);
}

// The same from a file in the plain layout, whose children are always the
// ones wanted.
// numbers[k] holds element k's location and translation as read here.
bool readLists(const std::vector<PlainElement>& all, int64_t metaLength, FileLists& lists, std::string& why,
               std::vector<std::pair<double, double>>& numbers) {
    numbers.resize(all.size());
    auto leaves = [&](int32_t k, const char* const (&)[3], std::string_view (&text)[3]) -> int {
        const PlainElement& e = all[static_cast<size_t>(k)];
        for (int c = 0; c < e.texts; ++c)
            text[c] = e.text[c];
        return e.texts;
    };
    auto parsed = [&](int32_t k, double location, double translation) {
        numbers[static_cast<size_t>(k)] = {location, translation};
    };
    return readLists(static_cast<int32_t>(all.size()), [&](int32_t k) { return all[static_cast<size_t>(k)].name; },
                     leaves, parsed, metaLength, lists, why);
}

} // namespace ostrel
