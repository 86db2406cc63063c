// libFuzzer target: arbitrary bytes as a device's registry file.  What the
// reader accepts is written out again, and that text must read back to the
// very same tree (names, types and bytes of every key and value) and write out
// to the very same text.
#include "registry/registry_internal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using cesim::registry::Key;
using cesim::registry::Roots;

void Fresh(Roots &roots) {
  for (int i = 0; i < cesim::registry::kRootCount; ++i) {
    roots[i] = std::make_shared<Key>();
    roots[i]->name = cesim::registry::RootName(i);
  }
}

// Walks both trees side by side (with a stack, so that deep trees do not
// overflow this check's own stack).
bool SameTree(const Key &a, const Key &b) {
  std::vector<std::pair<const Key *, const Key *>> todo = {{&a, &b}};
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    if (x->name != y->name || x->values.size() != y->values.size() || x->children.size() != y->children.size())
      return false;
    for (size_t i = 0; i < x->values.size(); ++i) {
      const auto &v = x->values[i], &w = y->values[i];
      if (v.name != w.name || v.type != w.type || v.data != w.data) return false;
    }
    auto i = x->children.begin();
    auto j = y->children.begin();
    for (; i != x->children.end(); ++i, ++j) {
      if (i->first != j->first) return false;
      todo.push_back({i->second.get(), j->second.get()});
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  Roots first;
  Fresh(first);
  std::string error;
  if (!cesim::registry::ImportRegFile(bytes, "fuzz.reg", first, &error)) {
    if (error.rfind("fuzz.reg", 0) != 0) {
      std::fprintf(stderr, "an error that does not name the file: %s\n", error.c_str());
      std::abort();
    }
    return 0;
  }
  std::vector<std::string> skipped;
  const std::string text = cesim::registry::ExportRegFile(first, &skipped);
  Roots second;
  Fresh(second);
  if (!cesim::registry::ImportRegFile(text, "saved.reg", second, &error)) {
    std::fprintf(stderr, "the saved registry does not read back: %s\n", error.c_str());
    std::abort();
  }
  // The reader refuses names the writer could not save, so nothing is left
  // out and the trees are the same.
  if (!skipped.empty()) {
    std::fprintf(stderr, "the reader took a name the save leaves out: %s\n", skipped[0].c_str());
    std::abort();
  }
  for (int i = 0; i < cesim::registry::kRootCount; ++i) {
    if (!SameTree(*first[i], *second[i])) {
      std::fprintf(stderr, "the saved registry reads back different (root %d)\n", i);
      std::abort();
    }
  }
  std::vector<std::string> again;
  if (cesim::registry::ExportRegFile(second, &again) != text || !again.empty()) {
    std::fprintf(stderr, "the saved registry does not save to the same text\n");
    std::abort();
  }
  return 0;
}
