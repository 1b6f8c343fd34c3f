// The interval-coefficient isolation engine read from the integers
// (dsc_bfi_isolate_01_par_from_z) beside the exact engine (dsc_bz_isolate_01)
// on the roots in (0, 1) of two families: the Mignotte-like x^d - 2(2^32 x -
// 1)^2 (two roots very close to 2^-32) and random coefficients of 1000 bits
// (random signs, GMP's generator, seed 17).  Arguments: degree, engine (0
// exact, 1 interval), and for the interval engine the maximal precision M: 0
// for 2 tau + 2 d, 1 for the bitstream precision the hybrid cascade gives
// it, max(4096, d (tau + 2 + b) + 64) with b the bit length of d (tau: the
// largest coefficient size), and 1 to start the cells at truncation order 4
// (trunc_mode 1, as the cascade prepares the cells it hands over; the
// default mode seeds order 0 and makes no truncated frame).  Counters: roots
// isolated or exact, cells handed over undecided, cells processed, precision
// raises, truncated frames built and truncated counts, and the largest cell
// precision reached.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <algorithm>

#include "computation.h"
#include "poly/dup_bz.h"
#include "realroots/dsc_bfi_engine.h"
#include "realroots/dsc_engine.h"

namespace {

enum Family { MIGNOTTE, RANDOM };

void make(vec_bz *p, Family fam, int d) {
  vec_bz_init2(p, d + 1);
  if (fam == MIGNOTTE) {
    // x^d - 2 (a x - 1)^2 = x^d - 2 a^2 x^2 + 4 a x - 2, a = 2^32.
    mpz_set_si(&p->data[0], -2);
    mpz_set_ui(&p->data[1], 1);
    mpz_mul_2exp(&p->data[1], &p->data[1], 34);
    mpz_set_si(&p->data[2], -2);
    mpz_mul_2exp(&p->data[2], &p->data[2], 64);
    mpz_add_ui(&p->data[d], &p->data[d], 1);
    return;
  }
  gmp_randstate_t st;
  gmp_randinit_default(st);
  gmp_randseed_ui(st, 17);
  for (int i = 0; i <= d; i++) {
    mpz_urandomb(&p->data[i], st, 1001);
    if (mpz_tstbit(&p->data[i], 1000)) mpz_neg(&p->data[i], &p->data[i]);
    mpz_clrbit(&p->data[i], 1000);
  }
  mpz_abs(&p->data[d], &p->data[d]);
  mpz_setbit(&p->data[d], 999);
  gmp_randclear(st);
}

template <Family F>
void BM_engine(benchmark::State &st) {
  int d = (int)st.range(0), interval = (int)st.range(1), cascade = (int)st.range(2), trunc = (int)st.range(3);
  Computation c;
  vec_bz p;
  make(&p, F, d);
  long tau = dup_bz_max_bits(&p), M = 2 * tau + 2 * d;
  if (cascade) {
    long b = 0;
    while ((d >> b) != 0) b++;
    M = std::max(4096L, d * (tau + 2 + b) + 64);
  }
  dsc_options o;
  dsc_options_default(&o);
  if (trunc) o.trunc_mode = 1;
  long roots = 0, undecided = 0, cells = 0, raises = 0, built = 0, tcounts = 0, prec = 0;
  for (auto _ : st) {
    dsc_result r;
    dsc_result_init(&r);
    if (interval)
      dsc_bfi_isolate_01_par_from_z(&r, &p, (int)M, &o, 1, nullptr);
    else
      dsc_bz_isolate_01(&r, &p, &o);
    roots = (r.isolated.top - r.isolated.bottom) + (r.exact.top - r.exact.bottom);
    undecided = r.undecided.top - r.undecided.bottom;
    cells = r.nodes_done;
    raises = r.raises;
    built = r.trunc_built;
    tcounts = r.trunc_counts;
    prec = r.max_prec;
    dsc_result_clear(&r);
  }
  st.counters["roots"] = (double)roots;
  st.counters["undecided"] = (double)undecided;
  st.counters["cells"] = (double)cells;
  st.counters["raises"] = (double)raises;
  st.counters["trunc_built"] = (double)built;
  st.counters["trunc_counts"] = (double)tcounts;
  st.counters["max_prec"] = (double)prec;
  vec_bz_clear(&p);
  c.end(st);
}

void sizes(benchmark::internal::Benchmark *b) {
  for (int d : {100, 300, 1000}) {
    b->Args({d, 0, 0, 0});
    b->Args({d, 1, 0, 0});
    b->Args({d, 1, 1, 0});
    b->Args({d, 1, 1, 1});
  }
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK_TEMPLATE(BM_engine, MIGNOTTE)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_engine, RANDOM)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
