// The logic of the sheet that covers the main window during a patch run: the
// progress view with its bar and time left, the warning view with Continue
// and Stop, and the views shown at the end. The window binds to it later;
// everything here runs on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pellaq {

class ProgressSheet {
public:
    enum class View { None, Process, Warning, Finished, ThreadFailed, Error };

    struct Bar {
        double value = 0; // 0 to 100
        bool indeterminate = true;
        bool animating = false;
    };

    ProgressSheet();

    // Controller.
    void attachSheet(std::string_view imagePath);
    void threadFailed();

    // Buttons.
    void dettachSheet();
    void processStopPatch();
    void warningContinuePatch();
    void warningStopPatch();
    void processSuccessfull();
    void processErrorClose();

    // Notifications.
    void warningNotification();
    void updateNotification();
    void finishedNotification();
    void errorNotification();
    // Hands every queued notification to its handler, in the order posted.
    // Returns how many there were.
    size_t deliverNotifications();

    void processWarning(uint8_t number);
    void processFinished();
    void processFailed(std::string_view message);
    void updateProgressIndicator(int64_t done, int64_t total);
    double getCurrentTime() const;

    bool attached() const { return attached_; }
    View contentView() const { return contentView_; }
    const Bar& processIndicator() const { return gProcessIndicator; }
    bool warningIndicatorAnimating() const { return gWarningIndicatorAnimating; }
    const std::string& processImageName() const { return gProcessImageName; }
    const std::string& warningImageName() const { return gWarningImageName; }
    const std::string& processTimeLeft() const { return gProcessTimeLeft; }
    const std::string& warningTimeLeft() const { return gWarningTimeLeft; }
    const std::string& warningText() const { return gWarningText; }
    const std::string& errorText() const { return gProcessErrorText; }
    double startTime() const { return gStartTime; }

private:
    std::string gProcessImageName;
    Bar gProcessIndicator;
    std::string gProcessTimeLeft;
    std::string gWarningImageName;
    bool gWarningIndicatorAnimating = false;
    std::string gWarningText;
    std::string gWarningTimeLeft;
    std::string gProcessErrorText;
    std::vector<std::string> gWarningMessage;
    double gStartTime = 0;
    double gPauseTime = 0;
    View contentView_ = View::None;
    bool attached_ = false;
};

} // namespace pellaq
