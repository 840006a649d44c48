// The rebuild's dependency closure against a plain, recursive reading of the
// structure files, over random small tag trees. The builder reads each file
// once and replays what its walk meets; the reading below walks the parsed
// elements every time, with the three lists, linear searches and the
// reflexives' processed flags, so any shortcut that changes what is taken,
// in what order, or how often a missing tag is reported, shows up here.
#include "ostrel/mapfile/Map.h"
#include "ostrel/rebuild/MapBuilder.h"
#include "platform/core/Runtime.h"
#include "ostrel/mapfile/StructureFile.h"
#include "tests/ostrel/rebuild/SourceMap.h"
#include "tests/support/SyntheticMap.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The text of the box shown for a missing dependency. compare() counts it apart from any other
// message.
const std::string kMissing = "A dependency was referenced that does not exist!";

// ---------------------------------------------------------------------------
// The reference: recursive, list-based, slow on purpose.
namespace reference {

// One scanned .meta file. processed is set once ProcessFile has read the file's structure file,
// and select skips the file after that.
struct MetaFile {
    std::string filename;
    std::string tagclass;
    bool processed = false;
};

// location comes from hexValue as a double and is matched against int32 locations, which converts
// them to double.
struct Dep {
    double location = 0;
    std::string tagClass;
    std::string filename;
};

// StartOffset is the Translation and location is where the pointer word sits. endoffset runs to
// the next reflexive's start minus one, or to the meta file's length for the last one.
struct Refl {
    int32_t StartOffset = 0;
    int32_t endoffset = 0;
    int32_t chunk_count = 0;
    int32_t location = 0;
    bool processed = false;
};

// Holds the Location of each Reflexive and Dependency in file order. LoneID elements are left out.
struct Item {
    double offset = 0;
    bool processed = false;
};

struct Entry {
    std::string filename;
    std::string tagclass;
};

// Every hexadecimal digit counts; the leading "0x" adds nothing.
double hexValue(std::string s) {
    // Characters that are not hexadecimal digits count as 0 but still shift the value: "0x1A4"
    // gives 420, and "1G" gives 16.
    if (s.rfind("0x", 0) == 0)
        s = s.substr(2);
    double v = 0;
    for (char c : s) {
        int d = 0;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        v = v * 16 + d;
    }
    return v;
}

// Goes through int64 first so that large doubles convert before being narrowed to 32 bits.
int32_t truncated(double d) { return static_cast<int32_t>(static_cast<int64_t>(d)); }

std::string reversed(std::string s) {
    std::reverse(s.begin(), s.end());
    return s;
}

// Strings shorter than four characters come back whole.
std::string firstFour(const std::string& s) { return s.substr(0, 4); }

std::string withSeparators(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// The k-th child of a node, counting from 0 over all its children.
pugi::xml_node child(pugi::xml_node n, int k) {
    pugi::xml_node c = n.first_child();
    for (int i = 0; i < k && c; ++i)
        c = c.next_sibling();
    return c;
}

// The text of element e's k-th child.
std::string childText(pugi::xml_node e, int k) { return child(child(e, k), 0).value(); }

// "Results/<name>" ("*" for every element), in document order.
std::vector<pugi::xml_node> query(const pugi::xml_document& doc, const std::string& name) {
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node r = doc.first_child(); r; r = r.next_sibling()) {
        if (r.type() != pugi::node_element || std::string(r.name()) != "Results")
            continue;
        for (pugi::xml_node e = r.first_child(); e; e = e.next_sibling())
            if (e.type() == pugi::node_element && (name == "*" || name == e.name()))
                out.push_back(e);
    }
    return out;
}

// The plain reading. metaFile and index start with a placeholder at 0, so counting starts at 1.
class Closure {
public:
    explicit Closure(std::string source) : strSource(std::move(source)) {}

