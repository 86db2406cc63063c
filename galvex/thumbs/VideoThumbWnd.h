// VideoThumbWnd.h - the thumbnail overlay window of one list item.
#ifndef GALVEX_VIDEOTHUMBWND_H
#define GALVEX_VIDEOTHUMBWND_H

#include "../stdafx.h"

class CVideoThumbWnd {
public:
    virtual ~CVideoThumbWnd();
};

#endif // GALVEX_VIDEOTHUMBWND_H
