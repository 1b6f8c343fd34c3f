// The cost of the Maple plug-in's RUR modulo a prime over the host
// interface.  The plug-in is opened as Maple opens it (dlopen of
// torvel_mpl.so), on the project's stand-in of maplec; the direct calls
// reach the core library through the plug-in's handle, so both use the one
// copy of the library.
//
// - rur_modp: vk_rur_modp (the system's handle in, a kind-13 handle out,
//   freed) against vemo_gb_f4c_modp, vemo_gb_get and vemo_rur_modp made
//   directly on the same integers, with the separating-element search
//   (plan 0) at p = 65521; systems: katsura-5 (dimension 32), katsura-6
//   (64), and x^10, y^10, z^10 each plus a linear form (dimension 1000);
// - rurp_read: the RUR modulo p of the dimension-1000 system read whole,
//   coefficient by coefficient with vk_rurp_get (one polynomial after the
//   other) against vemo_rur_getvec of every polynomial.
// The second argument: 0 direct, 1 the plug-in; the overhead is the ratio
// of the two times.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <gmp.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "api/vemo.h"
#include "mpl_plugin.h"

namespace {

const int kP = 65521;

// Integer handle z receives v through Maple's conversion.
void set_z(int z, long v) {
  FN(vk_set_z);
  ALGEB args[2] = {maplec_integer(kv, std::to_string(z).c_str()), maplec_integer(kv, std::to_string(v).c_str())};
  ALGEB r = nullptr;
  maplec_call(kv, p_vk_set_z, 2, args, &r);
}

using Poly = std::vector<std::pair<long, std::vector<int>>>;

// Katsura-n in u0..un.
std::vector<Poly> katsura(int n) {
  const int nv = n + 1;
  std::vector<Poly> out;
  Poly lin;
  for (int i = 0; i <= n; i++) {
    std::vector<int> e((size_t)nv, 0);
    e[(size_t)i] = 1;
    lin.push_back({i == 0 ? 1 : 2, e});
  }
  lin.push_back({-1, std::vector<int>((size_t)nv, 0)});
  out.push_back(lin);
  for (int m = 0; m < n; m++) {
    std::map<std::vector<int>, long> terms;
    for (int l = -n; l <= n; l++) {
      const int a = abs(l), b = abs(m - l);
      if (b > n) continue;
      std::vector<int> e((size_t)nv, 0);
      e[(size_t)a]++;
      e[(size_t)b]++;
      terms[e] += 1;
    }
    std::vector<int> e((size_t)nv, 0);
    e[(size_t)m] = 1;
    terms[e] -= 1;
    Poly q;
    for (auto it = terms.rbegin(); it != terms.rend(); ++it)
      if (it->second) q.push_back({it->second, it->first});
    out.push_back(q);
  }
  return out;
}

// x^10 + 3y + 5z + 7, y^10 + 2x + 11z + 13, z^10 + 17x + 19y + 23: already a
// basis, of dimension 1000.
std::vector<Poly> powers() {
  return {{{1, {10, 0, 0}}, {3, {0, 1, 0}}, {5, {0, 0, 1}}, {7, {0, 0, 0}}},
          {{1, {0, 10, 0}}, {2, {1, 0, 0}}, {11, {0, 0, 1}}, {13, {0, 0, 0}}},
          {{1, {0, 0, 10}}, {17, {1, 0, 0}}, {19, {0, 1, 0}}, {23, {0, 0, 0}}}};
}

// A system in the host interface's arrays, and its handle built term by
// term as Maple builds it.
struct System {
  int nvars = 0, sys = 0;
  std::vector<int> nterms, exps;
  std::vector<__mpz_struct> c;
  std::vector<mpz_srcptr> p;
};

void build(System *s, int nvars, const std::vector<Poly> &polys) {
  FN(vk_new_sys);
  FN(vk_sys_newpoly);
  FN(vk_sys_push);
  FN(vk_sys_exp);
  FN(vk_new_z);
  FN(vk_free);
  s->nvars = nvars;
  s->sys = p_vk_new_sys(nvars);
  const int z = p_vk_new_z();
  for (const Poly &q : polys) {
    s->nterms.push_back((int)q.size());
    p_vk_sys_newpoly(s->sys);
    for (auto &t : q) {
      s->exps.insert(s->exps.end(), t.second.begin(), t.second.end());
      s->c.emplace_back();
      mpz_init_set_si(&s->c.back(), t.first);
      set_z(z, t.first);
      p_vk_sys_push(s->sys, z);
      for (int v = 0; v < nvars; v++)
        if (t.second[(size_t)v]) p_vk_sys_exp(s->sys, v, t.second[(size_t)v]);
    }
  }
  for (auto &x : s->c) s->p.push_back(&x);
  p_vk_free(z);
}

void release(System *s) {
  FN(vk_free);
  p_vk_free(s->sys);
  for (auto &x : s->c) mpz_clear(&x);
}

// The system of benchmark argument k.
void system_of(System *s, int k) {
  if (k == 2)
    build(s, 3, powers());
  else
    build(s, k + 6, katsura(k + 5));
}

// The direct calls: the basis modulo p, its arrays, the RUR (status 1 or
// the failure).
vemo_rur_modp_t *direct_rur(const System &s, int *status) {
  FN(vemo_gb_f4c_modp);
  FN(vemo_gb_npolys);
  FN(vemo_gb_nterms_total);
  FN(vemo_gb_get);
  FN(vemo_gb_free);
  FN(vemo_rur_modp);
  vemo_gb_t *gb =
      p_vemo_gb_f4c_modp(s.nvars, (int)s.nterms.size(), s.nterms.data(), s.exps.data(), s.p.data(), kP, status);
  if (!gb) return nullptr;
  const int np = p_vemo_gb_npolys(gb), T = p_vemo_gb_nterms_total(gb);
  std::vector<int> n((size_t)np + 1), e((size_t)T * (size_t)s.nvars + 1);
  std::vector<uint32_t> r((size_t)T + 1);
  p_vemo_gb_get(gb, n.data(), e.data(), r.data());
  p_vemo_gb_free(gb);
  return p_vemo_rur_modp(s.nvars, np, n.data(), e.data(), r.data(), kP, 0, 1, 0, status);
}

void BM_rur_modp(benchmark::State &state) {
  open_plugin();
  const bool wrapper = state.range(1) != 0;
  FN(vemo_rur_free);
  FN(vemo_rur_dim);
  FN(vk_rur_modp);
  FN(vk_rurp_dim);
  FN(vk_free);
  System s;
  system_of(&s, (int)state.range(0));
  int dim = 0;
  for (auto _ : state) {
    if (wrapper) {
      const int h = p_vk_rur_modp(s.sys, kP, 0, 1, 0);
      if (h < 1) state.SkipWithError("RUR failed");
      dim = p_vk_rurp_dim(h);
      p_vk_free(h);
    } else {
      int st = 0;
      vemo_rur_modp_t *r = direct_rur(s, &st);
      if (st != 1) state.SkipWithError("RUR failed");
      dim = r ? p_vemo_rur_dim(r) : 0;
      if (r) p_vemo_rur_free(r);
    }
  }
  release(&s);
  state.counters["dim"] = dim;
}

void BM_rurp_read(benchmark::State &state) {
  open_plugin();
  const bool wrapper = state.range(0) != 0;
  FN(vemo_rur_free);
  FN(vemo_rur_nvecs);
  FN(vemo_rur_veclen);
  FN(vemo_rur_getvec);
  FN(vk_rur_modp);
  FN(vk_rurp_nvecs);
  FN(vk_rurp_veclen);
  FN(vk_rurp_get);
  FN(vk_free);
  System s;
  system_of(&s, 2);
  int st = 0;
  vemo_rur_modp_t *r = direct_rur(s, &st);
  const int h = p_vk_rur_modp(s.sys, kP, 0, 1, 0);
  if (st != 1 || h < 1) state.SkipWithError("RUR failed");
  std::vector<uint32_t> out(4096);
  uint64_t sum = 0, coeffs = 0;
  for (auto _ : state) {
    sum = coeffs = 0;
    if (wrapper) {
      const int n = p_vk_rurp_nvecs(h);
      for (int i = 0; i < n; i++) {
        const int len = p_vk_rurp_veclen(h, i);
        for (int j = 0; j < len; j++) sum += (uint32_t)p_vk_rurp_get(h, i, j);
        coeffs += (uint64_t)len;
      }
    } else {
      const int n = p_vemo_rur_nvecs(r);
      for (int i = 0; i < n; i++) {
        const int len = p_vemo_rur_veclen(r, i);
        if ((size_t)len > out.size()) out.resize((size_t)len);
        p_vemo_rur_getvec(r, i, out.data());
        for (int j = 0; j < len; j++) sum += out[(size_t)j];
        coeffs += (uint64_t)len;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  if (r) p_vemo_rur_free(r);
  p_vk_free(h);
  release(&s);
  state.counters["coeffs"] = (double)coeffs;
}

BENCHMARK(BM_rur_modp)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rurp_read)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
