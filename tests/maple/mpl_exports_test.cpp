// torvel_mpl.so exports exactly the names of its list
// (tests/maple/torvel_mpl_exports.txt), each resolving; it needs the core
// library, GMP, MPFR, MPFI and maplec, and not FLINT.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>
#include <set>
#include <string>

namespace {

// Blank lines and lines starting with # are skipped, and a repeated name fails the test. If the
// file can't be opened the set is empty, which the size check in ExactlyTheList catches.
std::set<std::string> listed() {
  std::set<std::string> names;
  std::ifstream in(SARN_MPL_EXPORTS);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') EXPECT_TRUE(names.insert(line).second) << "listed twice: " << line;
  return names;
}

// The lines of a command's output.
std::set<std::string> lines_of(const std::string &cmd) {
  std::set<std::string> out;
  FILE *p = popen(cmd.c_str(), "r");
  char buf[4096];
  // A failed popen gives an empty set. fgets keeps the newline, so it is stripped below to let
  // entries match plain names.
  while (p && fgets(buf, sizeof buf, p)) {
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    out.insert(s);
  }
  if (p) pclose(p);
  return out;
}

TEST(MplExports, ExactlyTheList) {
  const std::set<std::string> names = listed();
  ASSERT_GT(names.size(), 40u);
  // nm prints address, type and name for a defined symbol, so the third column of "0000 T vk_free"
  // is "vk_free".
  const std::set<std::string> dyn =
      lines_of(std::string("nm -D --defined-only ") + SARN_MPL_PLUGIN + " | awk '{print $3}'");
  // Sanitizer builds and the linker add these symbols themselves. rfind at position 0 can match
  // only at the start, so it tests a prefix.
  auto tooling = [](const std::string &n) {
    for (const char *p : {"_init", "_fini", "__odr_asan", "__asan", "__ubsan", "__tsan", "__sanitizer"})
      if (n.rfind(p, 0) == 0) return true;
    return false;
  };
  for (const std::string &n : dyn)
    if (!names.count(n) && !tooling(n)) ADD_FAILURE() << "unlisted export " << n;
  for (const std::string &n : names) EXPECT_TRUE(dyn.count(n)) << "not exported: " << n;
  for (const std::string &n : names) EXPECT_EQ(n.rfind("vk_", 0), 0u) << n;
}

TEST(MplExports, EveryListedNameResolves) {
  // Resolving needs the plug-in loaded with maplec: the stand-in first, as
  // Maple has its own in the process.
  void *maplec = dlopen(SARN_MAPLEC_LIB, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(maplec, nullptr) << dlerror();
  // RTLD_NOW binds every function at load, so an unresolved one fails here, not at its first call.
  void *lib = dlopen(SARN_MPL_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const std::string &n : listed()) EXPECT_NE(dlsym(lib, n.c_str()), nullptr) << n;
}

TEST(MplExports, NeededLibraries) {
  // sed keeps just the bracketed name of each NEEDED entry, such as libgmp.so.10. Only direct
  // dependencies appear there.
  const std::set<std::string> needed =
      lines_of(std::string("readelf -d ") + SARN_MPL_PLUGIN + " | sed -n 's/.*(NEEDED).*\\[\\(.*\\)\\]$/\\1/p'");
  for (const char *n : {"libtorvel-sarn.so", "libmaplec.so"}) EXPECT_TRUE(needed.count(n)) << n;
  // These names may carry a version suffix, so a prefix is matched.
  for (const char *prefix : {"libgmp.so", "libmpfr.so", "libmpfi.so"}) {
    bool found = false;
    for (const std::string &n : needed) found |= n.rfind(prefix, 0) == 0;
    EXPECT_TRUE(found) << prefix;
  }
  for (const std::string &n : needed) {
    EXPECT_EQ(n.find("flint"), std::string::npos) << n;
    EXPECT_EQ(n.find("libstdc++"), std::string::npos) << n;
  }
}

}  // namespace
