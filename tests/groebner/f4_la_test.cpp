// The F4 linear-algebra interface in its three processor builds: column
// streams, the shortest run, the work space, the release of new rows, the
// index table, the processor level and its dispatch, and the separation of
// the builds' vector registers in the shared library.
#include "groebner/f4_la.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "groebner/f4_alloc_impl.h"
#include "groebner/la/la_build_impl.h"
#include "groebner/simd_level_impl.h"
#include "test_support.h"

namespace {

// ---------------------------------------------------------------------------
// The level as a fresh process sees it.  Started with SARN_F4_LEVEL_QUERY
// set, this test program prints the level of its first call, the level after
// SARN_SIMD has changed (the cache must hold), and the levels that eight
// threads racing at the first call saw, then exits before any test runs.

__attribute__((constructor)) void level_query_mode() {
  const char *q = getenv("SARN_F4_LEVEL_QUERY");
  if (!q) return;
  int first = -2;
  std::vector<int> seen(8, -2);
  if (strcmp(q, "threads") == 0) {
    std::atomic<int> go{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 8; i++)
      ts.emplace_back([&, i] {
        while (!go) std::this_thread::yield();
        seen[i] = sarn_simd_level();
      });
    go = 1;
    for (auto &t : ts) t.join();
    first = seen[0];
  } else {
    first = sarn_simd_level();
  }
  const char *other = getenv("SARN_SIMD") && strcmp(getenv("SARN_SIMD"), "none") == 0 ? "avx2" : "none";
  setenv("SARN_SIMD", other, 1);
  printf("%d %d", first, sarn_simd_level());
  for (int s : seen)
    if (s != -2) printf(" %d", s);
  printf("\n");
  fflush(stdout);
  exit(0);  // a sanitizer's report still sets the exit status
}

std::string self_path() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, (size_t)n) : std::string();
}

