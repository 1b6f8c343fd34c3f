// The host interface against the family calls it wraps: each entry (the
// frame: initialisation, level, heap mark, error frame, copies into host
// memory) beside the same engine call inside a level and an error frame the
// benchmark holds (a heap mark per iteration, results left on the heap).
// Cases: x^2 - 2; the Chebyshev T_d and Mignotte-like x^d - 2(12x - 1)^2 at
// d = 100, 500 and 1000 (bench/dsc_families.h; bench/dsc_isolate_pari.sh
// gives PARI/GP's polrootsreal the same polynomials); the refinement of
// T_100's roots to 53 and 1000 bits; the text front end on T_100 beside
// vemo_isolate on the same polynomial; interval Newton on
// {x^2 + y^2 - 1, x - y} from (0.7, 0.7) at 128 bits.  The fixed cost of a
// trivial call (vemo_zx's divisibility of two constants) at depth 0 and
// inside a host's vemo_gmp_alloc_push, beside dup_bz_divides in a frame.
// The elimination of katsura-6 down to its last variable (vemo_dv_qq beside
// dv_qq_eliminate, 1 and 8 threads; bench/singular_eliminate.sh times the
// peer); the decomposition with its signed coefficients and the resultant
// of dense random pairs of degree 6 and 10 (vemo_biv_decomposition and
// vemo_biv_resultant beside bup_bz_decomposition and the resultant engine).
// The modular families at the prime 1073741789: vemo_gb_f4c_modp beside
// the F4 object (katsura-8 to -10, cyclic-6; bench/singular_std.sh times
// Singular's std on the same systems and prime), vemo_rur_modp beside
// rur_zp32_modp on the last variable (katsura) and rur_zp32_search
// (cyclic-6, its form from the search), vemo_rur_eng_apply beside
// rur_eng_zp32_apply over the images of katsura-6 at 1,000 primes, and a
// table's characteristic polynomial (vemo_table_charpoly_begin and
// vemo_table_charpoly) beside the Krylov calls on the same table.
// Suffix _vemo: the entry; _direct: the family call; _nested: the entry
// inside a host level (for the modular families the argument 1 of _vemo).  One thread throughout.
#include <benchmark/benchmark.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "api/vemo.h"
#include "api/vemo_impl.h"
#include "bivariate/biv_dec.h"
#include "bivariate/biv_dec_impl.h"
#include "bivariate/tci.h"
#include "bivariate/trk.h"
#include "computation.h"
#include "host_system.h"
#include "dsc_families.h"
#include "groebner/gb_f4c.h"
#include "poly/dup_bz.h"
#include "poly/kron.h"
#include "quotient/krylov.h"
#include "realroots/dsc.h"
#include "realroots/dsc_bz.h"
#include "realroots/dsc_hyb.h"
#include "realroots/dsc_refine.h"
#include "realroots/newton.h"
#include "runtime/sarn_error.h"
#include "rur/dv_qq.h"
#include "rur/rur_drv.h"
#include "rur/rur_modp.h"
#include "rur/rur_qq.h"
#include "rur/rur_real.h"
#include "rur/rur_search.h"
#include "types/dyad.h"
#include "types/pol.h"
#include "types/polys.h"
#include "types/polys_text.h"
#include "types/primes.h"

