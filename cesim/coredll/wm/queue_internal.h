// What the message files of the window manager share: the table of the
// threads' queues.  The rest of coredll sees queues through wm.h.
//
//   queues.cpp    each host thread's queue: made on first use, answered and
//                 freed when the thread ends; ThreadIdle; reset at shutdown
//   send.cpp      sending (to this thread: a call; to another: queued, waited
//                 for), notices sent without waiting, InSendMessage
//   post.cpp      posted messages, input (keys, pen), WM_QUIT
//   retrieve.cpp  retrieval in the device's order: PeekMessageW,
//                 GetMessageW, WaitMessage, the pen's hit test at retrieval
//   dispatch.cpp  TranslateMessage, DispatchMessageW, CallWindowProcW
//   timers.cpp    SetTimer, KillTimer and a window's timers going with it
#pragma once

#include "wm/wm.h"

#include <unordered_map>

namespace cesim::wm {

// Every host thread's queue by thread id (the thread owns it: weak here).
std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>> &QueuesLocked();

// A point as the lParam of a pen message.
inline LPARAM PointParam(POINT p) {
  return MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(p.x)), static_cast<WORD>(static_cast<SHORT>(p.y)));
}

}  // namespace cesim::wm
