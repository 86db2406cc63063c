// The device's local heap (LocalAlloc and friends) with failure injection.
//
// Each block carries a small header with its size and a tag, so that
// LocalSize and LocalReAlloc know the block and LocalFree refuses pointers that
// did not come from LocalAlloc.
#include "kernel/kernel_internal.h"

#include "cesim/host.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Hands out blocks of the host's C heap, each with a Header directly in front of the pointer the
// caller gets. HeaderOf steps back from that pointer and checks the tag, and resizing, freeing and
// size queries go through it before they touch a block. LocalAlloc and LocalReAlloc also ask
// InjectFailure, whose counters FailAllocations sets, so a test can make a chosen request fail.
constexpr uint64_t kTag = 0x4C6F63616C426C6BULL;  // "LocalBlk"
constexpr uint64_t kFreedTag = 0x467265656442756CULL;

struct alignas(16) Header {
  uint64_t tag;
  uint64_t size;
};
static_assert(sizeof(Header) == 16, "blocks stay 16-byte aligned");

// Failure injection: `skip` more allocations succeed, then `fail` fail.
std::mutex g_injectMutex;
// Read without the mutex, so allocations skip the lock while no injection is set up.
std::atomic<bool> g_injecting{false};
long g_skip = 0;
long g_fail = 0;

// Each call uses up one step of the plan. After FailAllocations(2, 1) two requests pass, the third
// fails and switches injection off, and the fourth passes.
bool InjectFailure() {
  if (!g_injecting.load(std::memory_order_relaxed)) return false;
  std::lock_guard<std::mutex> lock(g_injectMutex);
  if (g_skip > 0) {
    --g_skip;
    return false;
  }
  if (g_fail > 0) {
    if (--g_fail == 0) g_injecting.store(false);
    return true;
  }
  // Reached when another thread used up the last failure between the flag check and the lock.
  g_injecting.store(false);
  return false;
}

Header *HeaderOf(HLOCAL h) {
  if (!h || reinterpret_cast<uintptr_t>(h) % alignof(Header) != 0) return nullptr;
  Header *hdr = static_cast<Header *>(h) - 1;
  return hdr->tag == kTag ? hdr : nullptr;
}

}  // namespace

namespace cesim::host {

// Replaces any plan still running. Negative numbers count as 0, and a count of 0 turns injection
// off.
void FailAllocations(int skip, int count) {
  std::lock_guard<std::mutex> lock(g_injectMutex);
  g_skip = skip > 0 ? skip : 0;
  g_fail = count > 0 ? count : 0;
  g_injecting.store(g_fail > 0);
}

}  // namespace cesim::host

extern "C" {

HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  if (uFlags & ~static_cast<UINT>(LMEM_ZEROINIT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The limit of 2^40 bytes keeps the sum with the header size from overflowing. It is tested
  // first, so an oversized request uses up no injection step.
  if (uBytes > (SIZE_T(1) << 40) || InjectFailure()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void *raw = (uFlags & LMEM_ZEROINIT) ? std::calloc(1, sizeof(Header) + uBytes) : std::malloc(sizeof(Header) + uBytes);
  if (!raw) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Header *hdr = static_cast<Header *>(raw);
  hdr->tag = kTag;
  hdr->size = uBytes;
  return hdr + 1;
}

HLOCAL WINAPI LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags) {
  Header *hdr = HeaderOf(hMem);
  if (!hdr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (uFlags & ~static_cast<UINT>(LMEM_ZEROINIT | LMEM_MOVEABLE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SIZE_T old = hdr->size;
  if (uBytes > old && !(uFlags & LMEM_MOVEABLE)) {
    // a fixed block cannot grow where it is
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (uBytes > (SIZE_T(1) << 40) || InjectFailure()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Shrinking changes just the recorded size. A block taken from 100 to 40 and then to 80 bytes
  // with LMEM_ZEROINIT gets bytes 40 to 79 cleared.
  if (uBytes <= old) {
    hdr->size = uBytes;
    return hMem;
  }
  void *raw = std::realloc(hdr, sizeof(Header) + uBytes);
  // A failed realloc leaves the old block as it was, so hMem stays valid and still belongs to the
  // caller.
  if (!raw) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  hdr = static_cast<Header *>(raw);
  hdr->size = uBytes;
  if (uFlags & LMEM_ZEROINIT) std::memset(reinterpret_cast<char *>(hdr + 1) + old, 0, uBytes - old);
  return hdr + 1;
}

HLOCAL WINAPI LocalFree(HLOCAL hMem) {
  // Freeing null succeeds without an error; for other pointers, getting hMem back means failure.
  if (!hMem) return nullptr;
  Header *hdr = HeaderOf(hMem);
  if (!hdr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return hMem;
  }
  hdr->tag = kFreedTag;
  std::free(hdr);
  return nullptr;
}

SIZE_T WINAPI LocalSize(HLOCAL hMem) {
  Header *hdr = HeaderOf(hMem);
  if (!hdr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return hdr->size;
}

}  // extern "C"
