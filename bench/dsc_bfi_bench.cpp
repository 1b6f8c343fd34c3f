// The interval Descartes primitives beside their exact twins on the same
// integers.
//
// BM_dsc_bfi_shift_1 / BM_dsc_bz_shift_1_classical: the classical Taylor
//   shift by 1 (n d / 2 coefficient additions) on a fresh copy each time;
//   counter ns_per_op = nanoseconds per coefficient addition.
// BM_dsc_bfi_var_01 / BM_dsc_bz_var_01: the incremental count without a
//   bound on a polynomial with roots in (0, 1) times a random factor (the
//   count runs until its tail has one sign); the exact count with the host
//   defaults of the fast-shift crossover.  Counter ns_per_op: nanoseconds per
//   addition of a full classical count (n d / 2).
// BM_dsc_bfi_frame_trunc / BM_dsc_bfi_change_frame: a truncated frame of
//   order m on the cell (5, 4) against the full change of frame to that cell.
// BM_triangle_bfi_mul_add: the first m passes of the triangle with a
//   multiplier, once through bfi_mul_add (heap mark and collection per
//   step) and once through the library's dsc_bfi_shift_horner_trunc.
// Arguments: length, coefficient bits, precision (and order m).
#include <benchmark/benchmark.h>
#include <flint/fmpz_poly.h>

#include "bz_bench.h"
#include "computation.h"
#include "poly/kron.h"
#include "realroots/dsc_bfi.h"
#include "realroots/dsc_bz.h"

