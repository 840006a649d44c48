// A fixed-layout window is drawn as laid out at the desktop's default text
// size, and grown whole, rectangles and text by one factor, above it; the
// program reads and gives only layout pixels.
#include "platform/ui/Controls.h"
#include "platform/ui/TabPanel.h"
#include "platform/ui/Window.h"
#include "tests/support/KeyPresses.h"
#include "tests/support/TextFit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QImage>
#include <QPixmap>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace platform::ui;

namespace {

void settle() { QCoreApplication::processEvents(); }

// Tight captions, as the programs' windows have them at the default size.
struct Form : Window {
    PushButton* load;
    PushButton* right;
    StaticText* label;
    StaticText* large;
    Canvas* canvas;
    PagePanel* panel;
    PushButton* onPage;
    Form() {
        setSize(300, 200);
        setMinimumSize(64, 64);
        load = add<PushButton>("load", Rect{10, 14, 97, 20}, AnchorNone, "Extract Texture");
        right = add<PushButton>("right", Rect{221, 14, 69, 20}, AnchorRight, "Inject");
        label = add<StaticText>("label", Rect{10, 46, 83, 20}, AnchorNone, "Tag Count:");
        large = add<StaticText>("large", Rect{10, 70, 100, 20}, AnchorNone, "New Mask:");
        large->setTextSize(11);
        canvas = add<Canvas>("canvas", Rect{150, 46, 128, 128}, AnchorNone);
        panel = add<PagePanel>("panel", Rect{10, 100, 130, 90}, AnchorLeft | AnchorRight | AnchorBottom, 2);
        onPage = add<PushButton>("onPage", Rect{20, 161, 69, 20}, AnchorBottom, "Preview");
        onPage->placeOnPage(*panel, 1);
        panel->setValue(1);
    }
};

int fontPixels(const QWidget* w) { return QFontInfo(w->font()).pixelSize(); }

QRect drawnAt(Rect r, double f) {
    const int left = int(std::lround(r.left * f)), top = int(std::lround(r.top * f));
    return {left, top, int(std::lround((r.left + r.width) * f)) - left, int(std::lround((r.top + r.height) * f)) - top};
}

// The window, its fonts and every control at the layout's own pixels.
void expectDrawnAsLaidOut(Form& w) {
    EXPECT_EQ(w.widget()->size(), QSize(300, 200));
    EXPECT_EQ(fontPixels(w.load->widget()), 9);
    EXPECT_EQ(fontPixels(w.large->widget()), 11);
    for (const auto& c : w.controls()) {
        const Rect r = c->rect();
        EXPECT_EQ(c->widget()->geometry(), QRect(r.left, r.top, r.width, r.height)) << c->name();
    }
}

} // namespace

TEST(LayoutScaleTest, AtTheDefaultSizeAWindowIsDrawnAsLaidOut) {
    Form w;
    w.show();
    settle();
    expectDrawnAsLaidOut(w);
    EXPECT_EQ(w.load->rect(), (Rect{10, 14, 97, 20}));
}

// The font the user chose, in points, against Qt's default of 9: the text
// of the layouts grows from 9 pixels to as many pixels as the user's points.
TEST(LayoutScaleTest, AboveTheDefaultEveryRectangleAndTextGrowsByOneFactor) {
    for (int points : {10, 11, 12, 14}) {
        SCOPED_TRACE(std::to_string(points) + " pt");
        auto before = std::make_unique<Form>(); // made at the default, then the desktop changes
        before->show();
        fixtures::DesktopFontSize desktop(points);
        Form after;
        after.show();
        settle();
        const double f = points / 9.0;
        for (Form* w : {before.get(), &after}) {
            EXPECT_EQ(w->width(), 300);
            EXPECT_EQ(w->height(), 200);
            EXPECT_EQ(w->widget()->size(), QSize(int(std::lround(300 * f)), int(std::lround(200 * f))));
            EXPECT_EQ(fontPixels(w->load->widget()), points);
            EXPECT_EQ(fontPixels(w->label->widget()), points);
            EXPECT_EQ(fontPixels(w->large->widget()), int(std::lround(11 * f)));
            EXPECT_EQ(w->large->textSize(), 11);
            EXPECT_EQ(w->label->textSize(), 9);
            for (const auto& c : w->controls()) {
                const Rect r = c->rect();
                EXPECT_EQ(c->widget()->geometry(), drawnAt(r, f)) << c->name();
            }
            EXPECT_EQ(w->load->rect(), (Rect{10, 14, 97, 20}));
            EXPECT_EQ(w->onPage->rect(), (Rect{20, 161, 69, 20}));
            // The captions show whole in their grown buttons.
            for (PushButton* b : {w->load, w->right, w->onPage}) {
                auto* q = static_cast<QPushButton*>(b->widget());
                QStyleOptionButton o;
                o.initFrom(q);
                o.rect = q->rect();
                const QRect room = q->style()->subElementRect(QStyle::SE_PushButtonContents, &o, q);
                EXPECT_LE(q->fontMetrics().horizontalAdvance(q->text()), room.width()) << b->name();
            }
            EXPECT_EQ(fixtures::listed(fixtures::cutTexts(*w)), "");
            // Clicks arrive in layout pixels.
            std::pair<int, int> at{-1, -1};
            w->canvas->MouseDown = [&](int x, int y) {
                at = {x, y};
                return true;
            };
            for (std::pair<int, int> p : {std::pair{0, 0}, std::pair{5, 7}, std::pair{127, 127}}) {
                w->canvas->click(p.first, p.second);
                EXPECT_EQ(at, p);
            }
            // Grown by the user, the anchored controls keep their drawn edge distances.
            w->setSize(400, 250);
            settle();
            EXPECT_EQ(w->right->rect(), (Rect{321, 14, 69, 20}));
            EXPECT_EQ(w->onPage->rect(), (Rect{20, 211, 69, 20}));
            w->setSize(300, 200);
            settle();
        }
    }
}

