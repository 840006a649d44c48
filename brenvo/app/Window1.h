// Brenvo's converter window: "open" and "save" of a model meta, the option
// boxes, the importer and exporter buttons, and the "Geometries", "Shaders"
// and "Misc" pages that edit the model in `mymod2`.
//
// Its flows rely on a control set from code running its change handler as
// the user's own change would (selecting a model row fills "Filename:" and
// "Offset:", whose handlers set the globals); `setFieldText` and
// `selectRow` give that even where the text or row does not change.
#pragma once

#include "brenvo/model/typeMod2FileStructure.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/TabPanel.h"
#include "platform/ui/Window.h"

#include <memory>
#include <string>

namespace brenvo {

class Window1 : public platform::ui::Window {
public:
    Window1();
    ~Window1() override;

    // The model being edited; none until the first "open".
    std::unique_ptr<typeMod2FileStructure> mymod2;
    // True only while the parts list fills the part fields.
    bool changingGeometryPartList = false;

    // Refills the geometry and shader lists from the model.
    void fillInInterface();

    platform::ui::PushButton* PushButton5 = nullptr;
    platform::ui::CheckBox* CheckBox1 = nullptr;
    platform::ui::CheckBox* CheckBox2 = nullptr;
    platform::ui::CheckBox* CheckBox3 = nullptr;
    platform::ui::PushButton* PushButton3 = nullptr;
    platform::ui::PushButton* PushButton1 = nullptr;
    platform::ui::PushButton* PushButton2 = nullptr;
    platform::ui::PushButton* PushButton6 = nullptr;
    platform::ui::TabPanel* TabPanel1 = nullptr;
    platform::ui::ListBox* ShaderList = nullptr;
    platform::ui::StaticText* StaticText1 = nullptr;
    platform::ui::EditField* ShaderClass = nullptr;
    platform::ui::PushButton* ShaderAdd = nullptr;
    platform::ui::PushButton* ShaderDelete = nullptr;
    platform::ui::ListBox* GeometriesList = nullptr;
    platform::ui::PushButton* PushButton7 = nullptr;
    platform::ui::PushButton* PushButton8 = nullptr;
    platform::ui::ListBox* GeoPartsList = nullptr;
    platform::ui::StaticText* StaticText5 = nullptr;
    platform::ui::EditField* GeoVerts = nullptr;
    platform::ui::StaticText* StaticText6 = nullptr;
    platform::ui::EditField* GeoInds = nullptr;
    platform::ui::PushButton* PushButton9 = nullptr;
    platform::ui::PushButton* PushButton10 = nullptr;
    platform::ui::PushButton* PushButton11 = nullptr;
    platform::ui::StaticText* StaticText7 = nullptr;
    platform::ui::EditField* shaderField = nullptr;
    platform::ui::StaticText* StaticText8 = nullptr;
    platform::ui::EditField* offsetField = nullptr;
    platform::ui::StaticText* StaticText9 = nullptr;
    platform::ui::EditField* fileNameField = nullptr;
    platform::ui::ListBox* modellist = nullptr;
    platform::ui::PushButton* PushButton12 = nullptr;
    platform::ui::EditField* indoffsetfield = nullptr;
    platform::ui::StaticText* StaticText10 = nullptr;
    platform::ui::EditField* vertoffsetfield = nullptr;
    platform::ui::StaticText* StaticText11 = nullptr;
    platform::ui::StaticText* StaticText4 = nullptr;
    platform::ui::PushButton* PushButton4 = nullptr;
    platform::ui::PushButton* OBJExport = nullptr;
    platform::ui::PushButton* PushButton13 = nullptr;

    // Handlers, named after their control and event.
    void PushButton5_Action();
    void CheckBox1_Action();
    void CheckBox2_Action();
    void CheckBox3_Action();
    void PushButton3_Action();
    void PushButton1_Action();
    void PushButton2_Action();
    void PushButton6_Action();
    void ShaderList_Change();
    void ShaderClass_TextChange();
    void ShaderAdd_Action();
    void ShaderDelete_Action();
    void GeometriesList_Change();
    void PushButton7_Action();
    void PushButton8_Action();
    void GeoPartsList_Change();
    void GeoVerts_TextChange();
    void GeoInds_TextChange();
    void PushButton9_Action();
    void PushButton10_Action();
    void PushButton11_Action();
    void shaderField_TextChange();
    void offsetField_TextChange();
    void fileNameField_TextChange();
    void modellist_Change();
    void PushButton12_Action();
    void indoffsetfield_TextChange();
    void vertoffsetfield_TextChange();
    void PushButton4_Action();
    void OBJExport_Action();
    void PushButton13_Action();

    // The selected shader, geometry or part when it stands for an element of
    // the model; null otherwise.
    ::brenvo::Shaders* selectedShader();
    ::brenvo::Geometries* selectedGeometry();
    typeParts* selectedPart();

private:
    void Layout();
    void CreateControls();
    // Sets a field's text and runs its handler, also when the text stays.
    void setFieldText(platform::ui::EditField* field, const std::string& text);
    // Selects a row and runs the list's handler, also when the row stays.
    void selectRow(platform::ui::ListBox* list, int row);
    void partFieldChanged(platform::ui::EditField* field, void (*store)(typeParts&, int32_t));
};

// The one converter window, made on first use. (Named like its class;
// write `class Window1` where the type is meant.)
class Window1& Window1();

} // namespace brenvo
