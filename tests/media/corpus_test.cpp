// Real GIF files: every file of the shared corpus gives the verdict that its
// truth.tsv row expects, plain and protected, in this process and through
// gifcheck; the fuzzing regression cases give theirs.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "MediaDevice.h"
#include "GifDetect.h"

using namespace mediatest;
namespace fs = std::filesystem;

namespace {

// The animated field is compared with the BOOL verdict and also summed, so it has to be 0 or 1.
struct TruthRow {
  std::string file;
  int animated;
  std::string note;
};

// Takes the file name from column 0, the verdict from column 3 and the note from column 6 if the
// row has one. A verdict that is not a number makes stoi throw.
std::vector<TruthRow> LoadTruth(const fs::path &dir) {
  std::vector<TruthRow> rows;
  std::ifstream in(dir / "truth.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    // Blank or short lines have no verdict column and are passed over.
    if (cols.size() < 4) continue;
    rows.push_back({cols[0], std::stoi(cols[3]), cols.size() > 6 ? cols[6] : ""});
  }
  return rows;
}

// Runs a command; returns its exit status and standard output.
int RunCommand(const std::string &command, std::string *out) {
  // popen hands the command to a shell, which is why arguments go through Quote and why callers
  // can add "2>/dev/null". Only standard output is captured.
  FILE *p = popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  size_t n;
  out->clear();
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  int status = pclose(p);
  // A command ended by a signal gives -1, which no normal exit status can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Inside single quotes the shell takes everything literally except the quote itself, so that one
// is closed, escaped and reopened: it's becomes 'it'\''s'.
std::string Quote(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Writes the high half of each byte first and keeps leading zeros, so 0x07 gives "07" and the
// length is always twice the key's.
std::string KeyHex(const norvadrm::Key &key) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : key) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

class GifCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = BuiltFile("corpus");
    // An absent corpus skips the tests, but a corpus whose table yields 300 rows or fewer fails
    // them, so a badly read table cannot pass with little checked.
    if (!fs::is_regular_file(dir_ / "truth.tsv")) GTEST_SKIP() << "no GIF corpus at " << dir_;
    rows_ = LoadTruth(dir_);
    ASSERT_GT(rows_.size(), 300u);
  }
  fs::path dir_;
  std::vector<TruthRow> rows_;
};

}  // namespace

TEST_F(GifCorpus, EveryFileGivesItsWalkVerdictPlainAndProtected) {
  int animated = 0;
  for (const TruthRow &row : rows_) {
    SCOPED_TRACE(row.file + "  " + row.note);
    Bytes content = ReadHostFile(dir_ / row.file);
    // ReadHostFile returns no bytes both for an empty file and for one it cannot open; the size on
    // disk tells the two apart.
    ASSERT_FALSE(content.empty() && fs::file_size(dir_ / row.file) != 0);
    // Each row reuses the same two device names, and PutFile overwrites the content of the row
    // before.
    EXPECT_EQ(IsAnimatedGifFile(PutFile("corpus.gif", content).c_str()), row.animated);
    EXPECT_EQ(IsAnimatedGifFile(PutProtectedFile("corpus.p.gif", content).c_str()), row.animated);
    animated += row.animated;
  }
  // Makes sure the corpus exercises the animated verdict as well, not just still images.
  EXPECT_GT(animated, 50);
}

TEST_F(GifCorpus, GifcheckPrintsTheSameVerdicts) {
  // Plain files straight from the corpus, and protected copies of them.
  const fs::path work = DeviceRoot() / "gifcheck-work";
  fs::create_directories(work);
  std::string plainArgs, protArgs;
  std::map<std::string, int> expected;
  for (const TruthRow &row : rows_) {
    std::string plain = (dir_ / row.file).string();
    std::string prot = (work / (row.file + ".drm")).string();
    Bytes file = norvadrm::Protect(DeviceKey(), ReadHostFile(plain));
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before gifcheck runs.
    std::ofstream(prot, std::ios::binary).write(reinterpret_cast<const char *>(file.data()), long(file.size()));
    plainArgs += " " + Quote(plain);
    protArgs += " " + Quote(prot);
    expected[plain] = row.animated;
    expected[prot] = row.animated;
  }
  // Two runs: the plain files without a key, then the protected copies with the device key ahead
  // of the paths.
  for (const std::string &args : {plainArgs, " --key " + KeyHex(DeviceKey()) + protArgs}) {
    std::string out;
    ASSERT_EQ(RunCommand(Quote(BuiltFile("gifcheck").string()) + args, &out), 0);
    std::stringstream ss(out);
    std::string line;
    size_t lines = 0;
    while (std::getline(ss, line)) {
      ASSERT_GE(line.size(), 3u);
      ASSERT_EQ(line[1], '\t') << line;
      // A line is the verdict digit, a tab and the path, so "1\t/x/a.gif" gives 1 and "/x/a.gif".
      std::string path = line.substr(2);
      // Asked before expected[path] is read, because that operator would add an unknown path with
      // verdict 0.
      ASSERT_TRUE(expected.count(path)) << line;
      EXPECT_EQ(line[0] - '0', expected[path]) << path;
      ++lines;
    }
    // Catches files that gifcheck left out, which the checks on each printed line cannot notice.
    EXPECT_EQ(lines, rows_.size());
  }
  fs::remove_all(work);
}

