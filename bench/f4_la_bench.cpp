// The F4 linear algebra in each processor build (the builds the processor
// lacks are skipped).
//
// The column-stream builder on rows of 10^4 columns: long runs, short runs
// and scattered columns, with the shortest runs of the learning matrices (16)
// and of the single-row reducer rows (4).
//
// The row reduction modulo one prime on F4-shaped matrices of about 2,000 x
// 5,000, 6,000 x 15,000 and 20,000 x 50,000 (rows x columns, three quarters
// of the rows reducer rows): reducer rows of long runs with a few pivot
// terms; rows to reduce in groups that share their reducer rows, most of them
// combinations of reducer rows (they vanish), some with a new direction.  Single-row path, 8 and
// 16 lanes and random combinations on 8 lanes, with a work space kept across
// iterations; FLINT's nmod_mat_rref on the dense matrix as the reference
// where the dense matrix is small enough.
#include <benchmark/benchmark.h>
#include <flint/nmod_mat.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "groebner/f4_la.h"
#include "groebner/la/la_build.h"
#include "groebner/simd_level.h"
#include "runtime/sarn_arena.h"
#include "runtime/sarn_state.h"
#include "runtime/vemo_gc.h"

namespace {

typedef uint32_t (*stream_fn)(uint32_t *, const uint32_t *, uint32_t, uint32_t, uint64_t *, uint64_t *);

// Stretches of consecutive columns of mean length `stretch`, separated by gaps.
std::vector<uint32_t> make_row(int stretch) {
  std::mt19937 rng(stretch);
  std::vector<uint32_t> cols;
  uint32_t c = 0;
  while (cols.size() < 10000) {
    uint32_t len = 1 + rng() % (2 * stretch);
    for (uint32_t k = 0; k < len && cols.size() < 10000; k++) cols.push_back(c++);
    c += 1 + rng() % 8;
  }
  return cols;
}

void run(benchmark::State &st, stream_fn fn, int level) {
  int detected, avx2;
  sarn_simd_detect(&detected, &avx2);
  if (detected < level) {
    st.SkipWithError("the processor lacks this build");
    return;
  }
  std::vector<uint32_t> cols = make_row((int)st.range(0));
  std::vector<uint32_t> out(2 * cols.size() + 2);
  uint64_t runs = 0, lits = 0;
  for (auto _ : st) {
    uint32_t len = fn(out.data(), cols.data(), (uint32_t)cols.size(), (uint32_t)st.range(1), &runs, &lits);
    benchmark::DoNotOptimize(len);
  }
  st.SetItemsProcessed(st.iterations() * cols.size());
  st.counters["in_runs"] = (double)runs / (double)(runs + lits);
}

void BM_stream_generic(benchmark::State &st) { run(st, la_generic::stream_build, 0); }
void BM_stream_avx2(benchmark::State &st) { run(st, stream_build_zp32_avx2, 256); }
void BM_stream_avx512(benchmark::State &st) { run(st, stream_build_zp32_avx512, 512); }
void BM_stream_dispatch(benchmark::State &st) { run(st, stream_build_zp32, 0); }

void shapes(benchmark::internal::Benchmark *b) {
  for (int stretch : {2, 8, 64})
    for (int runmin : {4, 16}) b->Args({stretch, runmin});
}

void heaps() {
  if (!sarn_ts.vemo_default_heap->first) set_vemo_gc();
}

// ---------------------------------------------------------------------------
// Row reduction.

const uint32_t kPrime = 1073741789;

struct Size {
  uint32_t npiv, nlow, ncols;
};
const Size kSizes[] = {{1500, 500, 5000}, {4500, 1500, 15000}, {15000, 5000, 50000}};

struct F4Matrix {
  uint32_t ncols = 0, npiv = 0;
  std::vector<std::vector<uint32_t>> cols, vals;  // per row (reducers first), term order
  std::vector<std::vector<uint32_t>> streams;
  std::vector<f4_row> reducers, rows;
  f4_matrix m{};
  uint64_t reducer_terms = 0, row_terms = 0;
};

// Terms of consecutive non-pivot columns from rank position `pos` on: a run
// of the row's column stream.
void add_run(std::vector<uint32_t> &pos_list, const std::vector<uint32_t> &order, uint32_t npiv, uint32_t pos,
             uint32_t len) {
  for (uint32_t k = pos; k < order.size() && len > 0; k++)
    if (order[k] >= npiv) {
      pos_list.push_back(k);
      len--;
    }
}

F4Matrix *make_f4(const Size &z) {
  F4Matrix *a = new F4Matrix;
  std::mt19937_64 rng(z.ncols);
  a->ncols = z.ncols;
  a->npiv = z.npiv;
  // Monomial order: stretches of pivot and non-pivot columns.
  std::vector<uint32_t> order, rank(z.ncols), pivpos;
  uint32_t piv = 0, other = z.npiv;
  while (order.size() < z.ncols) {
    const bool take_piv = other == z.ncols || (piv < z.npiv && rng() % 4 == 0);
    for (uint32_t k = 1 + rng() % 48; k > 0; k--) {
      if (take_piv && piv < z.npiv) order.push_back(piv++);
      if (!take_piv && other < z.ncols) order.push_back(other++);
    }
  }
  for (uint32_t k = 0; k < z.ncols; k++) {
    rank[order[k]] = k;
    if (order[k] < z.npiv) pivpos.push_back(k);
  }
  auto residue = [&] { return 1 + (uint32_t)(rng() % (kPrime - 1)); };
  auto finish = [&](std::vector<uint32_t> &positions, uint32_t lead_pos, bool monic) {
    positions.push_back(lead_pos);
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    std::vector<uint32_t> c, v;
    for (uint32_t k : positions) {
      c.push_back(order[k]);
      v.push_back(monic && k == lead_pos ? 1 : residue());
    }
    a->cols.push_back(c);
    a->vals.push_back(v);
  };
  // Reducer j: lead j, on average 0.7 pivot terms among the next 2,000
  // positions, 3 to 6 runs of 16 to 160 non-pivot columns.
  for (uint32_t j = 0; j < z.npiv; j++) {
    const uint32_t r = rank[j];
    std::vector<uint32_t> positions;
    const uint32_t after = z.ncols - r - 1;
    if (after > 0) {
      for (int t = 0; t < 3; t++)
        if (rng() % 10 < 2) {
          const uint32_t k = r + 1 + (uint32_t)(rng() % std::min(after, 2000u));
          if (order[k] < z.npiv) positions.push_back(k);
        }
      for (int t = 3 + (int)(rng() % 4); t > 0; t--)
        add_run(positions, order, z.npiv, r + 1 + (uint32_t)(rng() % after), 16 + (uint32_t)(rng() % 145));
    }
    finish(positions, r, true);
  }
  // Rows to reduce in groups of 16 around a centre, as the multiples that
  // F4 pairs with reducer rows: each a combination of 3 to 10 of the 32
  // reducer rows after the centre, four in ten with a tail of one or two
  // runs and a few scattered columns of the 600 positions after the centre
  // (a new direction), one in ten of the others a combination of two
  // earlier rows of the group.
  std::vector<uint32_t> stamp(z.ncols, 0), sum(z.ncols, 0), touched;
  uint32_t sums = 0;
  auto add_term = [&](uint32_t col, uint64_t v) {
    if (stamp[col] != sums) {
      stamp[col] = sums;
      sum[col] = 0;
      touched.push_back(col);
    }
    sum[col] = (uint32_t)((sum[col] + v) % kPrime);
  };
  auto add_row = [&](uint32_t r, uint64_t c) {
    for (size_t t = 0; t < a->cols[r].size(); t++) add_term(a->cols[r][t], c * a->vals[r][t] % kPrime);
  };
  for (uint32_t i = 0; i < z.nlow; i++) {
    const uint32_t group = i / 16;
    std::mt19937_64 grng(group * 7919 + z.ncols);
    const uint32_t centre = (uint32_t)(grng() % (z.ncols - 700));
    sums++;
    touched.clear();
    if (i % 16 >= 2 && rng() % 10 == 0) {
      const uint32_t base = z.npiv + group * 16;
      for (int k = 0; k < 2; k++) add_row(base + (uint32_t)(rng() % (i % 16)), residue());
    } else {
      const uint32_t first = (uint32_t)(std::upper_bound(pivpos.begin(), pivpos.end(), centre) - pivpos.begin());
      const uint32_t window = std::min<uint32_t>(32, z.npiv - first);
      for (int k = 3 + (int)(rng() % 8); k > 0 && window > 0; k--) add_row(first + (uint32_t)(rng() % window), residue());
      if (rng() % 10 < 4) {
        std::vector<uint32_t> positions;
        for (int t = 1 + (int)(rng() % 2); t > 0; t--)
          add_run(positions, order, z.npiv, centre + (uint32_t)(rng() % 600), 16 + (uint32_t)(rng() % 49));
        for (int t = (int)(rng() % 5); t > 0; t--) add_run(positions, order, z.npiv, centre + (uint32_t)(rng() % 600), 1);
        for (uint32_t k : positions) add_term(order[k], residue());
      }
    }
    std::vector<uint32_t> positions;
    for (uint32_t col : touched)
      if (sum[col]) positions.push_back(rank[col]);
    if (positions.empty()) {
      add_run(positions, order, z.npiv, centre, 1);
      sum[order[positions[0]]] = 1;
    }
    std::sort(positions.begin(), positions.end());
    std::vector<uint32_t> c, v;
    for (uint32_t k : positions) {
      c.push_back(order[k]);
      v.push_back(sum[order[k]]);
    }
    a->cols.push_back(c);
    a->vals.push_back(v);
  }
  // Streams with runs of at least 16 columns, as the learning run builds them.
  const uint32_t n = z.npiv + z.nlow;
  a->streams.resize(n);
  std::vector<f4_row> all(n);
  for (uint32_t i = 0; i < n; i++) {
    const std::vector<uint32_t> &c = a->cols[i];
    a->streams[i].resize(2 * c.size() + 2);
    f4_row &r = all[i];
    r.terms = (uint32_t)c.size();
    r.stream = a->streams[i].data();
    r.stream_len = stream_build_zp32(r.stream, c.data(), r.terms, 16, nullptr, nullptr);
    r.coeffs = a->vals[i].data();
    r.lead = c[0];
    r.start = z.npiv;
    for (uint32_t x : c) r.start = std::min(r.start, x);
    r.source = i;
    (i < z.npiv ? a->reducer_terms : a->row_terms) += r.terms;
  }
  a->reducers.assign(all.begin(), all.begin() + z.npiv);
  a->reducers.push_back(f4_row{});
  a->rows.assign(all.begin() + z.npiv, all.end());
  std::stable_sort(a->rows.begin(), a->rows.end(), [](const f4_row &x, const f4_row &y) { return x.lead > y.lead; });
  a->m.ncols = z.ncols;
  a->m.npiv = a->m.nred = z.npiv;
  a->m.nlow = z.nlow;
  a->m.reducers = a->reducers.data();
  a->m.rows = a->rows.data();
  return a;
}

const F4Matrix &f4_matrix_of(int size) {
  static F4Matrix *cache[3] = {nullptr, nullptr, nullptr};
  if (!cache[size]) cache[size] = make_f4(kSizes[size]);
  return *cache[size];
}

struct Reduction {
  int level;
  la_reduce_fn fn;
  int lanes, random;
};

void run_reduce(benchmark::State &st, Reduction r) {
  int detected, avx2;
  sarn_simd_detect(&detected, &avx2);
  if (detected < r.level) {
    st.SkipWithError("the processor lacks this build");
    return;
  }
  heaps();
  const F4Matrix &a = f4_matrix_of((int)st.range(0));
  la_ws_zp32 ws;
  memset(&ws, 0, sizeof ws);
  f4_stats stats;
  memset(&stats, 0, sizeof stats);
  sarn_arena arena;
  sarn_arena_init(&arena, 0);
  uint32_t new_rows = 0;
  for (auto _ : st) {
    la_params_zp32 req;
    memset(&req, 0, sizeof req);
    req.k = 1;
    req.lanes = r.lanes;
    req.random_allowed = r.random;
    req.primes[0] = kPrime;
    req.stats = &stats;
    req.ws = &ws;
    newrows_zp32 nr;
    if (!r.fn(&a.m, &req, &nr, &arena)) {
      st.SkipWithError("refused");
      break;
    }
    new_rows = nr.rows;
    newrows_free_zp32(&nr);
    sarn_arena_reset(&arena);
  }
  la_ws_free_zp32(&ws);
  sarn_arena_clear(&arena);
  st.counters["new_rows"] = new_rows;
  st.counters["zero_rows"] = (double)stats.zero_rows / (double)st.iterations();
  st.counters["final_share"] = stats.la_seconds[1] / (stats.la_seconds[0] + stats.la_seconds[1]);
}

// Sizes 0 to 2, in milliseconds of real time, with the minimum over the
// repetitions among the statistics.
void reduce_args(benchmark::internal::Benchmark *b) {
  b->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
  b->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });
}

