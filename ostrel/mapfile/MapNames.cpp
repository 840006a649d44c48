/*
 * Turns a map's internal name into its display name by stripping NUL characters and looking the
 * result up in a fixed table.
 */
#include "MapNames.h"

#include <utility>

namespace ostrel {

std::string nameToRealName(const std::string& name) {
    static const std::pair<const char*, const char*> table[] = {
        {"bloodgulch", "Blood Gulch"},
        {"a10", "Pillar of Autumn"},
        {"a30", "Halo"},
        {"a50", "Truth and Reconciliation"},
        {"b30", "Silent Cartographer"},
        {"b40", "Assault on the Control Room"},
        {"c10", "323 Guilty Spark"},
        {"c20", "The Library"},
        {"c40", "Two Betrayals"},
        {"d20", "Keyes"},
        {"d40", "The Maw"},
        {"beavercreek", "Beaver Creek"},
        {"boardingaction", "Boarding Action"},
        {"carousel", "Derelict"},
        {"chillout", "Chill Out"},
        {"deathisland", "Death Island"},
        {"damnation", "Damnation"},
        {"dangercanyon", "Danger Canyon"},
        {"gephyrophobia", "Gephyrophobia"},
        {"hangemhigh", "Hang 'em High"},
        {"icefields", "Ice Fields"},
        {"infinity", "Infinity"},
        {"longest", "Longest"},
        {"prisoner", "Prisoner"},
        {"putput", "Chiron TL34"},
        {"ratrace", "Rat Race"},
        {"sidewinder", "Sidewinder"},
        {"timberland", "Timberland"},
        {"ui", "User Interface"},
    };
    // Every NUL is dropped, wherever it sits, not only trailing padding: "a10" followed by NUL
    // bytes becomes "a10" and then matches its entry.
    std::string bare;
    for (char c : name)
        if (c != '\0')
            bare += c;
    // A linear scan with an exact, case-sensitive comparison, so "BloodGulch" or "bloodgulch "
    // matches no entry and falls through to the empty result.
    for (const auto& [internal, display] : table)
        if (bare == internal)
            return display;
    return "";
}

} // namespace ostrel
