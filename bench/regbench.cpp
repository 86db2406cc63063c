// regbench: the cost of reading a registry file whose values are deleted again
// ("Name"=- lines), against one that only sets them, for growing sizes.  The
// registry read (cesim::host::ParseRegistryFile, the boot's import) should take
// time in proportion to the file: the ratios between sizes show it.
#include <cesim/registry.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string File(int values, bool deletes) {
  std::string f = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Bench]\n";
  for (int i = 0; i < values; ++i) f += "\"value" + std::to_string(i) + "\"=dword:00000001\n";
  if (deletes)
    for (int i = 0; i < values; ++i) f += "\"value" + std::to_string(i) + "\"=-\n";
  return f;
}

struct Timing {
  double median, fastest, slowest;  // milliseconds
};

Timing Measure(const std::string &file, int runs) {
  std::vector<double> ms;
  for (int r = 0; r < runs; ++r) {
    std::string error;
    auto start = std::chrono::steady_clock::now();
    bool ok = cesim::host::ParseRegistryFile(file, "bench.reg", nullptr, &error);
    auto end = std::chrono::steady_clock::now();
    if (!ok) std::fprintf(stderr, "regbench: %s\n", error.c_str());
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front(), ms.back()};
}

}  // namespace

int main() {
  const int sizes[] = {10000, 40000, 80000};
  const int runs = 5;
  std::printf("%-8s %-14s %12s %22s\n", "values", "file", "median ms", "spread (fastest..slowest)");
  for (int n : sizes) {
    Timing t[2];
    for (int d = 0; d < 2; ++d) {
      t[d] = Measure(File(n, d == 1), runs);
      std::printf("%-8d %-14s %12.1f %10.2f..%.2f x\n", n, d ? "set+delete" : "set only", t[d].median,
                  t[d].fastest / t[d].median, t[d].slowest / t[d].median);
    }
    std::printf("%-8d set+delete / set only: %.2f (the deletes' own cost; with deletes that cost in\n"
                "         proportion to the values left, this ratio grows with the size)\n",
                n, t[1].median / t[0].median);
  }
  return 0;
}
