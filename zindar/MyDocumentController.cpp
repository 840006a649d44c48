#include "zindar/MyDocumentController.h"

#include <syslog.h>

namespace zindar {

MyDocumentController& MyDocumentController::shared() {
    static MyDocumentController controller;
    return controller;
}

MyDocumentController::MyDocumentController()
    : logSink_([](const std::string& line) { syslog(LOG_NOTICE, "%s", line.c_str()); }) {}

int MyDocumentController::runAlert(const Alert& alert) { return alertHandler_ ? alertHandler_(alert) : 0; }

PanelAnswer MyDocumentController::runPanel(Panel panel) {
    if (!panelHandler_)
        return {};
    if (panel.directory.empty())
        panel.directory = lastDirectory_;
    PanelAnswer answer = panelHandler_(panel);
    if (answer.ok && !answer.directory.empty())
        lastDirectory_ = answer.directory;
    return answer;
}

void MyDocumentController::newFrontWindow(MyDocument* document) {
    if (frontListener_)
        frontListener_(document);
}

void MyDocumentController::log(const std::string& line) {
    if (logSink_)
        logSink_(line);
}

} // namespace zindar
