// One open map file: its header, index and tags, the address magic and the
// derived meta sizes; and the injection of a .meta file into it.
#pragma once

#include "HexToDecimal.h"
#include "RawModel.h"
#include "Tag.h"
#include "platform/core/FileNote.h"
#include "platform/core/FolderItem.h"

#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

struct Meta_File_Struct;    // one .meta file of a rebuild's tag tree
class XMLWriter;

// Told the display name, magic and tag count on every read.
class MapInfoReceiver {
public:
    virtual ~MapInfoReceiver() = default;
    virtual void showMapInfo(const std::string& displayName, double magic, int32_t tagCount) = 0;
    // Tells that a map changed on disk is refused (the window holding the
    // map shows it on itself); false leaves it to a warning box.
    virtual bool tellRefusedAsChanged(const std::string& message, const std::string& informative = {}) {
        (void)message;
        (void)informative;
        return false;
    }
};

// What an injection did. `size` is what the rebuild adds to its running
// position; a refused injection wrote nothing and reports size 0.
struct InjectResult {
    double size = 0;
    bool mapOpened = false; // the map file opened for writing
    bool written = false;   // the meta's bytes reached the map
    bool relocated = false; // its structure file was found and applied
    std::string refusal;    // why nothing was written, when it was refused
    // The write failed part way, so the map may hold part of the meta; the
    // bytes it covered were read first and written back: `restored` says
    // whether that worked, and so whether the map is as it was.
    bool writeFailed = false;
    bool restored = false;
    int64_t at = -1; // where the meta was written
    bool changedOnDisk = false; // the map changed since it was read: nothing was written
};

// Messages and the beep of an injection, held to be shown later.
struct HeldNotices {
    std::vector<std::string> messages;
    bool beep = false;
};

// A meta read and relocated, waiting to be written.
struct PreparedMeta {
    InjectResult result;
    std::optional<std::string> bytes; // none when refused
    HeldNotices held;
    int64_t at = 0;
    int64_t fileBytes = 0;
};

// One item of a meta's structure file as an earlier reading of that file
// found it, its tag already looked up (Map::relocationIdent).
struct ReadItem {
    double location = 0;
    bool pointer = false;
    double translation = 0;
    std::optional<double> ident; // identifiers: the tag's, when there is one
};

// Lookups over one map's own tags, built once per read: by identifier (the
// first entry that has it), the set of classes, and by class and name (the
// last entry of that class and name, as the tag dictionary keeps it).
struct TagIndex {
    std::unordered_set<std::string> classes;
    platform::Dictionary<std::shared_ptr<TagsByName>> byClassAndName;

    explicit TagIndex(const std::vector<std::shared_ptr<Tag>>& tags);
    // The first tag in index order with this identifier, or null.
    const std::shared_ptr<Tag>* byIdent(uint32_t ident) const;
    std::shared_ptr<Tag> find(const std::string& naturalClass, const std::string& name) const;

    // The same lookup as byIdent, with what a structure file names the tag
    // by: its three codes and its name, kept in one small table of their own
    // so that a meta dense in identifiers reads them without touching one
    // cold Tag after another.
    struct Hit {
        const char* label = nullptr; // null: no tag has the identifier
        explicit operator bool() const { return label != nullptr; }
        // In the index's own order; -1 for no tag.
        int32_t position() const {
            int32_t p = -1;
            if (label)
                std::memcpy(&p, label - 4, 4);
            return p;
        }
    };
    Hit find(uint32_t ident) const;
    int32_t positionOf(uint32_t ident) const { return find(ident).position(); }
    const std::shared_ptr<Tag>& tagAt(int32_t position) const { return tags_[static_cast<size_t>(position)]; }
    static std::string_view fullclassOf(const Hit& hit);
    static std::string_view nameOf(const Hit& hit);
    // Hints that a lookup of ident, or a read of a hit's label, comes soon:
    // a meta's identifiers name tags all over the index, and lookups issued
    // ahead overlap their cache misses.
    void prefetch(uint32_t ident) const { __builtin_prefetch(&slots_[slotFor(ident)]); }
    static void prefetchLabel(const Hit& hit) { __builtin_prefetch(hit.label); }
    // Whether some tag has this class word (first character in the top byte) as its own class.
    bool hasClassWord(uint32_t word) const;

private:
    uint32_t slotFor(uint32_t ident) const { return (ident * 0x9E3779B1u >> 7) & mask_; }
    // Open addressing over a flat table: one cache line per lookup, where a
    // node-based map costs several on a large map.
    // Eight bytes, so that the table of a large map stays in the cache.
    struct Slot {
        uint32_t ident = 0;
        uint32_t label = 0; // where the tag's label starts in labels_, + 1; 0 for an empty slot
    };
    std::vector<std::shared_ptr<Tag>> tags_;
    std::vector<Slot> slots_;
    uint32_t mask_ = 0;
    // Per tag: its position in tags_ (4 bytes), the length of its fullclass
    // (1 byte), of its name (4 bytes), then the two texts. A label starts at
    // the length of its fullclass.
    std::string labels_;
    std::vector<uint32_t> classWords_; // sorted
};

