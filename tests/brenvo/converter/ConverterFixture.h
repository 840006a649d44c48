// Helpers for the conversion tests: a working folder that is also the
// program's default folder, the dialog script, and the files written.
#pragma once

#include "brenvo/converter/Conversions.h"
#include "brenvo/model/Globals.h"
#include "platform/ui/ModalScript.h"
#include "tests/support/ModelFiles.h"
#include "tests/support/SyntheticMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

struct ConverterTest : ::testing::Test {
    fixtures::TempDir dir{"brenvo-convert"};
    std::filesystem::path before = std::filesystem::current_path();
    platform::ui::ModalScript script;

    ConverterTest() {
        std::filesystem::current_path(dir.path());
        brenvo::setDefaultFolder(platform::FolderItem(dir.path()));
        brenvo::Globals::ignoreNormals = brenvo::Globals::invertHorizontal = brenvo::Globals::invertVertical = false;
    }
    ~ConverterTest() override {
        brenvo::setDefaultFolder(platform::FolderItem());
        std::filesystem::current_path(before);
    }

    std::filesystem::path put(const std::string& name, const std::string& bytes) const {
        fixtures::writeFile(dir / name, bytes);
        return dir / name;
    }
    std::string get(const std::string& name) const { return fixtures::readFile(dir / name); }
    bool has(const std::string& name) const { return std::filesystem::exists(dir / name); }
    // Only the files a test expects: no temporary is left behind.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Answers the open dialog and both save dialogs.
    void answer(const std::string& model, const std::string& out = "out") {
        script.chooseFile(dir / model).chooseFile(dir / (out + ".vertices")).chooseFile(dir / (out + ".indices"));
    }
};

// A triangle with its first corner the smallest value, so windings compare whatever the start.
inline std::array<uint16_t, 3> rotated(std::array<uint16_t, 3> t) {
    while (t[0] != std::min({t[0], t[1], t[2]}))
        t = {t[1], t[2], t[0]};
    return t;
}

inline std::vector<std::array<uint16_t, 3>> rotatedAll(std::vector<std::array<uint16_t, 3>> ts) {
    for (auto& t : ts)
        t = rotated(t);
    return ts;
}

// Floats of record i of a vertex file.
inline std::vector<float> record(const std::string& vertices, size_t i) {
    auto all = fixtures::floats(vertices.substr(i * 68, 68));
    return all;
}
