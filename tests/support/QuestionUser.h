// A user at a real question box the program puts up (plain or as a sheet on
// its window): answers it by keyboard, by the title bar's close box, or is
// gone, the program asked to end by a stop signal while the box is up.
#pragma once

#include <functional>
#include <string>

namespace uitest {

enum class Answering { Return, Escape, CloseBox, StopSignal };

struct AnsweringWay {
    Answering way;
    const char* name;
};
inline const AnsweringWay kAnsweringWays[] = {{Answering::Return, "Return"},
                                              {Answering::Escape, "Escape"},
                                              {Answering::CloseBox, "the close box"},
                                              {Answering::StopSignal, "a stop signal"}};

// Runs `ask`, which puts up one question box, and answers that box `how`.
// Gives what went otherwise than a user would see it (no box came up, the
// box still up after the answer), empty when all went so; `text` gets the
// box's message. The stop signal is SIGTERM, raised while the box is up: run
// that one in a child (fixtures::inChild) whose application ends on the
// stop signals. A box left up is ended, so nothing waits.
std::string answerQuestion(Answering how, const std::function<void()>& ask, std::string* text = nullptr);

} // namespace uitest
