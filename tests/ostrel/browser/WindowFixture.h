// A fresh main window per test, started the way the program starts, with
// every dialog answered by a script.
#pragma once

#include "ostrel/browser/App.h"
#include "ostrel/browser/Window1.h"
#include "ostrel/mapfile/HexToDecimal.h"
#include "platform/ui/ModalScript.h"
#include "platform/ui/Window.h"
#include "tests/support/SyntheticMap.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <string>
#include <typeindex>
#include <vector>

namespace browser_test {

// Runs pending events and then delivers posted DeferredDelete events, which processEvents does not
// handle, so objects queued for deletion are gone afterwards.
inline void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline fixtures::TagSpec tag(const std::string& cls, const std::string& name, size_t metaBytes = 64) {
    fixtures::TagSpec t;
    t.cls = cls;
    t.name = name;
    // Every meta byte is 0x5A, and sbsp tags are built with hasMeta false.
    t.meta.assign(metaBytes, 0x5A);
    if (cls == "sbsp")
        t.hasMeta = false;
    return t;
}

// A scenario, its BSP, and tags of a few classes, one unknown to the description table.
inline fixtures::MapSpec smallMap() {
    fixtures::MapSpec s;
    s.tags = {tag("scnr", "levels\\test\\scenario", 128),
              tag("sbsp", "levels\\test\\bsp"),
              tag("weap", "weapons\\rifle\\rifle"),
              tag("bitm", "ui\\hud\\crosshair"),
              tag("weap", "weapons\\pistol\\pistol"),
              tag("mod2", "weapons\\pistol\\fp"),
              tag("weap", "weapons\\plasma\\weap plasma"),
              tag("DeLa", "ui\\shell\\main"),
              tag("zzzz", "odd\\thing")};
    // Only the rifle gets a parent and grandparent class.
    s.tags[2].parent = "item";
    s.tags[2].grandparent = "obje";
    return s;
}

class OstrelWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // A Window1 left by an earlier test is closed, then settled so it is deleted before
        // startUp makes the fresh one that Window1() returns.
        if (auto* old = platform::ui::detail::findImplicit(std::type_index(typeid(class ostrel::Window1))))
            old->close();
        settle();
        ostrel::startUp({});
        w = &ostrel::Window1();
    }

    std::filesystem::path writeMap(const fixtures::MapSpec& spec, const std::string& name,
                                   fixtures::BuiltMap* built = nullptr) {
        auto m = fixtures::build(spec);
        const auto path = dir / name;
        m.writeTo(path);
        // The caller gets a copy of the built map so offsets and sizes can be checked against it.
        if (built)
            *built = m;
        return path;
    }

    // A failed ASSERT in a void helper returns only from the helper; the test goes on.
    void load(const std::filesystem::path& p) { ASSERT_TRUE(w->dropFiles({p})); }

    // The row whose "Tag" cell is `text`, or -1.
    int row(const std::string& text) const {
        // Returns the first matching row, searched top down.
        for (int r = 0; r < w->ListBox1->ListCount(); ++r)
            if (w->ListBox1->Cell(r, 0) == text)
                return r;
        return -1;
    }
    std::vector<std::string> column(int c) const {
        std::vector<std::string> out;
        for (int r = 0; r < w->ListBox1->ListCount(); ++r)
            out.push_back(w->ListBox1->Cell(r, c));
        return out;
    }
    void open(const std::string& cls) {
        const int r = row(cls);
        ASSERT_GE(r, 0) << cls;
        // Opening a folder puts its tags right under it, so every later row number grows.
        w->ListBox1->setExpanded(r, true);
    }
    void select(const std::string& text) {
        const int r = row(text);
        ASSERT_GE(r, 0) << text;
        w->ListBox1->setListIndex(r);
    }

    // Each test gets its own temporary directory for maps and output.
    fixtures::TempDir dir{"ostrel-window"};
    // Answers every dialog the window raises and records what was shown.
    platform::ui::ModalScript script;
    class ostrel::Window1* w = nullptr;
};

} // namespace browser_test
