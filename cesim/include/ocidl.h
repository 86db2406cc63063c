/*
 * ocidl.h - IObjectWithSite: an object that a container hands its site to.
 */
#ifndef _CESIM_OCIDL_H_
#define _CESIM_OCIDL_H_

#include <unknwn.h>
#include <oleidl.h>

EXTERN_C const IID IID_IObjectWithSite; /* {FC4801A3-2BA9-11CF-A229-00AA003D7352} */

#ifdef __cplusplus
interface IObjectWithSite : public IUnknown {
  STDMETHOD(SetSite)(IUnknown *pUnkSite) PURE;
  STDMETHOD(GetSite)(REFIID riid, void **ppvSite) PURE;
};
typedef IObjectWithSite *LPOBJECTWITHSITE;
#endif

#endif /* _CESIM_OCIDL_H_ */
