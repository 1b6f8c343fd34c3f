// Plane curves.
// Slices: tci_points on dense random curves of degree d in x and in y
// (16-bit coefficients, seed fixed; d = 4, 8, 16) and on T_d(x) + T_d(y)
// (Chebyshev, d = 10 and 20), 1000 lines over [-1, 1], window (-inf, inf),
// 53 and 200 bits, 1 and 8 threads.  Peer: PARI/GP polrootsreal on the same
// substituted lines (bench/tci_pari.gp).  Arguments: family (0 dense, 1
// Chebyshev), d, bits, threads.
// Arcs: tci_track on 64 arcs of the unit circle, the ellipse x^2 + 4y^2 = 4
// and the sextic x^6 + y^6 + x^2 y^2 = 1, from (0, +-y0) to abscissas
// +-(k + 1)/80 of the curve's x-range, h = 1/16, tolerance 2^-53 and 2^-200,
// 1 and 8 threads; counters: points per second per thread, steps per arc,
// boxes validated per second (all threads), fi64_share (the share of boxes
// decided by the double-interval test), the mean time of a double-interval
// box, of an MPFI box and of a refinement (fi64_box_us, mpfi_box_us,
// root_us), and the shares of the arcs' time spent in trk_box and in
// trk_root (box_time, root_time; the rest is the step controller).
// Arguments: curve (0 circle, 1 ellipse, 2 sextic), tolerance bits, threads.
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <array>
#include <random>
#include <vector>

#include "bivariate/tci.h"
#include "bivariate/trk.h"
#include "bivariate/trk_impl.h"
#include "computation.h"
#include "poly/bup_bz.h"
#include "runtime/sarn_pool.h"
#include "types/dyad.h"

