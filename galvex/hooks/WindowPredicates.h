// WindowPredicates.h - questions about the window a hook sees: does it belong
// to the gallery program itself, does it lie inside a file picker.
#ifndef GALVEX_WINDOWPREDICATES_H
#define GALVEX_WINDOWPREDICATES_H

#include "../stdafx.h"

// Nonzero when the window belongs to the process whose program file is
// "\windows\pimg.exe" (letter case ignored).
int IsPimgProcess(HWND hWnd);
// Nonzero when the window or one of its first five ancestors has the class
// "FILEPICKER" (letter case ignored).
int IsFilePickerWindow(HWND hWnd);

#endif // GALVEX_WINDOWPREDICATES_H