// Runs this program in query mode with SARN_SIMD set to value (null: unset);
// returns its output, or "failed" when it did not exit with status 0.
std::string query_level(const char *value, const char *mode = "1") {
  std::string cmd = "env -u SARN_SIMD ";
  if (value) cmd += std::string("SARN_SIMD='") + value + "' ";
  cmd += std::string("SARN_F4_LEVEL_QUERY=") + mode + " '" + self_path() + "'";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return "failed";
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  int status = pclose(p);
  if (status != 0) return "failed";
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

int detected_level() {
  int d, a;
  sarn_simd_detect(&d, &a);
  return d;
}

int avx2_level() {
  int d, a;
  sarn_simd_detect(&d, &a);
  return a;
}

TEST(SimdLevel, ChoiceFromTheEnvironment) {
  struct Case {
    int detected, avx2;
    const char *env;
    int level;
  } cases[] = {
      {512, 256, nullptr, 512}, {512, 256, "none", 0},   {512, 256, "avx2", 256}, {512, 256, "AVX2", 512},
      {512, 256, "", 512},      {512, 256, "avx2 ", 512}, {512, 256, "avx512", 512}, {256, 256, "avx2", 256},
      {0, 0, "avx2", 0},        {0, 0, nullptr, 0},       {256, 256, "None", 256},
  };
  for (const Case &c : cases)
    EXPECT_EQ(sarn_simd_choose(c.detected, c.avx2, c.env), c.level) << (c.env ? c.env : "(unset)");
}

// The detection against the compiler's own view of the processor (which
// also consults XCR0).
TEST(SimdLevel, DetectionMatchesTheProcessor) {
  __builtin_cpu_init();
  bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") &&
              __builtin_cpu_supports("bmi2");
  bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512bw") &&
                __builtin_cpu_supports("avx512vl");
  EXPECT_EQ(avx2_level(), avx2 ? 256 : 0);
  EXPECT_EQ(detected_level(), avx512 ? 512 : (avx2 ? 256 : 0));
}

// Each value in a fresh process: the first call reads SARN_SIMD, later calls
// keep the cached level.
TEST(SimdLevel, EnvironmentReadOnceInAFreshProcess) {
  const int d = detected_level(), a = avx2_level();
  struct Case {
    const char *env;
    int level;
  } cases[] = {{"none", 0}, {"avx2", a}, {"AVX2", d}, {nullptr, d}, {"", d}, {"generic", d}};
  for (const Case &c : cases) {
    std::string want = std::to_string(c.level) + " " + std::to_string(c.level);
    EXPECT_EQ(query_level(c.env), want) << (c.env ? c.env : "(unset)");
  }
}

// Threads racing at the first call all see the one level (under
// ThreadSanitizer this also shows the cache is race-free).
TEST(SimdLevel, RacingFirstCalls) {
  const int a = avx2_level();
  std::string want = std::to_string(a) + " " + std::to_string(a);
  for (int i = 0; i < 8; i++) want += " " + std::to_string(a);
  EXPECT_EQ(query_level("avx2", "threads"), want);
}

// The level this process runs under follows its own environment (the test
// command runs these tests under each SARN_SIMD value).
TEST(SimdLevel, ThisProcessFollowsItsEnvironment) {
  EXPECT_EQ(sarn_simd_level(), sarn_simd_choose(detected_level(), avx2_level(), getenv("SARN_SIMD")));
  EXPECT_EQ(sarn_simd_level(), sarn_simd_level_uncached());
}

// ---------------------------------------------------------------------------
// The builds this processor runs, each through its own entries.  The first
// entry is the dispatching one, which must agree with all of them.

struct Build {
  const char *name;
  int level;
  uint32_t (*stream)(uint32_t *, const uint32_t *, uint32_t, uint32_t, uint64_t *, uint64_t *);
  uint32_t (*runmin)(int, int);
  void (*reserve)(la_ws_zp32 *, uint64_t, uint64_t);
  void (*ws_free)(la_ws_zp32 *);
  void (*nr_free)(newrows_zp32 *);
  const uint32_t *(*iota)(void);
};

std::vector<Build> builds() {
  std::vector<Build> b = {
      {"dispatch", 0, stream_build_zp32, la_runmin_zp32, la_ws_reserve_zp32, la_ws_free_zp32, newrows_free_zp32,
       nullptr},
      {"generic", 0, la_generic::stream_build, la_generic::runmin, la_generic::ws_reserve, la_generic::ws_free,
       la_generic::newrows_free, la_generic::iota_ready},
  };
  if (detected_level() >= 256)
    b.push_back({"avx2", 256, stream_build_zp32_avx2, la_runmin_zp32_avx2, la_ws_reserve_zp32_avx2,
                 la_ws_free_zp32_avx2, newrows_free_zp32_avx2, la_avx2::iota_ready});
  if (detected_level() >= 512)
    b.push_back({"avx512", 512, stream_build_zp32_avx512, la_runmin_zp32_avx512, la_ws_reserve_zp32_avx512,
                 la_ws_free_zp32_avx512, newrows_free_zp32_avx512, la_avx512::iota_ready});
  return b;
}

std::vector<uint32_t> build_stream(const Build &b, const std::vector<uint32_t> &cols, uint32_t runmin,
                                   uint64_t *runs = nullptr, uint64_t *lits = nullptr) {
  std::vector<uint32_t> out(2 * cols.size() + 2 + 8, 0xDEADBEEF);
  uint32_t len = b.stream(out.data(), cols.data(), (uint32_t)cols.size(), runmin, runs, lits);
  EXPECT_LE(len, 2 * cols.size() + 2);
  for (size_t i = len; i < out.size(); i++) EXPECT_EQ(out[i], 0xDEADBEEF) << "written beyond the stream";
  out.resize(len);
  return out;
}

std::vector<uint32_t> range(uint32_t from, uint32_t to) {
  std::vector<uint32_t> v;
  for (uint32_t c = from; c <= to; c++) v.push_back(c);
  return v;
}

TEST(Streams, Examples) {
  std::vector<uint32_t> lit17 = {32};
  for (uint32_t c = 5; c <= 20; c++) lit17.push_back(c);
  struct Case {
    std::vector<uint32_t> cols;
    uint32_t runmin;
    std::vector<uint32_t> stream;
    uint64_t runs;
  } cases[] = {
      {range(5, 20), 16, {33, 5}, 16},
      {range(5, 20), 17, lit17, 0},
      {{3, 9, 10, 11, 12}, 4, {2, 3, 9, 9}, 4},
      {{3, 9, 10, 11, 12}, 5, {10, 3, 9, 10, 11, 12}, 0},
      {{3, 4, 9}, 0, {5, 3, 2, 9}, 2},
      {{3, 4, 9}, 1, {5, 3, 2, 9}, 2},
      {{3, 5, 6}, 2, {2, 3, 5, 5}, 2},
      {{}, 4, {}, 0},
      {{7}, 0, {2, 7}, 0},
      {{1, 2, 3}, 4, {6, 1, 2, 3}, 0},
      {{9, 8, 7, 6}, 2, {8, 9, 8, 7, 6}, 0},
      {{0, 1, 2, 3, 10, 11, 12, 13, 20}, 4, {9, 0, 9, 10, 2, 20}, 8},
      {{5, 7, 6, 8, 9, 10, 11, 40}, 4, {6, 5, 7, 6, 9, 8, 2, 40}, 4},
  };
  for (const Build &b : builds())
    for (const Case &c : cases) {
      uint64_t runs = 100, lits = 200;
      EXPECT_EQ(build_stream(b, c.cols, c.runmin, &runs, &lits), c.stream) << b.name << " runmin " << c.runmin;
      EXPECT_EQ(runs, 100 + c.runs);
      EXPECT_EQ(lits, 200 + c.cols.size() - c.runs);
      build_stream(b, c.cols, c.runmin);  // null counters
    }
}

struct Block {
  bool run;
  std::vector<uint32_t> cols;
};

std::vector<Block> decode(const std::vector<uint32_t> &s) {
  std::vector<Block> out;
  size_t i = 0;
  while (i < s.size()) {
    uint32_t h = s[i++];
    Block b;
    b.run = h & 1;
    if (b.run) {
      for (uint32_t k = 0; k < (h >> 1); k++) b.cols.push_back(s.at(i) + k);
      i++;
    } else {
      for (uint32_t k = 0; k < h / 2; k++) b.cols.push_back(s.at(i++));
    }
    out.push_back(b);
  }
  return out;
}

// Random rows mixing stretches of consecutive columns, repeats and
// decreasing columns: the stream decodes to the columns; its runs are the
// maximal stretches of +1 steps of at least m = max(runmin, 2) columns and
// nothing else; literal blocks lie between runs; every build writes the same
// words.
TEST(Streams, DecodeGivesTheColumns) {
  std::mt19937 rng(4);
  std::vector<Build> bs = builds();
  for (int trial = 0; trial < 3000; trial++) {
    std::vector<uint32_t> cols;
    uint32_t c = rng() % 50;
    size_t len = rng() % (trial % 10 == 0 ? 600 : 60);
    while (cols.size() < len) {
      int kind = rng() % 4;
      uint32_t stretch = 1 + rng() % (kind == 0 ? 40 : 6);
      for (uint32_t k = 0; k < stretch && cols.size() < len; k++) cols.push_back(c++);
      c = kind == 1 ? c - 1 - rng() % 5 : c + 1 + rng() % 20;
      if (kind == 1 && c > 1u << 30) c = 0;
    }
    uint32_t runmin = rng() % 20;
    uint32_t m = runmin > 2 ? runmin : 2;
    uint64_t runs = 0, lits = 0;
    std::vector<uint32_t> s = build_stream(bs[0], cols, runmin, &runs, &lits);
    std::vector<Block> blocks = decode(s);
    std::vector<uint32_t> flat;
    uint64_t in_runs = 0;
    for (size_t b = 0; b < blocks.size(); b++) {
      const Block &k = blocks[b];
      size_t at = flat.size();
      flat.insert(flat.end(), k.cols.begin(), k.cols.end());
      ASSERT_FALSE(k.cols.empty());
      if (k.run) {
        in_runs += k.cols.size();
        ASSERT_GE(k.cols.size(), m);
        if (at > 0) ASSERT_NE(cols[at - 1] + 1, cols[at]) << "run not maximal";
        if (flat.size() < cols.size()) ASSERT_NE(cols[flat.size() - 1] + 1, cols[flat.size()]);
      } else {
        if (b > 0) ASSERT_TRUE(blocks[b - 1].run) << "two literal blocks in a row";
        uint32_t stretch = 1;
        for (size_t i = 1; i < k.cols.size(); i++) {
          stretch = k.cols[i] == k.cols[i - 1] + 1 ? stretch + 1 : 1;
          ASSERT_LT(stretch, m) << "a literal block holds a run";
        }
      }
    }
    ASSERT_EQ(flat, cols);
    ASSERT_EQ(runs, in_runs);
    ASSERT_EQ(lits, cols.size() - in_runs);
    for (size_t i = 1; i < bs.size(); i++) ASSERT_EQ(build_stream(bs[i], cols, runmin), s) << bs[i].name;
  }
}

TEST(Streams, ShortestRun) {
  struct Case {
    int k, b;
    uint32_t runmin;
  } cases[] = {{1, 1, 4}, {1, 0, 4}, {1, -3, 4}, {1, 2, 16}, {1, 8, 16}, {1, 16, 16}, {2, 8, 2}, {16, 1, 2}, {4, 16, 2}};
  for (const Build &b : builds())
    for (const Case &c : cases) EXPECT_EQ(b.runmin(c.k, c.b), c.runmin) << b.name << " " << c.k << " " << c.b;
}

// ---------------------------------------------------------------------------
// Work space, new rows and the index table, on both sides of the allocation
// rule.

class Space : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_thread_heaps();
    mark_heap(sarn_ts.vemo_default_heap);
  }
  void TearDown() override {
    sarn_ts._sarn_sysmem_depth = 0;
    restore_heap(sarn_ts.vemo_default_heap);
    unmark_heap(sarn_ts.vemo_default_heap);
  }
};

