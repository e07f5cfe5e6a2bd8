// The I/O page: general-purpose outputs and inputs, programmable LEDs,
// wake-on-LAN, the external 12 V output and the fans.
#pragma once

#include "config_page.h"

class CDialogConfigTab2 : public CConfigPage {
    Q_OBJECT
public:
    CDialogConfigTab2();
};
