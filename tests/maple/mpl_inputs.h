// Inputs of the wrapper tests as Maple builds them: systems term by term
// (S), bivariate pairs (B), and the same inputs in the host interface's
// arrays (Flat, Pair) for the direct calls.  Include after fake_maple.h.
#ifndef SARN_TESTS_MPL_INPUTS_H
#define SARN_TESTS_MPL_INPUTS_H

#include <gmp.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "fake_maple.h"

namespace {

inline std::string text_of(mpz_srcptr x) {
  char *s = mpz_get_str(nullptr, 10, x);
  std::string r = s;
  free(s);
  return r;
}

// A polynomial as the tests write it: terms (coefficient, exponents).
using Poly = std::vector<std::pair<long, std::vector<int>>>;

// A system handle built term by term as Maple builds it.
inline int S(int nvars, const std::vector<Poly> &polys) {
  const int s = VK(vk_new_sys)(nvars), z = VK(vk_new_z)();
  for (const Poly &p : polys) {
    EXPECT_GE(VK(vk_sys_newpoly)(s), 0);
    for (auto &t : p) {
      set(z, std::to_string(t.first));
      EXPECT_EQ(VK(vk_sys_push)(s, z), 1);
      for (int v = 0; v < nvars; v++)
        if (t.second[(size_t)v]) EXPECT_EQ(VK(vk_sys_exp)(s, v, t.second[(size_t)v]), 1);
    }
  }
  VK(vk_free)(z);
  return s;
}

// The same system in the host interface's flat arrays.
struct Flat {
  std::vector<int> nterms, exps;
  std::vector<__mpz_struct> z;
  std::vector<mpz_srcptr> p;
  explicit Flat(const std::vector<Poly> &polys) {
    size_t T = 0;
    for (auto &q : polys) T += q.size();
    z.resize(T);
    p.resize(T);
    size_t t = 0;
    for (auto &q : polys) {
      nterms.push_back((int)q.size());
      for (auto &term : q) {
        mpz_init_set_si(&z[t], term.first);
        p[t] = &z[t];
        t++;
        exps.insert(exps.end(), term.second.begin(), term.second.end());
      }
    }
  }
  Flat(const Flat &) = delete;
  ~Flat() {
    for (auto &x : z) mpz_clear(&x);
  }
};

// A bivariate handle of the terms (coefficient, exponent of y, of x).
inline int B(const std::vector<std::vector<long>> &terms) {
  const int b = VK(vk_new_biv)(), z = VK(vk_new_z)();
  for (auto &t : terms) {
    set(z, std::to_string(t[0]));
    EXPECT_EQ(VK(vk_biv_push)(b, (int)t[1], (int)t[2], z), 1);
  }
  VK(vk_free)(z);
  return b;
}

// The pair in the host interface's arrays.
struct Pair {
  int nterms[2];
  std::vector<int> exps;
  std::vector<__mpz_struct> z;
  std::vector<mpz_srcptr> p;
  Pair(const std::vector<std::vector<long>> &P, const std::vector<std::vector<long>> &Q) {
    nterms[0] = (int)P.size();
    nterms[1] = (int)Q.size();
    z.resize(P.size() + Q.size());
    p.resize(z.size());
    size_t t = 0;
    for (auto *F : {&P, &Q})
      for (auto &term : *F) {
        mpz_init_set_si(&z[t], term[0]);
        p[t] = &z[t];
        t++;
        exps.push_back((int)term[1]);
        exps.push_back((int)term[2]);
      }
  }
  Pair(const Pair &) = delete;
  ~Pair() {
    for (auto &x : z) mpz_clear(&x);
  }
};

}  // namespace

#endif