namespace {

// The integers of a: prod_{i<8} (b_i x - a_i) times random integers of
// `bits` bits, len coefficients in all; as integers and as intervals at prec.
void fill_ints(dup_bz *z, vec_bfi *p, int len, int bits, int prec, bool roots) {
  fmpz_poly_t f;
  fill_bz(z, f, roots ? len - 8 : len, bits, 11);
  if (roots) {
    memory_suspend();
    fmpz_poly_t l;
    fmpz_poly_init(l);
    for (int i = 0; i < 8; i++) {
      fmpz_poly_zero(l);
      fmpz_poly_set_coeff_si(l, 0, -(slong)(2 * i + 1));
      fmpz_poly_set_coeff_si(l, 1, 17);
      fmpz_poly_mul(f, f, l);
    }
    fmpz_poly_clear(l);
    memory_resume();
    vec_bz_resize(z, len, 0);
    for (int i = 0; i < len; i++) fmpz_get_mpz(&z->data[i], fmpz_poly_get_coeff_ptr(f, i));
  }
  memory_suspend();
  fmpz_poly_clear(f);
  memory_resume();
  vec_bfi_init(p);
  dsc_bfi_set_z(p, z->data, z->dim, prec);
}

// The inputs of a benchmark: st.range(0) coefficients of st.range(1) bits
// (roots: with the eight roots), the intervals at precision st.range(2) (64
// for a benchmark of the exact primitives, exact); returns the length.
int fill_both(benchmark::State &st, dup_bz *z, vec_bfi *p, bool roots, bool exact = false) {
  int len = (int)st.range(0);
  fill_ints(z, p, len, (int)st.range(1), exact ? 64 : (int)st.range(2), roots);
  return len;
}

double ops(int len) { return (double)len * (len - 1) / 2; }

void per_op(benchmark::State &st, int len) {
  st.counters["ns_per_op"] = benchmark::Counter(ops(len) * 1e-9 * (double)st.iterations(),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void reset_bfi(vec_bfi *w, const vec_bfi *p) {
  for (int i = 0; i < p->dim; i++) mpfi_set(&w->data[i], &p->data[i]);
}

// The timed loop of a transform in place: a fresh copy of p in w (timed
// too), then the transform of w.
template <class V, class Reset, class Transform>
void time_in_place(benchmark::State &st, V *w, const V *p, Reset reset, Transform transform) {
  for (auto _ : st) {
    reset(w, p);
    transform(w);
    benchmark::DoNotOptimize(w->data);
  }
}

// The timed loop of a count without a bound on p, with the counters
// ns_per_op and lower; returns the last count.
template <class V, void (*Count)(dsc_var01_count *, const V *, int, V *)>
dsc_var01_count time_count(benchmark::State &st, const V *p, V *scratch, int len) {
  dsc_var01_count v = {0, 0, 0, 0};
  for (auto _ : st) {
    Count(&v, p, -1, scratch);
    benchmark::DoNotOptimize(v.lower);
  }
  per_op(st, len);
  st.counters["lower"] = v.lower;
  return v;
}

void BM_dsc_bfi_shift_1(benchmark::State &st) {
  Computation c;
  dup_bz z;
  vec_bfi p, w;
  int len = fill_both(st, &z, &p, false);
  vec_bfi_init_copy(&w, &p);
  time_in_place(st, &w, &p, reset_bfi, dsc_bfi_shift_1);
  per_op(st, len);
  c.end(st);
}

void BM_dsc_bz_shift_1_classical(benchmark::State &st) {
  Computation c;
  dup_bz z, w;
  vec_bfi p;
  int len = fill_both(st, &z, &p, false, true);
  vec_bz_init(&w);
  vec_bz_resize(&w, len, 0);
  int saved = sarn_kron_shift_min;
  sarn_kron_shift_min = 0;
  time_in_place(st, &w, &z, reset_bz, dsc_bz_shift_1);
  sarn_kron_shift_min = saved;
  per_op(st, len);
  c.end(st);
}

void BM_dsc_bfi_var_01(benchmark::State &st) {
  Computation c;
  dup_bz z;
  vec_bfi p, scratch;
  int len = fill_both(st, &z, &p, true);
  vec_bfi_init(&scratch);
  dsc_var01_count v = time_count<vec_bfi, dsc_bfi_var_01>(st, &p, &scratch, len);
  st.counters["unsettled"] = v.unsettled;
  c.end(st);
}

void BM_dsc_bz_var_01(benchmark::State &st) {
  Computation c;
  dup_bz z, scratch;
  vec_bfi p;
  int len = fill_both(st, &z, &p, true, true);
  vec_bz_init(&scratch);
  kron_forget();
  time_count<dup_bz, dsc_bz_var_01>(st, &z, &scratch, len);
  c.end(st);
}

void BM_dsc_bfi_frame_trunc(benchmark::State &st) {
  Computation c;
  int m = (int)st.range(3);
  dup_bz z;
  vec_bfi p, out, scratch;
  fill_both(st, &z, &p, false);
  vec_bfi_init(&out);
  vec_bfi_init(&scratch);
  mpz_t cell;
  mpz_init_set_ui(cell, 5);
  for (auto _ : st) {
    int r = dsc_bfi_frame_trunc(&out, &p, cell, 4, m, &scratch);
    benchmark::DoNotOptimize(r);
  }
  mpz_clear(cell);
  c.end(st);
}

void BM_dsc_bfi_change_frame(benchmark::State &st) {
  Computation c;
  dup_bz z;
  vec_bfi p, w;
  fill_both(st, &z, &p, false);
  vec_bfi_init_copy(&w, &p);
  mpz_t cell;
  mpz_init_set_ui(cell, 5);
  time_in_place(st, &w, &p, reset_bfi, [&](vec_bfi *x) { dsc_bfi_change_frame(x, -4, cell, 0); });
  mpz_clear(cell);
  c.end(st);
}

// The same passes as dsc_bfi_shift_horner_trunc, each step through
// bfi_mul_add.
void BM_triangle_bfi_mul_add(benchmark::State &st) {
  Computation c;
  int m = (int)st.range(3);
  bool library = st.range(4) != 0;
  dup_bz z;
  vec_bfi p, w;
  int len = fill_both(st, &z, &p, false);
  vec_bfi_init_copy(&w, &p);
  mpz_t s;
  mpz_init_set_ui(s, 12345);
  bfi si;
  mpfi_init2(&si, (mpfr_prec_t)st.range(2));
  mpfi_set_z(&si, s);
  int d = len - 1;
  time_in_place(st, &w, &p, reset_bfi, [&](vec_bfi *x) {
    if (library) {
      dsc_bfi_shift_horner_trunc(x, s, m);
    } else {
      for (int i = 0; i < m && i < d; i++)
        for (int j = d; j > i; j--) bfi_mul_add(&x->data[j - 1], &x->data[j - 1], &si, &x->data[j]);
    }
  });
  mpfi_clear(&si);
  mpz_clear(s);
  c.end(st);
}

}  // namespace

BENCHMARK(BM_dsc_bfi_shift_1)->ArgsProduct({{200, 1000}, {64}, {64, 256, 1024}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dsc_bz_shift_1_classical)->ArgsProduct({{200, 1000}, {64}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dsc_bfi_var_01)->ArgsProduct({{200, 1000}, {64}, {64, 256, 1024}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dsc_bz_var_01)->ArgsProduct({{200, 1000}, {64}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dsc_bfi_frame_trunc)->ArgsProduct({{1000}, {64}, {64, 256}, {4, 16}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dsc_bfi_change_frame)->ArgsProduct({{1000}, {64}, {64, 256}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_triangle_bfi_mul_add)->ArgsProduct({{1000}, {64}, {64, 256}, {16}, {0, 1}})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
