// The actions that move metas between the document and files or between two
// of its tags, and the imports that add tags. Each works on the document in
// memory; the map file changes only when it is saved. Every path made from a
// tag name goes through confineTagPath, and every text from a file or a tag
// is joined into messages, never used as a format.
#include <algorithm>
#include <new>
#include <unordered_set>

#include "platform/core/PathConfine.h"
#include "zindar/ExchangeFiles.h"
#include "zindar/FolderMaker.h"
#include "zindar/LoadingPanel.h"
#include "zindar/MyDocument.h"

namespace zindar {

namespace {

// Appends to the whole name instead of replacing the extension: "rifle.weap" gives
// "rifle.weap.ehmrf".
std::filesystem::path withRefsExtension(const std::filesystem::path& path) {
    std::filesystem::path p = path;
    p += ".ehmrf";
    return p;
}

// What follows the last dot of the last path component; empty without one.
std::string extensionOf(const std::filesystem::path& path) {
    // Only the last component is searched, so a dot in a folder name is never taken: "a.b/c" gives
    // "", and "x.tar.gz" gives "gz".
    std::string last = path.filename().string();
    size_t dot = last.rfind('.');
    return dot == std::string::npos ? std::string() : last.substr(dot + 1);
}

std::string lastNamePart(const std::string& name) {
    // Tag names use backslashes: "weapons\\rifle" gives "rifle", and a name without one is
    // returned whole.
    size_t slash = name.rfind('\\');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string exportName(const map_index& e, uint32_t cls) { return e.name + "." + classChars(cls); }

} // namespace

// Reports the missing selection itself, so callers only need to return on null.
Index* MyDocument::selectedEntry() {
    Index* e = tagSelect_.selectedEntry();
    if (!e)
        errorDialog("No tag selected.");
    return e;
}

bool MyDocument::mismatchWarning(const std::string& message) {
    Alert alert;
    alert.style = Alert::Style::Warning;
    alert.messageText = message;
    alert.informativeText = "Continuing may cause all sorts of glitches.";
    alert.buttons = {"Continue anyway", "Aah! Stop!"};
    alert.escapeButton = 1;
    // True only for "Continue anyway". Escape answers 1 and stops. With no alert handler installed
    // the answer is 0, so the action goes on.
    return controller_.runAlert(alert) == 0;
}

// --- exports

bool MyDocument::exportTo(bool withRefs) {
    Index* entry = selectedEntry();
    if (!entry)
        return false;
    map_index& e = entry->value();
    if (!e.meta)
        return errorDialog("That tag's meta is not stored in this file.");
    Panel panel;
    panel.kind = Panel::Kind::Save;
    panel.title = "Export";
    panel.nameFieldLabel = "Export meta:";
    // The save panel forces the class's extension and presets only the last part of the tag name.
    panel.requiredFileType = classChars(e.classCode());
    panel.nameFieldValue = lastNamePart(e.name);
    PanelAnswer answer = controller_.runPanel(panel);
    if (!answer.ok)
        return false;
    if (!writeFileAtomically(answer.path, e.meta->data()))
        return errorDialog("Failed to write that tag's data.");
    // The refs go beside the exported file at path plus ".ehmrf". Their result is not checked, and
    // the meta bytes are already written.
    if (withRefs)
        e.meta->writeRefsToFile(withRefsExtension(answer.path), controller_);
    return true;
}

void MyDocument::rawExport() { exportTo(false); }

void MyDocument::export_() { exportTo(true); }

namespace {

Panel folderPanel() {
    Panel panel;
    panel.kind = Panel::Kind::Open;
    panel.canChooseFiles = false;
    panel.canChooseDirectories = true;
    panel.canCreateDirectories = true;
    return panel;
}

Panel filePanel() {
    Panel panel;
    panel.kind = Panel::Kind::Open;
    return panel;
}

} // namespace

void MyDocument::recurseExport() {
    Index* entry = selectedEntry();
    if (!entry)
        return;
    PanelAnswer answer = controller_.runPanel(folderPanel());
    if (!answer.ok)
        return;
    // Post-increment: this export uses the current counter value, and the next export gets a fresh
    // one.
    const uint32_t exportID = searchid++;
    map_index& e = entry->value();
    // A tag without a meta writes nothing and shows no message.
    if (e.meta)
        e.meta->writeRecursive(answer.path, exportID, exportName(e, e.classCode()), tags, controller_);
}

void MyDocument::batchExport() {
    PanelAnswer answer = controller_.runPanel(folderPanel());
    if (!answer.ok)
        return;
    LoadingPanel& panel = controller_.getLoadingPanel();
    panel.setTitle("Exporting");
    panel.setAction("Exporting tag data.");
    panel.setProgress(0);
    panel.show();
    constexpr uint32_t kSbsp = 0x73627370;
    // Tags whose name and class give a file already written in this batch
    // are left out rather than written over it.
    std::unordered_set<std::string> written;
    written.reserve(index.size());
    std::string skipped;
    size_t skippedCount = 0;
    FolderMaker folders;
    const size_t n = index.size();
    for (size_t i = 0; i < n; ++i) {
        map_index& e = index[i]->value();
        // A tag's own meta if it has one. Otherwise, only for the kSbsp class, the document's
        // prefixmeta. Any other tag is skipped.
        Meta* meta = e.meta ? e.meta.get() : e.classCode() == kSbsp ? prefixmeta.get() : nullptr;
        if (meta) {
            std::string name = exportName(e, e.meta ? e.classCode() : kSbsp);
            platform::ConfinedPath confined = platform::confineTagPath(name, "");
            // The confined, normalized relative path is the duplicate key. A name that does not
            // confine is not recorded and goes straight to writeRecursive.
            if (confined.ok && !written.insert(confined.relative.lexically_normal().string()).second) {
                // Only the first 20 names are listed, but all of them are counted. Past 20, the
                // message ends with "\n...".
                if (skippedCount++ < 20)
                    skipped += "\n" + name;
            } else {
                // One FolderMaker is shared by the whole batch, so the folders it makes carry over
                // from tag to tag.
                meta->writeRecursive(answer.path, Meta::kSingleWrite, name, tags, controller_, &folders);
            }
        }
        // n is at least 1 inside the loop, so there is no division by zero; the last value set is
        // (n-1)/n.
        panel.setProgress(double(i) / double(n));
    }
    // Hidden before the summary dialog, so the dialog never shows with the panel still up.
    panel.hide();
    if (skippedCount)
        errorDialog(std::to_string(skippedCount) +
                    " tag(s) were not exported, as an earlier tag of the same name and class gave the same file:" +
                    skipped + (skippedCount > 20 ? "\n..." : ""));
}

// --- injects

bool MyDocument::injectFrom(bool withRefs) {
    Index* entry = selectedEntry();
    if (!entry)
        return false;
    PanelAnswer answer = controller_.runPanel(filePanel());
    if (!answer.ok)
        return false;
    map_index& e = entry->value();
    // A mismatch only warns; the user may go on. The file's last extension is compared with the
    // class's characters.
    if (extensionOf(answer.path) != classChars(e.classCode()) &&
        !mismatchWarning("That file's extension does not match the tag's."))
        return false;
    auto bytes = readWholeFile(answer.path);
    if (!bytes)
        return errorDialog("Couldn't open that file.");
    // Checked only after the file is read. A tag without a meta returns false without a message.
    if (!e.meta)
        return false;
    if (!withRefs) {
        // The markers found for the old bytes stay, but none may point past the new ones.
        e.meta->newData(*bytes);
        // Shows a message only when at least one marker was dropped.
        if (size_t dropped = e.meta->dropMarkersOutside())
            errorDialog(std::to_string(dropped) + " marker(s) lay outside the injected " +
                        std::to_string(bytes->size()) + " bytes and were dropped.");
        return true;
    }
    // The new bytes and their markers come in together or not at all.
    std::unique_ptr<Meta> fresh;
    try {
        fresh = Meta::fromBuffer(bytes->data(), uint32_t(bytes->size()));
    } catch (const std::bad_alloc&) {
        return errorDialog("Failed to allocate some memory!");
    }
    // The new meta keeps the old lastid, so identifiers handed out later follow on from the old
    // meta's.
    fresh->lastid = e.meta->lastid;
    // If the refs fail to load, `fresh` is discarded and the tag keeps its old meta unchanged.
    if (!fresh->loadRefs(withRefsExtension(answer.path), controller_))
        return false;
    e.meta = std::move(fresh);
    return true;
}

void MyDocument::unsafeInject() { injectFrom(false); }

void MyDocument::safeInject() { injectFrom(true); }

// --- swap and copy

std::pair<Index*, Index*> MyDocument::selectedPair() {
    // An empty pair means failure, and callers test only the first pointer.
    Index* a = selectedEntry();
    if (!a)
        return {};
    Index* b = swapDrawerTagSelect_.selectedEntry();
    if (!b) {
        errorDialog("No tag selected in the swap drawer.");
        return {};
    }
    // Different classes only warn; continuing is allowed.
    if (a->value().classCode() != b->value().classCode() &&
        !mismatchWarning("Those two tags do not have the same class."))
        return {};
    return {a, b};
}

void MyDocument::swapOffsets() {
    auto [a, b] = selectedPair();
    if (!a)
        return;
    // Only the metas change places; names, identifiers and classes stay with their entries.
    std::swap(a->value().meta, b->value().meta);
}

void MyDocument::copyMeta() {
    Alert confirm;
    confirm.style = Alert::Style::Warning;
    confirm.messageText = "Are you sure you want to replace the meta?";
    confirm.informativeText = "Back up the map, if you haven't already. The meta you selected in the swap drawer "
                              "will replace the meta you selected in the map window.";
    confirm.buttons = {"Yes!", "Aah! Stop!"};
    confirm.escapeButton = 1;
    // Anything but "Yes!" (index 0) stops. With no alert handler the answer is 0 and the copy goes
    // ahead. The question comes before the selection is checked.
    if (controller_.runAlert(confirm) != 0)
        return;
    auto [a, b] = selectedPair();
    if (!a)
        return;
    // Made before the former meta goes, which may be the very one copied.
    std::unique_ptr<Meta> copy = b->value().meta ? b->value().meta->copy() : nullptr;
    a->value().meta = std::move(copy);
}

// --- imports

void MyDocument::importMeta() {
    Panel panel = filePanel();
    PanelAnswer file = controller_.runPanel(panel);
    if (!file.ok)
        return;
    // The same panel is reused. Its folder is still empty, so runPanel starts it where the file
    // panel was confirmed.
    panel.canChooseFiles = false;
    panel.canChooseDirectories = true;
    panel.canCreateDirectories = true;
    PanelAnswer folder = controller_.runPanel(panel);
    if (!folder.ok)
        return;
    // The base is the folder the panel showed when confirmed, or the chosen path when the panel
    // reported no folder.
    importFromFile(file.path, folder.directory.empty() ? folder.path : folder.directory);
}

void MyDocument::importRecursive() {
    Panel panel = filePanel();
    PanelAnswer file = controller_.runPanel(panel);
    if (!file.ok)
        return;
    panel.canChooseFiles = false;
    panel.canChooseDirectories = true;
    panel.canCreateDirectories = true;
    PanelAnswer folder = controller_.runPanel(panel);
    if (!folder.ok)
        return;
    const std::filesystem::path base = folder.directory.empty() ? folder.path : folder.directory;
    // Imports the file, then follows its markers to files under the same base, starting at depth
    // 0.
    subImportRecursive(importFromFile(file.path, base), base, 0);
}

std::optional<std::string> MyDocument::pathFromPath(const std::filesystem::path& path,
                                                    const std::filesystem::path& base) {
    // Compared part by part after "." and ".." are resolved, so a file named
    // through ".." or merely sharing the folder's first letters is outside.
    const std::filesystem::path p = path.lexically_normal();
    // Appending "" adds a trailing separator that parent_path then removes, so "/t" and "/t/" both
    // give "/t".
    const std::filesystem::path b = (base / "").lexically_normal().parent_path();
    auto pi = p.begin();
    // Every base component must match in order. A path with fewer components runs out and counts
    // as outside.
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++pi)
        if (pi == p.end() || *pi != *bi)
            return std::nullopt;
    std::vector<std::string> parts;
    for (; pi != p.end(); ++pi) {
        std::string part = pi->string();
        // A leftover empty part (a trailing separator), "." or ".." refuses the path.
        if (part.empty() || part == "." || part == "..")
            return std::nullopt;
        parts.push_back(part);
    }
    if (parts.empty())
        return std::nullopt;
    // Only the last part loses its extension: base "/t" and path "/t/a/b.x.weap" give "a\\b.x".
    size_t dot = parts.back().rfind('.');
    if (dot != std::string::npos)
        parts.back().erase(dot);
    std::string name;
    for (size_t i = 0; i < parts.size(); ++i)
        name += (i ? "\\" : "") + parts[i];
    return name;
}

std::optional<std::filesystem::path> MyDocument::fsFromTag(uint32_t cls, const std::string& name,
                                                           std::string* error) {
    // The error text is copied out only when the caller asks for it.
    platform::ConfinedPath confined = platform::confineTagPath(name, "." + classChars(cls));
    if (!confined.ok) {
        if (error)
            *error = confined.error;
        return std::nullopt;
    }
    return confined.relative;
}

Index* MyDocument::importFromFile(const std::filesystem::path& path, const std::filesystem::path& base) {
    // A relative path is read as lying inside the base folder.
    const std::filesystem::path full = path.is_absolute() ? path : base / path;
    auto name = pathFromPath(full, base);
    if (!name) {
        errorDialog("The meta file " + full.string() + " does not lie inside the base folder " + base.string() +
                    ".");
        return nullptr;
    }
    auto bytes = readWholeFile(full);
    if (!bytes) {
        errorDialog("Failed to open the meta file: " + full.string());
        return nullptr;
    }
    return subImportFromFile(*name, full, *bytes);
}

void MyDocument::addToGroup(Index* entry, Tag* group) {
    // The lines below treat the last element of files as the new entry.
    group->addref(entry);
    // Into its place in the name order; among equal names after the others, as a stable sort puts it.
    auto& files = group->files();
    // The search stops before the last element. Example: names [a, c, c, d] plus a new c puts the
    // bound at d, and rotate gives [a, c, c, new c, d].
    auto at = std::upper_bound(files.begin(), files.end() - 1, entry,
                               [](const Index* a, const Index* b) { return a->value().name < b->value().name; });
    std::rotate(at, files.end() - 1, files.end());
}

Index* MyDocument::subImportFromFile(const std::string& name, const std::filesystem::path& path,
                                     std::span<const uint8_t> data) {
    // Class codes are four bytes; a shorter extension is padded with spaces,
    // as the game's own codes are ("snd ").
    const std::string ext = extensionOf(path);
    if (ext.empty()) {
        errorDialog("The meta file " + path.string() + " has no extension to give its class.");
        return nullptr;
    }
    // Past the largest identifier the counter would wrap into those in use;
    // 0xFFFFFFFF names no tag.
    const uint64_t next = uint64_t(biggestid) + kIdStep;
    if (next >= 0xFFFFFFFFu) {
        errorDialog("No identifier is left for another tag: the largest identifier of the map is already " +
                    std::to_string(biggestid) + ".");
        return nullptr;
    }
    std::unique_ptr<Index> entry;
    try {
        entry = std::make_unique<Index>();
        // Room is made before any state changes, so the push_back below cannot fail once
        // identifiers and groups have been touched.
        index.reserve(index.size() + 1);
    } catch (const std::bad_alloc&) {
        errorDialog("Failed to make room for another tag.");
        return nullptr;
    }
    map_index& e = entry->value();
    uint32_t code = 0;
    for (size_t i = 0; i < 4; ++i)
        code = code << 8 | uint8_t(i < ext.size() ? ext[i] : ' ');
    e.tagclass[0] = int32_t(code);
    e.tagclass[1] = e.tagclass[2] = -1;

    Tag* group = nullptr;
    for (const auto& t : tags)
        if (t->tag() == code) {
            group = t.get();
            break;
        }
    // The superclasses come from the group's first member. Without one they stay -1.
    if (group && !group->files().empty()) {
        e.tagclass[1] = group->files().front()->value().tagclass[1];
        e.tagclass[2] = group->files().front()->value().tagclass[2];
    } else {
        Alert alert;
        alert.style = Alert::Style::Warning;
        alert.messageText = "No tags of type " + classChars(code) + " already in the file.";
        alert.informativeText =
            "The tag superclasses will probably not be set correctly. This may cause unknown problems.";
        alert.buttons = {"OK"};
        controller_.runAlert(alert);
        // The warning shows for an empty group too, but a new group is made only when none exists.
        if (!group) {
            tags.push_back(Tag::objectify(code));
            group = tags.back().get();
            tagSelect_.reloadData();
            swapDrawerTagSelect_.reloadData();
        }
    }
    e.zeroes[0] = e.zeroes[1] = 0;
    biggestid = uint32_t(next);
    e.id = biggestid;
    e.name = name;
    // Zero offsets: the entry is not yet placed in the file.
    e.nameoff = e.fileoff = 0;
    try {
        e.meta = Meta::fromBuffer(data.data(), uint32_t(data.size()));
    } catch (const std::bad_alloc&) {
        errorDialog("Failed to make room for another tag.");
        return nullptr;
    }
    // The entry comes in only with its markers, so its bytes never meet others.
    if (!e.meta->loadRefs(withRefsExtension(path), controller_))
        return nullptr;
    // From here on nothing can fail. The entry joins the index, its group and the tag count
    // together.
    Index* added = entry.get();
    index.push_back(std::move(entry));
    addToGroup(added, group);
    index_header.tagcount += 1;
    tagSelect_.reloadItem(group);
    swapDrawerTagSelect_.reloadItem(group);
    // Reported as the front document so the info panel picks up the new tag count.
    controller_.newFrontWindow(this);
    return added;
}

bool MyDocument::isAlreadyLoaded(const NamedTag& marker) const { return marker.translate_ind(tags) != nullptr; }

void MyDocument::subImportRecursive(Index* entry, const std::filesystem::path& base, int32_t depth) {
    // A null entry (a failed import) ends its branch. Depth stops the descent after 16 nested
    // levels below the first file.
    if (!entry || depth > 16 || !entry->value().meta)
        return;
    const Meta& meta = *entry->value().meta;
    // A generic lambda, so both the reference list and the lone-id list are walked the same way.
    auto walk = [&](const auto& list) {
        for (const auto& m : list) {
            if (isAlreadyLoaded(m))
                continue;
            std::string error;
            auto relative = fsFromTag(m.tag(), m.name(), &error);
            if (!relative) {
                // One bad marker is reported and the walk goes on with the rest.
                errorDialog(error);
                continue;
            }
            // The confined path is relative, so importFromFile reads it under the same base.
            subImportRecursive(importFromFile(*relative, base), base, depth + 1);
        }
    };
    walk(meta.references());
    walk(meta.loneids());
}

} // namespace zindar
