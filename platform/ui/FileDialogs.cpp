#include "platform/ui/FileDialogs.h"

#include "platform/core/FileTypes.h"
#include "platform/ui/QtPaths.h"
#include "platform/ui/TypedNameDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QStringList>

#include <functional>
#include <vector>

namespace platform::ui {

namespace {

QWidget* activeParent() { return QApplication::activeWindow(); }

// The types behind the filters, in the filters' order.
std::vector<std::string> filterTypes(const ModalRequest& r) {
    if (!r.requiredType.empty())
        return {r.requiredType};
    return r.fileTypes;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The folder a dialog starts in: the closest one whose name Qt can hold, so
// that it never starts in a folder of another name.
QString startFolder(const std::filesystem::path& folder) {
    for (std::filesystem::path p = folder; !p.empty(); p = p.parent_path()) {
        if (auto name = qtName(p))
            return *name;
        if (p == p.parent_path())
            break;
    }
    return QString();
}

// A save dialog starts on its proposed name, in the closest folder of it Qt
// can name. A name Qt cannot hold is not proposed: its decoded form is the
// name of another file.
QString startingName(const ModalRequest& r) {
    std::filesystem::path proposed(r.defaultName);
    if (!proposed.is_absolute() && !r.directory.empty())
        proposed = r.directory / proposed;
    const QString name = qtName(proposed.filename()).value_or(QString());
    if (!proposed.has_parent_path())
        return name;
    const QString folder = startFolder(proposed.parent_path());
    if (folder.isEmpty())
        return name;
    return name.isEmpty() ? folder : folder + "/" + name;
}

// What the user chose, as the bytes of its name.
std::string chosenPath(const QString& f) { return f.isEmpty() ? std::string() : pathOf(f).string(); }

ModalAnswer runOpen(const ModalRequest& r) {
    TypedNameDialog d(activeParent(), qs(r.text), startFolder(r.directory));
    d.setFileMode(QFileDialog::ExistingFile);
    d.setNameFilter(filterFor(r));
    const QString f = d.run();
    return {!f.isEmpty(), chosenPath(f)};
}

// Every save dialog takes the name typed by saveChoice before it asks about
// replacing a file: a folder typed is gone into, with the preset name back.
void takeNamesBySaveChoice(TypedNameDialog& d, const ModalRequest& r, std::function<std::string()> chosenType) {
    d.setSaveRule([&r, chosenType = std::move(chosenType)](const QString& shown, const QString& typed) {
        const SaveChoice c = saveChoice(r, chosenType(), pathOf(shown), pathOf(typed).string());
        return TypedNameDialog::SaveTarget{QFile::decodeName(QByteArray::fromStdString(c.path.native())), c.folder};
    });
}

ModalAnswer runSave(const ModalRequest& r) {
    TypedNameDialog d(activeParent(), qs(r.text), startingName(r));
    d.setAcceptMode(QFileDialog::AcceptSave);
    if (!r.nameLabel.empty())
        d.setLabelText(QFileDialog::FileName, qs(r.nameLabel));
    const std::vector<std::string> types = filterTypes(r);
    const QString filter = filterFor(r);
    d.setNameFilter(filter);
    const QStringList filters = filter.split(";;");
    const auto chosenType = [&]() -> std::string {
        const qsizetype at = filters.indexOf(d.selectedNameFilter());
        return at >= 0 && static_cast<size_t>(at) < types.size() ? types[at] : std::string();
    };
    takeNamesBySaveChoice(d, r, chosenType);
    const QString f = d.run();
    ModalAnswer a{!f.isEmpty(), chosenPath(f)};
    a.fileType = chosenType();
    return a;
}

ModalAnswer runFolder(const ModalRequest& r) {
    TypedNameDialog d(activeParent(), qs(r.text), startFolder(r.directory));
    d.setFileMode(QFileDialog::Directory);
    d.setOption(QFileDialog::ShowDirsOnly);
    const QString f = d.run();
    return {!f.isEmpty(), chosenPath(f)};
}

ModalAnswer runPictureExport(const ModalRequest& r) {
    // One filter per format the image writer offers; the chosen filter names the format.
    QStringList filters;
    QStringList formats;
    for (const QByteArray& f : QImageWriter::supportedImageFormats()) {
        formats << QString::fromLatin1(f);
        filters << QString::fromLatin1(f).toUpper() + " (*." + QString::fromLatin1(f) + ")";
    }
    TypedNameDialog d(activeParent(), qs(r.text));
    d.setAcceptMode(QFileDialog::AcceptSave);
    if (!r.directory.empty())
        d.setDirectory(startFolder(r.directory));
    d.setNameFilters(filters);
    // The default suffix makes the dialog ask about the name as it will be written.
    const auto pick = [&](qsizetype at) {
        if (at >= 0)
            d.setDefaultSuffix(formats[at]);
    };
    const qsizetype start = formats.indexOf(qs(r.format));
    if (start >= 0)
        d.selectNameFilter(filters[start]);
    pick(start);
    QObject::connect(&d, &QFileDialog::filterSelected, &d, [&](const QString& f) { pick(filters.indexOf(f)); });
    // The name's extension is the picture's, which the export settles.
    takeNamesBySaveChoice(d, r, [] { return std::string(); });
    // As in every save dialog, a name Qt cannot hold is not proposed.
    if (const auto name = qtName(r.defaultName); name && !name->isEmpty())
        d.selectFile(*name);
    const QString f = d.run();
    ModalAnswer a{!f.isEmpty(), chosenPath(f)};
    const qsizetype at = filters.indexOf(d.selectedNameFilter());
    if (at >= 0)
        a.format = formats[at].toStdString();
    return a;
}

} // namespace

QString filterFor(const ModalRequest& r) {
    if (!r.requiredType.empty())
        return qs(r.requiredType) + " (*." + qs(r.requiredType) + ")";
    QStringList filters;
    for (const auto& name : r.fileTypes) {
        auto type = FileTypes::find(name);
        if (!type || type->extensions.empty()) {
            filters << qs(name) + " (*)";
            continue;
        }
        QStringList patterns;
        for (const auto& ext : type->extensions)
            patterns << "*." + qs(ext);
        // Named as registered, whatever case the dialog asked in.
        filters << qs(type->name) + " (" + patterns.join(' ') + ")";
    }
    return filters.join(";;");
}

std::string saveExtension(const ModalRequest& r, const std::string& chosenType) {
    if (!r.requiredType.empty())
        return r.requiredType;
    const std::string name = !chosenType.empty() ? chosenType : r.fileTypes.empty() ? std::string() : r.fileTypes.front();
    auto type = FileTypes::find(name);
    return type && !type->extensions.empty() ? type->extensions.front() : std::string();
}

std::filesystem::path savedName(const ModalRequest& r, const std::string& chosenType,
                                const std::filesystem::path& name) {
    const std::string extension = saveExtension(r, chosenType);
    const std::string last = name.filename().string();
    if (extension.empty() || last.empty())
        return name;
    const std::string dotted = "." + extension;
    // A required type's extension counts only after a name of its own.
    const bool ends =
        last.size() > dotted.size() && last.compare(last.size() - dotted.size(), dotted.size(), dotted) == 0;
    if (r.requiredType.empty() ? last.find('.') != std::string::npos : ends)
        return name;
    std::filesystem::path p = name;
    p += dotted;
    return p;
}

SaveChoice saveChoice(const ModalRequest& r, const std::string& chosenType, const std::filesystem::path& shown,
                      const std::string& typed) {
    namespace fs = std::filesystem;
    // A full path replaces the folder shown.
    fs::path at = shown.empty() ? fs::path(typed) : shown / typed;
    std::error_code ec;
    if ((typed == "~" || typed.rfind("~/", 0) == 0) && !fs::exists(at, ec)) {
        const fs::path home = pathOf(QDir::homePath());
        at = typed == "~" ? home : home / typed.substr(2);
    }
    if (fs::is_directory(at, ec))
        return {at, true};
    return {savedName(r, chosenType, at), false};
}

ModalAnswer runFileDialog(const ModalRequest& r) {
    switch (r.kind) {
    case ModalKind::OpenFile: return runOpen(r);
    case ModalKind::SaveFile: return runSave(r);
    case ModalKind::SelectFolder: return runFolder(r);
    case ModalKind::ExportPicture: return runPictureExport(r);
    default: return {};
    }
}

} // namespace platform::ui
