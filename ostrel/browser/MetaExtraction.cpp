#include "MetaExtraction.h"

#include "ostrel/mapfile/StructureFile.h"
#include "ostrel/mapfile/XMLWriter.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/FileReplace.h"
#include "platform/core/FilesTogether.h"
#include "platform/core/PathConfine.h"
#include "platform/core/ProcessSignals.h"
#include "platform/core/Runtime.h"
#include "platform/core/TextStream.h"

#include <charconv>
#include <type_traits>
#include <cstring>
#include <filesystem>

namespace ostrel {

using namespace HexToDecimal;

namespace {

constexpr int32_t kSizeLimit = 3000000;
constexpr uint32_t kFirstRebuiltIdent = 0xE1740000u;
// How many marks ahead of the one at hand a lookup's memory is fetched.
constexpr size_t kLookAhead = 16;

// A word that is a memory address inside the open map.
bool pointsIntoMap(double v, double magic, int64_t mapLength) {
    return magic < v && v <= magic + static_cast<double>(mapLength);
}


// A buffer for one meta's words, reused by the thread: a fresh megabyte for
// every tag costs its page faults each time. An extraction that runs inside
// another's hand-over takes a buffer of its own.
thread_local std::vector<std::vector<uint8_t>> tScratch;
constexpr size_t kScratchKeeps = 4;

class ScratchBytes {
public:
    ScratchBytes() {
        if (!tScratch.empty()) {
            bytes_ = std::move(tScratch.back());
            tScratch.pop_back();
        }
    }
    ~ScratchBytes() {
        if (tScratch.size() < kScratchKeeps)
            tScratch.push_back(std::move(bytes_));
    }
    ScratchBytes(const ScratchBytes&) = delete;
    ScratchBytes& operator=(const ScratchBytes&) = delete;
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

} // namespace

MetaExtraction::MetaExtraction(ExtractionSource source) : src_(std::move(source)) {
    // The window's own map, not whatever map was read last: after a rebuild has
    // read its source map the program-wide tables describe that one.
    if (src_.myRealMap) {
        index_ = src_.myRealMap->tagIndex();
        magic_ = src_.myRealMap->intMagic;
    } else {
        index_ = std::make_shared<TagIndex>(std::vector<std::shared_ptr<Tag>>{});
        magic_ = globalmagic;
    }
    mapLength_ = src_.myMap.valid() ? src_.myMap.length() : 0;
}

std::shared_ptr<platform::MemoryBlock> MetaExtraction::getInts(int32_t offset, int32_t count) const {
    if (!src_.myMap.valid() || !src_.myMap.exists() || count < 0)
        return nullptr;
    auto in = src_.myMap.openAsBinaryFile(false);
    if (!in)
        return nullptr;
    const int64_t at = static_cast<uint32_t>(offset);
    // Never allocate what the file cannot hold.
    if (at + 4 * static_cast<int64_t>(count) > in->length())
        return nullptr;
    auto block = std::make_shared<platform::MemoryBlock>(4 * static_cast<size_t>(count));
    block->littleEndian = true;
    in->setPosition(at);
    in->readInto(block->data(), block->size());
    return block;
}

bool MetaExtraction::readWords(int32_t offset, int32_t count, std::vector<uint8_t>& into) const {
    // What getInts reads, into the caller's buffer.
    if (!src_.myMap.valid() || !src_.myMap.exists() || count < 0)
        return false;
    auto in = src_.myMap.openAsBinaryFile(false);
    if (!in)
        return false;
    const int64_t at = static_cast<uint32_t>(offset);
    if (at + 4 * static_cast<int64_t>(count) > in->length())
        return false;
    into.resize(4 * static_cast<size_t>(count));
    in->setPosition(at);
    in->readInto(into.data(), into.size()); // zeros where the file has nothing, as in getInts
    return true;
}

bool MetaExtraction::isOffset(double v) const { return pointsIntoMap(v, magic_, mapLength_); }

bool MetaExtraction::isID(int32_t v) const {
    return static_cast<uint32_t>(v) > kFirstRebuiltIdent && index_->byIdent(static_cast<uint32_t>(v)) != nullptr;
}

bool MetaExtraction::isTag(int32_t c) const { return index_->hasClassWord(static_cast<uint32_t>(c)); }

std::shared_ptr<Tag> MetaExtraction::tagForID(double id) const {
    // One lookup where a search of every tag would be; one hand-over for it.
    platform::yieldToEventLoop();
    auto hit = index_->byIdent(static_cast<uint32_t>(toInt32(id)));
    return hit ? *hit : nullptr;
}

bool MetaExtraction::tagFiles(const Tag& tag, const std::string& folderPath, std::string& folder, std::string& meta,
                              std::string& xml, ExtractionReport& report) {
    auto m = platform::confineTagPath(tag.name, "." + tag.classA + ".meta");
    auto x = platform::confineTagPath(tag.name, "." + tag.classA + ".xml");
    if (!m.ok || !x.ok) {
        report.problems.push_back(m.ok ? x.error : m.error);
        return false;
    }
    const std::string parent = m.relative.parent_path().string();
    folder = folderPath + (parent.empty() ? "" : parent + platform::folderSeparator());
    meta = folderPath + m.relative.string();
    xml = folderPath + x.relative.string();
    return true;
}

namespace {

namespace fs = std::filesystem;

// "0x" and the value in upper-case hexadecimal without leading zeros, as a
// 32-bit word, into a buffer of the caller's.
std::string_view hexInto(char (&buf)[12], int64_t v) {
    static const char* digits = "0123456789ABCDEF";
    uint32_t u = static_cast<uint32_t>(v);
    size_t at = sizeof buf;
    do {
        buf[--at] = digits[u & 15];
        u >>= 4;
    } while (u);
    buf[--at] = 'x';
    buf[--at] = '0';
    return std::string_view(buf + at, sizeof buf - at);
}

std::string_view decimalInto(char (&buf)[12], int32_t v) {
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string_view(buf, static_cast<size_t>(r.ptr - buf));
}

std::string stoppedBefore(const std::string& tagName) {
    return "The program is ending, so the files of " + tagName + " were not written; the files there are unchanged.";
}

void removeQuietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// Puts a tag's new .meta and .xml in place so that the pair on disk is
// always both old or both new: the old .xml is kept aside first, and put
// back when the .meta cannot follow the new one in. Empty on success,
// otherwise what went wrong.
std::string installPair(const fs::path& newMeta, const fs::path& meta, const fs::path& newXml, const fs::path& xml,
                        const std::string& tagName) {
    const platform::NewFile files[] = {{newXml, xml}, {newMeta, meta}};
    const platform::Placed placed = platform::placeTogether(files);
    if (placed)
        return {};
    const std::string lead = "The files of " + tagName + " could not be written";
    if (placed.stuck.empty())
        return lead + "; the files there are unchanged.";
    const auto& aside = placed.stuck.front().aside;
    if (placed.at == 0)
        return lead + ", and its old structure file could not be put back; it is kept as " + aside->string() + ".";
    // The new .xml must not stay beside the old .meta.
    if (aside)
        return lead + ", and its old structure file could not be put back: " + xml.string() +
               " is the new one, and the old one is kept as " + aside->string() + ".";
    return lead + ", and its new structure file " + xml.string() +
           " could not be removed; it does not belong to the meta file beside it.";
}

} // namespace

namespace {

// A tag's two files, written under names of their own, made exclusively, so
// that two extractions of one tag never write into each other's files, and
// put in place only when both are whole.
struct ScratchPair {
    platform::UniqueFile meta, xml;
    void discard() {
        meta.stream->close();
        xml.stream->close();
        removeQuietly(meta.path);
        removeQuietly(xml.path);
    }
};

// The tag's folder, made with every missing folder above it.
bool makeFolder(const std::string& folder, ExtractionReport& report) {
    platform::FolderItem folderItem(folder);
    if (!folderItem.isDirectory() && !createDirectory(folder)) {
        report.problems.push_back("The folder " + folder + " could not be created.");
        return false;
    }
    return true;
}

// The scratch pair, the meta's stream little-endian.
std::optional<ScratchPair> createPair(const std::string& metaPath, const std::string& xmlPath,
                                      const std::string& tagName, ExtractionReport& report) {
    auto metaTmp = platform::createBeside(metaPath);
    auto xmlTmp = metaTmp ? platform::createBeside(xmlPath) : std::nullopt;
    if (!metaTmp || !xmlTmp) {
        report.problems.push_back("The files of " + tagName + " could not be created.");
        if (metaTmp) {
            metaTmp->stream->close();
            removeQuietly(metaTmp->path);
        }
        return std::nullopt;
    }
    metaTmp->stream->littleEndian = true;
    return ScratchPair{std::move(*metaTmp), std::move(*xmlTmp)};
}

// The head of the structure file: the map, the tag's class and its name.
void startStructureFile(XMLWriter& w, const Tag& tag, const std::string& mapname) {
    w.WriteStartDocument();
    w.writeComment("Tarnwick: Metadata Structure File");
    w.writeStartElement("Results");
    w.writeElementString("Map", rightMinus(mapname, 5));
    w.writeElementString("Tag", tag.fullclass());
    w.writeElementString("Filename", tag.name);
}

// A word of the meta found to be a pointer into it or, maybe, an identifier.
struct Mark {
    int32_t word;
    bool pointer;
    TagIndex::Hit tag; // for an identifier: the tag that has it, if any
};

// A meta's words as read, and where they lie in the map.
struct MetaWords {
    const uint8_t* raw;
    int32_t count;
    int64_t start, size;
    int32_t word(int32_t k) const {
        const uint8_t* b = raw + 4 * static_cast<size_t>(k);
        return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                    uint32_t(b[3]) << 24);
    }
};

// The scan of one meta's words, against the open map's tags, magic and length.
struct WordScan {
    const TagIndex& index;
    double magic;
    int64_t mapLength;
    std::vector<Mark> findMarks(const MetaWords& m) const;
    void lookUpTags(std::vector<Mark>& marks, const MetaWords& m) const;
    void writeItems(XMLWriter& w, const std::vector<Mark>& marks, const MetaWords& m,
                    std::vector<double>& dependencies) const;
};

// The tests, in the order of the words: the pointers into the meta and the
// words that may be identifiers.
std::vector<Mark> WordScan::findMarks(const MetaWords& m) const {
    const int32_t count = m.count;
    const int64_t start = m.start, size = m.size;
    const uint8_t* raw = m.raw;
    const double lowest = static_cast<double>(start), highest = static_cast<double>(start + size);
    std::vector<Mark> marks;
    marks.reserve(static_cast<size_t>(count) / 16);
    // The magic is a whole number, so the pointer tests can be made on
    // integers, with the results of isOffset and the range test.
    const int64_t magicWhole = static_cast<int64_t>(magic);
    const bool whole = static_cast<double>(magicWhole) == magic;
    // Most words of a meta are neither: a block of words of which none
    // passes a wider test made on 32 bits without branches is skipped.
    // A word that is a pointer into the map differs from the magic's low
    // 32 bits by 1 to the map's length, modulo 2^32.
    const bool prefilter = whole && mapLength > 0 && mapLength < (int64_t(1) << 32);
    const uint32_t magicLow = static_cast<uint32_t>(magicWhole);
    const uint32_t lengthWord = static_cast<uint32_t>(mapLength);
    constexpr int32_t kBlock = 16;
    auto examine = [&](int32_t i, auto wholeMagic) __attribute__((always_inline)) {
        const int32_t v = m.word(i);
        if (v == 0 || v == -1 || static_cast<uint32_t>(v) == 0xCACACACAu)
            return;
        bool offset, inside;
        if constexpr (decltype(wholeMagic)::value) {
            const int64_t rel = int64_t(v) - magicWhole;
            offset = rel > 0 && rel <= mapLength;
            inside = rel >= start && rel <= start + size;
        } else {
            offset = pointsIntoMap(v, magic, mapLength);
            const double rel = v - magic;
            inside = rel >= lowest && rel <= highest;
        }
        if (offset) {
            if (inside)
                marks.push_back({i, true, {}});
            return;
        }
        if (static_cast<uint32_t>(v) > kFirstRebuiltIdent)
            marks.push_back({i, false, {}});
    };
    int32_t i = 0;
    if (prefilter) {
        for (; i + kBlock <= count; i += kBlock) {
            uint32_t candidates = 0;
            for (int32_t k = 0; k < kBlock; ++k) {
                uint32_t u;
                std::memcpy(&u, raw + 4 * static_cast<size_t>(i + k), 4);
                const bool maybe = (u - magicLow - 1u < lengthWord) | (u > kFirstRebuiltIdent);
                candidates |= static_cast<uint32_t>(maybe) << k;
            }
            while (candidates) {
                examine(i + __builtin_ctz(candidates), std::true_type{});
                candidates &= candidates - 1;
            }
        }
    }
    for (; i < count; ++i) {
        if (whole)
            examine(i, std::true_type{});
        else
            examine(i, std::false_type{});
    }
    return marks;
}

// The tags of the identifier marks, all looked up first in a loop of their
// own: they are independent, so their cache misses overlap, where between
// two items' writing they would come one at a time.
void WordScan::lookUpTags(std::vector<Mark>& marks, const MetaWords& m) const {
    for (size_t j = 0; j < marks.size(); ++j) {
        if (j + kLookAhead < marks.size() && !marks[j + kLookAhead].pointer)
            index.prefetch(static_cast<uint32_t>(m.word(marks[j + kLookAhead].word)));
        if (!marks[j].pointer)
            marks[j].tag = index.find(static_cast<uint32_t>(m.word(marks[j].word)));
    }
}

// The items, in the order of the words. The labels the lookups found
// are fetched a few marks ahead of the writing.
void WordScan::writeItems(XMLWriter& w, const std::vector<Mark>& marks, const MetaWords& m,
                                std::vector<double>& dependencies) const {
    for (size_t j = 0; j < kLookAhead && j < marks.size(); ++j)
        if (marks[j].tag)
            TagIndex::prefetchLabel(marks[j].tag);
    size_t next = 0;
    char at[12], other[12];
    for (const Mark& mark : marks) {
        if (next + kLookAhead < marks.size() && marks[next + kLookAhead].tag)
            TagIndex::prefetchLabel(marks[next + kLookAhead].tag);
        ++next;
        const int32_t i = mark.word;
        const int32_t v = m.word(i);
        if (mark.pointer) {
            w.writeStartElement("Reflexive");
            w.writeElementString("Location", hexInto(at, 4 * int64_t(i)));
            w.writeElementString("Translation", hexInto(other, static_cast<int64_t>(v - magic) - m.start));
            w.writeElementString("ChunkCount", decimalInto(other, i > 0 ? m.word(i - 1) : 0));
            w.writeEndElement();
            continue;
        }
        if (!mark.tag)
            continue;
        // The tag that the search of the index would find first, handed over to the event loop once.
        w.handOver(1);
        const bool dependency = i >= 3 && index.hasClassWord(static_cast<uint32_t>(m.word(i - 3)));
        w.writeStartElement(dependency ? "Dependency" : "LoneID");
        w.writeElementString("Location", hexInto(at, 4 * int64_t(i)));
        w.writeElementString("Tagclass", TagIndex::fullclassOf(mark.tag));
        w.writeElementString("Filename", TagIndex::nameOf(mark.tag));
        w.writeEndElement();
        if (dependency)
            dependencies.push_back(v);
    }
}

// The pair written whole put in place, and the tag counted; else the pair
// discarded and nothing followed from it.
bool installTag(ScratchPair& pair, bool metaOk, const std::string& metaPath,
                                const std::string& xmlPath, const std::string& tagName,
                                std::vector<double>& dependencies, ExtractionReport& report) {
    // The structure file hands control to the event loop as it is written:
    // stopped meanwhile, the pair stays as it was.
    if (platform::stopRequested()) {
        report.problems.push_back(stoppedBefore(tagName));
        pair.discard();
        dependencies.clear();
        return false;
    }
    if (!metaOk || pair.xml.stream->writeFailed()) {
        report.problems.push_back("The files of " + tagName + " could not be written; the files there are unchanged.");
        pair.discard();
        dependencies.clear();
        return false;
    }
    const std::string problem = installPair(pair.meta.path, metaPath, pair.xml.path, xmlPath, tagName);
    if (!problem.empty()) {
        report.problems.push_back(problem);
        dependencies.clear();
        return false;
    }
    ++report.tagsWritten;
    report.written.push_back(tagName);
    return true;
}

} // namespace

// Where the meta lies in the map; false when nothing of
// it is to be read (the size limit, or a range outside the map).
bool MetaExtraction::metaToTake(const Tag& tag, int32_t offsetOverride, int32_t sizeOverride, int64_t& start,
                                int64_t& size, ExtractionReport& report) const {
    start = toInt32(tag.offset);
    size = tag.metasize;
    if (offsetOverride != 0 && sizeOverride != 0) {
        start = offsetOverride;
        size = sizeOverride;
    }
    if ((tag.metasize == 0 || tag.metasize > kSizeLimit) && tag.classA != "sbsp")
        return false;
    // A negative size, or a range outside the map, is refused the same way.
    if (tag.metasize < 0 || size < 0 || start < 0 || start + size > mapLength_) {
        report.problems.push_back("The meta of " + tag.name + " does not lie inside the map; its meta file is empty.");
        return false;
    }
    return true;
}

// The meta's words read, their items written, then the words and the
// trailer word into the meta file. Two passes with the result of one: find
// the words that are pointers into the meta or may be identifiers; then
// write the items in the order of the words.
bool MetaExtraction::extractWords(const Tag& tag, int64_t start, int64_t size, XMLWriter& w,
                                  platform::BinaryStream& meta, std::vector<double>& dependencies,
                                  ExtractionReport& report) const {
    const int32_t count = static_cast<int32_t>(size / 4);
    ScratchBytes words;
    if (!readWords(static_cast<int32_t>(start), count, words.bytes())) {
        report.problems.push_back("The map could not be read for " + tag.name + ".");
        return false;
    }
    const MetaWords m{words.bytes().data(), count, start, size};
    const WordScan scan{*index_, magic_, mapLength_};
    std::vector<Mark> marks = scan.findMarks(m);
    scan.lookUpTags(marks, m);
    scan.writeItems(w, marks, m, dependencies);
    meta.write(m.raw, words.bytes().size());
    meta.writeInt32(0);
    return true;
}

bool MetaExtraction::extractOne(const std::shared_ptr<Tag>& tag, const std::string& folderPath,
                                int32_t offsetOverride, int32_t sizeOverride, std::vector<double>& dependencies,
                                ExtractionReport& report) {
    std::string folder, metaPath, xmlPath;
    if (!tagFiles(*tag, folderPath, folder, metaPath, xmlPath, report))
        return false;
    if (platform::stopRequested()) {
        report.problems.push_back(stoppedBefore(tag->name));
        return false;
    }
    if (!makeFolder(folder, report))
        return false;
    auto pair = createPair(metaPath, xmlPath, tag->name, report);
    if (!pair)
        return false;
    XMLWriter w;
    w.setOut(pair->xml.stream);
    startStructureFile(w, *tag, src_.mapname);

    int64_t start = 0, size = 0;
    if (metaToTake(*tag, offsetOverride, sizeOverride, start, size, report) &&
        !extractWords(*tag, start, size, w, *pair->meta.stream, dependencies, report)) {
        pair->discard();
        return false;
    }
    const bool metaOk = pair->meta.stream->close();
    w.writeEndElement();
    w.close();
    return installTag(*pair, metaOk, metaPath, xmlPath, tag->name, dependencies, report);
}

ExtractionReport MetaExtraction::saveMeta(const std::shared_ptr<Tag>& tag, bool recursive,
                                          const std::string& folderPath, int32_t offsetOverride,
                                          int32_t sizeOverride) {
    ExtractionReport report;
    if (!tag)
        return report;
    // Depth first, as nested calls would go, but on a stack of our own so a
    // long chain of dependencies cannot exhaust the program's.
    struct Frame {
        std::vector<double> dependencies;
        size_t next = 0;
    };
    std::vector<Frame> stack(1);
    if (!extractOne(tag, folderPath, offsetOverride, sizeOverride, stack.back().dependencies, report) || !recursive)
        return report;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.dependencies.size()) {
            stack.pop_back();
            continue;
        }
        const double id = top.dependencies[top.next++];
        if (src_.stillOpen && !src_.stillOpen()) {
            report.abandoned = true;
            report.problems.push_back("Another map was loaded; the dependencies were not all extracted.");
            break;
        }
        if (src_.myRealMap && src_.myRealMap->changedAtAGlance()) {
            report.abandoned = true;
            report.problems.push_back(changedOnDiskMessage(*src_.myRealMap));
            break;
        }
        auto dep = tagForID(id);
        std::string folder, metaPath, xmlPath;
        if (!dep || !tagFiles(*dep, folderPath, folder, metaPath, xmlPath, report))
            continue;
        platform::FolderItem folderItem(folder);
        if (!folderItem.isDirectory())
            createDirectory(folder);
        if (platform::FolderItem(metaPath).exists())
            continue;
        Frame frame;
        if (extractOne(dep, folderPath, 0, 0, frame.dependencies, report))
            stack.push_back(std::move(frame));
    }
    return report;
}

