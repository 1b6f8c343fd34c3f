// Isolation of all real roots of an integer polynomial (dsc_bz_isolate) on
// one thread and on every hardware thread, for four families: Chebyshev
// polynomials T_d, Wilkinson's product of (x - i) for i = 1 .. d, the
// Mignotte-like x^d - 2(12x - 1)^2 (two roots very close to 1/12) and random
// 64-bit coefficients (c_i the i-th value of a linear congruential sequence,
// reproducible in other systems: bench/dsc_isolate_pari.sh gives the same
// polynomials to PARI/GP's polrootsreal).  Arguments: degree (100 to 2000;
// the Mignotte-like family to 500), threads (0: every hardware thread).
// Counters: roots found, cells processed, cells stolen per run, Newton
// jumps, and the seconds spent in counts, changes of frame, Newton attempts
// and midpoints (summed over the workers).  The Taylor shifts are calibrated
// (kron_forget) before the timing, as a computation does.
#include <benchmark/benchmark.h>
#include <flint/fmpz_poly.h>

#include <initializer_list>
#include <thread>

#include "computation.h"
#include "poly/kron.h"
#define SARN_DSC_ENGINE_INTERNALS 1
#include "realroots/dsc_engine.h"
#include "runtime/sarn_pool.h"

namespace {

enum Family { CHEBYSHEV, WILKINSON, MIGNOTTE, RANDOM };

// c_i = s_i - 2^63 with s_{i+1} = 6364136223846793005 s_i + 1442695040888963407
// modulo 2^64, s_0 = 1.
void lcg_poly(fmpz_poly_t f, int d) {
  mpz_t s, m, a, b, h;
  mpz_inits(s, m, a, b, h, nullptr);
  mpz_set_ui(s, 1);
  mpz_set_str(a, "6364136223846793005", 10);
  mpz_set_str(b, "1442695040888963407", 10);
  mpz_ui_pow_ui(m, 2, 64);
  mpz_ui_pow_ui(h, 2, 63);
  fmpz_poly_zero(f);
  for (int i = 0; i <= d; i++) {
    mpz_mul(s, s, a);
    mpz_add(s, s, b);
    mpz_mod(s, s, m);
    mpz_t c;
    mpz_init(c);
    mpz_sub(c, s, h);
    fmpz_t z;
    fmpz_init(z);
    fmpz_set_mpz(z, c);
    fmpz_poly_set_coeff_fmpz(f, i, z);
    fmpz_clear(z);
    mpz_clear(c);
  }
  mpz_clears(s, m, a, b, h, nullptr);
}

void make(fmpz_poly_t f, Family fam, int d) {
  switch (fam) {
    case CHEBYSHEV:
      fmpz_poly_chebyshev_t(f, (ulong)d);
      break;
    case WILKINSON: {
      fmpz_poly_t l;
      fmpz_poly_init(l);
      fmpz_poly_one(f);
      for (int i = 1; i <= d; i++) {
        fmpz_poly_zero(l);
        fmpz_poly_set_coeff_si(l, 1, 1);
        fmpz_poly_set_coeff_si(l, 0, -i);
        fmpz_poly_mul(f, f, l);
      }
      fmpz_poly_clear(l);
      break;
    }
    case MIGNOTTE:
      fmpz_poly_zero(f);
      fmpz_poly_set_coeff_si(f, d, 1);
      fmpz_poly_set_coeff_si(f, 2, -2 * 144);
      fmpz_poly_set_coeff_si(f, 1, 4 * 12);
      fmpz_poly_set_coeff_si(f, 0, -2);
      break;
    case RANDOM:
      lcg_poly(f, d);
      break;
  }
}

template <Family F>
void BM_isolate(benchmark::State &st) {
  int d = (int)st.range(0), threads = (int)st.range(1);
  if (threads == 0) threads = (int)std::thread::hardware_concurrency();
  sarn_init_once();
  sarn_threads_set_nb((unsigned)threads);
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
  dsc_options o;
  dsc_options_default(&o);
  o.threads = threads;
  kron_forget();
  long steals = dsc_bz_steal_total(), runs = 0, roots = 0, nodes = 0, jumps = 0;
  double t_count = 0, t_frame = 0, t_newton = 0, t_mid = 0;
  for (auto _ : st) {
    dsc_result r;
    dsc_result_init(&r);
    dsc_bz_isolate(&r, &p, &o);
    roots = (r.isolated.top - r.isolated.bottom) + (r.exact.top - r.exact.bottom);
    nodes = r.nodes_done;
    jumps = r.newton_jumps;
    t_count = r.t_count;
    t_frame = r.t_frame;
    t_newton = r.t_newton;
    t_mid = r.t_mid;
    dsc_result_clear(&r);
    runs++;
  }
  st.counters["roots"] = (double)roots;
  st.counters["cells"] = (double)nodes;
  st.counters["jumps"] = (double)jumps;
  st.counters["steals"] = runs ? (double)(dsc_bz_steal_total() - steals) / (double)runs : 0;
  st.counters["threads"] = threads;
  // Seconds of the last run in counts, changes of frame, Newton attempts and
  // midpoint signs, summed over the workers.
  st.counters["t_count"] = t_count;
  st.counters["t_frame"] = t_frame;
  st.counters["t_newton"] = t_newton;
  st.counters["t_mid"] = t_mid;
  vec_bz_clear(&p);
  c.end(st);
}

void degrees(benchmark::internal::Benchmark *b, std::initializer_list<int> ds) {
  for (int d : ds)
    for (int t : {1, 0}) b->Args({d, t});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}
void large(benchmark::internal::Benchmark *b) { degrees(b, {100, 500, 1000, 2000}); }
// The two close roots of the Mignotte-like family lie some 900 bits apart at
// degree 500 already: the frames near them carry coefficients of d times
// that many bits.
void mignotte_degrees(benchmark::internal::Benchmark *b) { degrees(b, {100, 200, 500}); }

BENCHMARK_TEMPLATE(BM_isolate, CHEBYSHEV)->Apply(large);
BENCHMARK_TEMPLATE(BM_isolate, WILKINSON)->Apply(large);
BENCHMARK_TEMPLATE(BM_isolate, MIGNOTTE)->Apply(mignotte_degrees);
BENCHMARK_TEMPLATE(BM_isolate, RANDOM)->Apply(large);

}  // namespace

BENCHMARK_MAIN();
