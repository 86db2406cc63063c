// Text.h - bounded copies of wide texts into fixed buffers.
#ifndef GALVEX_TEXT_H
#define GALVEX_TEXT_H

#include "../stdafx.h"

// Copies at most cchDest - 1 characters of pszSrc (null counts as empty) and
// always terminates.  Returns the number of characters copied.
inline size_t CopyText(LPWSTR pszDest, size_t cchDest, LPCWSTR pszSrc)
{
    size_t i = 0;
    if (pszDest == NULL || cchDest == 0)
        return 0;
    if (pszSrc != NULL) {
        while (i + 1 < cchDest && pszSrc[i] != 0) {
            pszDest[i] = pszSrc[i];
            i++;
        }
    }
    pszDest[i] = 0;
    return i;
}

// Appends pszSrc to the text in pszDest within cchDest characters.  Returns
// FALSE when the whole of pszSrc did not fit (the result is then cut, but
// still terminated).
inline BOOL AppendText(LPWSTR pszDest, size_t cchDest, LPCWSTR pszSrc)
{
    size_t nLen = 0;
    if (pszDest == NULL || cchDest == 0)
        return FALSE;
    while (nLen < cchDest && pszDest[nLen] != 0)
        nLen++;
    if (nLen == cchDest) {
        pszDest[cchDest - 1] = 0;
        return FALSE;
    }
    size_t nCopied = CopyText(pszDest + nLen, cchDest - nLen, pszSrc);
    return pszSrc == NULL || pszSrc[nCopied] == 0;
}

#endif // GALVEX_TEXT_H
