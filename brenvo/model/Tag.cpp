/*
 * Reads one 32-byte tag index entry, follows its name pointer elsewhere in the file, and leaves
 * the stream at the next entry.
 */
#include "Tag.h"

#include "Globals.h"
#include "platform/core/BinaryStream.h"

#include <algorithm>

namespace brenvo {

void Tag::readStruct(platform::BinaryStream* s) {
    if (!s)
        return;
    const int64_t entry = s->position();
    myclass = s->read(12);
    // A short read still leaves myclass 12 bytes long, padded with NULs.
    myclass.resize(12, '\0');
    ident = s->readInt32();
    const int32_t namePointer = s->readInt32();
    // The name pointer comes from the file: a name outside it is empty.
    const int64_t at = static_cast<int32_t>(static_cast<uint32_t>(namePointer) - static_cast<uint32_t>(Globals::uberMagic));
    filename.clear();
    const int64_t length = s->length();
    if (at >= 0 && at < length) {
        s->setPosition(at);
        // At most 512 bytes are read, fewer near the file's end; a name with no NUL in them keeps
        // all of them.
        std::string raw = s->read(static_cast<size_t>(std::min<int64_t>(512, length - at)));
        filename = raw.substr(0, raw.find('\0'));
    }
    s->setPosition(entry + 20);
    offset = static_cast<int32_t>(static_cast<uint32_t>(s->readInt32()) - static_cast<uint32_t>(Globals::uberMagic));
    s->setPosition(entry + 32);
}

} // namespace brenvo
