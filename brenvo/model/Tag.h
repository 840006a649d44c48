// One tag index entry as Brenvo reads it: where its meta lies, its
// identifier, its name and its three class codes as stored.
#pragma once

#include <cstdint>
#include <string>

namespace platform {
class BinaryStream;
}

namespace brenvo {

class Tag {
public:
    int32_t offset = 0; // the meta pointer less the map's magic: the meta's file offset
    int32_t ident = 0;
    std::string filename; // "\"-separated path, up to the first NUL
    std::string myclass;  // the entry's first 12 bytes as stored ("2dom" first for a model)

    // Reads the 32-byte entry at the stream's position, and its name; the
    // stream then stands at the next entry. Needs Globals::uberMagic of the
    // same map and a little-endian stream.
    void readStruct(platform::BinaryStream* s);
};

} // namespace brenvo
