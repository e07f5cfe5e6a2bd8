// Builds a window's controls from its dialog template, converting dialog
// units to pixels from the dialog font as the original platform does.
#pragma once

#include <QFont>
#include <QHash>
#include <QRect>

#include "resource_module.h"

class QWidget;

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
    template <class Widget>
    Widget* Get(int id) const { return static_cast<Widget*>(Find(id)); }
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
