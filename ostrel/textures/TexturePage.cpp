/*
 * Reads a bitmap tag's header and image records from the map, and each image's pixel bytes from
 * bitmaps.map beside it, into BitmGlobals, publishing them only if no later read has started
 * meanwhile. Every offset and length taken from either file is checked against that file's length
 * before it is used, and a bad one is reported as damage. Export writes a DDS header and the
 * buffered bytes to a temporary file, then renames it over the target. Import checks the DDS file,
 * both target files and the record's place before it writes the record into the map, then the
 * pixel bytes into bitmaps.map. Preview decoding hands each format's top level to its decoder.
 */
#include "ostrel/textures/TexturePage.h"

#include "ostrel/mapfile/HexToDecimal.h"
#include "ostrel/mapfile/Map.h"
#include "ostrel/textures/DdsHeader.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/FileReplace.h"
#include "platform/core/Runtime.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace ostrel::TexturePage {

namespace {

// Counts reads, so that one overtaken while it yields knows it.
uint64_t gReads = 0;

// The message readBitmapTag gives when bitmaps.map is missing.
const char* const kNoBitmapsMap = "Please make sure your bitmaps.map file is in the same folder as the map.";

// Non-finite values and values beyond ±9e18 give -1, which inside() rejects; otherwise the
// fraction is dropped toward zero: 1234.9 gives 1234 and -0.5 gives 0.
int64_t truncated(double d) {
    if (!std::isfinite(d))
        return -1;
    d = std::trunc(d);
    if (d < -9.0e18 || d > 9.0e18)
        return -1;
    return static_cast<int64_t>(d);
}

// True when [at, at + n) lies inside a file of `length` bytes.
bool inside(int64_t at, int64_t n, int64_t length) { return at >= 0 && n >= 0 && at <= length && n <= length - at; }

std::optional<platform::FolderItem> bitmapsMapBeside(const platform::FolderItem& map) {
    return map.parent().child("bitmaps.map");
}

// E.g. "3: 256x128".
std::string rowText(int k, const bitmsecondstruct& r) {
    return std::to_string(k) + ": " + std::to_string(r.width) + "x" + std::to_string(r.height);
}

} // namespace

// Codes without an entry, such as 4, 5, 7, 12 and 13, give "Unknown".
std::string formatIntToString(int32_t format) {
    switch (format) {
    case 0: return "A8";
    case 1: return "Y8";
    case 2: return "AY8";
    case 3: return "A8Y8";
    case 6: return "R5G6B5";
    case 8: return "A1R5G5B5";
    case 9: return "A4R4G4B4";
    case 10: return "X8R8G8B8";
    case 11: return "A8R8G8B8";
    case 14: return "DXT1";
    case 15: return "DXT2/DXT3";
    case 16: return "DXT4/DXT5";
    case 17: return "P8";
    default: return "Unknown";
    }
}

