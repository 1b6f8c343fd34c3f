// The bivariate resultant modulo a prime by the subresultant sweep beside
// two FLINT routes on the same dense random pair (degree d in x and in y,
// all coefficients non-zero): FLINT's univariate resultant at every point of
// the sweep's own count of points, each operand evaluated coefficient by
// coefficient and the values interpolated by FLINT (the per-point route the
// sweep replaces), and FLINT's bivariate resultant (nmod_mpoly_resultant).
// Then the regular gcd in strata mode on the same pair, and on a pair built
// to meet with gcd degree d over d abscissas.  Arguments: d, and 32 or 64 for
// the width (primes just below 2^30 and 2^62).
#include <benchmark/benchmark.h>
#include <flint/nmod_mpoly.h>
#include <flint/nmod_poly.h>
#include <malloc.h>

#include <random>
#include <vector>

#include "computation.h"
#include "poly/bup_rgcd.h"
#include "poly/bup_zp.h"
#include "runtime/sarn_state_impl.h"
#include "types/primes.h"

namespace {

const bool keep_memory = [] {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  return true;
}();

uint64_t use_prime(int width) {
  if (width == 32) {
    zp32_set_modulus((unsigned)sarn_prime_below(1u << 30));
    return sarn_ts.sarn_zp32_mod.p;
  }
  zp64_set_modulus(sarn_prime_below(UINT64_C(1) << 62));
  return sarn_ts.sarn_zp64_mod.n;
}

// One random dense operand: c[j][i] the coefficient of x^i y^j, d + 1 by d + 1,
// all non-zero.
using Dense = std::vector<std::vector<uint64_t>>;
Dense random_dense(int d, uint64_t p, unsigned seed) {
  std::mt19937_64 rng(seed);
  Dense c((size_t)d + 1, std::vector<uint64_t>((size_t)d + 1));
  for (auto &row : c)
    for (auto &v : row) v = 1 + rng() % (p - 1);
  return c;
}

template <class B>
void to_bup(B *F, const Dense &c, void (*init)(B *), void (*set)(B *, int, int, uint64_t)) {
  init(F);
  for (size_t j = 0; j < c.size(); j++)
    for (size_t i = 0; i < c[j].size(); i++) set(F, (int)i, (int)j, c[j][i]);
}

void set64(bup_zp64 *F, int i, int j, uint64_t v) { bup_zp64_set_coeff_xy(F, i, j, v); }
void set32(bup_zp32 *F, int i, int j, uint64_t v) { bup_zp32_set_coeff_xy(F, i, j, (zp32)v); }

void BM_SweepResultant(benchmark::State &st) {
  int d = (int)st.range(0), width = (int)st.range(1);
  Computation c;
  uint64_t p = use_prime(width);
  Dense f = random_dense(d, p, 1), g = random_dense(d, p, 2);
  if (width == 64) {
    bup_zp64 F, G;
    dup_zp64 r;
    to_bup(&F, f, bup_zp64_init, set64);
    to_bup(&G, g, bup_zp64_init, set64);
    vec_zp64_init(&r);
    for (auto _ : st) bup_zp64_resultant(&r, &F, &G);
  } else {
    bup_zp32 F, G;
    dup_zp32 r;
    to_bup(&F, f, bup_zp32_init, set32);
    to_bup(&G, g, bup_zp32_init, set32);
    vec_zp32_init(&r);
    for (auto _ : st) bup_zp32_resultant(&r, &F, &G);
  }
  c.end(st);
}

// FLINT's univariate resultant at N = 2 d^2 + 1 points (the sweep's count for
// this pair), each y-coefficient evaluated by nmod_poly_evaluate_nmod, the
// values interpolated by nmod_poly_interpolate_nmod_vec_fast.
void BM_FlintPerPoint(benchmark::State &st) {
  int d = (int)st.range(0), width = (int)st.range(1);
  Computation c;
  uint64_t p = use_prime(width);
  Dense f = random_dense(d, p, 1), g = random_dense(d, p, 2);
  int N = 2 * d * d + 1;
  std::vector<nmod_poly_struct> fc((size_t)d + 1), gc((size_t)d + 1);
  for (int j = 0; j <= d; j++) {
    nmod_poly_init(&fc[(size_t)j], p);
    nmod_poly_init(&gc[(size_t)j], p);
    for (int i = 0; i <= d; i++) {
      nmod_poly_set_coeff_ui(&fc[(size_t)j], i, f[(size_t)j][(size_t)i]);
      nmod_poly_set_coeff_ui(&gc[(size_t)j], i, g[(size_t)j][(size_t)i]);
    }
  }
  nmod_poly_t a, b, r;
  nmod_poly_init(a, p);
  nmod_poly_init(b, p);
  nmod_poly_init(r, p);
  std::vector<mp_limb_t> xs((size_t)N), ys((size_t)N);
  for (auto _ : st) {
    int got = 0;
    for (uint64_t xi = 17; got < N; xi++) {
      nmod_poly_zero(a);
      nmod_poly_zero(b);
      for (int j = 0; j <= d; j++) {
        nmod_poly_set_coeff_ui(a, j, nmod_poly_evaluate_nmod(&fc[(size_t)j], xi));
        nmod_poly_set_coeff_ui(b, j, nmod_poly_evaluate_nmod(&gc[(size_t)j], xi));
      }
      if (nmod_poly_degree(a) < d || nmod_poly_degree(b) < d) continue;
      xs[(size_t)got] = xi;
      ys[(size_t)got++] = nmod_poly_resultant(a, b);
    }
    nmod_poly_interpolate_nmod_vec_fast(r, xs.data(), ys.data(), N);
    benchmark::DoNotOptimize(r->coeffs);
  }
  nmod_poly_clear(a);
  nmod_poly_clear(b);
  nmod_poly_clear(r);
  for (int j = 0; j <= d; j++) {
    nmod_poly_clear(&fc[(size_t)j]);
    nmod_poly_clear(&gc[(size_t)j]);
  }
  c.end(st);
}

// FLINT's bivariate resultant in y.
void BM_FlintMpoly(benchmark::State &st) {
  int d = (int)st.range(0), width = (int)st.range(1);
  Computation c;
  uint64_t p = use_prime(width);
  Dense f = random_dense(d, p, 1), g = random_dense(d, p, 2);
  nmod_mpoly_ctx_t ctx;
  nmod_mpoly_ctx_init(ctx, 2, ORD_LEX, p);
  nmod_mpoly_t F, G, R;
  nmod_mpoly_init(F, ctx);
  nmod_mpoly_init(G, ctx);
  nmod_mpoly_init(R, ctx);
  ulong e[2];
  for (int j = 0; j <= d; j++)
    for (int i = 0; i <= d; i++) {
      e[0] = (ulong)i;
      e[1] = (ulong)j;
      nmod_mpoly_set_coeff_ui_ui(F, f[(size_t)j][(size_t)i], e, ctx);
      nmod_mpoly_set_coeff_ui_ui(G, g[(size_t)j][(size_t)i], e, ctx);
    }
  for (auto _ : st) nmod_mpoly_resultant(R, F, G, 1, ctx);
  nmod_mpoly_clear(F, ctx);
  nmod_mpoly_clear(G, ctx);
  nmod_mpoly_clear(R, ctx);
  nmod_mpoly_ctx_clear(ctx);
  c.end(st);
}

// The regular gcd in strata mode: on the random pair (one stratum), and on
// G = F + q(x) h(y) with q of degree d (strata of degree 1 and d).
void BM_RegularGcd(benchmark::State &st) {
  int d = (int)st.range(0), width = (int)st.range(1), built = (int)st.range(2);
  Computation c;
  uint64_t p = use_prime(width);
  Dense f = random_dense(d, p, 1), g = random_dense(d, p, 2);
  if (built) {
    // G = F + prod_{t < d} (x - t) * h(y), h of degree d - 1: G agrees with
    // F at x = 0 .. d - 1.  Both leading coefficients in y are 1, so that no
    // root of the resultant is a root of them.
    f[(size_t)d].assign((size_t)d + 1, 0);
    f[(size_t)d][0] = 1;
    std::vector<uint64_t> q(1, 1);
    for (int t = 0; t < d; t++) {
      std::vector<uint64_t> n(q.size() + 1, 0);
      for (size_t i = 0; i < q.size(); i++) {
        n[i + 1] = (n[i + 1] + q[i]) % p;
        n[i] = (n[i] + (uint64_t)((unsigned __int128)((p - (uint64_t)t) % p) * q[i] % p)) % p;
      }
      q = n;
    }
    std::mt19937_64 rng(3);
    for (int j = 0; j < d; j++) {
      uint64_t h = 1 + rng() % (p - 1);
      for (size_t i = 0; i < q.size() && i <= (size_t)d; i++)
        g[(size_t)j][i] = (uint64_t)((f[(size_t)j][i] + (unsigned __int128)h * q[i]) % p);
    }
    g[(size_t)d] = f[(size_t)d];
  }
  int result = 0, ngens = 0;
  if (width == 64) {
    bup_zp64 F, G, factors;
    dup_zp64 sqf;
    to_bup(&F, f, bup_zp64_init, set64);
    to_bup(&G, g, bup_zp64_init, set64);
    bup_zp64_init(&factors);
    vec_zp64_init(&sqf);
    bivlex_zp64 s;
    for (auto _ : st) {
      result = bup_zp64_regular_gcd(nullptr, &sqf, &factors, &s, &F, &G, 0, nullptr, nullptr, 0, nullptr);
      ngens = s.ngens;
      bivlex_zp64_clear(&s);
    }
  } else {
    bup_zp32 F, G, factors;
    dup_zp32 sqf;
    to_bup(&F, f, bup_zp32_init, set32);
    to_bup(&G, g, bup_zp32_init, set32);
    bup_zp32_init(&factors);
    vec_zp32_init(&sqf);
    bivlex_zp32 s;
    for (auto _ : st) {
      result = bup_zp32_regular_gcd(nullptr, &sqf, &factors, &s, &F, &G, 0, nullptr, nullptr, 0, nullptr);
      ngens = s.ngens;
      bivlex_zp32_clear(&s);
    }
  }
  st.counters["strata"] = ngens;
  st.counters["result"] = result;
  c.end(st);
}

}  // namespace

BENCHMARK(BM_SweepResultant)->ArgsProduct({{20, 40, 80}, {32, 64}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlintPerPoint)->ArgsProduct({{20, 40, 80}, {32, 64}})->Unit(benchmark::kMillisecond);
// FLINT's bivariate resultant takes about a minute at d = 80.
BENCHMARK(BM_FlintMpoly)->ArgsProduct({{20, 40}, {32, 64}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegularGcd)->ArgsProduct({{20, 40, 80}, {32, 64}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
