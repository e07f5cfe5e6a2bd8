// The kinds of the utility's resources: dialog templates (their data is in
// dialog_templates.h) and the string table.
#pragma once

#include <span>

enum class ControlKind {
    Label,          // static text, left-aligned
    GroupBox,
    Edit,           // single line, border, automatic horizontal scrolling
    CentredEdit,    // the same, its text centred
    ComboBox,       // drop-down; its height is that of the dropped-down list
    PushButton,
    DefPushButton,  // the dialog's default button
    ListBox,        // border and vertical scroll bar
    ListView,       // report view: rows of columns under headings
    TabControl,
    Trackbar,       // horizontal, without tick marks
    Icon,           // the application icon
};

struct ControlTemplate {
    ControlKind kind;
    int id;
    const char* text;
    int x, y, cx, cy;  // dialog units
};

struct DialogTemplate {
    int id;
    int cx, cy;           // dialog units
    const char* caption;  // empty for child pages
    std::span<const ControlTemplate> controls;
};

// The text of a string resource, empty when there is none.
const char* LoadResourceString(int id);
