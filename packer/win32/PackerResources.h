// Resource and control numbers of the Win32 Packer (Packer.rc), shared by the .rc and the window code.
#pragma once

#ifndef IDC_STATIC
#define IDC_STATIC -1
#endif

#define IDD_PACKER 102
#define IDS_ABOUT_PACKER 101
#define IDI_PRODUCT 128

#define IDC_START_PACK 1000
#define IDC_CANCEL_BUTTON 1003
#define IDC_PACK_FILES 1004
#define IDC_PROGRESS 1006
#define IDC_PERCENT 1007
#define IDC_PACK_FOLDER 1013
#define IDC_USER_ID 1014
#define IDC_AD_PAGE_ID 1015
#define IDC_PACK_EACH 1016
#define IDC_HOME_PAGE 1017
// The line above the bar: the file being packed, speed and time left, then the end of the job.
#define IDC_DETAIL 1018

// The system-menu item "关于 Packer(&A)...", which has no action.
#define IDM_ABOUT 16
