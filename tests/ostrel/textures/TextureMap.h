// A synthetic map with bitmap tags and the bitmaps.map beside it, on disk.
#pragma once

#include "ostrel/mapfile/Tag.h"
#include "platform/core/FolderItem.h"
#include "tests/support/BitmapFixtures.h"

#include <filesystem>
#include <string>
#include <vector>

namespace texture_test {

struct TextureMap {
    fixtures::MapSpec spec;
    fixtures::BuiltMap built;
    std::string bitmaps;
    std::filesystem::path mapPath, bitmapsPath;

    platform::FolderItem map() const { return platform::FolderItem(mapPath); }
    // The Tag the map reader makes for tag i.
    ostrel::Tag tag(size_t i) const {
        ostrel::Tag t;
        t.name = spec.tags.at(i).name;
        t.classA = spec.tags.at(i).cls;
        t.offset = built.tags.at(i).metaOffset;
        return t;
    }
    std::string mapBytes() const { return fixtures::readFile(mapPath); }
    std::string bitmapsBytes() const { return fixtures::readFile(bitmapsPath); }
};

// A map of a scenario, a weapon and one bitm tag per entry of `images`;
// bitmaps.map starts with 64 filler bytes and ends with 64 more.
inline TextureMap textureMap(const std::filesystem::path& dir, const std::vector<std::vector<fixtures::BitmapSpec>>& images) {
    TextureMap m;
    m.bitmaps.assign(64, '\xEE');
    m.spec.tags.push_back({});
    m.spec.tags.back().cls = "scnr";
    m.spec.tags.back().name = "levels\\test\\scenario";
    m.spec.tags.back().meta.assign(128, 0);
    for (size_t i = 0; i < images.size(); ++i)
        m.spec.tags.push_back(fixtures::bitmapTag("ui\\hud\\bitmap" + std::to_string(i), images[i], m.bitmaps));
    m.bitmaps.append(64, '\xDD');
    m.built = fixtures::build(m.spec);
    m.mapPath = dir / "test.map";
    m.bitmapsPath = dir / "bitmaps.map";
    m.built.writeTo(m.mapPath);
    fixtures::writeFile(m.bitmapsPath, m.bitmaps);
    return m;
}

inline fixtures::BitmapSpec image(int format, int w, int h, int mipmaps = 0) {
    fixtures::BitmapSpec b;
    b.format = int16_t(format);
    b.width = int16_t(w);
    b.height = int16_t(h);
    b.mipmaps = int16_t(mipmaps);
    b.pixels = fixtures::randomBytes(size_t(fixtures::levelBytes(format, w, h)) + (mipmaps ? 24 : 0), uint32_t(format * 1000 + w));
    return b;
}

} // namespace texture_test
