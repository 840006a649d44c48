#include "MapBuilder.h"

#include "ostrel/mapfile/HexToDecimal.h"
#include "ostrel/mapfile/Map.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/FileReplace.h"
#include "platform/core/Runtime.h"
#include "platform/core/TextStream.h"
#include "platform/xml/XmlDocument.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <system_error>

namespace ostrel {

using namespace HexToDecimal;
namespace fs = std::filesystem;

namespace {

const std::string kAbsentText = "FFFF";

std::string replaceAbsent(std::string s) {
    for (size_t at = s.find(kAbsentText); at != std::string::npos; at = s.find(kAbsentText, at + 4))
        s.replace(at, 4, kAbsentClass);
    return s;
}

// "0x1F" as a number; the prefix adds nothing.
double hexText(const std::string& s) { return hexToDecimal(s.rfind("0x", 0) == 0 ? s.substr(2) : s); }

std::string leafText(const platform::XmlNode& element, int32_t child) { return element.Child(child).Child(0).Value(); }

std::string firstFour(const std::string& s) { return s.substr(0, std::min<size_t>(4, s.size())); }

} // namespace

std::string fullTagClassFrom(const std::string& t) {
    if (t.size() < 12)
        return {};
    return reverse(t.substr(0, 4)) + reverse(replaceAbsent(t.substr(4, 4))) + reverse(replaceAbsent(t.substr(8, 4)));
}

struct MapBuilder::FileLists {
    std::vector<Dependency> dependencies{Dependency{}};
    std::vector<Reflexive> reflexives{Reflexive{}};
    std::vector<XMLItem> items{XMLItem{}};
    // Keyed views of the same lists, so a walk does not rescan them per item.
    std::unordered_map<double, int32_t> firstFollowableDependencyAt;
    std::multimap<int32_t, int32_t> reflexivesAt; // location to record, in list order
    std::vector<std::pair<double, int32_t>> itemsByOffset;
};

// A record for one .meta file of the tree, or none when its structure file
// is missing, does not parse or has no full class.
std::shared_ptr<Meta_File_Struct> MapBuilder::makeRecord(const fs::path& item) {
    const std::string name = item.filename().string();
    // The class is the field before ".meta": a tag name may hold "." itself.
    const std::string stem = leftMinus(name, 5);
    const size_t dot = stem.rfind('.');
    if (dot == std::string::npos)
        return nullptr;
    auto r = std::make_shared<Meta_File_Struct>();
    r->filename = item.parent_path().string() + platform::folderSeparator() + name;
    r->tagclass = stem.substr(dot + 1);

    platform::XmlDocument doc;
    if (!doc.LoadXml(platform::FolderItem(item.parent_path() / (stem + ".xml"))))
        return nullptr;
    r->fullTagClass = fullTagClassFrom(doc.Xql("Results/Tag").Item(0).Child(0).Value());
    if (r->fullTagClass.empty())
        return nullptr;
    // A parent class without a grandparent.
    if (commandKeyDown() && r->fullTagClass.find('\xFF', 5) == 8 && r->fullTagClass[4] != '\xFF')
        platform::beep();
    r->processed = false;
    return r;
}

void MapBuilder::scanTree() {
    // Links are not followed, so the scan stays inside the tree and ends.
    struct Item {
        fs::path path;
        int32_t depth;
        bool folder;
    };
    std::vector<Item> stack{{fs::path(strSource), 0, true}};
    while (!stack.empty()) {
        Item item = std::move(stack.back());
        stack.pop_back();
        if (item.folder && item.depth <= maxScanDepth) {
            std::vector<Item> children;
            std::error_code ec;
            for (fs::directory_iterator it(item.path, ec), end; !ec && it != end; it.increment(ec)) {
                std::error_code sec;
                const auto st = it->symlink_status(sec);
                if (sec || fs::is_symlink(st))
                    continue;
                if (fs::is_directory(st) || fs::is_regular_file(st))
                    children.push_back({it->path(), item.depth + 1, fs::is_directory(st)});
            }
            // Folder order by name, so two rebuilds of one tree agree.
            std::sort(children.begin(), children.end(),
                      [](const Item& a, const Item& b) { return a.path.filename() < b.path.filename(); });
            for (auto& c : children) {
                stack.push_back(std::move(c));
                platform::yieldToEventLoop();
            }
        }
        const std::string name = item.path.filename().string();
        if (!item.folder && name.size() >= 5 && name.compare(name.size() - 5, 5, ".meta") == 0) {
            if (auto r = makeRecord(item.path)) {
                byFilename_.try_emplace(r->filename, static_cast<int32_t>(metaFile.size()));
                metaFile.push_back(std::move(r));
            }
        }
        platform::yieldToEventLoop();
    }
}

int32_t MapBuilder::locatemetafilebytagclassandfilename(const std::string& cls, const std::string& tree) const {
    std::string path = tree;
    std::replace(path.begin(), path.end(), '\\', platform::folderSeparator());
    auto hit = byFilename_.find(strSource + path);
    if (hit == byFilename_.end())
        return -1;
    platform::yieldToEventLoop();
    return metaFile[static_cast<size_t>(hit->second)]->tagclass == reverse(firstFour(cls)) ? hit->second : -1;
}

void MapBuilder::ProcessDependency(const Dependency& d) {
    const std::string cls = reverse(firstFour(d.tagClass));
    const int32_t i = locatemetafilebytagclassandfilename(d.tagClass, treePath(d.filename, cls));
    if (i >= 1)
        ProcessFile(i);
    else
        platform::messageBox("A dependency was referenced that does not exist!");
}

void MapBuilder::ProcessFile(int32_t i) {
    if (i < 1 || static_cast<size_t>(i) >= metaFile.size())
        return;
    auto r = metaFile[static_cast<size_t>(i)];
    const fs::path metaPath(r->filename);
    platform::FolderItem meta(metaPath);
    const int64_t metaLength = meta.length();
    const fs::path xmlPath = metaPath.parent_path() / (leftMinus(metaPath.filename().string(), 5) + ".xml");
    platform::XmlDocument doc;
    if (!doc.LoadXml(platform::FolderItem(xmlPath)))
        return;

    Index->Add(*r);
    r->processed = true;

    FileLists lists;
    auto deps = doc.Xql("Results/Dependency");
    for (int32_t k = 0; k < deps.Length(); ++k) {
        const auto e = deps.Item(k);
        Dependency d;
        d.location = hexToDecimal(leafText(e, 0));
        const std::string cls = leafText(e, 1);
        d.tagClass = firstFour(cls) + (cls.size() > 4 ? replaceAbsent(cls.substr(4)) : std::string());
        d.filename = leafText(e, 2);
        if (d.tagClass.rfind("psbs", 0) != 0)
            lists.firstFollowableDependencyAt.try_emplace(d.location, static_cast<int32_t>(lists.dependencies.size()));
        lists.dependencies.push_back(std::move(d));
        platform::yieldToEventLoop();
    }
    auto refls = doc.Xql("Results/Reflexive");
    for (int32_t k = 0; k < refls.Length(); ++k) {
        const auto e = refls.Item(k);
        Reflexive x;
        x.location = toInt32(hexText(leafText(e, 0)));
        x.StartOffset = toInt32(hexText(leafText(e, 1)));
        x.chunk_count = toInt32(std::strtod(leafText(e, 2).c_str(), nullptr));
        if (lists.reflexives.size() > 1)
            lists.reflexives.back().endoffset = x.StartOffset - 1;
        lists.reflexivesAt.emplace(x.location, static_cast<int32_t>(lists.reflexives.size()));
        lists.reflexives.push_back(x);
        platform::yieldToEventLoop();
    }
    if (lists.reflexives.size() > 1)
        lists.reflexives.back().endoffset = toInt32(static_cast<double>(metaLength));

    auto all = doc.Xql("Results/*");
    for (int32_t k = 0; k < all.Length(); ++k) {
        const auto e = all.Item(k);
        const std::string name = e.Name();
        if (name == "Reflexive" || name == "Dependency") {
            lists.itemsByOffset.emplace_back(hexText(leafText(e, 0)), static_cast<int32_t>(lists.items.size()));
            lists.items.emplace_back(lists.itemsByOffset.back().first, false);
        }
        platform::yieldToEventLoop();
    }
    std::sort(lists.itemsByOffset.begin(), lists.itemsByOffset.end());

    for (int32_t k = 0; k < all.Length(); ++k) {
        const auto e = all.Item(k);
        const std::string name = e.Name();
        if (name == "Reflexive") {
            const int32_t start = toInt32(hexText(leafText(e, 1)));
            for (size_t b = 1; b < lists.reflexives.size(); ++b) {
                if (lists.reflexives[b].StartOffset == start) {
                    ProcessReflexive(static_cast<int32_t>(b), lists);
                    break;
                }
            }
        } else if (name == "Dependency") {
            const double location = toInt32(hexText(leafText(e, 0)));
            for (size_t b = 1; b < lists.dependencies.size(); ++b) {
                const Dependency& d = lists.dependencies[b];
                if (d.location != location)
                    continue;
                if (d.tagClass.rfind("psbs", 0) != 0 && !Index->Contains(reverse(firstFour(d.tagClass)), d.filename))
                    ProcessDependency(d);
                break;
            }
        }
        platform::yieldToEventLoop();
    }
}

void MapBuilder::ProcessReflexive(int32_t k, FileLists& lists) {
    if (lists.reflexives[static_cast<size_t>(k)].processed)
        return;
    const Reflexive range = lists.reflexives[static_cast<size_t>(k)];
    // The items in the range, in list order.
    auto from = std::lower_bound(lists.itemsByOffset.begin(), lists.itemsByOffset.end(),
                                 std::make_pair(static_cast<double>(range.StartOffset), std::numeric_limits<int32_t>::min()));
    std::vector<int32_t> inRange;
    for (auto it = from; it != lists.itemsByOffset.end() && it->first <= range.endoffset; ++it)
        inRange.push_back(it->second);
    std::sort(inRange.begin(), inRange.end());

    for (int32_t item : inRange) {
        const double offset = lists.items[static_cast<size_t>(item)].offset;
        auto dep = lists.firstFollowableDependencyAt.find(offset);
        if (dep != lists.firstFollowableDependencyAt.end()) {
            const Dependency d = lists.dependencies[static_cast<size_t>(dep->second)];
            if (!Index->Contains(reverse(firstFour(d.tagClass)), d.filename))
                ProcessDependency(d);
        }
        auto [lo, hi] = lists.reflexivesAt.equal_range(toInt32(offset));
        for (auto it = lo; it != hi; ++it) {
            if (it->second > k && static_cast<double>(lists.reflexives[static_cast<size_t>(it->second)].location) == offset) {
                ProcessReflexive(it->second, lists);
                lists.reflexives[static_cast<size_t>(k)].processed = true;
                break;
            }
        }
        platform::yieldToEventLoop();
    }
}

void MapBuilder::select(const std::vector<std::string>& chosen) {
    for (const auto& path : chosen) {
        auto hit = byFilename_.find(path);
        if (hit != byFilename_.end() && !metaFile[static_cast<size_t>(hit->second)]->processed)
            ProcessFile(hit->second);
        platform::yieldToEventLoop();
    }
}

BuildOutcome MapBuilder::BuildMap(const std::string& mapPath, const std::vector<std::string>& chosen) {
    const std::string name = lastField(mapPath, std::string(1, platform::folderSeparator()));
    strSource = leftMinus(mapPath, static_cast<int32_t>(name.size()));
    const int64_t start = platform::ticks();
    scanTree();
    return write(mapPath, chosen, start);
}

namespace {

int64_t upTo4(int64_t v) { return (v + 3) / 4 * 4; }

// Copies [0, n) of one stream to the other in pieces, so a large BSP and
// model block is never held whole.
bool copyBelow(platform::BinaryStream& from, platform::BinaryStream& to, int64_t n) {
    constexpr int64_t kPiece = 4 << 20;
    std::string buffer;
    for (int64_t at = 0; at < n; at += kPiece) {
        const size_t want = static_cast<size_t>(std::min(kPiece, n - at));
        from.setPosition(at);
        buffer = from.read(want);
        if (buffer.size() != want)
            return false;
        to.setPosition(at);
        to.write(buffer);
        platform::yieldToEventLoop();
    }
    return !to.writeFailed();
}

} // namespace

BuildOutcome MapBuilder::write(const std::string& mapPath, const std::vector<std::string>& chosen, int64_t startTicks) {
    BuildOutcome out;
    const std::string name = lastField(mapPath, std::string(1, platform::folderSeparator()));
    out.output = fs::path(strSource + name + ".rebuild.map");
    auto fail = [&](const std::string& why, const std::optional<fs::path>& temp) {
        if (temp) {
            std::error_code ec;
            fs::remove(*temp, ec);
        }
        out.failure = why;
        platform::messageBox(why);
        return out;
    };

    // Step 3: the source map, through the reader every map load uses.
    const platform::FolderItem sourceItem{fs::path(mapPath)};
    const int64_t sourceLength = sourceItem.length();
    if (mapPath.empty() || !sourceItem.exists() || sourceItem.isDirectory() || sourceLength < 2048)
        return fail("The source map could not be read.", std::nullopt);
    Map source;
    source.openFile(sourceItem);
    source.readFile();
    if (!source.fileHeader || !source.indexHeader)
        return fail("The source map could not be read.", std::nullopt);
    const int64_t I = source.fileHeader->offset_to_index_decomp;
    if (I < 2048 || I + 40 > sourceLength)
        return fail("The source map's index lies outside the file.", std::nullopt);
    const double M = source.intMagic;

    // Step 4: the new map is written beside its final name and put there at the end.
    auto temp = platform::createBeside(out.output);
    if (!temp)
        return fail("The rebuilt map could not be created.", std::nullopt);

    // Steps 5 to 7.
    Index = std::make_shared<MapIndex>(source, strSource);
    if (auto debug = platform::FolderItem(defaultFolder).child("debug.txt"))
        myout = debug->createTextFile();
    select(chosen);

    const int64_t n = Index->header->tagcount;
    out.entries = static_cast<int32_t>(n);
    auto& s = *temp->stream;
    globalmagic = M;

    // Step 8: the header, the room below the index, the names.
    source.fileHeader->writestruct(&s);
    if (!s.setLength(std::max<int64_t>(sourceLength, s.length())))
        return fail("The rebuilt map could not be written.", temp->path);
    Map built;
    built.file = platform::FolderItem(temp->path);
    built.fileHeader = std::make_shared<file_header_struct>(*source.fileHeader);
    built.indexHeader = Index->header;
    built.indexItem = Index->index;
    built.intMagic = M;
    built.pc = true;
    built.strSource = strSource;
    built.myFileNameTagDict = std::make_shared<platform::Dictionary<std::shared_ptr<TagsByName>>>();
    built.tags.assign(static_cast<size_t>(n) + 1, nullptr);

    const int64_t maxOffset = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) - static_cast<int64_t>(M);
    int64_t pos = upTo4(I + 40 + 32 * n);
    s.setPosition(pos);
    for (int64_t i = 1; i <= n; ++i) {
        const auto& e = Index->index[static_cast<size_t>(i)];
        auto t = std::make_shared<Tag>();
        t->ident = e->ID;
        t->classA = e->fullTagClass.substr(0, 4);
        t->classB = e->fullTagClass.substr(4, 4);
        t->classC = e->fullTagClass.substr(8, 4);
        t->totalclass = e->fullTagClass;
        t->offset = e->metaoffset;
        t->stringOffset = static_cast<double>(s.position());
        if (!t->classA.empty()) {
            auto& byPath = (*built.myFileNameTagDict)[t->classA];
            if (!byPath)
                byPath = std::make_shared<TagsByName>();
            (*byPath)[e->filename] = t;
        }
        std::string tagName = leftMinus(rightMinus(e->filename, static_cast<int32_t>(strSource.size())),
                                        static_cast<int32_t>(e->tagclass.size() + 6));
        std::replace(tagName.begin(), tagName.end(), platform::folderSeparator(), '\\');
        s.write(tagName);
        s.writeUInt8(0);
        built.tags[static_cast<size_t>(i)] = t;
        platform::yieldToEventLoop();
    }
    pos = upTo4(s.position());
    if (pos > maxOffset)
        return fail("The rebuilt map would be too large.", temp->path);
    if (!s.flush())
        return fail("The rebuilt map could not be written.", temp->path);