    // Every .meta file below the source folder; the order does not matter
    // to the closure, since each path is found by its whole string.
    void scan() {
        // Depth-first walk with an explicit stack. Directories are opened, and a directory whose
        // name ends in .meta would also be taken as a file.
        std::vector<fs::path> stack{fs::path(strSource)};
        while (!stack.empty()) {
            fs::path item = stack.back();
            stack.pop_back();
            if (fs::is_directory(item))
                for (const auto& e : fs::directory_iterator(item))
                    stack.push_back(e.path());
            const std::string name = item.filename().string();
            if (name.size() >= 5 && name.substr(name.size() - 5) == ".meta") {
                auto r = std::make_shared<MetaFile>();
                // parent + "/" + name gives the same string that strSource, which ends in "/",
                // joined to a relative path gives, so the lookups below can compare whole strings.
                r->filename = item.parent_path().string() + "/" + name;
                // The second field of the name split at ".".
                const size_t a = name.find('.');
                const size_t b = name.find('.', a + 1);
                r->tagclass = name.substr(a + 1, b - a - 1);
                metaFile.push_back(r);
            }
        }
    }

    // Each chosen path, in order, starts the record with that filename unless it is already
    // processed. "" and unknown paths match nothing, and a repeated path is skipped once its file
    // is processed.
    void select(const std::vector<std::string>& chosen) {
        for (const auto& path : chosen)
            for (size_t j = 1; j < metaFile.size(); ++j)
                if (metaFile[j]->filename == path && !metaFile[j]->processed)
                    ProcessFile(static_cast<int32_t>(j));
    }

    // The taken files in the order they were added, without the placeholder.
    std::vector<std::string> order() const {
        std::vector<std::string> out;
        for (size_t k = 1; k < index.size(); ++k)
            out.push_back(index[k].filename);
        return out;
    }

    std::string strSource;
    std::vector<std::shared_ptr<MetaFile>> metaFile{nullptr};
    std::vector<Entry> index{Entry{}};
    int32_t tagcount = 0;
    int missingMessages = 0;

private:
    void Add(MetaFile& r) {
        tagcount += 1;
        index.push_back({r.filename, r.tagclass});
    }

    // An entry matches when its path is the tag's own path in the tree.
    bool Contains(const std::string& cls, const std::string& name) const {
        const std::string path = strSource + withSeparators(name) + "." + cls + ".meta";
        for (int32_t k = 1; k <= tagcount; ++k)
            if (index[static_cast<size_t>(k)].tagclass == cls && index[static_cast<size_t>(k)].filename == path)
                return true;
        return false;
    }

    // The class compared is the first four characters reversed, so "mtibFFFFFFFF" matches a record
    // of class "bitm". tree already ends in ".<class>.meta".
    int32_t locatemetafilebytagclassandfilename(const std::string& cls, const std::string& tree) const {
        for (size_t j = 1; j < metaFile.size(); ++j)
            if (metaFile[j]->filename == strSource + withSeparators(tree) &&
                metaFile[j]->tagclass == reversed(firstFour(cls)))
                return static_cast<int32_t>(j);
        return -1;
    }