TagRead readBitmapTag(const platform::FolderItem& map, const Tag& t, double magic) {
    TagRead result;
    if (t.classA != "bitm")
        return result;
    auto in = map.openAsBinaryFile(false);
    if (!in)
        return result;
    in->littleEndian = true;
    // This read's number. Any read started later increments gReads, and finish then discards this
    // read instead of publishing it.
    const uint64_t me = ++gReads;
    const int64_t mapLength = in->length();

    // What the tag turns out to hold; the module state takes it only at the end.
    auto header = std::make_shared<bitmapheaderstruct>();
    // Slot 0 stays null; images are numbered from 1.
    std::vector<std::shared_ptr<bitmsecondstruct>> second(1);
    std::vector<std::shared_ptr<bitmbufferstruct>> buffers(1);
    // Publishes header and arrays to BitmGlobals only while this is still the latest read;
    // otherwise returns a fresh result marked superseded.
    auto finish = [&](std::string message) {
        if (me != gReads) {
            result = TagRead{};
            result.superseded = true;
            return result;
        }
        BitmGlobals::header = header;
        BitmGlobals::second = std::move(second);
        BitmGlobals::binBuffer = std::move(buffers);
        result.replaced = true;
        result.message = std::move(message);
        return result;
    };
    // Even damage publishes, with one null slot and no rows, so the previous tag's images do not
    // stay listed.
    auto damaged = [&](std::string why) {
        second.assign(1, nullptr);
        buffers.assign(1, nullptr);
        result.rows.clear();
        return finish("This bitmap tag is damaged: " + why);
    };

    const int64_t metaOffset = truncated(t.offset);
    if (!inside(metaOffset, bitmapheaderstruct::kSize, mapLength)) {
        header = std::make_shared<bitmapheaderstruct>();
        return damaged("its header lies outside the map.");
    }
    in->setPosition(metaOffset);
    header->readStruct(in.get());
    BitmGlobals::readfirststruct(in.get());
    // offset_to_second is an address in the map; subtracting magic gives its file offset.
    const int64_t first = truncated(double(header->offset_to_second) - magic);
    const int64_t count = std::max<int32_t>(header->imageCount, 0);
    // count comes from an int32, so count * kSize fits in 64 bits.
    if (count > 0 && !inside(first, count * bitmsecondstruct::kSize, mapLength))
        return damaged("its image records lie outside the map.");
    // With no images, first may be negative; the clamp keeps setPosition at 0 or above.
    in->setPosition(std::max<int64_t>(first, 0));
    // Bounded now: every record has its 48 bytes in the map.
    second.assign(static_cast<size_t>(count) + 1, nullptr);
    buffers.assign(static_cast<size_t>(count) + 1, nullptr);

    const auto bitmapsItem = bitmapsMapBeside(map);
    // Without a bitmaps.map item, the header and empty slots are published without a message.
    if (!bitmapsItem)
        return finish({});
    if (!bitmapsItem->exists())
        return finish(kNoBitmapsMap);
    auto pixels = bitmapsItem->openAsBinaryFile(false);
    if (!pixels)
        return finish("The bitmaps.map file could not be opened.");
    const int64_t pixelsLength = pixels->length();

    for (int64_t k = 1; k <= count; ++k) {
        auto rec = std::make_shared<bitmsecondstruct>();
        // Where this record sits in the map; injectTexture later writes the record back there.
        rec->myOffset = static_cast<double>(in->position());
        rec->readStruct(in.get());
        // The record's pixel range is checked against bitmaps.map before any byte is read.
        if (!inside(rec->offset, rec->size, pixelsLength))
            return damaged("the pixel data of image " + std::to_string(k) + " lies outside bitmaps.map.");
        pixels->setPosition(rec->offset);
        auto buffer = std::make_shared<bitmbufferstruct>();
        buffer->bin = pixels->read(static_cast<size_t>(rec->size));
        second[static_cast<size_t>(k)] = rec;
        buffers[static_cast<size_t>(k)] = buffer;
        result.rows.push_back(rowText(static_cast<int>(k), *rec));
        platform::yieldToEventLoop();
        // Overtaken while yielding: finish discards this read.
        if (me != gReads)
            return finish({});
    }
    return finish({});
}

std::string proposedName(const Tag& t, int row) {
    // E.g. name "a\b\c" and row 0 give "c.1.dds".
    return HexToDecimal::lastField(t.name, "\\") + "." + std::to_string(row + 1) + ".dds";
}

std::string extractTexture(const bitmsecondstruct& rec, const bitmbufferstruct& buffer, const platform::FolderItem& to) {
    const std::string failed = "The DDS file could not be written.";
    if (!to.valid())
        return failed;
    ddsheaderstruct header;
    header.generate(rec);
    // Written beside the target under a name of its own, never through a link.
    auto temp = platform::createBeside(to.path());
    if (!temp)
        return failed;
    auto& out = temp->stream;
    header.writeStruct(out.get());
    out->write(buffer.bin);
    // Short-circuits: nothing is flushed or closed after a failed write.
    const bool ok = !out->writeFailed() && out->flush(true) && out->close();
    out.reset();
    // On any failure the temporary file is removed, and a file already at `to` is kept.
    if (!ok || !platform::renameFile(temp->path, to.path())) {
        ::unlink(temp->path.c_str());
        return failed;
    }
    return {};
}

