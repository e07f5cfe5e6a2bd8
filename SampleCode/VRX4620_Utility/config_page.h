// What the device pages (tabs 0 to 3) have in common: a window built from its
// template, choice boxes filled from a table, read-backs that fill value boxes,
// Set buttons that write one setting and read it back, and the staged load
// that runs one read-back per tick of the load timer.
//
// A page states these as tables (PageTables) and the code here does the rest.
#pragma once

#include <QBasicTimer>
#include <QWidget>

#include <array>
#include <span>

#include "dialog_builder.h"

inline constexpr int MAX_VALUES = 5;   // outputs of one Get export
inline constexpr int MAX_CHOICES = 5;  // choice boxes of one Set button

// One output of a Get export and the value box that shows it.
struct ValueField {
    int box = 0;  // 0: the value is not shown
    QString (*text)(int value) = nullptr;
    const char* failure_text = nullptr;
};

// A Get export and the boxes its outputs fill. `query` receives MAX_VALUES
// outputs, all 0 before the call.
struct ReadBack {
    int (*query)(int* values);
    std::array<ValueField, MAX_VALUES> fields;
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
// boxes (-1 for a box without a selection), its two status-line messages and
// the read-back that follows success.
struct SetAction {
    int button;
    std::array<int, MAX_CHOICES> choices;  // the boxes, 0 after the last
    int (*call)(const int* selections);
    const char* success;
    const char* failure;
    int read_back;  // index into PageTables::read_backs
};

struct PageTables {
    std::span<const ReadBack> read_backs;
    std::span<const int> stages;  // the read-back of each stage of the staged load
    std::span<const ChoiceList> choices;
    std::span<const SetAction> set_actions;
};

class CConfigPage : public QWidget {
    Q_OBJECT
public:
    // Starts the staged load unless it has started since the last reset.
    void StartLoad();
    // Marks the page for loading again at its next start; a load under way
    // runs on.
    void ResetLoad();

    int LoadedFlag() const { return m_loaded; }
    int StageCounter() const { return m_stage; }
    int StageCount() const { return static_cast<int>(m_tables.stages.size()); }

    // Builds the page's window inside `parent` and initialises it.
    void Create(QWidget* parent);

protected:
    CConfigPage(int template_id, const PageTables& tables);

    // Runs once the controls exist and the choice boxes are filled.
    virtual void OnInitDialog() {}

    void RunReadBack(int index);
    void SetBoxText(int box, const QString& text);
    int Selection(int box) const;
    template <class Widget>
    Widget* Control(int id) const { return m_controls.Get<Widget>(id); }

    // Writes the main window's status line; dropped when there is none.
    static void WriteStatusLine(const QString& text);

    void timerEvent(QTimerEvent* event) override;

private:
    void FillChoices();
    void ConnectSetActions();
    void RunSetAction(const SetAction& action);
    void RunStage();

    int m_template_id;
    PageTables m_tables;
    DialogControls m_controls;
    QBasicTimer m_load_timer;  // timer 1
    int m_loaded = 0;
    int m_stage = 0;
};

// Checks for a page's tables, for static_assert.
constexpr bool StagesValid(std::span<const int> stages, std::size_t read_back_count) {
    for (int stage : stages)
        if (stage < 0 || static_cast<std::size_t>(stage) >= read_back_count) return false;
    return true;
}

constexpr bool SetActionsValid(std::span<const SetAction> actions, std::size_t read_back_count) {
    for (const auto& action : actions)
        if (action.read_back < 0 || static_cast<std::size_t>(action.read_back) >= read_back_count || !action.call)
            return false;
    return true;
}