TEST(Gifcheck, UsageErrorsAndUnreadableFiles) {
  const std::string tool = Quote(BuiltFile("gifcheck").string());
  std::string out;
  EXPECT_EQ(RunCommand(tool + " 2>&1", &out), 2);
  EXPECT_NE(out.find("gifcheck: no files given\nusage: gifcheck"), std::string::npos) << out;
  EXPECT_EQ(RunCommand(tool + " --bogus x 2>&1", &out), 2);
  EXPECT_NE(out.find("gifcheck: unknown option '--bogus'"), std::string::npos) << out;
  // --help is the usage on standard output.
  EXPECT_EQ(RunCommand(tool + " --help 2>/dev/null", &out), 0);
  for (const char *option : {"usage: gifcheck", "--key HEX", "--keyfile FILE"})
    EXPECT_NE(out.find(option), std::string::npos) << option << "\n" << out;
  // A file that cannot be read has no verdict: it is named with the reason,
  // the others are tested, and the status says not all were.
  const fs::path dir = DeviceRoot() / "gifcheck-unreadable";
  fs::create_directories(dir / "folder.gif");
  const std::string still = (dir / "still.gif").string();
  std::ofstream(still, std::ios::binary) << "GIF89a\x01\x00\x01\x00\x00\x00\x00\x3b";
  EXPECT_EQ(RunCommand(tool + " /nonexistent/a.gif " + Quote((dir / "folder.gif").string()) + " " + Quote(still) +
                           " 2>" + Quote((dir / "err").string()),
                       &out),
            1);
  EXPECT_EQ(out, "0\t" + still + "\n");
  std::ifstream err(dir / "err");
  const std::string errors((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_NE(errors.find("gifcheck: /nonexistent/a.gif: cannot read it: No such file or directory"), std::string::npos)
      << errors;
  EXPECT_NE(errors.find("folder.gif: cannot read it: a folder, not a file"), std::string::npos) << errors;
  fs::remove_all(dir);
}

TEST(Gifcheck, TestsFilesInPlaceWhateverTheirNames) {
  // A two-image GIF under names the device can spell, names it cannot (not
  // UTF-8, a backslash), and a link to a file in another folder; the folder
  // itself is read-only and stays as it was.
  const std::string gif("GIF89a\x01\x00\x01\x00\x00\x00\x00"
                        "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00"
                        "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                        43);
  const fs::path base = DeviceRoot() / "gifcheck-names";
  fs::create_directories(base / "in");
  fs::create_directories(base / "other");
  const std::vector<std::string> names = {"a.gif", "B \xC3\xA9t\xC3\xA9.GIF", "bad\xFF.gif", "c\\d.gif"};
  for (const std::string &n : names) std::ofstream(base / "in" / n, std::ios::binary) << gif;
  std::ofstream(base / "in" / "still.gif", std::ios::binary) << gif.substr(0, 25) << "\x3b";
  std::ofstream(base / "other" / "real.gif", std::ios::binary) << gif;
  fs::create_symlink("../other/real.gif", base / "in" / "link.gif");
  // Write permission goes only after the files and the link are in place, since creating them
  // needs it.
  fs::permissions(base / "in", fs::perms::owner_read | fs::perms::owner_exec);
  std::string args, expected;
  for (const std::string &n : {names[0], names[1], names[2], names[3], std::string("link.gif"), std::string("still.gif")}) {
    const std::string path = (base / "in" / n).string();
    args += " " + Quote(path);
    // Built in argument order and compared as one string, so the order of the output lines is
    // checked along with the verdicts.
    expected += (n == "still.gif" ? "0\t" : "1\t") + path + "\n";
  }
  std::string out;
  EXPECT_EQ(RunCommand(Quote(BuiltFile("gifcheck").string()) + args, &out), 0);
  EXPECT_EQ(out, expected);
  size_t entries = 0;
  for (auto it = fs::directory_iterator(base / "in"); it != fs::directory_iterator(); ++it) ++entries;
  // Four named files, still.gif and link.gif make six; any other count means an entry was added or
  // removed.
  EXPECT_EQ(entries, 6u);
  // Removing the entries needs write permission on their folder, so it is restored before the
  // clean-up.
  fs::permissions(base / "in", fs::perms::owner_all);
  fs::remove_all(base);
}

// drmtool's round trip, and its refusals, on host files.
TEST(Drmtool, ProtectsUnprotectsAndRefuses) {
  const fs::path work = DeviceRoot() / "drmtool-work";
  fs::create_directories(work);
  const Bytes content = RandomBytes(40000, 11);
  const std::string in = (work / "in.bin").string(), prot = (work / "p.drm").string(),
                    back = (work / "back.bin").string(), keyFile = (work / "key").string();
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char *>(content.data()), long(content.size()));
  // The key file ends in a newline, which the tool has to accept.
  std::ofstream(keyFile) << KeyHex(DeviceKey()) << "\n";
  const std::string tool = Quote(BuiltFile("drmtool").string());
  std::string out;
  ASSERT_EQ(RunCommand(tool + " protect --keyfile " + Quote(keyFile) + " " + Quote(in) + " " + Quote(prot), &out), 0);
  EXPECT_TRUE(norvadrm::HasMagic(ReadHostFile(prot).data(), ReadHostFile(prot).size()));
  // Protecting used the key file and this uses the key on the command line, so the round trip also
  // shows that both forms give the same key.
  ASSERT_EQ(RunCommand(tool + " unprotect --key " + KeyHex(DeviceKey()) + " " + Quote(prot) + " " + Quote(back), &out), 0);
  EXPECT_EQ(ReadHostFile(back), content);
  EXPECT_EQ(RunCommand(tool + " info --keyfile " + Quote(keyFile) + " " + Quote(prot), &out), 0);
  EXPECT_NE(out.find("content length 40000"), std::string::npos) << out;
  EXPECT_EQ(out.find(KeyHex(DeviceKey())), std::string::npos) << "the key is never printed";
  // Another key, a damaged copy, a plain file, bad usage.
  EXPECT_EQ(RunCommand(tool + " unprotect --key " + KeyHex(ForeignKey()) + " " + Quote(prot) + " " + Quote(back) +
                    " 2>/dev/null",
                &out),
            1);
  // Flips one bit in the middle of the protected file and writes it back over the original;
  // unprotect must then refuse it even with the right key.
  Bytes damaged = ReadHostFile(prot);
  damaged[damaged.size() / 2] ^= 0x80;
  std::ofstream(prot, std::ios::binary).write(reinterpret_cast<const char *>(damaged.data()), long(damaged.size()));
  EXPECT_EQ(RunCommand(tool + " unprotect --keyfile " + Quote(keyFile) + " " + Quote(prot) + " " + Quote(back) +
                    " 2>/dev/null",
                &out),
            1);
  // Status 1 is a refusal of the input, here a file that is not protected; status 2 below is for
  // bad usage.
  EXPECT_EQ(RunCommand(tool + " info " + Quote(in), &out), 1);
  EXPECT_EQ(RunCommand(tool + " protect " + Quote(in) + " " + Quote(prot) + " 2>/dev/null", &out), 2);
  // "0011" spells only two bytes, too short for a key.
  EXPECT_EQ(RunCommand(tool + " protect --key 0011 " + Quote(in) + " " + Quote(prot) + " 2>/dev/null", &out), 2);
  fs::remove_all(work);
}

TEST(FuzzRegressions, EachCaseGivesItsVerdictPlainAndProtected) {
  // Files are named "v<verdict>-<what>"; see fuzz/regressions/README.md.
  const fs::path dir = BuiltFile("regressions");
  size_t count = 0;
  for (const auto &entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Other names, such as a readme, are skipped; in "v1-name" the character at index 1 is the
    // verdict.
    if (name.size() < 3 || name[0] != 'v' || name[2] != '-') continue;
    SCOPED_TRACE(name);
    Bytes content = ReadHostFile(entry.path());
    const BOOL want = name[1] == '1';
    EXPECT_EQ(IsAnimatedGifFile(PutFile("regression.gif", content).c_str()), want);
    EXPECT_EQ(IsAnimatedGifFile(PutProtectedFile("regression.p.gif", content).c_str()), want);
    ++count;
  }
  // Without this the test would pass when the folder held no file with a matching name.
  EXPECT_GT(count, 0u);
}
