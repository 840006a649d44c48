/*
 * Reads, writes and builds the parts of a DDS header: the magic, then a surface description
 * holding eleven reserved words, a pixel format, a capabilities part and a closing word. generate
 * fills each part from a bitmap record; writeStruct emits the parts in file order; readStruct
 * reads the same order back, creating fresh child parts. Parents own their children through shared
 * pointers, and writing a missing child writes a default one, so the byte count stays 128.
 */
#include "ostrel/textures/DdsHeader.h"

#include "ostrel/textures/BitmRecords.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/Runtime.h"

namespace ostrel {

namespace {

// The three block-compressed formats; generate gives them the DXT codes below.
bool compressed(int32_t format) { return format == 14 || format == 15 || format == 16; }

// Only uncompressed formats have a bit count; any other format gives 0, and so a pitch of 0.
int32_t bitsPerPixel(int32_t format) {
    switch (format) {
    case 6:
    case 8:
    case 9: return 16;
    case 10:
    case 11: return 32;
    default: return 0;
    }
}

// Exactly four raw bytes; a short file leaves zeros.
std::string readCode(platform::BinaryStream* s) {
    // A short read is padded to four bytes, so later fields stay at their offsets.
    std::string code = s->read(4);
    code.resize(4, '\0');
    return code;
}

// Taken by value: longer codes are cut to four bytes and shorter ones padded, leaving the caller's
// string untouched.
void writeCode(platform::BinaryStream* s, std::string code) {
    code.resize(4, '\0');
    s->write(code);
}

} // namespace

// ---- ddpixelformat

void ddpixelformat::readStruct(platform::BinaryStream* s) {
    if (!s)
        return;
    s->littleEndian = true;
    size = s->readInt32();
    flags = s->readInt32();
    fourcc = readCode(s);
    for (int32_t* f : {&rgbbitcount, &rbitmask, &gbitmask, &bbitmask, &rgbalphabitmask})
        *f = s->readInt32();
}

void ddpixelformat::writeStruct(platform::BinaryStream* s) const {
    if (!s)
        return;
    s->littleEndian = true;
    s->writeInt32(size);
    s->writeInt32(flags);
    writeCode(s, fourcc);
    for (int32_t f : {rgbbitcount, rbitmask, gbitmask, bbitmask, rgbalphabitmask})
        s->writeInt32(f);
}

void ddpixelformat::generate(const bitmsecondstruct& rec) {
    size = 32;
    struct Row {
        int32_t flags;
        const char* fourcc;
        int32_t bits;
        uint32_t r, g, b, a;
    };
    // Formats not listed keep this row: flag 0x40 and every count and mask 0.
    Row row{0x40, "", 0, 0, 0, 0, 0};
    switch (rec.format) {
    case 14: row = {0x4, "DXT1", 0, 0, 0, 0, 0}; break;
    case 15: row = {0x4, "DXT3", 0, 0, 0, 0, 0}; break;
    // Files made here have always said DXT4 for this format; readers rely on it.
    case 16: row = {0x4, "DXT4", 0, 0, 0, 0, 0}; break;
    case 6: row = {0x40, "", 16, 0xF800, 0x07E0, 0x001F, 0}; break;
    case 8: row = {0x41, "", 16, 0x7C00, 0x03E0, 0x001F, 0x8000}; break;
    case 9: row = {0x41, "", 16, 0x0F00, 0x00F0, 0x000F, 0xF000}; break;
    case 10:
    case 11: row = {0x41, "", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}; break;
    default: break;
    }
    // ORed in, so flags already set on this object are kept.
    flags |= row.flags;
    fourcc = row.fourcc;
    // An empty code becomes four zero bytes.
    fourcc.resize(4, '\0');
    rgbbitcount = row.bits;
    rbitmask = static_cast<int32_t>(row.r);
    gbitmask = static_cast<int32_t>(row.g);
    bbitmask = static_cast<int32_t>(row.b);
    rgbalphabitmask = static_cast<int32_t>(row.a);
}

// ---- ddscaps2

void ddscaps2::readStruct(platform::BinaryStream* s) {
    if (!s)
        return;
    s->littleEndian = true;
    caps1 = s->readInt32();
    caps2 = s->readInt32();
    reserved.assign(2, 0);
    reserved[0] = s->readInt32();
    reserved[1] = s->readInt32();
}

void ddscaps2::writeStruct(platform::BinaryStream* s) const {
    if (!s)
        return;
    s->littleEndian = true;
    s->writeInt32(caps1);
    s->writeInt32(caps2);
    // A shorter reserved vector still writes two words, so the part stays 16 bytes.
    s->writeInt32(reserved.size() > 0 ? reserved[0] : 0);
    s->writeInt32(reserved.size() > 1 ? reserved[1] : 0);
}

void ddscaps2::generate(const bitmsecondstruct& rec) {
    caps1 |= 0x1008;
    if (rec.num_mipmaps > 0)
        caps1 |= 0x400000;
    caps2 = 0;
    reserved.assign(2, 0);
}

// ---- ddsurfacedesc2

void ddsurfacedesc2::readStruct(platform::BinaryStream* s) {
    if (!s)
        return;
    s->littleEndian = true;
    for (int32_t* f : {&size_of_structure, &flags, &height, &width, &pitchorlinearsize, &depth, &mipmapcount})
        *f = s->readInt32();
    // Element 0 is unused so the element number matches the word number, 1 to 11.
    reserved1.assign(12, 0);
    for (int i = 1; i <= 11; ++i) {
        reserved1[i] = s->readInt32();
        platform::yieldToEventLoop();
    }
    ddfPixelFormat = std::make_shared<ddpixelformat>();
    ddfPixelFormat->readStruct(s);
    ddscaps = std::make_shared<ddscaps2>();
    ddscaps->readStruct(s);
    reserved2 = s->readInt32();
}

void ddsurfacedesc2::writeStruct(platform::BinaryStream* s) const {
    if (!s)
        return;
    s->littleEndian = true;
    for (int32_t f : {size_of_structure, flags, height, width, pitchorlinearsize, depth, mipmapcount})
        s->writeInt32(f);
    for (int i = 1; i <= 11; ++i) {
        s->writeInt32(i < static_cast<int>(reserved1.size()) ? reserved1[i] : 0);
        platform::yieldToEventLoop();
    }
    (ddfPixelFormat ? *ddfPixelFormat : ddpixelformat()).writeStruct(s);
    (ddscaps ? *ddscaps : ddscaps2()).writeStruct(s);
    s->littleEndian = true;
    s->writeInt32(reserved2);
}

void ddsurfacedesc2::generate(const bitmsecondstruct& rec) {
    size_of_structure = 124;
    flags |= 0x1007;
    // Compressed formats take the record's total size; the others take one row's byte count, as
    // set below.
    flags |= compressed(rec.format) ? 0x80000 : 0x8;
    if (rec.num_mipmaps > 0)
        flags |= 0x20000;
    height = rec.height;
    width = rec.width;
    if (compressed(rec.format))
        pitchorlinearsize = rec.size;
    else
        pitchorlinearsize = static_cast<int32_t>(int64_t(rec.width) * bitsPerPixel(rec.format) / 8);
    depth = 0;
    mipmapcount = rec.num_mipmaps;
    reserved1.assign(12, 0);
    // reserved1 is already zeroed, so this loop only yields to the event loop.
    for (int i = 1; i <= 11; ++i)
        platform::yieldToEventLoop();
    reserved2 = 0;
    // Fresh children start with zero flags, so their generate ORs nothing left over from earlier
    // data.
    ddfPixelFormat = std::make_shared<ddpixelformat>();
    ddscaps = std::make_shared<ddscaps2>();
    ddfPixelFormat->generate(rec);
    ddscaps->generate(rec);
}

// ---- ddsheaderstruct

void ddsheaderstruct::readStruct(platform::BinaryStream* s) {
    if (!s)
        return;
    // The magic is raw bytes; the surface description sets little-endian for itself.
    magic = readCode(s);
    ddsd = std::make_shared<ddsurfacedesc2>();
    ddsd->readStruct(s);
}

void ddsheaderstruct::writeStruct(platform::BinaryStream* s) const {
    if (!s)
        return;
    writeCode(s, magic);
    (ddsd ? *ddsd : ddsurfacedesc2()).writeStruct(s);
}

void ddsheaderstruct::generate(const bitmsecondstruct& rec) {
    magic = "DDS ";
    // Replaced rather than reused, so the ORed flags start from zero.
    ddsd = std::make_shared<ddsurfacedesc2>();
    ddsd->generate(rec);
}

} // namespace ostrel