#define REDUCE_BENCH(build, ns, level)                                                                         \
  void BM_reduce_##build##_k1(benchmark::State &st) { run_reduce(st, {level, ns::la_reduce_zp32_k1, 1, 0}); }  \
  void BM_reduce_##build##_b8(benchmark::State &st) { run_reduce(st, {level, ns::lr_reduce_b8, 8, 0}); }       \
  void BM_reduce_##build##_b16(benchmark::State &st) { run_reduce(st, {level, ns::lr_reduce_b16, 16, 0}); }    \
  void BM_reduce_##build##_random_b8(benchmark::State &st) {                                                   \
    run_reduce(st, {level, ns::lr_reduce_random_b8, 8, 1});                                                    \
  }                                                                                                            \
  BENCHMARK(BM_reduce_##build##_k1)->Apply(reduce_args);         \
  BENCHMARK(BM_reduce_##build##_b8)->Apply(reduce_args);         \
  BENCHMARK(BM_reduce_##build##_b16)->Apply(reduce_args);        \
  BENCHMARK(BM_reduce_##build##_random_b8)->Apply(reduce_args);

// FLINT's reduced row echelon form of the dense matrix (reducer rows and
// rows to reduce); the dense copy is made outside the timing.
void BM_reduce_flint_rref(benchmark::State &st) {
  const int size = (int)st.range(0);
  const Size &z = kSizes[size];
  if ((uint64_t)(z.npiv + z.nlow) * z.ncols * 8 > ((uint64_t)2 << 30)) {
    st.SkipWithError("the dense matrix takes more than 2 GiB");
    return;
  }
  const F4Matrix &a = f4_matrix_of(size);
  nmod_mat_t dense, work;
  nmod_mat_init(dense, z.npiv + z.nlow, z.ncols, kPrime);
  for (uint32_t i = 0; i < z.npiv + z.nlow; i++)
    for (size_t t = 0; t < a.cols[i].size(); t++) nmod_mat_entry(dense, i, a.cols[i][t]) = a.vals[i][t];
  nmod_mat_init(work, z.npiv + z.nlow, z.ncols, kPrime);
  slong rank = 0;
  for (auto _ : st) {
    st.PauseTiming();
    nmod_mat_set(work, dense);
    st.ResumeTiming();
    rank = nmod_mat_rref(work);
  }
  st.counters["new_rows"] = (double)(rank - z.npiv);
  nmod_mat_clear(work);
  nmod_mat_clear(dense);
}

}  // namespace

BENCHMARK(BM_stream_generic)->Apply(shapes);
BENCHMARK(BM_stream_avx2)->Apply(shapes);
BENCHMARK(BM_stream_avx512)->Apply(shapes);
BENCHMARK(BM_stream_dispatch)->Apply(shapes);

REDUCE_BENCH(generic, la_generic, 0)
REDUCE_BENCH(avx2, la_avx2, 256)
REDUCE_BENCH(avx512, la_avx512, 512)
BENCHMARK(BM_reduce_flint_rref)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
