// The one file dialog every open, save, folder and picture-export dialog is
// shown in: a Qt file dialog in which the name typed, which the user sees,
// decides what is chosen.
#pragma once

#include <QFileDialog>

#include <functional>

namespace platform::ui {

// Qt 6.4's widget file dialog (6.4.2 here) takes the items selected in its
// list before the name typed. Typing a path selects each item on the way and
// unselects it at the next key, but the selection loses sight of an item at
// its parent's row while that parent is being unselected, so an item can be
// left selected, unseen, ahead of what was typed: a folder dialog then
// chooses that folder, and an open or save dialog goes into it, empties or
// keeps the name and stays up. The name field ("fileNameEdit") and the list
// ("listView") are the dialog's private children, found by their names; a
// native dialog has neither and is left as it is.
class TypedNameDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // The names the dialog took when it was accepted: the field may still be
    // completed after that. Empty before then.
    const QStringList& taken() const { return taken_; }
    // Shows the dialog; the file or folder taken, or empty when cancelled.
    QString run();
    // A save dialog's rule for the name typed in the folder shown: the file
    // it saves to, which the dialog then takes (and asks about replacing),
    // or a folder, which the dialog goes into, showing again the name it
    // came up with.
    struct SaveTarget {
        QString path;
        bool folder = false;
    };
    using SaveRule = std::function<SaveTarget(const QString& shown, const QString& typed)>;
    void setSaveRule(SaveRule rule) { saveRule_ = std::move(rule); }

    void accept() override;

private:
    QStringList taken_;
    SaveRule saveRule_;
    QString preset_;
};

} // namespace platform::ui
