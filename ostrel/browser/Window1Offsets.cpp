// Meta offsets: entering one in the meta field, exchanging two with "Swap",
// and writing them all into the map's tag index with "Save Offsets".
#include "ostrel/browser/Window1.h"

#include "ostrel/browser/swapSheet.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/FileReplace.h"
#include "platform/core/MapReplace.h"
#include "platform/core/ReadOpen.h"
#include "platform/core/SystemErrors.h"
#include "platform/core/Runtime.h"
#include "platform/ui/Modal.h"

#include <filesystem>
#include <system_error>
#include <utility>


namespace ostrel {

using HexToDecimal::listboxParent;
namespace fs = std::filesystem;

namespace {

bool copyBytes(platform::BinaryStream& in, platform::BinaryStream& out, int64_t count) {
    constexpr int64_t kChunk = 1 << 20;
    while (count > 0) {
        const auto n = static_cast<size_t>(std::min(count, kChunk));
        const std::string bytes = in.read(n);
        if (bytes.size() != n)
            return false;
        out.write(bytes);
        count -= static_cast<int64_t>(n);
        platform::yieldToEventLoop();
    }
    return !out.writeFailed();
}

// Whatever stands at the backup's name stays as it was; the user is told what it is.
std::string backupFailure(const fs::path& backup, int error) {
    const std::string name = "the backup \u201C" + backup.filename().string() + "\u201D ";
    switch (platform::backupBlockedBy(backup, error)) {
    case platform::BackupBlock::Folder:
        return name + "is a folder.";
    case platform::BackupBlock::AnotherUsersFile:
        return name + "belongs to another user in a shared folder, where only its owner may replace it.";
    case platform::BackupBlock::None:
        break;
    }
    return "the backup of the map could not be made.";
}

uint32_t classWord(const std::string& code) {
    const int32_t v = HexToDecimal::StringtoInt(code);
    return v == 0x7FFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// The map's bytes with every tag entry rebuilt from `map`'s tags; empty, or
// why not.
std::string writeWithOffsets(const fs::path& mapPath, const Map& map, platform::BinaryStream& out) {
    int error = 0;
    auto in = platform::BinaryStream::open(mapPath, false, &error);
    if (!in)
        return platform::openRefusal(mapPath, error);
    in->littleEndian = true;
    out.littleEndian = true;

    const auto& tags = map.tags;
    const int64_t count = tags.empty() ? 0 : static_cast<int64_t>(tags.size()) - 1;
    const int64_t length = in->length();
    in->setPosition(0);
    const std::string head = in->read(16);
    const uint32_t indexOffset = in->readUInt32();
    if (in->shortRead() || indexOffset < 20 ||
        indexOffset != static_cast<uint32_t>(map.fileHeader->offset_to_index_decomp) ||
        static_cast<int64_t>(indexOffset) + 40 + 32 * count > length)
        return "the map on disk no longer matches the map that was loaded.";

    out.write(head);
    out.writeUInt32(indexOffset);
    if (!copyBytes(*in, out, static_cast<int64_t>(indexOffset) - 20 + 40))
        return "the map could not be read.";

    const double mapMagic = map.intMagic;
    for (int64_t i = 1; i <= count; ++i) {
        const auto& t = tags[static_cast<size_t>(i)];
        if (!t)
            return "a tag of the map is missing.";
        out.writeUInt32(classWord(t->classA));
        out.writeUInt32(classWord(t->classB));
        out.writeUInt32(classWord(t->classC));
        out.writeInt32(toInt32(t->ident));
        out.writeInt32(toInt32(t->stringOffset + mapMagic));
        out.writeInt32(t->classA == "sbsp" ? 0 : toInt32(t->offset + mapMagic));
        out.writeInt32(0);
        out.writeInt32(0);
        in->setPosition(in->position() + 32);
        platform::yieldToEventLoop();
    }
    if (!copyBytes(*in, out, length - in->position()))
        return "the map could not be read.";
    if (out.writeFailed() || !out.flush() || out.length() != length)
        return "the copy could not be written whole.";
    return {};
}

std::string sharedRefusal(const fs::path& file) {
    return "\u201C" + file.filename().string() +
           "\u201D belongs to another user in a shared folder, where only its owner may replace it.";
}

// The words for the step that stopped a replacement; `why` is the copy's own
// reason, `changed` those for a map changed on disk.
std::string replaceFailure(const platform::MapReplaced& r, const std::string& why, const std::string& changed) {
    switch (r.failed) {
    case platform::MapStep::FollowLink:
        if (r.error)
            return "the link to the map could not be followed: " + platform::systemErrorText(r.error) + ".";
        return "\u201C" + r.at.filename().string() +
               "\u201D is a link that belongs to another user in a shared folder, where such a link is not followed.";
    case platform::MapStep::ReadOnly:
        return r.readOnly;
    case platform::MapStep::AnotherUsers:
        // Neither the copy nor the backup's link could replace or leave it then.
        return r.at == r.file ? sharedRefusal(r.file) : "the backup " + sharedRefusal(r.at);
    case platform::MapStep::Create:
        return "the temporary copy could not be created.";
    case platform::MapStep::Write:
        return why.empty() ? "the copy could not be written whole." : why;
    case platform::MapStep::Changed:
        return changed;
    case platform::MapStep::Backup:
        return backupFailure(r.at, r.error);
    case platform::MapStep::Rename:
    case platform::MapStep::Stopped:
    case platform::MapStep::None:
        break;
    }
    return "the copy could not take the map's name.";
}

} // namespace

bool Window1::metatext_KeyDown(const std::string& key) {
    if (key != "\r" && key != "\x03")
        return false;
    // An offset changed while "Save Offsets" writes the entries would split the index.
    if (busy_) {
        platform::beep();
        return true;
    }
    std::string text = metatext->text();
    if (text.size() < 8) {
        text = HexToDecimal::multiConcat("0", static_cast<int32_t>(8 - text.size())) + text;
        metatext->setText(text);
    }
    if (auto t = currentTag())
        t->offset = HexToDecimal::hexToDecimal(text);
    return false;
}

void Window1::PushButton2_Action() {
    if (busy_) {
        platform::beep();
        return;
    }
    if (myRealMap && refusedAsChanged(*myRealMap)) {
        lastSaveError = changedOnDiskMessage(*myRealMap);
        return;
    }
    lastSaveError = saveOffsets();
    if (lastSaveError.empty())
        return;
    // Changed while the copy was written: said as when it had changed before.
    if (myRealMap && lastSaveError == changedOnDiskMessage(*myRealMap))
        tellChangedOnDisk(*myRealMap);
    else
        platform::ui::WarningBox("The offsets could not be saved: " + lastSaveError);
}

// The map is never changed in place: a full copy with fresh entries is
// written beside it and flushed, the map's current file becomes the backup,
// and only then does the copy take the map's name (platform/core/MapReplace.h).
// The entries and the magic come from this window's own map, never from the
// program-wide tables, which a rebuild may have filled with another map's tags.
std::string Window1::saveOffsets() {
    if (!myMap || !myRealMap || !myRealMap->fileHeader)
        return {};
    BusyScope busy(busy_);
    const fs::path mapPath = myMap->path();
    if (!myMap->exists())
        return "\u201C" + myMap->name() + "\u201D could not be found.";

    std::string why; // the copy's own reason, where it was not written
    platform::MapCopy copy;
    copy.write = [&](platform::BinaryStream& out) {
        why = writeWithOffsets(mapPath, *myRealMap, out);
        return why.empty();
    };
    copy.note = [](platform::BinaryStream& out) { return Map::noteOf(out); };
    copy.copyAt = [](const fs::path& file) { return fs::path(file.string() + ".oStrel.\u221E\u221E\u221E"); };
    copy.backupOf = [](const fs::path& file) { return fs::path(file.string() + ".bak"); };
    copy.mayStillReplace = [&] { return !myRealMap->changedOnDisk(); };
    // Copied from the map as it stands: a change anywhere in it while the copy is made is lost with it.
    copy.copiesTheMap = true;
    // A short write: stopped, it would lose the offsets entered.
    copy.endsOnStop = false;
    platform::MapReplaced replaced = platform::replaceMap(mapPath, copy);
    if (!replaced.ok())
        return replaceFailure(replaced, why, changedOnDiskMessage(*myRealMap));

    // A link keeps its name: the map it names holds the new bytes.
    myMap = platform::FolderItem(mapPath);
    myRealMap->file = *myMap;
    myRealMap->noteOnDisk(std::move(replaced.written)); // Ostrel's own write
    return {};
}

void Window1::PushButton3_Action() {
    if (busy_) {
        platform::beep();
        return;
    }
    const int32_t selected = ListBox1->ListIndex();
    if (selected < 0 || selected >= ListBox1->ListCount() || !ListBox1->Cell(selected, 1).empty())
        return;
    BusyScope busy(busy_);
    class swapSheet& sheet = swapSheet();
    sheet.lookingFor = ListBox1->Cell(listboxParent(*ListBox1, selected), 0);
    sheet.tags = myTagDict;
    // A sheet closed without a choice must not bring back an earlier partner.
    sheet.returnedOffset = nullptr;
    platform::ui::showSheet(sheet, *this);

    const auto partner = sheet.returnedOffset;
    sheet.returnedOffset = nullptr;
    const auto t = currentTag();
    if (!partner || !t || !ownsTag(partner))
        return;
    const int32_t saved = toInt32(t->offset);
    t->offset = partner->offset;
    partner->offset = saved;
    const auto word = static_cast<uint32_t>(toInt32(t->offset));
    metatext->setText(HexToDecimal::properHexZeroes(HexToDecimal::hexForm(word)));
    platform::ui::MsgBox("Successfully Swapped.");
}

bool Window1::ownsTag(const std::shared_ptr<Tag>& t) const {
    if (!myTagDict || !t)
        return false;
    const auto byClass = myTagDict->find(t->classA);
    if (byClass == myTagDict->end() || !byClass->second)
        return false;
    const auto byName = byClass->second->find(t->name);
    return byName != byClass->second->end() && byName->second == t;
}

} // namespace ostrel