namespace {
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += (out.empty() ? "" : "\n") + l;
    return out;
}
} // namespace

void saveMetaAction(const ExtractionSource& source, const std::optional<platform::FolderItem>& folder,
                    const std::shared_ptr<Tag>& tag, bool recursive) {
    if (!folder || !folder->isDirectory() || !tag)
        return;
    if (source.myRealMap && refusedAsChanged(*source.myRealMap))
        return;
    std::string path = folder->absolutePath();
    if (path.empty() || path.back() != platform::folderSeparator())
        path += platform::folderSeparator();
    auto report = MetaExtraction(source).saveMeta(tag, recursive, path, 0, 0);
    if (platform::stopRequested())
        return; // nobody is there to read it
    if (!report.problems.empty())
        platform::warningBox(joined(report.problems));
    if (report.tagsWritten > 0)
        platform::messageBox("Finished Extracting");
    else if (report.problems.empty())
        platform::warningBox("Nothing was extracted.");
}

void injectMetaAction(const std::shared_ptr<Map>& myRealMap, const std::optional<platform::FolderItem>& file,
                      const std::shared_ptr<Tag>& tag) {
    if (!file || !file->exists() || !tag || !myRealMap)
        return;
    if (refusedAsChanged(*myRealMap))
        return;
    auto r = myRealMap->injectMeta(*file, tag, 0);
    if (r.changedOnDisk)
        tellChangedOnDisk(*myRealMap);
    else if (r.writeFailed && r.restored)
        platform::warningBox("The meta could not be written to the map. What had been written of it was undone: the "
                             "map is as it was before.");
    else if (r.writeFailed)
        platform::warningBox("The meta could not be written to the map, and the map's earlier bytes could not be put "
                             "back: the map now holds part of the meta at offset 0x" + hexForm(r.at) +
                             ". Restore the map from a copy before using it.");
    else if (r.written && r.relocated)
        platform::messageBox("Meta Injected");
    else if (r.written)
        platform::warningBox("The meta was written but not relocated: its structure file could not be read.");
    else if (!r.refusal.empty())
        platform::warningBox("The meta was not injected. " + r.refusal);
    else if (!r.mapOpened)
        platform::warningBox("The map could not be opened for writing; the meta was not injected.");
    // Otherwise the meta file itself could not be opened, which injection has said.
}

