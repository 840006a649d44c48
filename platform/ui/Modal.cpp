#include "platform/ui/Modal.h"

#include "platform/core/ProcessSignals.h"

#include "platform/ui/FileDialogs.h"
#include "platform/ui/Sheet.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <optional>

namespace platform::ui {

namespace {

ModalHandler& handler() {
    static ModalHandler h;
    return h;
}

QWidget* activeParent() { return QApplication::activeWindow(); }

// An alert on a window comes up where the window's sheets do. Its size is
// settled only as it is shown, before the window system gets it. Escape and
// the close box answer the button named for them, and nothing else: left
// to itself, the box would take a caption's role for that answer.
class AlertBox : public QMessageBox {
public:
    AlertBox(QWidget* parent, bool sheet, bool escapable)
        : QMessageBox(parent), sheet_(sheet), escapable_(escapable) {}

protected:
    void showEvent(QShowEvent* e) override {
        QMessageBox::showEvent(e);
        if (sheet_ && parentWidget())
            placeAsSheet(this, parentWidget());
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (!escapable_ && e->matches(QKeySequence::Cancel))
            return;
        QMessageBox::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override {
        if (!escapable_) {
            e->ignore();
            return;
        }
        QMessageBox::closeEvent(e);
    }

private:
    bool sheet_;
    bool escapable_;
};

// The button Escape, the close box and a stop answer, or -1 for none.
int escapeAnswer(const ModalRequest& r, size_t buttons) {
    if (r.escapeButton)
        return *r.escapeButton >= 0 && size_t(*r.escapeButton) < buttons ? *r.escapeButton : -1;
    return buttons == 1 ? 0 : -1;
}

ModalAnswer runAlertForReal(const ModalRequest& r) {
    QWidget* parent = r.parent ? r.parent->widget() : activeParent();
    std::vector<std::string> captions = r.buttons.empty() ? std::vector<std::string>{"OK"} : r.buttons;
    const int escape = escapeAnswer(r, captions.size());
    AlertBox box(parent, r.parent != nullptr, escape >= 0);
    box.setIcon(r.style == AlertStyle::Informational ? QMessageBox::Information
                : r.style == AlertStyle::Critical    ? QMessageBox::Critical
                                                     : QMessageBox::Warning);
    // Texts may come from files: never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowTitle(QString::fromStdString(r.title));
    box.setText(QString::fromStdString(r.text));
    box.setInformativeText(QString::fromStdString(r.informativeText));
    std::optional<SheetOf> asSheet;
    if (r.parent)
        asSheet.emplace(&box, parent);
    // The roles place the buttons only: the default one rightmost.
    std::vector<QPushButton*> pushed;
    for (size_t i = 0; i < captions.size(); ++i) {
        auto role = i == 0 ? QMessageBox::AcceptRole : i == 1 ? QMessageBox::RejectRole : QMessageBox::ActionRole;
        pushed.push_back(box.addButton(QString::fromStdString(captions[i]), role));
    }
    box.setDefaultButton(pushed.front());
    if (escape >= 0)
        box.setEscapeButton(pushed[size_t(escape)]);
    box.exec();
    // Ended with no button pressed (a stop ends every event loop): the
    // answer that changes nothing.
    ModalAnswer a;
    a.button = escape;
    for (size_t i = 0; i < pushed.size(); ++i)
        if (box.clickedButton() == pushed[i])
            a.button = static_cast<int>(i);
    a.accepted = a.button == 0;
    return a;
}

ModalAnswer runForReal(const ModalRequest& r) {
    ModalAnswer a;
    switch (r.kind) {
    case ModalKind::Message:
        QMessageBox::information(activeParent(), QString::fromStdString(r.title), QString::fromStdString(r.text));
        a.accepted = true;
        break;
    case ModalKind::Warning:
        if (r.informativeText.empty()) {
            QMessageBox::warning(activeParent(), QString::fromStdString(r.title), QString::fromStdString(r.text));
        } else {
            // The same box and button as a plain warning's, with the smaller text under it.
            QMessageBox box(QMessageBox::Warning, QString::fromStdString(r.title), QString::fromStdString(r.text),
                            QMessageBox::Ok, activeParent());
            box.setTextFormat(Qt::PlainText);
            box.setInformativeText(QString::fromStdString(r.informativeText));
            box.exec();
        }
        a.accepted = true;
        break;
    case ModalKind::YesNo:
        a.accepted = QMessageBox::question(activeParent(), QString::fromStdString(r.title), QString::fromStdString(r.text),
                                           QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        break;
    case ModalKind::OpenFile:
    case ModalKind::SaveFile:
    case ModalKind::SelectFolder:
    case ModalKind::ExportPicture:
        a = runFileDialog(r);
        break;
    case ModalKind::Sheet:
        if (r.sheet && r.parent) {
            runSheetForReal(*r.sheet, *r.parent);
            a.accepted = true;
        }
        break;
    case ModalKind::Alert:
        a = runAlertForReal(r);
        break;
    }
    return a;
}

std::optional<FolderItem> itemFrom(const ModalAnswer& a) {
    if (!a.accepted || a.path.empty())
        return std::nullopt;
    return FolderItem(a.path);
}

} // namespace

std::string dialogFilter(const std::vector<std::string>& fileTypes) {
    ModalRequest r;
    r.fileTypes = fileTypes;
    return dialogFilter(r);
}

std::string dialogFilter(const ModalRequest& request) { return filterFor(request).toStdString(); }

void setModalHandler(ModalHandler h) { handler() = std::move(h); }

namespace {
std::string& dialogTitle() {
    static std::string t;
    return t;
}
} // namespace

void setDialogTitle(const std::string& title) { dialogTitle() = title; }

namespace {
bool tellsOrChoosesFiles(ModalKind k) {
    switch (k) {
    case ModalKind::Message:
    case ModalKind::Warning:
    case ModalKind::OpenFile:
    case ModalKind::SaveFile:
    case ModalKind::SelectFolder:
    case ModalKind::ExportPicture: return true;
    case ModalKind::YesNo:
    case ModalKind::Sheet:
    case ModalKind::Alert: return false;
    }
    return false;
}
} // namespace

ModalAnswer runModal(const ModalRequest& given) {
    // A program asked to end tells nothing and opens no file dialog (it is
    // cancelled): nobody is there to answer, and a box's own event loop
    // would hold the program up. Questions and alerts, whose answers decide
    // what comes next, are left to their callers.
    if (platform::stopRequested() && tellsOrChoosesFiles(given.kind))
        return {};
    detail::NestedEvents nested;
    ModalRequest request = given;
    if (request.title.empty())
        request.title = dialogTitle();
    // A required type's extension is shown in the name preset.
    if (request.kind == ModalKind::SaveFile && !request.requiredType.empty())
        request.defaultName = savedName(request, {}, request.defaultName).string();
    if (!handler())
        return runForReal(request);
    ModalAnswer a = handler()(request);
    // As the real dialog takes the name, before it asks about replacing a file.
    if (request.kind == ModalKind::SaveFile && a.accepted && !a.path.empty())
        a.path = saveChoice(request, a.fileType, request.directory, a.path.string()).path;
    return a;
}

void MsgBox(const std::string& text) { runModal({ModalKind::Message, text, {}, {}, nullptr, nullptr}); }

void WarningBox(const std::string& text) { runModal({ModalKind::Warning, text, {}, {}, nullptr, nullptr}); }

void WarningBox(const std::string& text, const std::string& informative) {
    ModalRequest r{ModalKind::Warning, text, {}, {}, nullptr, nullptr};
    r.informativeText = informative;
    runModal(r);
}

bool askYesNo(const std::string& question) {
    return runModal({ModalKind::YesNo, question, {}, {}, nullptr, nullptr}).accepted;
}

std::optional<FolderItem> GetOpenFolderItem(const std::vector<std::string>& fileTypes,
                                            const std::filesystem::path& directory) {
    ModalRequest r{ModalKind::OpenFile, {}, fileTypes, {}, nullptr, nullptr};
    r.directory = directory;
    return itemFrom(runModal(r));
}

std::optional<FolderItem> GetSaveFolderItem(const std::vector<std::string>& fileTypes, const std::string& defaultName,
                                            const std::filesystem::path& directory) {
    ModalRequest r{ModalKind::SaveFile, {}, fileTypes, defaultName, nullptr, nullptr};
    r.directory = directory;
    return itemFrom(runModal(r));
}

std::optional<FolderItem> SelectFolder(const std::string& prompt, const std::filesystem::path& directory) {
    ModalRequest r{ModalKind::SelectFolder, prompt, {}, {}, nullptr, nullptr};
    r.directory = directory;
    return itemFrom(runModal(r));
}

int showAlert(const std::string& message, const std::string& informative, const std::vector<std::string>& buttons,
              AlertStyle style, Window* parent, std::optional<int> escapeButton) {
    ModalRequest r;
    r.kind = ModalKind::Alert;
    r.text = message;
    r.parent = parent;
    r.informativeText = informative;
    r.buttons = buttons;
    r.style = style;
    r.escapeButton = escapeButton;
    return runModal(r).button;
}

namespace detail {
ModalAnswer runModalForReal(const ModalRequest& request) { return runForReal(request); }
} // namespace detail

void showSheet(Window& sheet, Window& parent) {
    runModal({ModalKind::Sheet, sheet.title(), {}, {}, &sheet, &parent});
}

} // namespace platform::ui

namespace platform::ui {
void beep() { QApplication::beep(); }
} // namespace platform::ui
