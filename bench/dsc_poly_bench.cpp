// Certified signs of an integer polynomial at dyadic points: the sign ladder
// (dsc_poly_sgn_dyad, with the guard carried from point to point, over a
// record whose images are built before timing) beside the exact evaluation
// (dsc_bz_sgn_dyad_exact) and FLINT's exact evaluation at the same rationals
// (fmpz_poly_evaluate_fmpq, in host mode).  Polynomials of degree 100, 1000
// and 2000 with 64-bit coefficients; 64 points of 53, 200 and 2000 bits in
// (0, 1), used in turn.  Arguments: degree, point bits; items: points.
#include <benchmark/benchmark.h>
#include <flint/fmpq.h>
#include <flint/fmpz_poly.h>

#include <random>
#include <vector>

#include "computation.h"
#include "realroots/dsc_poly.h"

namespace {

constexpr int kPoints = 64;

struct Data {
  dup_bz f;
  std::vector<dyad> pts;
};

void make_data(Data *d, int deg, int bits) {
  std::mt19937_64 rng(deg * 7919 + bits);
  vec_bz_init(&d->f);
  vec_bz_resize(&d->f, deg + 1, 0);
  for (int i = 0; i <= deg; i++) {
    mpz_set_ui(&d->f.data[i], rng());
    if (rng() % 2) mpz_neg(&d->f.data[i], &d->f.data[i]);
  }
  mpz_setbit(&d->f.data[deg], 0);
  d->pts.resize(kPoints);
  mpz_t m;
  mpz_init(m);
  for (dyad &x : d->pts) {
    mpz_set_ui(m, 0);
    for (int k = 0; k < bits; k += 60) {
      mpz_mul_2exp(m, m, 60);
      mpz_add_ui(m, m, rng() >> 4);
    }
    mpz_fdiv_r_2exp(m, m, (mp_bitcnt_t)bits);
    mpz_setbit(m, 0);
    dyad_init(&x);
    dyad_set_z_2exp(&x, m, -bits);
  }
  mpz_clear(m);
}

void clear_data(Data *d) {
  for (dyad &x : d->pts) dyad_clear(&x);
  vec_bz_clear(&d->f);
}

void BM_dsc_poly_sgn_dyad(benchmark::State &st) {
  Computation c;
  Data d;
  make_data(&d, (int)st.range(0), (int)st.range(1));
  dsc_poly poly;
  dsc_poly_init(&poly, &d.f);
  int guard = 64;
  for (const dyad &x : d.pts) dsc_poly_sgn_dyad(&poly, &x, &guard);  // the slots
  size_t i = 0;
  for (auto _ : st) {
    benchmark::DoNotOptimize(dsc_poly_sgn_dyad(&poly, &d.pts[i], &guard));
    i = (i + 1) % kPoints;
  }
  st.SetItemsProcessed(st.iterations());
  st.counters["guard"] = guard;
  dsc_poly_clear(&poly);
  clear_data(&d);
  c.end(st);
}

void BM_dsc_bz_sgn_dyad_exact(benchmark::State &st) {
  Computation c;
  Data d;
  make_data(&d, (int)st.range(0), (int)st.range(1));
  vec_bz scratch;
  vec_bz_init(&scratch);
  size_t i = 0;
  for (auto _ : st) {
    benchmark::DoNotOptimize(dsc_bz_sgn_dyad_exact(&d.f, &d.pts[i], &scratch));
    i = (i + 1) % kPoints;
  }
  st.SetItemsProcessed(st.iterations());
  vec_bz_clear(&scratch);
  clear_data(&d);
  c.end(st);
}

void BM_flint_fmpz_poly_evaluate_fmpq(benchmark::State &st) {
  Computation c;
  Data d;
  make_data(&d, (int)st.range(0), (int)st.range(1));
  memory_suspend();
  fmpz_poly_t f;
  fmpz_poly_init(f);
  for (int i = 0; i < d.f.dim; i++) fmpz_poly_set_coeff_mpz(f, i, &d.f.data[i]);
  std::vector<fmpq> pts(kPoints);
  for (int i = 0; i < kPoints; i++) {
    fmpq_init(&pts[i]);
    fmpz_set_mpz(fmpq_numref(&pts[i]), d.pts[i].m);
    fmpz_one(fmpq_denref(&pts[i]));
    fmpz_mul_2exp(fmpq_denref(&pts[i]), fmpq_denref(&pts[i]), (ulong)-d.pts[i].e);
  }
  fmpq_t v;
  fmpq_init(v);
  size_t i = 0;
  for (auto _ : st) {
    fmpz_poly_evaluate_fmpq(v, f, &pts[i]);
    benchmark::DoNotOptimize(fmpq_sgn(v));
    i = (i + 1) % kPoints;
  }
  st.SetItemsProcessed(st.iterations());
  fmpq_clear(v);
  for (fmpq &q : pts) fmpq_clear(&q);
  fmpz_poly_clear(f);
  memory_resume();
  clear_data(&d);
  c.end(st);
}

}  // namespace

BENCHMARK(BM_dsc_poly_sgn_dyad)->ArgsProduct({{100, 1000, 2000}, {53, 200, 2000}});
BENCHMARK(BM_dsc_bz_sgn_dyad_exact)->ArgsProduct({{100, 1000, 2000}, {53, 200, 2000}});
BENCHMARK(BM_flint_fmpz_poly_evaluate_fmpq)->ArgsProduct({{100, 1000, 2000}, {53, 200, 2000}});

BENCHMARK_MAIN();
