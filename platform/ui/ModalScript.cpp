/*
 * Answers modal requests from a queue of scripted answers instead of showing dialogs, and records
 * what was asked. The constructor makes handle() the global modal handler and counts beeps. The
 * destructor clears the handler and restores the beep. A second script therefore replaces the
 * first one's handler, and either script's destructor removes it. Each request is checked against
 * the front answer only: a fitting answer is used up, and anything else leaves the queue as it is
 * and gets a default answer.
 */
#include "platform/ui/ModalScript.h"

#include "platform/core/Runtime.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>

namespace platform::ui {

ModalScript::ModalScript() {
    setModalHandler([this](const ModalRequest& r) { return handle(r); });
    platform::setBeepHook([this] { ++beeps_; });
}

ModalScript::~ModalScript() {
    setModalHandler(nullptr);
    platform::setBeepHook([] { beep(); });
}

ModalScript& ModalScript::chooseFile(const std::filesystem::path& path) {
    answers_.push_back({Answer::File, path, {}});
    return *this;
}

ModalScript& ModalScript::choosePicture(const std::filesystem::path& path, const std::string& format) {
    // An empty format makes handle() answer with the format the request starts on.
    answers_.push_back({Answer::File, path, {}, 0, format});
    return *this;
}

ModalScript& ModalScript::chooseFolder(const std::filesystem::path& path) {
    answers_.push_back({Answer::Folder, path, {}});
    return *this;
}

ModalScript& ModalScript::cancel() {
    answers_.push_back({Answer::Cancel, {}, {}});
    return *this;
}

ModalScript& ModalScript::answerYes() {
    answers_.push_back({Answer::Yes, {}, {}});
    return *this;
}

ModalScript& ModalScript::answerNo() {
    answers_.push_back({Answer::No, {}, {}});
    return *this;
}

ModalScript& ModalScript::pressButton(int index) {
    answers_.push_back({Answer::Button, {}, {}, index});
    return *this;
}

ModalScript& ModalScript::showForReal() {
    answers_.push_back({Answer::Real, {}, {}});
    return *this;
}

ModalScript& ModalScript::onSheet(std::function<void(Window&)> action) {
    answers_.push_back({Answer::Sheet, {}, std::move(action)});
    return *this;
}

// Forgets answers and records only; the handler and beep hook stay installed.
void ModalScript::clear() {
    answers_.clear();
    shown_.clear();
    requests_.clear();
    unexpected_.clear();
    beeps_ = 0;
}

ModalAnswer ModalScript::handle(const ModalRequest& r) {
    requests_.push_back(r);
    // Messages and warnings take no answer from the queue: each is accepted and its text recorded.
    if (r.kind == ModalKind::Message || r.kind == ModalKind::Warning) {
        shown_.push_back(r.text);
        return {true, {}};
    }
    // Recorded before matching, so an unexpected question or alert still appears in shown().
    if (r.kind == ModalKind::YesNo || r.kind == ModalKind::Alert)
        shown_.push_back(r.text);

    // Cancel fits every asking kind except alerts, which take Button, Yes, No or Real; Real fits
    // only questions and alerts.
    auto fits = [&](const Answer& a) {
        switch (r.kind) {
        case ModalKind::YesNo:
            return a.kind == Answer::Yes || a.kind == Answer::No || a.kind == Answer::Cancel || a.kind == Answer::Real;
        case ModalKind::OpenFile:
        case ModalKind::SaveFile:
        case ModalKind::ExportPicture: return a.kind == Answer::File || a.kind == Answer::Cancel;
        case ModalKind::SelectFolder: return a.kind == Answer::Folder || a.kind == Answer::Cancel;
        case ModalKind::Sheet: return a.kind == Answer::Sheet || a.kind == Answer::Cancel;
        case ModalKind::Alert:
            return a.kind == Answer::Button || a.kind == Answer::Yes || a.kind == Answer::No || a.kind == Answer::Real;
        case ModalKind::Message:
        case ModalKind::Warning: return false;
        }
        return false;
    };
    // A front answer that does not fit stays queued for a later request. A sheet is hidden so its
    // caller stops waiting, and an alert gets button 0, accepted.
    if (answers_.empty() || !fits(answers_.front())) {
        unexpected_.push_back(r);
        if (r.kind == ModalKind::Sheet && r.sheet)
            r.sheet->hide();
        if (r.kind == ModalKind::Alert)
            return {true, {}, {}, 0};
        return {false, {}};
    }
    Answer a = std::move(answers_.front());
    answers_.pop_front();
    switch (a.kind) {
    // r already carries the title that runModal filled in.
    case Answer::Real: return detail::runModalForReal(r);
    case Answer::File:
        if (r.kind == ModalKind::ExportPicture)
            return {true, a.path, a.format.empty() ? r.format : a.format};
        return {true, a.path};
    case Answer::Folder: return {true, a.path};
    case Answer::Yes: return {true, {}, {}, 0};
    // Only button 0 counts as accepted: pressButton(2) gives accepted false, button 2.
    case Answer::Button: return {a.button == 0, {}, {}, a.button};
    case Answer::No:
        // On an alert, No presses button 1; on a question it falls through and answers as Cancel
        // does.
        if (r.kind == ModalKind::Alert)
            return {false, {}, {}, 1};
        [[fallthrough]];
    case Answer::Cancel:
        if (r.kind == ModalKind::Sheet && r.sheet)
            r.sheet->hide();
        return {false, {}};
    case Answer::Sheet:
        if (r.sheet) {
            // Events are run so the sheet can become active on its own; if it did not, it is
            // activated before the action runs.
            r.sheet->show();
            QCoreApplication::processEvents();
            if (!r.sheet->activatedSinceShown())
                r.sheet->activate();
            if (a.sheet)
                a.sheet(*r.sheet);
            // A script that leaves the sheet up would hang a real run; close it here.
            if (r.sheet->isVisible()) {
                // A sheet left visible is recorded as unexpected and hidden, so the showSheet
                // caller returns.
                unexpected_.push_back(r);
                r.sheet->hide();
            }
        }
        return {true, {}};
    }
    return {false, {}};
}

} // namespace platform::ui
