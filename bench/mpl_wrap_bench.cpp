// The cost of the Maple plug-in's computing wrappers over the host
// interface: each wrapper (handles in, a result handle out, freed) against
// the same vemo_ call made directly on the same integers (result released).
// The plug-in is opened as Maple opens it (dlopen of torvel_mpl.so), on the
// project's stand-in of maplec; the direct calls reach the core library
// through the plug-in's handle, so both use the one copy of the library.
//
// - isolate: vk_isolate_full against vemo_isolate + vemo_refine, a random
//   polynomial of degree d with 64-bit coefficients, refined to 53 bits;
// - real_solve: vk_real_solve against vemo_real_solve_flat, a component of
//   degree d (random eliminant, x = t, y = N(t) with N random of degree
//   d - 1) with the constant denominator, 53 bits, on 1 and 8 threads.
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

// Random integers of `bits` bits (fixed seed), the last one made nonzero.
std::vector<__mpz_struct> random_ints(int n, int bits, unsigned long seed) {
  gmp_randstate_t st;
  gmp_randinit_default(st);
  gmp_randseed_ui(st, seed);
  std::vector<__mpz_struct> v(n);
  for (int i = 0; i < n; i++) {
    mpz_init(&v[i]);
    mpz_urandomb(&v[i], st, bits);
    if (i & 1) mpz_neg(&v[i], &v[i]);
  }
  if (mpz_sgn(&v[n - 1]) == 0) mpz_set_ui(&v[n - 1], 1);
  gmp_randclear(st);
  return v;
}

// A vector handle of the integers, filled through a temporary integer
// handle as Maple fills it (the value is set directly: Maple's own
// conversion is not what is measured).
int vec_handle(const std::vector<__mpz_struct> &v) {
  FN(vk_new_vec);
  FN(vk_new_z);
  FN(vk_vec_set);
  FN(vk_free);
  const int h = p_vk_new_vec(), z = p_vk_new_z();
  ALGEB r = nullptr;
  FN(vk_set_z);
  for (size_t i = 0; i < v.size(); i++) {
    char *s = mpz_get_str(nullptr, 10, &v[i]);
    ALGEB args[2] = {maplec_integer(kv, std::to_string(z).c_str()), maplec_integer(kv, s)};
    maplec_call(kv, p_vk_set_z, 2, args, &r);
    free(s);
    p_vk_vec_set(h, (int)i, z);
  }
  p_vk_free(z);
  return h;
}

void BM_isolate(benchmark::State &state) {
  open_plugin();
  const int d = (int)state.range(0);
  const bool wrapper = state.range(1) != 0;
  FN(vemo_isolate);
  FN(vemo_refine);
  FN(vemo_roots_clear);
  FN(vemo_isolate_options_default);
  FN(vk_isolate_full);
  FN(vk_free);
  std::vector<__mpz_struct> f = random_ints(d + 1, 64, 7);
  // The handles are made for both runs: filling them through the stand-in
  // changes the process's state (its values live until the session ends),
  // which costs the isolation as much as the wrapper run.
  const int fv = vec_handle(f);
  vemo_isolate_options_t o;
  p_vemo_isolate_options_default(&o);
  int roots = 0;
  for (auto _ : state) {
    if (wrapper) {
      const int h = p_vk_isolate_full(fv, 53, 1, 0, 0, 1, 1);
      if (h < 1) state.SkipWithError("isolation failed");
      roots = sym<decltype(&vk_iso_nb)>("vk_iso_nb")(h);
      p_vk_free(h);
    } else {
      vemo_root_t *r = nullptr;
      roots = p_vemo_isolate(&r, f.data(), d, &o);
      if (roots > 0) p_vemo_refine(r, roots, f.data(), d, 53, o.threads, o.squarefree);
      p_vemo_roots_clear(r, roots > 0 ? roots : 0);
    }
  }
  if (fv) p_vk_free(fv);
  for (auto &x : f) mpz_clear(&x);
  state.counters["roots"] = roots;
}

void BM_real_solve(benchmark::State &state) {
  open_plugin();
  const int d = (int)state.range(0) & 0xffff, threads = state.range(0) >> 16 ? (int)(state.range(0) >> 16) : 1;
  const bool wrapper = state.range(1) != 0;
  FN(vemo_real_solve_flat);
  FN(vemo_real_free);
  FN(vk_real_solve);
  FN(vk_free);
  FN(vk_new_veclist);
  FN(vk_veclist_push);
  std::vector<__mpz_struct> f = random_ints(d + 1, 64, 11), n = random_ints(d, 64, 13), t = random_ints(2, 1, 0);
  mpz_set_ui(&t[0], 0);
  mpz_set_ui(&t[1], 1);
  mpz_t one;
  mpz_init_set_ui(one, 1);
  int list = 0, fv = 0, tv = 0, nv = 0;
  {
    list = p_vk_new_veclist();
    fv = vec_handle(f);
    tv = vec_handle(t);
    nv = vec_handle(n);
    p_vk_veclist_push(list, fv);
    p_vk_veclist_push(list, tv);
    p_vk_veclist_push(list, nv);
  }
  std::vector<mpz_srcptr> coeffs;
  for (auto *v : {&f, &t, &n})
    for (auto &x : *v) coeffs.push_back(&x);
  const int lens[3] = {d + 1, 2, d};
  mpz_srcptr dens[3] = {one, one, one};
  int nsols = 0;
  for (auto _ : state) {
    if (wrapper) {
      const int h = p_vk_real_solve(list, -1, 2, 0, 53, threads, 0);
      if (h < 1) state.SkipWithError("real solve failed");
      p_vk_free(h);
    } else {
      int st = 0;
      vemo_real_t *r = p_vemo_real_solve_flat(2, 3, lens, coeffs.data(), dens, 1, dens, 0, 53, threads, 0, &st);
      nsols = r ? r->nsols : -1;
      p_vemo_real_free(r);
    }
  }
  for (int h : {list, fv, tv, nv})
    if (h) p_vk_free(h);
  for (auto *v : {&f, &t, &n})
    for (auto &x : *v) mpz_clear(&x);
  mpz_clear(one);
  state.counters["threads"] = threads;
  if (!wrapper) state.counters["solutions"] = nsols;
}

// Direct, then the wrapper, at each size (real_solve: the first argument
// is the degree plus 2^16 times the threads, none meaning 1).
void sizes(benchmark::internal::Benchmark *b, std::initializer_list<int64_t> ds) {
  for (int64_t d : ds) b->Args({d, 0})->Args({d, 1});
}
BENCHMARK(BM_isolate)
    ->Apply([](benchmark::internal::Benchmark *b) {
      sizes(b, {256, 1024});
    })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_real_solve)
    ->Apply([](benchmark::internal::Benchmark *b) {
      sizes(b, {256, 1024, (8 << 16) | 1024});
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
