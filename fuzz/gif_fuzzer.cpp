// libFuzzer target: arbitrary bytes as a plain file of the device through the
// module's animated GIF test.  The answer must equal the reference walk's, and
// the walk may read each window of the file only once (it only ever moves
// forward).  Inputs that end in a fault plan (FuzzDevice.h) run with failing
// allocations or reads: then nothing may crash or leak, whatever the answer.
#include <cesim/files.h>

#include "FuzzDevice.h"
#include "GifDetect.h"
#include "GifReferenceWalk.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzdev::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const bool faults = fuzzdev::Arm(data, &size);
  const std::u16string plain = fuzzdev::Put("input.gif", data, size);
  cesim::host::ResetFileReadCalls();
  const int got = IsAnimatedGifFile(plain.c_str()) ? 1 : 0;
  fuzzdev::Disarm();
  if (faults) return 0;
  // The protection query, a window per 8191 bytes or less, the file's last
  // byte, and a little room for reads of several bytes near the end.
  const uint64_t reads = cesim::host::FileReadCalls();
  if (reads > size / 8000 + 4) {
    std::fprintf(stderr, "%llu file-system reads for %zu bytes\n", (unsigned long long)reads, size);
    std::abort();
  }
  const int want = fuzzref::GifWalkAnimated(data, size);
  if (got != want) {
    std::fprintf(stderr, "verdicts differ: reference %d, module %d\n", want, got);
    std::abort();
  }
  return 0;
}