bool all_zero(const void *p, uint64_t n) {
  const uint8_t *b = (const uint8_t *)p;
  for (uint64_t i = 0; i < n; i++)
    if (b[i]) return false;
  return true;
}

TEST_F(Space, ReservationGrowsByAQuarterAndClearsOnlyWhenDirty) {
  for (const Build &b : builds())
    for (int depth : {0, 1}) {
      SCOPED_TRACE(std::string(b.name) + (depth ? " system blocks" : " heap"));
      sarn_ts._sarn_sysmem_depth = depth;
      if (depth) sarn_sys_region_begin();
      la_ws_zp32 ws{};
      b.reserve(&ws, 0, 0);
      EXPECT_EQ(ws.acc, nullptr);
      EXPECT_EQ(ws.flag_bytes, 0u);
      b.reserve(&ws, 1000, 103);
      EXPECT_EQ(ws.acc_bytes, 1250u);
      EXPECT_EQ(ws.flag_bytes, 128u);
      ASSERT_NE(ws.acc, nullptr);
      EXPECT_TRUE(all_zero(ws.acc, ws.acc_bytes));
      EXPECT_TRUE(all_zero(ws.flags, ws.flag_bytes));
      if (depth) {
        EXPECT_EQ((uintptr_t)ws.acc % 64, 0u);
        EXPECT_EQ(registered().size(), 2u);
      } else {
        EXPECT_TRUE(in_heap(sarn_ts.vemo_default_heap, ws.acc));
      }
      uint64_t *acc = ws.acc;
      uint8_t *flags = ws.flags;
      // Equal or smaller sizes: nothing reallocated, nothing cleared.
      ((uint8_t *)ws.acc)[1249] = 7;
      ws.flags[0] = 1;
      b.reserve(&ws, 1250, 128);
      b.reserve(&ws, 8, 1);
      EXPECT_EQ(ws.acc, acc);
      EXPECT_EQ(ws.flags, flags);
      EXPECT_EQ(((uint8_t *)ws.acc)[1249], 7);
      EXPECT_EQ(ws.flags[0], 1);
      // Dirty: both buffers cleared over their whole capacity, not reallocated.
      ws.dirty = 1;
      b.reserve(&ws, 16, 16);
      EXPECT_EQ(ws.dirty, 0);
      EXPECT_EQ(ws.acc, acc);
      EXPECT_TRUE(all_zero(ws.acc, ws.acc_bytes));
      EXPECT_TRUE(all_zero(ws.flags, ws.flag_bytes));
      // Growth of one buffer only.
      b.reserve(&ws, 4000, 128);
      EXPECT_EQ(ws.acc_bytes, 5000u);
      EXPECT_EQ(ws.flags, flags);
      EXPECT_TRUE(all_zero(ws.acc, ws.acc_bytes));
      b.ws_free(&ws);
      EXPECT_EQ(ws.acc, nullptr);
      EXPECT_EQ(ws.flags, nullptr);
      EXPECT_EQ(ws.acc_bytes + ws.flag_bytes + (uint64_t)ws.dirty, 0u);
      if (depth) {
        EXPECT_TRUE(registered().empty());
        sarn_sys_region_end();
      }
    }
}

