/*
 * Builds the Append Models window and keeps the vertex and index files the user picks. Append
 * hands both choices to appendModelsAction and closes the window only when that reports success.
 */
#include "brenvo/app/AppendModelsWindow.h"

#include "brenvo/app/FieldText.h"
#include "brenvo/converter/Conversions.h"
#include "platform/ui/DialogFolder.h"

namespace brenvo {

using namespace platform::ui;

AppendModelsWindow::AppendModelsWindow() {
    setTitle("Append Models");
    setSize(283, 131);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    // Every control is fixed in place with no anchors, so resizing the window moves nothing.
    constexpr unsigned none = AnchorNone;
    PushButton1 = add<PushButton>("PushButton1", Rect{189, 14, 69, 20}, none, "Browse");
    StaticText1 = add<StaticText>("StaticText1", Rect{20, 14, 45, 20}, none, "Vertices:");
    StaticText2 = add<StaticText>("StaticText2", Rect{77, 14, 100, 20}, none, "");
    PushButton2 = add<PushButton>("PushButton2", Rect{189, 46, 69, 20}, none, "Browse");
    StaticText3 = add<StaticText>("StaticText3", Rect{20, 46, 45, 20}, none, "Indeces:");
    StaticText4 = add<StaticText>("StaticText4", Rect{77, 46, 100, 20}, none, "");
    PushButton3 = add<PushButton>("PushButton3", Rect{189, 78, 69, 20}, none, "Append");
    PushButton4 = add<PushButton>("PushButton4", Rect{107, 78, 69, 20}, none, "Cancel");
    PushButton1->Action = [this] { PushButton1_Action(); };
    PushButton2->Action = [this] { PushButton2_Action(); };
    PushButton3->Action = [this] { PushButton3_Action(); };
    PushButton4->Action = [this] { PushButton4_Action(); };
}

class AppendModelsWindow& AppendModelsWindow() { return implicitInstance<class AppendModelsWindow>(); }

void AppendModelsWindow::PushButton1_Action() {
    // Filtered by the "verts" type that App.cpp registers. A cancelled dialog keeps the earlier
    // choice and its label.
    auto f = DialogFolder::program().chooseOpenFile({"verts"});
    if (!f)
        return;
    vertfolder = *f;
    // The name is shown byte for byte as Latin-1, the same way the converter window shows names.
    StaticText2->setText(shownText(f->name()));
}

void AppendModelsWindow::PushButton2_Action() {
    auto f = DialogFolder::program().chooseOpenFile({"inds"});
    if (!f)
        return;
    indfolder = *f;
    StaticText4->setText(shownText(f->name()));
}

// Either choice may still be empty here; appendModelsAction gets both as they stand.
void AppendModelsWindow::PushButton3_Action() {
    // A refused append leaves the map and the choices as they were, so the
    // window stays for another try.
    if (appendModelsAction(vertfolder, indfolder))
        close();
}

void AppendModelsWindow::PushButton4_Action() { close(); }

} // namespace brenvo
