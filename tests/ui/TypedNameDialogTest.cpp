// The real open, save, folder and picture-export dialogs, driven as a user
// types into them: what the name field shows decides, whatever the dialog's
// list has left selected on the way.
#include "platform/core/FileTypes.h"
#include "platform/ui/Modal.h"
#include "platform/ui/Picture.h"
#include "tests/support/ByteNames.h"
#include "tests/support/SyntheticMap.h"
#include "tests/ui/FileDialogUser.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

namespace {

namespace fs = std::filesystem;
using uitest::DialogFinish;
using uitest::DialogTyping;

struct TypedNameDialogTest : ::testing::Test {
    fixtures::TempDir base{"typed-name-dialog"};
    fixtures::TempDir elsewhere{"typed-name-dialog-elsewhere"};
    fixtures::TempDir settings{"typed-name-dialog-settings"};
    fs::path shown = base.path() / "maps" / "F";

    struct TypedFolder {
        const char* what;
        std::string typed;
        fs::path folder;
    };
    // Folders a user types in a save dialog: one of the folder shown, one elsewhere.
    std::vector<TypedFolder> typedFolders() const {
        return {{"a folder of the folder shown", "r2", shown / "r2"},
                {"a folder elsewhere, by its full path", (elsewhere.path() / "G").string(), elsewhere.path() / "G"}};
    }
    void SetUp() override {
        // The dialog keeps its history and last folder in the user's
        // settings: here they go to the test's own folder.
        const QString at = QString::fromStdString(settings.path().string());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, at);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, at);
        // Each folder on the way to the one shown is its parent's only one,
        // so it keeps its row in the dialog's list as that loads. The folder
        // shown holds a map beside its folders, as a tag tree's folder does.
        for (const char* r : {"r1", "r2", "r3", "r4", "r5", "r6"})
            fs::create_directories(shown / r);
        std::ofstream(shown / "m.map") << "map";
        fs::create_directories(elsewhere.path() / "G");
        std::ofstream(elsewhere.path() / "G" / "e.map") << "map";
        platform::FileTypes::add({"map", "", "", {"map"}});
    }
    void TearDown() override { platform::FileTypes::clear(); }

    // What a dialog brought up by `open` answers to the user's typing.
    std::optional<fs::path> answer(const DialogTyping& how,
                                   const std::function<std::optional<platform::FolderItem>()>& open) {
        std::optional<platform::FolderItem> chosen;
        const std::string fault = uitest::typeIntoFileDialog(how, [&] { chosen = open(); });
        EXPECT_EQ(fault, "") << how.text;
        if (!chosen)
            return std::nullopt;
        return chosen->path();
    }

    struct Case {
        const char* what;
        DialogTyping how;
        fs::path expected;
    };
    template <size_t N>
    void check(const Case (&cases)[N], const std::function<std::optional<platform::FolderItem>()>& open) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(answer(c.how, open), std::optional<fs::path>(c.expected));
        }
    }
};

TEST_F(TypedNameDialogTest, ATypedFolderIsChosenWhateverTheCompletionListShows) {
    const std::string r2 = (shown / "r2").string();
    const Case cases[] = {
        {"the full path, Return with the list open", {r2, DialogFinish::Return}, shown / "r2"},
        {"the full path, Choose with the list open", {r2, DialogFinish::AcceptButton}, shown / "r2"},
        {"the full path of a folder elsewhere, Return",
         {(elsewhere.path() / "G").string(), DialogFinish::Return},
         elsewhere.path() / "G"},
        {"a name in the folder shown, Choose", {"r2", DialogFinish::AcceptButton}, shown / "r2"},
        {"nothing typed, Choose", {"", DialogFinish::AcceptButton, false}, shown},
    };
    check(cases, [&] { return platform::ui::SelectFolder({}, shown); });
}

