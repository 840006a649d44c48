// The application's shared document controller, as far as documents need it
// without a window: the one loading panel, the alert seam every modal alert
// goes through, and the system log.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "zindar/LoadingPanel.h"

namespace zindar {

struct Alert {
    enum class Style { Warning, Critical };
    Style style = Style::Critical;
    std::string messageText;
    std::string informativeText; // shown verbatim, never read as a format
    std::vector<std::string> buttons;
};

class MyDocumentController {
public:
    // Answers an alert with the index of the button pressed.
    using AlertHandler = std::function<int(const Alert&)>;
    using LogSink = std::function<void(const std::string&)>;

    // The application's own; tests make their own controllers.
    static MyDocumentController& shared();

    MyDocumentController();

    LoadingPanel& getLoadingPanel() { return loadingPanel_; }

    // Without a handler an alert is answered with its default (first) button.
    void setAlertHandler(AlertHandler handler) { alertHandler_ = std::move(handler); }
    int runAlert(const Alert& alert);

    // The default sink writes to syslog.
    void setLogSink(LogSink sink) { logSink_ = std::move(sink); }
    void log(const std::string& line);

private:
    LoadingPanel loadingPanel_;
    AlertHandler alertHandler_;
    LogSink logSink_;
};

} // namespace zindar
