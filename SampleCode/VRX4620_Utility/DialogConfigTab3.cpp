#include "DialogConfigTab3.h"

#include "resource.h"

CDialogConfigTab3::CDialogConfigTab3() : CConfigPage(IDD_CONFIG_TAB3, PageTables{}) {}
