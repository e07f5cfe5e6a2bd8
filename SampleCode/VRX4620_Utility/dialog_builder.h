// Builds a window's controls from its dialog template, converting dialog
// units to pixels from the dialog font as the original platform does.
#pragma once

#include <QFont>
#include <QHash>
#include <QRect>
#include <QWidget>

#include "resource_module.h"

// The font every dialog is laid out in and drawn with: 8 points, sans serif.
QFont DialogFont();

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    // Horizontal units are a quarter of the average width of the 52 letters
    // A-Z a-z; vertical units an eighth of the font's height.
    int X(int units) const;
    int Y(int units) const;
    QRect Rect(int x, int y, int cx, int cy) const;

private:
    int m_base_x;
    int m_base_y;
};

// The controls of one built window, by id.
class DialogControls {
public:
    QWidget* Find(int id) const { return m_by_id.value(id); }
    // The control with this id as a `Widget`. A missing control or one of
    // another type is a fault of the program, which stops naming both.
    template <class Widget>
    Widget* Get(int id) const {
        auto* control = qobject_cast<Widget*>(Find(id));
        if (!control) qFatal("control %d is not a %s", id, Widget::staticMetaObject.className());
        return control;
    }
    void Add(int id, QWidget* control) { m_by_id.insert(id, control); }

private:
    QHash<int, QWidget*> m_by_id;
};

// Gives `window` the template's size (and caption, when it has one) and
// creates its controls as children, in template order, which is also the tab
// order. Every control with an id carries it as the property "controlId".
// Each value box and choice box takes the text of the label to its left on
// its row as its accessible name; every control in a group box takes the
// group's caption as its accessible description.
DialogControls BuildDialog(QWidget& window, const DialogTemplate& dialog);
