// Runtime.cpp - the module's heap: every object the module creates comes from
// the device's local heap.  As with the device's compilers, a failed allocation
// gives a null pointer (callers test for it) instead of an exception.
#include "../stdafx.h"

void *operator new(size_t cb)
{
    return LocalAlloc(LMEM_FIXED, cb != 0 ? cb : 1);
}

void *operator new[](size_t cb)
{
    return LocalAlloc(LMEM_FIXED, cb != 0 ? cb : 1);
}

void operator delete(void *p) throw()
{
    if (p != NULL)
        LocalFree(p);
}

void operator delete[](void *p) throw()
{
    if (p != NULL)
        LocalFree(p);
}
