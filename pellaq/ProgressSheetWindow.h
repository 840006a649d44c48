// The sheet that covers the main window during a patch run, on the logic of
// ProgressSheet: the progress view (image name, bar, time left, stop), the
// warning view (its text, Continue, Stop, a spinner), the finished view, the
// view for a worker that did not start and the view for a run that failed.
// Swapping between the progress and the warning view resizes the sheet with
// its top edge in place. Notifications from the worker reach it on the main
// thread, in the order posted.
#pragma once

#include "pellaq/ProgressSheet.h"
#include "pellaq/Views.h"
#include "platform/ui/Controls.h"
#include "platform/ui/MainThreadWake.h"
#include "platform/ui/Window.h"

#include <string>

namespace pellaq {

class ProgressSheetWindow : public platform::ui::Window {
public:
    struct Size {
        int width = 0;
        int height = 0;
        bool operator==(const Size&) const = default;
    };
    using View = ProgressSheet::View;

    ProgressSheetWindow();
    ~ProgressSheetWindow() override;

    // The controller's side of a run.
    void attachSheet(const std::string& imagePath);
    void threadFailed();
    // Shows the sheet on `parent` and returns once it has been taken down.
    // A worker still running then (the sheet was closed some other way) is
    // stopped and waited for.
    void runSheet(platform::ui::Window& parent);
    // Stops a running worker at once, lets it close its files, and takes the
    // sheet down. For quitting.
    void shutdown();

    // Hands every notification posted so far to its handler.
    void deliverNotifications();
    // Worker thread: asks the main thread for a delivery; never waits.
    void notificationPosted();

    View contentView() const { return logic_.contentView(); }
    bool up() const { return logic_.attached(); }
    const ProgressSheet& logic() const { return logic_; }
    Size processSize() const { return gProcessSize; }
    Size warningSize() const { return gWarningSize; }
    // The sheet's frame: left and top of its content, and its size.
    platform::ui::Rect frame() const;

    // The views' controls.
    platform::ui::PagePanel* views;
    platform::ui::StaticText* gProcessImageName;
    platform::ui::ProgressBar* gProcessIndicator;
    platform::ui::StaticText* gProcessTimeLeft;
    platform::ui::PushButton* processStopButton;
    platform::ui::StaticText* gWarningImageName;
    Spinner* gWarningIndicator;
    platform::ui::StaticText* gWarningText;
    platform::ui::StaticText* gWarningTimeLeft;
    platform::ui::PushButton* warningContinueButton;
    platform::ui::PushButton* warningStopButton;
    platform::ui::StaticText* finishedText;
    platform::ui::PushButton* finishedButton;
    platform::ui::StaticText* threadFailedText;
    platform::ui::PushButton* threadFailedButton;
    platform::ui::StaticText* errorText;
    platform::ui::PushButton* errorButton;

protected:
    // The window system's close, and Escape, do what the shown view's button
    // does: during a run that is Stop, so warning 0 is asked; on a warning,
    // Stop too, the answer that changes nothing more.
    bool CancelClose() override;

private:
    platform::ui::PushButton* closingButton() const;
    // Runs a step of the logic, then brings the controls and the frame up to date.
    template <class Step>
    void step(Step&& s);
    void showState(View before);
    void setFrameKeepingTop(Size size);
    void takeDown();

    ProgressSheet logic_;
    // The worker's wakeups; the window outlives the worker.
    platform::ui::MainThreadWake wake_{[this] { deliverNotifications(); }};
    Size gProcessSize;
    Size gWarningSize;
    bool shown_ = false;
};

} // namespace pellaq
