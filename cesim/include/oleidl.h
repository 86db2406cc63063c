/*
 * oleidl.h - IOleWindow: the window behind an OLE object or site.
 */
#ifndef _CESIM_OLEIDL_H_
#define _CESIM_OLEIDL_H_

#include <unknwn.h>

EXTERN_C const IID IID_IOleWindow; /* {00000114-0000-0000-C000-000000000046} */

#ifdef __cplusplus
interface IOleWindow : public IUnknown {
  STDMETHOD(GetWindow)(HWND *phwnd) PURE;
  STDMETHOD(ContextSensitiveHelp)(BOOL fEnterMode) PURE;
};
typedef IOleWindow *LPOLEWINDOW;
#endif

#endif /* _CESIM_OLEIDL_H_ */
