// The utility's tests run real widgets on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

// Qt's own libraries are not built with ThreadSanitizer, so the locks inside
// them (the event queue, the thread pool) are invisible to it and every access
// they order looks like a race. Reports with a Qt frame in either stack are
// dropped; races between our own threads (the library's, the handlers') are
// still seen.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so.6\n"
           "race:libQt6Gui.so.6\n"
           "race:libQt6Widgets.so.6\n"
           "race:libQt6DBus.so.6\n";
}

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // The caption of every message box, as the real executable's name gives it.
    QCoreApplication::setApplicationName(QStringLiteral("VRX4620_Utility"));
    return RUN_ALL_TESTS();
}
