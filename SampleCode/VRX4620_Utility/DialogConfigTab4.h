// The G-sensor page: the accelerometer's registers and axes (its controls come next).
#pragma once

#include "config_page.h"

class CDialogConfigTab4 : public CConfigPage {
    Q_OBJECT
public:
    CDialogConfigTab4();
};
