// The closure: the chosen tags and every tag their structure files lead
// to, taken into the new index in the order of a depth-first walk.
#include "FileWalk.h"
#include "MapBuilder.h"
#include "PackedItems.h"
#include "TreePaths.h"

#include "ostrel/mapfile/HexToDecimal.h"
#include "platform/core/FolderItem.h"
#include "platform/core/Runtime.h"
#include "platform/xml/XmlReader.h"

#include <algorithm>

namespace ostrel {

using namespace HexToDecimal;

namespace {

std::string firstFour(const std::string& s) { return s.substr(0, std::min<size_t>(4, s.size())); }

} // namespace

int32_t MapBuilder::locatemetafilebytagclassandfilename(const std::string& cls, const std::string& tree) const {
    std::string path = tree;
    std::replace(path.begin(), path.end(), '\\', platform::folderSeparator());
    auto hit = byFilename_.find(strSource + path);
    if (hit == byFilename_.end())
        return -1;
    platform::yieldToEventLoop();
    return metaFile[static_cast<size_t>(hit->second)]->tagclass == reverse(firstFour(cls)) ? hit->second : -1;
}

void MapBuilder::reportUnreadable(const std::string& path, const std::string& why) {
    if (!reported_.insert(path).second)
        return;
    // Named by its structure file, the one that is broken.
    platform::warningBox(leftMinus(path, 5) + ".xml " + why + ": the tag is left out.");
}

bool MapBuilder::noteMissing(const Dependency& d, bool broken) {
    const std::string tag = d.filename + "." + reverse(firstFour(d.tagClass));
    auto& tags = broken ? brokenOut : missing;
    if (std::find(tags.begin(), tags.end(), tag) != tags.end())
        return false;
    tags.push_back(tag);
    return true;
}

// Takes a file in: the file added to the index, its frame pushed. False
// when the tag is left out.
bool MapBuilder::openFile(int32_t i, std::vector<Frame>& stack) {
    if (!platform::xmlReaderBound() || i < 1 || static_cast<size_t>(i) >= metaFile.size() ||
        static_cast<size_t>(i) >= walks_.size() || !walks_[static_cast<size_t>(i)])
        return false;
    auto r = metaFile[static_cast<size_t>(i)];
    if (const auto& bad = walks_[static_cast<size_t>(i)]->bad; !bad.empty()) {
        reportUnreadable(r->filename, bad);
        return false;
    }
    Index->Add(*r);
    r->processed = true;
    stack.push_back({i, 0});
    return true;
}

// A dependency found unset in the index: the file of record i taken in
// (pushed), or the dependency noted missing. `times` is how often the walk
// meets it: a missing tag's message comes the first time only.
void MapBuilder::follow(int32_t i, const Dependency& d, uint32_t times, std::vector<Frame>& stack) {
    if (i >= 1) {
        if (!openFile(i, stack)) {
            const auto& walk = static_cast<size_t>(i) < walks_.size() ? walks_[static_cast<size_t>(i)] : nullptr;
            noteMissing(d, walk && !walk->bad.empty());
        }
        return;
    }
    if (times == 0)
        return;
    const std::string cls = reverse(firstFour(d.tagClass));
    const std::string path = strSource + treePath(d.filename, cls);
    // Its .meta is there: a tag left out for its broken structure file is
    // named by that file's message alone.
    if (auto bad = unreadable_.find(path); bad != unreadable_.end()) {
        reportUnreadable(bad->first, bad->second);
        noteMissing(d, true);
        return;
    }
    if (noteMissing(d))
        platform::warningBox("A dependency was referenced that does not exist!",
                             "The tag " + d.filename + "." + cls + " was looked for as " + path + ".");
}

// Runs the closure until every step that `stack` holds is done, in the
// order a depth-first walk of the structure files gives.
void MapBuilder::run(std::vector<Frame>& stack) {
    while (!stack.empty()) {
        Frame& f = stack.back();
        const FileWalk& walk = *walks_[static_cast<size_t>(f.file)];
        if (f.next >= walk.met.size()) {
            stack.pop_back();
            continue;
        }
        FileWalk::Met m;
        const char* p = walk.met.data() + f.next;
        m.key = static_cast<uint32_t>(takeNumber(p));
        m.times = static_cast<uint32_t>(takeNumber(p));
        f.next = static_cast<size_t>(p - walk.met.data());
        if (m.key >= targets_.size())
            targets_.resize(std::max<size_t>(m.key + 1, 2 * targets_.size()), FileWalk::kUnresolved);
        int32_t& target = targets_[m.key];
        if (target == FileWalk::kUnresolved)
            target = locatemetafilebytagclassandfilename(keyCls(m.key), treePath(keyName(m.key), reverse(keyCls(m.key))));
        // Met again once taken in, it sets nothing off.
        if (target < 1 || !metaFile[static_cast<size_t>(target)]->processed) {
            Dependency d;
            d.tagClass = keyCls(m.key);
            d.filename = keyName(m.key);
            follow(target, d, m.times, stack);
        }
        platform::yieldToEventLoop();
    }
}

void MapBuilder::ProcessFile(int32_t i) {
    std::vector<Frame> stack;
    if (openFile(i, stack))
        run(stack);
}

void MapBuilder::ProcessDependency(const Dependency& d) {
    std::vector<Frame> stack;
    follow(locatemetafilebytagclassandfilename(d.tagClass, treePath(d.filename, reverse(firstFour(d.tagClass)))), d, 1,
           stack);
    run(stack);
}

void MapBuilder::select(const std::vector<std::string>& chosen) {
    for (const auto& path : chosen) {
        auto hit = byFilename_.find(path);
        if (hit != byFilename_.end() && !metaFile[static_cast<size_t>(hit->second)]->processed)
            ProcessFile(hit->second);
        else if (auto bad = unreadable_.find(path); bad != unreadable_.end())
            reportUnreadable(bad->first, bad->second);
        platform::yieldToEventLoop();
    }
}

} // namespace ostrel
