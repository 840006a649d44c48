// One open map as a document: the header, the index header, one entry per
// tag with its name and meta, the bsp block and the class groups. The file's
// bytes are not kept after the load; a save lays the map out anew.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/FileNote.h"
#include "zindar/IndexTag.h"
#include "zindar/MapRecords.h"
#include "zindar/Meta.h"
#include "zindar/MyDocumentController.h"
#include "zindar/TagOutline.h"

namespace zindar {

// Where a save puts each part of the file. Entries without a meta get a meta
// offset of 0. Empty when the map would not fit the 32-bit offsets.
struct SaveLayout {
    struct Entry {
        uint64_t nameLength = 0;              // bytes, without the NUL
        std::optional<uint64_t> metaLength;   // none: the entry has no meta
    };
    uint32_t indexOffset = 0;
    uint32_t namesOffset = 0;
    uint32_t metasOffset = 0; // M: the names area padded to a multiple of 4
    uint32_t total = 0;
    std::vector<uint32_t> nameoff;
    std::vector<uint32_t> fileoff;

    static std::optional<SaveLayout> plan(uint64_t bspLength, std::span<const Entry> entries);
};

class MyDocument {
public:
    explicit MyDocument(MyDocumentController& controller = MyDocumentController::shared());
    ~MyDocument();
    MyDocument(const MyDocument&) = delete;
    MyDocument& operator=(const MyDocument&) = delete;

    // --- the framework's questions
    bool keepBackupFile() const { return true; }
    bool isDocumentEdited() const { return false; }
    bool shouldRunSavePanelWithAccessoryView() const { return false; }

    // --- opening
    bool loadDataRepresentation(std::span<const uint8_t> data, std::string_view ofType);
    bool loadHeader(map_header& header, std::span<const uint8_t> fromData);
    bool loadIndexHeader(map_index_header& indexHeader, const map_header& header, std::span<const uint8_t> fromData);
    bool loadIndex(map_index& entry, const map_header& header, const map_index_header& indexHeader, uint32_t number,
                   std::span<const uint8_t> fromData);
    bool resolveIndex(IndexList& index, uint32_t number, const map_header& header, std::span<const uint8_t> fromData);

    // Where the saved bytes go, in the order of the file.
    class SaveOutput {
    public:
        virtual ~SaveOutput() = default;
        // `n` zero bytes at the end of the output, to be filled before the
        // next call; null when an earlier write failed.
        virtual uint8_t* room(size_t n) = 0;
    };

    // --- saving: the bytes of the new file, or none when the save fails.
    // On success the document holds the saved addresses and repacked metas;
    // on failure it is exactly as it was.
    std::optional<std::vector<uint8_t>> dataRepresentationOfType(std::string_view type);

    // What the framework does around the two: read a whole file; write the
    // new bytes to a temporary file beside the target, flush it, keep the
    // previous file as the backup and rename the new one over it. A failed
    // write leaves the document and the file as they were. Through a
    // symbolic link the file it names is the one replaced, in its own folder,
    // with the backup beside it.
    bool readFromFile(const std::filesystem::path& path);
    bool writeToFile(const std::filesystem::path& path);
    static std::filesystem::path backupPath(const std::filesystem::path& path);

    // --- the meta exchange: each action works on the document in memory and
    // asks through the controller's panels and alerts.
    void rawExport();
    void export_(); // the export with its meta reference file
    void recurseExport();
    void batchExport();
    void unsafeInject();
    void safeInject();
    void swapOffsets();
    void copyMeta();
    void importMeta();
    void importRecursive();

    // --- the import's steps
    Index* importFromFile(const std::filesystem::path& path, const std::filesystem::path& base);
    Index* subImportFromFile(const std::string& name, const std::filesystem::path& path,
                             std::span<const uint8_t> data);
    // The tag name a file below `base` stands for; none for a file outside it.
    static std::optional<std::string> pathFromPath(const std::filesystem::path& path,
                                                   const std::filesystem::path& base);
    // The file of a tag, relative to the base folder; none (with the message
    // why in `error`) for a name that would leave it.
    static std::optional<std::filesystem::path> fsFromTag(uint32_t cls, const std::string& name,
                                                          std::string* error = nullptr);
    void subImportRecursive(Index* entry, const std::filesystem::path& base, int32_t depth);
    bool isAlreadyLoaded(const NamedTag& marker) const;

    static constexpr uint32_t kIdStep = 0x10001;

    TagOutline& tagSelect() { return tagSelect_; }
    TagOutline& swapDrawerTagSelect() { return swapDrawerTagSelect_; }

