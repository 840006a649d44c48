/*
 * Finds text that a window's controls cannot show whole at the current font. Check visits each
 * visible control and picks a measure by its widget type: the text's size on one line against the
 * contents area the style gives, a label's wrapped bounds and any overlap with the controls around
 * it, header sections and the width of a tab bar. Each shortfall becomes one message in Check's
 * list. cutTexts runs this once as the window is shown and again on every page of each page panel,
 * then returns each message once. DesktopFontSize changes the application font for the lifetime of
 * one object.
 */
#include "tests/support/TextFit.h"

#include "platform/ui/Controls.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>

#include <algorithm>

namespace fixtures {

namespace {

// Holds a reference to the window, which must outlive it, and collects one message per shortfall.
struct Check {
    const platform::ui::Window& window;
    std::vector<std::string> cuts;

    // A message reads like: save "Save": 80 px wide in 64.
    void cut(const std::string& control, const QString& text, const std::string& why) {
        cuts.push_back(control + " \"" + text.toStdString() + "\": " + why);
    }

    // The text's size on one line, an '&' marking a shortcut letter taking no room.
    static QSize lineSize(const QWidget* w, const QString& text) {
        return QFontMetrics(w->font()).size(Qt::TextShowMnemonic, text);
    }

    // Width and height are checked apart, so one text may give two messages.
    void fitsOneLine(const std::string& name, const QWidget* w, const QString& text, QRect room) {
        const QSize need = lineSize(w, text);
        if (need.width() > room.width())
            cut(name, text, std::to_string(need.width()) + " px wide in " + std::to_string(room.width()));
        if (need.height() > room.height())
            cut(name, text, std::to_string(need.height()) + " px high in " + std::to_string(room.height()));
    }

    // The style computes a contents area from the widget's state, its text and its own rectangle
    // in local coordinates.
    static QStyleOptionButton buttonOption(const QAbstractButton* b) {
        QStyleOptionButton o;
        o.initFrom(b);
        o.text = b->text();
        o.rect = b->rect();
        return o;
    }

    // The contents area leaves out the button's frame, and for a check box its indicator, so the
    // text must fit in what remains.
    void button(const std::string& name, QPushButton* b) {
        const QStyleOptionButton o = buttonOption(b);
        fitsOneLine(name, b, b->text(), b->style()->subElementRect(QStyle::SE_PushButtonContents, &o, b));
    }

    void checkBox(const std::string& name, QCheckBox* c) {
        const QStyleOptionButton o = buttonOption(c);
        fitsOneLine(name, c, c->text(), c->style()->subElementRect(QStyle::SE_CheckBoxContents, &o, c));
    }

    // With word wrap on, a label overflows its width only when a single word is wider than the
    // room, hence the wording of the message.
    void label(const std::string& name, QLabel* l) {
        const QRect room = l->contentsRect();
        const int flags = int(l->alignment()) | (l->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect need = QFontMetrics(l->font()).boundingRect(room, flags, l->text());
        if (need.width() > room.width())
            cut(name, l->text(), "a word " + std::to_string(need.width()) + " px wide in " + std::to_string(room.width()));
        if (need.height() > room.height())
            cut(name, l->text(), std::to_string(need.height()) + " px high in " + std::to_string(room.height()));
        // Where the text is drawn, no other control may stand.
        const QRect shown = need.intersected(room);
        // Only the part of the text inside the label is mapped into the content widget and
        // compared with the other controls' geometry.
        const QRect drawn(l->mapTo(window.content(), shown.topLeft()), shown.size());
        for (const auto& other : window.controls()) {
            QWidget* o = other->widget();
            // A label on a box or a panel stands within it.
            if (o && o != l && o->isVisibleTo(window.content()) && !o->inherits("QLabel") &&
                o->geometry().intersects(drawn) && !o->geometry().contains(l->geometry()))
                cut(name, l->text(), "runs into " + other->name());
        }
    }

    // Only the height is checked, because a line edit scrolls text wider than its field; the frame
    // width is given only when the field has a frame, so the contents area matches the one the
    // style uses.
    void editField(const std::string& name, QLineEdit* e) {
        QStyleOptionFrame o;
        o.initFrom(e);
        o.rect = e->rect();
        o.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &o, e) : 0;
        const QRect room = e->style()->subElementRect(QStyle::SE_LineEditContents, &o, e);
        const int need = QFontMetrics(e->font()).height();
        if (need > room.height())
            cut(name, e->text(), "a line " + std::to_string(need) + " px high in " + std::to_string(room.height()));
    }

    // Every item is checked, not just the current one, against the edit field, since any item may
    // be chosen and shown there.
    void popup(const std::string& name, QComboBox* c) {
        QStyleOptionComboBox o;
        o.initFrom(c);
        o.rect = c->rect();
        const QRect room = c->style()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, c);
        for (int i = 0; i < c->count(); ++i)
            fitsOneLine(name, c, c->itemText(i), room);
    }

