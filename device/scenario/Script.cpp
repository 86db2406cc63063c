// Script.cpp - the scenario language: the commands and their arguments, the
// keys' names, a registry value's text, reading and parsing a scenario file
// and writing a step back as a line.
#include "Scenario.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "ScreenMatch.h"
#include "Session.h"

namespace scenario {

namespace {

// Turns a scenario file into a list of checked steps, and a step back into a line. LoadScript
// reads the bytes within a size limit and hands them to ParseScript, which splits each line into
// words, looks the first up in the command table, checks the argument count and then calls
// CheckArgs for the values. That order matters, because CheckArgs indexes arguments that the count
// check has guaranteed. The first problem ends the work with false and a message naming the file,
// and within the text the line too. A step keeps its arguments as text; the numbers converted here
// serve only for checking.
struct Syntax {
  const char *command;
  int minArgs;
  int maxArgs;
};

// The limits count arguments without the command word. CheckArgs reads args[0], args[1] and so on
// relying on these minimums, so lowering one means guarding the matching branch there. A command
// without a row is refused as unknown.
const Syntax kSyntax[] = {
    {"start", 0, 1}, {"tap", 2, 2},        {"key", 1, 1},    {"command", 1, 2}, {"menu", 1, 1}, {"scroll", 1, 3},
    {"wait", 1, 1},  {"capture", 1, 1},    {"screenshot", 0, 1}, {"expect", 1, 1}, {"close", 0, 0},
    {"reject", 1, 1}, {"set", 3, 3},       {"registry", 2, 2}, {"automation", 0, 0}, {"states", 0, 0},
    {"program", 1, 1}, {"run", 1, 2},      {"picker", 1, 1}, {"captures", 0, 0}, {"windows", 0, 0},
    {"copydata", 0, 1}, {"selection", 0, 1}, {"forget", 0, 0}, {"drag", 4, 64}, {"match-screen", 1, 2},
    {"press", 2, 2}, {"release", 2, 2},
};

struct KeyName {
  const char *name;
  UINT vk;
};

const KeyName kKeys[] = {
    {"up", VK_UP},     {"down", VK_DOWN},     {"left", VK_LEFT}, {"right", VK_RIGHT},
    {"enter", VK_RETURN}, {"escape", VK_ESCAPE}, {"home", VK_HOME}, {"end", VK_END},
    {"pageup", VK_PRIOR}, {"pagedown", VK_NEXT},
};

}  // namespace

std::string Where(const std::string &name, int line) { return name + ":" + std::to_string(line) + ": "; }

namespace {

// Splits a line into words; double quotes group (no escapes).  False on an
// unterminated quote.
bool Split(const std::string &line, std::vector<std::string> *words) {
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    // A # starts a comment only where a word would begin: "tap 1 2 # note" gives three words,
    // while a#b stays one word.
    if (i >= line.size() || line[i] == '#') break;
    std::string w;
    if (line[i] == '"') {
      // The closing quote ends the word at once, so "a"b gives two words, a and b, and "" gives
      // one empty word.
      size_t end = line.find('"', i + 1);
      if (end == std::string::npos) return false;
      w = line.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w += line[i++];
    }
    words->push_back(w);
  }
  return true;
}

// long long: the range of a command number does not fit a 32-bit long.
bool ToInt(const std::string &s, long long lo, long long hi, long *out) {
  // Without this test an empty string would pass as 0, since the end pointer would equal the
  // string's end.
  if (s.empty()) return false;
  // strtoll sets errno on overflow but never clears it, so an old value would look like a failure
  // here.
  errno = 0;
  char *end = nullptr;
  // Base 0 takes C's prefixes: 0x10 is 16 and 010 is 8. The end pointer must reach the last byte,
  // so 12a is refused.
  long long v = std::strtoll(s.c_str(), &end, 0);
  if (errno != 0 || end != s.c_str() + s.size() || v < lo || v > hi) return false;
  *out = long(v);
  return true;
}

}  // namespace

// The comparison is exact and case-sensitive; *vk is left untouched when the name is not found.
bool FindKey(const std::string &name, UINT *vk) {
  for (const KeyName &k : kKeys)
    if (name == k.name) {
      *vk = k.vk;
      return true;
    }
  return false;
}

namespace {

// A saved picture's name: a PNG file inside the scenario's folder (relative,
// no "..", no backslashes); an empty string when it is one.
std::string CheckPictureName(const std::string &name) {
  const std::string want = "match-screen wants a .png file inside the scenario's folder (a relative path without ..)";
  // Five characters are the least that leave something before ".png"; the ending must be in lower
  // case.
  if (name.size() < 5 || name.compare(name.size() - 4, 4, ".png") != 0) return want;
  if (name[0] == '/' || name.find('\\') != std::string::npos || name.find(':') != std::string::npos) return want;
  size_t start = 0;
  for (;;) {
    size_t slash = name.find('/', start);
    // Whole path parts are compared, so shots/../a.png is refused for its second part and a//b.png
    // for the empty one, while a..b.png passes.
    std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "..") return want;
    if (slash == std::string::npos) return "";
    start = slash + 1;
  }
}

