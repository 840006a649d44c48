// What the exchange fuzz targets share: a small map made once, a scratch
// folder kept in memory where the system has one, and the check that a
// document saves to a map that loads again with its tags.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "tests/support/SyntheticMap.h"
#include "zindar/MyDocument.h"

namespace fuzzx {

namespace fs = std::filesystem;

inline const std::vector<uint8_t>& smallMap() {
    static const std::vector<uint8_t> bytes = fixtures::build(fixtures::sampleMap(12, 96, 5)).bytes;
    return bytes;
}

inline const fs::path& scratch() {
    static const fs::path dir = [] {
        fs::path root = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path d = root / ("zindar-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

inline void put(const fs::path& p, const uint8_t* data, size_t size) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// Every marker lies inside its meta; a save either fails or gives a map that
// loads again with the same tags and meta sizes.
inline void checkSaveAndReload(zindar::MyDocument& doc) {
    auto inside = [](const zindar::Meta& m) {
        const uint64_t n = m.data().size();
        for (const auto& r : m.reflexives())
            if (r.offset() + uint64_t(r.bytesCovered()) > n)
                return false;
        for (const auto& r : m.references())
            if (r.offset() + uint64_t(16) > n)
                return false;
        for (const auto& r : m.loneids())
            if (r.offset() + uint64_t(4) > n)
                return false;
        return true;
    };
    for (const auto& e : doc.getIndex())
        if (e->value().meta && !inside(*e->value().meta))
            std::abort();
    auto saved = doc.dataRepresentationOfType("map");
    if (!saved)
        return;
    zindar::MyDocumentController quiet;
    quiet.setLogSink([](const std::string&) {});
    zindar::MyDocument again(quiet);
    if (!again.loadDataRepresentation(*saved, "map") || again.getIndex().size() != doc.getIndex().size())
        std::abort();
    for (size_t i = 0; i < doc.getIndex().size(); ++i) {
        const auto& a = doc.getIndex()[i]->value();
        const auto& b = again.getIndex()[i]->value();
        if (a.name != b.name || a.id != b.id || bool(a.meta) != bool(b.meta) ||
            (a.meta && a.meta->data().size() != b.meta->data().size()))
            std::abort();
    }
}

} // namespace fuzzx
