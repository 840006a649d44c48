// One open map file: its header, index and tags, the address magic and the
// derived meta sizes; and the injection of a .meta file into it.
#pragma once

#include "HexToDecimal.h"
#include "RawModel.h"
#include "Tag.h"
#include "platform/core/FolderItem.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <vector>

namespace ostrel {

struct Meta_File_Struct;    // one .meta file of a rebuild's tag tree
class XMLWriter;

// Told the display name, magic and tag count on every read.
class MapInfoReceiver {
public:
    virtual ~MapInfoReceiver() = default;
    virtual void showMapInfo(const std::string& displayName, double magic, int32_t tagCount) = 0;
};

// What an injection did. `size` is what the rebuild adds to its running
// position; a refused injection wrote nothing and reports size 0.
struct InjectResult {
    double size = 0;
    bool mapOpened = false; // the map file opened for writing
    bool written = false;   // the meta's bytes reached the map
    bool relocated = false; // its structure file was found and applied
    std::string refusal;    // why nothing was written, when it was refused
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

private:
    // Open addressing over a flat table: one cache line per lookup, where a
    // node-based map costs several on a large map.
    std::vector<std::shared_ptr<Tag>> tags_;
    std::vector<std::pair<uint32_t, uint32_t>> slots_; // ident, position in tags_ + 1
    uint32_t mask_ = 0;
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

    void readFile();
    void openFile(const platform::FolderItem& f);
    // offset 0 stands for the tag's own place.
    InjectResult injectMeta(const platform::FolderItem& f, const std::shared_ptr<Tag>& t, int32_t offset);
    // Copies a model's raw vertex and index stretches into two files and
    // describes them through the writer; null (after a message) on failure.
    std::shared_ptr<OffsetRange> SaveRawMod2(const std::string& folderPath, const std::string& tagName,
                                             int32_t metaOffset, XMLWriter& writer);

    std::shared_ptr<const TagIndex> tagIndex();

    static void setInfoReceiver(MapInfoReceiver* receiver);
    static MapInfoReceiver* infoReceiver();

private:
    std::shared_ptr<const TagIndex> tagIndex_;
};

} // namespace ostrel
