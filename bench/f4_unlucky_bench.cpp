// A long sweep of learnings at unlucky and small primes, beside the short one
// of tests/groebner/gb_f4c_test.cpp: every basis image the object accepts
// after its validation must be the reduced basis modulo its prime, as
// gb_f4c_zp32_modp computes it without a trace.
//
// sweep/random/<block>: one iteration is one random system (2 to 4
//   polynomials in 2 or 3 variables, degree 2, small coefficients) learnt at
//   a random prime from 163 to 251, then its images at 16 primes (8 below the
//   learning prime, 8 below 2^30) compared with the bases there.
// sweep/family/<block>: one iteration is one system {k, g + a h, g + b h}
//   with a = b modulo the learning prime (random, 2^10 to 2^31), so that the
//   learning prime is unlucky by construction; learnt there and compared
//   likewise.
// <block> is 0 for DRL, 1 for the two-block order on the first variable.
// Counters: relearnt (share of learnings that ended at a lower prime),
// images (accepted images compared per iteration), mismatches (must be 0:
// a run with one stops with an error naming the system, and prints the
// system, the accepted image and the basis on standard error).  The whole
// sweep takes a few minutes; tests/groebner/gb_f4c_test.cpp holds the short
// one.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "computation.h"
#include "groebner/gb_f4c.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "types/polys.h"
#include "types/primes.h"