    // Without a .xml next to the .meta, the file is neither added nor marked, and a later select
    // may try it again. Add and the processed flag come before the walk, so a dependency back on
    // this tag finds it in Contains instead of recursing.
    void ProcessFile(int32_t i) {
        MetaFile& r = *metaFile[static_cast<size_t>(i)];
        const fs::path meta(r.filename);
        const double length = static_cast<double>(fs::file_size(meta));
        const std::string name = meta.filename().string();
        const fs::path xml = meta.parent_path() / (name.substr(0, name.size() - 5) + ".xml");
        if (!fs::exists(xml))
            return;
        pugi::xml_document doc;
        // The load result is not looked at. Text that does not parse leaves an empty document, and
        // the tag is still added with no elements to walk.
        doc.load_file(xml.c_str());

        Add(r);
        r.processed = true;

        std::vector<Dep> dependencies{Dep{}};
        for (auto e : query(doc, "Dependency")) {
            Dep d;
            d.location = hexValue(childText(e, 0));
            const std::string cls = childText(e, 1);
            // Keeps the first four characters and turns each "FFFF" in the rest into four 0xFF
            // bytes. "mtibFFFFFFFF" becomes "mtib" plus eight such bytes. Only the first four
            // characters are read later.
            std::string rest = cls.size() > 4 ? cls.substr(4) : "";
            for (size_t at = rest.find("FFFF"); at != std::string::npos; at = rest.find("FFFF", at + 4))
                rest.replace(at, 4, std::string(4, '\xFF'));
            d.tagClass = firstFour(cls) + rest;
            d.filename = childText(e, 2);
            dependencies.push_back(d);
        }

        std::vector<Refl> reflexives{Refl{}};
        for (auto e : query(doc, "Reflexive")) {
            Refl rf;
            // std::stod reads the ChunkCount as signed, so "-1" gives -1. The closure never reads
            // chunk_count.
            rf.location = truncated(hexValue(childText(e, 0)));
            rf.StartOffset = truncated(hexValue(childText(e, 1)));
            rf.chunk_count = truncated(std::stod(childText(e, 2)));
            // Ends follow file order, not value order. Starts 0x40 then 0x10 give the first an end
            // of 0xF, an empty range.
            if (reflexives.size() > 1)
                reflexives.back().endoffset = rf.StartOffset - 1;
            reflexives.push_back(rf);
        }
        // The last reflexive ends at the file length itself, not the length minus one.
        if (reflexives.size() > 1)
            reflexives.back().endoffset = truncated(length);

        std::vector<Item> items{Item{}};
        for (auto e : query(doc, "*")) {
            const std::string kind = e.name();
            if (kind == "Reflexive" || kind == "Dependency")
                items.push_back({hexValue(childText(e, 0)), false});
        }

        // Second pass in file order. A Reflexive goes to the first reflexive with its start, so
        // with repeated translations the first one is walked. A Dependency goes to the first with
        // its location. LoneID elements are not followed.
        for (auto e : query(doc, "*")) {
            const std::string kind = e.name();
            if (kind == "Reflexive") {
                const int32_t translation = truncated(hexValue(childText(e, 1)));
                for (size_t k = 1; k < reflexives.size(); ++k)
                    if (reflexives[k].StartOffset == translation) {
                        ProcessReflexive(k, items, dependencies, reflexives);
                        break;
                    }
            } else if (kind == "Dependency") {
                const int32_t location = truncated(hexValue(childText(e, 0)));
                for (size_t k = 1; k < dependencies.size(); ++k)
                    if (dependencies[k].location == location) {
                        const Dep& d = dependencies[k];
                        // Identifiers starting "psbs" (the class sbsp reversed) are never
                        // followed, and neither are tags already in the index.
                        if (firstFour(d.tagClass) != "psbs" &&
                            !Contains(reversed(firstFour(d.tagClass)), d.filename))
                            ProcessDependency(d);
                        break;
                    }
            }
        }
    }

    // Walks each item inside [StartOffset, endoffset]: the dependency at that offset, then the
    // first later reflexive whose pointer sits there. The flag is set only after such a nested
    // reflexive, so a reflexive with none can be walked again by a Reflexive element that shares
    // its start.
    void ProcessReflexive(size_t k, std::vector<Item>& items, std::vector<Dep>& dependencies,
                          std::vector<Refl>& reflexives) {
        if (reflexives[k].processed)
            return;
        for (size_t n = 1; n < items.size(); ++n) {
            const double offset = items[n].offset;
            if (!(offset >= reflexives[k].StartOffset && offset <= reflexives[k].endoffset))
                continue;
            for (size_t d = 1; d < dependencies.size(); ++d)
                if (dependencies[d].location == offset && firstFour(dependencies[d].tagClass) != "psbs") {
                    if (!Contains(reversed(firstFour(dependencies[d].tagClass)), dependencies[d].filename))
                        ProcessDependency(dependencies[d]);
                    break;
                }
            // Only reflexives later in file order can be nested, so the recursion ends even when
            // pointers point at each other.
            for (size_t b = k + 1; b < reflexives.size(); ++b)
                if (reflexives[b].location == offset) {
                    ProcessReflexive(b, items, dependencies, reflexives);
                    reflexives[k].processed = true;
                    break;
                }
        }
    }

    void ProcessDependency(const Dep& d) {
        // "ui\logo" with "mtib..." gives "ui/logo.bitm.meta".
        const std::string tree = withSeparators(d.filename) + "." + reversed(firstFour(d.tagClass)) + ".meta";
        const int32_t at = locatemetafilebytagclassandfilename(d.tagClass, tree);
        if (at >= 1)
            ProcessFile(at);
        else if (missed.insert(tree).second) // the box comes the first time a tag is missed
            ++missingMessages;
    }
    std::set<std::string> missed;
};

} // namespace reference

// ---------------------------------------------------------------------------
// Random trees.

