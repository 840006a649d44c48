/*
 * Keeps the application's controller state and passes document-level requests to handlers that the
 * window layer or tests install: alerts, save and open panels, front-window notices, the
 * current-document source, the drawer toggler and the log sink. Each entry point checks its
 * handler first. Without one it gives a fixed answer or does nothing, so the controller runs
 * without any window. Menu actions go to whatever document the current-document source returns,
 * and the info table reads that document's headers.
 */
#include "zindar/MyDocumentController.h"

#include "zindar/MyDocument.h"

#include "platform/core/Numbers.h"

#include <cstdio>
#include <cstring>

#include <syslog.h>

namespace zindar {

// A function-local static, built on the first call and returned as the same instance after that.
MyDocumentController& MyDocumentController::shared() {
    static MyDocumentController controller;
    return controller;
}

// The line is passed as the argument of "%s", so a percent sign in logged text is printed and
// never read as a format.
MyDocumentController::MyDocumentController()
    : logSink_([](const std::string& line) { syslog(LOG_NOTICE, "%s", line.c_str()); }) {}

// Without a handler the answer is 0, the index of the first button.
int MyDocumentController::runAlert(const Alert& alert) { return alertHandler_ ? alertHandler_(alert) : 0; }

bool MyDocumentController::errorAlert(const std::string& message) {
    Alert alert;
    alert.style = Alert::Style::Critical;
    alert.messageText = "An error ocurred.";
    alert.informativeText = message;
    alert.buttons = {"OK"};
    // Down first: a modal alert waits for the user, and the panel's work is over.
    loadingPanel_.hide();
    // The answer is ignored, since the alert offers only "OK".
    runAlert(alert);
    return false;
}

// Taken by value, so filling in the start folder never changes the caller's panel.
PanelAnswer MyDocumentController::runPanel(Panel panel) {
    if (!panelHandler_)
        return {};
    if (panel.directory.empty())
        panel.directory = lastDirectory_;
    PanelAnswer answer = panelHandler_(panel);
    // Only a confirmed answer that reports a folder moves the remembered start folder; a cancel
    // leaves it as it was.
    if (answer.ok && !answer.directory.empty())
        lastDirectory_ = answer.directory;
    return answer;
}

void MyDocumentController::newFrontWindow(MyDocument* document) {
    if (frontListener_)
        frontListener_(document);
}

namespace {
// strnlen stops at `size`, so a field that fills every byte without a NUL gives exactly `size`
// characters and nothing past the field is read.
std::string upToNul(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }
} // namespace

std::string MyDocumentController::tableViewObjectValue(const std::string& columnId, int row) const {
    static const char* const names[] = {"Map Name", "Build Date", "Map Type", "Magic", "Tag Count", "File Size"};
    if (row < 0 || row >= 6)
        return {};
    // Any column other than "value" shows the row's label, even when no document is open.
    if (columnId != "value")
        return names[row];
    MyDocument* d = currentDocument();
    if (!d)
        return "No map open";
    const map_header& h = d->getHeader();
    const map_index_header& ih = d->getIndexHeader();
    char buf[64];
    switch (row) {
    case 0:
        return upToNul(h.name, sizeof h.name);
    case 1:
        return upToNul(h.builddate, sizeof h.builddate);
    case 2:
        // Map type 0 and 1 are named, and every other value shows as "UI.map".
        return h.maptype == 0 ? "Singleplayer" : h.maptype == 1 ? "Multiplayer" : "UI.map";
    case 3:
        // Padded to eight hex digits: a magic of 0x1A shows as "0000001A".
        std::snprintf(buf, sizeof buf, "%08X", ih.magic);
        return buf;
    case 4:
        std::snprintf(buf, sizeof buf, "%i", ih.tagcount);
        return buf;
    default:
        // Row 5 and any row not handled above: bytes over 1048576, so 3145728 bytes gives 3 before
        // formatting.
        return platform::fixedText(h.fileSize / 1048576.0, 1) + " MB";
    }
}

void MyDocumentController::currentDocumentToggleSwapDrawer() {
    if (MyDocument* d = currentDocument(); d && toggleDrawer_)
        toggleDrawer_(d);
}

// Defines a void member that calls the same-named method on the current document, and does nothing
// when there is none.
#define ZINDAR_FORWARD(method)                                                                                         \
    void MyDocumentController::method() {                                                                              \
        if (MyDocument* d = currentDocument())                                                                         \
            d->method();                                                                                               \
    }
ZINDAR_FORWARD(rawExport)
ZINDAR_FORWARD(export_)
ZINDAR_FORWARD(batchExport)
ZINDAR_FORWARD(recurseExport)
ZINDAR_FORWARD(unsafeInject)
ZINDAR_FORWARD(safeInject)
ZINDAR_FORWARD(importMeta)
ZINDAR_FORWARD(importRecursive)
#undef ZINDAR_FORWARD

bool MyDocumentController::validateMenuItem(int tag, bool standard) const {
    // Only bit 1 makes the document checks run: tag 6 sets the row bits but not bit 1, so it still
    // returns `standard`.
    if (!(tag & kNeedsDocument))
        return standard;
    MyDocument* d = currentDocument();
    bool ok = d != nullptr;
    if (tag & kNeedsTagRow)
        ok = ok && d->tagSelect().hasSelectedRow();
    if (tag & kNeedsDrawerRow)
        ok = ok && d->swapDrawerTagSelect().hasSelectedRow();
    return ok;
}

void MyDocumentController::log(const std::string& line) {
    if (logSink_)
        logSink_(line);
}

} // namespace zindar
