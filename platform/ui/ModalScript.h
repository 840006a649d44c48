// The test side of the modal seam: a script of answers for the dialogs and
// sheets a test expects, and a record of every text shown and every beep.
// A dialog the script does not expect is answered with Cancel and recorded,
// so nothing ever waits for a person.
#pragma once

#include "platform/ui/Modal.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

class ModalScript {
public:
    ModalScript();  // installs itself as the modal handler and the beep hook
    ~ModalScript(); // restores the real dialogs
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    // Answers for the next dialogs, in order.
    // Open, save or picture-export dialog; the picture export's type left as it starts.
    // A save dialog takes the path as its name field would (saveChoice).
    ModalScript& chooseFile(const std::filesystem::path& path);
    // The picture-export dialog with the type of this writer's format picked.
    ModalScript& choosePicture(const std::filesystem::path& path, const std::string& format);
    ModalScript& chooseFolder(const std::filesystem::path& path);
    ModalScript& cancel();
    ModalScript& answerYes();
    ModalScript& answerNo();
    // Alerts: presses the button with this index (answerYes presses 0,
    // answerNo 1). An alert the script does not expect gets its default, 0.
    ModalScript& pressButton(int index);
    // The next question or alert is shown for real, as with no script, for
    // a test that answers the real box as a user does.
    ModalScript& showForReal();
    // Runs while the sheet is shown; it should end with the sheet hidden.
    ModalScript& onSheet(std::function<void(Window& sheet)> action);

    // Message boxes, questions and alerts' messages, in the order shown.
    const std::vector<std::string>& shown() const { return shown_; }
    const std::vector<ModalRequest>& requests() const { return requests_; }
    // Requests that found no matching answer.
    const std::vector<ModalRequest>& unexpected() const { return unexpected_; }
    size_t pendingAnswers() const { return answers_.size(); }
    int beeps() const { return beeps_; }
    void clear();

private:
    struct Answer {
        enum Kind { File, Folder, Cancel, Yes, No, Sheet, Button, Real } kind;
        std::filesystem::path path;
        std::function<void(Window&)> sheet;
        int button = 0;
        std::string format = {};
    };
    ModalAnswer handle(const ModalRequest& r);

    std::deque<Answer> answers_;
    std::vector<std::string> shown_;
    std::vector<ModalRequest> requests_;
    std::vector<ModalRequest> unexpected_;
    int beeps_ = 0;
};

} // namespace platform::ui