TEST_F(Space, NewRowsReleaseSkipsRowsTakenOver) {
  for (const Build &b : builds()) {
    SCOPED_TRACE(b.name);
    sarn_ts._sarn_sysmem_depth = 1;
    sarn_sys_region_begin();
    newrows_zp32 nr{};
    nr.rows = 3;
    nr.terms = (uint32_t *)f4_calloc(4, 4);
    nr.columns = (uint32_t **)f4_calloc(4, 8);
    nr.coeffs = (uint32_t **)f4_calloc(4, 8);
    nr.leads = (uint32_t *)f4_calloc(4, 4);
    for (int i = 0; i < 3; i++) {
      nr.columns[i] = (uint32_t *)f4_malloc(4);
      nr.coeffs[i] = (uint32_t *)f4_malloc(4);
    }
    uint32_t *taken = nr.coeffs[1];
    nr.coeffs[1] = nullptr;
    b.nr_free(&nr);
    EXPECT_EQ(registered(), std::vector<void *>{taken});
    EXPECT_EQ(nr.rows, 0u);
    EXPECT_EQ(nr.terms, nullptr);
    EXPECT_EQ(nr.columns, nullptr);
    EXPECT_EQ(nr.coeffs, nullptr);
    EXPECT_EQ(nr.leads, nullptr);
    f4_free(taken);
    // Without column arrays, and a null record.
    nr.rows = 1;
    nr.coeffs = (uint32_t **)f4_calloc(2, 8);
    nr.coeffs[0] = (uint32_t *)f4_malloc(8);
    b.nr_free(&nr);
    b.nr_free(nullptr);
    EXPECT_TRUE(registered().empty());
    sarn_sys_region_end();
    sarn_ts._sarn_sysmem_depth = 0;
  }
}

