/*
 * Reads and writes the map's on-disk records in little-endian order: the 2048-byte file header,
 * the tag index header in its 36- or 40-byte form, and 32-byte tag entries. The two header readers
 * make one bulk read when the whole record remains in the stream and decode it from a local buffer
 * with wordAt; otherwise they read field by field. A tag entry is decoded either from a stream or
 * from its 32 bytes already read. Class words become four-character strings through classOf, and
 * the name and meta offsets are held as the stored values less globalmagic.
 */
#include "Tag.h"

#include "HexToDecimal.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/Runtime.h"

namespace ostrel {

using namespace HexToDecimal;

namespace {

// Writes exactly `width` bytes: a short field is padded with NULs, so a
// record that was never read whole still writes a header of the right size.
void writeFixed(platform::BinaryStream* s, const std::string& bytes, size_t width) {
    // A longer value is cut to its first width bytes, so a 40-byte name writes only its first 32
    // and the header keeps its 2048 bytes.
    std::string out = bytes.substr(0, width);
    out.resize(width, '\0');
    s->write(out);
}

std::string shortClassOf(uint32_t word) { return intToString(hexForm(static_cast<int64_t>(word))); }

// Inline where every entry is read: a call per code cost more than the rest of its decoding.
[[gnu::always_inline]] inline std::string classOf(uint32_t word) {
    // With eight hex digits every pair is one byte, most significant first.
    if (word >= 0x10000000u) [[likely]]
        return {char(word >> 24), char(word >> 16), char(word >> 8), char(word)};
    // A word below 0x10000000 has a zero top byte, so it is not split into four characters but
    // passed to shortClassOf.
    return shortClassOf(word);
}

std::string readClass(platform::BinaryStream* s) { return classOf(s->readUInt32()); }

// Assembles a little-endian word whatever the host's byte order: bytes 01 02 03 04 give
// 0x04030201.
uint32_t wordAt(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Used for an entry's second and third class: a StringtoInt result of 0x7FFFFFFF is written as -1
// instead.
int32_t classWord(const std::string& cls) {
    int32_t v = StringtoInt(cls);
    return v == 0x7FFFFFFF ? -1 : v;
}

} // namespace

// The offsets follow the 2048-byte layout: six words to 24, the 8-, 32- and 32-byte texts to 96,
// three words to 108, then empty_ints[i] at 104 + 4i, so element 484 ends at 2044 and the 4-byte
// footer fills the rest.
void file_header_struct::readBytes(const unsigned char* b) {
    const auto text = [&](size_t at, size_t n) { return std::string(reinterpret_cast<const char*>(b + at), n); };
    id = static_cast<int32_t>(wordAt(b));
    version = static_cast<int32_t>(wordAt(b + 4));
    decomp_len = static_cast<int32_t>(wordAt(b + 8));
    zeros = static_cast<int32_t>(wordAt(b + 12));
    offset_to_index_decomp = static_cast<int32_t>(wordAt(b + 16));
    metadatasize = static_cast<int32_t>(wordAt(b + 20));
    zeros2 = text(24, 8);
    name = text(32, 32);
    builddate = text(64, 32);
    maptype = static_cast<int32_t>(wordAt(b + 96));
    id2 = static_cast<int32_t>(wordAt(b + 100));
    unknown3 = static_cast<int32_t>(wordAt(b + 104));
    // Element 0 stays zero and is never read, and writestruct never writes it either.
    empty_ints.assign(485, 0);
    for (size_t i = 1; i <= 484; ++i)
        empty_ints[i] = static_cast<int32_t>(wordAt(b + 104 + 4 * i));
    footer = text(2044, 4);
    // One hand-over per word, as one call: they all fall within a few microseconds.
    platform::yieldToEventLoop(484);
}

void file_header_struct::readStruct(platform::BinaryStream* s) {
    if (!s)
        return;
    s->littleEndian = true;
    // A whole header decodes from one read; a short one word by word below,
    // where each read takes what the file still has.
    if (s->position() >= 0 && s->length() - s->position() >= 2048) {
        unsigned char b[2048];
        s->readThrough(b, sizeof b);
        readBytes(b);
        return;
    }
    // The fallback reads the same fields in the same order as readBytes, with one yield per word,
    // 484 in all, as readBytes makes in one call.
    id = s->readInt32();
    version = s->readInt32();
    decomp_len = s->readInt32();
    zeros = s->readInt32();
    offset_to_index_decomp = s->readInt32();
    metadatasize = s->readInt32();
    zeros2 = s->read(8);
    name = s->read(32);
    builddate = s->read(32);
    maptype = s->readInt32();
    id2 = s->readInt32();
    unknown3 = s->readInt32();
    empty_ints.assign(485, 0);
    for (size_t i = 1; i <= 484; ++i) {
        empty_ints[i] = s->readInt32();
        platform::yieldToEventLoop();
    }
    footer = s->read(4);
}

// Writes the 2048 bytes in the order they are read, and writeFixed keeps each text field at its
// width whether the string is short or long.
void file_header_struct::writestruct(platform::BinaryStream* s) const {
    if (!s)
        return;
    s->littleEndian = true;
    s->writeInt32(id);
    s->writeInt32(version);
    s->writeInt32(decomp_len);
    s->writeInt32(zeros);
    s->writeInt32(offset_to_index_decomp);
    s->writeInt32(metadatasize);
    writeFixed(s, zeros2, 8);
    writeFixed(s, name, 32);
    writeFixed(s, builddate, 32);
    s->writeInt32(maptype);
    s->writeInt32(id2);
    s->writeInt32(unknown3);
    for (size_t i = 1; i <= 484; ++i) {
        // An empty_ints shorter than 485 elements, as in a default-made header, writes zeros for
        // the words it lacks.
        s->writeInt32(i < empty_ints.size() ? empty_ints[i] : 0);
        platform::yieldToEventLoop();
    }
    writeFixed(s, footer, 4);
}

void index_header_struct::readStruct(platform::BinaryStream* s, bool pc) {
    if (!s)
        return;
    s->littleEndian = true;
    // A whole header decodes from one read of its own bytes; a short one word
    // by word below, where each read takes what the file still has.
    const int64_t size = pc ? 40 : 36;
    if (s->position() >= 0 && s->length() - s->position() >= size) {
        // The buffer is sized for the 40-byte form. The 36-byte form reads only its 36 bytes,
        // takes tagstart from word 8 instead of 9 and leaves unknown3 as it was.
        unsigned char b[40];
        s->readThrough(b, static_cast<size_t>(size));
        const auto w = [&](size_t i) { return static_cast<int32_t>(wordAt(b + 4 * i)); };
        index_magic = w(0);
        starting_id = w(1);
        unknown2 = w(2);
        tagcount = w(3);
        vertex_object_count = w(4);
        vertex_offset = w(5);
        indeces_object_count = w(6);
        indeces_offset = w(7);
        if (pc)
            unknown3 = w(8);
        tagstart = w(pc ? 9 : 8);
        return;
    }
    index_magic = s->readInt32();
    starting_id = s->readInt32();
    unknown2 = s->readInt32();
    tagcount = s->readInt32();
    vertex_object_count = s->readInt32();
    vertex_offset = s->readInt32();
    indeces_object_count = s->readInt32();
    indeces_offset = s->readInt32();
    if (pc)
        unknown3 = s->readInt32();
    tagstart = s->readInt32();
}

void index_header_struct::writeStruct(platform::BinaryStream* s, bool pc) const {
    if (!s)
        return;
    s->littleEndian = true;
    // index_magic and starting_id are held as doubles and turned back into 32-bit words by toInt32
    // on the way out.
    s->writeInt32(toInt32(index_magic));
    s->writeInt32(toInt32(starting_id));
    s->writeInt32(unknown2);
    s->writeInt32(tagcount);
    s->writeInt32(vertex_object_count);
    s->writeInt32(vertex_offset);
    s->writeInt32(indeces_object_count);
    s->writeInt32(indeces_offset);
    if (pc)
        s->writeInt32(unknown3);
    s->writeInt32(tagstart);
}

std::string Tag::fullclass() const {
    // An absent second class ends the text with FFFFFFFF whatever the third holds; an absent third
    // is written as FFFF only when a second class is present.
    if (classB == kAbsentClass)
        return reverse(classA) + "FFFFFFFF";
    if (classC == kAbsentClass)
        return reverse(classA) + reverse(classB) + "FFFF";
    return reverse(classA) + reverse(classB) + reverse(classC);
}

void Tag::readStruct(platform::BinaryStream* s) {
    if (!s)
        return;
    s->littleEndian = true;
    classA = readClass(s);
    classB = readClass(s);
    classC = readClass(s);
    // For four-character classes, reversing each one restores its stored byte order, so totalclass
    // matches the 12 bytes the entry begins with.
    totalclass = reverse(classA) + reverse(classB) + reverse(classC);
    ident = s->readInt32();
    stringOffset = s->readInt32() - globalmagic;
    // The name lies elsewhere in the file, so the position is saved and the entry's remaining
    // fields are read from where the name offset ended.
    int64_t back = s->position();
    // A name outside the file is empty.
    name.clear();
    if (stringOffset >= 0 && stringOffset < static_cast<double>(s->length())) {
        s->setPosition(static_cast<int64_t>(stringOffset));
        std::string raw = s->read(128);
        // At most 128 bytes are read and cut at the first NUL; if there is no NUL, everything read
        // becomes the name.
        name = raw.substr(0, raw.find('\0'));
    }
    s->setPosition(back);
    offset = s->readInt32() - globalmagic;
    // Skipping the last 8 bytes completes the 32: 12 of class, 4 each of ident, name offset and
    // meta offset, then these 8.
    s->setPosition(s->position() + 8);
}

namespace {
bool allLong(const unsigned char* entry) {
    return wordAt(entry) >= 0x10000000u && wordAt(entry + 4) >= 0x10000000u && wordAt(entry + 8) >= 0x10000000u;
}
} // namespace

// Members are initialised in the header's declaration order, where totalclass follows classA,
// classB and classC, so its initialiser can use them. An entry with any short class word falls
// back to the reversed strings.
Tag::Tag(const unsigned char* entry)
    : classA(classOf(wordAt(entry))), classB(classOf(wordAt(entry + 4))), classC(classOf(wordAt(entry + 8))),
      ident(static_cast<int32_t>(wordAt(entry + 12))),
      stringOffset(static_cast<int32_t>(wordAt(entry + 16)) - globalmagic),
      offset(static_cast<int32_t>(wordAt(entry + 20)) - globalmagic),
      // Each code reversed is its stored bytes.
      totalclass(allLong(entry) ? std::string(reinterpret_cast<const char*>(entry), 12)
                                : reverse(classA) + reverse(classB) + reverse(classC)) {}

void Tag::writeStruct(platform::BinaryStream* s) const {
    if (!s)
        return;
    s->littleEndian = true;
    s->writeInt32(StringtoInt(classA));
    s->writeInt32(classWord(classB));
    s->writeInt32(classWord(classC));
    s->writeInt32(toInt32(ident));
    s->writeInt32(toInt32(stringOffset + globalmagic));
    // An entry whose first class is sbsp writes a meta offset of 0 whatever offset holds, and the
    // entry's last 8 bytes are always written as zeros.
    s->writeInt32(classA == "sbsp" ? 0 : toInt32(offset + globalmagic));
    s->writeInt32(0);
    s->writeInt32(0);
}

} // namespace ostrel
