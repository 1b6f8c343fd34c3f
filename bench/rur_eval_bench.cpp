// The evaluation of a representation handed over as sparse polynomials, as
// a host calls it.  A component of degree d: the eliminant f of the isolation
// benchmarks' families (bench/dsc_families.h: random coefficients of 64 bits,
// few real roots, at degrees 256, 1024 and 2048; Chebyshev T_256, 256 real
// roots), the denominator f', and four numerators: t f' (the root itself),
// N_1 and N_2 (random of degree d - 1 and 32 and 128 bits) and 0.
// - BM_eval_bz_rur_all: every real solution at 53 and 1000 bits on 1 and 8
//   threads, with the real solving's squarefree, isolation and coordinate
//   timers (ms per run) as counters;
// - BM_eval_at: the largest real root alone from its isolating interval,
//   from integer (jl_eval_bz_rur_at_bfi) and from dyadic interval
//   coefficients, f scaled by 2^-10 and the rest by 2^7
//   (jl_eval_rur_at_bfi), at 53 and 1000 bits, degrees 256 to 2048; input
//   2 is rur_real_solve_at on the dense forms, what the two entries call.
// The peer, PARI/GP's polrootsreal of f at the same precision, then the
// values by subst at its roots (nothing certified), is bench/rur_eval.gp.
#include <benchmark/benchmark.h>
#include <mpfi.h>

#include <vector>

#include "computation.h"
#include "dsc_families.h"
#include "poly/dup_bz.h"
#include "runtime/sarn_pool.h"
#include "runtime/vemo_gc.h"
#include "rur/rur_eval.h"
#include "rur/rur_real.h"

