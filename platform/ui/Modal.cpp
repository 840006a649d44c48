#include "platform/ui/Modal.h"

#include "platform/core/FileTypes.h"
#include "platform/ui/Sheet.h"
#include "platform/ui/Window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QImageWriter>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

namespace platform::ui {

namespace {

ModalHandler& handler() {
    static ModalHandler h;
    return h;
}

QWidget* activeParent() { return QApplication::activeWindow(); }

QString filterFor(const std::vector<std::string>& typeNames) {
    QStringList filters;
    for (const auto& name : typeNames) {
        auto type = FileTypes::find(name);
        if (!type || type->extensions.empty()) {
            filters << QString::fromStdString(name) + " (*)";
            continue;
        }
        QStringList patterns;
        for (const auto& ext : type->extensions)
            patterns << "*." + QString::fromStdString(ext);
        // Named as registered, whatever case the dialog asked in.
        filters << QString::fromStdString(type->name) + " (" + patterns.join(' ') + ")";
    }
    return filters.join(";;");
}

ModalAnswer runAlertForReal(const ModalRequest& r) {
    QWidget* parent = r.parent ? r.parent->widget() : activeParent();
    QMessageBox box(parent);
    box.setIcon(r.style == AlertStyle::Informational ? QMessageBox::Information
                : r.style == AlertStyle::Critical    ? QMessageBox::Critical
                                                     : QMessageBox::Warning);
    // Texts may come from files: never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowTitle(QString::fromStdString(r.title));
    box.setText(QString::fromStdString(r.text));
    box.setInformativeText(QString::fromStdString(r.informativeText));
    if (r.parent)
        box.setWindowModality(Qt::WindowModal);
    std::vector<std::string> captions = r.buttons.empty() ? std::vector<std::string>{"OK"} : r.buttons;
    std::vector<QPushButton*> pushed;
    for (size_t i = 0; i < captions.size(); ++i) {
        auto role = i == 0 ? QMessageBox::AcceptRole : i == 1 ? QMessageBox::RejectRole : QMessageBox::ActionRole;
        pushed.push_back(box.addButton(QString::fromStdString(captions[i]), role));
    }
    box.setDefaultButton(pushed.front());
    box.exec();
    ModalAnswer a;
    for (size_t i = 0; i < pushed.size(); ++i)
        if (box.clickedButton() == pushed[i])
            a.button = static_cast<int>(i);
    // Escape with no cancel-like button answers the default one.
    if (!box.clickedButton())
        a.button = captions.size() > 1 ? 1 : 0;
    a.accepted = a.button == 0;
    return a;
}

// Qt's folder dialog takes the folders selected in its list before the name
// typed. Typing a path selects each folder on the way and unselects it at the
// next key, but the selection loses sight of a folder at its parent's row while
// that parent is being unselected: typing the path of the folder shown (its
// ancestors, made first, all sit at row 0) leaves it selected, unseen, ahead of
// the folder typed. The typed name, which the user sees, decides.
class FolderDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override {
        auto* field = findChild<QLineEdit*>("fileNameEdit");
        auto* list = findChild<QAbstractItemView*>("listView");
        // Quotes make the field a list of names picked in the dialog's list.
        if (field && list && list->selectionModel() && !field->text().isEmpty() && !field->text().contains('"'))
            list->selectionModel()->clearSelection();
        QFileDialog::accept();
    }
};

// A save dialog starts on its proposed name, placed in its folder when it has one.
std::string startingName(const ModalRequest& r) {
    if (r.directory.empty() || std::filesystem::path(r.defaultName).is_absolute())
        return r.defaultName;
    return (r.directory / r.defaultName).string();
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
    case ModalKind::OpenFile: {
        QString f = QFileDialog::getOpenFileName(activeParent(), QString::fromStdString(r.text),
                                                 QString::fromStdString(r.directory.string()), filterFor(r.fileTypes));
        a.accepted = !f.isEmpty();
        a.path = f.toStdString();
        break;
    }
    case ModalKind::SaveFile: {
        QString f = QFileDialog::getSaveFileName(activeParent(), QString::fromStdString(r.text),
                                                 QString::fromStdString(startingName(r)), filterFor(r.fileTypes));
        a.accepted = !f.isEmpty();
        a.path = f.toStdString();
        break;
    }
    case ModalKind::SelectFolder: {
        FolderDialog d(activeParent(), QString::fromStdString(r.text), QString::fromStdString(r.directory.string()));
        d.setFileMode(QFileDialog::Directory);
        d.setOption(QFileDialog::ShowDirsOnly);
        // What the dialog took when it was accepted: the field may still be
        // completed after that.
        QStringList chosen;
        QObject::connect(&d, &QFileDialog::filesSelected, &d, [&chosen](const QStringList& f) { chosen = f; });
        if (d.exec() == QDialog::Accepted) {
            if (chosen.isEmpty())
                chosen = d.selectedFiles();
            a.accepted = !chosen.isEmpty() && !chosen.front().isEmpty();
            if (a.accepted)
                a.path = chosen.front().toStdString();
        }
        break;
    }
    case ModalKind::ExportPicture: {
        // One filter per format the image writer offers; the chosen filter names the format.
        QStringList filters;
        QStringList formats;
        for (const QByteArray& f : QImageWriter::supportedImageFormats()) {
            formats << QString::fromLatin1(f);
            filters << QString::fromLatin1(f).toUpper() + " (*." + QString::fromLatin1(f) + ")";
        }
        QFileDialog d(activeParent(), QString::fromStdString(r.text));
        d.setAcceptMode(QFileDialog::AcceptSave);
        if (!r.directory.empty())
            d.setDirectory(QString::fromStdString(r.directory.string()));
        d.setNameFilters(filters);
        // The default suffix makes the dialog ask about the name as it will be written.
        const auto pick = [&](qsizetype at) {
            if (at >= 0)
                d.setDefaultSuffix(formats[at]);
        };
        const qsizetype start = formats.indexOf(QString::fromStdString(r.format));
        if (start >= 0)
            d.selectNameFilter(filters[start]);
        pick(start);
        QObject::connect(&d, &QFileDialog::filterSelected, &d, [&](const QString& f) { pick(filters.indexOf(f)); });
        if (!r.defaultName.empty())
            d.selectFile(QString::fromStdString(r.defaultName));
        a.accepted = d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty();
        if (a.accepted)
            a.path = d.selectedFiles().front().toStdString();
        const qsizetype at = filters.indexOf(d.selectedNameFilter());
        if (at >= 0)
            a.format = formats[at].toStdString();
        break;
    }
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

std::string dialogFilter(const std::vector<std::string>& fileTypes) { return filterFor(fileTypes).toStdString(); }

void setModalHandler(ModalHandler h) { handler() = std::move(h); }

namespace {
std::string& dialogTitle() {
    static std::string t;
    return t;
}
} // namespace

void setDialogTitle(const std::string& title) { dialogTitle() = title; }

ModalAnswer runModal(const ModalRequest& given) {
    detail::NestedEvents nested;
    ModalRequest request = given;
    if (request.title.empty())
        request.title = dialogTitle();
    if (handler())
        return handler()(request);
    return runForReal(request);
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
              AlertStyle style, Window* parent) {
    ModalRequest r;
    r.kind = ModalKind::Alert;
    r.text = message;
    r.parent = parent;
    r.informativeText = informative;
    r.buttons = buttons;
    r.style = style;
    return runModal(r).button;
}

void showSheet(Window& sheet, Window& parent) {
    runModal({ModalKind::Sheet, sheet.title(), {}, {}, &sheet, &parent});
}

} // namespace platform::ui

namespace platform::ui {
void beep() { QApplication::beep(); }
} // namespace platform::ui