namespace {

void set_term(bup_bz *P, long c, int i, int j) {
  bz z[1];
  mpz_init_set_si(z, c);
  bz old[1];
  mpz_init(old);
  bup_bz_get_coeff_xy(old, P, i, j);
  mpz_add(z, z, old);
  bup_bz_set_coeff_xy(P, i, j, z);
}

void finish(bup_bz *P) {
  for (int j = 0; j < P->dim; j++) dup_bz_normalize(&P->data[j]);
  bup_bz_normalize(P);
}

// Chebyshev T_d coefficients.
std::vector<long> cheb(int d) {
  std::vector<long> a{1}, b{0, 1};
  if (d == 0) return a;
  for (int k = 1; k < d; k++) {
    std::vector<long> c(b.size() + 1, 0);
    for (size_t i = 0; i < b.size(); i++) c[i + 1] += 2 * b[i];
    for (size_t i = 0; i < a.size(); i++) c[i] -= a[i];
    a = b;
    b = c;
  }
  return b;
}

// The coefficient of x^i y^j of the dense random curve of degree d is
// c[i (d + 1) + j].
std::vector<long> dense_coefficients(int d) {
  std::mt19937_64 rng(1000 + d);
  std::uniform_int_distribution<long> u(-32768, 32767);
  std::vector<long> c((size_t)(d + 1) * (d + 1));
  for (auto &v : c) v = u(rng);
  c[(size_t)d] += 1;
  return c;
}

// With TCI_BENCH_WRITE_GP set to a file name, the dense curves are written
// there as PARI/GP assignments (tci_dense4, tci_dense8, tci_dense16) for
// bench/tci_pari.gp; bench/data/tci_dense.gp holds them.
const int gp_written = [] {
  const char *path = getenv("TCI_BENCH_WRITE_GP");
  if (!path) return 0;
  FILE *f = fopen(path, "w");
  if (!f) return 0;
  fprintf(f, "\\\\ The dense random curves of bench/tci_bench.cpp (TCI_BENCH_WRITE_GP).\n");
  for (int d : {4, 8, 16}) {
    const std::vector<long> c = dense_coefficients(d);
    fprintf(f, "tci_dense%d = 0", d);
    for (int i = 0; i <= d; i++)
      for (int j = 0; j <= d; j++)
        if (c[(size_t)i * (d + 1) + j]) fprintf(f, " + %ld*x^%d*y^%d", c[(size_t)i * (d + 1) + j], i, j);
    fprintf(f, ";\n");
  }
  fclose(f);
  return 1;
}();

void make_curve(bup_bz *P, int family, int d) {
  bup_bz_init(P);
  if (family == 0) {
    const std::vector<long> c = dense_coefficients(d);
    for (int i = 0; i <= d; i++)
      for (int j = 0; j <= d; j++) set_term(P, c[(size_t)i * (d + 1) + j], i, j);
  } else {
    std::vector<long> t = cheb(d);
    for (int k = 0; k <= d; k++)
      if (t[k]) {
        set_term(P, t[k], k, 0);
        set_term(P, t[k], 0, k);
      }
  }
  finish(P);
}

void BM_tci_points(benchmark::State &st) {
  Computation c;
  bup_bz P;
  make_curve(&P, (int)st.range(0), (int)st.range(1));
  int bits = (int)st.range(2), threads = (int)st.range(3);
  long roots = 0;
  for (auto _ : st) {
    tci t;
    tci_init(&t);
    int r = tci_points(&t, &P, -1, 1, -INFINITY, INFINITY, 1000, bits, threads);
    if (r != 1) st.SkipWithError("tci_points failed");
    roots = 0;
    for (int i = 0; i < t.count; i++) roots += t.ordinates[i].dim;
    tci_clear(&t);
  }
  st.counters["roots"] = (double)roots;
  c.end(st);
}

void BM_tci_track(benchmark::State &st) {
  Computation c;
  int curve = (int)st.range(0), tbits = (int)st.range(1), threads = (int)st.range(2);
  bup_bz P;
  bup_bz_init(&P);
  double xr;  // half the x-range
  long y0;    // start ordinate (+-y0)
  if (curve == 0) {
    set_term(&P, 1, 2, 0), set_term(&P, 1, 0, 2), set_term(&P, -1, 0, 0);
    xr = 1, y0 = 1;
  } else if (curve == 1) {
    set_term(&P, 1, 2, 0), set_term(&P, 4, 0, 2), set_term(&P, -4, 0, 0);
    xr = 2, y0 = 1;
  } else {
    set_term(&P, 1, 6, 0), set_term(&P, 1, 0, 6), set_term(&P, 1, 2, 2), set_term(&P, -1, 0, 0);
    xr = 1, y0 = 1;
  }
  finish(&P);
  dup_bz none;
  vec_bz_init(&none);
  dyad win[4], h, tol;
  for (auto &w : win) dyad_init(&w);
  dyad_set_si_2exp(&win[0], -4, 0);
  dyad_set_si_2exp(&win[1], 4, 0);
  dyad_set_si_2exp(&win[2], -4, 0);
  dyad_set_si_2exp(&win[3], 4, 0);
  dyad_init(&h);
  dyad_init(&tol);
  dyad_set_si_2exp(&h, 1, -4);
  dyad_set_si_2exp(&tol, 1, -tbits);
  const int n = 64;
  std::vector<trk_arc_rec> arcs(n);
  long points = 0, steps = 0;
  for (int i = 0; i < n; i++) {
    trk_arc_rec *a = &arcs[i];
    memset(a, 0, sizeof *a);
    dyad *all[] = {&a->x, &a->y_lo, &a->y_hi, &a->target_lo, &a->target_hi, &a->target_y_lo, &a->target_y_hi};
    for (dyad *z : all) dyad_init(z);
    dyad_set_si_2exp(&a->y_lo, (i & 1) ? -(int)y0 : (int)y0, 0);
    dyad_set_si_2exp(&a->y_hi, (i & 1) ? -(int)y0 : (int)y0, 0);
    // up to 0.9 of the half range, on a 1/128 grid
    int num = (int)floor(0.9 * xr * 128 * (i / 2 + 1) / (n / 2));
    dyad_set_si_2exp(&a->target_lo, (i & 2) ? -num : num, -7);
    a->direction = (i & 2) ? -1 : 1;
  }
  trk_counts_enable(1);
  for (auto _ : st) {
    if (tci_track(arcs.data(), n, &P, &none, win, &h, &tol, 0, nullptr, 0, threads) != 1)
      st.SkipWithError("tci_track failed");
  }
  trk_counts cnt;
  trk_counts_get(&cnt);
  trk_counts_enable(0);
  for (auto &a : arcs) {
    points += a.npoints;
    steps += a.steps;
    free(a.xs);
    free(a.ys);
    free(a.last_bytes);
  }
  st.counters["steps_per_arc"] = (double)steps / n;
  st.counters["points_per_s_per_thread"] =
      benchmark::Counter((double)points * st.iterations() / (threads > 0 ? threads : 1), benchmark::Counter::kIsRate);
  const auto share = [](uint64_t a, uint64_t b) { return b ? (double)a / (double)b : 0.0; };
  st.counters["boxes_per_s"] = benchmark::Counter((double)cnt.boxes, benchmark::Counter::kIsRate);
  st.counters["fi64_share"] = share(cnt.fi64_settled, cnt.boxes);
  st.counters["fi64_box_us"] = 1e-3 * share(cnt.fi64_ns, cnt.fi64_boxes);
  st.counters["mpfi_box_us"] = 1e-3 * share(cnt.box_ns - cnt.fi64_ns, cnt.boxes - cnt.fi64_boxes);
  st.counters["root_us"] = 1e-3 * share(cnt.root_ns, cnt.roots);
  st.counters["box_time"] = share(cnt.box_ns, cnt.arc_ns);
  st.counters["root_time"] = share(cnt.root_ns, cnt.arc_ns);
  c.end(st);
}

}  // namespace

BENCHMARK(BM_tci_points)
    ->ArgsProduct({{0}, {4, 8, 16}, {53, 200}, {1, 8}})
    ->ArgsProduct({{1}, {10, 20}, {53, 200}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_tci_track)->ArgsProduct({{0, 1, 2}, {53, 200}, {1, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
