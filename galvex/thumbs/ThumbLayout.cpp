// ThumbLayout.cpp - the thumbnail overlays of a hooked list view.
#include "../stdafx.h"
#include "ThumbLayout.h"
#include "PointerArray.h"
#include "VideoThumbWnd.h"
#include "../hooks/HookPix.h"

void DeleteVideoThumbnails(CHookPix *pHookPix)
{
    PointerArray *pThumbWnds = pHookPix->m_pThumbWnds;
    if (pThumbWnds == NULL)
        return;
    for (int i = 0; i < pThumbWnds->GetSize(); i++) {
        CVideoThumbWnd *pThumbWnd = (CVideoThumbWnd *)pThumbWnds->GetAt(i);
        if (pThumbWnd != NULL)
            delete pThumbWnd;
    }
    pThumbWnds->RemoveAll();
}
