#include "VRX4620_Utility.h"

int main(int argc, char** argv) {
    CVRX4620_UtilityApp::ReadCommandLine(argc, argv);
    CVRX4620_UtilityApp app(argc, argv);
    app.InitInstance();
    return 0;
}
