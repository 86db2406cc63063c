// Handles that a device process owns and that go when the process ends.
#pragma once

#include "internal/core.h"

#include <unordered_map>
#include <mutex>
#include <vector>

namespace cesim {

class OwnedHandles {
 public:
  void Add(HANDLE h, DWORD owner) {
    std::lock_guard<std::mutex> lock(m_);
    owners_[h] = owner;
  }
  void Remove(HANDLE h) {
    std::lock_guard<std::mutex> lock(m_);
    owners_.erase(h);
  }
  // Closes every handle of `owner`.
  void CloseAll(DWORD owner) {
    std::vector<HANDLE> mine;
    {
      std::lock_guard<std::mutex> lock(m_);
      for (const auto &kv : owners_)
        if (kv.second == owner) mine.push_back(kv.first);
    }
    for (HANDLE h : mine) ReleaseHandle(h);
  }

 private:
  std::mutex m_;
  std::unordered_map<HANDLE, DWORD> owners_;
};

inline DWORD CurrentProcessIdOrZero() {
  Process *p = CurrentProcess();
  return p ? p->id : 0;
}

}  // namespace cesim
