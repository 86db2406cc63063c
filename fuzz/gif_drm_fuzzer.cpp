// libFuzzer target: arbitrary bytes sealed as a protected file of the device
// (under the fuzz device's key) through the module's animated GIF test: the
// answer must equal the reference walk's over the plain bytes.  Inputs that
// end in a fault plan (FuzzDevice.h) run with failing allocations or reads.
#include "FuzzDevice.h"
#include "GifDetect.h"
#include "GifReferenceWalk.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzdev::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const size_t plain = fuzzdev::DataSize(data, size);
  std::vector<uint8_t> sealed = norvadrm::Protect(fuzzdev::DeviceKey(), std::vector<uint8_t>(data, data + plain));
  if (sealed.empty()) std::abort();
  const bool faults = fuzzdev::Arm(data, &size);
  const std::u16string prot = fuzzdev::Put("input.drm.gif", sealed.data(), sealed.size());
  const int got = IsAnimatedGifFile(prot.c_str()) ? 1 : 0;
  fuzzdev::Disarm();
  if (faults) return 0;
  const int want = fuzzref::GifWalkAnimated(data, size);
  if (got != want) {
    std::fprintf(stderr, "verdicts differ: reference %d, protected %d\n", want, got);
    std::abort();
  }
  return 0;
}
