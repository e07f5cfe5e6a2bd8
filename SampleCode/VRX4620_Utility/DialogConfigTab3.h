// The Power page: low-battery thresholds, power type, delayed power-off and
// power-on, and the RTC wake-up.
#pragma once

#include "config_page.h"

class CDialogConfigTab3 : public CConfigPage {
    Q_OBJECT
public:
    CDialogConfigTab3();
};
