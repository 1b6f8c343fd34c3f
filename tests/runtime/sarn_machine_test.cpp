// The processor topology, the thread count, the memory budget and the
// process memory queries.
#include "runtime/sarn_machine_impl.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/sarn_init.h"
#include "runtime/sarn_pool.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Checks how the thread count and the memory figures are derived from the environment, the
// affinity mask and the system's files. The topology, meminfo and cgroup readers take their paths
// as arguments, so a fixture can feed them a small tree in a temporary directory. The thread count
// and the budget from the environment are settled once per process, so each table row runs in its
// own child, which prints the result to stderr for the parent to match. The expected automatic
// count is worked out from the real machine, with the same cap of 64.
int automatic_count() {
  int n = sarn_perf_cores();
  return n > 64 ? 64 : n;
}

// The count the one-time initialisation computes, in a fresh child.
void count_with(const char *nb, const char *omp) {
  // Null unsets the variable, which is not the same as an empty value: with OMP_NUM_THREADS at
  // "2", an unset SARN_NB_THREADS gives 2 but an empty one gives the automatic count.
  set_env_or_unset("SARN_NB_THREADS", nb);
  set_env_or_unset("OMP_NUM_THREADS", omp);
  sarn_threads_set_nb(13);  // replaced by the initialisation
  sarn_init_once();
  fprintf(stderr, "count=%d", SARN_NB_THREADS);
  exit(0);
}

// SARN_NB_THREADS decides alone once it is set, even when it reads as 0: "abc" with "2" gives the
// automatic count, not 2. A negative number ends at the cap, so "-3" gives 64.
TEST(InitChild, ThreadCountFromTheEnvironment) {
  fresh_children();
  int automatic = automatic_count();
  struct { const char *nb, *omp; int count; } table[] = {
      {"8", nullptr, 8},          {"8", "2", 8},           {"64", nullptr, 64},
      {"65", nullptr, 64},        {"200", nullptr, 64},     {"-3", nullptr, 64},
      {"1", "5", 1},              {"6 threads", nullptr, 6}, {"0", "2", automatic},
      {"abc", "2", automatic},    {"", "2", automatic},    {nullptr, "2", 2},
      {nullptr, "100", 64},       {nullptr, "zz", automatic}, {nullptr, nullptr, automatic}};
  // The "$" closes the pattern; without it an expected 6 would also accept a printed 64.
  for (auto &c : table)
    EXPECT_EXIT(count_with(c.nb, c.omp), ::testing::ExitedWithCode(0), "count=" + std::to_string(c.count) + "$")
        << (c.nb ? c.nb : "unset") << " / " << (c.omp ? c.omp : "unset");
}

TEST(InitChild, AutomaticCountFollowsTheAffinityMask) {
  fresh_children();
  cpu_set_t all;
  // The first allowed processor is looked up because processor 0 may lie outside this process's
  // mask, and pinning to a forbidden one would fail.
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  int first = 0;
  while (!CPU_ISSET(first, &all)) first++;
  // The mask is narrowed in the child, so the parent keeps its own. Both variables are unset there
  // because either would override the automatic count.
  EXPECT_EXIT(
      {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) exit(2);
        unsetenv("SARN_NB_THREADS");
        unsetenv("OMP_NUM_THREADS");
        fprintf(stderr, "cores=%d count=%d", sarn_perf_cores(), sarn_threads_init());
        exit(0);
      },
      ::testing::ExitedWithCode(0), "cores=1 count=1$");
  EXPECT_GE(sarn_perf_cores(), 1);
  EXPECT_LE(sarn_perf_cores(), CPU_COUNT(&all));
}

// A fake sysfs cpu directory.
class FakeCpus : public ::testing::Test {
 protected:
  // Root of the fake tree, new for each test and removed with all its contents afterwards.
  fs::path dir;
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/sarn_cpus_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  void write(const fs::path &p, const std::string &text) {
    // An ofstream creates the file but not its directories.
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // any reader opens it. Writing a path again replaces its contents, which the cgroup test uses
    // to change a usage.
    std::ofstream(p) << text;
  }
  // One processor: the processors sharing its core, and its capacity (0: none given).
  void cpu(int c, const std::string &core_list, int capacity) {
    fs::path d = dir / ("cpu" + std::to_string(c));
    write(d / "topology" / "core_cpus_list", core_list + "\n");
    if (capacity) write(d / "cpu_capacity", std::to_string(capacity) + "\n");
  }
  // A hybrid machine: four performance cores with two processors each
  // (0-7) and eight single-processor efficiency cores (8-15).
  void hybrid() {
    // Clearing and setting the lowest bit gives both processors of a core: 5 becomes "4-5", and so
    // does 4.
    for (int c = 0; c < 8; c++) cpu(c, std::to_string(c & ~1) + "-" + std::to_string(c | 1), 1024);
    for (int c = 8; c < 16; c++) cpu(c, std::to_string(c), 600);
    write(dir / "online", "0-15\n");
  }
  int count(std::initializer_list<int> cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus) CPU_SET(c, &set);
    return sarn_perf_cores_at(dir.c_str(), &set, sizeof set);
  }
};