    // --- byte order
    static uint32_t swap(uint32_t v) { return swapWord(v); }
    static void swapHeader(map_header& h);
    static void swapIndexHeader(map_index_header& h);
    static void swapIndex(map_index_record& r);

    // The controller's error alert, which takes the loading panel down first; false.
    bool errorDialog(const std::string& message);

    map_header& getHeader() { return header; }
    map_index_header& getIndexHeader() { return index_header; }

    const IndexList& getIndex() const { return index; }
    IndexList& getIndex() { return index; }
    const TagList& getTags() const { return tags; }
    TagList& getTags() { return tags; }
    Meta* getPrefixMeta() const { return prefixmeta.get(); }
    uint32_t getSearchId() const { return searchid; }
    uint32_t getBiggestId() const { return biggestid; }

private:
    // The steps of a load, in its order; each false once it has refused.
    LoadingPanel& showLoadingPanel();
    // Refuses a file no 32-bit offset can address; warns of, and corrects,
    // a stored size other than the file's.
    bool checkFileSize(std::span<const uint8_t> data);
    bool makeBspBlock(std::span<const uint8_t> data);
    bool readIndex(LoadingPanel& panel, std::span<const uint8_t> data);
    // Each entry's meta and its class group.
    bool sliceMetas(LoadingPanel& panel, std::span<const uint8_t> data);
    void sortIndexByIds();
    // Every meta scanned, then the bsp block.
    bool resolveReferences(LoadingPanel& panel);
    void sortGroups(LoadingPanel& panel);

    struct PendingSave {
        SaveLayout layout;
        std::optional<NameLookup> names; // over the groups as this save found them
    };
    // Lays the file out and checks that every rewrite will succeed; none
    // (the reason shown) when the save cannot be made.
    std::optional<PendingSave> planSave();
    // Writes the planned file to `out`; false when `out` failed.
    bool emitSave(const PendingSave& save, SaveOutput& out);
    void commitSave(const PendingSave& save);
    bool refuse(const std::string& message);
    // The file this document read or last saved, as it was then.
    void noteFile(const std::filesystem::path& path, platform::FileNote note);
    // Whether a save to `path` may go on: it is not the file the document
    // read or last saved, or that file is as it was then, or the user chose
    // to save over what changed it (the default answer is not to). None when
    // not; else what the save may replace, for mayStillReplaceFile.
    std::optional<platform::FileNote> mayReplaceFile(const std::filesystem::path& path);
    // Asked again just before the written file takes the name: `path`
    // changed since mayReplaceFile saw it `seen` (while the save was
    // written) only goes on when the user chooses to save over it.
    bool mayStillReplaceFile(const std::filesystem::path& path, const platform::FileNote& seen);
    bool userReplacesChanged(const std::filesystem::path& path);
    Index* selectedEntry();
    bool mismatchWarning(const std::string& message);
    // The window's and the drawer's selected entries, or none when either
    // is missing or the user refuses a class mismatch (each said).
    std::pair<Index*, Index*> selectedPair();
    bool exportTo(bool withRefs);
    bool injectFrom(bool withRefs);
    void addToGroup(Index* entry, Tag* group);

    MyDocumentController& controller_;

    map_header header{};
    map_index_header index_header{};
    IndexList index;
    std::unique_ptr<Meta> prefixmeta;
    TagList tags;
    uint32_t searchid = 1;
    uint32_t biggestid = 0;
    TagOutline tagSelect_;
    TagOutline swapDrawerTagSelect_;

    // A meta of the bytes being loaded: a slice of them when `loadOwner_`
    // keeps them (a file this document read), else a copy.
    std::unique_ptr<Meta> sliceOf(const uint8_t* bytes, uint32_t length) const;
    std::shared_ptr<const void> loadOwner_;

    // During a load: every nonzero meta offset in ascending order, for the size rule.
    std::vector<uint32_t> metaOffsets_;
    // Bytes copied out of the file so far during a load. Entries may share a
    // name or a meta offset, so each copy fits the file while all of them
    // together need not; past a bound the load is refused.
    uint64_t copiedBytes_ = 0;
    uint64_t copyLimit_ = 0;

    platform::FileNote onDisk_;
    std::filesystem::path notedPath_;
    // Beside the file's times: every byte, since the document holds them all
    // (new times over the same bytes are then no change).
    inline static const platform::FileNote::Pick kNotedWords = platform::FileNote::everything();
};

} // namespace zindar
