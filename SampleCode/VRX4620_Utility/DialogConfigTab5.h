// The System event page: a time-stamped log of the MCU's alarms and sleep-key
// presses, and the suspend that a sleep-key press asks for.
//
// The library calls the page's handlers on threads of its own. A handler
// formats its line on its thread, hands it to the GUI thread and waits until
// it is in the list, so the lines of one event keep their order; once the
// page is gone, handlers leave it alone.
#pragma once

#include <QWidget>

#include <memory>

class QListWidget;
class SuspendService;

class CDialogConfigTab5 : public QWidget {
    Q_OBJECT
public:
    CDialogConfigTab5();

    // Builds the page inside `parent` and registers the event handlers.
    void Create(QWidget* parent);

    // On the GUI thread, as everything that touches the page.
    void SetSuspendService(std::shared_ptr<SuspendService> service);
    std::shared_ptr<SuspendService> Suspend() const { return m_suspend; }

    // The log operation's list step.
    void AppendLine(const QString& line);

private:
    QListWidget* m_event_list = nullptr;
    std::shared_ptr<SuspendService> m_suspend;
};
