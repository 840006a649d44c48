/*
 * Keeps the progress sheet's view and shared display values in step with one patch run.
 * attachSheet resets the shared state before a worker starts. deliverNotifications drains what the
 * worker queued and hands each item to a handler that copies the posted values under gPatchMutex.
 * A warning pauses the time estimate until it is answered. Closing after success, an error or a
 * refused warning joins the worker before the sheet is detached.
 */
#include "pellaq/ProgressSheet.h"

#include "pellaq/GUIWrapper.h"
#include "pellaq/Localization.h"

#include <filesystem>

namespace pellaq {

// The texts are indexed by warning number: 0 confirms an abort, 1 a size mismatch and 2 a failed
// check-block comparison; processWarning shows an empty text for any other number.
ProgressSheet::ProgressSheet() {
    gWarningMessage.reserve(3);
    gWarningMessage.push_back(localizedString(
        "The partially patched image will probably not work once recorded! "
        "Do you really want to abort the current process?"));
    gWarningMessage.push_back(localizedString(
        "The size of the image file does not match the size of the image file "
        "the patch was created with, continue?"));
    gWarningMessage.push_back(localizedString(
        "The image will probably not work once recorded, because the validation "
        "of the patch with the image failed. Continue?"));
}

void ProgressSheet::attachSheet(std::string_view imagePath) {
    std::string name = std::filesystem::path(imagePath).filename().string();
    gProcessImageName = name;
    gWarningImageName = name;
    gProcessTimeLeft = localizedString("calculating...");
    gProcessIndicator = Bar{0, true, true};
    gWarningIndicatorAnimating = false;
    gProcessErrorText.clear();
    contentView_ = View::Process;
    attached_ = true;
    // A zero start time makes the next progress update start the clock instead of estimating.
    gStartTime = 0;
    // These flags are reset under the same mutex the notification handlers take, before any worker
    // of this run can read them.
    std::lock_guard lock(gPatchMutex);
    gStopRequested = 0;
    gContinueAnswer = 1;
    gWarningPending = 0;
}

void ProgressSheet::threadFailed() {
    contentView_ = View::ThreadFailed;
}

void ProgressSheet::dettachSheet() {
    attached_ = false;
    contentView_ = View::None;
    gProcessIndicator.animating = false;
    gWarningIndicatorAnimating = false;
}

void ProgressSheet::processStopPatch() {
    guiRequestStop();
}

void ProgressSheet::warningContinuePatch() {
    // Only a warning on show has a worker waiting for its answer.
    if (contentView_ != View::Warning)
        return;
    gWarningIndicatorAnimating = false;
    contentView_ = View::Process;
    if (gProcessIndicator.indeterminate)
        gProcessIndicator.animating = true;
    // The time the question stood open does not count in the estimate.
    if (gStartTime != 0)
        gStartTime += getCurrentTime() - gPauseTime;
    guiAnswerWarning(true);
}

void ProgressSheet::warningStopPatch() {
    // Joining a worker that waits for no answer could wait for ever.
    if (contentView_ != View::Warning)
        return;
    guiAnswerWarning(false);
    // The worker was told not to continue, so it ends its run and the join returns.
    guiJoinWorker();
    dettachSheet();
}

void ProgressSheet::processSuccessfull() {
    guiJoinWorker();
    dettachSheet();
}

void ProgressSheet::processErrorClose() {
    guiJoinWorker();
    dettachSheet();
}

void ProgressSheet::warningNotification() {
    uint8_t number;
    {
        std::lock_guard lock(gPatchMutex);
        number = gWarningNumber;
    }
    processWarning(number);
}

void ProgressSheet::updateNotification() {
    int64_t done, total;
    {
        std::lock_guard lock(gPatchMutex);
        done = gDoneBytes;
        total = gTotalBytes;
    }
    updateProgressIndicator(done, total);
}

void ProgressSheet::finishedNotification() {
    processFinished();
}

void ProgressSheet::errorNotification() {
    std::string message;
    {
        std::lock_guard lock(gPatchMutex);
        message = gErrorText;
    }
    processFailed(message);
}

// Returns how many notifications were handled. Each handler copies its values under the lock and
// changes the view only after releasing it.
size_t ProgressSheet::deliverNotifications() {
    std::vector<Notification> pending = guiTakeNotifications();
    for (Notification n : pending) {
        switch (n) {
        case Notification::Update: updateNotification(); break;
        case Notification::Warning: warningNotification(); break;
        case Notification::Finished: finishedNotification(); break;
        case Notification::Error: errorNotification(); break;
        }
    }
    return pending.size();
}

void ProgressSheet::processWarning(uint8_t number) {
    gPauseTime = getCurrentTime();
    gWarningTimeLeft = gProcessTimeLeft;
    gWarningText = number < gWarningMessage.size() ? gWarningMessage[number] : std::string();
    contentView_ = View::Warning;
    if (gProcessIndicator.indeterminate)
        gProcessIndicator.animating = false;
    gWarningIndicatorAnimating = true;
}

void ProgressSheet::processFinished() {
    contentView_ = View::Finished;
}

void ProgressSheet::processFailed(std::string_view message) {
    gProcessErrorText = localizedString(message);
    contentView_ = View::Error;
}

void ProgressSheet::updateProgressIndicator(int64_t doneBytes, int64_t totalBytes) {
    const double done = double(doneBytes);
    const double total = double(totalBytes);
    // With a total of zero no fraction can be shown, so the bar turns indeterminate and animates.
    if (total != 0) {
        if (gProcessIndicator.indeterminate) {
            gProcessIndicator.indeterminate = false;
            gProcessIndicator.animating = false;
        }
        gProcessIndicator.value = done / total * 100.0;
    } else {
        gProcessIndicator.indeterminate = true;
        gProcessIndicator.animating = true;
    }

    double now = getCurrentTime();
    double elapsed = 0;
    // The first update only records the start, so the estimate reads "calculating..." until a
    // later update.
    if (gStartTime == 0)
        gStartTime = now;
    else
        elapsed = now - gStartTime;

    if (done != 0 && elapsed != 0) {
        // The estimate assumes a steady rate. For example, 20 seconds for 50 of 200 bytes gives
        // 20/50*150 = 60, which is not under 60, so it shows "1.0 minutes".
        double left = elapsed / done * (total - done);
        if (left < 60)
            gProcessTimeLeft = formatWithDecimal(localizedString("%.1f seconds"), left);
        else
            gProcessTimeLeft = formatWithDecimal(localizedString("%.1f minutes"), left / 60);
    } else {
        gProcessTimeLeft = localizedString("calculating...");
    }
}

double ProgressSheet::getCurrentTime() const {
    return guiCurrentTime();
}

} // namespace pellaq
