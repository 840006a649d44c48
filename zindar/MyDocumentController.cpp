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

void MyDocumentController::log(const std::string& line) {
    if (logSink_)
        logSink_(line);
}

} // namespace zindar
