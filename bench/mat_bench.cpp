// Gaussian elimination and inversion of dense interval and floating-point
// matrices, and the scaled vector sum they are made of, inside a computation
// (GMP, MPFR and MPFI on the thread's paged heap).  Every iteration copies
// the input into the work matrix first (n^2 copies against the n^3 products
// of the elimination).  The counter `heap_peak` is the heap's peak in bytes.
#include <benchmark/benchmark.h>

#include <random>

#include "runtime/sarn_init.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_state.h"
#include "runtime/vemo_heap.h"
#include "types/mat.h"

namespace {

constexpr int PREC = 128;

// A computation level with a mark of its own for one benchmark.
struct Computation {
  vemo_heap *h;
  Computation() {
    sarn_init_once();
    memory_push();
    h = sarn_ts.vemo_default_heap;
    mark_heap(h);
    vemo_heap_peak_reset(h);
  }
  void end(benchmark::State &st) {
    st.counters["heap_peak"] = (double)vemo_heap_peak_bytes(h);
    restore_heap(h);
    unmark_heap(h);
    memory_pop();
  }
};

// Entries c/64 with |c| <= 64 and a dominant diagonal, as intervals of radius
// 2^-30 around them: the elimination never meets a pivot containing 0.
void fill(mat_bfi *a, int n, unsigned seed) {
  std::mt19937 rng(seed);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      long c = (long)(rng() % 129) - 64;
      if (i == j) c += 64 * n;
      bfi *e = &a->rows[i].data[j];
      mpfr_set_si_2exp(&e->left, c * (1L << 24) - 1, -30, MPFR_RNDD);
      mpfr_set_si_2exp(&e->right, c * (1L << 24) + 1, -30, MPFR_RNDU);
    }
}

// The same centres as floating-point numbers.
void fill(mat_bfr *a, int n, unsigned seed) {
  std::mt19937 rng(seed);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      long c = (long)(rng() % 129) - 64;
      if (i == j) c += 64 * n;
      mpfr_set_si_2exp(&a->rows[i].data[j], c, -6, MPFR_RNDN);
    }
}

template <class M>
struct Ops;
template <>
struct Ops<mat_bfi> {
  using V = vec_bfi;
  static void init(mat_bfi *m, int n) { mat_bfi_init(m, n, n, PREC); }
  static void set(mat_bfi *o, const mat_bfi *i) { mat_bfi_set(o, i); }
  static int gred(mat_bfi *a) { return gred_bfi_v2(a, nullptr); }
  static int inverse(mat_bfi *a, mat_bfi *b, mat_bfi *x) { return gred_bfi_get_inv_v2(a, b, x); }
  static void one(mat_bfi *m, int i, int j) { mpfi_set_ui(&m->rows[i].data[j], i == j); }
};
template <>
struct Ops<mat_bfr> {
  using V = vec_bfr;
  static void init(mat_bfr *m, int n) { mat_bfr_init(m, n, n, PREC); }
  static void set(mat_bfr *o, const mat_bfr *i) { mat_bfr_set(o, i); }
  static int gred(mat_bfr *a) { return gred_bfr_v2(a, nullptr); }
  static int inverse(mat_bfr *a, mat_bfr *b, mat_bfr *x) { return gred_bfr_get_inv_v2(a, b, x); }
  static void one(mat_bfr *m, int i, int j) { mpfr_set_ui(&m->rows[i].data[j], i == j, MPFR_RNDN); }
};

// Forward elimination of an n x n matrix (argument n).
template <class M>
void BM_gred(benchmark::State &st) {
  Computation c;
  int n = (int)st.range(0);
  M a, w;
  Ops<M>::init(&a, n);
  Ops<M>::init(&w, n);
  fill(&a, n, 5);
  for (auto _ : st) {
    Ops<M>::set(&w, &a);
    if (!Ops<M>::gred(&w)) st.SkipWithError("singular");
  }
  c.end(st);
}

// Inversion by Gauss-Jordan elimination (argument n).
template <class M>
void BM_inverse(benchmark::State &st) {
  Computation c;
  int n = (int)st.range(0);
  M a, w, id, b, x;
  Ops<M>::init(&a, n);
  Ops<M>::init(&w, n);
  Ops<M>::init(&id, n);
  Ops<M>::init(&b, n);
  Ops<M>::init(&x, n);
  fill(&a, n, 7);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) Ops<M>::one(&id, i, j);
  for (auto _ : st) {
    Ops<M>::set(&w, &a);
    Ops<M>::set(&b, &id);
    if (!Ops<M>::inverse(&w, &b, &x)) st.SkipWithError("singular");
  }
  c.end(st);
}

// dst := dst + y.f over n intervals, the row update of the elimination.
void BM_vec_bfi_scalar_mul_add(benchmark::State &st) {
  Computation c;
  int n = (int)st.range(0);
  vec_bfi d, y;
  vec_bfi_init3(&d, n, PREC);
  vec_bfi_init3(&y, n, PREC);
  bfi f;
  mpfi_init2(&f, PREC);
  mpfi_set_d(&f, -0.375);
  for (int i = 0; i < n; i++) {
    mpfi_set_si(&d.data[i], i);
    mpfi_set_si(&y.data[i], 3 * i + 1);
  }
  for (auto _ : st) vec_bfi_scalar_mul_add(&d, &d, &y, &f);
  st.SetItemsProcessed(st.iterations() * n);
  mpfi_clear(&f);
  c.end(st);
}

}  // namespace

BENCHMARK(BM_gred<mat_bfi>)->Arg(8)->Arg(32)->Arg(96)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_gred<mat_bfr>)->Arg(8)->Arg(32)->Arg(96)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_inverse<mat_bfi>)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_vec_bfi_scalar_mul_add)->Arg(1000);

BENCHMARK_MAIN();
