// Numbers of the Unpacker's resources and controls, shared by Unpacker.rc and the window's code.
#pragma once

#define IDD_UNPACKER 102
#define IDS_ABOUT 101
#define IDI_PRODUCT 128
#define IDC_BROWSER 1000
#define IDC_EXTRACT_FILES_TO_NEW_FOLDERS 1001
#define IDC_EXTRACT_FILES 1002
#define IDC_EXTRACT_FOLDER 1003
#define IDC_EXTRACT_FOLDER_TO_NEW_FOLDERS 1004
#define IDC_PROGRESS 1007
#define IDC_PERCENT 1008
#define IDC_HOME_LINK 1010
#define IDC_DETAIL 1011
#define IDC_PROGRESS_LABEL 1012
#define IDM_ABOUT 16