namespace {

using Mon = std::vector<int>;
using Poly = std::map<Mon, long, std::greater<Mon>>;

// One polynomial with `terms` terms of degree at most deg in n variables,
// coefficients in [-9, 9] (not 0).
Poly random_poly(std::mt19937_64 &rng, int n, int terms, int deg) {
  std::uniform_int_distribution<int> e(0, deg), c(-9, 9);
  Poly f;
  while ((int)f.size() < terms) {
    Mon m(n);
    int d = 0;
    for (int v = 0; v < n; v++) d += m[v] = e(rng);
    if (d > deg) continue;
    long k = 0;
    while (k == 0) k = c(rng);
    f[m] = k;
  }
  return f;
}

// The object of the system (n variables) under the given order; false when
// it cannot be built.
bool build(gb_f4c_zp32 *obj, int n, const std::vector<Poly> &sys, int block) {
  std::vector<int> counts;
  for (const Poly &f : sys) counts.push_back((int)f.size());
  polys_bz bz;
  polys_bz_init(&bz, n, (int)sys.size(), counts.data());
  int t = 0;
  for (const Poly &f : sys)
    for (const auto &term : f) {
      for (int v = 0; v < n; v++) bz.exps.data[t * n + v] = term.first[v];
      mpz_set_si(&bz.coeffs.data[t], term.second);
      t++;
    }
  const int ok = gb_f4c_zp32_init_order(obj, &bz, block);
  polys_bz_clear(&bz);
  return ok == 1;
}

// A basis as exponent rows with their non-zero coefficients, per polynomial.
using Flat = std::vector<std::vector<std::pair<std::vector<int>, uint32_t>>>;

Flat flat(const polys_zp32 &b, const uint32_t *image) {
  Flat out(b.npolys);
  for (int i = 0; i < b.npolys; i++)
    for (int t = b.offsets.data[i]; t < b.offsets.data[i + 1]; t++) {
      const uint32_t c = image ? image[t] : b.coeffs.data[t];
      if (c == 0) continue;
      const int *e = b.exps.data + (size_t)t * b.nvars;
      out[i].push_back({std::vector<int>(e, e + b.nvars), c});
    }
  return out;
}

void dump(FILE *f, const char *what, const Flat &b) {
  fprintf(f, "%s:\n", what);
  for (const auto &poly : b) {
    for (const auto &term : poly) {
      fprintf(f, " + %u", term.second);
      for (size_t v = 0; v < term.first.size(); v++)
        if (term.first[v]) fprintf(f, "*x%zu^%d", v + 1, term.first[v]);
    }
    fprintf(f, "\n");
  }
}

void dump_system(FILE *f, const std::vector<Poly> &sys) {
  for (const Poly &p : sys) {
    for (const auto &term : p) {
      fprintf(f, " + (%ld)", term.second);
      for (size_t v = 0; v < term.first.size(); v++)
        if (term.first[v]) fprintf(f, "*x%zu^%d", v + 1, term.first[v]);
    }
    fprintf(f, ",\n");
  }
}

struct Tally {
  double learnt = 0, relearnt = 0, images = 0, mismatches = 0;
};

// Learns the object at p, then compares its accepted images at 16 primes
// with the bases there.  Returns false (with the error set on the state) at
// the first mismatch.
bool sweep_one(benchmark::State &state, gb_f4c_zp32 *obj, uint32_t p, Tally *t, const std::string &what) {
  polys_zp32 sup;
  if (gb_f4c_zp32_learn_at(obj, &sup, p) != 1) return true;  // refused: nothing accepted
  t->learnt++;
  t->relearnt += obj->learn_prime != p;
  std::vector<uint32_t> primes;
  for (uint32_t q = obj->learn_prime; primes.size() < 8 && q > 3;) {
    q = (uint32_t)sarn_prime_below(q);
    if (q > 2) primes.push_back(q);
  }
  for (uint32_t q = 1u << 30; primes.size() < 16;) primes.push_back(q = (uint32_t)sarn_prime_below(q));
  std::vector<uint32_t> image((size_t)obj->basis_image_size + 1);
  bool ok = true;
  for (uint32_t q : primes) {
    int status = 0;
    if (gb_f4c_zp32_image(obj, &q, 1, image.data(), &status) != 1) continue;
    t->images++;
    polys_zp32 basis;
    if (gb_f4c_zp32_modp(&basis, obj, q) != 1) continue;
    if (flat(sup, image.data()) != flat(basis, nullptr)) {
      t->mismatches++;
      dump(stderr, "image", flat(sup, image.data()));
      dump(stderr, "basis", flat(basis, nullptr));
      state.SkipWithError((what + ": image at " + std::to_string(q) + " of a trace learnt at " +
                           std::to_string(obj->learn_prime) + " is not the basis there")
                              .c_str());
      ok = false;
    }
    polys_zp32_clear(&basis);
    if (!ok) break;
  }
  polys_zp32_clear(&sup);
  return ok;
}

void report(benchmark::State &state, const Tally &t) {
  const double n = (double)state.iterations();
  state.counters["relearnt"] = t.learnt ? t.relearnt / t.learnt : 0;
  state.counters["images"] = n ? t.images / n : 0;
  state.counters["mismatches"] = t.mismatches;
}

void random_systems(benchmark::State &state) {
  Computation c;
  sarn_alg_verbose = 0;
  const int block = (int)state.range(0);
  std::mt19937_64 rng(0x51);
  std::vector<uint32_t> small;
  for (uint32_t q = 163; q <= 251; q += 2)
    if (sarn_is_prime(q)) small.push_back(q);
  Tally t;
  uint64_t k = 0;
  for (auto _ : state) {
    const int n = 2 + (int)(k % 2), m = 2 + (int)(rng() % 3);
    std::vector<Poly> sys;
    for (int j = 0; j < m; j++) sys.push_back(random_poly(rng, n, 3 + j % 2, 2));
    gb_f4c_zp32 obj;
    if (!build(&obj, n, sys, block)) continue;
    const uint32_t p = small[rng() % small.size()];
    const bool ok = sweep_one(state, &obj, p, &t, "random system " + std::to_string(k));
    if (!ok) dump_system(stderr, sys);
    gb_f4c_zp32_clear(&obj);
    k++;
    if (!ok) break;
  }
  report(state, t);
  c.end(state);
}

void unlucky_family(benchmark::State &state) {
  Computation c;
  sarn_alg_verbose = 0;
  const int block = (int)state.range(0);
  std::mt19937_64 rng(0x52);
  Tally t;
  uint64_t k = 0;
  for (auto _ : state) {
    const int n = 3;
    uint32_t p = (uint32_t)sarn_prime_below((uint64_t)1 << (10 + rng() % 22));
    const Poly g = random_poly(rng, n, 4, 2), h = random_poly(rng, n, 3, 2), kk = random_poly(rng, n, 4, 2);
    const long a = 1 + (long)(rng() % 9), b = a + ((rng() & 1) ? 1 : -1) * (long)p;
    std::vector<Poly> sys{kk, g, g};
    for (const auto &term : h) {
      sys[1][term.first] += a * term.second;
      sys[2][term.first] += b * term.second;
    }
    for (Poly &f : sys)
      for (auto it = f.begin(); it != f.end();) it = it->second ? std::next(it) : f.erase(it);
    gb_f4c_zp32 obj;
    if (!build(&obj, n, sys, block)) continue;
    const bool ok = sweep_one(state, &obj, p, &t, "family system " + std::to_string(k));
    if (!ok) dump_system(stderr, sys);
    gb_f4c_zp32_clear(&obj);
    k++;
    if (!ok) break;
  }
  report(state, t);
  c.end(state);
}

}  // namespace

BENCHMARK(random_systems)->Name("sweep/random")->Arg(0)->Arg(1)->Iterations(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(unlucky_family)->Name("sweep/family")->Arg(0)->Arg(1)->Iterations(500)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
