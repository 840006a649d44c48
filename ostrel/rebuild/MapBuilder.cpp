// A rebuild, in stages, each in a file of its own and each told in its
// signature what it reads and what it changes:
// - the scan (MapScan.h): every .meta file of the tree and its structure
//   file, read by worker threads (OrderedWork) into the records (metaFile)
//   and a ScannedTree: structure lists (StructureLists) walked at once into
//   what the closure meets, relocation items held packed (PackedItems), the
//   tag keys (TagKeys) both name;
// - the closure (MapClosure.h): the chosen tags and all they lead to, taken
//   into the new index in depth-first order; it reads the ScannedTree only;
// - the writer (MapWriter.h): the new map, its metas relocated by worker
//   threads and written in index order; it takes the held items over and
//   frees each record's once its meta is written.
//
// The scan's scratch lists are thread_local, kept from file to file: a
// function that uses them copies out what it returns and is never entered
// again on the same thread before it returns.
//
// Tag keys are numbered by whichever worker meets a key first, so a key's
// number varies between runs: what is written depends only on the keys'
// texts, never on their numbers.
//
// The readings must agree, or a map would depend on how its files were laid
// out: a file that the plain reading takes gives the same lists as the XML
// reader would, and the same relocation items as the line reader that
// injection uses; items held from the scan are those injection would read
// from the file again.
#include "MapBuilder.h"

#include "ostrel/mapfile/HexToDecimal.h"
#include "platform/core/FolderItem.h"
#include "platform/core/ProcessSignals.h"
#include "platform/core/Runtime.h"
#include "platform/core/SystemErrors.h"
#include "platform/core/TextStream.h"
#include "platform/xml/XmlReader.h"

#include <cstdlib>
#include <system_error>

namespace ostrel {

using namespace HexToDecimal;
namespace fs = std::filesystem;

fs::path programDataFolder() {
    fs::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = fs::path(home) / ".local" / "share";
    else
        return {};
    std::error_code ec;
    fs::create_directories(base / "ostrel", ec);
    return base / "ostrel";
}

void MapBuilder::scanSourceFolder() {
    tree_ = ostrel::scanTree(strSource, ScanOptions{holdItems, maxScanDepth, commandKeyDown}, metaFile);
}

BuildOutcome MapBuilder::write(const std::string& mapPath, const std::vector<std::string>& chosen, int64_t startTicks) {
    BuildOutcome out;
    const std::string name = lastField(mapPath, std::string(1, platform::folderSeparator()));
    out.output = fs::path(strSource + name + ".rebuild.map");
    // A stop ends the scan early: what it leaves is no whole tree to take tags from.
    if (platform::stopRequested())
        return stopped(out);

    SourceMap source;
    if (auto why = readSource(source, mapPath))
        return refused(out, *why);
    if (!platform::xmlReaderBound())
        return refused(out, "The tag tree cannot be read: the XML reader is not available.");

    // Steps 5 to 7.
    Index = std::make_shared<MapIndex>(source.map, strSource);
    if (!defaultFolder.empty())
        if (auto debug = platform::FolderItem(defaultFolder).child("debug.txt"))
            myout = debug->createTextFile();
    select(chosen);
    // Nor is a closure that a stop ended whole: tags it had still to meet would be told missing.
    if (platform::stopRequested())
        return stopped(out);
    // The closure is done: what its walks held is room for the writer.
    std::vector<std::shared_ptr<FileWalk>>().swap(tree_.walks);
    if (auto why = missingRefusal(missing, brokenOut))
        return refused(out, *why);
    return writeMap(source, strSource, *Index, metaFile, tree_.metaLengths, tree_.keys, std::move(tree_.items),
                    std::move(out), startTicks);
}

namespace {
// The files a file system error was about, as the message names them.
std::string pathsNamed(const std::exception& e) {
    const auto* files = dynamic_cast<const std::filesystem::filesystem_error*>(&e);
    if (!files)
        return {};
    std::string named;
    for (const auto* p : {&files->path1(), &files->path2()})
        if (!p->empty())
            named += (named.empty() ? ": \u201C" : ", \u201C") + p->string() + "\u201D";
    return named;
}

// A system error's words are the C locale's, not the user's language inside an English sentence.
std::string whyNotBuilt(const std::exception& e) {
    const auto* system = dynamic_cast<const std::system_error*>(&e);
    if (system && (system->code().category() == std::generic_category() ||
                   system->code().category() == std::system_category()))
        return platform::systemErrorText(system->code().value()) + pathsNamed(e);
    return e.what();
}
} // namespace

BuildOutcome MapBuilder::BuildMap(const std::string& mapPath, const std::vector<std::string>& chosen) {
    const std::string name = lastField(mapPath, std::string(1, platform::folderSeparator()));
    strSource = leftMinus(mapPath, static_cast<int32_t>(name.size()));
    const int64_t start = platform::ticks();
    try {
        scanSourceFolder();
        return write(mapPath, chosen, start);
    } catch (const std::exception& e) {
        // Out of memory or threads: nothing was put in place, and the window
        // must be able to start another rebuild.
        BuildOutcome out;
        out.output = fs::path(strSource + name + ".rebuild.map");
        out.failure = "The map was not rebuilt: " + whyNotBuilt(e) + ".";
        platform::warningBox(out.failure);
        return out;
    }
}

} // namespace ostrel
