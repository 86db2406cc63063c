// IdleProbe.h - how the Windows player learns that the device's programs have
// nothing left to do, as the emulated device knows it of their threads
// (cesim::host::ProgramsIdle).
//
// Desktop Windows tells no process whether another one's thread waits for
// messages with an empty queue (WaitForInputIdle answers only the first time
// a process goes idle).  So each device program, when it reports itself ready
// (cesim::host::ProgramReady, on its own thread), makes a message-only window
// of the class "GalvexIdleProbe" on that thread.  A message sent to it is
// handled only while the thread takes messages (GetMessageW, PeekMessageW,
// or waits for the answer to a message it sent itself), and it answers with
// what is then waiting in the thread's own queue (GetQueueStatus): posted
// messages, input, paint, due timers, other sent messages.
#pragma once

#include <windows.h>

namespace programs {

inline const WCHAR *IdleProbeClass() { return u"GalvexIdleProbe"; }
// The registered message that the probe window answers; its answer is
// 0x10000 | the high word of GetQueueStatus(QS_ALLINPUT) of its thread.
inline UINT IdleProbeMessage() { return RegisterWindowMessageW(u"GalvexIdleProbe.QueueStatus"); }
constexpr LRESULT kIdleProbeAnswered = 0x10000;

// Makes the probe window on the calling thread (once per thread).
void MakeIdleProbe();

}  // namespace programs