struct Element {
    // Refl becomes a Reflexive element, Dep a Dependency and Lone a LoneID.
    enum Kind { Refl, Dep, Lone } kind = Dep;
    uint32_t location = 0;
    uint32_t translation = 0; // reflexives
    int32_t chunks = 0;       // reflexives
    std::string tagclass;     // identifiers: twelve characters, the map's byte order
    std::string name;         // identifiers: "\" separators
};

// tag12 is the Tag text of the structure file, and metaBytes the size of the .meta filler.
struct TreeTag {
    std::string name;
    std::string cls;
    std::string tag12;
    size_t metaBytes = 0;
    std::vector<Element> elements;
};

struct Tree {
    std::vector<TreeTag> tags;
    std::vector<std::string> chosen; // paths below the source folder; "" stays empty
};

// Uppercase digits after "0x", e.g. 420 gives "0x1A4".
std::string hex(uint64_t v) {
    std::ostringstream s;
    s << "0x" << std::uppercase << std::hex << v;
    return s.str();
}

// ("ui\hud\a", "bitm") gives "ui/hud/a.bitm.meta".
std::string relPath(const std::string& name, const std::string& cls) {
    std::string p = name;
    std::replace(p.begin(), p.end(), '\\', '/');
    return p + "." + cls + ".meta";
}

std::string rev(std::string s) {
    std::reverse(s.begin(), s.end());
    return s;
}

// How a tree's structure files are laid out: as extraction writes them, or
// the same with a comment after the root, which only the XML reader takes.
enum class Layout { Plain, XmlOnly };
const Layout kLayouts[] = {Layout::Plain, Layout::XmlOnly};
const char* layoutName(Layout l) { return l == Layout::Plain ? "plain layout" : "XML-only layout"; }

// The same lines meta extraction writes: CR line ends, TAB indentation.
std::string structureText(const TreeTag& t, Layout layout) {
    // Values are inserted as they are, with no escaping.
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r";
    out += "<!-- Tarnwick: Metadata Structure File -->\r<Results>\r";
    out += "\t<Map>Blood Gulch</Map>\r\t<Tag>" + t.tag12 + "</Tag>\r\t<Filename>" + t.name + "</Filename>\r";
    for (const auto& e : t.elements) {
        if (e.kind == Element::Refl) {
            out += "\t<Reflexive>\r\t\t<Location>" + hex(e.location) + "</Location>\r\t\t<Translation>" +
                   hex(e.translation) + "</Translation>\r\t\t<ChunkCount>" + std::to_string(e.chunks) +
                   "</ChunkCount>\r\t</Reflexive>\r";
        } else {
            const std::string k = e.kind == Element::Dep ? "Dependency" : "LoneID";
            out += "\t<" + k + ">\r\t\t<Location>" + hex(e.location) + "</Location>\r\t\t<Tagclass>" + e.tagclass +
                   "</Tagclass>\r\t\t<Filename>" + e.name + "</Filename>\r\t</" + k + ">\r";
        }
    }
    out += "</Results>\r";
    if (layout == Layout::XmlOnly)
        out += "<!-- written by hand -->\r";
    return out;
}

// Draws depend on the seed only (no library distributions, whose results
// differ between standard libraries).
struct Dice {
    // below() uses rng() % n. mt19937's output for a seed is fixed by the standard, so the trees
    // are the same on every standard library.
    std::mt19937 rng;
    explicit Dice(uint32_t seed) : rng(seed) {}
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng() % n); }
    uint32_t between(uint32_t lo, uint32_t hi) { return lo + below(hi - lo + 1); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    template <class T>
    const T& oneOf(const std::vector<T>& v) { return v[below(static_cast<uint32_t>(v.size()))]; }
};

// The class reversed and one of four suffixes. "FFFFFFFF" is listed twice, so it comes half the
// time.
std::string classText(Dice& dice, const std::string& cls) {
    static const std::vector<std::string> parents = {"FFFFFFFF", "rdhsFFFF", "jbo2tinu", "FFFFFFFF"};
    return rev(cls) + dice.oneOf(parents);
}