// The result is the smaller of two numbers: the machine's performance cores, here 4, and the
// processors in the mask. Which processors the mask names does not matter: 8 to 13 are all
// efficiency cores, yet six allowed processors still give 4.
TEST_F(FakeCpus, PhysicalCoresOfTheHighestClassAtMostTheMask) {
  hybrid();
  EXPECT_EQ(count({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), 4);
  EXPECT_EQ(sarn_perf_cores_at(dir.c_str(), nullptr, 0), 4);  // no mask
  EXPECT_EQ(count({0, 1, 8}), 3);           // three processors allowed
  EXPECT_EQ(count({0, 1}), 2);              // the two threads of one core
  EXPECT_EQ(count({0, 2, 3, 6, 9}), 4);
  EXPECT_EQ(count({8, 9, 10, 11, 12, 13}), 4);  // the performance cores of the machine
  EXPECT_EQ(count({}), 4);                  // an empty mask tells nothing
}

TEST_F(FakeCpus, OneClassWithoutCapacities) {
  // Siblings are listed with a comma here ("0,1"), as a range in the hybrid machine; both forms
  // must parse. Without capacities all six processors form one class of three cores.
  for (int c = 0; c < 6; c++) cpu(c, std::to_string(c & ~1) + "," + std::to_string(c | 1), 0);
  write(dir / "online", "0-5");
  EXPECT_EQ(sarn_perf_cores_at(dir.c_str(), nullptr, 0), 3);
  EXPECT_EQ(count({0, 1, 2}), 3);
  EXPECT_EQ(count({0, 1}), 2);
  // Older kernels only name the thread siblings.
  fs::path legacy = dir / "cpu7" / "topology" / "thread_siblings_list";
  write(legacy, "7\n");
  // Processor 7 has only the older file and the online list has a gap: three pairs and one single
  // core make 4.
  write(dir / "online", "0-5,7");
  EXPECT_EQ(sarn_perf_cores_at(dir.c_str(), nullptr, 0), 4);
}

// A result of 0 means that the topology is unknown.
TEST_F(FakeCpus, UnreadableTopologyTellsNothing) {
  EXPECT_EQ(sarn_perf_cores_at(dir.c_str(), nullptr, 0), 0);  // no "online" file
  write(dir / "online", "0-x\n");
  EXPECT_EQ(sarn_perf_cores_at(dir.c_str(), nullptr, 0), 0);
  write(dir / "online", "0-3,5\n");
  EXPECT_EQ(sarn_perf_cores_at(dir.c_str(), nullptr, 0), 0);  // no processor directories
  // One readable processor is enough: 0 to 3 are online but have no directory, and they are passed
  // over.
  cpu(5, "5", 0);
  EXPECT_EQ(sarn_perf_cores_at(dir.c_str(), nullptr, 0), 1);
  EXPECT_EQ(sarn_perf_cores_at("/nonexistent/cpu", nullptr, 0), 0);
}

// The file counts in units of 1024 bytes. A file without MemAvailable gives 0, as a missing file
// does; MemFree does not stand in for it.
TEST_F(FakeCpus, MemAvailableFromAMeminfoFile) {
  write(dir / "meminfo", "MemTotal:       24682080 kB\nMemFree:  10 kB\nMemAvailable:   1234 kB\nSwapFree: 0 kB\n");
  EXPECT_EQ(sarn_meminfo_available((dir / "meminfo").c_str()), 1234u * 1024);
  write(dir / "old", "MemTotal:       24682080 kB\nMemFree:  10 kB\n");
  EXPECT_EQ(sarn_meminfo_available((dir / "old").c_str()), 0u);
  EXPECT_EQ(sarn_meminfo_available((dir / "none").c_str()), 0u);
}

TEST_F(FakeCpus, RoomUnderTheTightestCgroupLimit) {
  uint64_t room = 0;
  std::string self = (dir / "self_cgroup").string();
  EXPECT_FALSE(sarn_cgroup_room_at(self.c_str(), dir.c_str(), &room));  // no list
  // cgroup v1: the memory hierarchy; the parent's limit is the tighter one.
  write(dir / "self_cgroup", "5:cpu,cpuacct:/job\n4:memory:/job/a\n0::/\n");
  // This group leaves 1000000 - 400000 = 600000 bytes, its parent 800000 - 700000 = 100000. The
  // smaller room wins, so the search must climb past the process's own group.
  write(dir / "memory" / "job" / "a" / "memory.limit_in_bytes", "1000000\n");
  write(dir / "memory" / "job" / "a" / "memory.usage_in_bytes", "400000\n");
  write(dir / "memory" / "job" / "memory.limit_in_bytes", "800000\n");
  write(dir / "memory" / "job" / "memory.usage_in_bytes", "700000\n");
  write(dir / "memory" / "memory.limit_in_bytes", "9223372036854771712\n");  // no limit
  ASSERT_TRUE(sarn_cgroup_room_at(self.c_str(), dir.c_str(), &room));
  EXPECT_EQ(room, 100000u);
  write(dir / "memory" / "job" / "memory.usage_in_bytes", "900000\n");  // over its limit
  ASSERT_TRUE(sarn_cgroup_room_at(self.c_str(), dir.c_str(), &room));
  // Usage above the limit gives a room of 0, still reported as a limit; an unsigned difference
  // would wrap to a huge number.
  EXPECT_EQ(room, 0u);
  // cgroup v2: "max" is no limit.
  write(dir / "self_cgroup", "0::/svc/x\n");
  write(dir / "svc" / "x" / "memory.max", "max\n");
  write(dir / "svc" / "x" / "memory.current", "123\n");
  // The v1 files are still in the tree, but a list with just the "0::" line must not lead to them.
  EXPECT_FALSE(sarn_cgroup_room_at(self.c_str(), dir.c_str(), &room));
  write(dir / "svc" / "memory.max", "5000\n");
  write(dir / "svc" / "memory.current", "1000\n");
  ASSERT_TRUE(sarn_cgroup_room_at(self.c_str(), dir.c_str(), &room));
  EXPECT_EQ(room, 4000u);
}

TEST(Memory, ProcessQueries) {
  uint64_t rss = sarn_rss_bytes();
  EXPECT_GT(rss, 0u);
  // Touching 64 MiB makes them resident.
  const size_t n = (size_t)64 << 20;
  char *p = (char *)malloc(n);
  // One write per 4096 bytes is enough, as a page becomes resident when it is first touched.
  for (size_t i = 0; i < n; i += 4096) p[i] = (char)i;
  EXPECT_GE(sarn_rss_bytes(), rss + (n / 2));
  free(p);
  uint64_t avail = sarn_available_memory();
  EXPECT_GT(avail, 0u);
  long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  EXPECT_LE(avail, (uint64_t)pages * (uint64_t)page);
}

// The budget the first reading gives, in a fresh child.
void budget_with(const char *mb, int64_t set_first) {
  set_env_or_unset("SARN_MEMORY_MB", mb);
  // A negative set_first means that no budget is set by hand; 0 is a real value and is passed on.
  if (set_first >= 0) sarn_set_memory_budget((uint64_t)set_first);
  fprintf(stderr, "budget=%llu", (unsigned long long)sarn_memory_budget());
  setenv("SARN_MEMORY_MB", "77", 1);  // read once only
  fprintf(stderr, " again=%llu", (unsigned long long)sarn_memory_budget());
  exit(0);
}

// The value is in units of 1048576 bytes and may have a fraction, which is cut to whole bytes:
// 0.0001 gives 104.8576, hence 104. Negative, zero and unreadable values give 0. A budget set
// beforehand wins over the variable, so "1.5" with 1234 stays 1234.
TEST(MemoryChild, BudgetFromTheEnvironment) {
  fresh_children();
  struct { const char *mb; int64_t set_first; uint64_t budget; } table[] = {
      {"1.5", -1, 1572864},  {"2", -1, 2097152},  {"0.0001", -1, 104}, {" 3.25MB", -1, 3407872},
      {"16.375", -1, 17170432}, {"13.4375", -1, 14090240}, {"1.9609375", -1, 2056192},
      {"-2", -1, 0},         {"0", -1, 0},        {"abc", -1, 0},      {nullptr, -1, 0},
      {"1.5", 1234, 1234},   {nullptr, 0, 0}};
  for (auto &c : table) {
    std::string b = std::to_string(c.budget);
    EXPECT_EXIT(budget_with(c.mb, c.set_first), ::testing::ExitedWithCode(0), "budget=" + b + " again=" + b + "$")
        << (c.mb ? c.mb : "unset") << " " << c.set_first;
  }
}

// The budget is process-wide, so it is changed in a child. With a budget 256 MiB above the
// resident size, the room may fall somewhat short of 256 MiB, because the process can grow between
// the two readings. A budget of one byte must give 0 and not a wrapped difference.
TEST(MemoryChild, HeadroomUnderABudget) {
  fresh_children();
  EXPECT_EXIT(
      {
        unsetenv("SARN_MEMORY_MB");
        // No budget: the available memory, which the machine's size bounds.
        uint64_t free_mem = sarn_memory_headroom();
        uint64_t phys = (uint64_t)sysconf(_SC_PHYS_PAGES) * (uint64_t)sysconf(_SC_PAGESIZE);
        int none = free_mem > 0 && free_mem <= phys;
        uint64_t rss = sarn_rss_bytes();
        sarn_set_memory_budget(rss + ((uint64_t)256 << 20));
        uint64_t room = sarn_memory_headroom();
        int under = room > ((uint64_t)200 << 20) && room <= ((uint64_t)256 << 20);
        sarn_set_memory_budget(1);  // already exceeded
        int over = sarn_memory_headroom() == 0;
        fprintf(stderr, "none=%d under=%d over=%d", none, under, over);
        exit(0);
      },
      ::testing::ExitedWithCode(0), "none=1 under=1 over=1$");
}

}  // namespace
