// What the main window's texture page does, without the window: reading a
// bitmap tag's records and pixel bytes into BitmGlobals, naming formats,
// writing a bitmap as a DDS file, importing a DDS file into the map and
// bitmaps.map, and decoding a bitmap's top level for the preview.
#pragma once

#include "ostrel/mapfile/Tag.h"
#include "ostrel/textures/BitmGlobals.h"
#include "platform/core/FolderItem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {
class Map;
}

namespace ostrel::TexturePage {

std::string formatIntToString(int32_t format);

struct TagRead {
    bool replaced = false;   // BitmGlobals now holds this tag's header and arrays
    bool superseded = false; // another tag was selected while this one was read
    std::vector<std::string> rows; // one per image: "k: WxH"
    std::string message;           // for the user, when there is something to say
};

// Reads tag t of the map file `map`, whose address magic is `magic`. Nothing
// happens for a tag of another class or a map that cannot be opened. Every
// position and length comes from the files and is checked against them
// first: a tag whose header, records or pixel data lie outside the map or
// bitmaps.map is reported and lists no image. Handing control to the event
// loop once per image; a read overtaken meanwhile by another read changes
// nothing.
TagRead readBitmapTag(const platform::FolderItem& map, const Tag& t, double magic);

// The name the save dialog proposes for image `row` (from 0) of tag t.
std::string proposedName(const Tag& t, int row);

// Writes the DDS file of one bitmap (its header, then its buffered pixel
// bytes) through a temporary file renamed over `to`. Empty on success, else
// what to tell the user; an earlier file of that name is then kept.
std::string extractTexture(const bitmsecondstruct& rec, const bitmbufferstruct& buffer, const platform::FolderItem& to);

struct Import {
    bool written = false;
    bool recordWritten = false; // the map holds the new record, even where the pixels then failed
    bool changedOnDisk = false; // `loaded` no longer holds what was read: nothing was written
    std::string message; // why nothing was written, when the user is told
};

// Imports the DDS file `dds` into the bitmap of record `rec` of the map file
// `map`. Everything is checked before anything is written: the header, the
// format family, the file holding the bitmap's whole pixel data, bitmaps.map
// beside the map, both files writable and the bitmap's ranges inside them.
// Only then are the record (with the file's width and height) and the pixel
// bytes written; nothing outside [offset, offset + size) of bitmaps.map.
// With `loaded` (the map the record was read from), the map opened for
// writing is checked against it before its first byte, and noted after.
Import injectTexture(const platform::FolderItem& map, bitmsecondstruct& rec, const platform::FolderItem& dds,
                     Map* loaded = nullptr);

struct Pixels {
    PixelArray pixels;
    int32_t width = 0;
    int32_t height = 0;
    bool alpha = false;
};

// The largest image the preview decodes, in pixels (4096 x 4096).
constexpr int64_t kPreviewPixelLimit = int64_t(4096) * 4096;

// The top level of a bitmap decoded by its format; none for a format without
// a decoder, or for an image larger than the preview decodes.
std::optional<Pixels> decodeForPreview(const bitmsecondstruct& rec, std::string_view bin);

// Formats previewed without alpha export one picture; the others a copy and its mask.
bool exportsOnePicture(int32_t format);

} // namespace ostrel::TexturePage