Tree generate(uint32_t seed, bool negativeCounts) {
    Dice dice(seed);
    // "" is listed twice, so top-level names are the most common.
    static const std::vector<std::string> folders = {"", "", "fx\\", "ui\\hud\\", "levels\\a\\"};
    static const std::vector<std::string> bases = {"a", "b", "c", "d", "e", "f", "g", "h"};
    static const std::vector<std::string> classes = {"bitm", "bitm", "shdr", "mod2", "snd!", "scnr", "sbsp"};
    static const std::vector<std::string> absent = {"gone", "fx\\gone", "ui\\nothing"};
    Tree tree;
    // Between 3 and 12 tags, each with a (name, class) pair not yet used. A repeated pair is drawn
    // again.
    const uint32_t n = dice.between(3, 12);
    while (tree.tags.size() < n) {
        TreeTag t;
        t.name = dice.oneOf(folders) + dice.oneOf(bases);
        t.cls = dice.oneOf(classes);
        bool taken = false;
        for (const auto& o : tree.tags)
            taken = taken || (o.name == t.name && o.cls == t.cls);
        if (taken)
            continue;
        t.tag12 = classText(dice, t.cls);
        // Mostly whole words, now and then a length that is not.
        t.metaBytes = 4 * dice.between(4, 48) + 4 + (dice.chance(15) ? dice.between(1, 3) : 0);
        tree.tags.push_back(t);
    }

    for (auto& t : tree.tags) {
        const uint32_t words = static_cast<uint32_t>(t.metaBytes / 4);
        // A few places that many elements share.
        std::vector<uint32_t> slots;
        // 2 to 10 shared word offsets up to 4 * (words + 1), so some lie one or two words past the
        // data.
        for (uint32_t k = dice.between(2, 10); k > 0; --k)
            slots.push_back(4 * dice.below(words + 2));
        // 70% of places come from the shared slots, so elements often share a location.
        auto place = [&] { return dice.chance(70) ? dice.oneOf(slots) : 4 * dice.below(words + 2); };
        std::vector<uint32_t> translations, reflexiveLocations;
        const uint32_t count = dice.between(0, 14);
        for (uint32_t k = 0; k < count; ++k) {
            Element e;
            // Below 35 is a reflexive, 35 to 79 a dependency, 80 to 99 a LoneID.
            const uint32_t kind = dice.below(100);
            if (kind < 35) {
                e.kind = Element::Refl;
                if (!translations.empty() && dice.chance(15))
                    e.translation = dice.oneOf(translations); // the same start again
                else if (dice.chance(5))
                    e.translation = dice.below(static_cast<uint32_t>(t.metaBytes) + 1); // not a whole word
                else
                    e.translation = 4 * dice.below(words + 1);
                // Nested: a pointer inside another reflexive's data.
                if (!translations.empty() && dice.chance(40))
                    e.location = dice.oneOf(translations) + 4 * dice.below(6);
                else
                    e.location = place();
                // Negative counts only when asked for: -1, or -2 down to -1000. Otherwise 5% get
                // 2147483647, INT32_MAX.
                if (negativeCounts && dice.chance(30))
                    e.chunks = dice.chance(50) ? -1 : -static_cast<int32_t>(dice.between(2, 1000));
                else
                    e.chunks = dice.chance(5) ? 2147483647 : static_cast<int32_t>(dice.below(40));
                translations.push_back(e.translation);
                reflexiveLocations.push_back(e.location);
            } else {
                e.kind = kind < 80 ? Element::Dep : Element::Lone;
                if (!reflexiveLocations.empty() && dice.chance(20))
                    e.location = dice.oneOf(reflexiveLocations); // where a pointer word is
                else if (!translations.empty() && dice.chance(30))
                    e.location = dice.oneOf(translations) + 4 * dice.below(6);
                else
                    e.location = place();
                // The target may be the tag itself, which makes a dependency on the tag's own
                // file.
                const TreeTag& target = tree.tags[dice.below(static_cast<uint32_t>(tree.tags.size()))];
                const uint32_t what = dice.below(100);
                if (what < 55) { // a tag of the tree
                    e.tagclass = classText(dice, target.cls);
                    e.name = target.name;
                } else if (what < 67) { // a name of the tree under another class
                    e.tagclass = classText(dice, dice.oneOf(classes));
                    e.name = target.name;
                } else if (what < 80) { // nothing of the tree
                    e.tagclass = classText(dice, dice.oneOf(classes));
                    e.name = dice.oneOf(absent);
                } else if (what < 90) { // a structure BSP, never followed
                    e.tagclass = classText(dice, "sbsp");
                    e.name = dice.chance(50) ? target.name : dice.oneOf(absent);
                } else { // the same name with "/" or other letter case
                    e.tagclass = classText(dice, target.cls);
                    e.name = target.name;
                    // Names with a folder get "/" separators half the time. Other names get an
                    // uppercase last letter.
                    if (e.name.find('\\') != std::string::npos && dice.chance(50))
                        std::replace(e.name.begin(), e.name.end(), '\\', '/');
                    else
                        e.name.back() = static_cast<char>(std::toupper(static_cast<unsigned char>(e.name.back())));
                }
            }
            t.elements.push_back(e);
        }
        // Extraction writes the elements by Location; the readers take any order.
        if (dice.chance(50))
            std::stable_sort(t.elements.begin(), t.elements.end(),
                             [](const Element& a, const Element& b) { return a.location < b.location; });
    }

    // 1 to 5 choices. 80% are a tree tag's path (repeats are possible), 10% are "", and 10% are a
    // bitm path that does not exist.
    for (uint32_t k = dice.between(1, 5); k > 0; --k) {
        const uint32_t what = dice.below(100);
        if (what < 80) {
            const TreeTag& t = tree.tags[dice.below(static_cast<uint32_t>(tree.tags.size()))];
            tree.chosen.push_back(relPath(t.name, t.cls));
        } else if (what < 90) {
            tree.chosen.push_back("");
        } else {
            tree.chosen.push_back(relPath(dice.oneOf(absent), "bitm"));
        }
    }
    return tree;
}