TEST(IndexTable, OnePerBuild) {
  std::vector<const uint32_t *> seen;
  for (const Build &b : builds()) {
    if (!b.iota) continue;
    const uint32_t *t = b.iota();
    EXPECT_EQ(b.iota(), t);
    for (uint32_t i = 0; i < LA_IOTA_LEN; i++) ASSERT_EQ(t[i], i) << b.name;
    EXPECT_EQ(std::find(seen.begin(), seen.end(), t), seen.end()) << b.name;
    seen.push_back(t);
  }
  EXPECT_NE(la_generic::f4_iota, la_avx2::f4_iota);
  EXPECT_NE(la_avx2::f4_iota, la_avx512::f4_iota);
}

// ---------------------------------------------------------------------------
// Vector registers in the shared library.  A function outside the AVX2 and
// AVX-512 builds may not use ymm, zmm or opmask registers, one outside the
// AVX-512 build no zmm or opmask register.  A build's functions are its
// namespace's (la_avx2, la_avx512; chiech_ and fglm_ for the lane kernels of
// the quotient) and its suffixed entries.

int build_of(const std::string &fn) {
  static const std::regex avx512("(la|chiech|fglm)_avx512|_avx512(\\.|$)"),
      avx2("(la|chiech|fglm)_avx2|_avx2(\\.|$)");
  if (std::regex_search(fn, avx512)) return 512;
  if (std::regex_search(fn, avx2)) return 256;
  return 0;
}

