// A page panel with a tab for each page: clicking a tab turns up its page.
// The tabs sit across the panel's top edge, centred, so the controls of a
// page may start just inside that edge. By keyboard: Tab reaches the tabs,
// Left and Right on them turn the pages, and from the tabs or any control on
// a page Ctrl+Tab and Ctrl+PgDn turn to the next page, Ctrl+Shift+Tab and
// Ctrl+PgUp to the one before.
#pragma once

#include "platform/ui/Controls.h"

#include <QPointer>

#include <functional>
#include <string>
#include <vector>

class QTabBar;

namespace platform::ui {

class TabPanel : public PagePanel {
public:
    TabPanel(Window& w, std::string name, Rect r, unsigned anchors, const std::vector<std::string>& captions);
    ~TabPanel() override;

    std::string caption(int page) const;
    // Turns up the page and its tab.
    void setValue(int page);
    // Driver: a click on the page's tab.
    void clickTab(int page);
    // Where the tabs are drawn, in window coordinates.
    Rect tabsRect() const;

    std::function<void()> Change;
    void detach() override;

private:
    void placeTabs();
    void turnByKey(int step);
    QPointer<QTabBar> tabs_;
    QObject* follower_ = nullptr;
};

} // namespace platform::ui
