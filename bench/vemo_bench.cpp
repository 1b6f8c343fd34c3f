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
// Suffix _vemo: the entry; _direct: the family call; _nested: the entry
// inside a host level.  One thread throughout.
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
#include "dsc_families.h"
#include "poly/dup_bz.h"
#include "poly/kron.h"
#include "realroots/dsc.h"
#include "realroots/dsc_bz.h"
#include "realroots/dsc_hyb.h"
#include "realroots/dsc_refine.h"
#include "realroots/newton.h"
#include "runtime/sarn_error.h"
#include "rur/dv_qq.h"
#include "rur/rur_qq.h"
#include "rur/rur_real.h"
#include "types/dyad.h"
#include "types/pol.h"
#include "types/polys.h"
#include "types/polys_text.h"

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
  if (setjmp(f.jb) != 0) {
    st.SkipWithError(f.msg);
    c.end(st);
    return;
  }
  sarn_error_install(&f);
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
  if (setjmp(f.jb) != 0) {
    st.SkipWithError(f.msg);
    c.end(st);
    return;
  }
  sarn_error_install(&f);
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
  if (setjmp(f.jb) != 0) {
    st.SkipWithError(f.msg);
    comp.end(st);
    return;
  }
  sarn_error_install(&f);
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

// A kf system of bench/data in host memory (malloc'd integers).
struct HostSystem {
  int nvars = 0, npolys = 0;
  std::vector<int> nterms, exps;
  std::vector<__mpz_struct> z;
  std::vector<mpz_srcptr> p;
  std::string error;
  explicit HostSystem(const char *file) {
    Computation c;
    polys_bz sys;
    polys_names names;
    int ch = -1;
    char msg[256] = "";
    if (!polys_bz_read_kf(&sys, &names, &ch, (std::string(SARN_DATA_DIR) + "/" + file).c_str(), msg, sizeof msg)) {
      error = msg;
    } else {
      nvars = sys.nvars;
      npolys = sys.npolys;
      const int T = sys.offsets.data[npolys];
      for (int i = 0; i < npolys; i++) nterms.push_back(sys.offsets.data[i + 1] - sys.offsets.data[i]);
      exps.assign(sys.exps.data, sys.exps.data + (size_t)T * (size_t)nvars);
      z.resize((size_t)T);
      p.resize((size_t)T);
      memory_suspend();
      for (int t = 0; t < T; t++) {
        mpz_init_set(&z[(size_t)t], &sys.coeffs.data[t]);
        p[(size_t)t] = &z[(size_t)t];
      }
      memory_resume();
    }
    restore_heap(c.h);
    unmark_heap(c.h);
    memory_pop();
  }
  ~HostSystem() {
    for (auto &x : z) mpz_clear(&x);
  }
};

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
  if (setjmp(f.jb) != 0) {
    st.SkipWithError(f.msg);
    comp.end(st);
    return;
  }
  sarn_error_install(&f);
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
  if (setjmp(f.jb) != 0) {
    st.SkipWithError(f.msg);
    comp.end(st);
    return;
  }
  sarn_error_install(&f);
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
  if (setjmp(f.jb) != 0) {
    st.SkipWithError(f.msg);
    c.end(st);
    return;
  }
  sarn_error_install(&f);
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
BENCHMARK(BM_biv_dec_vemo)->Arg(6)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_biv_dec_direct)->Arg(6)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_biv_resultant_vemo)->Arg(6)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_biv_resultant_direct)->Arg(6)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_trivial_vemo)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_trivial_direct)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
