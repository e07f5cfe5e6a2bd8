// Renders the utility's main window against the simulated board, one PNG per
// page, on Qt's offscreen platform: the README's pictures.
//   vrx4620_utility_screenshots DIRECTORY
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QTabBar>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "DialogConfigTab4.h"
#include "DialogConfigTab5.h"
#include "board.h"
#include "VRX4620_UtilityDlg.h"
#include "protocol.h"
#include "platform/suspend_service.h"
#include "page_clock.h"
#include "resource.h"
#include "simulated_board.h"
#include "support/smbios_builder.h"
#include "tab_control.h"

namespace {

class NoSuspend : public SuspendService {
public:
    bool Suspend() override { return true; }
};

void ProcessEventsFor(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A firmware table of the pictures' own, so that they do not show this
// machine's BIOS.
std::string WriteSmbiosTable() {
    const std::string path = "/tmp/vrx4620-screenshots-smbios-" + std::to_string(::getpid());
    const auto bytes = vrxtest::Concat({vrxtest::BiosInformation(2, {"Vendor", "R1.07"}), vrxtest::EndOfTable()});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

QDateTime ScreenshotClock() { return QDateTime(QDate(2026, 12, 15), QTime(9, 5, 42)); }

TabControl* Tabs(const QWidget& window) {
    for (auto* tabs : window.findChildren<TabControl*>())
        if (tabs->property("controlId").toInt() == IDC_TAB_CONTROL) return tabs;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("VRX4620_TRACE", "/dev/null", 1);
    const std::string smbios = WriteSmbiosTable();
    ::setenv("VRX4620_SMBIOS_PATH", smbios.c_str(), 1);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("VRX4620_Utility"));
    const QDir directory(QString::fromLocal8Bit(argv[1]));

    vrxsim::SimulatedBoard board(vrxsim::Options{"", false, 1});
    if (!board.Start()) return 1;
    ::setenv("VRX4620_PORT", board.PortPath().c_str(), 1);
    SetLocalClock(&ScreenshotClock);

    CVRX4620_UtilityDlg dialog;
    dialog.EventPage().SetSuspendService(std::make_shared<NoSuspend>());
    dialog.OnInitDialog();
    dialog.show();
    ProcessEventsFor(std::chrono::milliseconds(1500));

    const char* const names[] = {"system-page", "io-page", "power-page", "gsensor-page", "event-page"};
    board.SendEvent(vrx::EVENT_SYSTEM_ALARM, {0x03});
    ProcessEventsFor(std::chrono::milliseconds(100));
    board.SendEvent(vrx::EVENT_KEY, {vrx::KEY_CODE_SLEEP});
    ProcessEventsFor(std::chrono::milliseconds(100));
    board.SendEvent(vrx::EVENT_SYSTEM_ALARM, {0x10});
    int written = 0;
    for (int tab = 0; tab < 5; ++tab) {
        Tabs(dialog)->Bar()->setCurrentIndex(tab);
        ProcessEventsFor(std::chrono::milliseconds(tab == 0 ? 100 : 1200));
        if (tab == 0) dialog.SetStatusLine(QStringLiteral("Set WWAN Control Success."));
        const QString path = directory.filePath(QStringLiteral("utility-%1.png").arg(QString::fromUtf8(names[tab])));
        if (dialog.grab().save(path)) ++written;
    }
    // The plot of the axes while the board is tipped over and back.
    Tabs(dialog)->Bar()->setCurrentIndex(3);
    for (auto* button : dialog.findChildren<QPushButton*>())
        if (button->property("controlId").toInt() == IDC_GSENSOR_PLOT && button->isVisible()) button->click();
    for (int step = 0; step <= 40; ++step) {
        const double angle = step * 0.15;
        board.WithBoard([angle](vrxsim::Board& state) {
            state.SetTilt({0.6 * std::sin(angle), 0.4 * std::sin(angle * 0.5), std::cos(angle * 0.7)});
        });
        ProcessEventsFor(std::chrono::milliseconds(200));
    }
    auto* plot = dialog.findChildren<CDialogConfigTab4*>().first()->PlotWindow();
    if (plot && plot->grab().save(directory.filePath(QStringLiteral("utility-gsensor-plot.png")))) ++written;

    std::remove(smbios.c_str());
    return written == 6 ? 0 : 1;
}
