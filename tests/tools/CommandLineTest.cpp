// The programs' command lines as a user meets them: --help prints the usage
// on standard output and succeeds, the usage names every option the READMEs
// name, and a bad option, a bad value or a file that cannot be read gets a
// message that names it and a status that is not 0.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#define CEDEVICE_PROGRAM PROGRAM_DIR "/cedevice"
#include "CeDeviceRun.h"

namespace fs = std::filesystem;

namespace {

using cedevice_test::Result;
using cedevice_test::ShellQuote;

std::string Program(const std::string &name) { return ShellQuote(std::string(PROGRAM_DIR) + "/" + name); }

// Standard output only; standard error to `err`.
Result RunOut(const std::string &cmd, const fs::path &err) {
  Result r;
  FILE *p = popen((cmd + " 2>" + ShellQuote(err.string())).c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string ReadText(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class CommandLine : public cedevice_test::CeDeviceRunTest {};

TEST_F(CommandLine, HelpIsTheUsageOnStandardOutput) {
  struct Case {
    const char *program;
    std::vector<const char *> options;  // as README.md, cesim/README.md and bench/README.md name them
  };
  std::vector<Case> cases = {
      {"cedevice",
       {"--device", "--fresh", "--reg", "--screenshot", "--display", "--real-clock", "--window", "--zoom", "--record",
        "--update-screens", "--help"}},
      {"gifcheck", {"--key", "--keyfile", "--help"}},
      {"thumbcheck", {"--size", "--out", "--position", "--fit", "--verbose", "--help"}},
      {"drmtool", {"protect", "unprotect", "info", "--key", "--keyfile", "--chunk-size", "--help"}},
      {"mkpe", {"--out", "--version", "--product-version", "--machine", "--dll", "--string", "--no-version"}},
  };
  if (WITH_BENCHMARKS) {
    cases.push_back({"gifbench", {"--cache", "--corpus", "--small-rounds", "--large-rounds", "--repeat",
                                  "--large-files", "--frames", "--gifcheck", "--walk"}});
    cases.push_back({"layoutbench", {"--rounds", "--sizes", "--log"}});
    cases.push_back({"logbench", {"--cache", "--lines", "--repeat", "--threads", "--outputs"}});
    cases.push_back({"thumbbench", {"--runs", "--pairs", "--samples", "--clips", "--clip-pairs", "--only-clips",
                                    "--library"}});
    // --help must not run the benchmark: the output is the usage alone.
    cases.push_back({"percall", {"--calls", "--rounds", "--items"}});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    const fs::path err = dir_ / "err";
    Result r = RunOut(Program(c.program) + " --help", err);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(std::string("usage: ") + c.program, 0), 0u) << r.out;
    EXPECT_EQ(ReadText(err), "");
    for (const char *option : c.options) EXPECT_NE(r.out.find(option), std::string::npos) << option << "\n" << r.out;
    // An unknown option is named on standard error, with the usage there.
    r = RunOut(Program(c.program) + " --bogus 7", err);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(ReadText(err).find("--bogus"), std::string::npos) << ReadText(err);
  }
}

TEST_F(CommandLine, ThumbcheckNamesWhatItRefuses) {
  const fs::path err = dir_ / "err";
  fs::create_directories(dir_ / "folder.avi");
  const struct {
    std::string args;
    int status;
    std::string out;  // on standard output, or standard error when the status is 2
  } cases[] = {
      {"--size 4000x4000 a.avi", 2, "thumbcheck: --size 4000x4000: wants WxH, each side a whole number from 1 to 1024"},
      {"--size 200x a.avi", 2, "thumbcheck: --size 200x: wants WxH"},
      {"--size 0x10 a.avi", 2, "thumbcheck: --size 0x10: wants WxH"},
      {"--position 2000 a.avi", 2, "thumbcheck: --position 2000: wants a number from 0 to 1000"},
      {"--fit sideways a.avi", 2, "thumbcheck: --fit wants letterbox, crop or shrink"},
      {"", 2, "thumbcheck: no files given"},
      {ShellQuote((dir_ / "missing.avi").string()), 3,
       (dir_ / "missing.avi").string() + "\tcannot read the file: No such file or directory\n"},
      {ShellQuote((dir_ / "folder.avi").string()), 3,
       (dir_ / "folder.avi").string() + "\tcannot read the file: a folder, not a file\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    Result r = RunOut(Program("thumbcheck") + " --out " + ShellQuote(dir_.string()) + " " + c.args, err);
    EXPECT_EQ(r.status, c.status);
    const std::string shown = c.status == 2 ? ReadText(err) : r.out;
    EXPECT_NE(shown.find(c.out), std::string::npos) << shown;
  }
}

// cedevice: a folder is not a scenario, and --screenshot needs a step that
// saves to it.
TEST_F(CommandLine, CedeviceRefusesWorkItWouldNotDo) {
  std::ofstream(dir_ / "noshot.scn") << "start\nclose\n";
  const fs::path err = dir_ / "err";
  Result r = RunOut(Program("cedevice") + " " + ShellQuote(dir_.string()), err);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(ReadText(err).find(dir_.string() + ": is a folder, not a scenario file"), std::string::npos)
      << ReadText(err);
  r = RunOut(Program("cedevice") + " --screenshot x.png " + ShellQuote((dir_ / "noshot.scn").string()), err);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(ReadText(err).find("cedevice: --screenshot x.png: the scenario " + (dir_ / "noshot.scn").string() +
                               " has no \"screenshot\" step"),
            std::string::npos)
      << ReadText(err);
}

}  // namespace
