// Bivariate decomposition and resultant (verbosity 0).
// Pairs: dense random P, Q of degree d in x and in y (every coefficient of
// x^i y^j, i, j <= d, uniform with `bits` bits and a random sign; seed fixed
// by d and bits), d = 10, 20, 40, bits = 16, 64.  Level-2 pairs:
// P = A L1 + x B, Q = A L2 + x C with A of degree 2 in x and y, L1, L2 of
// degree d - 2 and B, C of degree d - 1 in x and y, so that P(0, y) and
// Q(0, y) share A(0, y): the level-2 stratum holds x = 0.
// BM_biv_resultant: bup_bz_resultant (63-bit primes) on 1 and 8 threads;
// peer in the same binary: FLINT's fmpz_mpoly_resultant (BM_flint_resultant).
// BM_biv_decomposition: types 0 and 1 with the certification switch off and
// on, d = 6 (the Singular modStd + fglm peer), 10, 20.  Arguments: family
// (0 dense, 1 level 2), d, bits, threads, type,
// certify.  Counter: nprimes (the lifting primes).
// BM_biv_rur: rur_biv_qq (shear search, 63-bit primes) on the same dense and
// level-2 pairs, d = 6, 10, 20, 16 bits, 1 and 8 threads, certification off
// and on; its peer is Singular's modStd then fglm (bench/biv_singular.sh DIR
// fglm).  Counters: components, shear, nprimes.
// Peers outside: bench/biv_pari.gp (polresultant) and bench/biv_singular.sh
// (resultant) on the same pairs, written by `biv_bench --dump=DIR` as
// DIR/biv_<family>_<d>_<bits>_{P,Q}.txt, one expression in x and y per file.
#include <benchmark/benchmark.h>
#include <flint/fmpz_mpoly.h>
#include <gmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <random>
#include <string>

#include "bivariate/biv_dec.h"
#include "bivariate/biv_dec_impl.h"
#include "bivariate/biv_rur.h"
#include "computation.h"
#include "poly/bup_bz.h"
#include "poly/dup_bz.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_pool.h"

