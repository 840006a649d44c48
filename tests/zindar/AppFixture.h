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
};

} // namespace ztest
