// Registry files read, written back and merged for the device's runner
// (cesim/host.h): a file checked and exported as the device would save it,
// and what a new image adds to a kept device's registry.
#include "registry/registry_internal.h"

#include "cesim/registry.h"

namespace cesim {
namespace host {

using registry::Key;
using registry::Value;

bool ParseRegistryFile(const std::string &bytes, const std::string &label, std::string *exported,
                       std::string *error) {
  registry::Roots roots;
  for (int i = 0; i < registry::kRootCount; ++i) {
    roots[i] = std::make_shared<Key>();
    roots[i]->name = registry::RootName(i);
  }
  std::string why;
  bool ok = registry::ImportRegFile(bytes, label, roots, &why);
  if (ok && exported) *exported = registry::ExportRegFile(roots, nullptr);
  if (!ok && error) *error = why;
  for (auto &root : roots) registry::FreeTree(std::move(root));
  return ok;
}

namespace {

std::string Utf8Path(const std::vector<const Key *> &path) {
  std::u16string p;
  for (const Key *k : path) {
    if (!p.empty()) p += u'\\';
    p += k->name;
  }
  return Utf16ToUtf8(p);
}

// Adds to `into` what `image` has and `seen` (the image as it was when `into`
// was last brought up to date; may be empty) does not, where `into` lacks it:
// keys, and values by name.  Nothing that `into` holds is changed.
void AddNewKeys(Key *into, const Key *image, const Key *seen, std::vector<std::string> *added) {
  struct Item {
    Key *into;
    const Key *image;
    const Key *seen;
    std::vector<const Key *> path;
    bool made;  // made here: its values are not listed one by one
  };
  std::vector<Item> todo{{into, image, seen, {image}, false}};
  while (!todo.empty()) {
    Item it = std::move(todo.back());
    todo.pop_back();
    for (const Value &v : it.image->values) {
      if (!v.live) continue;
      Key *seenKey = const_cast<Key *>(it.seen);
      if (seenKey && registry::FindValue(seenKey, v.name)) continue;  // offered before
      if (registry::FindValue(it.into, v.name)) continue;              // the device has its own
      registry::SetValue(it.into, v.name, v.type, v.data.data(), v.data.size());
      if (!it.made) added->push_back(Utf8Path(it.path) + " \"" + Utf16ToUtf8(v.name) + "\"");
    }
    for (const auto &entry : it.image->children) {
      const Key *child = entry.second.get();
      const Key *seenChild = nullptr;
      if (it.seen) {
        auto s2 = it.seen->children.find(entry.first);
        if (s2 != it.seen->children.end()) seenChild = s2->second.get();
      }
      std::vector<const Key *> path = it.path;
      path.push_back(child);
      Key *have = registry::FindChild(it.into, child->name);
      bool made = false;
      if (!have) {
        if (seenChild) continue;  // offered before and removed on the device since
        have = registry::CreateChild(it.into, child->name, nullptr);
        made = true;
        if (!it.made) added->push_back(Utf8Path(path));
      }
      todo.push_back({have, child, seenChild, std::move(path), made});
    }
  }
}

}  // namespace

bool MergeRegistryFiles(const RegistryFileBytes &kept, const RegistryFileBytes &image,
                        const RegistryFileBytes *seen, std::string *merged, std::vector<std::string> *added,
                        std::string *error) {
  registry::Roots roots[3];
  for (auto &set : roots)
    for (int i = 0; i < registry::kRootCount; ++i) {
      set[i] = std::make_shared<Key>();
      set[i]->name = registry::RootName(i);
    }
  std::string why;
  bool ok = registry::ImportRegFile(kept.bytes, kept.label, roots[0], &why) &&
            registry::ImportRegFile(image.bytes, image.label, roots[1], &why) &&
            (!seen || registry::ImportRegFile(seen->bytes, seen->label, roots[2], &why));
  std::vector<std::string> list;
  if (ok) {
    for (int i = 0; i < registry::kRootCount; ++i)
      AddNewKeys(roots[0][i].get(), roots[1][i].get(), seen ? roots[2][i].get() : nullptr, &list);
    if (merged) *merged = list.empty() ? kept.bytes : registry::ExportRegFile(roots[0], nullptr);
    if (added) *added = std::move(list);
  }
  if (!ok && error) *error = why;
  for (auto &set : roots)
    for (auto &root : set) registry::FreeTree(std::move(root));
  return ok;
}

}  // namespace host
}  // namespace cesim
