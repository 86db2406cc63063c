// CJUtility.h - closes the dialogs that the current process has open.
#ifndef GALVEX_CJUTILITY_H
#define GALVEX_CJUTILITY_H

#include "../stdafx.h"

// The command sent to each dialog: IDOK, with 0xABCD as its notification code.
#define DISMISS_COMMAND 0xABCD0001

class CJUtility {
public:
    CJUtility();
    virtual ~CJUtility();

    // Sends DISMISS_COMMAND to every top-level "Dialog" window of the current
    // process, and to those of the window manager's process whose owner
    // belongs to the current process.  hWnd is the window that asks.
    void DismissDialogs(HWND hWnd);
    static BOOL CALLBACK EnumDialogProc(HWND hWnd, LPARAM lParam);
    void DismissIfOwnDialog(HWND hWnd);

private:
    HWND m_hWnd;
    WCHAR m_szModuleName[MAX_PATH];
};

#endif // GALVEX_CJUTILITY_H