int needs(const std::string &insn) {
  static const std::regex wide("%zmm|%k[0-7]\\b"), ymm("%ymm");
  if (std::regex_search(insn, wide)) return 512;
  if (std::regex_search(insn, ymm)) return 256;
  return 0;
}

struct Scan {
  std::vector<std::string> violations;
  int functions[3] = {0, 0, 0};  // per build: generic, AVX2, AVX-512
  std::set<std::string> vector_namespaces;  // (la|chiech|fglm)_avx2/_avx512 namespaces using their registers
};

Scan scan_disassembly(std::istream &in) {
  static const std::regex header("^[0-9a-f]+ <(.+)>:$");
  Scan s;
  std::string line, fn;
  int level = 0;
  std::smatch m;
  while (std::getline(in, line)) {
    if (line.size() > 2 && line[0] != ' ' && std::regex_match(line, m, header)) {
      fn = m[1];
      level = build_of(fn);
      s.functions[level / 256]++;
      continue;
    }
    if (line.find('%') == std::string::npos) continue;
    const int need = needs(line);
    if (need > level) s.violations.push_back(fn + ": " + line);
    static const std::regex ns("(la|chiech|fglm)_avx(2|512)");
    if (need > 0 && need == level && std::regex_search(fn, m, ns)) s.vector_namespaces.insert(m[0]);
  }
  return s;
}

