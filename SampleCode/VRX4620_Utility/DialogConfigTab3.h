// The Power page: thresholds, power type, delays and the RTC wake-up (its controls come next).
#pragma once

#include "config_page.h"

class CDialogConfigTab3 : public CConfigPage {
    Q_OBJECT
public:
    CDialogConfigTab3();
};
