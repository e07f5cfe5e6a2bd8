// The I/O page: outputs, inputs, LEDs, fans, wake-on-LAN and external 12 V (its controls come next).
#pragma once

#include "config_page.h"

class CDialogConfigTab2 : public CConfigPage {
    Q_OBJECT
public:
    CDialogConfigTab2();
};
