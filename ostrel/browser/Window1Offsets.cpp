// Meta offsets: entering one in the meta field, exchanging two with "Swap",
// and writing them all into the map's tag index with "Save Offsets".
#include "ostrel/browser/Window1.h"

#include "ostrel/browser/swapSheet.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/FileReplace.h"
#include "platform/core/Runtime.h"
#include "platform/ui/Modal.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

using HexToDecimal::listboxParent;
namespace fs = std::filesystem;

namespace {

// Tries for removing a stale temporary copy and for creating a new one.
constexpr int kTries = 50;
const std::string kTempSuffix = ".oStrel.\u221E\u221E\u221E";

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
        platform::warningBox(lastSaveError);
    else
        platform::ui::WarningBox("The offsets could not be saved: " + lastSaveError);
}

// The map is never changed in place: a full copy with fresh entries is
// written beside it and flushed, the map's current file becomes the backup,
// and only then does the copy take the map's name. The entries and the magic
// come from this window's own map, never from the program-wide tables, which
// a rebuild may have filled with another map's tags.
std::string Window1::saveOffsets() {
    if (!myMap || !myMap->exists() || !myRealMap || !myRealMap->fileHeader)
        return {};
    BusyScope busy(busy_);
    const fs::path mapPath = myMap->path();
    const std::string name = myMap->name();
    const platform::FolderItem folder = myMap->parent();
    struct stat mapStat {};
    if (::stat(mapPath.c_str(), &mapStat) != 0)
        return "the map could not be found.";
    if (std::string readOnly = platform::readOnlyNote(mapPath); !readOnly.empty())
        return readOnly;
    // Neither the copy nor the backup's link could replace or leave it then.
    if (!platform::mayReplace(mapPath))
        return "\u201C" + name + "\u201D belongs to another user in a shared folder, where only its owner may replace it.";

    auto in = myMap->openAsBinaryFile(false);
    if (!in)
        return "the map could not be opened for reading.";
    in->littleEndian = true;

    const auto temp = folder.child(name + kTempSuffix);
    if (!temp)
        return "no temporary copy can be made beside the map.";
    for (int i = 0; i < kTries && temp->exists(); ++i) {
        temp->remove();
        platform::yieldToEventLoop();
    }
    if (temp->exists())
        return "an old temporary copy beside the map could not be deleted.";
    std::shared_ptr<platform::BinaryStream> out;
    for (int i = 0; i < kTries && !out; ++i) {
        out = platform::createToReplace(temp->path(), mapPath);
        if (!out)
            platform::yieldToEventLoop();
    }
    if (!out)
        return "the temporary copy could not be created.";
    out->littleEndian = true;

    auto fail = [&](const std::string& why) {
        out.reset();
        temp->remove();
        return why;
    };

    const auto& tags = myRealMap->tags;
    const int64_t count = tags.empty() ? 0 : static_cast<int64_t>(tags.size()) - 1;
    const int64_t length = in->length();
    in->setPosition(0);
    const std::string head = in->read(16);
    const uint32_t indexOffset = in->readUInt32();
    if (in->shortRead() || indexOffset < 20 ||
        indexOffset != static_cast<uint32_t>(myRealMap->fileHeader->offset_to_index_decomp) ||
        static_cast<int64_t>(indexOffset) + 40 + 32 * count > length)
        return fail("the map on disk no longer matches the map that was loaded.");

    out->write(head);
    out->writeUInt32(indexOffset);
    if (!copyBytes(*in, *out, static_cast<int64_t>(indexOffset) - 20 + 40))
        return fail("the map could not be read.");

    const double mapMagic = myRealMap->intMagic;
    for (int64_t i = 1; i <= count; ++i) {
        const auto& t = tags[static_cast<size_t>(i)];
        if (!t)
            return fail("a tag of the map is missing.");
        out->writeUInt32(classWord(t->classA));
        out->writeUInt32(classWord(t->classB));
        out->writeUInt32(classWord(t->classC));
        out->writeInt32(toInt32(t->ident));
        out->writeInt32(toInt32(t->stringOffset + mapMagic));
        out->writeInt32(t->classA == "sbsp" ? 0 : toInt32(t->offset + mapMagic));
        out->writeInt32(0);
        out->writeInt32(0);
        in->setPosition(in->position() + 32);
        platform::yieldToEventLoop();
    }
    if (!copyBytes(*in, *out, length - in->position()))
        return fail("the map could not be read.");
    if (out->writeFailed() || !out->flush(true) || out->length() != length)
        return fail("the copy could not be written whole.");
    platform::FileNote written = Map::noteOf(*out);
    if (!out->close())
        return fail("the copy could not be written whole.");
    out.reset();
    in.reset();

    // Another program may have saved the map while the copy handed control
    // over; the copy would undo that save. What is left between this look and
    // the rename is a moment with no hand-over, and the rename is one step.
    if (myRealMap->changedOnDisk())
        return fail(changedOnDiskMessage(*myRealMap));
    // The backup is made beside the map and then renamed into place, so the
    // map and its backup are each whole at every moment.
    const fs::path backup = mapPath.string() + ".bak";
    int backupError = 0;
    if (!platform::keepBackup(mapPath, backup, &backupError))
        return fail(backupFailure(backup, backupError));
    if (!platform::renameFile(temp->path(), mapPath))
        return fail("the copy could not take the map's name.");

    myMap = platform::FolderItem(mapPath);
    myRealMap->file = *myMap;
    myRealMap->noteOnDisk(std::move(written)); // Ostrel's own write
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
