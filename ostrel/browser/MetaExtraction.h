// Taking one tag's meta out of the open map as a .meta file and its structure
// file, in a tag tree under a chosen folder; and rewriting the pointers of a
// meta already in place. The main window's methods of the same names call these.
#pragma once

#include "ostrel/mapfile/Map.h"
#include "platform/core/FolderItem.h"
#include "platform/core/MemoryBlock.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// What extraction takes from the main window when it starts. It keeps the
// map and its tags by shared ownership, so a map loaded meanwhile changes
// nothing it is working on; `stillOpen` tells it, between two tags, whether
// the window still holds that map.
struct ExtractionSource {
    platform::FolderItem myMap;
    std::shared_ptr<Map> myRealMap;
    std::string mapname; // the caption: "Map: " and the display name
    std::function<bool()> stillOpen;
};

struct ExtractionReport {
    int32_t tagsWritten = 0;         // tags whose two files were written whole
    std::vector<std::string> written; // their names, in the order they were written
    std::vector<std::string> problems;
    bool abandoned = false; // the window's map changed while dependencies were followed
};

class MetaExtraction {
public:
    explicit MetaExtraction(ExtractionSource source);

    std::shared_ptr<platform::MemoryBlock> getInts(int32_t offset, int32_t count) const;
    bool isOffset(double v) const;
    bool isID(int32_t v) const;
    bool isTag(int32_t c) const;
    std::shared_ptr<Tag> tagForID(double id) const;

    ExtractionReport saveMeta(const std::shared_ptr<Tag>& tag, bool recursive, const std::string& folderPath,
                              int32_t offsetOverride, int32_t sizeOverride);

    // The two file paths of a tag in the tree under folderPath; false (with a
    // problem noted) when the tag's name or class cannot be confined to it.
    static bool tagFiles(const Tag& tag, const std::string& folderPath, std::string& folder, std::string& meta,
                         std::string& xml, ExtractionReport& report);

private:
    bool readWords(int32_t offset, int32_t count, std::vector<uint8_t>& into) const;
    // One tag's two files, as saveMeta writes each tag.
    bool extractOne(const std::shared_ptr<Tag>& tag, const std::string& folderPath, int32_t offsetOverride,
                    int32_t sizeOverride, std::vector<double>& dependencies, ExtractionReport& report);
    bool metaToTake(const Tag& tag, int32_t offsetOverride, int32_t sizeOverride, int64_t& start, int64_t& size,
                    ExtractionReport& report) const;
    bool extractWords(const Tag& tag, int64_t start, int64_t size, XMLWriter& w, platform::BinaryStream& meta,
                      std::vector<double>& dependencies, ExtractionReport& report) const;

    ExtractionSource src_;
    std::shared_ptr<const TagIndex> index_;
    double magic_ = 0;
    int64_t mapLength_ = 0;
};

// What "Save Meta" does once its folder dialog has answered: extracts the
// selected tag and says "Finished Extracting" when something was written,
// or what went wrong.
void saveMetaAction(const ExtractionSource& source, const std::optional<platform::FolderItem>& folder,
                    const std::shared_ptr<Tag>& tag, bool recursive);

// What "Inject Meta" does once its open dialog has answered. "Meta Injected"
// only when the meta was written and relocated; otherwise it says why not.
void injectMetaAction(const std::shared_ptr<Map>& myRealMap, const std::optional<platform::FolderItem>& file,
                      const std::shared_ptr<Tag>& tag);

// Rewrites, in the window's map, the pointer and identifier words of the meta
// that lies at t's place, as the structure file beside f lists them. Copies no
// bytes. False when it changed nothing.
bool fixUpPointers(const ExtractionSource& source, const platform::FolderItem& f, const std::shared_ptr<Tag>& t);

} // namespace ostrel
