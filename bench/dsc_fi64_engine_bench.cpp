// The double-interval isolation engine alone, as the cascade runs it first:
// one worker built from the integer polynomial (dsc_fi64_worker_init_z at
// precision 53) on the positive half-line scaled into (0, 1) by its root
// bound, for Chebyshev polynomials T_d, random 64-bit coefficients (GMP's
// Mersenne twister, seed 1) and the Mignotte-like x^d - 2(16x - 1)^2.
// Argument: the degree.  Counters: cells processed, cells isolated, exact
// roots, cells handed over, and `decided`, the share of processed cells the
// engine settled itself (dropped, isolated, split or jumped from) rather than
// handing them over or examining them again.
#include <benchmark/benchmark.h>
#include <flint/fmpz_poly.h>

#include <initializer_list>

#include "computation.h"
#include "realroots/dsc_bz.h"
#include "realroots/dsc_fi64_engine.h"

namespace {

enum Family { CHEBYSHEV, RANDOM, MIGNOTTE };

void make(fmpz_poly_t f, Family fam, int d) {
  switch (fam) {
    case CHEBYSHEV:
      fmpz_poly_chebyshev_t(f, (ulong)d);
      break;
    case RANDOM: {
      gmp_randstate_t rs;
      gmp_randinit_mt(rs);
      gmp_randseed_ui(rs, 1);
      mpz_t c;
      mpz_init(c);
      fmpz_t z;
      fmpz_init(z);
      fmpz_poly_zero(f);
      for (int i = 0; i <= d; i++) {
        mpz_urandomb(c, rs, 64);
        if (mpz_tstbit(c, 0)) mpz_neg(c, c);
        if (i == d && mpz_sgn(c) == 0) mpz_set_ui(c, 1);
        fmpz_set_mpz(z, c);
        fmpz_poly_set_coeff_fmpz(f, i, z);
      }
      fmpz_clear(z);
      mpz_clear(c);
      gmp_randclear(rs);
      break;
    }
    case MIGNOTTE:
      fmpz_poly_zero(f);
      fmpz_poly_set_coeff_si(f, d, 1);
      fmpz_poly_set_coeff_si(f, 2, -2 * 256);
      fmpz_poly_set_coeff_si(f, 1, 4 * 16);
      fmpz_poly_set_coeff_si(f, 0, -2);
      break;
  }
}

template <Family F>
void BM_fi64_engine(benchmark::State &st) {
  int d = (int)st.range(0);
  Computation c;
  vec_bz p;
  {
    memory_suspend();
    fmpz_poly_t f;
    fmpz_poly_init(f);
    make(f, F, d);
    memory_resume();
    vec_bz_init2(&p, (int)fmpz_poly_length(f));
    for (int i = 0; i < p.dim; i++) fmpz_get_mpz(&p.data[i], f->coeffs + i);
    memory_suspend();
    fmpz_poly_clear(f);
    memory_resume();
  }
  dsc_bz_scale_2exp(&p, dsc_bz_root_bound_pos(&p));
  long nodes = 0, isolated = 0, exact = 0, handed = 0, retried = 0;
  for (auto _ : st) {
    dsc_result r;
    dsc_result_init(&r);
    dsc_fi64_worker w;
    dsc_fi64_worker_init_z(&w, &p, 53, nullptr, &r);
    dsc_fi64_worker_seed_root(&w);
    dsc_fi64_worker_run(&w);
    dsc_fi64_worker_clear(&w);
    nodes = r.nodes_done;
    isolated = r.isolated.top - r.isolated.bottom;
    exact = r.exact.top - r.exact.bottom;
    handed = r.undecided.top - r.undecided.bottom;
    retried = (long)r.raises + r.trunc_to_full + r.newton_to_full;
    dsc_result_clear(&r);
  }
  st.counters["cells"] = (double)nodes;
  st.counters["isolated"] = (double)isolated;
  st.counters["exact"] = (double)exact;
  st.counters["handed_over"] = (double)handed;
  st.counters["decided"] = nodes ? (double)(nodes - handed - retried) / (double)nodes : 0;
  vec_bz_clear(&p);
  c.end(st);
}

void degrees(benchmark::internal::Benchmark *b) {
  for (int d : {100, 500, 1000, 2000}) b->Arg(d);
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_TEMPLATE(BM_fi64_engine, CHEBYSHEV)->Apply(degrees);
BENCHMARK_TEMPLATE(BM_fi64_engine, RANDOM)->Apply(degrees);
BENCHMARK_TEMPLATE(BM_fi64_engine, MIGNOTTE)->Apply(degrees);

}  // namespace

BENCHMARK_MAIN();
