// What the device pages (tabs 0 to 3) have in common: a window built from its
// template, choice boxes filled from a table, trackbars with their position
// boxes, read-backs that fill value boxes, Set buttons that write one setting
// and read it back, Get buttons that read one again, and the staged load that
// runs one read-back per tick of the load timer.
//
// A page states these as tables (PageTables) and the code here does the rest.
// CheckedPage() checks the tables against the page's window template when the
// utility is compiled: a control id that the template lacks, or that names a
// control of another kind, fails the build (README.md, "Adding a control").
#pragma once

#include <QBasicTimer>
#include <QWidget>

#include <array>
#include <span>

#include "dialog_builder.h"
#include "dialog_templates.h"
#include "value_texts.h"

inline constexpr int MAX_VALUES = 5;   // outputs of one Get export
inline constexpr int MAX_CHOICES = 5;  // choice boxes of one Set button

// One output of a Get export and the value box that shows it: the text of
// the value by `text`, else by its index in `texts` ("Undefined" outside).
struct ValueField {
    int box = 0;  // 0: the value is not shown
    QString (*text)(int value) = nullptr;
    const char* failure_text = FAILED_TEXT;
    std::span<const char* const> texts = {};
    int trackbar = 0;  // a trackbar moved to the value after success; 0: none
};

// A Get export and the boxes its outputs fill. `query` receives MAX_VALUES
// outputs, all 0 before the call.
struct ReadBack {
    int (*query)(int* values);
    std::array<ValueField, MAX_VALUES> fields;
    // Controls that a first value of 1 enables and of 0 disables; any other
    // value, or a failure, leaves them as they are.
    std::span<const int> enabled_by_value = {};
};

// A trackbar, its range and the box that shows its position.
struct Trackbar {
    int trackbar;
    int position_box;
    int minimum;
    int maximum;
};

// A step that must succeed before a Set button's own export is called.
struct SetPrelude {
    int (*call)() = nullptr;  // null: none
    const char* failure = nullptr;
};

// A Get button: runs one read-back, and writes no status line.
struct GetAction {
    int button;
    int read_back;
};

// Numbers from `first` to `last` as the texts of a choice box.
struct NumberRange {
    int first = 0;
    int last = -1;
    const char* format = "%d";
};

// A choice box's items, at fixed indices, and its initial selection.
struct ChoiceList {
    int box;
    std::span<const char* const> texts;  // or, when empty, the numbers:
    NumberRange numbers;
    int initial;
};

// A Set button: the export it calls with the selected indices of its choice
// boxes (-1 for a box without a selection) or the positions of its
// trackbars, its two status-line messages and the read-back that follows
// success.
struct SetAction {
    int button;
    std::array<int, MAX_CHOICES> choices;  // the boxes, 0 after the last
    int (*call)(const int* selections);
    const char* success;
    const char* failure;
    int read_back;  // index into PageTables::read_backs
    SetPrelude prelude = {};
};

struct PageTables {
    std::span<const ReadBack> read_backs;
    std::span<const int> stages;  // the read-back of each stage of the staged load
    std::span<const ChoiceList> choices;
    std::span<const SetAction> set_actions;
    std::span<const GetAction> get_actions = {};
    std::span<const Trackbar> trackbars = {};
    // When non-zero, every start-load arms the refresh timer with this delay;
    // it then reads the page's live values every 200 ms while the page is shown.
    int first_refresh_delay_ms = 0;
};

// Declared, never defined and not constexpr: a compile-time check that calls
// one stops the build, and the compiler's message shows the number.
void ReadBackIndexOutOfRange(int index);
void SetButtonWithoutExport(int button);

constexpr void RequireReadBack(int index, std::size_t read_back_count) {
    if (index < 0 || static_cast<std::size_t>(index) >= read_back_count) ReadBackIndexOutOfRange(index);
}

// A page's window template and its tables, checked together.
struct PageDefinition {
    int template_id;
    PageTables tables;
};

// Every control id that `tables` name is in the template `template_id`, as a
// control of the kind its role needs; every read-back index is in range; every
// Set button calls an export. Being consteval, a failed check fails the build.
consteval PageDefinition CheckedPage(int template_id, const PageTables& tables) {
    using namespace control_roles;
    if (!HasTemplate(template_id)) ControlIdNotInTemplateOrOfAnotherKind(template_id);
    const DialogTemplate& dialog = FindDialogTemplate(template_id);
    const std::size_t read_back_count = tables.read_backs.size();
    for (const ReadBack& read_back : tables.read_backs) {
        for (const ValueField& field : read_back.fields) {
            if (field.box) RequireControl(dialog, field.box, VALUE_BOX);
            if (field.trackbar) RequireControl(dialog, field.trackbar, TRACKBAR);
        }
        RequireControls(dialog, read_back.enabled_by_value, ANY);
    }
    for (int stage : tables.stages) RequireReadBack(stage, read_back_count);
    for (const ChoiceList& choice : tables.choices) RequireControl(dialog, choice.box, CHOICE_BOX);
    for (const SetAction& action : tables.set_actions) {
        RequireControl(dialog, action.button, BUTTON);
        for (int control : action.choices)
            if (control) RequireControl(dialog, control, SELECTION);
        RequireReadBack(action.read_back, read_back_count);
        if (!action.call) SetButtonWithoutExport(action.button);
    }
    for (const GetAction& action : tables.get_actions) {
        RequireControl(dialog, action.button, BUTTON);
        RequireReadBack(action.read_back, read_back_count);
    }
    for (const Trackbar& trackbar : tables.trackbars) {
        RequireControl(dialog, trackbar.trackbar, TRACKBAR);
        RequireControl(dialog, trackbar.position_box, VALUE_BOX);
    }
    return {template_id, tables};
}

class CConfigPage : public QWidget {
    Q_OBJECT
public:
    // Starts the staged load unless it has started since the last reset.
    void StartLoad();
    // Marks the page for loading again at its next start; a load under way
    // runs on.
    void ResetLoad();

    bool Loaded() const { return m_loaded; }
    int StageCounter() const { return m_stage; }
    virtual int StageCount() const { return static_cast<int>(m_tables.stages.size()); }

    // Builds the page's window inside `parent` and initialises it.
    void Create(QWidget* parent);

signals:
    // The outcome of an action, for the main window's status line.
    void StatusMessage(const QString& text);

protected:
    explicit CConfigPage(const PageDefinition& page);

    // Runs once the controls exist and the choice boxes are filled.
    virtual void OnInitDialog() {}
    // The query of one stage of the staged load: by default its read-back.
    virtual void RunStageQuery(int stage);
    // Reads the live values, on each tick of the refresh timer while the page
    // is shown.
    virtual void RefreshLiveValues() {}

    void RunReadBack(int index);
    void SetBoxText(int box, const QString& text);
    // The selected index of a choice box, or the position of a trackbar.
    int Selection(int control) const;
    template <class Widget>
    Widget* Control(int id) const { return m_controls.Get<Widget>(id); }

    void WriteStatusLine(const QString& text) { emit StatusMessage(text); }

    void timerEvent(QTimerEvent* event) override;

private:
    void FillChoices();
    void SetUpTrackbars();
    void ConnectButtons();
    void RunSetAction(const SetAction& action);
    void ShowValues(const ReadBack& read_back, bool ok, const int* values);
    void EnableByValue(const ReadBack& read_back, int value);
    void RunStage();

    int m_template_id;
    PageTables m_tables;
    DialogControls m_controls;
    QBasicTimer m_load_timer;
    QBasicTimer m_refresh_timer;
    bool m_loaded = false;
    int m_stage = 0;
};