// Each .meta gets metaBytes filler bytes, and the structure file beside it gets the same stem with
// .xml: "a.bitm.meta" becomes "a.bitm.xml", the file ProcessFile looks for.
void writeTree(const fs::path& root, const Tree& tree, Layout layout) {
    for (const auto& t : tree.tags) {
        const fs::path meta = root / relPath(t.name, t.cls);
        fs::create_directories(meta.parent_path());
        fixtures::writeFile(meta, std::string(t.metaBytes, '\x5A'));
        fixtures::writeFile(fs::path(meta).replace_extension(".xml"), structureText(t, layout));
    }
}

// The tree in a few lines, for a failure's report: per tag its elements in
// file order, R@location->translation x count, D@ and L@location:class:name.
std::string describe(const Tree& tree) {
    std::ostringstream s;
    for (const auto& t : tree.tags) {
        s << relPath(t.name, t.cls) << " (" << hex(t.metaBytes) << " bytes):";
        for (const auto& e : t.elements) {
            if (e.kind == Element::Refl)
                s << " R@" << hex(e.location) << "->" << hex(e.translation) << "x" << e.chunks;
            else
                s << (e.kind == Element::Dep ? " D@" : " L@") << hex(e.location) << ":" << e.tagclass.substr(0, 4)
                  << ":" << e.name;
        }
        s << "\n";
    }
    s << "chosen:";
    for (const auto& c : tree.chosen)
        s << " [" << c << "]";
    return s.str();
}

// While it lives, message boxes are collected and beeps do nothing. The destructor clears both
// hooks so later tests get the defaults back.
struct Shown {
    std::vector<std::string> messages;
    Shown() {
        platform::setMessageBoxHook([this](const std::string& m) { messages.push_back(m); });
        platform::setBeepHook([] {});
    }
    ~Shown() {
        platform::setMessageBoxHook(nullptr);
        platform::setBeepHook(nullptr);
    }
};