// Checks a step's arguments; an empty string when they are fine.
std::string CheckArgs(const Step &s) {
  // Scratch for ToInt: only its verdict is used, and the value is dropped.
  long v = 0;
  if (s.command == "tap") {
    // The word form is tested before the coordinates, because "item" would otherwise fail as a
    // number.
    if (s.args[0] == "item") return ToInt(s.args[1], 0, INT_MAX, &v) ? "" : "tap item wants an item number";
    if (!ToInt(s.args[0], -32768, 32767, &v) || !ToInt(s.args[1], -32768, 32767, &v))
      return "tap wants X and Y (whole numbers) or 'item N'";
  } else if (s.command == "key") {
    UINT vk;
    if (!FindKey(s.args[0], &vk)) return "unknown key '" + Shown(s.args[0]) + "'";
  } else if (s.command == "picker" && s.args[0] == "menu") {
  } else if (s.command == "command" || s.command == "menu" || s.command == "picker") {
    // "picker menu" was already accepted by the empty branch above, so the word never reaches this
    // number check.
    if (!ToInt(s.args[0], 0, 0xFFFFFFFFLL, &v)) return s.command + " wants a command number";
  } else if (s.command == "scroll" && s.args[0] == "to") {
    // The table lets scroll have one to three arguments, so the size is tested first; "scroll to"
    // alone would otherwise read past the list.
    if (s.args.size() != 3 || s.args[1] != "item" || !ToInt(s.args[2], 0, INT_MAX, &v))
      return "scroll to wants 'item N'";
  } else if (s.command == "scroll") {
    if (s.args[0] != "down" && s.args[0] != "up") return "scroll wants 'down', 'up' or 'to item N'";
    // The table's maximum of three is there for "to item N"; "scroll down 5 x" passes the table
    // and is stopped here.
    if (s.args.size() > 2) return "wrong number of arguments for 'scroll'";
    if (s.args.size() > 1 && !ToInt(s.args[1], 1, 1000, &v)) return "scroll wants a count from 1 to 1000";
  } else if (s.command == "wait") {
    if (!ToInt(s.args[0], 0, 3600000, &v)) return "wait wants milliseconds (0 to 3600000)";
  } else if (s.command == "capture") {
    if (s.args[0] != "picture" && s.args[0] != "cancel" && s.args[0] != "fail")
      return "capture wants 'picture', 'cancel' or 'fail'";
  } else if (s.command == "expect" || s.command == "reject") {
    // Writing "" counts as one argument, so an empty text passes the table and has to be refused
    // here.
    if (s.args[0].empty()) return s.command + " wants a text";
  } else if (s.command == "selection" && !s.args.empty()) {
    if (!ToInt(s.args[0], 0, INT_MAX, &v)) return "selection wants an item number";
  } else if (s.command == "program" || s.command == "run") {
    if (s.args[0].empty() || s.args[0][0] != '\\') return s.command + " wants a program's device path";
  } else if (s.command == "drag") {
    // With the table's limits of 4 and 64, an even count means 2 to 32 points.
    if (s.args.size() % 2 != 0) return "drag wants pairs of X and Y";
    for (const std::string &a : s.args)
      if (!ToInt(a, -32768, 32767, &v)) return "drag wants X and Y (whole numbers), from the press to the release";
  } else if (s.command == "press" || s.command == "release") {
    if (!ToInt(s.args[0], -32768, 32767, &v) || !ToInt(s.args[1], -32768, 32767, &v))
      return s.command + " wants X and Y (whole numbers)";
  } else if (s.command == "match-screen") {
    std::string bad = CheckPictureName(s.args[0]);
    if (!bad.empty()) return bad;
    // Parsed only so that a bad tolerance is reported while the file is read; the result is
    // discarded.
    Tolerance t;
    if (s.args.size() > 1 && !ParseTolerance(s.args[1], &t, &bad)) return bad;
  } else if (s.command == "set") {
    RegistryValue value;
    std::string bad;
    // Only the third argument is checked. "-" bypasses the value parser, which would take it as
    // plain text.
    if (s.args[2] != "-" && !ParseRegistryValue(s.args[2], &value, &bad)) return "set: " + bad;
  }
  return "";
}

}  // namespace

