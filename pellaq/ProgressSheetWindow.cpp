/*
 * Binds the ProgressSheet logic to a window: the constructor lays out five pages of controls on
 * one PagePanel and wires each button to a logic call. Every change goes through step(), which
 * notes the view before, runs the logic call, and then has showState() copy the logic's texts, bar
 * and spinner into the controls, switch page, resize between the two view sizes and pick the
 * cancel and default buttons. notificationPosted() only wakes the main thread;
 * deliverNotifications() then drains the queue there. runSheet() returns once the sheet is taken
 * down and calls shutdown() if a worker or an attached logic remains.
 */
#include "pellaq/ProgressSheetWindow.h"

#include "pellaq/GUIWrapper.h"
#include "pellaq/Localization.h"
#include "platform/ui/Modal.h"

#include <QWidget>

#include <cmath>

namespace pellaq {

using namespace platform::ui;

namespace {

// Page indices of the panel, one per enumerator; the panel is made with 5 pages and pageOf only
// returns these.
enum Page { ProcessPage, WarningPage, FinishedPage, ThreadFailedPage, ErrorPage };

// None shares the progress page, so a sheet whose logic is not attached still has a valid page to
// show.
int pageOf(ProgressSheet::View v) {
    switch (v) {
    case ProgressSheet::View::Warning: return WarningPage;
    case ProgressSheet::View::Finished: return FinishedPage;
    case ProgressSheet::View::ThreadFailed: return ThreadFailedPage;
    case ProgressSheet::View::Error: return ErrorPage;
    case ProgressSheet::View::None:
    case ProgressSheet::View::Process: break;
    }
    return ProcessPage;
}

// Both view sizes share this width; only the height changes between them.
constexpr int kWidth = 460;
// kTopWide stretches a control with the sheet's width; kTopRight keeps a button at the right edge.
constexpr unsigned kTopWide = AnchorLeft | AnchorTop | AnchorRight;
constexpr unsigned kTopRight = AnchorTop | AnchorRight;

} // namespace

// The process view is 112 high and the warning view 178: the warning buttons at y 138, 26 high,
// end at 164, and the process Stop button ends at 94.
ProgressSheetWindow::ProgressSheetWindow() : gProcessSize{kWidth, 112}, gWarningSize{kWidth, 178} {
    setVisibleAtStart(false);
    setTitle("Pellaq");
    // No close box asked for: the sheet's own buttons take it down, and a
    // close that comes anyway does what the shown one does (CancelClose).
    widget()->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Laid out at the larger view's size; each view keeps to its top part.
    setSize(gWarningSize.width, gWarningSize.height);
    // The panel covers the whole content and is anchored on all four sides, so it follows every
    // resize showState makes.
    views = add<PagePanel>("views", Rect{0, 0, gWarningSize.width, gWarningSize.height},
                           AnchorLeft | AnchorTop | AnchorRight | AnchorBottom, 5);
    // Moves a control onto one page of the panel and hands the control back.
    auto onPage = [this](Control* c, int page) {
        c->placeOnPage(*views, page);
        return c;
    };
    // Looked up once and shared by the caption on both the process and the warning view.
    const std::string timeLeft = localizedString("Time left:");

    // Captions made without text here get their text from the logic in showState; only the
    // captions with a fixed text carry one from the start.
    gProcessImageName = addPlainText(*this, "gProcessImageName", {20, 14, 420, 16}, kTopWide);
    gProcessIndicator = add<ProgressBar>("gProcessIndicator", Rect{20, 36, 420, 20}, kTopWide);
    // A maximum of 100 matches Bar::value's range; showState drops it to 0 for a busy bar and
    // restores it.
    gProcessIndicator->setMaximum(100);
    gProcessIndicator->setTextShown(false); // the bar alone shows the progress
    auto* processTimeCaption = addPlainText(*this, "processTimeCaption", {20, 72, 70, 16}, AnchorLeft | AnchorTop,
                                            timeLeft);
    gProcessTimeLeft = addPlainText(*this, "gProcessTimeLeft", {92, 72, 200, 16}, kTopWide);
    processStopButton = add<PushButton>("processStopButton", Rect{360, 68, 80, 26}, kTopRight,
                                        localizedString("Stop"));
    // Each of these goes on the process page.
    for (Control* c : std::initializer_list<Control*>{gProcessImageName, gProcessIndicator, processTimeCaption,
                                                      gProcessTimeLeft, processStopButton})
        onPage(c, ProcessPage);

    gWarningImageName = addPlainText(*this, "gWarningImageName", {20, 14, 380, 16}, kTopWide);
    // Its animation follows the logic's warningIndicatorAnimating in each showState.
    gWarningIndicator = add<Spinner>("gWarningIndicator", Rect{416, 10, 24, 24}, kTopRight);
    gWarningText = addPlainText(*this, "gWarningText", {20, 40, 420, 60}, kTopWide);
    auto* warningTimeCaption = addPlainText(*this, "warningTimeCaption", {20, 108, 70, 16}, AnchorLeft | AnchorTop,
                                            timeLeft);
    gWarningTimeLeft = addPlainText(*this, "gWarningTimeLeft", {92, 108, 200, 16}, kTopWide);
    warningStopButton = add<PushButton>("warningStopButton", Rect{270, 138, 80, 26}, kTopRight,
                                        localizedString("Stop"));
    warningContinueButton = add<PushButton>("warningContinueButton", Rect{360, 138, 80, 26}, kTopRight,
                                            localizedString("Continue"));
    for (Control* c : std::initializer_list<Control*>{gWarningImageName, gWarningIndicator, gWarningText,
                                                      warningTimeCaption, gWarningTimeLeft, warningStopButton,
                                                      warningContinueButton})
        onPage(c, WarningPage);

    // The finished and thread-failed views show fixed texts; only the error view's text comes from
    // the logic.
    finishedText = addPlainText(*this, "finishedText", {20, 20, 420, 40}, kTopWide,
                                localizedString("The patch process has finished."));
    finishedButton = add<PushButton>("finishedButton", Rect{360, 68, 80, 26}, kTopRight, localizedString("OK"));
    onPage(finishedText, FinishedPage);
    onPage(finishedButton, FinishedPage);

    threadFailedText = addPlainText(*this, "threadFailedText", {20, 20, 420, 40}, kTopWide,
                                    localizedString("The patch process could not be started."));
    threadFailedButton = add<PushButton>("threadFailedButton", Rect{360, 68, 80, 26}, kTopRight,
                                         localizedString("OK"));
    onPage(threadFailedText, ThreadFailedPage);
    onPage(threadFailedButton, ThreadFailedPage);

    errorText = addPlainText(*this, "errorText", {20, 14, 420, 48}, kTopWide);
    errorButton = add<PushButton>("errorButton", Rect{360, 68, 80, 26}, kTopRight, localizedString("OK"));
    onPage(errorText, ErrorPage);
    onPage(errorButton, ErrorPage);

    // Each button runs its logic call through step, so the controls follow the new state;
    // threadFailedButton detaches directly.
    processStopButton->Action = [this] { step([this] { logic_.processStopPatch(); }); };
    warningContinueButton->Action = [this] { step([this] { logic_.warningContinuePatch(); }); };
    warningStopButton->Action = [this] { step([this] { logic_.warningStopPatch(); }); };
    finishedButton->Action = [this] { step([this] { logic_.processSuccessfull(); }); };
    threadFailedButton->Action = [this] { step([this] { logic_.dettachSheet(); }); };
    errorButton->Action = [this] { step([this] { logic_.processErrorClose(); }); };

    // After laying out at the warning size, the sheet starts at the process view's size and page.
    setSize(gProcessSize.width, gProcessSize.height);
    views->setValue(ProcessPage);
    // From here on, a worker's notification wakes this window; the destructor clears this wakeup.
    guiSetNotificationWakeup([this] { notificationPosted(); });
}

ProgressSheetWindow::~ProgressSheetWindow() {
    // The wakeup names this window: no worker may outlive it.
    guiShutdown();
    guiSetNotificationWakeup(nullptr);
}

template <class Step>
void ProgressSheetWindow::step(Step&& s) {
    // showState compares this with the new view to decide whether to resize.
    const View before = logic_.contentView();
    s();
    showState(before);
}

void ProgressSheetWindow::attachSheet(const std::string& imagePath) {
    // Notifications left from a run that was cut short belong to no one.
    guiTakeNotifications();
    // imagePath is captured by reference; the lambda runs before this call returns.
    step([&] { logic_.attachSheet(imagePath); });
    // Set every time because showState resizes only on a swap between Process and Warning, so a
    // previous run that ended elsewhere would leave the wrong size.
    setSize(gProcessSize.width, gProcessSize.height);
}

void ProgressSheetWindow::threadFailed() {
    step([this] { logic_.threadFailed(); });
}

void ProgressSheetWindow::runSheet(Window& parent) {
    // A sheet whose logic did not attach is never shown.
    if (!logic_.attached())
        return;
    // shown_ is true only while showSheet runs.
    shown_ = true;
    showSheet(*this, parent);
    shown_ = false;
    // Once the sheet is gone, a joinable worker or a logic still attached means it was closed some
    // other way than by the logic.
    if (gWorkerThread.joinable() || logic_.attached())
        shutdown();
}

// The worker is stopped before its queue is emptied, so no notification reaches the logic after it
// detaches; detaching through step hides the sheet in showState, and without an attached logic it
// is hidden directly.
void ProgressSheetWindow::shutdown() {
    guiShutdown();
    guiTakeNotifications();
    if (logic_.attached())
        step([this] { logic_.dettachSheet(); });
    else
        takeDown();
}

// The button that Escape and the close box act for in each view; None has none, so CancelClose
// falls back to hiding the sheet.
PushButton* ProgressSheetWindow::closingButton() const {
    switch (logic_.contentView()) {
    case View::Process: return processStopButton;
    case View::Finished: return finishedButton;
    case View::ThreadFailed: return threadFailedButton;
    case View::Error: return errorButton;
    // Stop changes nothing more, as a stop signal does; Continue goes on.
    case View::Warning: return warningStopButton;
    case View::None: break;
    }
    return nullptr;
}

bool ProgressSheetWindow::CancelClose() {
    // The view's own button is pushed, so a close takes the same path as a click on it.
    if (PushButton* b = closingButton())
        b->push();
    else if (!logic_.attached())
        takeDown();
    // Closing would end the window for good; the sheet is made once and reused.
    return true;
}

// The whole queue is taken at once and handled in the order posted, each notification in its own
// step so the controls follow every state in turn.
void ProgressSheetWindow::deliverNotifications() {
    for (Notification n : guiTakeNotifications()) {
        // A sheet taken down hears nothing more of its run.
        if (!logic_.attached())
            continue;
        // n is captured by reference; the lambda runs before the loop moves on.
        step([&] {
            switch (n) {
            case Notification::Update: logic_.updateNotification(); break;
            case Notification::Warning: logic_.warningNotification(); break;
            case Notification::Finished: logic_.finishedNotification(); break;
            case Notification::Error: logic_.errorNotification(); break;
            }
        });
    }
}

void ProgressSheetWindow::notificationPosted() {
    // The worker goes on at once; the main thread delivers in order what was
    // queued before it woke.
    wake_.wake();
}

// Left and top come from the widget's geometry, which in Qt excludes the frame; the size is the
// window's own.
Rect ProgressSheetWindow::frame() const {
    const QRect g = widget()->geometry();
    return {g.x(), g.y(), width(), height()};
}

// Changes only the size; nothing here moves the window's left and top.
void ProgressSheetWindow::setFrameKeepingTop(Size size) { setSize(size.width, size.height); }

// Hides only a visible window, so a second call, or one before the sheet was shown, does nothing.
void ProgressSheetWindow::takeDown() {
    if (isVisible())
        hide();
}

void ProgressSheetWindow::showState(View before) {
    const View now = logic_.contentView();
    // Every text is copied on each step, whatever changed, so a page's controls are already
    // current when that page comes up.
    gProcessImageName->setText(logic_.processImageName());
    gWarningImageName->setText(logic_.warningImageName());
    gProcessTimeLeft->setText(logic_.processTimeLeft());
    gWarningTimeLeft->setText(logic_.warningTimeLeft());
    gWarningText->setText(logic_.warningText());
    errorText->setText(logic_.errorText());

    const ProgressSheet::Bar& bar = logic_.processIndicator();
    // Three cases: indeterminate and animating gives a busy bar; indeterminate and still gives an
    // empty bar; otherwise a value of 45.6 shows as 46 out of 100.
    if (bar.indeterminate && bar.animating) {
        gProcessIndicator->setMaximum(0); // a busy bar
    } else {
        gProcessIndicator->setMaximum(100);
        gProcessIndicator->setValue(bar.indeterminate ? 0 : int(std::lround(bar.value)));
    }
    gWarningIndicator->setAnimating(logic_.warningIndicatorAnimating());

    // The finished and failure views show at the progress view's size.
    if (before == View::Process && now == View::Warning)
        setFrameKeepingTop(gWarningSize);
    else if (before == View::Warning && now == View::Process)
        setFrameKeepingTop(gProcessSize);
    views->setValue(pageOf(now));
    // The cancel button follows the view; on the warning view it is Stop.
    setCancelButton(closingButton());
    // A view whose one button is its OK takes Return for it; Return never stops a run.
    const bool oneButton = now == View::Finished || now == View::ThreadFailed || now == View::Error;
    setDefaultButton(oneButton ? closingButton() : nullptr);

    // Any step that detaches, by a button or by shutdown, ends here with the sheet hidden, which
    // is when runSheet returns.
    if (!logic_.attached())
        takeDown();
}

} // namespace pellaq
