#include "tests/ui/FileDialogUser.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace uitest {

namespace {

QFileDialog* shownFileDialog() {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    return d && d->isVisible() && d->windowHandle() ? d : nullptr;
}

std::string act(QFileDialog& d, const DialogTyping& how, DialogSeen& seen) {
    auto* edit = d.findChild<QLineEdit*>("fileNameEdit");
    if (!edit || !edit->completer())
        return "the dialog has no name field with completions";
    seen.nameAtStart = edit->text().toStdString();
    const QString folderAtStart = d.directory().absolutePath();
    if (!QTest::qWaitFor([edit] { return edit->hasFocus(); }))
        return "the name field never took the keys";
    // A person sees what the folder shown holds before typing.
    auto* shown = d.findChild<QAbstractItemView*>("listView");
    if (!shown || !QTest::qWaitFor([shown] { return shown->model()->rowCount(shown->rootIndex()) > 0; }))
        return "the dialog never listed the folder shown";
    // Keys go to the window, as the window system gives them: to the
    // completion list while it is open, which passes them on to the field.
    QWindow* window = d.windowHandle();
    for (const QChar c : QString::fromStdString(how.text)) {
        QTest::keyClick(window, c.toLatin1());
        // A person's pace: typed much faster, the list can sort the folders
        // on the way before they are named, and none is left selected.
        QTest::qWait(40);
    }
    // The question comes up inside the finish, which returns once it is answered.
    QTimer replacer;
    bool asked = false;
    QObject::connect(&replacer, &QTimer::timeout, [&asked] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !box->button(QMessageBox::Yes))
            return;
        asked = true;
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    });
    if (how.replace)
        replacer.start(20);
    QAbstractItemView* list = edit->completer()->popup();
    if (how.waitForCompletions && !QTest::qWaitFor([list] { return list->isVisible(); }))
        return "the completion list never opened";
    // Open (captioned Choose in a folder dialog) or Save.
    auto* buttons = d.findChild<QDialogButtonBox*>("buttonBox");
    QPushButton* accept = nullptr;
    if (buttons)
        accept = buttons->button(QDialogButtonBox::Open) ? buttons->button(QDialogButtonBox::Open)
                                                          : buttons->button(QDialogButtonBox::Save);
    if (how.finish == DialogFinish::Return) {
        QTest::keyClick(window, Qt::Key_Return);
    } else {
        if (!accept)
            return "the dialog has no Open, Save or Choose button";
        QTest::mouseClick(accept, Qt::LeftButton);
    }
    if (how.staysUp) {
        if (!QTest::qWaitFor([&] { return d.directory().absolutePath() != folderAtStart; }))
            return "the dialog never went into a folder";
        if (!d.isVisible())
            return "the dialog closed at the finish";
        seen.nameAfter = edit->text().toStdString();
        seen.folderAfter = d.directory().absolutePath().toStdString();
        seen.acceptableAfter = accept && accept->isEnabled();
        return {};
    }
    if (!QTest::qWaitFor([&d] { return !d.isVisible(); }))
        return "the dialog is still up after the finish";
    if (how.replace && !asked)
        return "the dialog never asked to replace the file";
    return {};
}

} // namespace

std::string typeIntoFileDialog(const DialogTyping& how, const std::function<void()>& open, DialogSeen* seen) {
    std::string fault = "no folder dialog came up";
    DialogSeen ignored;
    bool finished = false;
    // Runs inside the dialog's own loop once it is up.
    QTimer::singleShot(0, [&] {
        QFileDialog* d = nullptr;
        if (QTest::qWaitFor([&d] { return (d = shownFileDialog()) != nullptr; })) {
            fault = act(*d, how, seen ? *seen : ignored);
            if (d->isVisible())
                d->reject();
        }
        finished = true;
    });
    open();
    // Without a dialog `open` returns at once, before the user has looked.
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return fault;
}

} // namespace uitest
