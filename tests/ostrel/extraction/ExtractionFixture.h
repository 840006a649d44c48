// A synthetic map loaded as the main window loads one, ready for extraction.
#pragma once

#include "Recorder.h"
#include "ostrel/browser/MetaExtraction.h"
#include "tests/support/SyntheticMap.h"

#include <filesystem>

// Members are built in the order declared, so dir and spec already exist when the constructor body
// builds and writes the map. open is the answer source() gives extraction when it asks whether the
// window still shows this map; a test can set it to false to see how extraction reacts.
struct LoadedWindowMap {
    Recorder rec;
    fixtures::TempDir dir{"extract"};
    fixtures::MapSpec spec;
    fixtures::BuiltMap built;
    std::shared_ptr<ostrel::Map> map = std::make_shared<ostrel::Map>();
    std::filesystem::path mapPath;
    bool open = true;

    // freshTables runs before openFile and readFile, so the map is read into fresh tables. The out
    // folder is made here because every extraction writes into it.
    explicit LoadedWindowMap(fixtures::MapSpec s, const std::string& name = "test.map") : spec(std::move(s)) {
        built = fixtures::build(spec);
        mapPath = dir / name;
        built.writeTo(mapPath);
        freshTables();
        map->openFile(platform::FolderItem(mapPath));
        map->readFile();
        std::filesystem::create_directories(dir / "out");
    }
    ostrel::ExtractionSource source() {
        return {platform::FolderItem(mapPath), map, "Map: Blood Gulch", [this] { return open; }};
    }
    std::string folder() const { return (dir / "out").string() + "/"; }
    // Spec tag i is looked up at map->tags[i + 1]. Any test that compares a loaded map's tags with
    // the spec's tags uses the same shift.
    std::shared_ptr<ostrel::Tag> tag(size_t i) const { return map->tags[i + 1]; }
    // Backslashes in a tag name become folder separators. For example, "tree\\b" of class bitm
    // with ".meta" gives out/tree/b.bitm.meta.
    std::filesystem::path file(size_t i, const std::string& ext) const {
        const auto& t = spec.tags[i];
        std::string rel = t.name;
        std::replace(rel.begin(), rel.end(), '\\', '/');
        return dir / "out" / (rel + "." + t.cls + ext);
    }
    // off and size are passed to saveMeta unchanged; 0 and 0 are the values these tests use when
    // they want no override.
    ostrel::ExtractionReport extract(size_t i, bool recursive = false, int32_t off = 0, int32_t size = 0) {
        return ostrel::MetaExtraction(source()).saveMeta(tag(i), recursive, folder(), off, size);
    }
};
