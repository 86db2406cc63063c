// libFuzzer target: arbitrary bytes as a file of the device, plain and as a
// protected copy, through the module's animated GIF test.  Both answers must
// equal the reference walk's, and the plain walk may read each window of the
// file only once (it only ever moves forward).
#include <cesim/files.h>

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
  const int want = fuzzref::GifWalkAnimated(data, size);
  const std::u16string plain = fuzzdev::Put("input.gif", data, size);
  cesim::host::ResetFileReadCalls();
  const int gotPlain = IsAnimatedGifFile(plain.c_str()) ? 1 : 0;
  // The protection query, a window per 8191 bytes or less, the file's last
  // byte, and a little room for reads of several bytes near the end.
  const uint64_t reads = cesim::host::FileReadCalls();
  if (reads > size / 8000 + 4) {
    std::fprintf(stderr, "%llu file-system reads for %zu bytes\n", (unsigned long long)reads, size);
    std::abort();
  }
  std::vector<uint8_t> sealed = norvadrm::Protect(fuzzdev::DeviceKey(), std::vector<uint8_t>(data, data + size));
  if (sealed.empty()) std::abort();
  const std::u16string prot = fuzzdev::Put("input.drm.gif", sealed.data(), sealed.size());
  const int gotProt = IsAnimatedGifFile(prot.c_str()) ? 1 : 0;
  if (gotPlain != want || gotProt != want) {
    std::fprintf(stderr, "verdicts differ: reference %d, plain %d, protected %d\n", want, gotPlain, gotProt);
    std::abort();
  }
  return 0;
}
