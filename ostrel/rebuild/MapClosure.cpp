#include "MapClosure.h"
#include "PackedItems.h"
#include "TreePaths.h"

#include "ostrel/mapfile/HexToDecimal.h"
#include "platform/core/FolderItem.h"
#include "platform/core/ProcessSignals.h"
#include "platform/core/Runtime.h"
#include "platform/xml/XmlReader.h"

#include <algorithm>

namespace ostrel {

using namespace HexToDecimal;

namespace {

std::string firstFour(const std::string& s) { return s.substr(0, std::min<size_t>(4, s.size())); }

// The closure's key (four characters of class code) as a class code and a name.
std::string keyCls(const TagKeys& keys, uint32_t key) { return std::string(keys.keyText(key).substr(1, 4)); }
std::string keyName(const TagKeys& keys, uint32_t key) { return std::string(keys.keyText(key).substr(5)); }

} // namespace

int32_t TagClosure::locate(const std::string& cls, const std::string& treePath) const {
    std::string path = treePath;
    std::replace(path.begin(), path.end(), '\\', platform::folderSeparator());
    auto hit = tree_.byFilename.find(source_ + path);
    if (hit == tree_.byFilename.end())
        return -1;
    platform::yieldToEventLoop();
    return records_[static_cast<size_t>(hit->second)]->tagclass == reverse(firstFour(cls)) ? hit->second : -1;
}

void TagClosure::reportUnreadable(const std::string& path, const std::string& why) {
    if (!memory_.reported.insert(path).second)
        return;
    // Named by its structure file, the one that is broken.
    platform::warningBox(leftMinus(path, 5) + ".xml " + why + ": the tag is left out.");
}

bool TagClosure::noteMissing(const Dependency& d, bool broken) {
    const std::string tag = d.filename + "." + reverse(firstFour(d.tagClass));
    auto& tags = broken ? out_.brokenOut : out_.missing;
    if (std::find(tags.begin(), tags.end(), tag) != tags.end())
        return false;
    tags.push_back(tag);
    return true;
}

// Takes a file in: the file added to the index, its frame pushed. False
// when the tag is left out.
bool TagClosure::openFile(int32_t i, std::vector<Frame>& stack) {
    const auto& walks = tree_.walks;
    if (!platform::xmlReaderBound() || i < 1 || static_cast<size_t>(i) >= records_.size() ||
        static_cast<size_t>(i) >= walks.size() || !walks[static_cast<size_t>(i)])
        return false;
    auto r = records_[static_cast<size_t>(i)];
    if (const auto& bad = walks[static_cast<size_t>(i)]->bad; !bad.empty()) {
        reportUnreadable(r->filename, bad);
        return false;
    }
    index_.Add(*r);
    r->processed = true;
    stack.push_back({i, 0});
    return true;
}

// A dependency found unset in the index: the file of record i taken in
// (pushed), or the dependency noted missing. `times` is how often the walk
// meets it: a missing tag's message comes the first time only.
void TagClosure::follow(int32_t i, const Dependency& d, uint32_t times, std::vector<Frame>& stack) {
    if (i >= 1) {
        if (!openFile(i, stack)) {
            const auto& walks = tree_.walks;
            const auto& walk = static_cast<size_t>(i) < walks.size() ? walks[static_cast<size_t>(i)] : nullptr;
            noteMissing(d, walk && !walk->bad.empty());
        }
        return;
    }
    if (times == 0)
        return;
    const std::string cls = reverse(firstFour(d.tagClass));
    const std::string path = source_ + treePath(d.filename, cls);
    // Its .meta is there: a tag left out for its broken structure file is
    // named by that file's message alone.
    if (auto bad = tree_.unreadable.find(path); bad != tree_.unreadable.end()) {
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
void TagClosure::run(std::vector<Frame>& stack) {
    const TagKeys& keys = tree_.keys;
    auto& targets = memory_.targets;
    while (!stack.empty()) {
        Frame& f = stack.back();
        const FileWalk& walk = *tree_.walks[static_cast<size_t>(f.file)];
        if (f.next >= walk.met.size()) {
            stack.pop_back();
            continue;
        }
        const char* p = walk.met.data() + f.next;
        const auto m = takeMet<FileWalk::Met>(p);
        f.next = static_cast<size_t>(p - walk.met.data());
        if (m.key >= targets.size())
            targets.resize(std::max<size_t>(m.key + 1, 2 * targets.size()), FileWalk::kUnresolved);
        int32_t& target = targets[m.key];
        if (target == FileWalk::kUnresolved)
            target = locate(keyCls(keys, m.key), treePath(keyName(keys, m.key), reverse(keyCls(keys, m.key))));
        // Met again once taken in, it sets nothing off.
        if (target < 1 || !records_[static_cast<size_t>(target)]->processed) {
            Dependency d;
            d.tagClass = keyCls(keys, m.key);
            d.filename = keyName(keys, m.key);
            follow(target, d, m.times, stack);
        }
        // A program that is ending writes no map: the rest of the walk is not needed.
        if (platform::yieldThenStopRequested())
            return;
    }
}

void TagClosure::processFile(int32_t i) {
    std::vector<Frame> stack;
    if (openFile(i, stack))
        run(stack);
}

void TagClosure::select(const std::vector<std::string>& chosen) {
    for (const auto& path : chosen) {
        auto hit = tree_.byFilename.find(path);
        if (hit != tree_.byFilename.end() && !records_[static_cast<size_t>(hit->second)]->processed)
            processFile(hit->second);
        else if (auto bad = tree_.unreadable.find(path); bad != tree_.unreadable.end())
            reportUnreadable(bad->first, bad->second);
        if (platform::yieldThenStopRequested())
            return;
    }
}

} // namespace ostrel