namespace {

enum Case { SQRT2 = 0, CHEBYSHEV = 1, MIGNOTTE = 2 };

// The polynomial of a case in host memory (malloc'd integers).
struct HostPoly {
  std::vector<__mpz_struct> c;
  HostPoly(int kind, int d) {
    sarn_init_once();
    memory_push();
    vemo_heap *h = sarn_default_heap();
    mark_heap(h);
    vec_bz p;
    if (kind == SQRT2) {
      vec_bz_init2(&p, 3);
      mpz_set_si(&p.data[0], -2);
      mpz_set_si(&p.data[2], 1);
    } else {
      dsc_family_make(&p, kind == CHEBYSHEV ? DSC_CHEBYSHEV : DSC_MIGNOTTE, d, 12);
    }
    c.resize((size_t)p.dim);
    memory_suspend();
    for (int i = 0; i < p.dim; i++) mpz_init_set(&c[(size_t)i], &p.data[i]);
    memory_resume();
    restore_heap(h);
    unmark_heap(h);
    memory_pop();
  }
  ~HostPoly() {
    for (auto &z : c) mpz_clear(&z);
  }
  int degree() const { return (int)c.size() - 1; }
};

// vemo_isolate's isolator options for the default host options.
void host_defaults(dsc_options *o) {
  dsc_options_default(o);
  o->threads = 1;
  o->trunc_mode = 1;
}

void BM_isolate_vemo(benchmark::State &st) {
  const HostPoly p((int)st.range(0), (int)st.range(1));
  vemo_set_verbose(0);
  int n = 0;
  for (auto _ : st) {
    vemo_root_t *r = nullptr;
    n = vemo_isolate(&r, p.c.data(), p.degree(), nullptr);
    vemo_roots_clear(r, n);
  }
  st.counters["roots"] = n;
}

void BM_isolate_nested(benchmark::State &st) {
  const HostPoly p((int)st.range(0), (int)st.range(1));
  vemo_set_verbose(0);
  vemo_gmp_alloc_push();
  int n = 0;
  for (auto _ : st) {
    vemo_root_t *r = nullptr;
    n = vemo_isolate(&r, p.c.data(), p.degree(), nullptr);
    vemo_roots_clear(r, n);
  }
  vemo_gmp_alloc_pop();
  st.counters["roots"] = n;
}

// The same work in a level and frame held by the benchmark: the polynomial
// copied from the host's integers, isolated, the roots sorted.
void BM_isolate_direct(benchmark::State &st) {
  const HostPoly p((int)st.range(0), (int)st.range(1));
  Computation c;
  sarn_error_frame f;
  BENCH_RAISE_SKIPS(f, st, c);
  dsc_options o;
  host_defaults(&o);
  int n = 0;
  for (auto _ : st) {
    mark_heap(c.h);
    vec_bz P;
    vec_bz_init(&P);
    dsc_bz_set_z(&P, p.c.data(), p.degree() + 1, 0);
    dsc_result R;
    dsc_result_init(&R);
    dsc_hyb_isolate(&R, &P, nullptr, &o, 0);
    n = (R.isolated.top - R.isolated.bottom) + (R.exact.top - R.exact.bottom);
    dsc_root *roots = (dsc_root *)sarn_heap_alloc((size_t)(n > 0 ? n : 1) * sizeof(dsc_root));
    dsc_result_roots(roots, &R);
    qsort(roots, (size_t)n, sizeof(dsc_root), dsc_root_cmp);
    benchmark::DoNotOptimize(roots);
    restore_heap(c.h);
    unmark_heap(c.h);
  }
  sarn_error_clear(&f);
  c.end(st);
  st.counters["roots"] = n;
}

// ----- refinement of T_100's roots

void BM_refine_vemo(benchmark::State &st) {
  const HostPoly p(CHEBYSHEV, 100);
  const int bits = (int)st.range(0);
  vemo_root_t *r0 = nullptr;
  const int n = vemo_isolate(&r0, p.c.data(), p.degree(), nullptr);
  vemo_root_t *r = vemo_roots_new(n);
  for (auto _ : st) {
    st.PauseTiming();
    for (int i = 0; i < n; i++) vemo_roots_set(r, i, r0[i].a, r0[i].k, r0[i].b, r0[i].l);
    st.ResumeTiming();
    benchmark::DoNotOptimize(vemo_refine(r, n, p.c.data(), p.degree(), bits, 1, 1));
  }
  vemo_roots_clear(r, n);
  vemo_roots_clear(r0, n);
}

void BM_refine_direct(benchmark::State &st) {
  const HostPoly p(CHEBYSHEV, 100);
  const int bits = (int)st.range(0);
  vemo_root_t *r0 = nullptr;
  const int n = vemo_isolate(&r0, p.c.data(), p.degree(), nullptr);
  Computation c;
  sarn_error_frame f;
  BENCH_RAISE_SKIPS(f, st, c);
  vec_bz P;
  vec_bz_init(&P);
  dsc_bz_set_z(&P, p.c.data(), p.degree() + 1, 0);
  for (auto _ : st) {
    st.PauseTiming();
    mark_heap(c.h);
    dsc_root *roots = (dsc_root *)sarn_heap_alloc((size_t)n * sizeof(dsc_root));
    for (int i = 0; i < n; i++) {
      dyad_init(&roots[i].lo);
      dyad_init(&roots[i].hi);
      dyad_set_z_2exp(&roots[i].lo, r0[i].a, -r0[i].k);
      dyad_set_z_2exp(&roots[i].hi, r0[i].b, -r0[i].l);
      roots[i].exact = 0;
    }
    st.ResumeTiming();
    benchmark::DoNotOptimize(dsc_refine_roots(roots, n, &P, bits, 1, nullptr));
    st.PauseTiming();
    restore_heap(c.h);
    unmark_heap(c.h);
    st.ResumeTiming();
  }
  sarn_error_clear(&f);
  c.end(st);
  vemo_roots_clear(r0, n);
}

// ----- the text front end on T_100, beside vemo_isolate on it

void BM_text_round_trip(benchmark::State &st) {
  const HostPoly p(CHEBYSHEV, 100);
  std::string text = std::to_string(p.degree());
  for (auto &z : p.c) {
    char *s = mpz_get_str(nullptr, 10, &z);
    text += std::string(" ") + s;
    free(s);
  }
  for (auto _ : st) {
    char *out = vemo_isolate_string(text.c_str(), 0, nullptr);
    benchmark::DoNotOptimize(out);
    vemo_string_free(out);
  }
}

// ----- interval Newton on the circle and the diagonal

struct Circle {
  int nterms[2] = {3, 2};
  int exps[10] = {2, 0, 0, 2, 0, 0, 1, 0, 0, 1};
  __mpz_struct z[5];
  mpz_srcptr co[5];
  __mpfr_struct x[2];
  mpfr_srcptr xp[2];
  Circle() {
    const long v[5] = {1, 1, -1, 1, -1};
    for (int j = 0; j < 5; j++) {
      mpz_init_set_si(&z[j], v[j]);
      co[j] = &z[j];
    }
    for (int i = 0; i < 2; i++) {
      mpfr_init2(&x[i], 53);
      mpfr_set_d(&x[i], 0.7, MPFR_RNDN);
      xp[i] = &x[i];
    }
  }
  ~Circle() {
    for (auto &q : z) mpz_clear(&q);
    for (auto &q : x) mpfr_clear(&q);
  }
};

void BM_newton_vemo(benchmark::State &st) {
  Circle c;
  vemo_set_verbose(0);
  for (auto _ : st) {
    int status;
    vemo_newton_t *h = vemo_newton(2, c.nterms, c.exps, c.co, nullptr, c.xp, nullptr, 128, 100, 30, 1, 0, &status);
    vemo_newton_free(h);
  }
}

void BM_newton_direct(benchmark::State &st) {
  Circle c;
  vemo_set_verbose(0);
  Computation comp;
  sarn_error_frame f;
  BENCH_RAISE_SKIPS(f, st, comp);
  for (auto _ : st) {
    mark_heap(comp.h);
    pol_bfi *F = pols_bfi_init_ptr(2);
    int j = 0;
    for (int i = 0; i < 2; i++) {
      pol_bfi_init(&F[i], 2, 0, c.nterms[i], 128);
      for (int t = 0; t < c.nterms[i]; t++, j++) {
        mpfi_set_z(&F[i].terms[t].co, c.co[j]);
        mon_bfi_set_exps(&F[i].terms[t], &c.exps[2 * j]);
      }
    }
    vec_bfi X, Y, K;
    vec_bfi_init3(&X, 2, 128);
    vec_bfi_init3(&Y, 2, 128);
    vec_bfi_init3(&K, 5, 128);
    for (int i = 0; i < 2; i++) mpfi_set_fr(&X.data[i], c.xp[i]);
    benchmark::DoNotOptimize(kanto_test_pol_opts(&K, F, &X, 128, 0));
    benchmark::DoNotOptimize(newton_pol_bfi(F, &X, &Y, 100, 128, 30, 0));
    restore_heap(comp.h);
    unmark_heap(comp.h);
  }
  sarn_error_clear(&f);
  comp.end(st);
}

// ----- real solutions: vemo_real_solve beside rur_real_solve_rur

// The component x = t, y = t^2 over T_d(t) (d real roots) with the
// denominator 1, built on the calling thread's heap.
void chebyshev_component(rur_qq *q, int d) {
  rur_qq_init(q);
  q->nvars = 2;
  q->sep = 0;
  set_form(&q->form, 2, 0, 0);
  bup_bz_resize(&q->polys, 2, 0);
  vec_bz_clear(&q->polys.data[0]);
  dsc_family_make(&q->polys.data[0], DSC_CHEBYSHEV, d, 0);
  vec_bz_resize(&q->polys.data[1], 3, 0);
  mpz_set_ui(&q->polys.data[1].data[2], 1);
  vec_bz_resize(&q->dens, 2, 0);
  mpz_set_ui(&q->dens.data[0], 1);
  mpz_set_ui(&q->dens.data[1], 1);
  vec_bz_resize(&q->den_poly, 1, 0);
  mpz_set_ui(&q->den_poly.data[0], 1);
}

void BM_real_solve_vemo(benchmark::State &st) {
  const int d = (int)st.range(0), bits = (int)st.range(1);
  vemo_set_verbose(0);
  vemo_gmp_alloc_push();
  rur_qq q;
  chebyshev_component(&q, d);
  vemo_rur_qq_t *h = nullptr;
  sarn_error_frame f;
  if (setjmp(f.jb) == 0) {
    sarn_error_install(&f);
    h = vemo_rur_qq_adopt(&q, 1, 1);
    sarn_error_clear(&f);
  }
  vemo_gmp_alloc_pop();
  // Third argument 1: inside a host level, which the frame then only counts.
  const bool nested = st.range(2) != 0;
  if (nested) vemo_gmp_alloc_push();
  int n = 0;
  for (auto _ : st) {
    int status;
    vemo_real_t *r = vemo_real_solve(h, 0, bits, 1, &status);
    n = vemo_real_nsols(r);
    vemo_real_free(r);
  }
  if (nested) vemo_gmp_alloc_pop();
  if (n != d) st.SkipWithError("wrong number of solutions");
  vemo_rur_qq_free(h);
}

void BM_real_solve_direct(benchmark::State &st) {
  const int d = (int)st.range(0), bits = (int)st.range(1);
  vemo_set_verbose(0);
  Computation comp;
  rur_qq q;
  chebyshev_component(&q, d);
  dsc_options o;
  dsc_options_default(&o);
  o.squarefree = 1;
  int n = 0;
  for (auto _ : st) {
    mark_heap(comp.h);
    rur_real R;
    rur_real_init(&R);
    if (rur_real_solve_rur(&R, &q, bits, &o, 1) == 1) n = R.nsols;
    restore_heap(comp.h);
    unmark_heap(comp.h);
  }
  if (n != d) st.SkipWithError("wrong number of solutions");
  comp.end(st);
}

// ----- plane curves: the entries beside tci_points and tci_track

// The curve (x^2 + y^2 - 1)(x^2 + 4 y^2 - 4) - 1/100 scaled to integers:
// 100 (x^2 + y^2 - 1)(x^2 + 4 y^2 - 4) - 1, as (coefficient, y, x) terms.
struct HostCurve {
  std::vector<int> exps;
  std::vector<__mpz_struct> z;
  std::vector<mpz_srcptr> p;
  HostCurve() {
    const long t[][3] = {{100, 0, 4}, {500, 2, 2}, {400, 4, 0}, {-500, 0, 2}, {-800, 2, 0}, {399, 0, 0}};
    const size_t n = sizeof t / sizeof t[0];
    z.resize(n);
    p.resize(n);
    for (size_t i = 0; i < n; i++) {
      mpz_init_set_si(&z[i], t[i][0]);
      p[i] = &z[i];
      exps.push_back((int)t[i][1]);
      exps.push_back((int)t[i][2]);
    }
  }
  ~HostCurve() {
    for (auto &x : z) mpz_clear(&x);
  }
  int n() const { return (int)z.size(); }
  void load(bup_bz *P) const { vemo_load_biv(P, n(), exps.data(), p.data()); }
};

void BM_tci_points_vemo(benchmark::State &st) {
  const HostCurve c;
  const int lines = (int)st.range(0);
  vemo_set_verbose(0);
  int status = 0;
  for (auto _ : st) {
    vemo_tci_t *h = vemo_tci_points(c.n(), c.exps.data(), c.p.data(), -3, 3, -2.5, 2.5, lines, 53, 1, &status);
    vemo_tci_free(h);
  }
  if (status != 1) st.SkipWithError("slicing failed");
}

void BM_tci_points_direct(benchmark::State &st) {
  const HostCurve c;
  const int lines = (int)st.range(0);
  vemo_set_verbose(0);
  Computation comp;
  bup_bz P;
  c.load(&P);
  int r = 0;
  for (auto _ : st) {
    mark_heap(comp.h);
    tci t;
    tci_init(&t);
    r = tci_points(&t, &P, -2.5, 2.5, -3, 3, lines, 53, 1);
    bup_bz T;
    bup_bz_init(&T);
    bup_bz_transpose(&T, &P);
    tci t1;
    tci_init(&t1);
    if (r == 1) r = tci_points(&t1, &T, -3, 3, -2.5, 2.5, lines, 53, 1);
    restore_heap(comp.h);
    unmark_heap(comp.h);
  }
  if (r != 1) st.SkipWithError("slicing failed");
  comp.end(st);
}

// One arc of the inner oval from its top point (0, y0) to x = 1/2; y0 is
// isolated in [31/32, 63/64] (the oval crosses x = 0 at sqrt(19/20)).
struct ArcData {
  std::vector<long> m = {-4, 4, -4, 4, 1, 1, 0, 31, 63, 1, 0, 0, 0};
  std::vector<int> e = {0, 0, 0, 0, -5, -30, 0, -5, -6, -1, 0, 0, 0};
  int ints[3] = {1, 0, 0};
  std::vector<__mpz_struct> z;
  std::vector<mpz_srcptr> p;
  ArcData() : z(13), p(13) {
    for (int i = 0; i < 13; i++) {
      mpz_init_set_si(&z[(size_t)i], m[(size_t)i]);
      p[(size_t)i] = &z[(size_t)i];
    }
  }
  ~ArcData() {
    for (auto &x : z) mpz_clear(&x);
  }
};

void BM_tci_track_vemo(benchmark::State &st) {
  const HostCurve c;
  const ArcData a;
  vemo_set_verbose(0);
  int status = 0, arc = 0;
  for (auto _ : st) {
    vemo_track_t *h = vemo_tci_track(c.n(), c.exps.data(), c.p.data(), nullptr, 0, a.p.data(), a.e.data(), a.ints, 0, 1,
                                     0, 1, &status);
    arc = vemo_tci_track_status(h, 0);
    vemo_tci_track_free(h);
  }
  if (status != 1 || arc != 1) st.SkipWithError("tracking failed");
}

void BM_tci_track_direct(benchmark::State &st) {
  const HostCurve c;
  const ArcData a;
  vemo_set_verbose(0);
  Computation comp;
  bup_bz P;
  c.load(&P);
  dup_bz crit;
  vec_bz_init(&crit);
  dyad D[13];
  for (int i = 0; i < 13; i++) {
    dyad_init(&D[i]);
    dyad_set_z_2exp(&D[i], &a.z[(size_t)i], a.e[(size_t)i]);
  }
  int r = 0, arc = 0;
  for (auto _ : st) {
    trk_arc_rec rec;
    memset(&rec, 0, sizeof rec);
    dyad *d[7] = {&rec.x, &rec.y_lo, &rec.y_hi, &rec.target_lo, &rec.target_hi, &rec.target_y_lo, &rec.target_y_hi};
    for (int k = 0; k < 7; k++) dyad_init_copy(d[k], &D[6 + k]);
    rec.direction = 1;
    r = tci_track(&rec, 1, &P, &crit, D, &D[4], &D[5], 0, nullptr, 0, 1);
    arc = rec.status;
    for (int k = 0; k < 7; k++) dyad_clear(d[k]);
    free(rec.xs);
    free(rec.ys);
    free(rec.last_bytes);
  }
  if (r != 1 || arc != 1) st.SkipWithError("tracking failed");
  comp.end(st);
}

// ----- elimination: vemo_dv_qq beside dv_qq_eliminate

void BM_dv_vemo(benchmark::State &st, const char *file, int k) {
  const HostSystem s(file);
  if (!s.error.empty()) return st.SkipWithError(s.error.c_str());
  const int threads = (int)st.range(0);
  vemo_set_verbose(0);
  int status = 0, n = 0;
  for (auto _ : st) {
    vemo_dv_t *h = vemo_dv_qq(0, s.nvars, s.npolys, s.nterms.data(), s.exps.data(), s.p.data(), 0, nullptr, nullptr, k,
                              threads, &status);
    n = h ? vemo_dv_nterms_total(h, 0) : 0;
    vemo_dv_free(h);
  }
  if (status != 1) st.SkipWithError(vemo_last_error_msg());
  st.counters["terms"] = n;
}

// The same work in a level and frame held by the benchmark: the system
// packed from the host's arrays, eliminated, its work record cleared.
void BM_dv_direct(benchmark::State &st, const char *file, int k) {
  const HostSystem s(file);
  if (!s.error.empty()) return st.SkipWithError(s.error.c_str());
  const int threads = (int)st.range(0);
  vemo_set_verbose(0);
  Computation comp;
  sarn_error_frame f;
  BENCH_RAISE_SKIPS(f, st, comp);
  int n = 0;
  for (auto _ : st) {
    mark_heap(comp.h);
    polys_bz S;
    polys_bz_init(&S, s.nvars, s.npolys, s.nterms.data());
    const int T = S.offsets.data[s.npolys];
    memcpy(S.exps.data, s.exps.data(), sizeof(int) * (size_t)T * (size_t)s.nvars);
    for (int t = 0; t < T; t++) mpz_set(&S.coeffs.data[t], s.p[(size_t)t]);
    dv_qq out;
    dv_qq_init(&out);
    dv_work *wk = nullptr;
    dv_qq_eliminate(&out, &wk, &S, k, threads);
    n = out.ideals[0].offsets.data[out.ideals[0].npolys];
    dv_work_clear(&wk);
    dv_qq_clear(&out);
    restore_heap(comp.h);
    unmark_heap(comp.h);
  }
  sarn_error_clear(&f);
  comp.end(st);
  st.counters["terms"] = n;
}

// ----- modular families

const uint32_t MODP_PRIME = 1073741789;

void BM_gb_modp_vemo(benchmark::State &st, const char *file) {
  const HostSystem s(file);
  if (!s.error.empty()) return st.SkipWithError(s.error.c_str());
  int status = 0, n = 0;
  // Arg 1: inside a host level, as a host that holds one calls it.
  const bool nested = st.range(0) != 0;
  if (nested) vemo_gmp_alloc_push();
  for (auto _ : st) {
    vemo_gb_t *h =
        vemo_gb_f4c_modp(s.nvars, s.npolys, s.nterms.data(), s.exps.data(), s.p.data(), (int)MODP_PRIME, &status);
    n = h ? vemo_gb_nterms_total(h) : 0;
    vemo_gb_free(h);
  }
  if (nested) vemo_gmp_alloc_pop();

  if (status != 1) st.SkipWithError(vemo_last_error_msg());
  st.counters["terms"] = n;
}

// The F4 object made, its basis computed and the object cleared, in a level
// and frame the benchmark holds; the basis stays on the heap.
void BM_gb_modp_direct(benchmark::State &st, const char *file) {
  const HostSystem s(file);
  if (!s.error.empty()) return st.SkipWithError(s.error.c_str());
  Computation comp;
  sarn_error_frame f;
  BENCH_RAISE_SKIPS(f, st, comp);
  int n = 0, r = 1;
  for (auto _ : st) {
    mark_heap(comp.h);
    gb_f4c_zp32 obj;
    memset(&obj, 0, sizeof obj);
    r = gb_f4c_zp32_init(&obj, s.nvars, s.npolys, s.nterms.data(), s.exps.data(), (const bz *const *)s.p.data());
    polys_zp32 B;
    if (r == 1) r = gb_f4c_zp32_modp(&B, &obj, MODP_PRIME);
    n = r == 1 ? B.offsets.data[B.npolys] : 0;
    gb_f4c_zp32_clear(&obj);
    restore_heap(comp.h);
    unmark_heap(comp.h);
  }
  sarn_error_clear(&f);
  comp.end(st);
  if (r != 1) st.SkipWithError("basis failed");
  st.counters["terms"] = n;
}

// The reduced basis of a kf system modulo MODP_PRIME in host arrays.
struct HostBasis {
  int nvars = 0;
  std::vector<int> nterms, exps;
  std::vector<uint32_t> res;
  std::string error;
  HostBasis(const char *file, uint32_t p) {
    const HostSystem s(file);
    if (!s.error.empty()) {
      error = s.error;
      return;
    }
    int st = 0;
    vemo_gb_t *h = vemo_gb_f4c_modp(s.nvars, s.npolys, s.nterms.data(), s.exps.data(), s.p.data(), (int)p, &st);
    if (!h) {
      error = vemo_last_error_msg();
      return;
    }
    nvars = s.nvars;
    nterms.resize((size_t)vemo_gb_npolys(h));
    exps.resize((size_t)vemo_gb_nterms_total(h) * (size_t)nvars);
    res.resize((size_t)vemo_gb_nterms_total(h));
    vemo_gb_get(h, nterms.data(), exps.data(), res.data());
    vemo_gb_free(h);
  }
  int npolys() const { return (int)nterms.size(); }
  // The packed system on the heap (offsets, rows and residues copied).
  void pack(polys_zp32 *B) const {
    polys_zp32_init(B, nvars, npolys(), nterms.data());
    memcpy(B->exps.data, exps.data(), exps.size() * sizeof(int));
    memcpy(B->coeffs.data, res.data(), res.size() * sizeof(uint32_t));
  }
};

void BM_rur_modp_vemo(benchmark::State &st, const char *file, int search) {
  const HostBasis b(file, MODP_PRIME);
  if (!b.error.empty()) return st.SkipWithError(b.error.c_str());
  vemo_set_verbose(0);
  int status = 0, D = 0;
  const int plan = rur_sep_strategy_of_name("sparse");
  // Arg 1: inside a host level, as a host that holds one calls it.
  const bool nested = st.range(0) != 0;
  if (nested) vemo_gmp_alloc_push();
  for (auto _ : st) {
    vemo_rur_modp_t *h = vemo_rur_modp(b.nvars, b.npolys(), b.nterms.data(), b.exps.data(), b.res.data(), MODP_PRIME, 0,
                                       search, plan, &status);
    D = h ? vemo_rur_dim(h) : 0;
    vemo_rur_free(h);
  }
  if (nested) vemo_gmp_alloc_pop();

  if (status != 1) st.SkipWithError(vemo_last_error_msg());
  st.counters["D"] = D;
}

void BM_rur_modp_direct(benchmark::State &st, const char *file, int search) {
  const HostBasis b(file, MODP_PRIME);
  if (!b.error.empty()) return st.SkipWithError(b.error.c_str());
  vemo_set_verbose(0);
  Computation comp;
  zp32_set_modulus(MODP_PRIME);
  polys_zp32 B;
  b.pack(&B);
  const int plan = rur_sep_strategy_of_name("sparse");
  int r = 1, D = 0;
  for (auto _ : st) {
    mark_heap(comp.h);
    if (search) {
      rur_zp32 rur;
      r = rur_zp32_search(&rur, &B, plan);
      D = rur.D;
    } else {
      rurparam_zp32 param;
      r = rur_zp32_modp(&param, &B, -1);
      D = param.D;
    }
    restore_heap(comp.h);
    unmark_heap(comp.h);
  }
  comp.end(st);
  if (r != 1) st.SkipWithError("rur failed");
  st.counters["D"] = D;
}

// Images of katsura-6's basis at 1,000 primes below MODP_PRIME, by trace
// replay, in the order of the learnt support.
struct EngineImages {
  HostBasis support;
  std::vector<uint32_t> primes;
  std::vector<uint32_t> images;
  int C = 0;
  EngineImages() : support("katsura6.kf", MODP_PRIME) {
    Computation c;
    gb_f4c_zp32 obj;
    memset(&obj, 0, sizeof obj);
    polys_zp32 learnt;
    if (gb_f4c_zp32_init_file(&obj, (std::string(SARN_DATA_DIR) + "/katsura6.kf").c_str(), 0, nullptr) == 1 &&
        gb_f4c_zp32_learn_at(&obj, &learnt, MODP_PRIME) == 1) {
      C = obj.basis_image_size;
      uint32_t p = MODP_PRIME;
      std::vector<uint32_t> img((size_t)C);
      while (primes.size() < 1000) {
        p = (uint32_t)sarn_prime_below(p);
        if (gb_f4c_zp32_apply(&obj, p, img.data()) != 0) continue;
        primes.push_back(p);
        images.insert(images.end(), img.begin(), img.end());
      }
      // The support of the learnt basis in host arrays.
      support.nvars = learnt.nvars;
      support.nterms.clear();
      for (int i = 0; i < learnt.npolys; i++)
        support.nterms.push_back(learnt.offsets.data[i + 1] - learnt.offsets.data[i]);
      support.exps.assign(learnt.exps.data, learnt.exps.data + learnt.exps.dim);
    }
    gb_f4c_zp32_clear(&obj);
    restore_heap(c.h);
    unmark_heap(c.h);
    memory_pop();
  }
};

const EngineImages &engine_images() {
  static const EngineImages e;
  return e;
}

// One iteration: the engine applied at each of the 1,000 primes.
void BM_eng_apply_vemo(benchmark::State &st) {
  const EngineImages &e = engine_images();
  if (e.primes.empty()) return st.SkipWithError("no images");
  const HostBasis &b = e.support;
  int status = 0;
  vemo_rur_eng_t *eng = vemo_rur_eng_new(b.nvars, b.npolys(), b.nterms.data(), b.exps.data(), 0, 1, &status);
  if (!eng) return st.SkipWithError(vemo_last_error_msg());
  std::vector<uint32_t> values((size_t)vemo_rur_eng_nvecs(eng) * (size_t)vemo_rur_eng_stride(eng));
  std::vector<int> lengths((size_t)vemo_rur_eng_nvecs(eng));
  int ok = 0;
  for (auto _ : st) {
    ok = 0;
    for (size_t k = 0; k < e.primes.size(); k++)
      ok += vemo_rur_eng_apply(eng, e.primes[k], e.images.data() + k * (size_t)e.C, -1, values.data(),
                               lengths.data()) == 1;
  }
  vemo_rur_eng_free(eng);
  st.counters["ok"] = ok;
}

void BM_eng_apply_direct(benchmark::State &st) {
  const EngineImages &e = engine_images();
  if (e.primes.empty()) return st.SkipWithError("no images");
  const HostBasis &b = e.support;
  Computation comp;
  polys_zp32 S;
  polys_zp32_init(&S, b.nvars, b.npolys(), b.nterms.data());
  memcpy(S.exps.data, b.exps.data(), b.exps.size() * sizeof(int));
  rur_eng_zp32 eng;
  if (rur_eng_zp32_init(&eng, &S, -1, 1) != 1) {
    comp.end(st);
    return st.SkipWithError("engine failed");
  }
  std::vector<uint32_t> values((size_t)rur_eng_zp32_nvecs(&eng) * (size_t)rur_eng_zp32_stride(&eng));
  std::vector<int> lengths((size_t)rur_eng_zp32_nvecs(&eng));
  int ok = 0;
  for (auto _ : st) {
    ok = 0;
    for (size_t k = 0; k < e.primes.size(); k++)
      ok += rur_eng_zp32_apply(&eng, e.primes[k], e.images.data() + k * (size_t)e.C, -1, values.data(),
                               lengths.data()) == 1;
  }
  rur_eng_zp32_clear(&eng);
  comp.end(st);
  st.counters["ok"] = ok;
}

// The characteristic polynomial of the first variable of katsura-7's table
// (full), from scratch every iteration.
void BM_table_charpoly_vemo(benchmark::State &st) {
  const HostBasis b("katsura7.kf", MODP_PRIME);
  if (!b.error.empty()) return st.SkipWithError(b.error.c_str());
  int status = 0, len = 0;
  vemo_table_t *t =
      vemo_table_open(b.nvars, b.npolys(), b.nterms.data(), b.exps.data(), b.res.data(), MODP_PRIME, 0, 1, &status);
  if (!t) return st.SkipWithError(vemo_last_error_msg());
  std::vector<uint32_t> chi((size_t)vemo_table_dim(t) + 1);
  for (auto _ : st) {
    // Another variable's Krylov state first, so that each round starts over.
    vemo_table_minpoly(t, 2, nullptr, 0);
    vemo_table_charpoly_begin(t, 1);
    len = vemo_table_charpoly(t, 1, chi.data(), (int)chi.size());
  }
  vemo_table_free(t);
  st.counters["len"] = len;
}

void BM_table_charpoly_direct(benchmark::State &st) {
  const HostBasis b("katsura7.kf", MODP_PRIME);
  if (!b.error.empty()) return st.SkipWithError(b.error.c_str());
  Computation comp;
  zp32_set_modulus(MODP_PRIME);
  polys_zp32 B;
  b.pack(&B);
  vec_intgr lead;
  vec_intgr_init(&lead);
  polys_zp32_leading(&lead, &B);
  quotient q;
  quotient_build(&q, B.nvars, &lead, B.npolys);
  table_zp32 tab;
  table_zp32_init(&tab, &q);
  table_zp32_fill(&tab, &B);
  table_zp32_full(&tab);
  int len = 0;
  for (auto _ : st) {
    krylov_zp32 k2, k;
    krylov_zp32_first_variable(&k2, &tab, 1);
    krylov_zp32_clear(&k2);
    krylov_zp32_first_variable(&k, &tab, 0);
    vec_zp32 chi;
    vec_zp32_init(&chi);
    if (k.minpoly.dim < q.dim) {
      krylov_zp32_charpoly(&chi, &k, &tab, 0, nullptr, nullptr);
    } else {
      vec_zp32_resize(&chi, k.minpoly.dim + 1, 0);
      memcpy(chi.data, k.minpoly.data, (size_t)k.minpoly.dim * sizeof(uint32_t));
      chi.data[k.minpoly.dim] = 1;
    }
    len = chi.dim;
    vec_zp32_clear(&chi);
    krylov_zp32_clear(&k);
  }
  comp.end(st);
  st.counters["len"] = len;
}

// ----- bivariate pairs: the entries beside bup_bz_decomposition and the
// resultant

// A dense pair of degree d in x and in y with random coefficients of 8 bits
// (fixed seed), as (y, x) exponent pairs and pointers, P's terms first.
struct HostPair {
  int nterms[2] = {0, 0};
  std::vector<int> exps;
  std::vector<__mpz_struct> z;
  std::vector<mpz_srcptr> p;
  explicit HostPair(int d) {
    std::mt19937_64 rng(20261218);
    const size_t n = 2 * (size_t)(d + 1) * (size_t)(d + 1);
    z.resize(n);
    p.resize(n);
    size_t t = 0;
    for (int f = 0; f < 2; f++)
      for (int j = 0; j <= d; j++)
        for (int i = 0; i <= d; i++) {
          long c = (long)(rng() % 255) - 127;
          if (c == 0) c = 1;
          mpz_init_set_si(&z[t], c);
          p[t] = &z[t];
          t++;
          exps.push_back(j);
          exps.push_back(i);
          nterms[f]++;
        }
  }
  ~HostPair() {
    for (auto &x : z) mpz_clear(&x);
  }
  void load(bup_bz *P, bup_bz *Q) const {
    vemo_load_biv(P, nterms[0], exps.data(), p.data());
    vemo_load_biv(Q, nterms[1], exps.data() + 2 * (size_t)nterms[0], p.data() + nterms[0]);
  }
};

void BM_biv_dec_vemo(benchmark::State &st) {
  const HostPair c((int)st.range(0));
  vemo_set_verbose(0);
  int status = 0, levels = 0;
  for (auto _ : st) {
    vemo_biv_dec_t *h = vemo_biv_decomposition(c.nterms, c.exps.data(), c.p.data(), 62, 1, 1, &status);
    levels = h ? vemo_biv_dec_nlevels(h) : 0;
    if (h) vemo_biv_dec_free(h);
  }
  if (status != 1) st.SkipWithError(vemo_last_error_msg());
  st.counters["levels"] = levels;
}

void BM_biv_dec_direct(benchmark::State &st) {
  const HostPair c((int)st.range(0));
  vemo_set_verbose(0);
  Computation comp;
  int r = 0, levels = 0;
  for (auto _ : st) {
    mark_heap(comp.h);
    bup_bz P, Q;
    c.load(&P, &Q);
    biv_dec d;
    biv_dec_init(&d);
    r = bup_bz_decomposition(&d, &P, &Q, BIV_DEC_LEVELS_PSC, 62, 1);
    levels = d.nlevels;
    biv_dec_clear(&d);
    restore_heap(comp.h);
    unmark_heap(comp.h);
  }
  if (r != 1) st.SkipWithError(sarn_last_error_msg());
  st.counters["levels"] = levels;
  comp.end(st);
}

void BM_biv_resultant_vemo(benchmark::State &st) {
  const HostPair c((int)st.range(0));
  vemo_set_verbose(0);
  int status = 0;
  for (auto _ : st) vemo_vec_free(vemo_biv_resultant(c.nterms, c.exps.data(), c.p.data(), 1, &status));
  if (status != 1) st.SkipWithError(vemo_last_error_msg());
}

void BM_biv_resultant_direct(benchmark::State &st) {
  const HostPair c((int)st.range(0));
  vemo_set_verbose(0);
  Computation comp;
  sarn_error_frame f;
  BENCH_RAISE_SKIPS(f, st, comp);
  for (auto _ : st) {
    mark_heap(comp.h);
    bup_bz P, Q;
    c.load(&P, &Q);
    vec_bz R;
    vec_bz_init(&R);
    bup_bz_resultant_threads(&R, &P, &Q, 1);
    restore_heap(comp.h);
    unmark_heap(comp.h);
  }
  sarn_error_clear(&f);
  comp.end(st);
}

// ----- the fixed cost of a trivial call

void BM_trivial_vemo(benchmark::State &st) {
  const HostPoly p(SQRT2, 2);
  const bool nested = st.range(0) != 0;
  if (nested) vemo_gmp_alloc_push();
  for (auto _ : st) {
    int divides = 0;
    benchmark::DoNotOptimize(vemo_zx(5, nullptr, &divides, p.c.data(), 0, p.c.data() + 2, 0));
  }
  if (nested) vemo_gmp_alloc_pop();
}

void BM_trivial_direct(benchmark::State &st) {
  const HostPoly p(SQRT2, 2);
  Computation c;
  sarn_error_frame f;
  BENCH_RAISE_SKIPS(f, st, c);
  for (auto _ : st) {
    mark_heap(c.h);
    vec_bz A, B;
    vec_bz_init(&A);
    vec_bz_init(&B);
    dsc_bz_set_z(&A, p.c.data(), 1, 0);
    dsc_bz_set_z(&B, p.c.data() + 2, 1, 0);
    benchmark::DoNotOptimize(dup_bz_divides(&A, &B));
    restore_heap(c.h);
    unmark_heap(c.h);
  }
  sarn_error_clear(&f);
  c.end(st);
}

void isolate_cases(benchmark::internal::Benchmark *b) {
  b->Args({SQRT2, 2});
  for (int d : {100, 500, 1000}) {
    b->Args({CHEBYSHEV, d});
    b->Args({MIGNOTTE, d});
  }
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_isolate_vemo)->Apply(isolate_cases);
BENCHMARK(BM_isolate_nested)->Apply(isolate_cases);
BENCHMARK(BM_isolate_direct)->Apply(isolate_cases);
BENCHMARK(BM_refine_vemo)->Arg(53)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_refine_direct)->Arg(53)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_text_round_trip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_newton_vemo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_newton_direct)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_real_solve_vemo)
    ->Args({20, 53, 0})
    ->Args({20, 128, 0})
    ->Args({60, 128, 0})
    ->Args({20, 53, 1})
    ->Args({20, 128, 1})
    ->Args({60, 128, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_real_solve_direct)->Args({20, 53})->Args({20, 128})->Args({60, 128})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tci_points_vemo)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tci_points_direct)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tci_track_vemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tci_track_direct)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_dv_vemo, katsura6_elim5, "katsura6.kf", 5)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_dv_direct, katsura6_elim5, "katsura6.kf", 5)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_gb_modp_vemo, katsura8, "katsura8.kf")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_gb_modp_direct, katsura8, "katsura8.kf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_gb_modp_vemo, katsura9, "katsura9.kf")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_gb_modp_direct, katsura9, "katsura9.kf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_gb_modp_vemo, katsura10, "katsura10.kf")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_gb_modp_direct, katsura10, "katsura10.kf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_gb_modp_vemo, cyclic6, "cyclic6.kf")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_gb_modp_direct, cyclic6, "cyclic6.kf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_rur_modp_vemo, katsura8, "katsura8.kf", 0)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_rur_modp_direct, katsura8, "katsura8.kf", 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_rur_modp_vemo, katsura9, "katsura9.kf", 0)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_rur_modp_direct, katsura9, "katsura9.kf", 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_rur_modp_vemo, katsura10, "katsura10.kf", 0)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_rur_modp_direct, katsura10, "katsura10.kf", 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_rur_modp_vemo, cyclic6_search, "cyclic6.kf", 1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_rur_modp_direct, cyclic6_search, "cyclic6.kf", 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_eng_apply_vemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_eng_apply_direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_table_charpoly_vemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_table_charpoly_direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_biv_dec_vemo)->Arg(6)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_biv_dec_direct)->Arg(6)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_biv_resultant_vemo)->Arg(6)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_biv_resultant_direct)->Arg(6)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_trivial_vemo)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_trivial_direct)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
