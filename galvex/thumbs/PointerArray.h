// PointerArray.h - a growable array of untyped pointers (the overlays of a
// hooked list view).  It never creates, deletes or looks into the objects.
#ifndef GALVEX_POINTERARRAY_H
#define GALVEX_POINTERARRAY_H

#include "../stdafx.h"

class PointerArray {
public:
    PointerArray();
    ~PointerArray();

    int GetSize() const { return m_nSize; }
    void *GetAt(int nIndex) const { return m_pData[nIndex]; }
    // nGrowBy -1 keeps the stored growth step; 0 grows automatically.
    void SetSize(int nNewSize, int nGrowBy);
    int Add(void *p);
    void RemoveAll();

    void **m_pData;
    int m_nSize;
    int m_nMaxSize;
    int m_nGrowBy;

private:
    PointerArray(const PointerArray &);
    PointerArray &operator=(const PointerArray &);
};

#endif // GALVEX_POINTERARRAY_H
