#include "platform/ui/TypedNameDialog.h"

#include <QAbstractItemView>
#include <QDir>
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
    if (acceptMode() == AcceptSave && !extension_.isEmpty()) {
        const QString typed = field->text();
        const QString name = typed.section('/', -1);
        // A folder typed is gone into, as the dialog does; "~" is the home folder.
        const bool folder = typed == "~" || QFileInfo(directory().filePath(typed)).isDir();
        if (!folder && !name.isEmpty() && !name.contains('.'))
            field->setText(typed + '.' + extension_);
    }
    // After the name is set: setting it selects in the list what it names.
    list->selectionModel()->clearSelection();
    QFileDialog::accept();
}

QString TypedNameDialog::run() {
    taken_.clear();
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
