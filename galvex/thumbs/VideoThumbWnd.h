// VideoThumbWnd.h - the thumbnail overlay window of one list item.
//
// The overlays are owned by the hook record's overlay array and deleted
// through their virtual destructor; the window, painting and thumbnail parts
// of the class come with the overlay windows themselves.
#ifndef GALVEX_VIDEOTHUMBWND_H
#define GALVEX_VIDEOTHUMBWND_H

#include "../stdafx.h"

class CVideoThumbWnd {
public:
    virtual ~CVideoThumbWnd() {}
};

#endif // GALVEX_VIDEOTHUMBWND_H