TEST(LayoutScaleTest, BackAtTheDefaultAWindowIsDrawnAsLaidOutAgain) {
    Form w;
    w.show();
    {
        fixtures::DesktopFontSize desktop(12);
        settle();
        EXPECT_EQ(w.widget()->size(), QSize(400, 267));
    }
    settle();
    expectDrawnAsLaidOut(w);
}

// Smaller than the default, the layouts' text would be cut: it stays.
TEST(LayoutScaleTest, BelowTheDefaultNothingShrinks) {
    fixtures::DesktopFontSize desktop(7);
    Form w;
    EXPECT_EQ(w.widget()->size(), QSize(300, 200));
    EXPECT_EQ(fontPixels(w.load->widget()), 9);
}

// What the program is handed stays in layout pixels whatever the scale: the
// centre of a canvas pressed by key, as a click there would give it, and a
// tab panel's page frame over the whole panel from the start.
TEST(LayoutScaleTest, AtAGrownSizeKeysAndPageFramesKeepToTheLayout) {
    fixtures::DesktopFontSize desktop(12);
    Window w;
    w.setSize(300, 240);
    auto* before = w.add<PushButton>("before", Rect{10, 200, 60, 20}, AnchorNone, "before");
    auto* canvas = w.add<Canvas>("canvas", Rect{10, 10, 128, 96}, AnchorNone);
    auto* tabs = w.add<TabPanel>("tabs", Rect{150, 30, 140, 150}, AnchorNone, std::vector<std::string>{"One", "Two"});
    std::vector<std::pair<int, int>> presses;
    canvas->MouseDown = [&](int x, int y) {
        presses.emplace_back(x, y);
        return true;
    };
    canvas->setClickedByKeys(true);
    // Drawn before it is ever shown (a picture of the window) as after.
    const auto frames = tabs->widget()->findChildren<QFrame*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(tabs->widget()->size(), QSize(187, 200));
    EXPECT_EQ(frames.front()->geometry(), QRect(QPoint(0, 0), tabs->widget()->size()));

    w.show();
    ASSERT_TRUE(uitest::bringToFront(w));
    EXPECT_EQ(frames.front()->geometry(), QRect(QPoint(0, 0), tabs->widget()->size()));
    before->widget()->setFocus();
    EXPECT_EQ(uitest::pressKeys("Tab, Space, Return"), "");
    EXPECT_EQ(presses, (std::vector<std::pair<int, int>>{{64, 48}, {64, 48}}));
    // Its focus outline runs round its drawn edges, not the layout's.
    ASSERT_TRUE(canvas->widget()->hasFocus());
    const QImage drawn = canvas->widget()->grab().toImage();
    const QRgb outline = canvas->widget()->palette().color(QPalette::Highlight).rgb();
    const int dw = drawn.width(), dh = drawn.height();
    for (QPoint edge : {QPoint(1, dh / 2), QPoint(dw - 2, dh / 2), QPoint(dw / 2, 1), QPoint(dw / 2, dh - 2)})
        EXPECT_EQ(drawn.pixel(edge), outline) << edge.x() << "," << edge.y();
}
