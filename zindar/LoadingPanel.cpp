#include "zindar/LoadingPanel.h"

#include <cmath>

namespace zindar {

void LoadingPanel::setTitle(const std::string& title) {
    title_ = title;
    if (view_)
        view_->titleChanged(title_);
}

void LoadingPanel::setAction(const std::string& message) {
    message_ = message;
    if (view_)
        view_->messageShown(message_);
}

void LoadingPanel::setProgress(double p) {
    if (p < 0) {
        indeterminate_ = true;
        if (view_)
            view_->barRedrawn(true, value_);
        return;
    }
    const bool wasIndeterminate = indeterminate_;
    indeterminate_ = false;
    double next = p * kBarMaximum;
    // Called for every scanned word: move and redraw the bar only in steps
    // of 7 or more, about 143 redraws for a whole sweep.
    double moved = std::trunc(value_ - next);
    if (std::fabs(moved) >= kBarMaximum / 151) {
        value_ = next;
        if (view_)
            view_->barRedrawn(false, value_);
    } else if (wasIndeterminate && view_) {
        view_->barMadeDeterminate(value_);
    }
}

void LoadingPanel::show() {
    spinning_ = true;
    visible_ = true;
    if (view_)
        view_->shown();
}

void LoadingPanel::hide() {
    spinning_ = false;
    visible_ = false;
    if (view_)
        view_->hidden();
}

} // namespace zindar
