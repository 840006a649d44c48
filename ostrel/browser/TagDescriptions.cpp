// The descriptions the tag list shows beside each tag class; texts as the
// program has always shown them, misspellings included.
#include "ostrel/browser/Window1.h"

#include <array>
#include <utility>

namespace ostrel {

namespace {
// Holds exactly 78 entries, the count its type names, so an entry added beyond it fails to compile
// until the count rises with it. Each code is four characters, trailing spaces included ("hmt ",
// "sky ", "fog "), and must match exactly and case for case, as "DeLa" shows. Several codes share
// one description, so a description does not lead back to one class.
constexpr std::array<std::pair<const char*, const char*>, 78> kClassDescriptions{{
    {"bitm", "Bitmap"},
    {"snd!", "Sound"},
    {"lsnd", "Looping Sound"},
    {"weap", "Weapon"},
    {"vehi", "Vehicle"},
    {"mode", "Model (Xbox)"},
    {"mod2", "Model (PC)"},
    {"proj", "Projectile"},
    {"lens", "Lens"},
    {"scnr", "Scenario"},
    {"ssce", "Sound Scenery"},
    {"snde", "Sound Environment"},
    {"obje", "Object"},
    {"unit", "Unit"},
    {"bipd", "Biped"},
    {"item", "Item"},
    {"eqip", "Equipment"},
    {"garb", "Garbage"},
    {"scen", "Scenery"},
    {"devi", "Device"},
    {"mach", "Machine"},
    {"ctrl", "Control"},
    {"lifi", "Light Fixture"},
    {"plac", "Placeholder"},
    {"shdr", "Shader"},
    {"ustr", "Unicode String list"},
    {"sbsp", "Structure BSP"},
    {"mply", "Multiplayer Scenario"},
    {"itmc", "Item Collection"},
    {"hmt ", "HUD Message Text"},
    {"trak", "Track"},
    {"actr", "Actor"},
    {"actv", "Actor Variant"},
    {"antr", "Animation Trigger"},
    {"sky ", "Sky"},
    {"grhi", "Grenade HUD Interface"},
    {"unhi", "Unit HUD Interface"},
    {"wphi", "Weapon HUD Interface"},
    {"coll", "Collision Model"},
    {"cont", "Contrail"},
    {"deca", "Decal"},
    {"effe", "Effect"},
    {"part", "Particle"},
    {"pctl", "Particle System"},
    {"rain", "Weather Particle"},
    {"matg", "Game Globals"},
    {"hud#", "HUD Number"},
    {"hudg", "HUD Globals"},
    {"jpt!", "Damage"},
    {"ligh", "Light"},
    {"glw!", "Glow"},
    {"mgs2", "Light Volume"},
    {"phys", "Physics"},
    {"pphy", "Point Physics"},
    {"fog ", "Fog"},
    {"wind", "Wind"},
    {"senv", "Shader Environment"},
    {"dobc", "Detail Object Collection"},
    {"font", "Font"},
    {"udlg", "Dialog"},
    {"soso", "Shader Model"},
    {"sotr", "Shader Transparency"},
    {"swat", "Shader Water"},
    {"sgla", "Shader Glass"},
    {"smet", "Shader Metal"},
    {"spla", "Shader Plasma"},
    {"schi", "Shader Transparancy Variant"},
    {"scex", "Unknown PC Shader"},
    {"tagc", "Unknown PC Tag"},
    {"foot", "Unknown PC Tag"},
    {"ant!", "Antenna"},
    {"str#", "Unknown PC Tag"},
    {"colo", "Unknown PC Tag"},
    {"flag", "Unknown PC Tag"},
    {"metr", "Meter"},
    {"devc", "PC Device Default"},
    {"DeLa", "DeLa"},
    {"Soul", "Unknown PC Tag"},
}};
} // namespace

// Looks up the Meaning column text for a tag class by its four-character code. refreshListBox
// calls it for each folder row.
std::string Window1::realNameForTag(const std::string& cls) {
    // A linear scan over all entries; with unique codes the first match is the only one.
    for (const auto& [code, description] : kClassDescriptions)
        if (cls == code)
            return description;
    // A class the table lacks gets an empty string, so its folder row shows a blank Meaning cell.
    return {};
}

} // namespace ostrel
