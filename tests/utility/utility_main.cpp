// The utility's tests run real widgets on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // The caption of every message box, as the real executable's name gives it.
    QCoreApplication::setApplicationName(QStringLiteral("VRX4620_Utility"));
    return RUN_ALL_TESTS();
}
