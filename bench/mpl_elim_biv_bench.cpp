// The cost of the Maple plug-in's elimination and bivariate wrappers over the
// host interface: each wrapper (handles in, a result handle out, freed)
// against the same vemo_ call made directly on the same integers (result
// released).  The plug-in is opened as Maple opens it (dlopen of
// torvel_mpl.so), on the project's stand-in of maplec; the direct calls
// reach the core library through the plug-in's handle, so both use the one
// copy of the library.
//
// - dv: vk_dv against vemo_dv_qq, mode 0, three random dense polynomials of
//   total degree d in three variables with 16-bit coefficients, the first
//   two variables eliminated (one polynomial of degree d^3 left), 1 thread;
// - biv: vk_biv_decomposition against vemo_biv_decomposition, a random
//   dense pair of degree d in y and in x with 16-bit coefficients, 62-bit
//   primes, 1 thread.
// The second argument: 0 direct, 1 the wrapper; the overhead is the ratio
// of the two times.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <gmp.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "api/vemo.h"
#include "mpl_plugin.h"

namespace {

// n random integers of `bits` bits and random signs, none zero (fixed seed).
std::vector<__mpz_struct> random_ints(size_t n, int bits, unsigned long seed) {
  gmp_randstate_t st;
  gmp_randinit_default(st);
  gmp_randseed_ui(st, seed);
  std::vector<__mpz_struct> v(n);
  for (size_t i = 0; i < n; i++) {
    mpz_init(&v[i]);
    mpz_urandomb(&v[i], st, bits);
    mpz_add_ui(&v[i], &v[i], 1);
    if (gmp_urandomb_ui(st, 1)) mpz_neg(&v[i], &v[i]);
  }
  gmp_randclear(st);
  return v;
}

// Integer handle z receives x through Maple's conversion.
void set_z(int z, mpz_srcptr x) {
  FN(vk_set_z);
  char *s = mpz_get_str(nullptr, 10, x);
  ALGEB args[2] = {maplec_integer(kv, std::to_string(z).c_str()), maplec_integer(kv, s)};
  ALGEB r = nullptr;
  maplec_call(kv, p_vk_set_z, 2, args, &r);
  free(s);
}

// A system in the host interface's arrays, and its handle built term by
// term as Maple builds it.
struct System {
  int nvars = 0, sys = 0;
  std::vector<int> nterms, exps;
  std::vector<__mpz_struct> c;
  std::vector<mpz_srcptr> p;
};

// npolys random dense polynomials of total degree d in three variables.
void random_system(System *s, int npolys, int d, unsigned long seed) {
  FN(vk_new_sys);
  FN(vk_sys_newpoly);
  FN(vk_sys_push);
  FN(vk_sys_exp);
  FN(vk_new_z);
  FN(vk_free);
  s->nvars = 3;
  std::vector<std::vector<int>> mons;
  for (int a = 0; a <= d; a++)
    for (int b = 0; a + b <= d; b++)
      for (int e = 0; a + b + e <= d; e++) mons.push_back({a, b, e});
  s->c = random_ints(mons.size() * (size_t)npolys, 16, seed);
  s->sys = p_vk_new_sys(3);
  const int z = p_vk_new_z();
  size_t t = 0;
  for (int i = 0; i < npolys; i++) {
    s->nterms.push_back((int)mons.size());
    p_vk_sys_newpoly(s->sys);
    for (auto &m : mons) {
      s->exps.insert(s->exps.end(), m.begin(), m.end());
      set_z(z, &s->c[t]);
      p_vk_sys_push(s->sys, z);
      for (int v = 0; v < 3; v++)
        if (m[(size_t)v]) p_vk_sys_exp(s->sys, v, m[(size_t)v]);
      t++;
    }
  }
  for (auto &x : s->c) s->p.push_back(&x);
  p_vk_free(z);
}

void BM_dv(benchmark::State &state) {
  open_plugin();
  const int d = (int)state.range(0);
  const bool wrapper = state.range(1) != 0;
  FN(vemo_dv_qq);
  FN(vemo_dv_free);
  FN(vemo_dv_nterms_total);
  FN(vk_dv);
  FN(vk_dv_nideals);
  FN(vk_free);
  System s;
  random_system(&s, 3, d, 17);
  int terms = 0;
  for (auto _ : state) {
    if (wrapper) {
      const int h = p_vk_dv(s.sys, 0, 0, 2, 1);
      if (h < 1 || p_vk_dv_nideals(h) != 1) state.SkipWithError("elimination failed");
      p_vk_free(h);
    } else {
      int st = 0;
      vemo_dv_t *r = p_vemo_dv_qq(0, 3, 3, s.nterms.data(), s.exps.data(), s.p.data(), 0, nullptr, nullptr, 2, 1, &st);
      if (!r) state.SkipWithError("elimination failed");
      terms = r ? p_vemo_dv_nterms_total(r, 0) : 0;
      p_vemo_dv_free(r);
    }
  }
  p_vk_free(s.sys);
  for (auto &x : s.c) mpz_clear(&x);
  if (!wrapper) state.counters["terms"] = terms;
}

void BM_biv(benchmark::State &state) {
  open_plugin();
  const int d = (int)state.range(0);
  const bool wrapper = state.range(1) != 0;
  FN(vemo_biv_decomposition);
  FN(vemo_biv_dec_free);
  FN(vemo_biv_dec_nlevels);
  FN(vk_biv_decomposition);
  FN(vk_new_biv);
  FN(vk_biv_push);
  FN(vk_new_z);
  FN(vk_free);
  const size_t per = (size_t)(d + 1) * (size_t)(d + 1);
  std::vector<__mpz_struct> c = random_ints(2 * per, 16, 23);
  std::vector<mpz_srcptr> p;
  std::vector<int> exps;
  int handles[2];
  const int z = p_vk_new_z();
  for (int j = 0; j < 2; j++) {
    handles[j] = p_vk_new_biv();
    for (int a = 0; a <= d; a++)
      for (int b = 0; b <= d; b++) {
        const size_t t = (size_t)j * per + (size_t)a * (size_t)(d + 1) + (size_t)b;
        exps.push_back(a);
        exps.push_back(b);
        p.push_back(&c[t]);
        set_z(z, &c[t]);
        p_vk_biv_push(handles[j], a, b, z);
      }
  }
  p_vk_free(z);
  const int nterms[2] = {(int)per, (int)per};
  int levels = 0;
  for (auto _ : state) {
    if (wrapper) {
      const int h = p_vk_biv_decomposition(handles[0], handles[1], 62, 1, 0);
      if (h < 1) state.SkipWithError("decomposition failed");
      p_vk_free(h);
    } else {
      int st = 0;
      vemo_biv_dec_t *r = p_vemo_biv_decomposition(nterms, exps.data(), p.data(), 62, 1, 0, &st);
      if (st != 1) state.SkipWithError("decomposition failed");
      levels = st == 1 ? p_vemo_biv_dec_nlevels(r) : 0;
      p_vemo_biv_dec_free(r);
    }
  }
  for (int h : handles) p_vk_free(h);
  for (auto &x : c) mpz_clear(&x);
  if (!wrapper) state.counters["levels"] = levels;
}

// Direct, then the wrapper, at each size.
void sizes(benchmark::internal::Benchmark *b, std::initializer_list<int64_t> ds) {
  for (int64_t d : ds) b->Args({d, 0})->Args({d, 1});
}
BENCHMARK(BM_dv)->Apply([](benchmark::internal::Benchmark *b) { sizes(b, {2, 3}); })->Unit(benchmark::kMillisecond);
BENCHMARK(BM_biv)->Apply([](benchmark::internal::Benchmark *b) { sizes(b, {8, 16}); })->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
