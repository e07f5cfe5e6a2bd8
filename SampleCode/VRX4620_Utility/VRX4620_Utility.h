// The application: its command line, and the main window that it runs.
#pragma once

#include <QApplication>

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
};
