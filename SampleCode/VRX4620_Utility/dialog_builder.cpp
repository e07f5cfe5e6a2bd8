/*
 * Creates a window's widgets from its template and lays them out in pixels. BuildDialog() sets the
 * font first and measures DialogUnits from it, then creates and places the controls in one pass. A
 * second pass links labels and group captions to the controls they describe, using only the
 * template's rectangles, so moving a control in a template can change its accessible name. The
 * window owns the widgets as their parent; the returned DialogControls only finds them by id.
 */
#include "dialog_builder.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>
#include <QWidget>

#include <algorithm>
#include <optional>

#include "resource.h"
#include "tab_control.h"

namespace {

// The closed height of a choice box; the template gives the dropped-down one.
constexpr int COMBO_CLOSED_HEIGHT = 14;
constexpr int LIST_ITEM_HEIGHT = 8;

// Rounds to the nearest integer, halves away from zero: 350 / 4 gives (350 + 2) / 4 = 88, and -350
// / 4 gives -88. The product is 64 bits wide so that it cannot overflow. The denominator must be
// positive.
int MulDiv(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

QWidget* CreateControl(QWidget& window, const ControlTemplate& control, const DialogUnits& units) {
    const QString text = QString::fromUtf8(control.text);
    switch (control.kind) {
        case ControlKind::Label: {
            auto* label = new QLabel(text, &window);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            return label;
        }
        case ControlKind::GroupBox: {
            // The caption sits on the frame's top line, so that the frame
            // spans the template's rectangle.
            auto* group = new QGroupBox(text, &window);
            group->setStyleSheet(QStringLiteral(
                "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 0.5em; }"
                "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0 2px; }"));
            return group;
        }
        case ControlKind::Edit:
            return new QLineEdit(text, &window);
        case ControlKind::CentredEdit: {
            auto* edit = new QLineEdit(text, &window);
            edit->setAlignment(Qt::AlignHCenter);
            return edit;
        }
        case ControlKind::ComboBox: {
            auto* combo = new QComboBox(&window);
            // The template's height covers the closed box and its list: 150 gives (150 - 14) / 8 =
            // 17 visible rows, and 50 gives 4. At least one row is kept.
            combo->setMaxVisibleItems(std::max(1, (control.cy - COMBO_CLOSED_HEIGHT) / LIST_ITEM_HEIGHT));
            return combo;
        }
        case ControlKind::PushButton: {
            // Only the template's default button answers Enter from elsewhere.
            auto* button = new QPushButton(text, &window);
            button->setAutoDefault(false);
            return button;
        }
        case ControlKind::DefPushButton: {
            auto* button = new QPushButton(text, &window);
            button->setDefault(true);
            return button;
        }
        case ControlKind::ListBox:
            return new QListWidget(&window);
        case ControlKind::ListView: {
            auto* view = new QTreeWidget(&window);
            view->setRootIsDecorated(false);
            view->setItemsExpandable(false);
            view->setUniformRowHeights(true);
            return view;
        }
        case ControlKind::TabControl:
            return new TabControl(&window);
        case ControlKind::Trackbar: {
            auto* slider = new QSlider(Qt::Horizontal, &window);
            slider->setTickPosition(QSlider::NoTicks);
            return slider;
        }
        case ControlKind::Icon: {
            auto* icon = new QLabel(&window);
            icon->setPixmap(QIcon(QStringLiteral(":/icons/vrx4620.png")).pixmap(units.X(control.cx), units.Y(control.cy)));
            return icon;
        }
    }
    // BuildDialog() uses the result without a null test, so a new ControlKind needs a case above.
    return nullptr;
}

QRect ControlRect(const ControlTemplate& control, const DialogUnits& units) {
    const int height = control.kind == ControlKind::ComboBox ? COMBO_CLOSED_HEIGHT : control.cy;
    return units.Rect(control.x, control.y, control.cx, height);
}

bool Labelled(ControlKind kind) {
    return kind == ControlKind::Edit || kind == ControlKind::CentredEdit || kind == ControlKind::ComboBox ||
           kind == ControlKind::Trackbar;
}

// The nearest label that starts left of `control` (its middle before the
// control's left edge) and whose line runs through the control's rows; else
// a label just above the control, over its left part.
std::optional<std::size_t> LabelOf(std::span<const ControlTemplate> controls, const ControlTemplate& control) {
    constexpr int LABEL_ABOVE_GAP = 6;
    std::optional<std::size_t> beside;
    std::optional<std::size_t> above;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const auto& label = controls[i];
        if (label.kind != ControlKind::Label) continue;
        // Compares only the control's top 14 units, so a choice box's dropped-down height does not
        // reach labels further down.
        const bool same_row = label.y < control.y + COMBO_CLOSED_HEIGHT && control.y < label.y + label.cy;
        // Testing the label's middle lets it overlap the control slightly: "CPU Fan :" spans 12 to
        // 45 and its trackbar starts at 43, but 12 + 16 = 28 lies left of it. The greatest x wins,
        // which is the nearest label.
        if (same_row && label.x + label.cx / 2 < control.x && (!beside || label.x > controls[*beside].x)) beside = i;
        // The DATAX label ends at 94 + 8 = 102 and its box starts at 107, so the gap of 5 is
        // accepted. Such a label counts only when none stands beside the control.
        const int gap = control.y - (label.y + label.cy);
        if (gap >= 0 && gap <= LABEL_ABOVE_GAP && label.x >= control.x && label.x < control.x + control.cx) above = i;
    }
    return beside ? beside : above;
}

// The group box whose frame holds `control`, if any.
std::optional<std::size_t> GroupOf(std::span<const ControlTemplate> controls, const ControlTemplate& control) {
    // The first group in template order wins. The address test keeps a group box from holding
    // itself, so `control` must be an element of `controls`, not a copy.
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const auto& group = controls[i];
        if (group.kind != ControlKind::GroupBox || &group == &control) continue;
        if (control.x >= group.x && control.y >= group.y && control.x + control.cx <= group.x + group.cx &&
            control.y + std::min(control.cy, COMBO_CLOSED_HEIGHT) <= group.y + group.cy)
            return i;
    }
    return std::nullopt;
}

}  // namespace

