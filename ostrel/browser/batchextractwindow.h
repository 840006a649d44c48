// The batch extraction window: every tag of the main window's map into a tag
// tree under a chosen folder, on cooperative threads of 200 tags each, with
// a bar that counts the tags and one message when all are counted.
#pragma once

#include "ostrel/browser/MetaExtraction.h"
#include "ostrel/mapfile/Tag.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Thread.h"
#include "platform/ui/Window.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace ostrel {

class batchextractwindow;

// What the threads of one "Extract" share: the map they extract (the main
// window's at the press), the scenario the BSPs are found by, the count and
// what went wrong. The window that started it lets go of it when it closes.
struct BatchExtraction {
    ExtractionSource source;
    int32_t total = 0;   // the bar's maximum
    int32_t counted = 0; // the bar's value
    // A tag being extracted: a stop during one of its hand-overs lets it
    // finish whole, so it counts among those done.
    bool extracting = false;
    int32_t notWritten = 0;
    std::vector<std::string> problems; // the first few, for the closing message
    std::optional<int64_t> scenarioEnd; // file offset just past the first scenario's meta
    std::unordered_set<const Tag*> repeated; // tags another one of the same class and name follows
    bool messageShown = false;
    bool stopped = false;
    int32_t threadsLeft = 0; // made and not yet ended
    batchextractwindow* window = nullptr;

    void notWrittenBecause(const std::string& why);
    // Ends every thread of this extraction before its next turn.
    void stop() { stopped = true; }
    // The tags done when it stops: the one being extracted finishes whole.
    int32_t done() const { return counted + (extracting ? 1 : 0); }
};

class BatchExtractThread : public platform::ui::Thread {
public:
    static constexpr int32_t kSlots = 200;
    explicit BatchExtractThread(std::shared_ptr<BatchExtraction> run);

    std::string path;
    // Slots 0 to 200; 0 to 199 take the tags, 200 is never used.
    std::vector<std::shared_ptr<Tag>> tags;

protected:
    // One slot per turn; after slot 199, the closing test.
    bool Run() override;

private:
    void extract(const std::shared_ptr<Tag>& t);
    bool end();
    std::shared_ptr<BatchExtraction> run_;
    int32_t slot_ = 0;
    bool ended_ = false;
};

class batchextractwindow : public platform::ui::Window {
public:
    batchextractwindow();
    ~batchextractwindow() override;

    void PushButton1_Action();
    void PushButton2_Action();
    bool ProgressBar1_MouseDown(int32_t x, int32_t y);

    // The extraction running, if any.
    std::shared_ptr<BatchExtraction> running() const;
    // The main window is closing: a run stops, saying so, and this window
    // closes with it.
    void mainWindowClosed();

    platform::ui::EditField* EditField1 = nullptr;
    platform::ui::StaticText* StaticText1 = nullptr;
    platform::ui::PushButton* PushButton1 = nullptr;
    platform::ui::PushButton* PushButton2 = nullptr;
    platform::ui::ProgressBar* ProgressBar1 = nullptr;

protected:
    void Close() override;

private:
    friend class BatchExtractThread;
    void Layout();
    void CreateControls();
    void counted(BatchExtraction& run);
    std::shared_ptr<BatchExtraction> run_;
};

// Named like its class; write `class batchextractwindow` where the type is meant.
class batchextractwindow& batchextractwindow();

// The elapsed seconds as the closing message shows them.
std::string elapsedText(double seconds);

} // namespace ostrel
