#include "platform/ui/TypedNameDialog.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>

namespace platform::ui {

void TypedNameDialog::accept() {
    auto* field = findChild<QLineEdit*>("fileNameEdit");
    auto* list = findChild<QAbstractItemView*>("listView");
    // Quotes make the field a list of names picked in the dialog's list.
    if (!field || !list || !list->selectionModel() || field->text().isEmpty() || field->text().contains('"')) {
        QFileDialog::accept();
        return;
    }
    bool intoFolder = false;
    if (acceptMode() == AcceptSave && saveRule_) {
        const QString shown = directory().absolutePath();
        const SaveTarget target = saveRule_(shown, field->text());
        const QFileInfo file(target.path);
        intoFolder = target.folder;
        // A file is shown by its name alone when it lies in the folder shown,
        // as typed there. A folder by its full path: a name alone would be
        // looked for in the program's own folder, and given the default
        // suffix when it is not there.
        field->setText(!intoFolder && file.absolutePath() == shown ? file.fileName() : file.filePath());
    }
    // After the name is set: setting it selects in the list what it names.
    list->selectionModel()->clearSelection();
    QFileDialog::accept();
    // The folder's name left in the field would be saved in it next: the
    // name the dialog came up with is put back instead.
    if (intoFolder && isVisible()) {
        field->setText(preset_);
        field->selectAll();
    }
}

QString TypedNameDialog::run() {
    taken_.clear();
    auto* field = findChild<QLineEdit*>("fileNameEdit");
    preset_ = field ? field->text() : QString();
    const auto connection =
        connect(this, &QFileDialog::filesSelected, this, [this](const QStringList& f) { taken_ = f; });
    QString chosen;
    if (exec() == QDialog::Accepted) {
        const QStringList files = taken_.isEmpty() ? selectedFiles() : taken_;
        if (!files.isEmpty())
            chosen = files.front();
    }
    disconnect(connection);
    return chosen;
}

} // namespace platform::ui
