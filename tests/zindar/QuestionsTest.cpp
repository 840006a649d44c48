// Every question Zindar asks, shown in its real box and answered as a user
// can: Return gives the default button, and Escape, the close box and a stop
// signal give the answer that changes nothing. An alert about a document's
// file is a sheet on its window.
#include "zindar/App.h"

#include "platform/ui/Application.h"
#include "platform/ui/ModalScript.h"
#include "tests/support/QuestionUser.h"
#include "tests/zindar/AppFixture.h"
#include "tests/zindar/ZindarFixtures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace pu = platform::ui;
using uitest::Answering;
using zindar::MapDocument;

struct Questions : ztest::AppFixture {
    Questions() : AppFixture("zindar-questions") {}
    MapDocument* d = nullptr;
    fs::path map;
    std::string before; // the map on disk before the question (another program's append, for a save)
    std::vector<uint8_t> grass, rock;

    void open(const std::string& name) {
        auto spec = ztest::smallSpec();
        spec.name = name;
        map = dir / (name + ".map");
        fixtures::build(spec).writeTo(map);
        d = static_cast<MapDocument*>(app->openDocument(map));
        ASSERT_NE(d, nullptr);
    }
    // Selected in the map window and the swap drawer: two tags of other classes.
    void openPicked(const std::string& name) {
        open(name);
        pick(d->tagSelect(), "bitmaps\\grass");
        pick(d->swapDrawerTagSelect(), "models\\rock");
        grass = meta("bitmaps\\grass");
        rock = meta("models\\rock");
    }
    // Another program appends to the map after the document read it.
    void appendToMap() {
        std::ofstream(map, std::ios::binary | std::ios::app) << std::string(512, '\x7E');
        before = fixtures::readFile(map);
    }
    zindar::Index* entry(const std::string& name) const { return findEntry(d, name); }
    std::vector<uint8_t> meta(const std::string& name) const { return entry(name)->value().meta->data(); }
    void pick(platform::docapp::OutlineView* view, const std::string& name) const { selectEntry(d, view, name); }
    void menu(const char* item) { app->menuBar().item(item)->trigger(); }
};

struct Question {
    const char* name;
    std::function<void(Questions&)> setUp;
    std::function<void(Questions&, pu::ModalScript&)> laterAnswers; // for the alerts that follow it
    std::function<void(Questions&)> act;
    std::function<std::string(Questions&)> outcome; // the map on disk and the document after
    bool sheet;                                     // on the document's window
    const char* byDefault;                          // the outcome of Return
    const char* changingNothing;                    // the outcome of Escape, the close box and a stop
};

// What is on disk: the file as another program left it, or Zindar's save
// over it with that file as the backup.
std::string mapOnDisk(Questions& t) {
    const fs::path backup = zindar::MyDocument::backupPath(t.map);
    if (fixtures::readFile(t.map) == t.before && !fs::exists(backup))
        return "the appended map kept";
    if (fs::exists(backup) && fixtures::readFile(backup) == t.before)
        return "saved over it, the appended map only the backup";
    return "something else";
}

std::string metas(Questions& t) {
    const std::string file = fixtures::readFile(t.map) == t.before ? "" : ", the map file changed";
    const auto g = t.meta("bitmaps\\grass"), r = t.meta("models\\rock");
    if (g == t.grass && r == t.rock)
        return "metas unchanged" + file;
    if (g == t.rock && r == t.grass)
        return "metas swapped" + file;
    if (g == t.rock && r == t.rock)
        return "meta copied" + file;
    return "metas changed otherwise" + file;
}

const Question kQuestions[] = {
    {"a save over the map another program changed",
     [](Questions& t) {
         t.open("changed");
         t.appendToMap();
     },
     nullptr, [](Questions& t) { t.menu("FileSave"); }, mapOnDisk, true, "the appended map kept",
     "the appended map kept"},
    {"a swap of two tags of other classes",
     [](Questions& t) {
         t.openPicked("swap");
         t.before = fixtures::readFile(t.map);
     },
     nullptr, [](Questions& t) { t.menu("SwapOffsets"); }, metas, false, "metas swapped", "metas unchanged"},
    {"the copy's confirmation",
     [](Questions& t) {
         t.openPicked("copy");
         t.before = fixtures::readFile(t.map);
     },
     // Gone on, the copy asks about the classes next: continued.
     [](Questions&, pu::ModalScript& s) { s.pressButton(0); }, [](Questions& t) { t.menu("CopyMeta"); }, metas,
     false, "meta copied", "metas unchanged"},
};

} // namespace

TEST_F(Questions, EachGivesItsDefaultToReturnAndTheAnswerThatChangesNothingToEscapeTheCloseBoxAndAStop) {
    // Asks one question, answers it `how`, and writes what came of it to `outcomeFile`.
    auto run = [&](const Question& q, Answering how, const fs::path& outcomeFile) {
        q.setUp(*this);
        pu::ModalScript script;
        script.showForReal();
        if (q.laterAnswers)
            q.laterAnswers(*this, script);
        uitest::QuestionSeen seen;
        std::string went = uitest::answerQuestion(how, [&] { q.act(*this); }, &seen);
        const QWidget* window = d->window()->widget();
        if (seen.sheetOn != (q.sheet ? window : nullptr))
            went += q.sheet ? "not a sheet on the document's window; " : "a sheet; ";
        std::ofstream(outcomeFile) << went << q.outcome(*this);
        d->window()->close();
        QCoreApplication::processEvents();
    };
    // The run again alone: one question, ended by a stop.
    if (const std::string alone = uitest::caseToRunAlone(); !alone.empty()) {
        pu::Application::current()->endOnStopSignals();
        const size_t bar = alone.find('|');
        run(kQuestions[std::stoul(alone.substr(0, bar))], Answering::StopSignal, alone.substr(bar + 1));
        return;
    }
    const fs::path outcomes = fs::temp_directory_path() / ("zindar-answers-" + std::to_string(::getpid()));
    fs::create_directories(outcomes);
    for (size_t i = 0; i < std::size(kQuestions); ++i)
        for (const auto& way : uitest::kAnsweringWays) {
            const Question& q = kQuestions[i];
            SCOPED_TRACE(std::string(q.name) + ", " + way.name);
            fs::remove_all(dir);
            fs::create_directories(dir);
            const fs::path outcomeFile = outcomes / "outcome";
            fs::remove(outcomeFile);
            if (way.way == Answering::StopSignal)
                EXPECT_EQ(uitest::runAgainAlone(std::to_string(i) + "|" + outcomeFile.string()), 0);
            else
                run(q, way.way, outcomeFile);
            EXPECT_EQ(fixtures::readFile(outcomeFile), way.way == Answering::Return ? q.byDefault : q.changingNothing);
        }
    fs::remove_all(outcomes);
}
