// The shared library exports exactly the names of the committed lists
// (tests/exports/*.txt, one per unit): every listed name resolves with dlsym,
// and no other name is in the dynamic table.  The committed API index
// (docs/api-index.txt) names every listed name with the public header that
// declares it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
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

struct CheckRun {
  int status;
  std::string out;
};

// Runs tools/api_index.sh --check, on the committed index or on another file.
CheckRun check_index(const std::string &index) {
  std::string cmd = std::string("cd '") + SARN_SOURCE_DIR + "' && SARN_CPPFLAGS='" + SARN_INDEX_CPPFLAGS + "'";
  if (!index.empty()) cmd += " SARN_API_INDEX='" + index + "'";
  cmd += " bash tools/api_index.sh --check 2>&1";
  CheckRun r{-1, ""};
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (fgets(buf, sizeof buf, p)) r.out += buf;
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(Exports, ApiIndexNamesEveryExportWithItsHeader) {
  CheckRun r = check_index("");
  EXPECT_EQ(r.status, 0) << r.out << "docs/api-index.txt is stale; regenerate it with: bash tools/api_index.sh";
}

// The check is not vacuous: a copy of the index that lost a data export and
// moved a macro-generated name to another header is refused, with both names
// and the command that regenerates it in the message.
TEST(Exports, ApiIndexCheckRefusesAStaleIndex) {
  std::ifstream in(std::string(SARN_SOURCE_DIR) + "/docs/api-index.txt");
  ASSERT_TRUE(in.good());
  std::string stale = ::testing::TempDir() + "api-index-stale.txt";
  std::ofstream out(stale);
  std::string line;
  bool dropped = false, moved = false;
  while (std::getline(in, line)) {
    if (line.rfind("SARN_NB_THREADS ", 0) == 0) {
      dropped = true;
      continue;
    }
    size_t at = line.find(" poly/dup.h ");
    if (line.rfind("dup_bz_mul_school ", 0) == 0 && at != std::string::npos) {
      line.replace(at, 12, " poly/dup_bz.h ");
      moved = true;
    }
    out << line << "\n";
  }
  out.close();
  ASSERT_TRUE(dropped && moved) << "the index lacks SARN_NB_THREADS or dup_bz_mul_school in poly/dup.h";
  CheckRun r = check_index(stale);
  std::remove(stale.c_str());
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("SARN_NB_THREADS"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("dup_bz_mul_school poly/dup_bz.h"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("bash tools/api_index.sh"), std::string::npos) << r.out;
}

}  // namespace