TEST(VectorRegisters, ScannerFlagsEachLeak) {
  struct Case {
    const char *fn, *insn;
    bool leak;
  } cases[] = {
      {"sarn_clock", "vmovdqu %ymm0,(%rdi)", true},
      {"mht_insert", "kmovw %k1,%eax", true},
      {"_ZN10la_generic12stream_buildEPjPKjjjPmS3_", "vpaddq %zmm1,%zmm2,%zmm3", true},
      {"stream_build_zp32", "vpxor %ymm0,%ymm0,%ymm0", true},
      {"_ZN7la_avx29iota_fillEv", "vmovdqa %ymm0,(%rax)", false},
      {"_ZN11chiech_avx212_GLOBAL__N_113fg_addmul4_l8EPmPKjS3_S3_S3_S3_S3_S3_S3_mm", "vpmuludq %ymm1,%ymm2,%ymm3", false},
      {"_ZN11chiech_avx212_GLOBAL__N_113fg_addmul4_l8EPmPKjS3_S3_S3_S3_S3_S3_S3_mm", "vpmuludq %zmm1,%zmm2,%zmm3", true},
      {"_ZN12fglm_generic12_GLOBAL__N_113fg_addmul1_l1EPmPKjS3_mm", "vpaddq %ymm1,%ymm2,%ymm3", true},
      {"_ZN11fglm_avx51212_GLOBAL__N_113fg_addmul1_l8EPmPKjS3_mm", "vpaddq %zmm1,%zmm2,%zmm3", false},
      {"_ZN7la_avx29iota_fillEv", "vmovdqa64 %zmm0,(%rax)", true},
      {"stream_build_zp32_avx2", "kortestw %k2,%k2", true},
      {"stream_build_zp32_avx2.cold", "vmovdqu %ymm1,(%rdx)", false},
      {"_ZN9la_avx51212newrows_freeEP12newrows_zp32.part.0", "vmovdqu64 %zmm0,(%rax){%k1}", false},
      {"la_ws_free_zp32_avx512", "vmovdqu %ymm1,(%rdx)", false},
      {"mht_insert_h", "movdqu %xmm0,(%rdi)", false},
      {"f4_mon_cmp", "mov %r8,%rsp", false},
  };
  for (const Case &c : cases) {
    std::istringstream dis(std::string("0000000000001000 <") + c.fn + ">:\n    1000:\t" + c.insn + "\n");
    Scan s = scan_disassembly(dis);
    EXPECT_EQ(s.violations.size(), c.leak ? 1u : 0u) << c.fn << " " << c.insn;
  }
}

// Weak, unique and other merged (COMDAT) definitions in a build's objects
// (the row reduction's and the quotient's lane-kernel units'): the linker
// would keep one copy for all three builds.
TEST(VectorRegisters, NoDefinitionSharedBetweenBuilds) {
  for (const char *list : {SARN_LA_OBJECTS_GENERIC, SARN_LA_OBJECTS_AVX2, SARN_LA_OBJECTS_AVX512}) {
    std::stringstream objects(list);
    std::string obj;
    int count = 0;
    while (std::getline(objects, obj, ':')) {
      count++;
      std::string cmd = "nm --defined-only '" + obj + "'";
      FILE *p = popen(cmd.c_str(), "r");
      ASSERT_NE(p, nullptr);
      char line[4096];
      int symbols = 0;
      while (fgets(line, sizeof line, p)) {
        char addr[64], type[8], name[4000];
        if (sscanf(line, "%63s %7s %3999s", addr, type, name) != 3) continue;
        symbols++;
        if (strchr("WVuw", type[0])) ADD_FAILURE() << obj << ": " << type << " " << name;
      }
      EXPECT_EQ(pclose(p), 0) << obj;
      EXPECT_GT(symbols, 0) << obj;
    }
    EXPECT_GT(count, 0);
    // The lane-kernel units of the quotient are built with the row reduction.
    for (const char *unit : {"/chiech_build.cpp.o", "/chiech.cpp.o", "/fglm_build.cpp.o"})
      EXPECT_NE(std::string(list).find(unit), std::string::npos) << unit;
  }
}

TEST(VectorRegisters, OnlyInsideTheirBuilds) {
  std::string cmd = std::string("objdump -d --no-show-raw-insn '") + SARN_SHARED_LIB + "'";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string text;
  char buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  ASSERT_EQ(pclose(p), 0) << "objdump failed";
  std::istringstream dis(text);
  Scan s = scan_disassembly(dis);
  for (const std::string &v : s.violations) ADD_FAILURE() << v;
  EXPECT_GT(s.functions[0], 100);
  EXPECT_GE(s.functions[1], 5);  // the AVX2 build is there...
  EXPECT_GE(s.functions[2], 5);  // ...and the AVX-512 build
  // Every vector build of the three units computes in its own registers.
  for (const char *ns : {"la_avx2", "la_avx512", "chiech_avx2", "chiech_avx512", "fglm_avx2", "fglm_avx512"})
    EXPECT_TRUE(s.vector_namespaces.count(ns)) << ns;
}

}  // namespace
