// What other programs do to a map while one of the suite's programs holds
// what it read of it: the cases every reader and writer is tried against.
#pragma once

#include "platform/core/Runtime.h"

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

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
    // Its times set a second on, as touch(1) or a sync tool sets them: the bytes stay.
    Touched,
    // One tag's meta offset moved in the index in place (another Ostrel's
    // Save Offsets), its modification time put back as `touch -r` puts it.
    IndexMovedTimePutBack,
    // Gone from its path as when its folder is renamed: moved into a folder beside it.
    MovedAway,
    // A loop of symbolic links in its place.
    LinkLoop,
};

inline constexpr MapChange kMapChanges[] = {MapChange::Nothing,          MapChange::Append,  MapChange::Replaced,
                                            MapChange::RewrittenInPlace, MapChange::Touched,
                                            MapChange::IndexMovedTimePutBack, MapChange::MovedAway,
                                            MapChange::LinkLoop};

const char* nameOf(MapChange c);

// Whether `c` changes what a program read of the map: new times over the
// same bytes do not.
bool changesWhatWasRead(MapChange c);

// Undoes what MovedAway and LinkLoop leave at and beside `map`, so that a
// map can be written there again.
void clearChange(const std::filesystem::path& map);

// Changes the map at `map` as `c` says; `other` is the replacing map's bytes.
// Brenvo's globals are left as its Append leaves them.
void changeMap(const std::filesystem::path& map, MapChange c, const std::string& other);

// The bytes Brenvo's Append makes of the map at `map`, made on a copy beside
// it; the map stays as it is, Brenvo's globals and note do not.
std::string appendedByBrenvo(const std::filesystem::path& map);

// The change `c` of `map`, made ready now and made by calling what is
// given back: that call hands nothing to the event loop, so a run in progress
// does not go on in it. Brenvo's Append is made now on a copy (it hands over)
// and put in place then as its Append puts it, by a rename.
std::function<void()> changeReady(const std::filesystem::path& map, MapChange c, const std::string& other);

// Runs `at` at the first hand-over to the event loop while it stands (another
// program's save while a writer copies the map); each hand-over then goes on
// to `pump`, which is the pump left after.
class AtFirstHandOver {
public:
    explicit AtFirstHandOver(std::function<void()> at, std::function<void()> pump = {})
        : at_(std::move(at)), pump_(std::move(pump)) {
        platform::setPumpInterval(0);
        platform::setEventPump([this] {
            if (auto at = std::exchange(at_, nullptr))
                at();
            if (pump_)
                pump_();
        });
    }
    ~AtFirstHandOver() {
        platform::setEventPump(pump_);
        platform::setPumpInterval(10'000);
    }
    AtFirstHandOver(const AtFirstHandOver&) = delete;
    AtFirstHandOver& operator=(const AtFirstHandOver&) = delete;
    bool happened() const { return !at_; }

private:
    std::function<void()> at_, pump_;
};

} // namespace fixtures
