#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

#include <QImage>
#include <QProgressBar>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

using namespace platform::ui;

namespace {

struct Form : Window {
    Form() { setSize(460, 120); }
};

// Fusion, counting the parts it is asked to draw.
class CountingStyle : public QProxyStyle {
public:
    CountingStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}
    void drawControl(ControlElement e, const QStyleOption* o, QPainter* p, const QWidget* w) const override {
        ++drawn[e];
        QProxyStyle::drawControl(e, o, p, w);
    }
    mutable std::map<ControlElement, int> drawn;
};

// Pixels of the two widgets that differ by more than `tolerance` in a channel.
int pixelsApart(QWidget* a, QWidget* b, int tolerance) {
    const QImage ia = a->grab().toImage(), ib = b->grab().toImage();
    if (ia.size() != ib.size())
        return -1;
    int apart = 0;
    for (int y = 0; y < ia.height(); ++y)
        for (int x = 0; x < ia.width(); ++x) {
            const QRgb p = ia.pixel(x, y), q = ib.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            apart += d > tolerance;
        }
    return apart;
}

TEST(ProgressBarTest, ADeterminateBarLeavesOnlyItsTextToTheStyle) {
    struct Case {
        int maximum;
        bool text;
        int label;     // label drawings expected
        bool byStyle;  // groove and contents drawn by the style
    } cases[] = {
        {1000, true, 1, false},
        {1000, false, 0, false},
        {0, true, 0, true}, // the busy bar animates: the style's own
    };
    for (const Case& c : cases) {
        CountingStyle style;
        Form w;
        auto* bar = w.add<ProgressBar>("bar", Rect{12, 40, 300, 20}, AnchorNone);
        bar->widget()->setStyle(&style);
        bar->setMaximum(c.maximum);
        bar->setValue(c.maximum * 2 / 5);
        bar->setTextShown(c.text);
        style.drawn.clear();
        bar->widget()->grab();
        SCOPED_TRACE(::testing::Message() << "maximum " << c.maximum << (c.text ? ", text" : ", no text"));
        const int styled = style.drawn[QStyle::CE_ProgressBarGroove] + style.drawn[QStyle::CE_ProgressBarContents];
        EXPECT_EQ(styled > 0, c.byStyle);
        if (!c.byStyle) {
            EXPECT_EQ(style.drawn[QStyle::CE_ProgressBar], 0);
            EXPECT_EQ(style.drawn[QStyle::CE_ProgressBarLabel], c.label);
        }
        bar->widget()->setStyle(nullptr);
    }
}

TEST(ProgressBarTest, AClickOnTheBarReachesMouseDown) {
    Form w;
    auto* bar = w.add<ProgressBar>("bar", Rect{20, 64, 251, 12}, AnchorNone);
    bar->setMaximum(100);
    bar->setValue(45);
    std::vector<std::pair<int, int>> downs;
    bar->MouseDown = [&](int x, int y) {
        downs.push_back({x, y});
        return true;
    };
    w.show();
    bar->click(30, 6);
    clickWindowAt(w, 25, 70);
    EXPECT_EQ(downs, (std::vector<std::pair<int, int>>{{30, 6}, {5, 6}}));
}

// Against a plain bar under the same style: the groove, the done part and
// the text land on the same pixels, also after the palette or size changes.
TEST(ProgressBarTest, ItLooksLikeTheStylesOwnBar) {
    struct Case {
        int width, height, maximum;
        bool text;
    } cases[] = {{300, 20, 1000, true}, {251, 12, 100, false}, {420, 20, 100, true}};
    std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    for (const Case& c : cases) {
        Form w;
        auto* bar = w.add<ProgressBar>("bar", Rect{10, 10, c.width, c.height}, AnchorNone);
        auto* plain = new QProgressBar(w.content());
        w.add<Control>("plain", Rect{10, 60, c.width, c.height}, AnchorNone, plain);
        for (QWidget* b : {bar->widget(), static_cast<QWidget*>(plain)})
            b->setStyle(fusion.get());
        bar->setMaximum(c.maximum);
        plain->setMaximum(c.maximum);
        bar->setTextShown(c.text);
        plain->setTextVisible(c.text);
        auto compare = [&](const char* what) {
            // Under four pixels of fill the style's clipping leaves a fringe
            // of its own, which is not copied; a rounded corner of the rim at
            // the open end may differ too.
            for (int value : {0, c.maximum / 20, c.maximum * 2 / 5, c.maximum - 1, c.maximum}) {
                bar->setValue(value);
                plain->setValue(value);
                SCOPED_TRACE(::testing::Message() << what << " " << c.width << "x" << c.height << " at " << value);
                EXPECT_LE(pixelsApart(bar->widget(), plain, 8), 4);
            }
        };
        compare("as made");
        QPalette red = plain->palette();
        red.setColor(QPalette::Highlight, QColor(200, 30, 30));
        red.setColor(QPalette::Base, QColor(255, 250, 220));
        bar->widget()->setPalette(red);
        plain->setPalette(red);
        compare("new palette");
        bar->setSize(c.width - 90, c.height);
        plain->resize(c.width - 90, c.height);
        compare("new size");
        for (QWidget* b : {bar->widget(), static_cast<QWidget*>(plain)})
            b->setStyle(nullptr);
    }
}

} // namespace
