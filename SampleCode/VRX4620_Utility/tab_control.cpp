#include "tab_control.h"

#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>

class TabControl::ItemBar : public QTabBar {
public:
    using QTabBar::QTabBar;
    void SetExtraHeight(int extra) {
        m_extra_height = extra;
        setIconSize(iconSize());  // lays the tabs out again with their new size

    }

protected:
    QSize tabSizeHint(int index) const override {
        QSize size = QTabBar::tabSizeHint(index);
        size.rheight() += m_extra_height;
        return size;
    }

private:
    int m_extra_height = 0;
};

TabControl::TabControl(QWidget* parent) : QWidget(parent), m_bar(new ItemBar(this)) {
    m_bar->setDrawBase(false);
    m_bar->setExpanding(false);
    connect(m_bar, &QTabBar::currentChanged, this, [this] { emit SelectionChanged(); });
}

void TabControl::InsertItem(int index, const QString& caption) {
    const QSignalBlocker quiet(m_bar);  // inserting the first tab selects it: no page switch for that
    m_bar->insertTab(index, caption);
    m_bar->resize(m_bar->sizeHint());
}

void TabControl::SetExtraItemHeight(int extra) {
    m_bar->SetExtraHeight(extra);
    m_bar->resize(m_bar->sizeHint());
}

int TabControl::CurrentSelection() const { return m_bar->currentIndex(); }
void TabControl::SetCurrentSelection(int index) { m_bar->setCurrentIndex(index); }
int TabControl::ItemRowHeight() const { return m_bar->sizeHint().height(); }
QTabBar* TabControl::Bar() const { return m_bar; }

void TabControl::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionTabWidgetFrame pane;
    pane.initFrom(this);
    pane.rect = rect().adjusted(0, ItemRowHeight() - 1, 0, 0);
    pane.tabBarSize = m_bar->size();
    pane.shape = QTabBar::RoundedNorth;
    painter.drawPrimitive(QStyle::PE_FrameTabWidget, pane);
}

void TabControl::resizeEvent(QResizeEvent*) { m_bar->resize(m_bar->sizeHint()); }
