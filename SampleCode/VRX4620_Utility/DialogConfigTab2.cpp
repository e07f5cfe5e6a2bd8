#include "DialogConfigTab2.h"

#include "resource.h"

CDialogConfigTab2::CDialogConfigTab2() : CConfigPage(IDD_CONFIG_TAB2, PageTables{}) {}
