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
//
// The same matrices modulo 16 primes of 31 bits, reduced prime by prime (16
// single-prime calls) and in batches of 2, 4, 8 and 16 primes, with the time
// per prime; FLINT's nmod_mat_rref modulo one of the primes beside them.
#include <benchmark/benchmark.h>
#include <flint/nmod_mat.h>
#include <flint/ulong_extras.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "groebner/f4_la.h"
#include "groebner/la/la_build_impl.h"
#include "groebner/simd_level_impl.h"
#include "runtime/sarn_arena.h"
#include "runtime/sarn_state_impl.h"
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
  if (!sarn_default_heap()->first) set_vemo_gc();
}

// ---------------------------------------------------------------------------
// Row reduction.

const uint32_t kPrime = 1073741789;

struct Size {
  uint32_t npiv, nlow, ncols;
};
const Size kSizes[] = {{1500, 500, 5000}, {4500, 1500, 15000}, {15000, 5000, 50000}};

// A matrix modulo one prime or a batch of k primes: per row its columns
// in term order and k residues per term, in prime order.
struct F4Matrix {
  uint32_t ncols = 0, npiv = 0, k = 1;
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

// The matrix of size z modulo the given primes: one structure, every
// random coefficient drawn once and taken modulo each prime, every sum
// computed modulo each prime.  Its streams have runs from `runmin` columns.
F4Matrix *make_f4(const Size &z, const std::vector<uint32_t> &primes, uint32_t runmin) {
  F4Matrix *a = new F4Matrix;
  const uint32_t kp = (uint32_t)primes.size();
  std::mt19937_64 rng(z.ncols);
  a->ncols = z.ncols;
  a->npiv = z.npiv;
  a->k = kp;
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
  uint32_t draw[16];
  auto residue = [&]() -> uint32_t * {
    const uint64_t x = rng();
    for (uint32_t q = 0; q < kp; q++) draw[q] = 1 + (uint32_t)(x % (primes[q] - 1));
    return draw;
  };
  auto finish = [&](std::vector<uint32_t> &positions, uint32_t lead_pos, bool monic) {
    positions.push_back(lead_pos);
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    std::vector<uint32_t> c, v;
    for (uint32_t k : positions) {
      c.push_back(order[k]);
      if (monic && k == lead_pos)
        v.insert(v.end(), kp, 1);
      else
        v.insert(v.end(), residue(), draw + kp);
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
  std::vector<uint32_t> stamp(z.ncols, 0), sum((size_t)z.ncols * kp, 0), touched;
  uint32_t sums = 0;
  auto add_term = [&](uint32_t col, const uint32_t *v) {
    if (stamp[col] != sums) {
      stamp[col] = sums;
      std::fill_n(&sum[(size_t)col * kp], kp, 0);
      touched.push_back(col);
    }
    for (uint32_t q = 0; q < kp; q++) {
      uint32_t &x = sum[(size_t)col * kp + q];
      x = (uint32_t)((x + (uint64_t)v[q]) % primes[q]);
    }
  };
  auto add_row = [&](uint32_t r, const uint32_t *c) {
    uint32_t v[16];
    for (size_t t = 0; t < a->cols[r].size(); t++) {
      for (uint32_t q = 0; q < kp; q++) v[q] = (uint32_t)((uint64_t)c[q] * a->vals[r][t * kp + q] % primes[q]);
      add_term(a->cols[r][t], v);
    }
  };
  for (uint32_t i = 0; i < z.nlow; i++) {
    const uint32_t group = i / 16;
    std::mt19937_64 grng(group * 7919 + z.ncols);
    const uint32_t centre = (uint32_t)(grng() % (z.ncols - 700));
    sums++;
    touched.clear();
    uint32_t c[16];
    auto coefficient = [&] {
      residue();
      std::copy(draw, draw + kp, c);
      return c;
    };
    if (i % 16 >= 2 && rng() % 10 == 0) {
      const uint32_t base = z.npiv + group * 16;
      for (int k = 0; k < 2; k++) {
        const uint32_t r = base + (uint32_t)(rng() % (i % 16));
        add_row(r, coefficient());
      }
    } else {
      const uint32_t first = (uint32_t)(std::upper_bound(pivpos.begin(), pivpos.end(), centre) - pivpos.begin());
      const uint32_t window = std::min<uint32_t>(32, z.npiv - first);
      for (int k = 3 + (int)(rng() % 8); k > 0 && window > 0; k--) {
        const uint32_t r = first + (uint32_t)(rng() % window);
        add_row(r, coefficient());
      }
      if (rng() % 10 < 4) {
        std::vector<uint32_t> positions;
        for (int t = 1 + (int)(rng() % 2); t > 0; t--)
          add_run(positions, order, z.npiv, centre + (uint32_t)(rng() % 600), 16 + (uint32_t)(rng() % 49));
        for (int t = (int)(rng() % 5); t > 0; t--) add_run(positions, order, z.npiv, centre + (uint32_t)(rng() % 600), 1);
        for (uint32_t k : positions) add_term(order[k], residue());
      }
    }
    // A column stays when some prime's sum is non-zero there.
    std::vector<uint32_t> positions;
    for (uint32_t col : touched)
      if (std::any_of(&sum[(size_t)col * kp], &sum[(size_t)col * kp] + kp, [](uint32_t x) { return x != 0; }))
        positions.push_back(rank[col]);
    if (positions.empty()) {
      add_run(positions, order, z.npiv, centre, 1);
      std::fill_n(&sum[(size_t)order[positions[0]] * kp], kp, 1);
    }
    std::sort(positions.begin(), positions.end());
    std::vector<uint32_t> cs, v;
    for (uint32_t k : positions) {
      cs.push_back(order[k]);
      v.insert(v.end(), &sum[(size_t)order[k] * kp], &sum[(size_t)order[k] * kp] + kp);
    }
    a->cols.push_back(cs);
    a->vals.push_back(v);
  }
  const uint32_t n = z.npiv + z.nlow;
  a->streams.resize(n);
  std::vector<f4_row> all(n);
  for (uint32_t i = 0; i < n; i++) {
    const std::vector<uint32_t> &cl = a->cols[i];
    a->streams[i].resize(2 * cl.size() + 2);
    f4_row &r = all[i];
    r.terms = (uint32_t)cl.size();
    r.stream = a->streams[i].data();
    r.stream_len = stream_build_zp32(r.stream, cl.data(), r.terms, runmin, nullptr, nullptr);
    r.coeffs = a->vals[i].data();
    r.lead = cl[0];
    r.start = z.npiv;
    for (uint32_t x : cl) r.start = std::min(r.start, x);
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
  // Streams with runs of at least 16 columns, as the learning run builds them.
  if (!cache[size]) cache[size] = make_f4(kSizes[size], {kPrime}, 16);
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
// rows to reduce) modulo p, the first prime of the matrix's coefficients;
// the dense copy is made outside the timing.
void flint_rref(benchmark::State &st, const F4Matrix &a, uint32_t p) {
  const uint32_t n = a.npiv + a.m.nlow;
  nmod_mat_t dense, work;
  nmod_mat_init(dense, n, a.ncols, p);
  for (uint32_t i = 0; i < n; i++)
    for (size_t t = 0; t < a.cols[i].size(); t++) nmod_mat_entry(dense, i, a.cols[i][t]) = a.vals[i][t * a.k];
  nmod_mat_init(work, n, a.ncols, p);
  slong rank = 0;
  for (auto _ : st) {
    st.PauseTiming();
    nmod_mat_set(work, dense);
    st.ResumeTiming();
    rank = nmod_mat_rref(work);
  }
  st.counters["new_rows"] = (double)(rank - a.npiv);
  nmod_mat_clear(work);
  nmod_mat_clear(dense);
}

// The matrices modulo one prime, where the dense form fits in 2 GiB.
void BM_reduce_flint_rref(benchmark::State &st) {
  const int size = (int)st.range(0);
  const Size &z = kSizes[size];
  if ((uint64_t)(z.npiv + z.nlow) * z.ncols * 8 > ((uint64_t)2 << 30)) {
    st.SkipWithError("the dense matrix takes more than 2 GiB");
    return;
  }
  flint_rref(st, f4_matrix_of(size), kPrime);
}

// ---------------------------------------------------------------------------
// Batches of primes: the same matrices modulo 16 primes of 31 bits (rows
// with runs from 2 columns, as for a batch), reduced as 16 single-prime
// calls (single-row path, and the 8-lane path beside it) and as batches of
// k = 2, 4, 8 and 16 primes.  Every iteration reduces modulo all 16 primes;
// `s_per_prime` is the time per prime.

const uint32_t kBatch = 16;

const std::vector<uint32_t> &primes31() {
  static std::vector<uint32_t> p = [] {
    std::vector<uint32_t> v;
    for (ulong x = ((ulong)1 << 31) - 100000; v.size() < kBatch;) v.push_back((uint32_t)(x = n_nextprime(x, 1)));
    return v;
  }();
  return p;
}

const F4Matrix &batch_matrix_of(int size) {
  static F4Matrix *cache[3] = {nullptr, nullptr, nullptr};
  if (!cache[size]) cache[size] = make_f4(kSizes[size], primes31(), la_runmin_zp32((int)kBatch, 1));
  return *cache[size];
}

// The batch matrix with the coefficients of the primes first .. first + k - 1
// only: the same streams, arrays of its own.
struct Part {
  std::vector<std::vector<uint32_t>> vals;
  std::vector<f4_row> reducers, rows;
  f4_matrix m{};
};

Part *part_of(const F4Matrix &a, uint32_t first, uint32_t k) {
  Part *p = new Part;
  p->reducers = a.reducers;
  p->rows = a.rows;
  for (std::vector<f4_row> *set : {&p->reducers, &p->rows})
    for (f4_row &r : *set) {
      if (!r.terms) continue;
      std::vector<uint32_t> v((size_t)r.terms * k);
      for (uint32_t t = 0; t < r.terms; t++)
        for (uint32_t q = 0; q < k; q++) v[(size_t)t * k + q] = r.coeffs[(size_t)t * a.k + first + q];
      p->vals.push_back(std::move(v));
      r.coeffs = p->vals.back().data();
    }
  p->m = a.m;
  p->m.reducers = p->reducers.data();
  p->m.rows = p->rows.data();
  return p;
}

void run_batch(benchmark::State &st, int level, la_reduce_fn fn, uint32_t k, int lanes) {
  int detected, avx2;
  sarn_simd_detect(&detected, &avx2);
  if (detected < level) {
    st.SkipWithError("the processor lacks this build");
    return;
  }
  heaps();
  const F4Matrix &a = batch_matrix_of((int)st.range(0));
  std::vector<Part *> parts;
  for (uint32_t first = 0; first < kBatch; first += k) parts.push_back(k == kBatch ? nullptr : part_of(a, first, k));
  la_ws_zp32 ws;
  memset(&ws, 0, sizeof ws);
  f4_stats stats;
  memset(&stats, 0, sizeof stats);
  uint32_t new_rows = 0;
  uint64_t out_terms = 0;
  // Every call runs under a heap mark with an arena of its own, as a caller
  // computing prime after prime does; the heap keeps its pages, so that a
  // call reuses the memory of the one before instead of touching fresh
  // pages (a batch asks k times the memory of one prime at once).
  la_ws_reserve_zp32(&ws, ((uint64_t)a.ncols + 2) * 8 * 8, (uint64_t)a.ncols + 16);
  vemo_heap *h = sarn_default_heap();
  const uint64_t keep = h->keep_bytes;
  h->keep_bytes = (uint64_t)8 << 30;
  auto reduce_all = [&] {
    for (uint32_t g = 0; g < parts.size(); g++) {
      la_params_zp32 req;
      memset(&req, 0, sizeof req);
      req.k = (int)k;
      req.lanes = lanes;
      for (uint32_t q = 0; q < k; q++) req.primes[q] = primes31()[g * k + q];
      req.stats = &stats;
      req.ws = &ws;
      mark_heap(h);
      sarn_arena arena;
      sarn_arena_init(&arena, 0);
      newrows_zp32 nr;
      const int ok = fn(parts[g] ? &parts[g]->m : &a.m, &req, &nr, &arena);
      new_rows = nr.rows;
      out_terms = 0;
      for (uint32_t q = 0; q < nr.rows; q++) out_terms += nr.terms[q];
      newrows_free_zp32(&nr);
      sarn_arena_clear(&arena);
      restore_heap(h);
      unmark_heap(h);
      if (!ok) return false;
    }
    return true;
  };
  // One pass before the timing, which leaves the pages in the heap.
  bool ok = reduce_all();
  memset(&stats, 0, sizeof stats);
  for (auto _ : st)
    if (ok) ok = reduce_all();
  if (!ok) st.SkipWithError("refused");
  h->keep_bytes = keep;
  for (Part *p : parts) delete p;
  la_ws_free_zp32(&ws);
  st.counters["new_rows"] = new_rows;
  st.counters["out_terms"] = (double)out_terms;
  st.counters["s_per_prime"] =
      benchmark::Counter(kBatch, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  st.counters["final_share"] = stats.la_seconds[1] / (stats.la_seconds[0] + stats.la_seconds[1]);
}

#define BATCH_BENCH(build, ns, level, entry)                                                                    \
  void BM_batch_##build##_k1(benchmark::State &st) { run_batch(st, level, ns::la_reduce_zp32_k1, 1, 1); }       \
  void BM_batch_##build##_k1_b8(benchmark::State &st) { run_batch(st, level, ns::lr_reduce_b8, 1, 8); }         \
  void BM_batch_##build##_k2(benchmark::State &st) { run_batch(st, level, entry, 2, 1); }                       \
  void BM_batch_##build##_k4(benchmark::State &st) { run_batch(st, level, entry, 4, 1); }                       \
  void BM_batch_##build##_k8(benchmark::State &st) { run_batch(st, level, entry, 8, 1); }                       \
  void BM_batch_##build##_k16(benchmark::State &st) { run_batch(st, level, entry, 16, 1); }                     \
  BENCHMARK(BM_batch_##build##_k1)->Apply(reduce_args);                                                       \
  BENCHMARK(BM_batch_##build##_k1_b8)->Apply(reduce_args);                                                    \
  BENCHMARK(BM_batch_##build##_k2)->Apply(reduce_args);                                                       \
  BENCHMARK(BM_batch_##build##_k4)->Apply(reduce_args);                                                       \
  BENCHMARK(BM_batch_##build##_k8)->Apply(reduce_args);                                                       \
  BENCHMARK(BM_batch_##build##_k16)->Apply(reduce_args);

// FLINT's reduced row echelon form of the dense matrix modulo the first of
// the 16 primes: the time of one prime.
void BM_batch_flint_rref(benchmark::State &st) {
  flint_rref(st, batch_matrix_of((int)st.range(0)), primes31()[0]);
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

BATCH_BENCH(generic, la_generic, 0, la_generic::la_reduce)
BATCH_BENCH(avx2, la_avx2, 256, la_reduce_zp32_avx2)
BATCH_BENCH(avx512, la_avx512, 512, la_reduce_zp32_avx512)
BENCHMARK(BM_batch_flint_rref)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
