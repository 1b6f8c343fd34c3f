// The shared library exports exactly the names of the committed lists
// (tests/exports/*.txt, one per unit): every listed name resolves with dlsym,
// and no other name is in the dynamic table.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

std::set<std::string> listed() {
  std::set<std::string> names;
  for (const auto &f : std::filesystem::directory_iterator(SARN_EXPORT_LISTS)) {
    if (f.path().extension() != ".txt") continue;
    std::ifstream in(f.path());
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      EXPECT_TRUE(names.insert(line).second) << "listed twice: " << line;
    }
  }
  return names;
}

std::set<std::string> exported() {
  std::set<std::string> names;
  std::string cmd = std::string("nm -D --defined-only ") + SARN_SHARED_LIB;
  FILE *p = popen(cmd.c_str(), "r");
  char line[4096];
  while (p && fgets(line, sizeof line, p)) {
    char addr[64], type[8], name[4000];
    if (sscanf(line, "%63s %7s %3999s", addr, type, name) == 3) names.insert(name);
  }
  if (p) pclose(p);
  return names;
}

TEST(Exports, EveryListedNameResolves) {
  std::set<std::string> names = listed();
  ASSERT_GT(names.size(), 0u);
  void *lib = dlopen(SARN_SHARED_LIB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const std::string &n : names) EXPECT_NE(dlsym(lib, n.c_str()), nullptr) << n;
  dlclose(lib);
}

TEST(Exports, NothingElseIsExported) {
  std::set<std::string> names = listed();
  std::set<std::string> dyn = exported();
  ASSERT_GT(dyn.size(), 0u);
  auto tooling = [](const std::string &n) {
    // _init/_fini of the platform, and what a sanitizer build adds.
    for (const char *p : {"_init", "_fini", "__odr_asan", "__asan", "__ubsan", "__tsan", "__sanitizer"})
      if (n.rfind(p, 0) == 0) return true;
    return false;
  };
  for (const std::string &n : dyn)
    if (!names.count(n) && !tooling(n)) ADD_FAILURE() << "unlisted export " << n;
}

}  // namespace
