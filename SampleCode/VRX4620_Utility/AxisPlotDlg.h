// A rolling plot of the accelerometer's three axes over the last 30 seconds,
// fed by the G-sensor page's own axis read-back: it sends no request of its
// own, and it stands still while the page is hidden.
#pragma once

#include <QDialog>
#include <QElapsedTimer>

class QLineSeries;
class QValueAxis;

class CAxisPlotDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAxisPlotDlg(QWidget* parent = nullptr);

    void AddSample(int x, int y, int z);

    // The plotted values of one axis (0 X, 1 Y, 2 Z), oldest first.
    QList<QPointF> Points(int axis) const;

private:
    void DropOldPoints(double now);
    void FitValueAxis();

    QElapsedTimer m_clock;
    QLineSeries* m_series[3] = {};
    QValueAxis* m_time_axis = nullptr;
    QValueAxis* m_value_axis = nullptr;
};
