// Runs the device runner cedevice the way a user does, on a device folder in
// a temporary folder of the test's own.  CEDEVICE_PROGRAM names the program.
#pragma once

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace cedevice_test {

struct Result {
  int status = -1;  // the exit code; -1 when the program did not exit normally
  std::string out;
};

inline std::string ShellQuote(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class CeDeviceRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/cedevice-test-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir_ = buf.data();
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Runs cedevice --device <dir>/device ARGS.  Standard error joins the output
  // when withStderr is set, else it is dropped.
  Result Run(const std::vector<std::string> &args, bool withStderr = true) {
    std::string cmd = ShellQuote(CEDEVICE_PROGRAM) + " --device " + ShellQuote((dir_ / "device").string());
    for (const std::string &a : args) cmd += " " + ShellQuote(a);
    return Shell(cmd + (withStderr ? " 2>&1" : " 2>/dev/null"));
  }
  // Runs a shell command and gathers its standard output.
  static Result Shell(const std::string &cmd) {
    Result r;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
  }
  std::filesystem::path dir_;
};

}  // namespace cedevice_test
