// What other programs do to a map while one of the suite's programs holds
// what it read of it: the cases every reader and writer is tried against.
#pragma once

#include <filesystem>
#include <string>

namespace fixtures {

enum class MapChange {
    Nothing,
    // Brenvo's own Append: 272 bytes of vertices and 12 of indices into the
    // model data block, so every meta behind it moves 284 bytes.
    Append,
    // Another map renamed into its place, as a rebuilt map is.
    Replaced,
    // The same bytes written over it in place, its modification time a second on.
    RewrittenInPlace,
};

inline constexpr MapChange kMapChanges[] = {MapChange::Nothing, MapChange::Append, MapChange::Replaced,
                                            MapChange::RewrittenInPlace};

const char* nameOf(MapChange c);

// Changes the map at `map` as `c` says; `other` is the replacing map's bytes.
// Brenvo's globals are left as its Append leaves them.
void changeMap(const std::filesystem::path& map, MapChange c, const std::string& other);

// The bytes Brenvo's Append makes of the map at `map`, made on a copy beside
// it; the map stays as it is, Brenvo's globals and note do not.
std::string appendedByBrenvo(const std::filesystem::path& map);

} // namespace fixtures
