// The application: its command line, and the main window that it runs.
#pragma once

#include <QApplication>

class CVRX4620_UtilityDlg;

class CVRX4620_UtilityApp : public QApplication {
    Q_OBJECT
public:
    CVRX4620_UtilityApp(int& argc, char** argv);

    // Reads the command line before any window system is needed, so that
    // --help and --version work without a display; sets VRX4620_PORT from
    // --port. Exits on --help, --version and errors, as such programs do.
    static void ReadCommandLine(int& argc, char** argv);

    // Runs the main window until it is closed.
    void InitInstance();

    // The main window that pages write their status messages to; null
    // before it exists and after it is gone.
    static CVRX4620_UtilityDlg* MainWnd();
    static void SetMainWnd(CVRX4620_UtilityDlg* window);
};
