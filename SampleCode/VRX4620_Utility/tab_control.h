// The main window's tab control: a row of tabs over a framed pane. The pages
// are children of the control and are shown and hidden by their owner, not by
// the control.
#pragma once

#include <QTabBar>
#include <QWidget>

class TabControl : public QWidget {
    Q_OBJECT
public:
    explicit TabControl(QWidget* parent = nullptr);

    void InsertItem(int index, const QString& caption);
    // Makes every tab `extra` pixels taller than its text needs.
    void SetExtraItemHeight(int extra);
    int CurrentSelection() const;
    void SetCurrentSelection(int index);
    // Height of the row of tabs, in pixels.
    int ItemRowHeight() const;
    QTabBar* Bar() const;

signals:
    void SelectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class ItemBar;
    ItemBar* m_bar;
};
