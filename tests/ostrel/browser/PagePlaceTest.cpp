// The texture page's controls stand where the window's layout puts them, in
// window coordinates, whatever font the "Tag Specific" box draws its title in.
#include "WindowFixture.h"

#include "tests/support/TextFit.h"

#include <QFont>
#include <QWidget>

#include <utility>

using namespace browser_test;

namespace {
// A layout rectangle drawn larger by `f`, both its edges scaled.
QRect drawnAt(platform::ui::Rect r, double f) {
    // Each edge is scaled and rounded separately, and the size is the difference of the rounded
    // edges, so two rectangles that share an edge still share it when drawn; e.g. PushButton5 {43,
    // 397, 97, 20} at 12 pt (f = 12/9): left 57.33 → 57, right 186.67 → 187, width 130; top 529.33
    // → 529, bottom 556, height 27.
    const int left = qRound(r.left * f), top = qRound(r.top * f);
    return {left, top, qRound((r.left + r.width) * f) - left, qRound((r.top + r.height) * f) - top};
}
} // namespace

TEST_F(OstrelWindow, TexturePageControlsStandAtTheirLayoutPlaces) {
    struct Place {
        const char* name;
        platform::ui::Rect at;
    } const places[] = {
        {"PushButton5", {43, 397, 97, 20}},  {"textureformatfield", {181, 365, 119, 20}},
        {"textureimages", {43, 365, 106, 20}}, {"PushButton7", {43, 431, 97, 20}},
        {"PushButton8", {181, 397, 69, 20}}, {"previewcanvas", {380, 346, 128, 128}},
        {"PushButton9", {181, 431, 69, 20}}, {"PushButton10", {262, 431, 69, 20}},
        {"StaticText1", {69, 384, 406, 35}},
    };
    QWidget* box = w->GroupBox1->widget();
    const QFont boxFont = box->font();
    QFont largeTitle = boxFont;
    largeTitle.setPixelSize(20);
    largeTitle.setBold(true);
    // Three runs: both desktop sizes with the box's own font, then 9 pt with a 20 px bold title;
    // the last run must give the same places as the first.
    for (auto [points, title] : {std::pair{9, boxFont}, std::pair{12, boxFont}, std::pair{9, largeTitle}}) {
        SCOPED_TRACE(std::to_string(points) + " pt, title " + std::to_string(title.pixelSize()) + " px");
        fixtures::DesktopFontSize desktop(points);
        box->setFont(title);
        for (const Place& p : places) {
            auto* c = w->control(p.name);
            ASSERT_NE(c, nullptr) << p.name;
            // The control's rect stays in layout units whatever the desktop size; only the drawn
            // widget scales.
            EXPECT_EQ(c->rect(), p.at) << p.name;
            QWidget* widget = c->widget();
            // Mapping the widget's origin into the window's content gives window coordinates, not
            // coordinates relative to the group box or the page panel.
            const QRect drawn(widget->mapTo(w->content(), QPoint(0, 0)), widget->size());
            // The layout places are the 9 pt ones, so points / 9.0 is the scale: 1 at 9 pt, 4/3 at
            // 12 pt.
            EXPECT_EQ(drawn, drawnAt(p.at, points / 9.0)) << p.name;
        }
    }
    // Puts the box's font back to the one it had before the runs.
    box->setFont(boxFont);
}
