#include "AxisPlotDlg.h"

#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr double WINDOW_SECONDS = 30.0;
constexpr const char* AXIS_NAMES[] = {"X", "Y", "Z"};
// The accelerometer's range at full resolution and 2 g: about 256 per g.
constexpr double INITIAL_VALUE_RANGE = 512.0;
constexpr double VALUE_MARGIN = 1.1;

}  // namespace

CAxisPlotDlg::CAxisPlotDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("G-Sensor Axes"));
    setAccessibleName(windowTitle());
    auto* chart = new QChart;
    chart->setTitle(QStringLiteral("DATAX, DATAY and DATAZ over the last 30 seconds"));
    m_time_axis = new QValueAxis;
    m_time_axis->setTitleText(QStringLiteral("Seconds"));
    m_time_axis->setRange(-WINDOW_SECONDS, 0);
    m_value_axis = new QValueAxis;
    m_value_axis->setRange(-INITIAL_VALUE_RANGE, INITIAL_VALUE_RANGE);
    chart->addAxis(m_time_axis, Qt::AlignBottom);
    chart->addAxis(m_value_axis, Qt::AlignLeft);
    for (int axis = 0; axis < 3; ++axis) {
        m_series[axis] = new QLineSeries;
        m_series[axis]->setName(QString::fromUtf8(AXIS_NAMES[axis]));
        chart->addSeries(m_series[axis]);
        m_series[axis]->attachAxis(m_time_axis);
        m_series[axis]->attachAxis(m_value_axis);
    }
    auto* view = new QChartView(chart, this);
    view->setRenderHint(QPainter::Antialiasing);
    view->setAccessibleName(chart->title());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view);
    resize(640, 360);
    m_clock.start();
}

// Points stand at their time since the window opened; the time axis shows
// the last 30 seconds up to the newest sample.
void CAxisPlotDlg::AddSample(int x, int y, int z) {
    const double now = static_cast<double>(m_clock.elapsed()) / 1000.0;
    const int values[] = {x, y, z};
    for (int axis = 0; axis < 3; ++axis) m_series[axis]->append(now, values[axis]);
    DropOldPoints(now);
    m_time_axis->setRange(std::max(0.0, now - WINDOW_SECONDS), std::max(WINDOW_SECONDS, now));
    FitValueAxis();
}

QList<QPointF> CAxisPlotDlg::Points(int axis) const { return m_series[axis]->points(); }

void CAxisPlotDlg::DropOldPoints(double now) {
    for (QLineSeries* series : m_series) {
        int old = 0;
        while (old < series->count() && series->at(old).x() < now - WINDOW_SECONDS) ++old;
        if (old) series->removePoints(0, old);
    }
}

// Wide enough for every point shown, and never narrower than 2 g.
void CAxisPlotDlg::FitValueAxis() {
    double largest = INITIAL_VALUE_RANGE;
    for (const QLineSeries* series : m_series)
        for (const QPointF& point : series->points()) largest = std::max(largest, std::abs(point.y()) * VALUE_MARGIN);
    m_value_axis->setRange(-largest, largest);
}
