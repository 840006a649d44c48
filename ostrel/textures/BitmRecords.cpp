/*
 * Reads a bitmap tag's header and its per-bitmap records from a binary stream, and writes a record
 * back. Each method first switches the stream to little-endian and returns at once on a null
 * stream. Fields are read or written strictly in their stored order.
 */
#include "ostrel/textures/BitmRecords.h"

#include "platform/core/BinaryStream.h"
#include "platform/core/Runtime.h"

namespace ostrel {

void bitmapheaderstruct::readStruct(platform::BinaryStream* s) {
    if (!s)
        return;
    s->littleEndian = true;
    // Element 0 stays 0 so the loop index matches the element number; 22 words plus the five
    // fields below make the 108 bytes.
    unknown1.assign(23, 0);
    for (int i = 1; i <= 22; ++i) {
        unknown1[i] = s->readInt32();
        platform::yieldToEventLoop();
    }
    offset_to_first = s->readInt32();
    unknown23 = s->readInt32();
    imageCount = s->readInt32();
    offset_to_second = s->readInt32();
    unknown25 = s->readInt32();
}

void bitmsecondstruct::readStruct(platform::BinaryStream* s) {
    if (!s)
        return;
    s->littleEndian = true;
    id = s->readInt32();
    // 4 bytes of id, ten 2-byte fields and six 4-byte fields make the record's 48 bytes.
    for (int32_t* f : {&width, &height, &depth, &type, &format, &flags, &reg_point_x, &reg_point_y, &num_mipmaps,
                       &pixel_offset})
        *f = s->readInt16();
    for (int32_t* f : {&offset, &size, &unknown1, &unknown2, &unknown3, &unknown4})
        *f = s->readInt32();
}

void bitmsecondstruct::writeStruct(platform::BinaryStream* s) const {
    if (!s)
        return;
    s->littleEndian = true;
    s->writeInt32(id);
    // Only the low 16 bits are kept, so each field takes exactly two bytes and the record stays 48
    // bytes, as readStruct consumes it.
    for (int32_t f : {width, height, depth, type, format, flags, reg_point_x, reg_point_y, num_mipmaps, pixel_offset})
        s->writeUInt16(static_cast<uint16_t>(static_cast<uint32_t>(f) & 0xFFFF));
    for (int32_t f : {offset, size, unknown1, unknown2, unknown3, unknown4})
        s->writeInt32(f);
}

} // namespace ostrel
