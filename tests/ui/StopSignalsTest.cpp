// The stop signals end the event loop, on the main thread: from the loop
// itself, from inside a handler that hands control to it, and before it runs.
#include "platform/core/ProcessSignals.h"
#include "platform/core/Runtime.h"
#include "platform/ui/Application.h"
#include "platform/ui/Modal.h"
#include "platform/ui/ModalScript.h"
#include "tests/support/StopSignals.h"

#include <QTimer>

#include <csignal>

#include <gtest/gtest.h>

using platform::ui::Application;

namespace {

enum class When { Waiting, InsideAHandler, BeforeTheLoop };

// Runs the loop in a child; 0 when the signal ended it as it should.
int stopLoop(int sig, When when, bool takeSignals) {
    return fixtures::inChild(
        [&] {
            if (takeSignals)
                Application::current()->endOnStopSignals();
            bool handlerEnded = false;
            if (when == When::BeforeTheLoop)
                std::raise(sig);
            else
                QTimer::singleShot(0, [&] {
                    std::raise(sig);
                    if (when == When::InsideAHandler) {
                        // As a long handler does: its hand-over sees the stop, then it unwinds.
                        while (!platform::stopRequested())
                            platform::ui::pumpEvents();
                        platform::ui::pumpEvents();
                        handlerEnded = true;
                    }
                });
            const int rc = Application::current()->run();
            if (rc != 0 || !platform::stopRequested())
                return 1;
            return when == When::InsideAHandler && !handlerEnded ? 2 : 0;
        },
        false);
}

} // namespace

TEST(StopSignals, EndTheEventLoopWhereverTheyArrive) {
    const struct {
        const char* name;
        When when;
    } moments[] = {
        {"while the loop waits", When::Waiting},
        {"inside a handler", When::InsideAHandler},
        {"before the loop runs", When::BeforeTheLoop},
    };
    for (const auto& m : moments)
        for (const auto& sig : fixtures::kStopSignals)
            EXPECT_EQ(stopLoop(sig.number, m.when, true), 0) << sig.name << " " << m.name;
}

// Without them the signal ends the process as it comes, with nothing unwound.
TEST(StopSignals, UntakenTheyEndTheProcessAtOnce) {
    for (const auto& sig : fixtures::kStopSignals)
        EXPECT_EQ(stopLoop(sig.number, When::Waiting, false), 200 + sig.number) << sig.name;
}

// Once asked to end, a program tells nothing in a box and opens no file
// dialog: nobody is there to answer, and the box's loop would hold it up.
// A question or an alert, whose answer decides what comes next, still asks.
TEST(StopSignals, AfterOneNothingIsToldAndNoFileDialogOpens) {
    using namespace platform::ui;
    const int ended = fixtures::inChild([] {
        ModalScript script;
        int told = 0;
        platform::setMessageBoxHook([&](const std::string&) { ++told; });
        std::raise(SIGTERM);
        if (!platform::stopRequested())
            return 1;
        for (const ModalKind k : {ModalKind::Message, ModalKind::Warning, ModalKind::OpenFile, ModalKind::SaveFile,
                                  ModalKind::SelectFolder, ModalKind::ExportPicture}) {
            ModalRequest r;
            r.kind = k;
            r.text = "told";
            if (runModal(r).accepted)
                return 2;
        }
        platform::messageBox("told");
        platform::warningBox("told", "and more");
        if (!script.requests().empty() || told != 0)
            return 3;
        script.answerYes();
        ModalRequest question;
        question.kind = ModalKind::YesNo;
        question.text = "Replace it?";
        return runModal(question).accepted && script.requests().size() == 1 ? 0 : 4;
    });
    EXPECT_EQ(ended, 0);
}
