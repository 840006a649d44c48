#include "tests/support/QuestionUser.h"

#include "tests/support/KeyPresses.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

namespace uitest {

namespace {

QMessageBox* shownQuestion() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box && box->isVisible() ? box : nullptr;
}

void closeByWindowSystem(QWidget* box) {
    QCloseEvent close;
    QCoreApplication::sendEvent(box->windowHandle(), &close);
}

} // namespace

std::string answerQuestion(Answering how, const std::function<void()>& ask, QuestionSeen* seen) {
    std::string went;
    bool came = false;
    // Looked for at each turn of whichever event loop runs: work that hands
    // control to the event loop before it asks must go on to the question.
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        QMessageBox* box = shownQuestion();
        if (!box)
            return;
        look.stop();
        came = true;
        if (seen) {
            seen->text = box->text().toStdString();
            const bool sheet = box->windowModality() == Qt::WindowModal && box->parentWidget();
            seen->sheetOn = sheet ? box->parentWidget()->window() : nullptr;
        }
        switch (how) {
        case Answering::Return:
        case Answering::Escape: {
            // An activation another window asked for before the box came up
            // may still be on its way: the box is brought forward again until
            // it holds the keyboard, within a bound.
            const bool front = QTest::qWaitFor(
                [box] { return bringToFront(box) && QGuiApplication::focusWindow() == box->windowHandle(); }, 5000);
            if (!front)
                went += "the box never had the keyboard; ";
            const QWindow* keys = QGuiApplication::focusWindow();
            if (keys != box->windowHandle())
                went += "the keys went to " + (keys ? keys->title().toStdString() : std::string("no window")) + "; ";
            went += pressKeys(how == Answering::Return ? "Return" : "Escape");
            break;
        }
        case Answering::CloseBox: closeByWindowSystem(box); break;
        case Answering::StopSignal: std::raise(SIGTERM); return;
        }
        // The box goes once the events the answer posts are handled: awaited,
        // within a bound, for a busy machine.
        (void)QTest::qWaitFor([] { return shownQuestion() == nullptr; }, 5000);
        if (QMessageBox* still = shownQuestion()) {
            went += "the box stayed up; ";
            still->reject();
        }
    });
    look.start();
    // A box never answered is ended all the same.
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [&] {
        if (QMessageBox* box = shownQuestion()) {
            went += "the box was never answered; ";
            box->reject();
        }
    });
    failsafe.start(30000);
    ask();
    if (!came)
        went += "no question came up; ";
    return went;
}

namespace {
constexpr const char* kAloneCase = "SUITE_TEST_ALONE_CASE";
}

int runAgainAlone(const std::string& which) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test)
        return -1;
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv(kAloneCase, which.c_str(), 1);
        ::execl("/proc/self/exe", "alone", filter.c_str(), "-platform", "offscreen", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid < 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

std::string caseToRunAlone() {
    const char* which = std::getenv(kAloneCase);
    return which ? which : "";
}

} // namespace uitest