// Decides between text and a 32-bit number in a fixed order: the sz: prefix, then forms that are
// refused as ambiguous, then plain text, then digits. So sz:10 is the text 10, 10 is the number
// ten, abc is text, and 0x10 is an error. On failure *out stays at its defaults, since the number
// is stored only at the end.
bool ParseRegistryValue(const std::string &v, RegistryValue *out, std::string *error) {
  *out = RegistryValue();
  if (v.rfind("sz:", 0) == 0) {  // text, whatever it looks like
    out->text = v.substr(3);
    return true;
  }
  const bool hex = v.rfind("dword:", 0) == 0;
  // An empty value has no wrong character either, so it is excluded here and ends up as empty
  // text.
  const bool decimal = !v.empty() && v.find_first_not_of("0123456789") == std::string::npos;
  // What looks like a number but is not written as one would silently become
  // text: a sign, or C's 0x.
  const bool signedNumber = v.size() > 1 && (v[0] == '-' || v[0] == '+') &&
                            v.find_first_not_of("0123456789", 1) == std::string::npos;
  const bool cHex = v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X') &&
                    v.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
  if (signedNumber || cHex) {
    // The value is quoted once; the ways to write it repeat it only when it is short.
    const bool shortValue = v.size() <= 24;
    *error = "'" + Shown(v) + "' is neither a number nor meant as text: a REG_DWORD is written as decimal digits " +
             "(0 to 4294967295, no sign) or dword:HEX (" +
             (cHex ? (shortValue ? "dword:" + Shown(v.substr(2)) : std::string("dword:HEX"))
                   : std::string("dword:ffffffff for -1")) +
             "); sz:" + (shortValue ? Shown(v) : std::string("TEXT")) + " sets the text";
    return false;
  }
  // Near misses such as 0xyz or -5a also land here and become text.
  if (!hex && !decimal) {
    out->text = v;
    return true;
  }
  const std::string digits = hex ? v.substr(6) : v;
  uint64_t n = 0;
  bool fits = !digits.empty();
  for (char c : digits) {
    // Letters count as digits only after dword:. A plain decimal was checked above, so -1 can come
    // up only for the hexadecimal form.
    int d = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                         : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) {
      *error = "'" + Shown(v) + "' is not a number (dword: wants hexadecimal digits)";
      return false;
    }
    n = n * (hex ? 16 : 10) + uint64_t(d);
    // 4294967296 is one too many: 429496729 * 10 + 6 exceeds the limit at the last digit. Clamping
    // n keeps it from wrapping however many digits follow, and fits is never set back. The loop
    // goes on so that a later bad digit is still reported as such.
    if (n > 0xFFFFFFFFull) fits = false, n = 0x100000000ull;
  }
  // Only a bare "dword:" gets here; testing it before fits gives the message about digits rather
  // than the one about size.
  if (digits.empty()) {
    *error = "'" + Shown(v) + "' is not a number (dword: wants hexadecimal digits)";
    return false;
  }
  if (!fits) {
    *error = "'" + Shown(v) + "' does not fit a 32-bit value (" + (hex ? "at most dword:ffffffff" : "at most 4294967295") + ")";
    return false;
  }
  out->isDword = true;
  out->dword = DWORD(n);
  return true;
}

std::string StepText(const Step &step) {
  std::string line = step.command;
  for (const std::string &a : step.args) {
    // An empty argument must be written as "" or it would vanish when the line is split again; a
    // space, tab or # would split or cut the word.
    bool quote = a.empty() || a.find_first_of(" \t#") != std::string::npos;
    line += " " + (quote ? "\"" + a + "\"" : a);
  }
  return line;
}

// Stops at the first error, leaving the steps parsed so far in *script, so the steps are complete
// only when it returns true.
bool ParseScript(const std::string &name, const std::string &text, Script *script, std::string *error) {
  script->name = name;
  script->steps.clear();
  size_t start = 0;
  // A UTF-8 byte-order mark is not part of the first line.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
  // Blank and comment lines are counted too, so the number matches what an editor shows.
  int number = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text; start then moves past the size
    // and ends the loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    // Checked before splitting; the reported column counts bytes from 1.
    size_t nul = line.find('\0');
    if (nul != std::string::npos) {
      *error = Where(name, number) + "a NUL byte at column " + std::to_string(nul + 1) +
               " (a scenario is UTF-8 text)";
      return false;
    }
    std::vector<std::string> words;
    if (!Split(line, &words)) {
      *error = Where(name, number) + "unterminated quote";
      return false;
    }
    if (words.empty()) continue;
    Step s;
    s.line = number;
    s.command = words[0];
    s.args.assign(words.begin() + 1, words.end());
    const Syntax *syntax = nullptr;
    for (const Syntax &k : kSyntax)
      if (s.command == k.command) syntax = &k;
    if (!syntax) {
      *error = Where(name, number) + "unknown command '" + Shown(s.command) + "'";
      return false;
    }
    // Has to come before CheckArgs, which indexes the arguments without testing most counts again.
    if (int(s.args.size()) < syntax->minArgs || int(s.args.size()) > syntax->maxArgs) {
      *error = Where(name, number) + "wrong number of arguments for '" + s.command + "'";
      return false;
    }
    std::string bad = CheckArgs(s);
    if (!bad.empty()) {
      *error = Where(name, number) + bad;
      return false;
    }
    script->steps.push_back(std::move(s));
  }
  return true;
}

