// libFuzzer target: arbitrary bytes as a scenario file through the scenario
// parser.  A refused file gets one short error line that names the file and
// line and quotes nothing raw (no control bytes, bounded length); an accepted
// one gives steps in line order whose arguments convert to the device's
// UTF-16 without lone surrogates.
#include "Scenario.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  scenario::Script script;
  std::string error;
  if (!scenario::ParseScript("fuzz.scn", text, &script, &error)) {
    bool raw = false;
    for (unsigned char c : error) raw |= c < 0x20 || c == 0x7F;
    if (error.rfind("fuzz.scn:", 0) != 0 || raw || error.size() > 400) {
      std::fprintf(stderr, "bad error line (%zu bytes): %s\n", error.size(), scenario::Shown(error, 400).c_str());
      std::abort();
    }
    return 0;
  }
  int line = 0;
  for (const scenario::Step &s : script.steps) {
    if (s.line <= line) std::abort();
    line = s.line;
    for (const std::string &a : s.args) {
      std::u16string w = scenario::Widen(a);
      for (size_t i = 0; i < w.size(); ++i) {
        bool high = w[i] >= 0xD800 && w[i] < 0xDC00, low = w[i] >= 0xDC00 && w[i] < 0xE000;
        if (low || (high && (i + 1 >= w.size() || w[i + 1] < 0xDC00 || w[i + 1] >= 0xE000))) std::abort();
        if (high) ++i;
      }
    }
  }
  return 0;
}