    // The metas, packed in index order, each relocated as it is written.
    // A structure BSP's meta would go below the index, which the copy of
    // the source's bytes puts back as it was, so it is not written at all.
    std::unordered_map<double, int32_t> scannedById;
    for (size_t j = 1; j < metaFile.size(); ++j)
        if (metaFile[j]->processed)
            scannedById.try_emplace(metaFile[j]->ID, static_cast<int32_t>(j));
    for (int64_t i = 1; i <= n; ++i) {
        auto& t = built.tags[static_cast<size_t>(i)];
        auto hit = scannedById.find(t->ident);
        if (hit == scannedById.end() || t->classA == "sbsp" || t->totalclass.rfind("sbsp", 0) == 0)
            continue;
        const platform::FolderItem metaItem{fs::path(metaFile[static_cast<size_t>(hit->second)]->filename)};
        if (pos + std::max<int64_t>(metaItem.length() - 4, 0) > maxOffset)
            return fail("The rebuilt map would be too large.", temp->path);
        t->offset = static_cast<double>(pos);
        const InjectResult r = built.injectMeta(metaItem, t, static_cast<int32_t>(pos));
        if (!r.written)
            return fail("The meta " + metaItem.absolutePath() + " could not be written" +
                            (r.refusal.empty() ? std::string(".") : ": " + r.refusal),
                        temp->path);
        pos += static_cast<int64_t>(r.size);
        platform::yieldToEventLoop();
    }

