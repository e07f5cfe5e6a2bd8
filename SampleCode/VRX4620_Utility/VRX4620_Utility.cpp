#include "VRX4620_Utility.h"

#include <QCommandLineParser>
#include <QIcon>

#include <cstdlib>

#include "VRX4620_UtilityDlg.h"

namespace {

// The executable's base name, which every message box shows as its caption.
void SetIdentity() {
    QCoreApplication::setApplicationName(QStringLiteral("VRX4620_Utility"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.1"));
}

}  // namespace

CVRX4620_UtilityApp::CVRX4620_UtilityApp(int& argc, char** argv) : QApplication(argc, argv) {
    SetIdentity();
    setWindowIcon(QIcon(QStringLiteral(":/icons/vrx4620.png")));
}

void CVRX4620_UtilityApp::ReadCommandLine(int& argc, char** argv) {
    const QCoreApplication reader(argc, argv);
    SetIdentity();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Reads and changes the settings of the VRX4620 board's MCU."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Serial device of the MCU (default: $VRX4620_PORT, else /dev/ttyS4)."),
                                  QStringLiteral("PATH"));
    parser.addOption(port);
    parser.process(reader);
    if (parser.isSet(port)) ::setenv("VRX4620_PORT", parser.value(port).toLocal8Bit().constData(), 1);
}

void CVRX4620_UtilityApp::InitInstance() {
    CVRX4620_UtilityDlg dialog;
    dialog.DoModal();
}
