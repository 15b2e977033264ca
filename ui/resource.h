// Resource and control identifiers shared by the resource script and the code.
#pragma once

#define IDD_UPDATE_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_UPDATE_GROUP 1000
#define IDC_STATUS_TEXT 1001
#define IDC_PROGRESS 1002
#define IDC_RIGHTS_NOTICE 1004