    // The title's area, as the style places it, must lie wholly inside the box.
    void groupBox(const std::string& name, QGroupBox* g) {
        QStyleOptionGroupBox o;
        o.initFrom(g);
        o.rect = g->rect();
        o.text = g->title();
        o.textAlignment = g->alignment();
        o.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &o, QStyle::SC_GroupBoxLabel, g);
        if (!g->rect().contains(label))
            cut(name, g->title(), "its title runs past the box");
    }

    // The need is the text's advance plus a margin on each side: 70 px of text with a 4 px margin
    // needs 78 px, which is a cut in a 75 px section.
    void headings(const std::string& name, QHeaderView* h) {
        if (!h->isVisibleTo(window.content()) || !h->model())
            return;
        const int margin = h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
        for (int i = 0; i < h->count(); ++i) {
            if (h->isSectionHidden(i))
                continue;
            const QString text = h->model()->headerData(i, h->orientation()).toString();
            const int need = QFontMetrics(h->font()).horizontalAdvance(text) + 2 * margin;
            if (need > h->sectionSize(i))
                cut(name, text, "a heading " + std::to_string(need) + " px wide in " + std::to_string(h->sectionSize(i)));
        }
    }

    // right() is x + width - 1, so a last tab ending at 400 in a 400 px bar reports 401 px in 400.
    void tabs(QTabBar* bar) {
        if (!bar->isVisibleTo(window.content()) || bar->count() == 0)
            return;
        const QRect last = bar->tabRect(bar->count() - 1);
        if (last.right() >= bar->width())
            cut("tabs", bar->tabText(bar->count() - 1), "the tabs take " + std::to_string(last.right() + 1) +
                                                        " px in " + std::to_string(bar->width()));
    }

    // A widget hidden within the content is skipped even when the window itself is not shown;
    // headers are searched among all of the control's descendants, so tables and lists have their
    // headings checked too.
    void control(const platform::ui::WindowControl& c) {
        QWidget* w = c.widget();
        if (!w || !w->isVisibleTo(window.content()))
            return;
        if (auto* b = qobject_cast<QPushButton*>(w))
            button(c.name(), b);
        else if (auto* x = qobject_cast<QCheckBox*>(w))
            checkBox(c.name(), x);
        else if (auto* l = qobject_cast<QLabel*>(w))
            label(c.name(), l);
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            editField(c.name(), e);
        else if (auto* p = qobject_cast<QComboBox*>(w))
            popup(c.name(), p);
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            groupBox(c.name(), g);
        for (QHeaderView* h : w->findChildren<QHeaderView*>())
            headings(c.name(), h);
    }
};

} // namespace

namespace {
// A running event loop tells every widget of a new application font; a
// test runs none, so it is told here the same way.
void setApplicationFont(const QFont& font) {
    QApplication::setFont(font);
    QEvent change(QEvent::ApplicationFontChange);
    for (QWidget* w : QApplication::allWidgets())
        QCoreApplication::sendEvent(w, &change);
}
} // namespace

// Keeps the family and changes only the point size; the font saved here comes back when the object
// is destroyed.
DesktopFontSize::DesktopFontSize(int points) : before_(QApplication::font()) {
    setApplicationFont(QFont(before_.family(), points));
}

DesktopFontSize::~DesktopFontSize() { setApplicationFont(before_); }

// Ends every line with a newline, so an empty list gives "".
std::string listed(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

namespace {
// Only tab bars that are direct children of the content widget are checked.
void checkAsShown(Check& check) {
    for (const auto& c : check.window.controls())
        check.control(*c);
    for (QTabBar* bar : check.window.content()->findChildren<QTabBar*>(Qt::FindDirectChildrenOnly))
        check.tabs(bar);
}
} // namespace

// Each page panel is stepped through every page and then set back to the page it showed. The pass
// as shown already covers the current page, and controls outside a panel are checked once per
// page, so the same message can appear many times.
std::vector<std::string> cutTexts(const platform::ui::Window& window) {
    Check check{window, {}};
    checkAsShown(check);
    for (const auto& c : window.controls()) {
        auto* panel = dynamic_cast<platform::ui::PagePanel*>(c.get());
        if (!panel)
            continue;
        const int shown = panel->value();
        for (int page = 0; page < panel->pageCount(); ++page) {
            panel->setValue(page);
            checkAsShown(check);
        }
        panel->setValue(shown);
    }
    // Each cut once, though it shows on every page.
    std::vector<std::string> once;
    // A message is kept the first time it appears, so the list stays in the order the cuts were
    // found.
    for (const auto& cut : check.cuts)
        if (std::find(once.begin(), once.end(), cut) == once.end())
            once.push_back(cut);
    return once;
}

} // namespace fixtures
