/*
 * Turns a page's tables into working widgets and runs the queries they name. Create() has to come
 * first, because the later steps look controls up by id and Control() stops the program when one
 * is missing. Button clicks and, by default, load stages meet in RunReadBack(), which calls the
 * query, fills the value boxes and then enables or disables dependent controls. Two timers share
 * timerEvent(): one steps through the stages, the other refreshes live values, and each is armed
 * again only after its query has returned.
 */
#include "config_page.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimerEvent>

#include "VRX4620.h"
#include "value_texts.h"

namespace {

// The first tick comes as soon as the event queue is otherwise empty; each
// later one this long after the previous query has returned.
constexpr int FIRST_STAGE_DELAY_MS = 0;
constexpr int NEXT_STAGE_DELAY_MS = 100;
constexpr int NEXT_REFRESH_DELAY_MS = 200;

}  // namespace

CConfigPage::CConfigPage(const PageDefinition& page) : m_template_id(page.template_id), m_tables(page.tables) {}

void CConfigPage::Create(QWidget* parent) {
    setParent(parent);
    m_controls = BuildDialog(*this, FindDialogTemplate(m_template_id));
    FillChoices();
    SetUpTrackbars();
    ConnectButtons();
    OnInitDialog();
}

void CConfigPage::FillChoices() {
    for (const auto& choice : m_tables.choices) {
        auto* box = Control<QComboBox>(choice.box);
        box->clear();
        int index = 0;
        for (const char* text : choice.texts) box->insertItem(index++, QString::fromUtf8(text));
        // Continues the indices after the texts. The default range, 0 to -1, adds nothing, so a
        // box with texts needs no numbers.
        for (int number = choice.numbers.first; number <= choice.numbers.last; ++number)
            box->insertItem(index++, FormatText(choice.numbers.format, number));
        box->setCurrentIndex(choice.initial);
    }
}

// Moving a trackbar shows its position at once; only a Set button sends it.
void CConfigPage::SetUpTrackbars() {
    for (const auto& trackbar : m_tables.trackbars) {
        auto* slider = Control<QSlider>(trackbar.trackbar);
        slider->setRange(trackbar.minimum, trackbar.maximum);
        slider->setValue(trackbar.minimum);
        const int box = trackbar.position_box;
        // Connected after the initial value is set, so the position box is not written during
        // set-up.
        connect(slider, &QSlider::valueChanged, this, [this, box](int position) { SetBoxText(box, DecimalText(position)); });
    }
}

void CConfigPage::ConnectButtons() {
    // The lambdas keep references into the table that m_tables only views, so that table must
    // outlive the page.
    for (const auto& action : m_tables.set_actions)
        connect(Control<QPushButton>(action.button), &QPushButton::clicked, this, [this, &action] { RunSetAction(action); });
    for (const auto& action : m_tables.get_actions)
        connect(Control<QPushButton>(action.button), &QPushButton::clicked, this, [this, &action] { RunReadBack(action.read_back); });
}

void CConfigPage::RunSetAction(const SetAction& action) {
    if (action.prelude.call && action.prelude.call() != DEV_OK) {
        WriteStatusLine(QString::fromUtf8(action.prelude.failure));
        return;
    }
    std::array<int, MAX_CHOICES> selections{};
    // The first 0 ends the list; selections past it stay 0.
    for (std::size_t i = 0; i < action.choices.size() && action.choices[i]; ++i) selections[i] = Selection(action.choices[i]);
    if (action.call(selections.data()) != DEV_OK) {
        WriteStatusLine(QString::fromUtf8(action.failure));
        return;
    }
    WriteStatusLine(QString::fromUtf8(action.success));
    RunReadBack(action.read_back);
}

void CConfigPage::RunReadBack(int index) {
    const ReadBack& read_back = m_tables.read_backs[static_cast<std::size_t>(index)];
    std::array<int, MAX_VALUES> values{};
    const bool ok = read_back.query(values.data()) == DEV_OK;
    ShowValues(read_back, ok, values.data());
    if (ok) EnableByValue(read_back, values[0]);
}

void CConfigPage::ShowValues(const ReadBack& read_back, bool ok, const int* values) {
    for (std::size_t i = 0; i < read_back.fields.size(); ++i) {
        const ValueField& field = read_back.fields[i];
        if (!field.box) continue;
        if (!ok) {
            SetBoxText(field.box, QString::fromUtf8(field.failure_text));
            continue;
        }
        SetBoxText(field.box, field.text ? field.text(values[i]) : TableText(field.texts, values[i]));
    }
    if (!ok) return;
    // Trackbars move after the boxes are filled, and each change of position also rewrites the
    // trackbar's position box. QSlider clamps the value to its range.
    for (std::size_t i = 0; i < read_back.fields.size(); ++i)
        if (read_back.fields[i].trackbar) Control<QSlider>(read_back.fields[i].trackbar)->setValue(values[i]);
}

void CConfigPage::EnableByValue(const ReadBack& read_back, int value) {
    if (value != 0 && value != 1) return;
    for (int control : read_back.enabled_by_value) m_controls.Find(control)->setEnabled(value == 1);
}

void CConfigPage::SetBoxText(int box, const QString& text) {
    auto* edit = Control<QLineEdit>(box);
    edit->setText(text);
    // Shows the start of a text that is longer than the box.
    edit->setCursorPosition(0);
}

int CConfigPage::Selection(int control) const {
    // The trackbar is tried first because Control() would end the program on a control of the
    // wrong type.
    if (auto* slider = qobject_cast<QSlider*>(m_controls.Find(control))) return slider->value();
    return Control<QComboBox>(control)->currentIndex();
}

void CConfigPage::StartLoad() {
    if (!m_loaded) {
        m_loaded = true;
        m_stage = 0;
        m_load_timer.start(FIRST_STAGE_DELAY_MS, Qt::PreciseTimer, this);
    }
    if (m_tables.first_refresh_delay_ms)
        m_refresh_timer.start(m_tables.first_refresh_delay_ms, Qt::PreciseTimer, this);
}

void CConfigPage::ResetLoad() { m_loaded = false; }

void CConfigPage::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_load_timer.timerId()) {
        m_load_timer.stop();
        RunStage();
        return;
    }
    // The timer runs on while the page is hidden, but reads only while it is shown.
    if (event->timerId() == m_refresh_timer.timerId()) {
        // Stopping first measures the delay from the end of the read: a read of 50 ms puts the
        // next tick about 250 ms after this one.
        m_refresh_timer.stop();
        if (isVisible()) RefreshLiveValues();
        m_refresh_timer.start(NEXT_REFRESH_DELAY_MS, Qt::PreciseTimer, this);
        return;
    }
    QWidget::timerEvent(event);
}

void CConfigPage::RunStageQuery(int stage) { RunReadBack(m_tables.stages[static_cast<std::size_t>(stage)]); }

void CConfigPage::RunStage() {
    // With three stages, the ticks run 0, 1 and 2; the counter then stands at 3 and the timer
    // stays stopped.
    if (m_stage >= 0 && m_stage < StageCount()) RunStageQuery(m_stage);
    ++m_stage;
    if (m_stage < StageCount()) m_load_timer.start(NEXT_STAGE_DELAY_MS, Qt::PreciseTimer, this);
}
