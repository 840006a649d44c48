// Builds a new map from a source map and the tag tree in its folder: the
// chosen .meta files and everything they depend on, with fresh identifiers,
// relocated metas and the source's bytes below its index.
#pragma once

#include "KeyTable.h"
#include "MapIndex.h"
#include "RebuildRecords.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform {
class FolderItem;
class TextOutputStream;
class XmlDocument;
} // namespace platform

namespace ostrel {

struct InjectResult;

// How a rebuild ended, for callers that check it without reading messages.
struct BuildOutcome {
    bool written = false;          // the rebuilt map is in place
    std::filesystem::path output;  // where it was put, or would have been
    std::string failure;           // the message shown when it was not written
    int32_t entries = 0;
};

// Ostrel's data folder: $XDG_DATA_HOME/ostrel, or ~/.local/share/ostrel
// without it; made when missing. Empty when there is no such place.
std::filesystem::path programDataFolder();

class MapBuilder {
public:
    std::string strSource; // the source map's folder, ending with the separator
    std::vector<std::shared_ptr<Meta_File_Struct>> metaFile{nullptr};
    int32_t indiceinjecitonpoint = 0;
    int32_t modelinjectionpoint = 0;
    std::shared_ptr<MapIndex> Index;
    std::shared_ptr<platform::TextOutputStream> myout;

    // Where "debug.txt" is made: the program's default folder.
    std::filesystem::path defaultFolder = programDataFolder();
    // Whether the Command key is held; the scan beeps for some tags then.
    std::function<bool()> commandKeyDown = [] { return false; };
    // Whether the scan holds each file's relocation items for the writer;
    // without, the writer reads every structure file again.
    bool holdItems = true;
    // Folder levels below strSource that the scan enters.
    int32_t maxScanDepth = 64;
    // Tags that a followed dependency names and that the new index lacks
    // (name, ".", class), in the order met; the rebuild stops when any are.
    // Those whose .meta is there but whose structure file is broken are
    // listed apart.
    std::vector<std::string> missing;
    std::vector<std::string> brokenOut;
    int32_t locatemetafilebytagclassandfilename(const std::string& cls, const std::string& tree) const;
    void ProcessFile(int32_t i);
    void ProcessDependency(const Dependency& d);

    BuildOutcome BuildMap(const std::string& mapPath, const std::vector<std::string>& chosen);

    // The halves of BuildMap, callable on their own.
    void scanTree();
    void select(const std::vector<std::string>& chosen);

private:
    struct FileWalk;
    struct Scanned;
    struct Frame {
        int32_t file = 0; // in metaFile
        size_t next = 0;  // where the next dependency its walk met lies in its packed list
    };
    Scanned scanFile(const std::string& path) const; // a path as the scan's listing gave it
    void addScanned(Scanned&& s, const std::string& path);
    bool openFile(int32_t i, std::vector<Frame>& stack);
    void follow(int32_t i, const Dependency& d, uint32_t times, std::vector<Frame>& stack);
    void run(std::vector<Frame>& stack);
    void reportUnreadable(const std::string& path, const std::string& why);
    bool noteMissing(const Dependency& d, bool broken = false); // true the first time the tag is noted
    BuildOutcome write(const std::string& mapPath, const std::vector<std::string>& chosen, int64_t startTicks);
    // The steps of write, in the order it takes them.
    struct Writing;
    BuildOutcome failed(Writing& w, const std::string& why);
    std::optional<std::string> readSource(Writing& w, const std::string& mapPath);
    std::optional<std::string> missingRefusal() const;
    std::optional<std::string> bspRoomRefusal(const Writing& w) const;
    bool startBuilt(Writing& w);
    void writeNames(Writing& w);
    bool placeMetas(Writing& w);
    std::optional<std::string> writeMetas(Writing& w);
    void writeIndex(Writing& w);
    std::optional<std::string> renewBspIdentifiers(Writing& w);
    bool finishFile(Writing& w);
    static int64_t maxOffset(const Writing& w);
    platform::FolderItem metaItemOf(size_t record) const; // the .meta file of metaFile[record]
    static std::string metaRefusal(const platform::FolderItem& item, const InjectResult& r);

    std::unordered_map<std::string, int32_t> byFilename_; // first record of each path
    // .meta files of the tree whose structure file is there but unusable, and why.
    std::unordered_map<std::string, std::string> unreadable_;
    std::unordered_set<std::string> reported_;
    // Per record of metaFile, what its walk meets.
    std::vector<std::shared_ptr<FileWalk>> walks_{nullptr};
    std::vector<int64_t> metaLengths_{0}; // per record of metaFile, its .meta file's length at the scan
    // Per record of metaFile, the relocation items of its structure file as
    // the scan read them, so that the writer need not read it again: the
    // location with the pointer flag in its top bit, then a pointer's
    // translation or an identifier's key (tagKey). Empty and not held
    // when the scan could not hold them. Held packed (packItems), as they
    // wait for the writer with every other file's.
    struct HeldItem {
        uint32_t location;
        uint32_t value;
    };
    std::vector<std::string> heldItems_{{}};
    std::vector<uint8_t> itemsHeld_{0};
    // Every tag a structure file names by an identifier, as a Tagclass (its
    // first four characters, after their count as one character) and a
    // Filename, once each: relocation and the closure's walk ask for the same
    // key, which is then looked up once for both.
    // Numbered by the scan's workers as they read the files, in shards of
    // their own lock each (a key's number: its number in the shard, then six
    // bits of shard), so that the event loop's thread does not hold them up.
    static constexpr int kShardBits = 6;
    struct KeyShard {
        std::mutex lock;
        KeyTable keys;
    };
    mutable std::array<KeyShard, size_t{1} << kShardBits> keyShards_;
    // Whether workers number keys at the same time; without them the locks
    // are not taken.
    bool keysShared_ = true;
    uint32_t tagKey(std::string_view key, uint64_t hash) const;
    // The number of each key: spans[k] places key k in texts; each span's
    // hash is filled in here.
    struct KeySpan {
        uint32_t at, length;
        uint64_t hash;
    };
    void tagKeys(const std::string& texts, std::vector<KeySpan>& spans, std::vector<uint32_t>& numbers) const;
    std::string_view keyText(uint32_t key) const {
        return keyShards_[key & ((1u << kShardBits) - 1)].keys.text(key >> kShardBits);
    }
    // The closure's key (four characters of class code) as a class code and a name.
    std::string keyCls(uint32_t key) const { return std::string(keyText(key).substr(1, 4)); }
    std::string keyName(uint32_t key) const { return std::string(keyText(key).substr(5)); }
    // Per key, the record of metaFile it names, once looked for; -1 for none.
    std::vector<int32_t> targets_;
};

// The twelve characters of a structure file's Tag text, in natural order
// with four 0xFF for an absent code; empty when the text is too short.
std::string fullTagClassFrom(const std::string& tagText);

} // namespace ostrel