// Runs the builder and the reference over one tree; empty when they agree,
// else what differs.
std::string compare(const Tree& tree, Layout layout = Layout::Plain) {
    fixtures::TempDir dir("closure-oracle");
    writeTree(dir.path(), tree, layout);
    const std::string source = dir.path().string() + "/";
    std::vector<std::string> chosen;
    for (const auto& c : tree.chosen)
        chosen.push_back(c.empty() ? c : source + c);

    Shown shown;
    ostrel::Map map;
    map.indexHeader = std::make_shared<ostrel::index_header_struct>();
    ostrel::MapBuilder b;
    b.strSource = source;
    b.scanSourceFolder();
    b.Index = std::make_shared<ostrel::MapIndex>(map, b.strSource);
    b.select(chosen);
    std::vector<std::string> got;
    // Skips index[0], as order() skips the reference's placeholder.
    for (size_t i = 1; i < b.Index->index.size(); ++i)
        got.push_back(b.Index->index[i]->filename);

    reference::Closure want(source);
    want.scan();
    want.select(chosen);

    std::ostringstream diff;
    auto list = [&](const std::vector<std::string>& v) {
        std::string s;
        for (const auto& p : v)
            s += " " + p.substr(source.size());
        return s;
    };
    if (got != want.order())
        diff << "index order: builder" << list(got) << "; reference" << list(want.order()) << "\n";
    if (map.indexHeader->tagcount != want.tagcount)
        diff << "tag count: builder " << map.indexHeader->tagcount << ", reference " << want.tagcount << "\n";
    int missing = 0;
    std::vector<std::string> others;
    for (const auto& m : shown.messages) {
        if (m == kMissing)
            ++missing;
        else
            others.push_back(m);
    }
    if (missing != want.missingMessages)
        diff << "\"" << kMissing << "\" shown " << missing << " times, reference " << want.missingMessages << "\n";
    for (const auto& m : others)
        diff << "other message: " << m << "\n";
    // Which scanned records are taken, and the identifier each got.
    const auto order = want.order();
    // Each scanned record must be processed exactly when the reference took it. A taken record's
    // ID must follow from its position n in the order: n = 2 gives ((0xE174 + 2) & 0xFFFF) << 16 |
    // 2 = 0xE1760002.
    for (size_t j = 1; j < b.metaFile.size(); ++j) {
        const auto& r = *b.metaFile[j];
        const auto at = std::find(order.begin(), order.end(), r.filename);
        const bool taken = at != order.end();
        if (r.processed != taken)
            diff << "processed " << r.processed << " for " << r.filename.substr(source.size()) << "\n";
        if (taken && r.processed) {
            const uint32_t n = static_cast<uint32_t>(at - order.begin());
            const uint32_t id = (((0xE174u + n) & 0xFFFFu) << 16) | n;
            // The ID goes through int32 to uint32, so the bit patterns are compared.
            if (static_cast<uint32_t>(static_cast<int32_t>(r.ID)) != id)
                diff << "identifier " << hex(static_cast<uint32_t>(static_cast<int32_t>(r.ID))) << " for "
                     << r.filename.substr(source.size()) << ", want " << hex(id) << "\n";
        }
    }
    return diff.str();
}

// The whole rebuild of one tree from a source map, as a map's bytes and the
// messages shown, in one layout.
struct Rebuilt {
    bool written = false;
    std::string failure;
    std::vector<std::string> messages;
    std::string bytes;
};

// Writes the tree and a source map, then runs BuildMap. Messages beginning "So far, it takes " are
// left out of the comparison. The output is removed after reading so the next run in the same
// folder does not meet it.
Rebuilt rebuildIn(const fs::path& dir, const Tree& tree, Layout layout) {
    writeTree(dir, tree, layout);
    const fs::path map = dir / "m.map";
    rebuildtest::sourceAt(map);
    const std::string source = dir.string() + "/";
    std::vector<std::string> chosen;
    for (const auto& c : tree.chosen)
        chosen.push_back(c.empty() ? c : source + c);
    Rebuilt r;
    {
        Shown shown;
        ostrel::MapBuilder b;
        b.defaultFolder.clear();
        const auto out = b.BuildMap(map.string(), chosen);
        r.written = out.written;
        r.failure = out.failure;
        for (const auto& m : shown.messages)
            if (m.rfind("So far, it takes ", 0) != 0)
                r.messages.push_back(m);
        if (out.written) {
            r.bytes = fixtures::readFile(out.output);
            fs::remove(out.output);
        }
    }
    return r;
}

