/*
 * Actions that tie file dialogs and message boxes to the converter routines. The three importers
 * read a model and pass it to writeRawModelAction, which checks it, asks for both output files,
 * builds the raw data and writes both files together. exportOBJ writes one geometry of the model
 * as OBJ text, and appendModelsAction wraps appendModels. Failures are shown with MsgBox and end
 * the action.
 */
#include "Conversions.h"

#include "AppendModels.h"
#include "ObjExport.h"
#include "ObjImport.h"
#include "OpenedMap.h"
#include "StudioImport.h"
#include "brenvo/model/Globals.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/Runtime.h"
#include "platform/core/TextStream.h"
#include "platform/ui/DialogFolder.h"
#include "platform/ui/Modal.h"

namespace brenvo {

using platform::FolderItem;
namespace ui = platform::ui;

void writeRawModelAction(const VertexList& vertices, const FaceList& faces, const std::string& defaultName,
                         FaceWriter writer, Winding winding, bool pad, const StripLog& log) {
    // Refused before any dialog, so no file is ever begun for it.
    if (auto check = checkModel(vertices, faces); !check.ok) {
        ui::MsgBox(check.message);
        return;
    }
    // Both save dialogs come before anything is built; cancelling either ends the action with
    // nothing written.
    auto vertFile = ui::DialogFolder::program().chooseSaveFile({"verts"}, defaultName + ".vertices");
    auto indFile = ui::DialogFolder::program().chooseSaveFile({"inds"}, defaultName + ".indices");
    if (!vertFile || !indFile)
        return;
    RawModel raw = buildRawModel(vertices, faces, writer, winding, pad, log);
    auto written = writeFilesTogether({{*vertFile, &raw.vertices}, {*indFile, &raw.indices}});
    if (!written.ok)
        ui::MsgBox(written.message);
}

void importOBJ(Winding winding) {
    auto file = ui::DialogFolder::program().chooseOpenFile({"OBJ"});
    if (!file)
        return;
    ObjModel model;
    auto read = readObjFile(file->absolutePath(), model);
    if (!read.ok) {
        // A failed read that carries no message shows no box.
        if (!read.message.empty())
            ui::MsgBox(read.message);
        return;
    }
    // Faces left out are reported, but the rest of the model is still written.
    if (model.facesLeftOut)
        ui::MsgBox(leftOutMessage(model));
    writeRawModelAction(model.vertices, model.faces, file->name(), FaceWriter::Obj, winding, false);
}

void import3ds() {
    auto file = ui::DialogFolder::program().chooseOpenFile({"3ds"});
    if (file) {
        auto s = file->openAsBinaryFile(false);
        StudioModel model;
        // A file that cannot be opened is refused as an invalid 3ds file.
        auto read = s ? read3ds(*s, model) : Outcome::refused(kInvalid3ds);
        if (s)
            s->close();
        if (!read.ok)
            ui::MsgBox(read.message);
        else
            writeRawModelAction(model.vertices, model.faces, file->name(), FaceWriter::Studio, Winding::Reversed,
                                true);
    }
    // Beeps on every way out, a cancelled dialog included.
    platform::beep();
}

void importMS3D() {
    std::shared_ptr<platform::TextOutputStream> log;
    // The log is created in the default folder before the model file is chosen.
    auto item = defaultFolder().child(kDebugLogName);
    if (item)
        log = item->createTextFile();
    // The import goes on without its face log, but not without saying so.
    if (!log)
        ui::MsgBox("The face log " + (item ? item->absolutePath() : kDebugLogName) +
                   " could not be created; the import goes on without it.");
    auto file = ui::DialogFolder::program().chooseOpenFile({"ms3d"});
    if (!file)
        return;
    auto s = file->openAsBinaryFile(false);
    if (!s)
        return;
    StudioModel model;
    auto read = readMS3D(*s, model);
    s->close();
    if (!read.ok) {
        ui::MsgBox(read.message);
        return;
    }
    size_t before = 0;
    // Called with a face index j and a running length; it logs both and beeps when j is above 1
    // and length grew by less than 10 since the previous call: 100 then 105 beeps, 100 then 112
    // does not.
    auto faceLog = [&](size_t j, size_t length) {
        if (log)
            log->write(std::to_string(j) + "\n" + std::to_string(length) + "\n");
        if (j > 1 && length - before < 10)
            platform::beep();
        before = length;
    };
    writeRawModelAction(model.vertices, model.faces, file->name(), FaceWriter::Studio, Winding::Reversed, true,
                        faceLog);
    if (log)
        log->close();
}

void exportOBJ(const typeMod2FileStructure* model, int32_t selectedRow) {
    // No meta, or a row that names none of its geometries: nothing to export, so no dialog.
    if (!model || selectedRow < 0 || size_t(selectedRow) >= model->Geometries.size())
        return;
    auto out = ui::DialogFolder::program().chooseSaveFile({"obj"}, "myModel.obj");
    if (!out)
        return;
    // The block's place was read when the map was opened; a map changed since is read no more.
    if (auto changed = openedMapChange(Globals::myMapFile); !changed.empty()) {
        ui::MsgBox(changed + " Nothing was exported.");
        return;
    }
    // The block's offset and vertex size are the ones the globals took when the map was opened.
    ModelBlock block{Globals::vertex_offset, Globals::vertex_size};
    std::string text;
    auto report = exportGeometryText(*model, selectedRow, Globals::myMapFile, block, text);
    if (!report.outcome.ok) {
        if (!report.outcome.message.empty())
            ui::MsgBox(report.outcome.message);
        return;
    }
    // Warnings do not stop the export; each gets its own box before the file is written.
    for (const auto& w : report.warnings)
        ui::MsgBox(w);
    auto written = writeFilesTogether({{*out, &text}});
    if (!written.ok)
        ui::MsgBox(written.message);
}

bool appendModelsAction(const std::optional<FolderItem>& vertfolder, const std::optional<FolderItem>& indfolder) {
    // Absent choices become default FolderItems, left for appendModels' own checks to refuse.
    auto done = appendModels(vertfolder.value_or(FolderItem()), indfolder.value_or(FolderItem()));
    if (!done.ok)
        ui::MsgBox(done.message);
    return done.ok;
}

} // namespace brenvo
