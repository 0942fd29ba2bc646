#pragma once

// The named IDs of the panel's resources and of its window's controls, shared by the resource
// script, the form, both views and the programs that drive the Win32 window from outside. Plain
// preprocessor names, so that the resource compiler reads them too. A control's ID names the
// control: it does not follow its place in the tab order.

#define IDI_NORVU 1

#define IDC_RESET 1001
#define IDC_INSTALL 1002
#define IDC_UNINSTALL 1003
#define IDC_EXIT 1004
#define IDC_APPLY 1005
#define IDC_STATUS_LABEL 1006
#define IDC_TITLE_LABEL 1007
