// A question's real box answers Return with its default button, and Escape,
// the close box and a stop signal with the button named for them (the one
// that changes nothing), plain or as a sheet on its window.
#include "platform/ui/Application.h"
#include "platform/ui/Modal.h"
#include "platform/ui/ModalScript.h"
#include "platform/ui/Picture.h"
#include "platform/ui/Window.h"
#include "tests/support/QuestionUser.h"
#include "tests/support/SyntheticMap.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

using namespace platform::ui;
using uitest::Answering;
namespace fs = std::filesystem;

namespace {

struct Question {
    const char* name;
    // Puts up the question and gives what came of the answer.
    std::function<std::string(Window* sheetOn)> ask;
    bool sheet;
    const char* byDefault;       // what Return gives
    const char* changingNothing; // what Escape, the close box and a stop give
};

std::function<std::string(Window*)> alert(std::vector<std::string> buttons, std::optional<int> escape) {
    return [buttons, escape](Window* parent) {
        return std::to_string(showAlert("“a.map” has changed on disk since it was opened or last saved.", "", buttons,
                                        AlertStyle::Warning, parent, escape));
    };
}

// The picture export's question about a file of the name it gives.
std::string exportOver(const fs::path& dir) {
    fixtures::writeFile(dir / "k.png", "earlier");
    ModalScript script;
    script.choosePicture(dir / "k", "png").showForReal();
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::green);
    exportPicture(Picture(image));
    return fixtures::readFile(dir / "k.png") == "earlier" ? "the file kept" : "the file replaced";
}

// Asks `q` and answers it `how`; "!" and what went otherwise when the box
// did not behave as a user would see it.
std::string answered(const Question& q, Answering how) {
    std::unique_ptr<Window> window;
    if (q.sheet) {
        window = std::make_unique<Window>();
        window->setSize(480, 340);
        window->show();
    }
    std::string outcome;
    uitest::QuestionSeen seen;
    std::string went = uitest::answerQuestion(how, [&] { outcome = q.ask(window.get()); }, &seen);
    if (seen.sheetOn != (window ? window->widget() : nullptr))
        went += q.sheet ? "not a sheet on its window; " : "a sheet; ";
    return went.empty() ? outcome : "! " + went + outcome;
}

} // namespace

TEST(QuestionAnswer, EscapeTheCloseBoxAndAStopGiveTheAnswerNamedForThem) {
    fixtures::TempDir dir("question-answer");
    const Question questions[] = {
        {"one button", alert({"OK"}, {}), false, "0", "0"},
        {"the default changes nothing", alert({"Don't Save", "Save Anyway"}, 0), false, "0", "0"},
        {"the alternate changes nothing", alert({"Continue anyway", "Aah! Stop!"}, 1), false, "0", "1"},
        {"three buttons, the last changes nothing", alert({"Replace", "Keep Both", "Cancel"}, 2), false, "0", "2"},
        {"a sheet, the default changes nothing", alert({"Don't Save", "Save Anyway"}, 0), true, "0", "0"},
        {"a sheet, the alternate changes nothing", alert({"Yes!", "Aah! Stop!"}, 1), true, "0", "1"},
        {"the picture export's replace question", [&](Window*) { return exportOver(dir.path()); }, false,
         "the file replaced", "the file kept"},
        // Neither Escape nor the close box has an answer; a stop gives none.
        {"two buttons, none named", alert({"Don't Save", "Save Anyway"}, {}), false, "0",
         "! the box stayed up; -1"},
    };
    // The run again alone: one question, ended by a stop.
    if (const std::string alone = uitest::caseToRunAlone(); !alone.empty()) {
        Application::current()->endOnStopSignals();
        const size_t bar = alone.find('|');
        const Question& q = questions[std::stoul(alone.substr(0, bar))];
        fixtures::writeFile(alone.substr(bar + 1), answered(q, Answering::StopSignal));
        return;
    }
    for (size_t i = 0; i < std::size(questions); ++i)
        for (const auto& way : uitest::kAnsweringWays) {
            const Question& q = questions[i];
            SCOPED_TRACE(std::string(q.name) + ", " + way.name);
            std::string expected = way.way == Answering::Return ? q.byDefault : q.changingNothing;
            std::string got;
            if (way.way == Answering::StopSignal) {
                const fs::path outcome = dir / "outcome";
                fs::remove(outcome);
                EXPECT_EQ(uitest::runAgainAlone(std::to_string(i) + "|" + outcome.string()), 0);
                got = fixtures::readFile(outcome);
                if (expected.rfind("! ", 0) == 0)
                    expected = "-1"; // a stop ends the box unanswered
            } else {
                got = answered(q, way.way);
            }
            EXPECT_EQ(got, expected);
        }
}
