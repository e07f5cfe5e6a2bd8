#include "DialogConfigTab4.h"

#include "resource.h"

CDialogConfigTab4::CDialogConfigTab4() : CConfigPage(IDD_CONFIG_TAB4, PageTables{}) {}
