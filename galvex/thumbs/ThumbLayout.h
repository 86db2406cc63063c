// ThumbLayout.h - the thumbnail overlays laid out over a hooked list view.
#ifndef GALVEX_THUMBLAYOUT_H
#define GALVEX_THUMBLAYOUT_H

#include "../stdafx.h"

struct CHookPix;

// Deletes every overlay of the record and empties its overlay array.
void DeleteVideoThumbnails(CHookPix *pHookPix);

#endif // GALVEX_THUMBLAYOUT_H