namespace {

// The sparse forms of one component, made on the benchmark's heap.
struct Sparse {
  pol_bz f, d, nums[4];
  pol_bfi fi, di, numsi[4];
  dup_bz df, dd;  // the dense f and f'
  bup_bz dnums;   // the three nonzero numerators, dense
};

pol_bz sparse(const dup_bz &a) {
  std::vector<bz *> cos;
  std::vector<int> exps;
  for (int i = 0; i < a.dim; i++) {
    if (mpz_sgn(&a.data[i]) == 0) continue;
    cos.push_back(&a.data[i]);
    exps.push_back(i);
  }
  pol_bz p;
  pol_bz_set_init(&p, 1, 0, (int)cos.size(), cos.data(), exps.data());
  return p;
}

pol_bfi sparse_bfi(const dup_bz &a, long scale) {
  std::vector<bfi *> cos;
  std::vector<int> exps;
  int prec = 64;
  for (int i = 0; i < a.dim; i++) {
    int b = (int)mpz_sizeinbase(&a.data[i], 2);
    if (b > prec) prec = b;
  }
  for (int i = 0; i < a.dim; i++) {
    if (mpz_sgn(&a.data[i]) == 0) continue;
    bfi *c = (bfi *)vemo_alloc(sizeof(bfi), sarn_ts.vemo_default_heap);
    mpfi_init2(c, prec);
    mpfi_set_z(c, &a.data[i]);
    mpfi_mul_2si(c, c, scale);
    cos.push_back(c);
    exps.push_back(i);
  }
  pol_bfi p;
  pol_bfi_set_init(&p, 1, 0, (int)cos.size(), cos.data(), exps.data(), prec);
  return p;
}

void component(Sparse *s, int cheb, int d) {
  dup_bz f, df, t, n0, n1, n2, zero;
  dsc_family_make(&f, cheb ? DSC_CHEBYSHEV : DSC_RANDOM, d, 64);
  vec_bz_init(&df);
  dup_bz_derivative(&df, &f);
  vec_bz_init(&n0);
  vec_bz_init(&t);
  vec_bz_resize(&t, 2, 0);
  mpz_set_ui(&t.data[1], 1);
  dup_bz_mul(&n0, &t, &df);
  dsc_family_make(&n1, DSC_RANDOM, d - 1, 32);
  dsc_family_make(&n2, DSC_RANDOM, d - 1, 128);
  vec_bz_init(&zero);
  const dup_bz *ns[4] = {&n0, &n1, &n2, &zero};
  s->df = f;
  s->dd = df;
  bup_bz_init(&s->dnums);
  bup_bz_resize(&s->dnums, 3, 0);
  for (int j = 0; j < 3; j++) vec_bz_set(&s->dnums.data[j], ns[j]);
  s->f = sparse(f);
  s->d = sparse(df);
  s->fi = sparse_bfi(f, -10);
  s->di = sparse_bfi(df, 7);
  for (int j = 0; j < 4; j++) {
    s->nums[j] = sparse(*ns[j]);
    s->numsi[j] = sparse_bfi(*ns[j], 7);
  }
}

void BM_eval_bz_rur_all(benchmark::State &state) {
  int cheb = (int)state.range(0), d = (int)state.range(1), bits = (int)state.range(2), threads = (int)state.range(3);
  Computation c;
  sarn_threads_set_nb((unsigned)threads);
  Sparse s;
  component(&s, cheb, d);
  double sq = 0, is = 0, co = 0;
  int n = -1;
  rur_real_times_reset();
  for (auto _ : state) {
    mark_heap(c.h);
    vec_bfi roots, coords;
    vec_bfi_init(&roots);
    vec_bfi_init(&coords);
    n = eval_bz_rur_all(&roots, &coords, &s.f, &s.d, s.nums, 4, bits, threads);
    if (n < 0) state.SkipWithError("eval_bz_rur_all failed");
    restore_heap(c.h);
    unmark_heap(c.h);
  }
  rur_real_times(&sq, &is, &co);
  double runs = (double)state.iterations();
  state.counters["roots"] = n;
  state.counters["sqfree_ms"] = 1000 * sq / runs;
  state.counters["isol_ms"] = 1000 * is / runs;
  state.counters["coord_ms"] = 1000 * co / runs;
  sarn_threads_set_nb(1);
  c.end(state);
}

void BM_eval_at(benchmark::State &state) {
  int cheb = (int)state.range(0), d = (int)state.range(1), bits = (int)state.range(2), input = (int)state.range(3);
  Computation c;
  Sparse s;
  component(&s, cheb, d);
  // The largest root's isolating interval, at 53 bits, as the host's input.
  vec_bfi roots, coords;
  vec_bfi_init(&roots);
  vec_bfi_init(&coords);
  int n = eval_bz_rur_all(&roots, &coords, &s.f, &s.d, s.nums, 4, 1, 1);
  if (n < 1) {
    state.SkipWithError("no real root");
    c.end(state);
    return;
  }
  bfi *I = &roots.data[n - 1];
  for (auto _ : state) {
    mark_heap(c.h);
    int st = 0;
    vec_bfi res;
    if (input == 1) {
      jl_eval_rur_at_bfi(&st, &res, &s.fi, &s.di, s.numsi, 4, I, bits);
    } else if (input == 0) {
      jl_eval_bz_rur_at_bfi(&st, &res, &s.f, &s.d, s.nums, 4, I, bits, 0, 1);
    } else {
      rur_real out;
      rur_real_init(&out);
      st = rur_real_solve_at(&out, I, &s.df, &s.dd, &s.dnums, nullptr, bits, nullptr);
    }
    if (st != 1) state.SkipWithError("evaluation at the interval failed");
    restore_heap(c.h);
    unmark_heap(c.h);
  }
  state.counters["roots"] = n;
  c.end(state);
}

void all_args(benchmark::internal::Benchmark *b) {
  b->ArgNames({"cheb", "d", "bits", "threads"});
  for (int d : {256, 1024, 2048})
    for (int bits : {53, 1000})
      for (int t : {1, 8}) b->Args({0, d, bits, t});
  for (int bits : {53, 1000})
    for (int t : {1, 8}) b->Args({1, 256, bits, t});
}

void at_args(benchmark::internal::Benchmark *b) {
  b->ArgNames({"cheb", "d", "bits", "input"});
  for (int d : {256, 1024, 2048})
    for (int bits : {53, 1000})
      for (int in : {0, 1, 2}) b->Args({0, d, bits, in});
}

}  // namespace

BENCHMARK(BM_eval_bz_rur_all)->Apply(all_args)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_eval_at)->Apply(at_args)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
