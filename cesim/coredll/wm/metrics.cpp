// The system's sizes: GetSystemMetrics and the one scale they follow.
#include "wm/wm.h"

namespace cesim::wm {

// Answers size queries from fixed base sizes times one scale, 2 from 192 dpi up and 1 below, while
// screen width and height come straight from the display. GetSystemMetrics takes the lock that the
// other two expect to be held.
int MetricScaleLocked() { return CurrentDisplayLocked().dpi >= 192 ? 2 : 1; }

int SystemMetricLocked(int nIndex) {
  Display d = CurrentDisplayLocked();
  int scale = MetricScaleLocked();
  switch (nIndex) {
    case SM_CXSCREEN:
      return d.width;
    case SM_CYSCREEN:
      return d.height;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
      return 13 * scale;
    case SM_CYCAPTION:
      return 26 * scale;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return 2 * scale;
    case SM_CXICON:
    case SM_CYICON:
      return 32 * scale;
    case SM_CYMENU:
      return 26 * scale;
    case SM_CXFULLSCREEN:
      return d.width;
    case SM_CYFULLSCREEN:
      // A height of 320 at scale 1 leaves 294.
      return d.height - 26 * scale;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16 * scale;
    default:
      // An unlisted index gives 0 without setting an error.
      return 0;
  }
}

}  // namespace cesim::wm

using namespace cesim;
using namespace cesim::wm;

extern "C" int WINAPI GetSystemMetrics(int nIndex) {
  Lock lk(WmMutex());
  return SystemMetricLocked(nIndex);
}
