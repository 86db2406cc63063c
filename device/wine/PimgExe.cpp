// PimgExe.cpp - "\windows\pimg.exe" on desktop Windows: the gallery stand-in,
// and the scenario player, which acts as the gallery's user inside the
// gallery's own process (as on the emulated device, where the player acts as
// the gallery's process).
//
//   pimg.exe [FOLDER]                              the gallery on FOLDER
//   pimg.exe --scenario FILE [--output FILE] [--keep-going] [--cwd DIR]
//                                                  plays a scenario (after a
//                                                  failed check too, with
//                                                  --keep-going), in DIR
//
// The player writes each step and the device's debug port as it goes (UTF-8)
// to the output file (standard output when none is given), ends the programs
// that were started from it when the scenario is over (WM_QUIT to their
// threads, then, after 5 s, TerminateProcess) and answers 0 when every step
// passed, 1 when one failed, 2 for a bad command line or scenario.
#include <tlhelp32.h>

#include <cstdio>
#include <set>
#include <string>

#include <shellapi.h>

#include "Gallery.h"
#include "Scenario.h"
#include "WinSeam.h"

namespace {

std::string Narrow(const WCHAR *s) {
  int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? size_t(n) : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, s, -1, &out[0], n, nullptr, nullptr);
  if (!out.empty()) out.pop_back();
  return out;
}

std::set<DWORD> Descendants() {
  std::set<DWORD> ours = {GetCurrentProcessId()};
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return {};
  std::vector<std::pair<DWORD, DWORD>> all;
  PROCESSENTRY32W pe;
  pe.dwSize = sizeof pe;
  for (BOOL more = Process32FirstW(snap, &pe); more; more = Process32NextW(snap, &pe))
    all.push_back({pe.th32ProcessID, pe.th32ParentProcessID});
  CloseHandle(snap);
  for (bool grew = true; grew;) {
    grew = false;
    for (auto &p : all)
      if (!ours.count(p.first) && ours.count(p.second)) grew = ours.insert(p.first).second;
  }
  ours.erase(GetCurrentProcessId());
  return ours;
}

// Asks the started programs to quit and waits for them; ends what is left.
void StopPrograms(DWORD timeoutMs) {
  std::set<DWORD> programs = Descendants();
  if (programs.empty()) return;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap != INVALID_HANDLE_VALUE) {
    THREADENTRY32 te;
    te.dwSize = sizeof te;
    for (BOOL more = Thread32First(snap, &te); more; more = Thread32Next(snap, &te))
      if (programs.count(te.th32OwnerProcessID)) PostThreadMessageW(te.th32ThreadID, WM_QUIT, 0, 0);
    CloseHandle(snap);
  }
  for (DWORD pid : programs) {
    HANDLE p = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    if (!p) continue;
    if (WaitForSingleObject(p, timeoutMs) != WAIT_OBJECT_0) {
      std::fprintf(stderr, "pimg: process %lu did not end when asked; ended\n", static_cast<unsigned long>(pid));
      TerminateProcess(p, 1);
    }
    CloseHandle(p);
  }
}

int PlayScenario(HINSTANCE instance, const std::string &file, FILE *out, bool keepGoing) {
  scenario::Script script;
  std::string error;
  if (!scenario::LoadScript(file, &script, &error)) {
    std::fprintf(stderr, "pimg: %s\n", error.c_str());
    return 2;
  }
  bool ok;
  {
    scenario::WinSeam seam;
    if (!seam.Open(&error)) {
      std::fprintf(stderr, "pimg: %s\n", error.c_str());
      return 1;
    }
    std::string boot = seam.TakeDebugOutput();
    std::fwrite(boot.data(), 1, boot.size(), out);
    scenario::PlayerOptions player;
    player.instance = instance;
    player.keepGoing = keepGoing;
    player.output = [out](const std::string &text) {
      std::fwrite(text.data(), 1, text.size(), out);
      std::fflush(out);
    };
    ok = scenario::Play(script, seam, player, &error);
    StopPrograms(5000);
    std::string rest = seam.TakeDebugOutput();
    std::fwrite(rest.data(), 1, rest.size(), out);
    std::fflush(out);
  }
  if (!ok) std::fprintf(stderr, "pimg: %s\n", error.c_str());
  return ok ? 0 : 1;
}

}  // namespace

const char kUsage[] =
    "usage: pimg.exe [FOLDER]\n"
    "       pimg.exe --scenario FILE [--output FILE] [--keep-going] [--cwd DIR]\n"
    "The gallery on FOLDER, or the scenario player: --scenario plays FILE, writing\n"
    "its steps and the debug port to --output FILE (default: standard output),\n"
    "--keep-going goes on after a failed check, --cwd DIR runs in DIR.\n";

extern "C" int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR cmdLine, int show) {
  int argc = 0;
  WCHAR **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::string scenarioFile, outputFile;
  bool player = false, keepGoing = false;
  for (int i = 1; argv && i < argc; ++i) {
    std::u16string a = argv[i];
    if (a == u"--help") {
      LocalFree(argv);
      std::fputs(kUsage, stdout);
      std::fflush(stdout);
      return 0;
    } else if (a == u"--scenario" && i + 1 < argc) {
      player = true;
      scenarioFile = Narrow(argv[++i]);
    } else if (a == u"--keep-going") {
      keepGoing = true;
    } else if (a == u"--output" && i + 1 < argc) {
      outputFile = Narrow(argv[++i]);
    } else if (a == u"--cwd" && i + 1 < argc) {
      SetCurrentDirectoryW(argv[++i]);
    }
  }
  if (argv) LocalFree(argv);
  if (!player) return pimg::PimgMain(instance, cmdLine, show);
  FILE *out = stdout;
  if (!outputFile.empty()) {
    out = std::fopen(outputFile.c_str(), "wb");
    if (!out) {
      std::fprintf(stderr, "pimg: cannot write %s\n", outputFile.c_str());
      return 2;
    }
  }
  int rc = PlayScenario(instance, scenarioFile, out, keepGoing);
  if (out != stdout) std::fclose(out);
  return rc;
}
