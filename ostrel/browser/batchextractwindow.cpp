/*
 * Extracts the meta of every tag of the main window's loaded map into one chosen folder, with a
 * small window for the folder, the Extract button and a progress bar. Pressing Extract checks the
 * folder and the map, builds one shared BatchExtraction, and deals the tags in order into
 * BatchExtractThread objects of kSlots tags each, starting each one as it fills. A thread's Run
 * handles one slot per call and returns true after each slot, and false through end() once its
 * slots are done or the run is stopped. All threads share the BatchExtraction: its counters, its
 * stop flag, its one-message flag and its pointer back to the window, which the window clears when
 * it closes or is destroyed.
 */
#include "ostrel/browser/batchextractwindow.h"

#include "platform/ui/DialogFolder.h"
#include "ostrel/browser/Window1.h"
#include "ostrel/mapfile/HexToDecimal.h"
#include "platform/core/Numbers.h"
#include "platform/core/Runtime.h"
#include "platform/ui/Modal.h"


namespace ostrel {

using platform::ui::Rect;

namespace {
// The final alert keeps at most this many reasons; failures beyond it are only counted.
constexpr size_t kProblemsShown = 10;

// Pairs a count with the right noun: 1 gives "1 tag", while 0 and 2 give "0 tags" and "2 tags".
std::string count(int32_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Every stop message uses this phrase, giving the tags done so far against the run's total.
std::string howFar(const BatchExtraction& run) {
    return "stopped after " + std::to_string(run.done()) + " of its " + count(run.total, "tag", "tags") +
           ". The files written so far are whole.";
}

// A run stopped by something other than its own window: why, then how far it got.
std::string stoppedBecause(const std::string& cause, const BatchExtraction& run) {
    return cause + ", so the batch extraction " + howFar(run);
}
} // namespace

std::string elapsedText(double seconds) { return platform::generalText(seconds, 7); }

// Every failed tag adds to notWritten, but only the first kProblemsShown reasons are stored. With
// 12 failures, 12 are counted and 10 reasons are kept.
void BatchExtraction::notWrittenBecause(const std::string& why) {
    ++notWritten;
    if (problems.size() < kProblemsShown)
        problems.push_back(why);
}

// ---- BatchExtractThread

BatchExtractThread::BatchExtractThread(std::shared_ptr<BatchExtraction> run)
    : tags(kSlots + 1), run_(std::move(run)) {
    // Each thread counts as one left until its end() runs, and running() treats the run as live
    // while any are left.
    ++run_->threadsLeft;
}

// The ended_ guard lets Run reach end() more than once while threadsLeft drops only once. The
// result is always false, the value Run gives when it has nothing more to do.
bool BatchExtractThread::end() {
    if (!ended_) {
        ended_ = true;
        --run_->threadsLeft;
    }
    return false;
}

void BatchExtractThread::extract(const std::shared_ptr<Tag>& t) {
    BatchExtraction& run = *run_;
    MetaExtraction extraction(run.source);
    int32_t offsetOverride = 0, sizeOverride = 0;
    // A BSP tag's meta is not taken from its own entry. Its offset and size come from the scenario
    // and are passed to saveMeta as overrides.
    if (t->classA == "sbsp") {
        // A BSP's meta is found through the last two words of the first scenario's meta.
        if (!run.scenarioEnd) {
            run.notWrittenBecause(t->name + " (sbsp): the map has no scenario to find it by.");
            return;
        }
        // Two little-endian words 32 bytes before the end of the scenario's meta: the first is the
        // offset and the second the size. For a scenario whose meta ends at 0x5000, the words are
        // read at 0x4FE0.
        auto words = extraction.getInts(static_cast<int32_t>(*run.scenarioEnd - 32), 2);
        if (!words) {
            run.notWrittenBecause(t->name + " (sbsp): the scenario's words that locate it could not be read.");
            return;
        }
        words->littleEndian = true;
        offsetOverride = words->int32(0);
        sizeOverride = words->int32(4);
    }
    auto report = extraction.saveMeta(t, false, path, offsetOverride, sizeOverride);
    // When a report has nothing written, its first problem is recorded, or a generic reason if it
    // gave none.
    if (report.tagsWritten == 0)
        run.notWrittenBecause(report.problems.empty() ? t->name + ": nothing was written."
                                                      : report.problems.front());
}

bool BatchExtractThread::Run() {
    BatchExtraction& run = *run_;
    // A run stopped from elsewhere, by the window or by another thread, ends this thread before
    // its next slot.
    if (run.stopped)
        return end();
    if (slot_ < kSlots) {
        const std::shared_ptr<Tag> t = tags[static_cast<size_t>(slot_)];
        ++slot_;
        // Empty slots, left after the last tag dealt to the final thread, are passed over without
        // counting.
        if (t) {
            // The window's map is what was dealt; once it has another, the rest would mix two maps.
            if (run.source.stillOpen && !run.source.stillOpen()) {
                run.stop();
                // Only the first thread to stop the run tells the user; the others end silently.
                if (!run.messageShown) {
                    run.messageShown = true;
                    platform::ui::WarningBox(stoppedBecause("Another map was loaded", run));
                }
                return end();
            }
            // A change to the map on disk also stops the whole run, and the message says how far
            // the extraction got.
            if (run.source.myRealMap && run.source.myRealMap->changedAtAGlance()) {
                run.stop();
                if (!run.messageShown) {
                    run.messageShown = true;
                    tellChangedOnDisk(*run.source.myRealMap, "The batch extraction " + howFar(run));
                }
                return end();
            }
            // A repeated tag is skipped but still counted, so the bar and the completion check can
            // still reach total.
            if (!run.repeated.count(t.get())) {
                run.extracting = true;
                extract(t);
                run.extracting = false;
            }
            ++run.counted;
            // The bar is updated only while the window exists; closing or destroying it clears
            // run.window.
            if (run.window && run.window->ProgressBar1)
                run.window->ProgressBar1->setValue(run.counted);
        }
        return true; // the hand-over after each slot
    }
    // Completion is reported once, by the thread whose count reaches total, and only if nothing
    // stopped the run and no message was shown.
    if (run.counted >= run.total && !run.messageShown && !run.stopped) {
        run.messageShown = true;
        // The tick difference is divided by 60 for the seconds shown: 300 ticks are reported as 5
        // seconds.
        const std::string done = "Batch Extraction Complete! Time Elapsed: " +
                                 elapsedText(static_cast<double>(platform::ticks() - HexToDecimal::globalticks) / 60.0) +
                                 " seconds.";
        if (run.notWritten == 0) {
            platform::messageBox(done);
        } else {
            // Lists the kept reasons, and ends with an ellipsis when more tags failed than reasons
            // were kept.
            std::string why = std::to_string(run.notWritten) + " of the " + count(run.total, "tag", "tags") +
                              " could not be written:";
            for (const auto& p : run.problems)
                why += "\n" + p;
            if (static_cast<size_t>(run.notWritten) > run.problems.size())
                why += "\n…";
            platform::ui::showAlert(done, why, {"OK"}, platform::ui::AlertStyle::Warning);
        }
    }
    return end();
}

// ---- batchextractwindow

batchextractwindow::batchextractwindow() {
    setTitle("Batch Extract");
    Layout();
    CreateControls();
    setVisibleAtStart(false);
}

// Clears the run's back pointer, so a thread still running never updates a destroyed window's bar.
batchextractwindow::~batchextractwindow() {
    if (run_ && run_->window == this)
        run_->window = nullptr;
}

void batchextractwindow::Layout() {
    setSize(373, 129);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
}

void batchextractwindow::CreateControls() {
    using namespace platform::ui;
    const unsigned topLeft = AnchorLeft | AnchorTop;
    EditField1 = add<EditField>("EditField1", Rect{66, 23, 205, 22}, topLeft);
    StaticText1 = add<StaticText>("StaticText1", Rect{20, 22, 34, 20}, topLeft, "Folder:");
    PushButton1 = add<PushButton>("PushButton1", Rect{283, 22, 69, 20}, topLeft, "Browse");
    PushButton2 = add<PushButton>("PushButton2", Rect{283, 59, 69, 20}, topLeft, "Extract");
    ProgressBar1 = add<ProgressBar>("ProgressBar1", Rect{20, 64, 251, 12}, topLeft);
    // These are placeholders: Extract resets the maximum to the tag count.
    ProgressBar1->setMaximum(100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextShown(false); // the bar is the count; it carries no text
    PushButton1->Action = [this] { PushButton1_Action(); };
    PushButton2->Action = [this] { PushButton2_Action(); };
    ProgressBar1->MouseDown = [this](int x, int y) { return ProgressBar1_MouseDown(x, y); };
}

// A run counts as running only while some thread has not ended and nothing has stopped it;
// otherwise this returns null.
std::shared_ptr<BatchExtraction> batchextractwindow::running() const {
    return run_ && run_->threadsLeft > 0 && !run_->stopped ? run_ : nullptr;
}

void batchextractwindow::PushButton1_Action() {
    auto folder = platform::ui::DialogFolder::program().chooseFolder();
    if (!folder || !folder->isDirectory())
        return;
    std::string path = folder->absolutePath();
    // The path is ended with the separator because each tag's own path is appended to it as it is.
    if (path.empty() || path.back() != platform::folderSeparator())
        path += platform::folderSeparator();
    EditField1->setText(path);
}

void batchextractwindow::PushButton2_Action() {
    // Two extractions would count into one bar and write the same files.
    if (running()) {
        platform::ui::WarningBox("A batch extraction is running. Wait until it has finished before starting another.");
        return;
    }
    // The start time for the elapsed seconds in the completion message.
    HexToDecimal::globalticks = static_cast<double>(platform::ticks());
    // Without a main window no map is open: the accessor would make an empty one.
    auto* open = platform::ui::existingInstance<class Window1>();
    if (!open || !open->myMap || !open->myRealMap)
        return;
    class Window1& main = *open;
    // The folder text goes in front of every tag's own path: it must name a folder.
    std::string path = EditField1->text();
    if (path.empty() || !platform::FolderItem(path).isDirectory()) {
        platform::ui::WarningBox(path.empty() ? "Choose the folder to extract into first."
                                              : "The folder “" + path + "” does not exist.");
        return;
    }
    if (path.back() != platform::folderSeparator())
        path += platform::folderSeparator();
    // A map that changed on disk since it was read is refused before any tag is dealt.
    if (refusedAsChanged(*open->myRealMap))
        return;

    // The window's own map and tags: after a rebuild the program-wide tables hold its source map's.
    auto map = main.myRealMap;
    const auto& tags = map->tags;
    // Entry 0 of the tags is unused, so the tags run from 1 to n, and n is both the count and the
    // bar's maximum.
    const int32_t n = static_cast<int32_t>(tags.size()) - 1;
    ProgressBar1->setMaximum(n);
    ProgressBar1->setValue(0);

    auto run = std::make_shared<BatchExtraction>();
    std::weak_ptr<Map> held = map;
    class Window1* mainWindow = &main;
    // The map is held weakly: it counts as still open only while the same main window exists and
    // still holds that very map.
    run->source = ExtractionSource{*main.myMap, map, main.mapname->text(), [mainWindow, held] {
                                       auto* current = platform::ui::existingInstance<class Window1>();
                                       return current == mainWindow && !held.expired() &&
                                              mainWindow->myRealMap == held.lock();
                                   }};
    run->total = n;
    run->window = this;
    for (int32_t i = 1; i <= n; ++i)
        if (tags[static_cast<size_t>(i)] && tags[static_cast<size_t>(i)]->classA == "scnr") {
            const Tag& s = *tags[static_cast<size_t>(i)];
            run->scenarioEnd = static_cast<int64_t>(s.offset) + s.metasize;
            break;
        }
    // Tags of one class and name share their files: only the last is written,
    // the one the tag tables keep for that name.
    std::unordered_set<std::string> seen;
    // Walking backward, the last tag of a name is seen first. If tags 3 and 7 share class and
    // name, 7 is kept and 3 is marked repeated.
    for (int32_t i = n; i >= 1; --i) {
        const auto& t = tags[static_cast<size_t>(i)];
        if (t && !seen.insert(t->classA + '\0' + t->name).second)
            run->repeated.insert(t.get());
    }
    map->tagIndex(); // built here, before any thread reads it

    std::shared_ptr<BatchExtractThread> current;
    // Tags are dealt in order, kSlots to a thread. Each full thread starts before the next is
    // made, and the last, possibly part-filled, starts after the loop. Were kSlots 4, tags 1–4 and
    // 5–8 would fill two threads and tag 9 a third.
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t slot = (i - 1) % BatchExtractThread::kSlots;
        if (slot == 0 || !current) {
            if (current)
                current->start();
            current = std::make_shared<BatchExtractThread>(run);
            current->path = path;
        }
        current->tags[static_cast<size_t>(slot)] = tags[static_cast<size_t>(i)];
    }
    if (current)
        current->start();
    // Kept so that running(), Close and mainWindowClosed can find the run later.
    run_ = run;
}

bool batchextractwindow::ProgressBar1_MouseDown(int32_t x, int32_t y) {
    (void)x;
    (void)y;
    // Shows the bar's current count, the number of tags handled so far.
    platform::messageBox(std::to_string(ProgressBar1->value()));
    return false;
}

void batchextractwindow::Close() {
    // Closing stops the extraction before its next tag; every pair written stays whole.
    auto run = running();
    if (run_)
        run_->window = nullptr;
    if (!run)
        return;
    run->stop();
    if (!run->messageShown) {
        run->messageShown = true;
        platform::messageBox("The batch extraction was stopped after " + std::to_string(run->done()) + " of its " +
                             count(run->total, "tag", "tags") + ".");
    }
}

// When the main window closes, a live run is stopped with that reason, and this window closes too;
// its own Close then finds no running extraction.
void batchextractwindow::mainWindowClosed() {
    if (auto run = running()) {
        run->stop();
        if (!run->messageShown) {
            run->messageShown = true;
            platform::messageBox(stoppedBecause("The main window was closed", *run));
        }
    }
    close();
}

class batchextractwindow& batchextractwindow() {
    return platform::ui::implicitInstance<class batchextractwindow>();
}

} // namespace ostrel