    // The index, the source's bytes below it, and the final header.
    auto w = built.file.openAsBinaryFile(true);
    auto from = sourceItem.openAsBinaryFile(false);
    if (!w || !from)
        return fail("The rebuilt map could not be written.", temp->path);
    globalmagic = M;
    w->setPosition(I);
    Index->header->writeStruct(w.get(), true);
    for (int64_t i = 1; i <= n; ++i) {
        built.tags[static_cast<size_t>(i)]->writeStruct(w.get());
        platform::yieldToEventLoop();
    }
    if (!copyBelow(*from, *w, I))
        return fail("The source map could not be read.", temp->path);
    built.fileHeader->decomp_len = static_cast<int32_t>(pos);
    built.fileHeader->metadatasize = static_cast<int32_t>(pos - I);
    w->setPosition(0);
    built.fileHeader->writestruct(w.get());
    from->close();
    bool ok = w->flush(true) && !w->writeFailed();
    ok = w->close() && ok;
    temp->stream->close();
    if (!ok || !platform::renameFile(temp->path, out.output))
        return fail("The rebuilt map could not be written.", temp->path);
    out.written = true;

    platform::beep();
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(platform::ticks() - startTicks) / 60.0);
    platform::messageBox("So far, it takes " + std::string(seconds) + " seconds!");
    return out;
}

} // namespace ostrel