// Empty when the tree makes the same map, with the same messages, in both
// layouts; else what differs. `plainTaken` counts the files that the plain
// reading takes, so that the plain layout is known to be read by it, and
// `written` the trees whose map is written.
std::string sameMapInBothLayouts(const Tree& tree, int& plainTaken, int& written) {
    for (const auto& t : tree.tags) {
        std::vector<ostrel::PlainElement> plain;
        // The plain text may or may not be taken, and plainTaken counts it. The XML-only text must
        // be refused.
        plainTaken += ostrel::readPlainStructure(structureText(t, Layout::Plain), plain) ? 1 : 0;
        if (ostrel::readPlainStructure(structureText(t, Layout::XmlOnly), plain))
            return "the plain reading took " + relPath(t.name, t.cls) + " in the XML-only layout";
    }
    fixtures::TempDir dir("closure-layouts");
    const Rebuilt a = rebuildIn(dir.path(), tree, Layout::Plain);
    // Same folder as the plain run; writeTree writes over the structure files with the XML-only
    // text.
    const Rebuilt b = rebuildIn(dir.path(), tree, Layout::XmlOnly);
    written += a.written ? 1 : 0;
    std::ostringstream diff;
    if (a.written != b.written || a.failure != b.failure)
        diff << "outcome: plain " << a.written << " [" << a.failure << "], XML-only " << b.written << " [" << b.failure
             << "]\n";
    if (a.messages != b.messages)
        diff << "messages: plain " << a.messages.size() << ", XML-only " << b.messages.size() << "\n";
    if (a.bytes != b.bytes) {
        // Index of the first byte that differs, or the shorter length when one map is a prefix of
        // the other.
        size_t at = 0;
        while (at < a.bytes.size() && at < b.bytes.size() && a.bytes[at] == b.bytes[at])
            ++at;
        diff << "map bytes differ from byte " << hex(at) << " (plain " << a.bytes.size() << " bytes, XML-only "
             << b.bytes.size() << ")\n";
    }
    return diff.str();
}

} // namespace

TEST(ClosureOracle, RandomTreesMatchTheReference) {
    int plainTaken = 0, written = 0;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        const Tree tree = generate(seed, false);
        for (const Layout layout : kLayouts)
            EXPECT_EQ(compare(tree, layout), "") << "seed " << seed << ", " << layoutName(layout) << "\n" << describe(tree);
        EXPECT_EQ(sameMapInBothLayouts(tree, plainTaken, written), "") << "seed " << seed << "\n" << describe(tree);
    }
    // Both kinds of outcome are compared, and the plain layout is read plainly.
    EXPECT_GT(written, 20);
    EXPECT_LT(written, 180);
    EXPECT_GT(plainTaken, 200);
}

// Extraction writes the word before a pointer as a signed number, so a
// structure file may hold a ChunkCount of -1 or less; the closure does not
// use the count, and such a file is taken in like any other.
TEST(ClosureOracle, RandomTreesWithNegativeChunkCountsMatchTheReference) {
    for (uint32_t seed = 1001; seed <= 1020; ++seed) {
        const Tree tree = generate(seed, true);
        for (const Layout layout : kLayouts)
            EXPECT_EQ(compare(tree, layout), "")
                << "seed " << seed << " (negative chunk counts), " << layoutName(layout) << "\n" << describe(tree);
        // Counters local to each seed; these runs check only that the two layouts agree.
        int plainTaken = 0, written = 0;
        EXPECT_EQ(sameMapInBothLayouts(tree, plainTaken, written), "") << "seed " << seed << " (negative chunk counts)\n" << describe(tree);
    }
}

TEST(ClosureOracle, NegativeChunkCountsAreRead) {
    const std::string bitm = "mtibFFFFFFFF";
    auto reflexive = [](uint32_t location, uint32_t translation, int32_t chunks) {
        Element e;
        e.kind = Element::Refl;
        e.location = location;
        e.translation = translation;
        e.chunks = chunks;
        return e;
    };
    Element onB;
    onB.kind = Element::Dep;
    onB.location = 0x4;
    onB.tagclass = bitm;
    onB.name = "b";
    // Each .meta is 0x14 = 20 bytes. In the first case the chosen tag's own reflexive has count
    // -1. In the second, b's reflexive with INT32_MIN is reached only through a's dependency at
    // 0x4.
    const struct {
        const char* what;
        Tree tree;
    } cases[] = {
        {"a chosen file with a count of -1", {{{"a", "bitm", bitm, 0x14, {reflexive(0x0, 0x8, -1)}}}, {"a.bitm.meta"}}},
        {"a dependency's file with the smallest count",
         {{{"a", "bitm", bitm, 0x14, {onB}}, {"b", "bitm", bitm, 0x14, {reflexive(0x0, 0x8, INT32_MIN)}}},
          {"a.bitm.meta"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compare(c.tree), "") << c.what << "\n" << describe(c.tree);
}
