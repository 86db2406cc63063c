// ThumbLayout.h - the thumbnail overlays laid out over a hooked list view.
#ifndef GALVEX_THUMBLAYOUT_H
#define GALVEX_THUMBLAYOUT_H

#include "../stdafx.h"

struct CHookPix;

// Overlays made at the first layout pass of a list view.
#define THUMBWND_INITIAL_COUNT 12

// Makes the overlays the list needs and places overlay i over item i, showing
// or hiding it for the item's file.  0 when the pass stopped because an
// overlay could not be made (it is tried again at the next pass), else 1.
int LayoutVideoThumbnails(CHookPix *pHookPix, HWND hWndListView);
// Draws the GIF badge of every animated GIF item into hDC (the list view's
// paint context).
void DrawGifBadges(CHookPix *pHookPix, HWND hWndListView, HDC hDC);
// Deletes every overlay of the record and empties its overlay array.
void DeleteVideoThumbnails(CHookPix *pHookPix);

#endif // GALVEX_THUMBLAYOUT_H
