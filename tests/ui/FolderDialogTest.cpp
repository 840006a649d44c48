// The real folder dialog, driven as a user types into it.
#include "platform/ui/Modal.h"
#include "tests/support/SyntheticMap.h"
#include "tests/ui/FolderDialogUser.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {

namespace fs = std::filesystem;
using uitest::FolderFinish;
using uitest::FolderTyping;

struct FolderDialogTest : ::testing::Test {
    fixtures::TempDir base{"folder-dialog"};
    fixtures::TempDir elsewhere{"folder-dialog-elsewhere"};
    fixtures::TempDir settings{"folder-dialog-settings"};
    fs::path shown = base.path() / "maps" / "F";
    void SetUp() override {
        // The dialog keeps its history and last folder in the user's
        // settings: here they go to the test's own folder.
        const QString at = QString::fromStdString(settings.path().string());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, at);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, at);
        // Each folder on the way to the one shown is its parent's only one,
        // so it keeps its row in the dialog's folder list as that loads.
        for (const char* r : {"r1", "r2", "r3"})
            fs::create_directories(shown / r);
        fs::create_directories(elsewhere.path() / "G");
    }
    // What the folder seam answers to the user's typing, started in `shown`.
    std::optional<fs::path> answer(const FolderTyping& how) {
        std::optional<platform::FolderItem> chosen;
        const std::string fault =
            uitest::typeIntoFolderDialog(how, [&] { chosen = platform::ui::SelectFolder({}, shown); });
        EXPECT_EQ(fault, "") << how.text;
        if (!chosen)
            return std::nullopt;
        return chosen->path();
    }
};

TEST_F(FolderDialogTest, ATypedFolderIsChosenWhateverTheCompletionListShows) {
    const std::string r2 = (shown / "r2").string();
    struct Case {
        const char* what;
        FolderTyping how;
        fs::path expected;
    };
    const Case cases[] = {
        {"the full path, Return with the list open", {r2, FolderFinish::Return}, shown / "r2"},
        {"the full path, Choose with the list open", {r2, FolderFinish::Choose}, shown / "r2"},
        {"the full path of a folder elsewhere, Return",
         {(elsewhere.path() / "G").string(), FolderFinish::Return},
         elsewhere.path() / "G"},
        {"a name in the folder shown, Choose", {"r2", FolderFinish::Choose}, shown / "r2"},
        {"nothing typed, Choose", {"", FolderFinish::Choose, false}, shown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(answer(c.how), std::optional<fs::path>(c.expected));
    }
}

} // namespace
