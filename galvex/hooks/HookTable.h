// HookTable.h - what the module entry asks of the hook table as a whole.
#ifndef GALVEX_HOOKTABLE_H
#define GALVEX_HOOKTABLE_H

#include "../stdafx.h"

// Nonzero while a record holds a window whose procedure the module replaced:
// the module's code must stay loaded until those windows are gone.
BOOL IsAnyWindowHooked();
// Frees the records still in the table (at process detach).
void FreeHookTable();

#endif // GALVEX_HOOKTABLE_H