TEST_F(TypedNameDialogTest, ATypedFileIsOpenedWhateverTheListHasSelected) {
    const std::string map = (shown / "m.map").string();
    const Case cases[] = {
        {"the full path, Return with the list open", {map, DialogFinish::Return}, shown / "m.map"},
        {"the full path, Open with the list open", {map, DialogFinish::AcceptButton}, shown / "m.map"},
        {"the full path of a file elsewhere, Return",
         {(elsewhere.path() / "G" / "e.map").string(), DialogFinish::Return},
         elsewhere.path() / "G" / "e.map"},
        {"a name in the folder shown, Return", {"m.map", DialogFinish::Return}, shown / "m.map"},
    };
    check(cases, [&] { return platform::ui::GetOpenFolderItem({"map"}, shown); });
}

TEST_F(TypedNameDialogTest, ATypedNameIsSavedToWhateverTheListHasSelected) {
    const Case cases[] = {
        {"a new name's full path, Return", {(shown / "new.map").string(), DialogFinish::Return, false},
         shown / "new.map"},
        {"a new name's full path, Save", {(shown / "new.map").string(), DialogFinish::AcceptButton, false},
         shown / "new.map"},
        {"a new name's full path elsewhere, Return",
         {(elsewhere.path() / "G" / "new.map").string(), DialogFinish::Return, false},
         elsewhere.path() / "G" / "new.map"},
        {"a new name in the folder shown, Return", {"new.map", DialogFinish::Return, false}, shown / "new.map"},
        {"an existing file's full path, Return, replaced",
         {(shown / "m.map").string(), DialogFinish::Return, true, true},
         shown / "m.map"},
        {"a bare name's full path, Save: the type's extension is added",
         {(shown / "handexport").string(), DialogFinish::AcceptButton, false},
         shown / "handexport.map"},
    };
    check(cases, [&] { return platform::ui::GetSaveFolderItem({"map"}, "", shown); });
}

// A save dialog for a type known by its extension alone (a class code) shows
// that extension in its preset name, and gives it to the name typed before
// it asks about replacing a file: the file asked about is the file saved.
TEST_F(TypedNameDialogTest, ARequiredExtensionIsGivenBeforeTheDialogAsksToReplace) {
    std::ofstream(shown / "keep.txt.weap") << "kept";
    std::ofstream(shown / "bare2.weap") << "kept";
    const Case cases[] = {
        {"a name with another dot, Return", {"keep.txt", DialogFinish::Return, false, true}, shown / "keep.txt.weap"},
        {"a bare name, Save", {"bare2", DialogFinish::AcceptButton, false, true}, shown / "bare2.weap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ui::ModalRequest r;
        r.kind = platform::ui::ModalKind::SaveFile;
        r.fileTypes = {"special/any"};
        r.requiredType = "weap";
        r.defaultName = (shown / "weap109").string();
        platform::ui::ModalAnswer a;
        uitest::DialogSeen seen;
        EXPECT_EQ(uitest::typeIntoFileDialog(c.how, [&] { a = platform::ui::runModal(r); }, &seen), "");
        EXPECT_EQ(seen.nameAtStart, "weap109.weap");
        EXPECT_TRUE(a.accepted);
        EXPECT_EQ(a.path, c.expected);
    }
}

// A folder typed in a save dialog is gone into, never given an extension:
// the dialog stays up there with its preset name back in the name field,
// so the next Save saves that name in that folder.
TEST_F(TypedNameDialogTest, AFolderTypedInASaveDialogIsGoneIntoWithThePresetNameBack) {
    const auto cases = typedFolders();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ui::ModalRequest r;
        r.kind = platform::ui::ModalKind::SaveFile;
        r.fileTypes = {"special/any"};
        r.requiredType = "weap";
        r.defaultName = (shown / "weap109").string();
        uitest::DialogSeen seen;
        EXPECT_EQ(uitest::typeIntoFileDialog({c.typed, DialogFinish::Return, true, false, true},
                                             [&] { platform::ui::runModal(r); }, &seen),
                  "");
        EXPECT_EQ(seen.folderAfter, c.folder.string());
        EXPECT_EQ(seen.nameAfter, "weap109.weap");
        EXPECT_TRUE(seen.acceptableAfter);
    }
}

