// Zindar's application over a document controller of the test's own, its
// log kept quiet, and a folder for the test's maps, made empty before each
// test and removed after it.
#pragma once

#include "zindar/App.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

namespace ztest {

struct AppFixture : ::testing::Test {
    // The folder: `name` and this process's number, in the temporary folder.
    explicit AppFixture(const std::string& name)
        : dir(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {}

    std::filesystem::path dir;
    zindar::MyDocumentController core;
    std::unique_ptr<zindar::ZindarApp> app;

    void SetUp() override {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        core.setLogSink([](const std::string&) {});
        app = std::make_unique<zindar::ZindarApp>(core);
    }
    void TearDown() override {
        app.reset();
        std::filesystem::remove_all(dir);
    }

    // The document's index entry of this name, or null.
    static zindar::Index* findEntry(zindar::MapDocument* d, const std::string& name) {
        for (const auto& e : d->document().getIndex())
            if (e->value().name == name)
                return e.get();
        return nullptr;
    }
    // Opens the entry's class row in the outline and selects the entry's row.
    static void selectEntry(zindar::MapDocument* d, platform::docapp::OutlineView* view, const std::string& name) {
        zindar::Index* e = findEntry(d, name);
        ASSERT_NE(e, nullptr) << name;
        for (const auto& g : d->document().getTags())
            for (const zindar::Index* f : g->files())
                if (f == e)
                    view->expandItem(g.get());
        view->selectRow(view->rowForItem(e));
    }
};

} // namespace ztest