QFont DialogFont() {
    QFont font(QStringLiteral("Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Dividing by 26 gives twice the average letter width; adding 1 and halving rounds it. A total
    // of 341 gives 13, then 14 / 2 = 7.
    m_base_x = (letters / 26 + 1) / 2;
    m_base_y = metrics.height();
}

int DialogUnits::X(int units) const { return MulDiv(units, m_base_x, 4); }
int DialogUnits::Y(int units) const { return MulDiv(units, m_base_y, 8); }

// Position and size are rounded separately, so edges can differ by a pixel: with a base of 7, x =
// 7 and cx = 7 give 12 + 12 = 24, while X(14) is 25.
QRect DialogUnits::Rect(int x, int y, int cx, int cy) const { return QRect(X(x), Y(y), X(cx), Y(cy)); }

DialogControls BuildDialog(QWidget& window, const DialogTemplate& dialog) {
    window.setFont(DialogFont());
    const DialogUnits units(window.font());
    window.resize(units.X(dialog.cx), units.Y(dialog.cy));
    if (*dialog.caption) window.setWindowTitle(QString::fromUtf8(dialog.caption));

    DialogControls built;
    // Runs parallel to dialog.controls and includes the IDC_STATIC widgets, which `built` leaves
    // out but the second pass needs.
    std::vector<QWidget*> widgets;
    for (const auto& control : dialog.controls) {
        QWidget* widget = CreateControl(window, control, units);
        widget->setGeometry(ControlRect(control, units));
        if (control.id != IDC_STATIC) {
            widget->setProperty("controlId", control.id);
            built.Add(control.id, widget);
        }
        widgets.push_back(widget);
    }
    for (std::size_t i = 0; i < dialog.controls.size(); ++i) {
        // The group tells the page's five "Set" buttons apart.
        if (const auto group = GroupOf(dialog.controls, dialog.controls[i]))
            widgets[i]->setAccessibleDescription(QString::fromUtf8(dialog.controls[*group].text));
        if (!Labelled(dialog.controls[i].kind)) continue;
        const auto label_index = LabelOf(dialog.controls, dialog.controls[i]);
        if (!label_index) continue;
        // The cast holds because LabelOf() returns only indices of Label entries, which
        // CreateControl() makes as QLabel.
        auto* label = static_cast<QLabel*>(widgets[*label_index]);
        widgets[i]->setAccessibleName(label->text());
        // A label has one buddy, so the first control keeps it: "WWAN 1 :" points to its value
        // box, and the choice box after it takes only the name.
        if (!label->buddy()) label->setBuddy(widgets[i]);
    }
    return built;
}
