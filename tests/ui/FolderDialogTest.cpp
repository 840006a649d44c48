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
    fs::path shown = base.path() / "A" / "F";
    void SetUp() override {
        // The dialog keeps its history and last folder in the user's
        // settings: here they go to the test's own folder.
        const QString settings = QString::fromStdString((base.path() / "settings").string());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings);
        // Each folder on the way to the one shown is its parent's only one,
        // so all sit at the same row as the dialog's folder list loads them.
        for (const char* r : {"r1", "r2", "r3"})
            fs::create_directories(shown / r);
        fs::create_directories(base.path() / "B" / "G");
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
        {"the full path, Return with the list open", {r2, 0, FolderFinish::Return}, shown / "r2"},
        {"the full path, Choose with the list open", {r2, 0, FolderFinish::Choose}, shown / "r2"},
        {"the full path of a folder elsewhere, Return",
         {(base.path() / "B" / "G").string(), 0, FolderFinish::Return},
         base.path() / "B" / "G"},
        {"the full path taken from the list, Return",
         {(shown / "r").string(), 2, FolderFinish::Return},
         shown / "r2"},
        {"a name in the folder shown, Choose", {"r2", 0, FolderFinish::Choose}, shown / "r2"},
        {"nothing typed, Choose", {"", 0, FolderFinish::Choose, false}, shown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(answer(c.how), std::optional<fs::path>(c.expected));
    }
}

} // namespace
