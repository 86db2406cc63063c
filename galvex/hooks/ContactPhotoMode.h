// ContactPhotoMode.h - whether the program that hosts a picture picker wants a
// contact photo from the camera.
#ifndef GALVEX_CONTACTPHOTOMODE_H
#define GALVEX_CONTACTPHOTOMODE_H

#include "../stdafx.h"

// Nonzero when the window lies inside a file picker of a program that asks for
// contact photos; 0 otherwise.
int CallContactPhotoMode(HWND hWnd);

#endif // GALVEX_CONTACTPHOTOMODE_H