// The picture export is a save dialog as every other: a folder typed is gone
// into with the proposed name back, ready to be saved there.
TEST_F(TypedNameDialogTest, AFolderTypedInThePictureExportIsGoneIntoWithTheProposedNameBack) {
    const auto cases = typedFolders();
    const platform::ui::Picture picture = platform::ui::Picture::make(4, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uitest::DialogSeen seen;
        EXPECT_EQ(uitest::typeIntoFileDialog({c.typed, DialogFinish::Return, true, false, true},
                                             [&] { platform::ui::exportPicture(picture, "tex", shown); }, &seen),
                  "");
        EXPECT_EQ(seen.nameAtStart, "tex");
        EXPECT_EQ(seen.folderAfter, c.folder.string());
        EXPECT_EQ(seen.nameAfter, "tex");
        EXPECT_TRUE(seen.acceptableAfter);
    }
}

// A picture's proposed name Qt cannot hold is not proposed: its decoded
// form is the name of another file.
TEST_F(TypedNameDialogTest, APictureNameQtCannotHoldIsNotProposed) {
    const platform::ui::Picture picture = platform::ui::Picture::make(4, 4);
    uitest::DialogSeen seen;
    fs::path chosen;
    EXPECT_EQ(uitest::typeIntoFileDialog({"o", DialogFinish::Return, false},
                                         [&] { platform::ui::exportPicture(picture, "tex\xE9", shown, &chosen); },
                                         &seen),
              "");
    EXPECT_EQ(seen.nameAtStart, "");
    EXPECT_EQ(chosen, shown / "o.png");
}

// Qt holds no name that is not UTF-8, and lists no such folder: a dialog asked
// to start in one starts in the closest folder it can name, never in the twin
// its name would decode to.
TEST_F(TypedNameDialogTest, ADialogNeverStartsInTheTwinOfAFolderQtCannotName) {
    fs::create_directories(shown / fixtures::kLatin1Folder);
    fs::create_directories(shown / fixtures::kTwinFolder);
    std::ofstream(shown / fixtures::kTwinFolder / "m.map") << "twin";
    platform::ui::ModalRequest r;
    r.kind = platform::ui::ModalKind::OpenFile;
    r.fileTypes = {"map"};
    r.directory = shown / fixtures::kLatin1Folder;
    platform::ui::ModalAnswer a;
    EXPECT_EQ(uitest::typeIntoFileDialog({"m.map", DialogFinish::Return}, [&] { a = platform::ui::runModal(r); }), "");
    EXPECT_TRUE(a.accepted);
    EXPECT_EQ(a.path, shown / "m.map");
}

// A save dialog proposing a name in such a folder starts in the closest
// folder it can name, never the twin; a proposed name Qt cannot hold is not
// proposed, as its decoded form names another file.
TEST_F(TypedNameDialogTest, ASaveDialogNeverStartsInTheTwinOfAFolderQtCannotName) {
    fs::create_directories(shown / fixtures::kLatin1Folder);
    fs::create_directories(shown / fixtures::kTwinFolder);
    std::ofstream(shown / fixtures::kTwinFolder / "m.map") << "twin";
    struct SaveCase {
        const char* what;
        fs::path proposed;
        std::string typed;
        std::string nameAtStart;
        fs::path expected;
    };
    const SaveCase cases[] = {
        {"a name in the folder Qt cannot name", shown / fixtures::kLatin1Folder / "n.map", "", "n.map",
         shown / "n.map"},
        {"a name Qt cannot hold", shown / fixtures::kLatin1Folder / ("n" + fixtures::kLatin1Folder + ".map"), "o.map",
         "", shown / "o.map"},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ui::ModalRequest r;
        r.kind = platform::ui::ModalKind::SaveFile;
        r.fileTypes = {"special/any"};
        r.defaultName = c.proposed.string();
        platform::ui::ModalAnswer a;
        uitest::DialogSeen seen;
        EXPECT_EQ(uitest::typeIntoFileDialog({c.typed, DialogFinish::Return, false},
                                             [&] { a = platform::ui::runModal(r); }, &seen),
                  "");
        EXPECT_EQ(seen.nameAtStart, c.nameAtStart);
        EXPECT_TRUE(a.accepted);
        EXPECT_EQ(a.path, c.expected);
        EXPECT_NE(a.path.parent_path(), shown / fixtures::kTwinFolder);
    }
}

} // namespace