bool fixUpPointers(const ExtractionSource& source, const platform::FolderItem& f, const std::shared_ptr<Tag>& t) {
    if (!t || !source.myMap.valid())
        return false;
    const bool bsp = t->classA == "sbsp";
    const int64_t p = bsp ? 0x800 : toInt32(t->offset);
    auto map = source.myMap.openAsBinaryFile(true);
    if (!map || (source.myRealMap && !source.myRealMap->stillAsRead(*map)))
        return false;
    const std::string path = f.absolutePath();
    if (path.size() < 5)
        return false;
    platform::FolderItem xml(path.substr(0, path.size() - 5) + ".xml");
    if (!xml.exists())
        return false;
    auto in = xml.openAsTextFile();
    if (!in)
        return false;
    auto items = readStructureItems(*in, StructureReadRules{true, false});
    in->close();
    if (!items)
        return false;

    // The words must lie inside the meta that is in place: the tag's own size,
    // or for a BSP the region from 0x800 up to the model data.
    int64_t limit = t->metasize;
    auto map_ = source.myRealMap;
    if (bsp)
        limit = (map_ && map_->indexHeader ? map_->indexHeader->vertex_offset : map->length()) - 0x800;
    if (p < 0)
        return false;
    for (const auto& item : *items)
        if (!(item.location >= 0 && item.location + 4 <= static_cast<double>(limit)) ||
            p + static_cast<int64_t>(item.location) + 4 > map->length())
            return false;

    const double magic = map_ ? map_->intMagic : globalmagic;
    auto index = map_ ? map_->tagIndex() : nullptr;
    map->littleEndian = true;
    for (const auto& item : *items) {
        map->setPosition(p + static_cast<int64_t>(item.location));
        if (item.pointer) {
            // A BSP's pointers take its place at 0x800, as injection gives them.
            map->writeInt32(toInt32(item.translation + static_cast<double>(p) + magic));
            continue;
        }
        std::shared_ptr<Tag> found = index ? index->find(reverse(item.tagclass.substr(0, 4)), item.filename)
                                           : locateByTagAndName(item.tagclass, item.filename);
        if (found)
            map->writeInt32(toInt32(found->ident));
    }
    if (map->flush() && source.myRealMap)
        source.myRealMap->noteWritten(*map);
    return map->close();
}

} // namespace ostrel
