// Builds a new map from a source map and the tag tree in its folder: the
// chosen .meta files and everything they depend on, with fresh identifiers,
// relocated metas and the source's bytes below its index.
#pragma once

#include "MapClosure.h"
#include "MapIndex.h"
#include "MapScan.h"
#include "MapWriter.h"
#include "RebuildRecords.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class TextOutputStream;
} // namespace platform

namespace ostrel {

// Ostrel's data folder: $XDG_DATA_HOME/ostrel, or ~/.local/share/ostrel
// without it; made when missing. Empty when there is no such place.
std::filesystem::path programDataFolder();

class MapBuilder {
public:
    std::string strSource; // the source map's folder, ending with the separator
    MetaRecords metaFile{nullptr}; // from the scan, in the order it took them
    // Read and written by nothing.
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
    int32_t locatemetafilebytagclassandfilename(const std::string& cls, const std::string& tree) {
        return closure().locate(cls, tree);
    }
    void ProcessFile(int32_t i) { closure().processFile(i); }

    BuildOutcome BuildMap(const std::string& mapPath, const std::vector<std::string>& chosen);

    // The halves of BuildMap, callable on their own: the scan of the tag
    // tree in strSource, then, with Index made, the closure.
    void scanSourceFolder();
    void select(const std::vector<std::string>& chosen) { closure().select(chosen); }

private:
    TagClosure closure() {
        return TagClosure(tree_, strSource, metaFile, *Index, MissingTags{missing, brokenOut}, closureMemory_);
    }
    BuildOutcome write(const std::string& mapPath, const std::vector<std::string>& chosen, int64_t startTicks);

    ScannedTree tree_;           // what the scan found besides the records
    ClosureMemory closureMemory_;
};

} // namespace ostrel
