// A user at a real question box the program puts up (plain or as a sheet on
// its window): answers it by keyboard, by the title bar's close box, or is
// gone, the program asked to end by a stop signal while the box is up.
#pragma once

#include <functional>
#include <string>

class QWidget;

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

// What the box showed: its message, and the window it is a sheet on (none
// for a box of its own).
struct QuestionSeen {
    std::string text;
    const QWidget* sheetOn = nullptr;
};

// Runs `ask`, which puts up one question box, and answers that box `how`.
// Gives what went otherwise than a user would see it (no box came up, the
// box still up after the answer), empty when all went so. The stop signal
// is SIGTERM, raised while the box is up: a stop is for good, so that one
// runs in a process of its own (runAgainAlone) whose application ends on
// the stop signals. A box left up is ended, so nothing waits.
std::string answerQuestion(Answering how, const std::function<void()>& ask, QuestionSeen* seen = nullptr);

// Runs the test that calls it once more, alone, in a fresh run of this
// program (not a fork: a fork copies none of Qt's drawing threads, and
// drawing there waits for them for ever), told `which` case. Gives the run's
// exit status: 0 when its test passed.
int runAgainAlone(const std::string& which);
// In that run, the case it was told; empty in every other run.
std::string caseToRunAlone();

} // namespace uitest
