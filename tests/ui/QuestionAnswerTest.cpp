// A question's real box answers Return with its default button, and Escape,
// the close box and a stop signal with the button named for them (the one
// that changes nothing), plain or as a sheet on its window.
#include "platform/ui/Application.h"
#include "platform/ui/Modal.h"
#include "platform/ui/Window.h"
#include "tests/support/QuestionUser.h"
#include "tests/support/StopSignals.h"

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

using namespace platform::ui;
using uitest::Answering;

namespace {

struct Question {
    const char* name;
    std::vector<std::string> buttons;
    std::optional<int> escape;
    bool yesNo = false; // askYesNo: Yes, then No
};

int ask(const Question& q, Window* parent) {
    if (q.yesNo)
        return askYesNo("“a.png” already exists. Do you want to replace it?") ? 0 : 1;
    return showAlert("“a.map” has changed on disk since it was opened or last saved.", "", q.buttons,
                     AlertStyle::Warning, parent, q.escape);
}

// The button the box gave, or what went otherwise. A stop ends the event
// loops of a child, where the program takes the stop signals.
std::string answered(const Question& q, Answering how, bool asSheet) {
    auto once = [&]() -> std::string {
        std::unique_ptr<Window> window;
        if (asSheet) {
            window = std::make_unique<Window>();
            window->setSize(480, 340);
            window->show();
        }
        int button = -2;
        const std::string went = uitest::answerQuestion(how, [&] { button = ask(q, window.get()); });
        return went.empty() ? std::to_string(button) : went;
    };
    if (how != Answering::StopSignal)
        return once();
    const int ended = fixtures::inChild([&] {
        Application::current()->endOnStopSignals();
        const std::string got = once();
        return got == "-1" ? 9 : got.size() == 1 && got[0] >= '0' && got[0] <= '8' ? got[0] - '0' : 100;
    });
    return ended == 9 ? "-1" : ended < 9 ? std::to_string(ended) : "child ended with " + std::to_string(ended);
}

} // namespace

TEST(QuestionAnswer, EscapeTheCloseBoxAndAStopGiveTheAnswerNamedForThem) {
    const Question questions[] = {
        {"one button", {"OK"}, {}},
        {"the default changes nothing", {"Don't Save", "Save Anyway"}, 0},
        {"the alternate changes nothing", {"Continue anyway", "Aah! Stop!"}, 1},
        {"three buttons, the last changes nothing", {"Replace", "Keep Both", "Cancel"}, 2},
        {"yes or no", {"Yes", "No"}, 1, true},
    };
    for (const Question& q : questions)
        for (const bool asSheet : {false, true}) {
            if (q.yesNo && asSheet)
                continue; // a yes/no question is never a sheet
            for (const auto& way : uitest::kAnsweringWays) {
                SCOPED_TRACE(std::string(q.name) + (asSheet ? ", a sheet" : ", a box") + ", " + way.name);
                const std::string expected = std::to_string(way.way == Answering::Return ? 0 : q.escape.value_or(0));
                EXPECT_EQ(answered(q, way.way, asSheet), expected);
            }
        }
}

// An alert of two or more buttons with none named for Escape cannot be
// escaped or closed: no caption's place makes it the answer.
TEST(QuestionAnswer, AnAlertWithNoAnswerNamedCannotBeEscapedOrClosed) {
    const Question q{"two buttons", {"Don't Save", "Save Anyway"}, {}};
    for (const Answering how : {Answering::Escape, Answering::CloseBox}) {
        const std::string got = answered(q, how, false);
        EXPECT_NE(got.find("the box stayed up"), std::string::npos) << got;
    }
    EXPECT_EQ(answered(q, Answering::StopSignal, false), "-1");
}