// Both platform branches refuse anything but a regular file, check its size and fill bytes; the
// encoding check and the parsing after them are shared.
bool LoadScript(const std::string &path, Script *script, std::string *error) {
  // Only a regular file, and one of a scenario's size: a device, a FIFO or a
  // folder given as the scenario is named, never read on and on or waited on.
#ifdef _WIN32
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    *error = path + ": cannot read the scenario: " + (ec ? ec.message() : std::string("No such file or directory"));
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    *error = path + ": " + (std::filesystem::is_directory(status) ? "is a folder" : "is not a regular file") +
             ", not a scenario file";
    return false;
  }
  const uintmax_t size = std::filesystem::file_size(path, ec);
  // When the size cannot be had, reading goes on, and the loop below enforces the same limit.
  if (!ec && size > kMaxScenarioBytes) {
    *error = path + ": the scenario has " + std::to_string(size) + " bytes; at most " +
             std::to_string(kMaxScenarioBytes) + " are read";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot read the scenario";
    return false;
  }
  std::string bytes;
  char buf[65536];
  // The last, partial read sets the stream's fail state but still delivers bytes, hence the gcount
  // test: 70000 bytes arrive as 65536 and then 4464.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    bytes.append(buf, static_cast<size_t>(in.gcount()));
    if (bytes.size() > kMaxScenarioBytes) {
      *error = path + ": the scenario grew past " + std::to_string(kMaxScenarioBytes) + " bytes while it was read";
      return false;
    }
  }
#else
  // Without O_NONBLOCK, opening a named pipe that has no writer would block before its type could
  // be checked. O_CLOEXEC keeps the descriptor out of programs started by exec.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": cannot read the scenario: " + std::strerror(errno);
    return false;
  }
  struct stat st;
  const char *kind = nullptr;
  // Looks at the open descriptor rather than the path, so the file checked is the very one that is
  // read.
  if (::fstat(fd, &st) != 0) kind = "cannot be looked at";
  else if (S_ISDIR(st.st_mode)) kind = "is a folder";
  else if (S_ISFIFO(st.st_mode)) kind = "is a named pipe";
  else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) kind = "is a device";
  else if (S_ISSOCK(st.st_mode)) kind = "is a socket";
  else if (!S_ISREG(st.st_mode)) kind = "is not a regular file";
  if (kind) {
    ::close(fd);
    *error = path + ": " + kind + ", not a scenario file";
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxScenarioBytes) {
    ::close(fd);
    *error = path + ": the scenario has " + std::to_string(st.st_size) + " bytes; at most " +
             std::to_string(kMaxScenarioBytes) + " are read";
    return false;
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal that interrupts the read is no error; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    // The message is built before close, which may change errno.
    if (n < 0) {
      *error = path + ": cannot read the scenario: " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
    // The size seen earlier may be outdated if the file is still being written, so the limit is
    // applied to what was really read; at most one buffer too much is held.
    if (bytes.size() > kMaxScenarioBytes) {
      *error = path + ": the scenario grew past " + std::to_string(kMaxScenarioBytes) + " bytes while it was read";
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
#endif
  // UTF-16, with its byte-order mark or without (a NUL beside most ASCII
  // characters of the first line), is named rather than read as garbage.
  const char *utf16 = nullptr;
  // Compare copes with files shorter than two bytes, which simply do not match. Without a mark,
  // "ta" in UTF-16LE is 74 00 61 00, the pattern tested below; those tests index four bytes and so
  // check the size first.
  if (bytes.compare(0, 2, "\xFF\xFE") == 0) utf16 = "UTF-16LE";
  else if (bytes.compare(0, 2, "\xFE\xFF") == 0) utf16 = "UTF-16BE";
  else if (bytes.size() >= 4 && bytes[0] != 0 && bytes[1] == 0 && bytes[2] != 0 && bytes[3] == 0)
    utf16 = "UTF-16LE (without a byte-order mark)";
  else if (bytes.size() >= 4 && bytes[0] == 0 && bytes[1] != 0 && bytes[2] == 0 && bytes[3] != 0)
    utf16 = "UTF-16BE (without a byte-order mark)";
  if (utf16) {
    *error = path + ": the scenario is " + utf16 + "; save it as UTF-8";
    return false;
  }
  // The path becomes the script's name and thus the start of each parse error.
  return ParseScript(path, bytes, script, error);
}

}  // namespace scenario
