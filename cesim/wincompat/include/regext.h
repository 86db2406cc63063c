/* regext.h for the desktop Windows build: the desktop's windows.h (with the
 * answers of Windows CE, include/windows.h), then the device's own header. */
#include <windows.h>
#include "../../include/regext.h"
