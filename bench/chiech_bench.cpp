// Characteristic polynomials by the chain echelon: the Krylov chain of e_0,
// then the fill (lanes 1, 4, 8) in each processor build the machine has, on
// dense and sparse random operators modulo 2^30 - 35; the peer is FLINT's
// nmod_mat_charpoly and nmod_mat_minpoly on the same matrices, dense.  The
// counters give the echelon's statistics: chains started, wasted vectors,
// the seconds in products and in the elimination, and how often the
// one-vector switch was on at the end (seq).
#include <benchmark/benchmark.h>
#include <flint/nmod_mat.h>
#include <flint/nmod_poly.h>

#include <map>
#include <random>
#include <vector>

#include "groebner/simd_level_impl.h"
#include "quotient/chiech.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_gc.h"
#include "types/primes.h"

namespace {

constexpr uint32_t P = (1u << 30) - 35;

// An operator in compressed rows: dense ones hold every entry.
struct Op {
  uint32_t D;
  std::vector<uint32_t> start, col, val;
  std::vector<uint32_t> minpoly;
};

void op_apply(void *ctx, int lanes, const uint32_t *in, uint32_t *out) {
  const Op *op = (const Op *)ctx;
  for (uint32_t i = 0; i < op->D; i++) {
    uint64_t acc[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int n = 0;
    for (uint32_t e = op->start[i]; e < op->start[i + 1]; e++) {
      const uint64_t a = op->val[e];
      const uint32_t *x = in + (size_t)op->col[e] * lanes;
      for (int k = 0; k < lanes; k++) acc[k] += a * x[k];
      if (++n == 15) {  // 15 products of residues below 2^30 fit with the folded value
        for (int k = 0; k < lanes; k++) acc[k] %= P;
        n = 0;
      }
    }
    for (int k = 0; k < lanes; k++) out[(size_t)i * lanes + k] = (uint32_t)(acc[k] % P);
  }
}

nmod_mat_struct *as_flint(const Op &op, nmod_mat_t m) {
  nmod_mat_init(m, op.D, op.D, P);
  for (uint32_t i = 0; i < op.D; i++)
    for (uint32_t e = op.start[i]; e < op.start[i + 1]; e++) nmod_mat_entry(m, i, op.col[e]) = op.val[e];
  return m;
}

const Op &op_of(uint32_t D, bool dense) {
  static std::map<std::pair<uint32_t, bool>, Op> cache;
  auto it = cache.find({D, dense});
  if (it != cache.end()) return it->second;
  std::mt19937_64 rng(D * 2 + dense);
  Op op{D, {0}, {}, {}, {}};
  for (uint32_t i = 0; i < D; i++) {
    if (dense) {
      for (uint32_t j = 0; j < D; j++) {
        op.col.push_back(j);
        op.val.push_back(rng() % P);
      }
    } else {
      std::vector<uint32_t> cols;
      for (int t = 0; t < 4; t++) cols.push_back(rng() % D);
      std::sort(cols.begin(), cols.end());
      cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
      for (uint32_t c : cols) {
        op.col.push_back(c);
        op.val.push_back(1 + rng() % (P - 1));
      }
    }
    op.start.push_back((uint32_t)op.col.size());
  }
  nmod_mat_t m;
  as_flint(op, m);
  nmod_poly_t f;
  nmod_poly_init(f, P);
  nmod_mat_minpoly(f, m);
  for (slong i = 0; i <= nmod_poly_degree(f); i++) op.minpoly.push_back(nmod_poly_get_coeff_ui(f, i));
  nmod_poly_clear(f);
  nmod_mat_clear(m);
  return cache.emplace(std::make_pair(D, dense), std::move(op)).first->second;
}

int count_close(void *ctx, const uint32_t *, int k) {
  *(int *)ctx += k;
  return 0;
}

struct Entries {
  decltype(&chiech_zp32_new) make;
  decltype(&chiech_zp32_free) release;
  decltype(&chiech_zp32_chain) chain;
  decltype(&chiech_zp32_fill) fill;
};

// Args: D, dense, fill lanes, build (0, 256, 512).
void BM_chiech_charpoly(benchmark::State &st) {
  const uint32_t D = (uint32_t)st.range(0);
  const Op &op = op_of(D, st.range(1) != 0);
  const int lanes = (int)st.range(2), build = (int)st.range(3);
  if (build > sarn_simd_level_uncached()) {
    st.SkipWithError("the processor lacks this build");
    return;
  }
  const Entries e = build == 512   ? Entries{chiech_zp32_new_avx512, chiech_zp32_free_avx512, chiech_zp32_chain_avx512,
                                           chiech_zp32_fill_avx512}
                    : build == 256 ? Entries{chiech_zp32_new_avx2, chiech_zp32_free_avx2, chiech_zp32_chain_avx2,
                                             chiech_zp32_fill_avx2}
                                   : Entries{chiech_zp32_new, chiech_zp32_free, chiech_zp32_chain, chiech_zp32_fill};
  if (!sarn_ts.vemo_default_heap->first) set_vemo_gc();
  zp32_mod m;
  zp32_mod_init(&m, P);
  double chains = 0, wasted = 0, apply_s = 0, elim_s = 0, seq = 0;
  for (auto _ : st) {
    // The Krylov vectors of e_0 (not timed: the callers have them from
    // their own products).
    st.PauseTiming();
    std::vector<uint32_t> block((size_t)(D + 1) * D, 0);
    block[0] = 1;
    std::vector<const uint32_t *> ptr;
    for (uint32_t t = 0; t <= D; t++) {
      if (t > 0) op_apply((void *)&op, 1, &block[(size_t)(t - 1) * D], &block[(size_t)t * D]);
      ptr.push_back(&block[(size_t)t * D]);
    }
    st.ResumeTiming();
    mark_heap(sarn_ts.vemo_default_heap);
    chiech_zp32 *rec = e.make(D, &m, 8);
    uint32_t pos;
    e.chain(rec, ptr.data(), D + 1, &pos);
    int degree = (int)pos;
    e.fill(rec, (int)op.minpoly.size() - 1, op.minpoly.data(), lanes, op_apply, (void *)&op, count_close, &degree);
    if (degree != (int)D) st.SkipWithError("degrees do not add up to D");
    chains += rec->chains_started;
    wasted += rec->wasted;
    apply_s += rec->apply_seconds;
    elim_s += rec->elim_seconds;
    seq += rec->sequential;
    e.release(rec);
    restore_heap(sarn_ts.vemo_default_heap);
    unmark_heap(sarn_ts.vemo_default_heap);
  }
  st.counters["chains"] = benchmark::Counter(chains, benchmark::Counter::kAvgIterations);
  st.counters["wasted"] = benchmark::Counter(wasted, benchmark::Counter::kAvgIterations);
  st.counters["apply_s"] = benchmark::Counter(apply_s, benchmark::Counter::kAvgIterations);
  st.counters["elim_s"] = benchmark::Counter(elim_s, benchmark::Counter::kAvgIterations);
  st.counters["seq"] = benchmark::Counter(seq, benchmark::Counter::kAvgIterations);
}

void BM_flint_charpoly(benchmark::State &st) {
  const Op &op = op_of((uint32_t)st.range(0), st.range(1) != 0);
  nmod_mat_t m;
  as_flint(op, m);
  nmod_poly_t f;
  nmod_poly_init(f, P);
  for (auto _ : st) nmod_mat_charpoly(f, m);
  nmod_poly_clear(f);
  nmod_mat_clear(m);
}

void BM_flint_minpoly(benchmark::State &st) {
  const Op &op = op_of((uint32_t)st.range(0), st.range(1) != 0);
  nmod_mat_t m;
  as_flint(op, m);
  nmod_poly_t f;
  nmod_poly_init(f, P);
  for (auto _ : st) nmod_mat_minpoly(f, m);
  nmod_poly_clear(f);
  nmod_mat_clear(m);
}

void sizes(benchmark::internal::Benchmark *b) {
  for (int D : {512, 1024, 2048, 4096})
    for (int dense : {1, 0}) b->Args({D, dense});
}
void fill_args(benchmark::internal::Benchmark *b) {
  for (int D : {512, 1024, 2048, 4096})
    for (int dense : {1, 0})
      for (int lanes : {1, 4, 8})
        for (int build : {0, 256, 512}) b->Args({D, dense, lanes, build});
}

BENCHMARK(BM_chiech_charpoly)->Apply(fill_args)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_flint_charpoly)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_flint_minpoly)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
