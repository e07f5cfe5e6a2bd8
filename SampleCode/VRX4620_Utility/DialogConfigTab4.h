// The G-sensor page: the accelerometer's registers one by one and all
// together, and its three axes live (also as a plot).
#pragma once

#include <QPointer>

#include "AxisPlotDlg.h"
#include "config_page.h"

class CDialogConfigTab4 : public CConfigPage {
    Q_OBJECT
public:
    CDialogConfigTab4();

    int StageCount() const override;
    // The plot window, once "Plot..." has opened it.
    CAxisPlotDlg* PlotWindow() const { return m_plot; }

signals:
    // Each successful axis read-back, as the DATAX, DATAY and DATAZ boxes show it.
    void AxesRead(int x, int y, int z);

protected:
    void OnInitDialog() override;
    void RunStageQuery(int stage) override;
    void RefreshLiveValues() override;

private:
    // What each stage of the staged load does.
    using StageAction = void (*)(CDialogConfigTab4& page);
    static const StageAction STAGES[3];

    int SelectedRegister() const;
    void WriteRegister();
    void ReadRegister();
    void RefreshTable();
    bool AddTableRows();
    void ShowPlot();

    QPointer<CAxisPlotDlg> m_plot;
};