Import injectTexture(const platform::FolderItem& map, bitmsecondstruct& rec, const platform::FolderItem& dds,
                     Map* loaded) {
    Import result;
    auto refuse = [&](std::string message) {
        result.message = std::move(message);
        return result;
    };
    auto in = dds.openAsBinaryFile(false);
    // A DDS file that cannot be opened returns an empty Import with no message.
    if (!in)
        return result;
    in->littleEndian = true;
    const int64_t ddsLength = in->length();
    ddsheaderstruct header;
    header.readStruct(in.get());
    // The length is checked as well as the magic, since the header was read from a file that may
    // be shorter than one.
    if (ddsLength < ddsheaderstruct::kSize || header.magic != "DDS ")
        return refuse("That is not a valid DDS file!");

    const std::string fourcc = header.ddsd->ddfPixelFormat->fourcc;
    if (fourcc == "DXT1" && rec.format != 14)
        return refuse("Image being Injected must be DXT1.");
    if ((fourcc == "DXT2" || fourcc == "DXT3") && rec.format != 15)
        return refuse("Image being Injected must be DXT2 or DXT3.");
    if ((fourcc == "DXT4" || fourcc == "DXT5") && rec.format != 16)
        return refuse("Image being Injected must be DXT4 or DXT5.");

    const int64_t size = rec.size;
    if (size < 0 || rec.offset < 0)
        return refuse("This image's pixel data lies outside bitmaps.map.");
    // The DDS must hold at least size bytes after its header; bytes beyond that are ignored.
    if (ddsLength - ddsheaderstruct::kSize < size)
        return refuse("The DDS file holds fewer pixel bytes than this image needs.");
    const auto bitmapsItem = bitmapsMapBeside(map);
    if (!bitmapsItem || !bitmapsItem->exists())
        return refuse("The bitmaps.map file could not be found");
    auto pixelsOut = bitmapsItem->openAsBinaryFile(true);
    if (!pixelsOut)
        return refuse("The bitmaps.map file could not be opened for writing.");
    if (!inside(rec.offset, size, pixelsOut->length()))
        return refuse("This image's pixel data lies outside bitmaps.map.");
    auto mapOut = map.openAsBinaryFile(true);
    if (!mapOut)
        return refuse("The map could not be opened for writing.");
    // The map changed on disk since it was read: nothing is written, and changedOnDisk is set
    // without a message.
    if (loaded && !loaded->stillAsRead(*mapOut)) {
        result.changedOnDisk = true;
        return result;
    }
    const int64_t recordAt = truncated(rec.myOffset);
    if (!inside(recordAt, bitmsecondstruct::kSize, mapOut->length()))
        return refuse("This image's record lies outside the map.");
    in->setPosition(ddsheaderstruct::kSize);
    const std::string bytes = in->read(static_cast<size_t>(size));
    if (static_cast<int64_t>(bytes.size()) != size)
        return refuse("The DDS file could not be read.");

    // The record keeps what the map will hold: the low 16 bits of each side.
    const bitmsecondstruct before = rec;
    // Only the low 16 bits are kept, as a signed value: 70000 gives 4464, and 40000 gives -25536.
    rec.width = static_cast<int16_t>(static_cast<uint32_t>(header.ddsd->width) & 0xFFFF);
    rec.height = static_cast<int16_t>(static_cast<uint32_t>(header.ddsd->height) & 0xFFFF);
    mapOut->setPosition(recordAt);
    rec.writeStruct(mapOut.get());
    const bool flushed = mapOut->flush(true);
    // Noted only after a successful flush, so `loaded` tracks the map's new contents.
    if (flushed && loaded)
        loaded->noteWritten(*mapOut); // Ostrel's own write of the record
    // On failure, rec is restored to match what the map still holds.
    if (!flushed || !mapOut->close()) {
        rec = before;
        return refuse("The image record could not be written into the map.");
    }
    // The record is written before the pixels, so a failed pixel write leaves recordWritten true
    // and written false.
    result.recordWritten = true;
    pixelsOut->setPosition(rec.offset);
    pixelsOut->write(bytes);
    if (!pixelsOut->flush(true) || !pixelsOut->close())
        return refuse("The pixel data could not be written into bitmaps.map.");
    result.written = true;
    return result;
}

std::optional<Pixels> decodeForPreview(const bitmsecondstruct& rec, std::string_view bin) {
    const int32_t w = rec.width, h = rec.height;
    // Computed in 64 bits; sides of 0 or below skip the limit and reach the decoders.
    const int64_t area = int64_t(w) * h;
    if (w > 0 && h > 0 && area > kPreviewPixelLimit)
        return std::nullopt;
    // The first n bytes of bin, with n clamped to [0, bin.size()].
    auto first = [&](int64_t n) { return bin.substr(0, static_cast<size_t>(std::clamp<int64_t>(n, 0, bin.size()))); };
    Pixels p;
    p.width = w;
    p.height = h;
    switch (rec.format) {
    // DXT1 takes half a byte per pixel: 256x256 takes 32768 bytes; DXT2 to DXT5 take one byte per
    // pixel.
    case 14: p.pixels = BitmGlobals::DecodeDXT1(h, w, first(static_cast<int64_t>(std::trunc(area / 2.0)))); break;
    case 15: p.pixels = BitmGlobals::DecodeDXT23(h, w, first(area)), p.alpha = true; break;
    case 16: p.pixels = BitmGlobals::DecodeDXT45(h, w, first(area)), p.alpha = true; break;
    case 11: p.pixels = BitmGlobals::decodeA8R8G8B8(h, w, first(4 * area)), p.alpha = true; break;
    case 10: p.pixels = BitmGlobals::decodeA8R8G8B8(h, w, first(4 * area)); break;
    case 9: p.pixels = BitmGlobals::decodeA4R4G4B4(h, w, first(2 * area)), p.alpha = true; break;
    case 8: p.pixels = BitmGlobals::decodeA1R5G5B5(h, w, first(2 * area)), p.alpha = true; break;
    case 6: p.pixels = BitmGlobals::decodeR5G6B5(h, w, first(2 * area)); break;
    default: return std::nullopt;
    }
    return p;
}

// Formats 14, 6 and 10, the ones decodeForPreview decodes without alpha.
bool exportsOnePicture(int32_t format) { return format == 14 || format == 6 || format == 10; }

} // namespace ostrel::TexturePage
