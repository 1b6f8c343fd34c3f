// The kf reader on wide inputs (thousands of names, one or two variables per
// term: every term carries a row of all the names) and on long ones (a few
// names, many terms with coefficients and powers).  Besides the time of one
// read, each benchmark reports the heap it needed: the growth of the heap's
// peak page bytes during the read (GMP's allocation routed to the heap, as in
// a computation), and the size of the file.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <unistd.h>

#include <random>
#include <string>

#include "runtime/sarn_init.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_heap.h"
#include "types/polys.h"
#include "types/polys_text.h"

namespace {

// Names a, b, ..., z, aa, ab, ...: short, as people write them.
std::string letters(int i) {
  std::string s;
  do {
    s.insert(s.begin(), (char)('a' + i % 26));
    i = i / 26 - 1;
  } while (i >= 0);
  return s;
}

std::string names_line(int n) {
  std::string s;
  for (int j = 0; j < n; j++) s += (j ? "," : "") + letters(j);
  return s + "\n0\n";
}

// n names; `terms` terms of one variable each (the first of each polynomial
// a product of two), 100 terms per polynomial.
std::string wide_text(int n, int terms) {
  std::string s = names_line(n);
  for (int t = 0; t < terms; t++) {
    if (t) s += t % 100 == 0 ? ",\n" : "+";
    s += letters((int)((int64_t)t * 7919 % n));
    if (t % 100 == 0) s += "*" + letters((t / 100) % n);
  }
  return s + "\n";
}

// n names; `terms` terms like "-123*b^4*c*a^2", 50 terms per polynomial.
std::string long_text(int n, int terms) {
  std::mt19937 rng(5);
  std::string s = names_line(n);
  for (int t = 0; t < terms; t++) {
    if (t) s += t % 50 == 0 ? ",\n" : rng() % 3 ? " + " : " - ";
    s += std::to_string(1 + rng() % 100000);
    for (int f = 0; f < 3; f++) {
      s += "*" + letters((int)(rng() % n));
      if (rng() % 2) s += "^" + std::to_string(1 + rng() % 9);
    }
  }
  return s + "\n";
}

std::string write_temp(const std::string &text) {
  const char *dir = getenv("TMPDIR");
  std::string path = std::string(dir && dir[0] ? dir : "/tmp") + "/polys_text_bench_" + std::to_string(getpid()) + ".kf";
  FILE *f = fopen(path.c_str(), "wb");
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  return path;
}

void run(benchmark::State &st, const std::string &text) {
  sarn_init_once();
  memory_push();
  vemo_heap *h = sarn_ts.vemo_default_heap;
  std::string path = write_temp(text);
  uint64_t peak = 0;
  for (auto _ : st) {
    mark_heap(h);
    uint64_t base = vemo_heap_peak_reset(h);
    polys_bz sys;
    polys_names names;
    int characteristic;
    char msg[128];
    if (!polys_bz_read_kf(&sys, &names, &characteristic, path.c_str(), msg, sizeof msg)) {
      st.SkipWithError(msg);
      break;
    }
    benchmark::DoNotOptimize(sys.exps.data);
    st.PauseTiming();
    if (vemo_heap_peak_bytes(h) - base > peak) peak = vemo_heap_peak_bytes(h) - base;
    polys_bz_clear(&sys);
    polys_names_clear(&names);
    restore_heap(h);
    unmark_heap(h);
    vemo_trim_heap(h);  // the next read starts without cached pages
    st.ResumeTiming();
  }
  unlink(path.c_str());
  memory_pop();
  st.counters["peak_heap_MB"] = (double)peak / 1e6;
  st.counters["file_KB"] = (double)text.size() / 1e3;
}

// Arguments: names, terms.
void BM_kf_read_wide(benchmark::State &st) { run(st, wide_text((int)st.range(0), (int)st.range(1))); }
void BM_kf_read_long(benchmark::State &st) { run(st, long_text((int)st.range(0), (int)st.range(1))); }

}  // namespace

BENCHMARK(BM_kf_read_wide)->Args({1000, 2000})->Args({5000, 10000})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_kf_read_long)->Args({3, 100000})->Args({10, 1000000})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
