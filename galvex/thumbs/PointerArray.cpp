// PointerArray.cpp - the growable pointer array.
#include "../stdafx.h"
#include "PointerArray.h"

// Keeps untyped pointers in one block that grows by reallocation. SetSize does all the growing,
// and Add relies on it, then checks the size to see whether it worked. Slots from m_nSize up to
// m_nMaxSize are spare and may hold stale values.
PointerArray::PointerArray() : m_pData(NULL), m_nSize(0), m_nMaxSize(0), m_nGrowBy(0)
{
}

PointerArray::~PointerArray()
{
    delete[] m_pData;
}

void PointerArray::SetSize(int nNewSize, int nGrowBy)
{
    if (nGrowBy != -1)
        m_nGrowBy = nGrowBy;
    if (nNewSize < 0)
        return;

    if (nNewSize == 0) {
        RemoveAll();
        return;
    }

    if (m_pData == NULL) {
        void **pData = new void *[nNewSize];
        if (pData == NULL)
            return;
        for (int i = 0; i < nNewSize; i++)
            pData[i] = NULL;
        m_pData = pData;
        m_nSize = m_nMaxSize = nNewSize;
        return;
    }

    // Shrinking keeps the block; slots taken back into use are nulled because they may hold old
    // pointers.
    if (nNewSize <= m_nMaxSize) {
        for (int i = m_nSize; i < nNewSize; i++)
            m_pData[i] = NULL;
        m_nSize = nNewSize;
        return;
    }

    // With an automatic step, adding to a full array of 12 gives 12 / 8 = 1, raised to 4, so the
    // capacity becomes 16. A full array of 80 grows by 10.
    int nStep = m_nGrowBy;
    if (nStep == 0) {
        nStep = m_nSize / 8;
        if (nStep < 4)
            nStep = 4;
        else if (nStep > 1024)
            nStep = 1024;
    }
    int nNewMax = m_nMaxSize + nStep;
    if (nNewMax < nNewSize)
        nNewMax = nNewSize;

    void **pNewData = new void *[nNewMax];
    if (pNewData == NULL)
        return;   // out of memory: the array stays as it was
    for (int i = 0; i < m_nSize; i++)
        pNewData[i] = m_pData[i];
    for (int i = m_nSize; i < nNewSize; i++)
        pNewData[i] = NULL;
    delete[] m_pData;
    m_pData = pNewData;
    m_nMaxSize = nNewMax;
    m_nSize = nNewSize;
}

int PointerArray::Add(void *p)
{
    int nIndex = m_nSize;
    SetSize(m_nSize + 1, -1);
    if (m_nSize <= nIndex)
        return -1;   // could not grow
    m_pData[nIndex] = p;
    return nIndex;
}

void PointerArray::RemoveAll()
{
    delete[] m_pData;
    m_pData = NULL;
    m_nSize = 0;
    m_nMaxSize = 0;
}
