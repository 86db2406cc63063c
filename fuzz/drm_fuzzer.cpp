// libFuzzer target: arbitrary bytes as a protected file of the device (the
// input is given the protected-file magic when it lacks it), opened and read
// through the module's stream with a spread of read sizes and seeks, then
// through the GIF test.  Whatever the library accepts, the stream must stay
// within the size it reports, and nothing may read or write out of bounds.
// Inputs that end in a fault plan (FuzzDevice.h) run with failing allocations
// or reads.
#include "DataDrmFile.h"
#include "FuzzDevice.h"
#include "GifDetect.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzdev::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzdev::Arm(data, &size);
  std::vector<uint8_t> file;
  if (!norvadrm::HasMagic(data, size)) file.assign(norvadrm::kMagic, norvadrm::kMagic + sizeof norvadrm::kMagic);
  file.insert(file.end(), data, data + size);
  const std::u16string path = fuzzdev::Put("input.drm", file.data(), file.size());

  CDataDrmFile stream;
  if (stream.Open(path.c_str())) {
    static uint8_t buf[3 * DRMFILE_BUFFER_SIZE];
    const DWORD sizes[] = {1, 7, 255, DRMFILE_BUFFER_SIZE, DRMFILE_BUFFER_SIZE + 1, sizeof buf};
    DWORD total = 0;
    for (int round = 0; round < 64; ++round) {
      DWORD n = sizes[(round + (size ? data[round % size] : 0)) % 6];
      DWORD got = stream.Read(buf, n);
      if (got > n || stream.Tell() > stream.GetSize()) std::abort();
      total += got;
      if (round % 5 == 4) stream.Seek(LONG(size ? data[(round * 7) % size] : 0) * 97 - 4000, round % 3);
    }
    (void)total;
  }
  IsAnimatedGifFile(path.c_str());
  fuzzdev::Disarm();
  return 0;
}
