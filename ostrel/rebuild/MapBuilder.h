// Builds a new map from a source map and the tag tree in its folder: the
// chosen .meta files and everything they depend on, with fresh identifiers,
// relocated metas and the source's bytes below its index.
#pragma once

#include "MapIndex.h"
#include "RebuildRecords.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {
class TextOutputStream;
class XmlDocument;
} // namespace platform

namespace ostrel {

// How a rebuild ended, for callers that check it without reading messages.
struct BuildOutcome {
    bool written = false;          // the rebuilt map is in place
    std::filesystem::path output;  // where it was put, or would have been
    std::string failure;           // the message shown when it was not written
    int32_t entries = 0;
};

class MapBuilder {
public:
    std::string strSource; // the source map's folder, ending with the separator
    std::vector<std::shared_ptr<Meta_File_Struct>> metaFile{nullptr};
    int32_t indiceinjecitonpoint = 0;
    int32_t modelinjectionpoint = 0;
    std::shared_ptr<MapIndex> Index;
    std::shared_ptr<platform::TextOutputStream> myout;

    // Where "debug.txt" is made: the program's default folder.
    std::filesystem::path defaultFolder = std::filesystem::current_path();
    // Whether the Command key is held; the scan beeps for some tags then.
    std::function<bool()> commandKeyDown = [] { return false; };
    // Folder levels below strSource that the scan enters.
    int32_t maxScanDepth = 64;

    int32_t locatemetafilebytagclassandfilename(const std::string& cls, const std::string& tree) const;
    void ProcessFile(int32_t i);
    void ProcessDependency(const Dependency& d);

    BuildOutcome BuildMap(const std::string& mapPath, const std::vector<std::string>& chosen);

    // The halves of BuildMap, callable on their own.
    void scanTree();
    void select(const std::vector<std::string>& chosen);

private:
    struct FileLists;
    void ProcessReflexive(int32_t k, FileLists& lists);
    std::shared_ptr<Meta_File_Struct> makeRecord(const std::filesystem::path& item);
    BuildOutcome write(const std::string& mapPath, const std::vector<std::string>& chosen, int64_t startTicks);

    std::unordered_map<std::string, int32_t> byFilename_; // first record of each path
};

// The twelve characters of a structure file's Tag text, in natural order
// with four 0xFF for an absent code; empty when the text is too short.
std::string fullTagClassFrom(const std::string& tagText);

} // namespace ostrel
