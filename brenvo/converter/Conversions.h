// The converter's actions as its buttons run them, with every dialog, message
// and beep through the one modal seam: "OBJ" and "Other OBJ", "3ds", "ms3d",
// "Export to OBJ" and Append Models' "Append". The window calls these.
#pragma once

#include "RawModelWriter.h"
#include "brenvo/model/typeMod2FileStructure.h"
#include "platform/core/FolderItem.h"

#include <optional>

namespace brenvo {

inline const std::string kDebugLogName = "debug.txt";

// The two save dialogs and the writing of both files, after an import has read its model.
void writeRawModelAction(const VertexList& vertices, const FaceList& faces, const std::string& defaultName,
                         FaceWriter writer, Winding winding, bool pad, const StripLog& log = {});

void importOBJ(Winding winding); // "OBJ" reversed, "Other OBJ" stored
void import3ds();
void importMS3D();
// The selected row of the geometry list, -1 when none.
void exportOBJ(const typeMod2FileStructure* model, int32_t selectedRow);
// "Append" of the Append Models window, with the files its "Browse" buttons
// chose; false when it was refused (and said why), the map untouched.
bool appendModelsAction(const std::optional<platform::FolderItem>& vertfolder,
                        const std::optional<platform::FolderItem>& indfolder);

} // namespace brenvo
