// The one progress panel that documents show while they load, scan and save.
// It keeps what it shows (title, message, bar, spinner) and tells a view
// only what must be redrawn; the window layer supplies the view.
#pragma once

#include <string>

namespace zindar {

class LoadingPanel {
public:
    class View {
    public:
        virtual ~View() = default;
        virtual void titleChanged(const std::string& title) = 0;
        virtual void messageShown(const std::string& message) = 0;
        // The bar is redrawn now; `value` runs from 0 to 1000.
        virtual void barRedrawn(bool indeterminate, double value) = 0;
        // The bar is determinate again at `value` but is not redrawn now.
        virtual void barMadeDeterminate(double value) { (void)value; }
        virtual void shown() = 0;
        virtual void hidden() = 0;
    };

    static constexpr double kBarMaximum = 1000;

    void setView(View* view) { view_ = view; }

    void setTitle(const std::string& title);
    void setAction(const std::string& message);
    // A fraction from 0 to 1, or below 0 for an indeterminate bar.
    void setProgress(double p);
    void show();
    void hide();

    const std::string& title() const { return title_; }
    const std::string& action() const { return message_; }
    double barValue() const { return value_; }
    bool indeterminate() const { return indeterminate_; }
    bool visible() const { return visible_; }
    bool spinning() const { return spinning_; }

private:
    View* view_ = nullptr;
    std::string title_;
    std::string message_;
    double value_ = 0;
    bool indeterminate_ = false;
    bool visible_ = false;
    bool spinning_ = false;
};

} // namespace zindar