namespace {

// BIV_VERBOSE=1 prints the driver's report line (phases, primes) per call.
int verbosity() {
  const char *v = getenv("BIV_VERBOSE");
  return v ? atoi(v) : 0;
}

// A dense random polynomial with ny y-coefficients of nx x-coefficients.
void random_poly(bup_bz *P, std::mt19937_64 &rng, int ny, int nx, int bits) {
  bup_bz_init(P);
  bup_bz_resize(P, ny, 0);
  for (int j = 0; j < ny; j++) {
    vec_bz_resize(&P->data[j], nx, 0);
    for (int i = 0; i < nx; i++) {
      bz *c = &P->data[j].data[i];
      mpz_set_ui(c, 0);
      for (int b = 0; b < bits; b += 32) {
        mpz_mul_2exp(c, c, 32);
        mpz_add_ui(c, c, (unsigned long)(rng() & 0xffffffffu));
      }
      mpz_fdiv_r_2exp(c, c, (mp_bitcnt_t)bits);
      if (rng() & 1) mpz_neg(c, c);
    }
    if (mpz_sgn(&P->data[j].data[nx - 1]) == 0) mpz_set_ui(&P->data[j].data[nx - 1], 1);
  }
  for (int j = 0; j < ny; j++) dup_bz_normalize(&P->data[j]);
  bup_bz_normalize(P);
}

void make_pair(bup_bz *P, bup_bz *Q, int family, int d, int bits) {
  std::mt19937_64 rng(4300 + 100 * d + bits + 7 * family);
  if (family == 0) {
    random_poly(P, rng, d + 1, d + 1, bits);
    random_poly(Q, rng, d + 1, d + 1, bits);
    return;
  }
  bup_bz A, L1, L2, B, C;
  random_poly(&A, rng, 3, 3, bits);
  random_poly(&L1, rng, d - 1, d - 1, bits);
  random_poly(&L2, rng, d - 1, d - 1, bits);
  random_poly(&B, rng, d, d, bits);
  random_poly(&C, rng, d, d, bits);
  for (bup_bz *X : {&B, &C})
    for (int j = 0; j < X->dim; j++) dup_bz_shift_left(&X->data[j], &X->data[j], 1);
  bup_bz_init(P);
  bup_bz_init(Q);
  bup_bz_mul_add(P, &B, &A, &L1);
  bup_bz_mul_add(Q, &C, &A, &L2);
}

void BM_biv_resultant(benchmark::State &st) {
  Computation c;
  bup_bz P, Q;
  make_pair(&P, &Q, 0, (int)st.range(0), (int)st.range(1));
  int threads = (int)st.range(2);
  set_verbose(verbosity());
  vec_bz r;
  vec_bz_init(&r);
  for (auto _ : st) bup_bz_resultant_threads(&r, &P, &Q, threads);
  st.counters["deg"] = r.dim - 1;
  st.counters["bits"] = dup_bz_max_bits(&r);
  c.end(st);
}

void BM_flint_resultant(benchmark::State &st) {
  Computation c;
  bup_bz P, Q;
  make_pair(&P, &Q, 0, (int)st.range(0), (int)st.range(1));
  memory_suspend();
  fmpz_mpoly_ctx_t ctx;
  fmpz_mpoly_ctx_init(ctx, 2, ORD_LEX);
  fmpz_mpoly_t a, b, r;
  fmpz_mpoly_init(a, ctx);
  fmpz_mpoly_init(b, ctx);
  fmpz_mpoly_init(r, ctx);
  fmpz_t z;
  fmpz_init(z);
  const bup_bz *src[2] = {&P, &Q};
  fmpz_mpoly_struct *dst[2] = {a, b};
  for (int t = 0; t < 2; t++)
    for (int j = 0; j < src[t]->dim; j++)
      for (int i = 0; i < src[t]->data[j].dim; i++) {
        fmpz_set_mpz(z, &src[t]->data[j].data[i]);
        ulong e[2] = {(ulong)i, (ulong)j};
        fmpz_mpoly_set_coeff_fmpz_ui(dst[t], z, e, ctx);
      }
  for (auto _ : st)
    if (!fmpz_mpoly_resultant(r, a, b, 1, ctx)) st.SkipWithError("fmpz_mpoly_resultant failed");
  fmpz_clear(z);
  fmpz_mpoly_clear(a, ctx);
  fmpz_mpoly_clear(b, ctx);
  fmpz_mpoly_clear(r, ctx);
  fmpz_mpoly_ctx_clear(ctx);
  memory_resume();
  c.end(st);
}

void BM_biv_decomposition(benchmark::State &st) {
  Computation c;
  bup_bz P, Q;
  make_pair(&P, &Q, (int)st.range(0), (int)st.range(1), (int)st.range(2));
  int threads = (int)st.range(3), type = (int)st.range(4);
  set_verbose(verbosity());
  biv_set_certify((int)st.range(5));
  biv_dec d;
  biv_dec_init(&d);
  for (auto _ : st)
    if (bup_bz_decomposition(&d, &P, &Q, (unsigned)type, 63, threads) != 1)
      st.SkipWithError("bup_bz_decomposition failed");
  st.counters["nprimes"] = d.nprimes;
  st.counters["levels"] = d.nlevels;
  biv_dec_clear(&d);
  biv_set_certify(0);
  c.end(st);
}

void BM_biv_rur(benchmark::State &st) {
  Computation c;
  bup_bz P, Q;
  make_pair(&P, &Q, (int)st.range(0), (int)st.range(1), (int)st.range(2));
  int threads = (int)st.range(3);
  set_verbose(verbosity());
  biv_set_certify((int)st.range(4));
  vemo_heap *h = sarn_default_heap();
  rur_qq *comps = nullptr;
  int n = 0;
  for (auto _ : st) {
    mark_heap(h);
    if (rur_biv_qq(&comps, &n, &P, &Q, BIV_SHEAR_SEARCH, 63, threads) != 1) st.SkipWithError("rur_biv_qq failed");
    if (n > 0) {
      st.counters["components"] = n;
      st.counters["shear"] = comps[0].sep == 1 ? 0 : comps[0].form.data[0];
      st.counters["nprimes"] = comps[0].nprimes;
    }
    restore_heap(h);
    unmark_heap(h);
  }
  biv_set_certify(0);
  c.end(st);
}

// Writes P as an expression in x and y.
void dump_poly(const char *path, const bup_bz *P) {
  FILE *f = fopen(path, "w");
  if (!f) return;
  bool first = true;
  for (int j = 0; j < P->dim; j++)
    for (int i = 0; i < P->data[j].dim; i++) {
      const bz *c = &P->data[j].data[i];
      if (mpz_sgn(c) == 0) continue;
      if (!first && mpz_sgn(c) > 0) fputc('+', f);
      mpz_out_str(f, 10, c);
      fprintf(f, "*x^%d*y^%d", i, j);
      first = false;
    }
  if (first) fputc('0', f);
  fputc('\n', f);
  fclose(f);
}

void dump(const char *dir) {
  sarn_init_once();
  memory_push();
  for (int family = 0; family <= 1; family++)
    for (int d : {6, 10, 20, 40})
      for (int bits : {16, 64}) {
        bup_bz P, Q;
        make_pair(&P, &Q, family, d, bits);
        char path[4096];
        snprintf(path, sizeof path, "%s/biv_%d_%d_%d_P.txt", dir, family, d, bits);
        dump_poly(path, &P);
        snprintf(path, sizeof path, "%s/biv_%d_%d_%d_Q.txt", dir, family, d, bits);
        dump_poly(path, &Q);
      }
  memory_pop();
}

}  // namespace

BENCHMARK(BM_biv_resultant)
    ->ArgsProduct({{10, 20, 40}, {16, 64}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_flint_resultant)->ArgsProduct({{10, 20}, {16, 64}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_biv_decomposition)
    ->ArgsProduct({{0, 1}, {6, 10, 20}, {16, 64}, {1, 8}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_biv_rur)
    ->ArgsProduct({{0, 1}, {6, 10, 20}, {16}, {1, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char **argv) {
  for (int i = 1; i < argc; i++)
    if (strncmp(argv[i], "--dump=", 7) == 0) {
      dump(argv[i] + 7);
      return 0;
    }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