class Map {
public:
    platform::FolderItem file;
    std::string strFilename;
    std::shared_ptr<file_header_struct> fileHeader;
    std::shared_ptr<index_header_struct> indexHeader;
    std::vector<std::shared_ptr<Tag>> tags{nullptr};
    double intMagic = 0;
    int32_t tagMinimum = 0;
    int32_t tagMaximum = 0;
    bool pc = false;
    std::vector<std::shared_ptr<Meta_File_Struct>> indexItem{nullptr};
    std::shared_ptr<struct_model_header> modelHeader;
    // modelBones and modelSubmeshInfo name record types that nothing defines or uses.
    // Class code, then absolute .meta path in the rebuild's tag tree, to the new Tag.
    std::shared_ptr<platform::Dictionary<std::shared_ptr<TagsByName>>> myFileNameTagDict;
    std::string strSource;
    // With myFileNameTagDict: what an identifier word receives when its tag
    // is not among the new map's; unset leaves the word as the meta has it.
    std::optional<int32_t> unresolvedIdent;
    // Files myFileNameTagDict once more by class and the name part of each
    // path, so that relocation finds a tag without making its path. Call it
    // once the dictionary is complete; a later change to it is not seen.
    void indexFileNames();

    void readFile();
    // Notes the file first (noteOnDisk), then reads its header.
    void openFile(const platform::FolderItem& f);
    // What this program read of its file: taken as the read starts and again
    // after each of the program's own writes to it (platform/core/FileNote.h).
    void noteOnDisk();
    // A note of the map the program wrote through `written` to take this
    // map's name, taken as noteOnDisk takes one; kept by noteOnDisk(note)
    // once it has. By name after the rename it could be another's file.
    static platform::FileNote noteOf(platform::BinaryStream& written);
    void noteOnDisk(platform::FileNote note) { onDisk_ = std::move(note); }
    // Whether the file on disk no longer holds what was read (a map gone
    // from disk included); false for a map whose file was never noted.
    bool changedOnDisk() const;
    // The same at a quick look (platform/core/FileNote.h): for a check
    // before each of many tags.
    bool changedAtAGlance() const;
    // Whether the file `writing` was opened on still holds what was read:
    // asked before its first byte is written.
    bool stillAsRead(platform::BinaryStream& writing) const;
    // Notes the map from the stream the program has just written it by (not
    // its header or index), unless what was read of it there has changed.
    void noteWritten(platform::BinaryStream& written);
    // offset 0 stands for the tag's own place.
    InjectResult injectMeta(const platform::FolderItem& f, const std::shared_ptr<Tag>& t, int32_t offset);
    // An injection in two halves, so that many metas can be read and
    // relocated off the event loop while they are written in order: the
    // first shows nothing (its messages are held for the second) and takes
    // the magic and the .meta file's length as given. With myFileNameTagDict
    // set it only reads this map's own tables, so calls may run at once on
    // several threads; without it identifiers go through the program-wide
    // tables, which only the event loop's thread may read.
    PreparedMeta prepareMeta(const platform::FolderItem& f, const std::shared_ptr<Tag>& t, int32_t offset,
                             int64_t fileBytes, double magic) const;
    // The same from the items its structure file held when it was read
    // before, which is then not read again.
    PreparedMeta prepareMeta(const platform::FolderItem& f, const std::shared_ptr<Tag>& t, int32_t offset,
                             int64_t fileBytes, double magic, const std::vector<ReadItem>& items) const;
    // The identifier relocation writes for a tag a structure file names by
    // its Tagclass and Filename texts; none when this map has no such tag.
    std::optional<double> relocationIdent(std::string_view tagclass, std::string_view filename) const;
    InjectResult injectPrepared(platform::BinaryStream& map, PreparedMeta&& m);
    // Copies a model's raw vertex and index stretches into two files and
    // describes them through the writer; null (after a message) on failure.
    std::shared_ptr<OffsetRange> SaveRawMod2(const std::string& folderPath, const std::string& tagName,
                                             int32_t metaOffset, XMLWriter& writer);

    std::shared_ptr<const TagIndex> tagIndex();

    static void setInfoReceiver(MapInfoReceiver* receiver);
    static MapInfoReceiver* infoReceiver();

private:
    platform::FileNote onDisk_;
    std::optional<std::string> relocatedMeta(const platform::FolderItem& f, int64_t p, int64_t fileBytes, double magic,
                                             InjectResult& result, HeldNotices* held,
                                             const std::vector<ReadItem>* readItems = nullptr) const;
    std::shared_ptr<const TagIndex> tagIndex_;
    // From indexFileNames, by class code and name (between strSource and
    // ".", the code and ".meta"): open addressing over one flat table, the
    // keys in one string, so that a lookup costs a cache line or two where a
    // node-based map of tens of thousands of paths costs several.
    struct FileNameSlot {
        uint64_t hash = 0;
        uint32_t keyAt = 0;
        uint32_t keyLength = 0; // 0 for an empty slot
        double ident = 0;
    };
    std::vector<FileNameSlot> fileNameSlots_;
    std::string fileNameKeys_; // per key: the code's length as one character, the code, the name
    bool fileNamesIndexed_ = false;
    const FileNameSlot* findFileName(std::string_view cls, std::string_view name) const;
};

// The one message for a map changed on disk since it was read.
std::string changedOnDiskMessage(const Map& map);
// True, after that message, when `map` changed on disk since it was read
// (or last written by this program): what was read of it is not used.
bool refusedAsChanged(const Map& map);
// Says that `map` changed on disk, with `informative` under it: on the
// window holding the map where there is one, else in a warning box.
void tellChangedOnDisk(const Map& map, const std::string& informative = {});

} // namespace ostrel
