// The System page: identity, power inputs, modules, watchdog and SIM card.
#pragma once

#include "config_page.h"

class CDialogConfigTab1 : public CConfigPage {
    Q_OBJECT
public:
    CDialogConfigTab1();

protected:
    void OnInitDialog() override;

private:
    void ShowBiosVersion();
    void OnUpdate();
};
