#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/FileModes.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/FileReplace.h"
#include "platform/core/MapReplace.h"
#include "platform/core/LargeBuffer.h"
#include "platform/core/ProcessSignals.h"
#include "platform/core/ReadOpen.h"
#include "platform/core/SystemErrors.h"
#include "zindar/LoadingPanel.h"
#include "zindar/MyDocument.h"

namespace zindar {

std::optional<SaveLayout> SaveLayout::plan(uint64_t bspLength, std::span<const Entry> entries) {
    constexpr uint64_t kLimit = 0xFFFFFFFFu; // fileSize and every offset are 32-bit
    SaveLayout out;
    uint64_t at = sizeof(map_header) + bspLength;
    if (at > kLimit)
        return std::nullopt;
    out.indexOffset = uint32_t(at);
    at += sizeof(map_index_header) + uint64_t(sizeof(map_index_record)) * entries.size();
    if (at > kLimit)
        return std::nullopt;
    out.namesOffset = uint32_t(at);
    out.nameoff.reserve(entries.size());
    out.fileoff.reserve(entries.size());
    for (const Entry& e : entries) {
        out.nameoff.push_back(uint32_t(at));
        at += e.nameLength + 1;
        if (at > kLimit)
            return std::nullopt;
    }
    at = (at + 3) / 4 * 4;
    if (at > kLimit)
        return std::nullopt;
    out.metasOffset = uint32_t(at);
    for (const Entry& e : entries) {
        if (!e.metaLength) {
            out.fileoff.push_back(0);
            continue;
        }
        out.fileoff.push_back(uint32_t(at));
        at += *e.metaLength;
        if (at > kLimit)
            return std::nullopt;
    }
    out.total = uint32_t(at);
    // An empty meta takes no room; at the address of the next meta it would
    // be read back as that meta, so it points at the end of the file.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].metaLength == uint64_t(0))
            out.fileoff[i] = out.total;
    return out;
}

std::optional<MyDocument::PendingSave> MyDocument::planSave() {
    LoadingPanel& panel = controller_.getLoadingPanel();
    const uint32_t magic = index_header.magic;
    const size_t n = index.size();

    panel.setProgress(-1);
    panel.setTitle("Saving");
    panel.setAction("Updating filename offsets.");
    panel.show();

    std::vector<SaveLayout::Entry> sizes(n);
    for (size_t i = 0; i < n; ++i) {
        const map_index& e = index[i]->value();
        sizes[i].nameLength = e.name.size();
        if (e.meta)
            sizes[i].metaLength = e.meta->size();
    }
    auto layout = SaveLayout::plan(prefixmeta ? prefixmeta->size() : 0, sizes);
    panel.setAction("Updating meta offsets.");
    if (!layout) {
        errorDialog("The map would be larger than 4 GiB, more than a map file can address.");
        return std::nullopt;
    }
    // Address 0 marks an entry without meta, so no meta may land there.
    for (size_t i = 0; i < n; ++i)
        if (sizes[i].metaLength && layout->fileoff[i] + magic == 0) {
            errorDialog("The meta of the tag \"" + index[i]->value().name +
                        "\" would lie at address 0, which marks a tag without meta.");
            return std::nullopt;
        }

    PendingSave save;
    try {
        save.names.emplace(tags);
    } catch (const std::bad_alloc&) {
        errorDialog("Data allocation failed.");
        return std::nullopt;
    }

    // Every rewrite is checked before a byte is written, so a failure
    // leaves the document and the file as they were.
    panel.setAction("Repacking meta references.");
    for (size_t i = 0; i < n; ++i) {
        const map_index& e = index[i]->value();
        if (e.meta)
            if (auto missing = e.meta->unresolved(*save.names)) {
                errorDialog("Unresolved meta reference: \"" + *missing + "\"");
                return std::nullopt;
            }
        panel.setProgress(double(i) / double(n));
    }

    panel.setProgress(-1);
    panel.setAction("Repacking bsp references.");
    if (prefixmeta)
        if (auto missing = prefixmeta->unresolved(*save.names)) {
            errorDialog("Unresolved bsp reference: \"" + *missing + "\"");
            return std::nullopt;
        }
    save.layout = std::move(*layout);
    return save;
}

bool MyDocument::emitSave(const PendingSave& save, SaveOutput& out) {
    LoadingPanel& panel = controller_.getLoadingPanel();
    const SaveLayout& layout = save.layout;
    const uint32_t magic = index_header.magic;
    const size_t n = index.size();
    // Each meta is rewritten in its place in the output, not in the
    // document, which takes the same rewrite only once the save succeeded.
    auto put = [&](const Meta& meta, uint32_t address) {
        const std::span<const uint8_t> bytes = meta.bytesBeforeRepack();
        uint8_t* place = out.room(bytes.size());
        if (!place)
            return false;
        if (!bytes.empty())
            std::memcpy(place, bytes.data(), bytes.size());
        meta.repackInto({place, bytes.size()}, address, *save.names);
        return true;
    };

    panel.setAction("Writing header.");
    map_header h = header;
    h.fileSize = int32_t(layout.total);
    // The index goes where the layout put it, whatever the header held.
    h.offsetToIndex = int32_t(layout.indexOffset);
    swapHeader(h);
    uint8_t* place = out.room(sizeof h);
    if (!place)
        return false;
    std::memcpy(place, &h, sizeof h);

    panel.setAction("Writing bsp.");
    if (prefixmeta && !put(*prefixmeta, magic + kBspStart))
        return false;

    panel.setAction("Writing Index header.");
    map_index_header ih = index_header;
    ih.magic = magic + layout.indexOffset + uint32_t(sizeof(map_index_header));
    ih.tagcount = int32_t(n);
    swapIndexHeader(ih);
    if (!(place = out.room(sizeof ih)))
        return false;
    std::memcpy(place, &ih, sizeof ih);

    panel.setAction("Writing the Index.");
    for (size_t i = 0; i < n; ++i) {
        map_index_record r = index[i]->value();
        r.nameoff = layout.nameoff[i] + magic;
        r.fileoff = index[i]->value().meta ? layout.fileoff[i] + magic : 0;
        swapIndex(r);
        if (!(place = out.room(sizeof r)))
            return false;
        std::memcpy(place, &r, sizeof r);
    }

    panel.setAction("Writing filenames.");
    uint64_t at = layout.namesOffset;
    for (size_t i = 0; i < n; ++i) {
        const std::string& name = index[i]->value().name;
        if (!(place = out.room(name.size() + 1)))
            return false;
        std::memcpy(place, name.data(), name.size()); // the NUL is already 0
        at += name.size() + 1;
    }
    if (!out.room(layout.metasOffset - at)) // zeros up to the first meta
        return false;

    panel.setAction("Writing tag data.");
    for (size_t i = 0; i < n; ++i) {
        const map_index& e = index[i]->value();
        if (e.meta && !put(*e.meta, layout.fileoff[i] + magic))
            return false;
    }
    return true;
}

void MyDocument::commitSave(const PendingSave& save) {
    const uint32_t magic = index_header.magic;
    header.fileSize = int32_t(save.layout.total);
    index_header.tagcount = int32_t(index.size());
    for (size_t i = 0; i < index.size(); ++i) {
        map_index& e = index[i]->value();
        e.nameoff = save.layout.nameoff[i] + magic;
        e.fileoff = e.meta ? save.layout.fileoff[i] + magic : 0;
        // The same rewrite as in the file, which succeeded with these very tags.
        if (e.meta)
            e.meta->repackAfterSave(e.fileoff, *save.names, tags);
    }
    if (prefixmeta)
        prefixmeta->repackAfterSave(magic + kBspStart, *save.names, tags);
}

namespace {

// The whole file in memory, at the length the layout gave it.
class BytesOutput : public MyDocument::SaveOutput {
public:
    explicit BytesOutput(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    uint8_t* room(size_t n) override {
        const size_t at = bytes_.size();
        bytes_.resize(at + n);
        return bytes_.data() + at;
    }

private:
    std::vector<uint8_t>& bytes_;
};

} // namespace

std::optional<std::vector<uint8_t>> MyDocument::dataRepresentationOfType(std::string_view) {
    auto save = planSave();
    if (!save)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    try {
        bytes.reserve(save->layout.total);
    } catch (const std::bad_alloc&) {
        errorDialog("Data allocation failed.");
        return std::nullopt;
    }
    BytesOutput out(bytes);
    emitSave(*save, out);
    controller_.getLoadingPanel().hide();
    commitSave(*save);
    return bytes;
}

namespace {

std::string systemError(const std::string& what) { return what + platform::systemErrorText(errno); }

// Named as given: a name that is not UTF-8 is not the twin whose name Qt would show.
std::string cannotRead(const std::filesystem::path& path, int error) {
    return "Couldn't read the file \u201C" + path.string() + "\u201D: " + platform::systemErrorText(error);
}

// The file written in pieces from one buffer, reused from piece to piece:
// a whole map built in fresh memory first would cost a page fault per 4 KiB.
class FileOutput : public MyDocument::SaveOutput {
public:
    static constexpr size_t kPiece = size_t(1) << 20;
    FileOutput() : buffer_(kPiece) {}
    platform::BinaryStream* out = nullptr;
    // Every byte written to the copy, for its note.
    platform::FileNote::Digest written;
    uint8_t* room(size_t n) override {
        if (failed_)
            return nullptr;
        if (used_ + n > buffer_.size()) {
            if (!flush())
                return nullptr;
            if (n > buffer_.size()) {
                try {
                    buffer_.resize(n);
                } catch (const std::bad_alloc&) {
                    errno = ENOMEM;
                    failed_ = true;
                    return nullptr;
                }
            }
        }
        uint8_t* at = buffer_.data() + used_;
        std::memset(at, 0, n);
        used_ += n;
        return at;
    }
    bool flush() {
        if (failed_)
            return false;
        // The save hands nothing to the event loop: a stop is seen here, once a piece.
        if (platform::stopRequested()) {
            errno = EINTR;
            failed_ = true;
            return false;
        }
        errno = 0;
        out->writeThrough(buffer_.data(), used_);
        written.add(buffer_.data(), used_);
        failed_ = out->writeFailed();
        if (failed_ && !errno)
            errno = EIO;
        used_ = 0;
        return !failed_;
    }

private:
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
    bool failed_ = false;
};

// What kNotedWords notes of the file, from the bytes the program read of it
// or wrote to it: the file is not read again for its note.
platform::FileNote notedAsRead(platform::FileNote stamped, const uint8_t* bytes, size_t n) {
    platform::FileNote::Digest digest;
    digest.add(bytes, n);
    stamped.holdDigest(digest);
    return stamped;
}

platform::FileNote notedAsWritten(platform::BinaryStream& stream, const platform::FileNote::Digest& written) {
    platform::FileNote note = stream.note();
    note.holdDigest(written);
    return note;
}

} // namespace

bool MyDocument::readFromFile(const std::filesystem::path& path) {
    // Read once; the metas stay slices of these bytes until they change.
    std::shared_ptr<platform::LargeBuffer> buffer;
    {
        int error = 0;
        int64_t length = 0;
        const int fd = platform::openRegular(path, O_RDONLY, &error, &length);
        if (fd < 0)
            return errorDialog(cannotRead(path, error));
        // Stamped before the read, so that a change during it shows.
        platform::FileNote note = platform::FileNote::take(fd);
        // Every offset of the format is 32 bits wide: refuse before reading it all.
        if (uint64_t(length) > 0xFFFFFFFFu) {
            ::close(fd);
            return errorDialog("That file is larger than 4 GiB, more than a map file can address.");
        }
        buffer = platform::LargeBuffer::make(size_t(length));
        if (!buffer) {
            ::close(fd);
            errno = ENOMEM;
            return errorDialog(cannotRead(path, errno));
        }
        size_t got = 0;
        while (got < buffer->size()) {
            ssize_t r = ::read(fd, buffer->data() + got, buffer->size() - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += size_t(r);
        }
        bool failed = got < buffer->size();
        std::string message = failed ? cannotRead(path, errno) : std::string();
        ::close(fd);
        noteFile(path, notedAsRead(std::move(note), buffer->data(), got));
        if (failed)
            return errorDialog(message);
    }
    loadOwner_ = buffer;
    bool loaded = loadDataRepresentation({buffer->data(), buffer->size()}, path.extension().string());
    loadOwner_.reset();
    return loaded;
}

std::filesystem::path MyDocument::backupPath(const std::filesystem::path& path) {
    std::filesystem::path b = path;
    b.replace_filename(path.stem().string() + "~" + path.extension().string());
    return b;
}

namespace {

// Whatever stands at the backup's name stays as it was; the user is told what it is.
std::string backupFailure(const std::filesystem::path& backup, int error) {
    const std::string lead = "Couldn't keep a backup of the file: \u201C" + backup.filename().string() + "\u201D ";
    switch (platform::backupBlockedBy(backup, error)) {
    case platform::BackupBlock::Folder:
        return lead + "is a folder.";
    case platform::BackupBlock::AnotherUsersFile:
        return lead + "belongs to another user in a shared folder, where only its owner may replace it.";
    case platform::BackupBlock::None:
        break;
    }
    return "Couldn't keep a backup of the file: " + platform::systemErrorText(error);
}

std::string sharedRefusal(const std::filesystem::path& file) {
    return "Couldn't write the file: \u201C" + file.filename().string() +
           "\u201D belongs to another user in a shared folder, where only its owner may replace it.";
}

// The words for the step that stopped a save.
std::string saveFailure(const platform::MapReplaced& r) {
    switch (r.failed) {
    case platform::MapStep::FollowLink:
        if (r.error) {
            errno = r.error;
            return systemError("Couldn't write the file: ");
        }
        return "Couldn't write the file: \u201C" + r.at.filename().string() +
               "\u201D is a link that belongs to another user in a shared folder, where such a link is not followed.";
    case platform::MapStep::ReadOnly:
        return "Couldn't write the file: " + r.readOnly;
    case platform::MapStep::AnotherUsers:
        return sharedRefusal(r.at);
    case platform::MapStep::Backup:
        return backupFailure(r.at, r.error);
    case platform::MapStep::Create:
    case platform::MapStep::Write:
    case platform::MapStep::Rename:
    case platform::MapStep::Stopped:
    case platform::MapStep::Changed:
    case platform::MapStep::None:
        break;
    }
    errno = r.error ? r.error : EIO;
    return systemError("Couldn't write the file: ");
}

} // namespace

// A save through a symbolic link writes the map it names (through links to
// links), so the link stays a link and the map, wherever it lies, gets the
// new bytes (platform/core/MapReplace.h).
bool MyDocument::writeToFile(const std::filesystem::path& requested) {
    const auto replaceable = mayReplaceFile(requested);
    if (!replaceable)
        return false;
    auto save = planSave();
    if (!save)
        return false;
    std::optional<FileOutput> out;
    try {
        out.emplace();
    } catch (const std::bad_alloc&) {
        return errorDialog("Data allocation failed.");
    }
    platform::MapCopy copy;
    copy.write = [&](platform::BinaryStream& stream) {
        out->out = &stream;
        return emitSave(*save, *out) && out->flush();
    };
    copy.note = [&](platform::BinaryStream& stream) { return notedAsWritten(stream, out->written); };
    copy.backupOf = [](const std::filesystem::path& file) { return backupPath(file); };
    copy.mayStillReplace = [&] { return mayStillReplaceFile(requested, *replaceable); };
    platform::MapReplaced r = platform::replaceMap(requested, copy);
    // Stopped, the map stays as it was and nothing is asked: the program is
    // ending. Refused on the second look, the user has answered already.
    if (r.failed == platform::MapStep::Changed || (!r.ok() && platform::stopRequested()))
        return false;
    if (!r.ok())
        return errorDialog(saveFailure(r));
    controller_.getLoadingPanel().hide();
    commitSave(*save);
    noteFile(r.file, std::move(r.written));
    return true;
}

} // namespace zindar
