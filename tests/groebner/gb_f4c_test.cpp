// The F4 system object: construction from arrays, packed systems and kf
// files with their errors; learning with validation, its fallback to lower
// primes and its failures; replays and the two image callbacks with their
// refusals, report lines and error statuses; eight pool threads replaying
// one trace; the basis modulo one prime; the accessors.
#include "groebner/gb_f4c.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "f4_support.h"
#include "groebner/f4_apply.h"
#include "groebner/gb_f4c_impl.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_pool.h"
#include "test_support.h"
#include "types/primes.h"

namespace {

using f4t::IntSys;
using f4t::Mon;

constexpr uint32_t P30 = 1073741789u;  // the largest prime below 2^30

using f4t::capture;
using f4t::captured;

// The interrupt hook of the tests: counts its calls and raises `code` at
// call `at` (0: never).
std::atomic<int> polls{0};
int raise_at = 0, raise_code = 0;
void hook() {
  if (++polls == raise_at) sarn_raise(raise_code, "raised by the test at poll %d", raise_at);
}

std::vector<uint32_t> primes_below(uint32_t p, int k) {
  std::vector<uint64_t> out(k);
  sarn_primes_draw(out.data(), k, p, nullptr);
  return std::vector<uint32_t>(out.begin(), out.end());
}

// A packed system modulo p as polynomials of (exponents, coefficient).
using Flat = std::vector<std::vector<std::pair<Mon, uint32_t>>>;
Flat flat_of(const polys_zp32 *s) {
  Flat out(s->npolys);
  for (int i = 0; i < s->npolys; i++)
    for (int t = s->offsets.data[i]; t < s->offsets.data[i + 1]; t++)
      out[i].push_back({Mon(s->exps.data + (size_t)t * s->nvars, s->exps.data + (size_t)(t + 1) * s->nvars),
                        s->coeffs.data[t]});
  return out;
}
Flat flat_of(const f4_gb *gb) {
  Flat out;
  for (const f4t::RPoly &f : f4t::from_gb(gb)) {
    out.emplace_back();
    for (const f4t::RTerm &t : f) out.back().push_back({t.m, (uint32_t)t.c});
  }
  return out;
}

// Every byte a trace owns, in a fixed order.
std::vector<uint8_t> bytes_of(const f4_trace *tr) {
  std::vector<uint8_t> b;
  auto add = [&](const void *p, uint64_t n) {
    if (p && n) b.insert(b.end(), (const uint8_t *)p, (const uint8_t *)p + n);
  };
  add(tr, sizeof *tr);
  const mht *t = tr->table;
  add(t, sizeof *t);
  add(t->rows, (uint64_t)t->capacity * t->row_len * sizeof(f4_mon));
  add(t->hashes, (uint64_t)t->capacity * 4);
  add(t->marks, (uint64_t)t->capacity * 4);
  add(t->masks, t->masks ? (uint64_t)t->capacity * 8 : 0);
  add(t->slots, t->slot_count * sizeof(mht_slot));
  add(t->mults, (uint64_t)t->row_len * 4);
  add(tr->kept_counts, ((uint64_t)tr->ninputs + 1) * 4);
  for (uint32_t i = 0; i < tr->ninputs; i++) add(tr->kept_positions[i], (uint64_t)tr->kept_counts[i] * 4);
  add(tr->input_of, (uint64_t)tr->nparticipating * 4);
  add(tr->terms, (uint64_t)tr->npolys * 4);
  for (uint32_t k = 0; k < tr->npolys; k++) add(tr->mons[k], (uint64_t)tr->terms[k] * 4);
  add(tr->last_use, ((uint64_t)tr->npolys + 1) * 4);
  add(tr->steps, (uint64_t)tr->nsteps * sizeof(f4_trace_step));
  for (uint32_t s = 0; s < tr->nsteps; s++) {
    const f4_trace_step &st = tr->steps[s];
    for (const uint32_t *a : {st.red_sources, st.red_mults}) add(a, (uint64_t)st.nred * 4);
    for (const uint32_t *a : {st.row_sources, st.row_mults, st.new_leads}) add(a, (uint64_t)st.nlow * 4);
    add(st.column_mons, (uint64_t)st.ncols * 4);
    if (!st.rows_stored) continue;
    add(st.stored_reducers, (uint64_t)st.nred * sizeof(f4_row));
    add(st.stored_rows, (uint64_t)st.nlow * sizeof(f4_row));
    for (uint32_t i = 0; i < st.nred; i++) add(st.stored_reducers[i].stream, st.stored_reducers[i].stream_len * 4);
    for (uint32_t i = 0; i < st.nlow; i++) add(st.stored_rows[i].stream, st.stored_rows[i].stream_len * 4);
    add(st.stored_leads, (uint64_t)st.nlow * 4);
    for (uint32_t j = 0; j < st.nnew; j++) add(st.stored_supports[j], (uint64_t)tr->terms[st.first_new + j] * 4);
  }
  add(tr->outputs, (uint64_t)tr->noutputs * 4);
  return b;
}

class F4c : public ::testing::Test {
 protected:
  gb_f4c_zp32 obj{};
  int saved_verbose = 1;

  void SetUp() override {
    sarn_init_once();
    ensure_thread_heaps();
    mark_heap(sarn_ts.vemo_default_heap);
    saved_verbose = sarn_alg_verbose;
  }
  void TearDown() override {
    gb_f4c_zp32_clear(&obj);
    sarn_alg_verbose = saved_verbose;
    sarn_set_output(nullptr);
    sarn_set_check_interrupt(nullptr);
    restore_heap(sarn_ts.vemo_default_heap);
    unmark_heap(sarn_ts.vemo_default_heap);
  }
  // The object of an integer system, built from arrays.
  int build(int n, const IntSys &s, gb_f4c_zp32 *o = nullptr) {
    o = o ? o : &obj;
    gb_f4c_zp32_clear(o);
    std::vector<int> terms, exps;
    std::vector<__mpz_struct> store;
    size_t count = 0;
    for (const f4t::IntPoly &f : s) count += f.size();
    store.resize(count);
    std::vector<const bz *> coeffs;
    size_t t = 0;
    for (const f4t::IntPoly &f : s) {
      terms.push_back((int)f.size());
      for (const f4t::Term &term : f) {
        exps.insert(exps.end(), term.exps.begin(), term.exps.end());
        mpz_init_set_si(&store[t], term.coeff);
        coeffs.push_back(&store[t]);
        t++;
      }
    }
    const int r = gb_f4c_zp32_init(o, n, (int)s.size(), terms.data(), exps.data(), coeffs.data());
    for (__mpz_struct &z : store) mpz_clear(&z);
    return r;
  }
  std::string file(const std::string &name, const std::string &text) {
    const std::string path = ::testing::TempDir() + "gb_f4c_" + name + ".kf";
    std::ofstream(path) << text;
    return path;
  }
};

bool zeroed(const gb_f4c_zp32 &o) {
  const gb_f4c_zp32 z{};
  return memcmp(&o, &z, sizeof o) == 0;
}

// The main road: learn at 30 bits, the support is the basis there, replays
// give the basis at the learning prime and a fresh learning's at others.
TEST_F(F4c, LearnAndReplay) {
  ASSERT_EQ(build(5, f4t::katsura(4)), 1);
  EXPECT_EQ(obj.nvars, 5);
  EXPECT_EQ(obj.block, 0);
  captured.clear();
  sarn_set_output(capture);
  sarn_alg_verbose = 2;
  polys_zp32 sup;
  ASSERT_EQ(gb_f4c_zp32_learn(&obj, &sup, 30), 1);
  ASSERT_NE(obj.trace, nullptr);
  EXPECT_EQ(obj.learn_prime, P30);
  EXPECT_GT(gb_f4c_zp32_learn_seconds(), 0.0);
  f4_stats st;
  gb_f4c_zp32_last_stats(&st);
  EXPECT_GT(st.self_check, 0.0);
  EXPECT_GT(st.steps, 0u);
  f4_gb *gb = f4_learn_zp32(obj.input, P30, nullptr, nullptr, nullptr);
  const Flat learnt = flat_of(gb);
  EXPECT_EQ(flat_of(&sup), learnt);
  EXPECT_EQ(obj.basis_image_size, sup.offsets.data[sup.npolys]);
  const std::string head = "f4: basis learnt modulo 1073741789: " + std::to_string(gb->npolys) + " polynomials, " +
                           std::to_string(obj.basis_image_size) + " terms, trace of ";
  EXPECT_EQ(captured.substr(0, head.size()), head);
  EXPECT_EQ(captured.substr(captured.size() - 4), " MB\n");
  f4_gb_free_zp32(gb);

  std::vector<uint32_t> image(obj.basis_image_size);
  ASSERT_EQ(gb_f4c_zp32_apply(&obj, P30, image.data()), 0);
  EXPECT_EQ(image, std::vector<uint32_t>(sup.coeffs.data, sup.coeffs.data + sup.coeffs.dim));
  for (uint32_t q : {65521u, 0x7FFFFFFFu}) {
    ASSERT_EQ(gb_f4c_zp32_apply(&obj, q, image.data()), 0);
    gb = f4_learn_zp32(obj.input, q, nullptr, nullptr, nullptr);
    Flat want = flat_of(&sup);
    size_t at = 0;
    for (auto &f : want)
      for (auto &term : f) term.second = image[at++];
    // katsura-4 keeps its support at these primes.
    EXPECT_EQ(want, flat_of(gb));
    f4_gb_free_zp32(gb);
  }
}

TEST_F(F4c, LearnRefusesPrimes) {
  ASSERT_EQ(build(2, {{{1, {1, 1}}, {1, {0, 0}}}, {{1, {0, 2}}, {-1, {1, 0}}}}), 1);
  polys_zp32 sup;
  fail(-1, "a", "b");  // a last error that the refusals below must not touch
  for (uint64_t p : {0ull, 1ull, 2ull, 4ull, 15ull, 1ull << 31, (1ull << 31) + 11, 0xFFFFFFFFull}) {
    EXPECT_EQ(gb_f4c_zp32_learn_at(&obj, &sup, (uint32_t)p), SARN_EINPUT) << p;
    EXPECT_EQ(obj.trace, nullptr);
  }
  for (int bits : {-1, 0, 7, 31, 32}) EXPECT_EQ(gb_f4c_zp32_learn(&obj, &sup, bits), SARN_EINPUT) << bits;
  gb_f4c_zp32 empty{};
  EXPECT_EQ(gb_f4c_zp32_learn_at(&empty, &sup, P30), SARN_EINPUT);
  EXPECT_EQ(gb_f4c_zp32_learn(&empty, &sup, 30), SARN_EINPUT);
  EXPECT_EQ(std::string(sarn_last_error_msg()), "f4: a: b");
  // 8 bits: the largest prime below 256.
  ASSERT_EQ(gb_f4c_zp32_learn(&obj, &sup, 8), 1);
  EXPECT_EQ(obj.learn_prime, 251u);
}

// A trace that is not followed at the prime below is learnt again there.
TEST_F(F4c, LearningFallsBackToLowerPrimes) {
  // x + y + 1 and y + (1 + P30): x has no constant term at P30 only.
  ASSERT_EQ(build(2, {{{1, {1, 0}}, {1, {0, 1}}, {1, {0, 0}}}, {{1, {0, 1}}, {1 + (long)P30, {0, 0}}}}), 1);
  captured.clear();
  sarn_set_output(capture);
  sarn_alg_verbose = 1;
  polys_zp32 sup;
  ASSERT_EQ(gb_f4c_zp32_learn_at(&obj, &sup, P30), 1);
  const uint32_t e = (uint32_t)sarn_prime_below(P30);
  EXPECT_EQ(obj.learn_prime, e);
  EXPECT_EQ(captured, "f4: the trace learnt modulo 1073741789 is not followed modulo " + std::to_string(e) +
                          " (coefficient outside the learnt support (unlucky learn prime ?)): learning again\n");
  EXPECT_EQ(obj.basis_image_size, 4);  // x + c, y + d
}

// The basis at p of the object's system, from its support and an image
// (zero coefficients dropped), or from gb_f4c_zp32_modp.
Flat image_basis(const polys_zp32 &sup, const std::vector<uint32_t> &image) {
  Flat out = flat_of(&sup);
  size_t at = 0;
  for (auto &f : out) {
    for (auto &term : f) term.second = image[at++];
    f.erase(std::remove_if(f.begin(), f.end(), [](const auto &t) { return t.second == 0; }), f.end());
  }
  return out;
}
Flat modp_basis(const gb_f4c_zp32 &o, uint32_t p) {
  polys_zp32 basis;
  EXPECT_EQ(gb_f4c_zp32_modp(&basis, &o, p), 1);
  Flat f = flat_of(&basis);
  polys_zp32_clear(&basis);
  return f;
}

// Replays the object's trace at each prime through the image callback;
// every accepted image must be the basis there.  Returns the number
// accepted.
int accepted_images_are_bases(const gb_f4c_zp32 &o, const polys_zp32 &sup, const std::vector<uint32_t> &primes) {
  int accepted = 0;
  std::vector<uint32_t> image(o.basis_image_size + 1);
  for (uint32_t q : primes) {
    int status = -1;
    if (gb_f4c_zp32_image((void *)&o, &q, 1, image.data(), &status) != 1) continue;
    accepted++;
    EXPECT_EQ(image_basis(sup, image), modp_basis(o, q)) << "image at " << q << " of a trace learnt at " << o.learn_prime;
  }
  return accepted;
}

// Learnt at 2^31 - 1, where 2^31 = 1, the system {x + 1, x + 2^31} looks
// like {x + 1}; its basis is {1} at every other prime.  The row that
// vanishes at 2^31 - 1 alone makes the validation learn again below.
TEST_F(F4c, UnluckyLearningPrimeIsLearntAgain) {
  const long two31 = 1l << 31;
  ASSERT_EQ(build(1, {{{1, {1}}, {1, {0}}}, {{1, {1}}, {two31, {0}}}}), 1);
  captured.clear();
  sarn_set_output(capture);
  sarn_alg_verbose = 1;
  polys_zp32 sup;
  ASSERT_EQ(gb_f4c_zp32_learn_at(&obj, &sup, 0x7FFFFFFFu), 1);
  const uint32_t e = (uint32_t)sarn_prime_below(0x7FFFFFFFu);
  EXPECT_EQ(obj.learn_prime, e);
  EXPECT_EQ(captured, "f4: the trace learnt modulo 2147483647 is not followed modulo " + std::to_string(e) +
                          " (a row that reduced to zero modulo the learning prime does not vanish modulo this "
                          "prime): learning again\n");
  const Flat one{{{Mon{0}, 1u}}};
  EXPECT_EQ(flat_of(&sup), one);
  ASSERT_EQ(obj.trace->prime, e);
  std::vector<uint32_t> primes = primes_below(e, 20);
  primes.push_back(1000000007u);
  primes.push_back(P30);
  std::vector<uint32_t> image(obj.basis_image_size);
  for (uint32_t q : primes) {
    ASSERT_EQ(gb_f4c_zp32_apply(&obj, q, image.data()), 0) << q;
    EXPECT_EQ(image, std::vector<uint32_t>{1u}) << q;
    EXPECT_EQ(modp_basis(obj, q), one) << q;
  }
  // At the unlucky prime itself the replay refuses: the constant vanishes.
  EXPECT_EQ(gb_f4c_zp32_apply(&obj, 0x7FFFFFFFu, image.data()), F4_STATUS_ZERO_ROW);
}

// Four polynomials in three variables without a common zero, except modulo
// 229 and 227 (both divide the resultant that decides it): there the basis
// is a point.  Learnt at 229, a validation at 227 alone would accept the
// point, and every replay elsewhere would give images of its shape; the
// prime below 227 sees {1}, and the learning ends at a prime where the basis
// is {1}.
TEST_F(F4c, TwoUnluckyPrimesInARowAreNotTrusted) {
  ASSERT_EQ(build(3, {{{-1, {1, 0, 0}}, {-9, {0, 2, 0}}, {-7, {0, 0, 1}}},
                      {{8, {1, 1, 0}}, {-8, {1, 0, 1}}, {5, {1, 0, 0}}, {5, {0, 0, 2}}},
                      {{-1, {1, 0, 0}}, {9, {0, 2, 0}}, {-6, {0, 1, 1}}},
                      {{-8, {2, 0, 0}}, {8, {1, 1, 0}}, {-6, {0, 2, 0}}, {7, {0, 0, 0}}}}),
            1);
  const Flat one{{{Mon{0, 0, 0}, 1u}}};
  ASSERT_NE(modp_basis(obj, 229), one);
  ASSERT_NE(modp_basis(obj, 227), one);
  ASSERT_EQ(modp_basis(obj, 223), one);
  sarn_set_output(capture);
  polys_zp32 sup;
  ASSERT_EQ(gb_f4c_zp32_learn_at(&obj, &sup, 229), 1);
  EXPECT_LT(obj.learn_prime, 227u);
  EXPECT_EQ(flat_of(&sup), one);
  std::vector<uint32_t> primes = primes_below(obj.learn_prime, 8);
  for (uint32_t q : primes_below(P30, 4)) primes.push_back(q);
  std::vector<uint32_t> image(obj.basis_image_size);
  for (uint32_t q : primes) {
    ASSERT_EQ(gb_f4c_zp32_apply(&obj, q, image.data()), 0) << q;
    EXPECT_EQ(image, std::vector<uint32_t>{1u}) << q;
  }
  // The point's shape is refused wherever the basis is {1}.
  EXPECT_NE(gb_f4c_zp32_apply(&obj, 227, image.data()), 0);
}

// Random polynomials in n variables: `terms` terms of degree at most deg,
// coefficients in [-9, 9] (not 0).
f4t::IntPoly random_poly(std::mt19937 &rng, int n, int terms, int deg) {
  std::uniform_int_distribution<int> e(0, deg), c(-9, 9);
  std::map<Mon, long> acc;
  while ((int)acc.size() < terms) {
    Mon m(n);
    int d = 0;
    for (int v = 0; v < n; v++) d += m[v] = e(rng);
    if (d > deg) continue;
    long k = 0;
    while (k == 0) k = c(rng);
    acc[m] = k;
  }
  f4t::IntPoly f;
  for (auto &t : acc) f.push_back({t.second, t.first});
  return f;
}

// A family whose learning prime is unlucky by construction: g + a h and
// g + b h with a = b modulo the learning prime p, beside k: modulo p the two
// coincide, elsewhere the ideal holds h as well.  Under DRL and the
// two-block order the learning ends at a lower prime, whose basis it gives,
// and every image accepted after it is the basis at its prime.
TEST_F(F4c, UnluckyFamilyIsLearntAgain) {
  sarn_set_output(capture);
  std::mt19937 rng(51);
  int cases = 0;
  for (uint32_t p : {0x7FFFFFFFu, P30, 1000003u, 65521u})
    for (int block : {0, 1})
      for (int seed = 0; seed < 2; seed++) {
        const int n = 3;
        const f4t::IntPoly g = random_poly(rng, n, 4, 2), h = random_poly(rng, n, 3, 2), k = random_poly(rng, n, 4, 2);
        const long a = 1 + seed, b = a + (seed % 2 ? 1 : -2) * (long)p;
        f4t::IntSys sys{k, g, g};
        for (const f4t::Term &t : h) {
          sys[1].push_back({a * t.coeff, t.exps});
          sys[2].push_back({b * t.coeff, t.exps});
        }
        polys_bz bz;
        f4t::make_bz(&bz, n, sys);
        gb_f4c_zp32_clear(&obj);
        ASSERT_EQ(gb_f4c_zp32_init_order(&obj, &bz, block), 1);
        polys_bz_clear(&bz);
        SCOPED_TRACE("p " + std::to_string(p) + " block " + std::to_string(block) + " seed " + std::to_string(seed));
        const uint32_t e = (uint32_t)sarn_prime_below(p);
        // The construction: the basis at p is not the one at e.
        ASSERT_NE(modp_basis(obj, p), modp_basis(obj, e));
        polys_zp32 sup;
        ASSERT_EQ(gb_f4c_zp32_learn_at(&obj, &sup, p), 1);
        EXPECT_LT(obj.learn_prime, p);
        EXPECT_EQ(flat_of(&sup), modp_basis(obj, obj.learn_prime));
        std::vector<uint32_t> primes = primes_below(obj.learn_prime, 3);
        for (uint32_t q : primes_below(P30, 2)) primes.push_back(q);
        EXPECT_GE(accepted_images_are_bases(obj, sup, primes), 4);
        cases++;
      }
  EXPECT_EQ(cases, 16);
}

// Random small systems learnt at random small primes, where some learning
// primes are unlucky without construction: every accepted image is the
// basis at its prime, at the small primes just below the learning prime
// (where unlucky primes are common) and at a large one.
TEST_F(F4c, AcceptedImagesAreBasesOfRandomSystems) {
  sarn_set_output(capture);
  std::mt19937 rng(7);
  std::vector<uint32_t> small;
  for (uint32_t q = 163; q <= 251; q += 2)
    if (sarn_is_prime(q)) small.push_back(q);
  std::uniform_int_distribution<size_t> pick(0, small.size() - 1);
  std::uniform_int_distribution<int> count(2, 4);
  int learnt = 0, lower = 0, accepted = 0;
  for (int i = 0; i < 60; i++) {
    const int n = 2 + i % 2;
    f4t::IntSys sys;
    const int m = count(rng);
    for (int j = 0; j < m; j++) sys.push_back(random_poly(rng, n, 3 + j % 2, 2));
    polys_bz bz;
    f4t::make_bz(&bz, n, sys);
    gb_f4c_zp32_clear(&obj);
    ASSERT_EQ(gb_f4c_zp32_init_order(&obj, &bz, i % 3 == 0 ? 1 : 0), 1);
    polys_bz_clear(&bz);
    const uint32_t p = small[pick(rng)];
    SCOPED_TRACE("system " + std::to_string(i) + " learnt at " + std::to_string(p));
    polys_zp32 sup;
    if (gb_f4c_zp32_learn_at(&obj, &sup, p) != 1) continue;
    learnt++;
    lower += obj.learn_prime != p;
    EXPECT_EQ(flat_of(&sup), modp_basis(obj, obj.learn_prime));
    std::vector<uint32_t> primes = primes_below(obj.learn_prime, 2);
    primes.push_back(P30);
    accepted += accepted_images_are_bases(obj, sup, primes);
  }
  EXPECT_GE(learnt, 55);
  EXPECT_GE(lower, 1);
  EXPECT_GE(accepted, 2 * learnt);
}

// Four rejections in a row, and p = 3, whose validation prime is 2.
TEST_F(F4c, LearningGivesUp) {
  // (97 * 83) x + 1 learnt from 101: the lead vanishes at 97 (status 2); at
  // 97 the basis is 1, refused at 89 where x comes back (4); 89 against 83
  // as 101 against 97, 83 against 79 as 97 against 89.
  ASSERT_EQ(build(1, {{{97 * 83, {1}}, {1, {0}}}}), 1);
  captured.clear();
  sarn_set_output(capture);
  sarn_alg_verbose = 1;
  polys_zp32 sup;
  EXPECT_EQ(gb_f4c_zp32_learn_at(&obj, &sup, 101), SARN_EPRIME);
  EXPECT_EQ(obj.trace, nullptr);
  EXPECT_EQ(sarn_last_error_code(), SARN_EPRIME);
  EXPECT_EQ(std::string(sarn_last_error_msg()),
            "f4: learn: no trace could be validated; are the primes too small for this system?");
  EXPECT_EQ(gb_f4c_zp32_learn_seconds(), 0.0);
  const std::string lead = "unexpected leading monomial modulo this prime";
  const std::string input = "the input does not match the one the trace was learnt on";
  auto line = [](int q, int e, const std::string &why) {
    return "f4: the trace learnt modulo " + std::to_string(q) + " is not followed modulo " + std::to_string(e) +
           " (" + why + "): learning again\n";
  };
  EXPECT_EQ(captured, line(101, 97, lead) + line(97, 89, input) + line(89, 83, lead) + line(83, 79, input));

  ASSERT_EQ(build(1, {{{1, {1}}, {1, {0}}}}), 1);
  ASSERT_EQ(gb_f4c_zp32_learn_at(&obj, &sup, 5), 1);
  EXPECT_EQ(obj.learn_prime, 5u);
  EXPECT_EQ(gb_f4c_zp32_learn_at(&obj, &sup, 3), SARN_EPRIME);
  EXPECT_EQ(obj.trace, nullptr) << "learning again released the old trace";
}

// Refusals through the image callback: statuses, the counter, the lines.
TEST_F(F4c, ImageRefusals) {
  // The status 3 and 4 systems vanish at P30 and at the validation prime
  // below it, so that the trace is kept and refused elsewhere.
  const long q = 1000003, e = (long)sarn_prime_below(P30), PE = (long)P30 * e;
  const Mon x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1}, one{0, 0, 0}, x2{2, 0, 0}, xy{1, 1, 0}, y2{0, 2, 0};
  struct Case {
    std::string name;
    IntSys s;
    const char *text;
  };
  const std::vector<Case> cases{
      {"row vanishes", {{{1, x}, {1, y}}, {{1, x}, {1 + q, y}}}, "a row of the trace reduced to zero modulo this prime"},
      {"another lead", {{{1, x}, {1, y}}, {{1, x}, {1 + q, y}, {1, z}}}, "unexpected leading monomial modulo this prime"},
      {"outside the support",
       {{{1, x}, {1, y}, {1, one}}, {{1, y}, {1, one}, {PE, one}}},
       "coefficient outside the learnt support (unlucky learn prime ?)"},
      {"vanished term", {{{1, x2}, {PE, xy}, {1, y2}}, {{1, y}, {1, z}}},
       "the input does not match the one the trace was learnt on"},
  };
  captured.clear();
  sarn_set_output(capture);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(build(3, c.s), 1);
    sarn_alg_verbose = 0;
    polys_zp32 sup;
    ASSERT_EQ(gb_f4c_zp32_learn_at(&obj, &sup, P30), 1);
    ASSERT_EQ(obj.learn_prime, P30);
    const uint32_t primes[3] = {2, (uint32_t)q, (uint32_t)e};
    std::vector<uint32_t> values(3 * obj.basis_image_size + 1, 7);
    int status[3] = {9, 9, 9};
    captured.clear();
    sarn_alg_verbose = 1;
    EXPECT_EQ(gb_f4c_zp32_image(&obj, primes, 3, values.data(), status), 1);
    EXPECT_EQ(status[0], 0);
    EXPECT_EQ(status[1], 0);
    EXPECT_EQ(status[2], 1);
    EXPECT_EQ(obj.refused_primes, 2);
    EXPECT_EQ(values.back(), 7u);
    EXPECT_EQ(captured, std::string("f4: prime 2 refused (the input does not match the one the trace was learnt on)\n") +
                            "f4: prime 1000003 refused (" + c.text + ")\n");
  }
}

// The edge cases of the image callback and of the replay of the object.
TEST_F(F4c, ImageAndApplyEdges) {
  ASSERT_EQ(build(4, f4t::katsura(3)), 1);
  uint32_t primes[3] = {2, 15, 65521};
  std::vector<uint32_t> values(3 * 64, 7);
  int status[3] = {9, 9, 9};
  // Without a trace: nothing accepted, statuses zeroed.
  EXPECT_EQ(gb_f4c_zp32_image(&obj, primes, 3, values.data(), status), 0);
  EXPECT_EQ(std::vector<int>(status, status + 3), std::vector<int>(3, 0));
  EXPECT_EQ(gb_f4c_zp32_apply(&obj, 65521, values.data()), 4);
  polys_zp32 sup;
  ASSERT_EQ(gb_f4c_zp32_learn(&obj, &sup, 30), 1);
  ASSERT_LE(3 * obj.basis_image_size, (int)values.size());
  sarn_alg_verbose = 0;
  status[0] = 9;
  EXPECT_EQ(gb_f4c_zp32_image(&obj, primes, 0, values.data(), status), 0);
  EXPECT_EQ(gb_f4c_zp32_image(&obj, primes, -1, values.data(), status), 0);
  EXPECT_EQ(status[0], 9);
  EXPECT_EQ(gb_f4c_zp32_image(&obj, primes, 3, values.data(), status), 1);
  EXPECT_EQ(std::vector<int>(status, status + 3), (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(obj.refused_primes, 2);
  std::vector<uint32_t> image(obj.basis_image_size);
  ASSERT_EQ(gb_f4c_zp32_apply(&obj, 65521, image.data()), 0);
  EXPECT_EQ(image, std::vector<uint32_t>(values.begin() + 2 * obj.basis_image_size,
                                         values.begin() + 3 * obj.basis_image_size));
  for (uint32_t p : {0u, 2u, 15u, 65517u, 0x80000000u, 0xFFFFFFFBu}) EXPECT_EQ(gb_f4c_zp32_apply(&obj, p, nullptr), 4);
  EXPECT_EQ(gb_f4c_zp32_apply(&obj, 65521, nullptr), 0);
  EXPECT_EQ(gb_f4c_zp32_apply_trace(nullptr, obj.input, 65521, nullptr, nullptr), 4);
}

// An error inside a replay is status 5 and stays the last error; its heap
// allocations are gone.  An interrupt is raised again.
TEST_F(F4c, ErrorsInsideReplays) {
  ASSERT_EQ(build(6, f4t::katsura(5)), 1);
  polys_zp32 sup;
  ASSERT_EQ(gb_f4c_zp32_learn(&obj, &sup, 30), 1);
  f4_trace *kept = obj.trace;
  f4_options o;
  gb_f4c_zp32_options(&o, 1);
  // A trace that rebuilds its matrices allocates more, with more polls.
  f4_options none = o;
  none.trace_budget = 0;
  f4_trace *rebuilt = nullptr;
  f4_gb_free_zp32(f4_learn_zp32(obj.input, P30, &none, &rebuilt, nullptr));
  sarn_set_check_interrupt(hook);
  vemo_heap *h = sarn_ts.vemo_default_heap;
  for (const f4_trace *tr : {kept, rebuilt}) {
    // Out of memory somewhere inside (no frame outside: every poll is the
    // replay's).
    polls = 0;
    raise_at = 1;
    raise_code = SARN_ENOMEM;
    const HeapState before = HeapState::of(h);
    EXPECT_EQ(gb_f4c_zp32_apply_trace(tr, obj.input, 65521, nullptr, &o), 5);
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(HeapState::of(h), before);
    EXPECT_EQ(sarn_last_error_code(), SARN_ENOMEM);
    EXPECT_EQ(std::string(sarn_last_error_msg()), "raised by the test at poll 1");
    // An interrupt at the replay's first poll (the first of all is the
    // poll of the replay's heap mark, under the caller's frame).
    polls = 0;
    raise_at = 2;
    raise_code = SARN_EINTR;
    std::string msg;
    EXPECT_EQ(catch_code([&] { gb_f4c_zp32_apply_trace(tr, obj.input, 65521, nullptr, &o); }, &msg), SARN_EINTR);
    EXPECT_EQ(msg, "raised by the test at poll 2");
    EXPECT_EQ(HeapState::of(h), before);
  }
  // Status 5 through the image callback shows the error.
  captured.clear();
  sarn_set_output(capture);
  sarn_alg_verbose = 1;
  polls = 0;
  raise_at = 1;
  raise_code = SARN_ENOMEM;
  const uint32_t p = 65521;
  std::vector<uint32_t> values(obj.basis_image_size);
  int status = 9;
  EXPECT_EQ(gb_f4c_zp32_image(&obj, &p, 1, values.data(), &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(captured, "f4: prime 65521 refused (raised by the test at poll 1)\n");
  raise_at = 0;
  EXPECT_EQ(gb_f4c_zp32_image(&obj, &p, 1, values.data(), &status), 1);
  f4_trace_free_zp32(rebuilt);
}

// The system image and shape: merged coefficients modulo each usable prime.
TEST_F(F4c, SystemImageAndShape) {
  IntSys s = f4t::katsura(3);
  s[0].push_back({-2, s[0][0].exps});  // a merged term
  ASSERT_EQ(build(4, s), 1);
  polys_zp32 shape;
  gb_f4c_zp32_system_shape(&shape, &obj);
  ASSERT_EQ(shape.npolys, obj.input->npolys);
  EXPECT_EQ(shape.offsets.data[shape.npolys], obj.system_image_size);
  int at = 0;
  for (int r = 0; r < obj.input->npolys; r++) {
    EXPECT_EQ(shape.offsets.data[r + 1] - shape.offsets.data[r], obj.input->nterms[r]);
    for (int t = 0; t < obj.input->nterms[r]; t++, at++) {
      std::vector<int> e(shape.exps.data + at * 4, shape.exps.data + at * 4 + 4);
      EXPECT_EQ(e, f4t::unpack(obj.input->rows[r][t], 4));
      EXPECT_EQ(shape.coeffs.data[at], 0u);
    }
  }
  const uint32_t primes[6] = {P30, 0, 2, 4, 0x80000001u, 3};
  std::vector<uint32_t> values(6 * obj.system_image_size, 7);
  int status[6];
  EXPECT_EQ(gb_f4c_zp32_system_image(&obj, primes, 6, values.data(), status), 2);
  EXPECT_EQ(std::vector<int>(status, status + 6), (std::vector<int>{1, 0, 0, 0, 0, 1}));
  EXPECT_EQ(obj.refused_primes, 0);
  for (int i = 0; i < 6; i++) {
    at = 0;
    for (int r = 0; r < obj.input->npolys; r++)
      for (int t = 0; t < obj.input->nterms[r]; t++, at++)
        EXPECT_EQ(values[i * obj.system_image_size + at], status[i] ? in_coeff_mod_zp32(obj.input, r, t, primes[i]) : 7u);
  }
  EXPECT_EQ(gb_f4c_zp32_system_image(&obj, primes, 0, values.data(), status), 0);
  EXPECT_EQ(gb_f4c_zp32_system_image(&obj, primes, -3, values.data(), status), -3);
}

// Construction from arrays: argument errors leave the last error alone,
// reasons go through it; every failure leaves the object zeroed.
TEST_F(F4c, InitErrors) {
  const int terms[2] = {2, 1}, bad_terms[2] = {2, -1}, exps[6] = {1, 0, 0, 1, 0, 0};
  const int negative[6] = {1, 0, 0, -1, 0, 0};
  mpz_t c[3];
  for (mpz_t &z : c) mpz_init_set_si(z, 3);
  const bz *coeffs[3] = {c[0], c[1], c[2]};
  struct Case {
    std::string name;
    int n, m;
    const int *terms, *exps;
    const bz *const *coeffs;
    const char *msg;  // null: the last error stays
  };
  const std::vector<Case> cases{
      {"no variable", 0, 2, terms, exps, coeffs, nullptr},
      {"no polynomial", 2, 0, terms, exps, coeffs, nullptr},
      {"null terms", 2, 2, nullptr, exps, coeffs, nullptr},
      {"null exponents", 2, 2, terms, nullptr, coeffs, nullptr},
      {"null coefficients", 2, 2, terms, exps, nullptr, nullptr},
      {"negative count", 2, 2, bad_terms, exps, coeffs, "f4: system: negative number of terms"},
      {"negative exponent", 2, 2, terms, negative, coeffs, "f4: system: negative exponent"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    fail(-1, "a", "b");
    gb_f4c_zp32_clear(&obj);
    memset(&obj, 0x5A, sizeof obj);
    EXPECT_EQ(gb_f4c_zp32_init(&obj, k.n, k.m, k.terms, k.exps, k.coeffs), SARN_EINPUT);
    EXPECT_TRUE(zeroed(obj));
    EXPECT_EQ(std::string(sarn_last_error_msg()), k.msg ? k.msg : "f4: a: b");
  }
  ASSERT_EQ(gb_f4c_zp32_init(&obj, 2, 2, terms, exps, coeffs), 1);
  EXPECT_EQ(obj.system_image_size, 3);
  EXPECT_STREQ(gb_f4c_zp32_varname(&obj, 0), "x1");
  EXPECT_STREQ(gb_f4c_zp32_varname(&obj, 1), "x2");
  EXPECT_EQ(gb_f4c_zp32_varname(&obj, 2), nullptr);
  EXPECT_EQ(gb_f4c_zp32_varname(&obj, -1), nullptr);
  for (mpz_t &z : c) mpz_clear(z);
  gb_f4c_zp32_clear(&obj);
  EXPECT_TRUE(zeroed(obj));
}

// A packed system under the two-block order: the block is kept when it
// splits the variables, and the basis is the learning run's on that order.
TEST_F(F4c, InitOrder) {
  polys_bz sys;
  f4t::make_bz(&sys, 4, f4t::katsura(3));
  for (int block : {-1, 0, 1, 2, 3, 4, 9}) {
    SCOPED_TRACE(block);
    gb_f4c_zp32_clear(&obj);
    ASSERT_EQ(gb_f4c_zp32_init_order(&obj, &sys, block), 1);
    const int want = block > 0 && block < 4 ? block : 0;
    EXPECT_EQ(obj.block, want);
    EXPECT_EQ(obj.input->block, want);
    EXPECT_STREQ(gb_f4c_zp32_varname(&obj, 3), "x4");
    polys_zp32 basis;
    ASSERT_EQ(gb_f4c_zp32_modp(&basis, &obj, 65521), 1);
    const f4t::Order o{4, want};
    const std::vector<f4t::RPoly> ref = f4t::buchberger(o, f4t::to_ref(o, f4t::katsura(3), 65521), 65521);
    Flat want_flat;
    for (const f4t::RPoly &f : ref) {
      want_flat.emplace_back();
      for (const f4t::RTerm &t : f) want_flat.back().push_back({t.m, (uint32_t)t.c});
    }
    EXPECT_EQ(flat_of(&basis), want_flat);
  }
  polys_bz empty;
  polys_bz_init(&empty, 2, 0, nullptr);
  gb_f4c_zp32_clear(&obj);
  EXPECT_EQ(gb_f4c_zp32_init_order(&obj, &empty, 0), SARN_EINPUT);
  EXPECT_TRUE(zeroed(obj));
  polys_bz_clear(&empty);
  polys_bz_clear(&sys);
}

// Construction from a kf file, with and without names.
TEST_F(F4c, InitFile) {
  const std::string path = file("abc", "a,b,c\n0\na^2 + b - 1,\nb*c + 2*a,\nc^2 - 3*a*b + 5\n");
  ASSERT_EQ(gb_f4c_zp32_init_file(&obj, path.c_str(), 0, nullptr), 1);
  EXPECT_STREQ(gb_f4c_zp32_varname(&obj, 0), "a");
  EXPECT_STREQ(gb_f4c_zp32_varname(&obj, 2), "c");
  EXPECT_EQ(gb_f4c_zp32_varname(&obj, 3), nullptr);
  // In the file's order, a b c; the same system with c a b.
  const IntSys abc{{{1, {2, 0, 0}}, {1, {0, 1, 0}}, {-1, {0, 0, 0}}},
                   {{1, {0, 1, 1}}, {2, {1, 0, 0}}},
                   {{1, {0, 0, 2}}, {-3, {1, 1, 0}}, {5, {0, 0, 0}}}};
  IntSys cab = abc;
  for (f4t::IntPoly &f : cab)
    for (f4t::Term &t : f) t.exps = {t.exps[2], t.exps[0], t.exps[1]};
  struct Case {
    std::vector<const char *> names;
    const IntSys *sys;
  };
  for (const Case &c : {Case{{}, &abc}, Case{{"a", "b", "c"}, &abc}, Case{{"c", "a", "b"}, &cab}}) {
    SCOPED_TRACE(c.names.empty() ? "" : std::string(c.names[0]) + c.names[1] + c.names[2]);
    gb_f4c_zp32_clear(&obj);
    ASSERT_EQ(gb_f4c_zp32_init_file(&obj, path.c_str(), (int)c.names.size(), c.names.empty() ? nullptr : c.names.data()),
              1);
    for (size_t v = 0; v < c.names.size(); v++) EXPECT_STREQ(gb_f4c_zp32_varname(&obj, (int)v), c.names[v]);
    gb_f4c_zp32 other{};
    ASSERT_EQ(build(3, *c.sys, &other), 1);
    polys_zp32 a, b;
    ASSERT_EQ(gb_f4c_zp32_modp(&a, &obj, 65521), 1);
    ASSERT_EQ(gb_f4c_zp32_modp(&b, &other, 65521), 1);
    EXPECT_EQ(flat_of(&a), flat_of(&b));
    EXPECT_EQ(obj.system_image_size, other.system_image_size);
    gb_f4c_zp32_clear(&other);
  }
  // Refusals: names, characteristic, syntax, a missing file.
  const std::string p7 = file("p7", "a,b\n7\na + b\n");
  const std::string broken = file("broken", "a,b\n0\na + b,\na * * b\n");
  const std::string missing = ::testing::TempDir() + "gb_f4c_no_such_file.kf";
  const std::string names_msg = "the variables given are not those of the file";
  struct Refusal {
    std::string name, path;
    std::vector<const char *> names;
    std::string msg;  // after "f4: <path>: "; a trailing '*' matches any rest
  };
  const std::vector<Refusal> refusals{
      {"one name short", path, {"a", "b"}, names_msg},
      {"one name too many", path, {"a", "b", "c", "d"}, names_msg},
      {"one name twice", path, {"a", "b", "a"}, names_msg},
      {"an unknown name", path, {"a", "b", "d"}, names_msg},
      {"a null name", path, {"a", nullptr, "c"}, names_msg},
      {"characteristic", p7, {}, "the characteristic is not 0"},
      {"syntax", broken, {}, "line 4: *"},
      {"missing file", missing, {}, "*"},
  };
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.name);
    gb_f4c_zp32_clear(&obj);
    memset(&obj, 0x5A, sizeof obj);
    EXPECT_EQ(gb_f4c_zp32_init_file(&obj, r.path.c_str(), (int)r.names.size(), r.names.empty() ? nullptr : r.names.data()),
              SARN_EINPUT);
    EXPECT_TRUE(zeroed(obj));
    EXPECT_EQ(sarn_last_error_code(), SARN_EINPUT);
    const std::string want = "f4: " + r.path + ": " + r.msg;
    const std::string got = sarn_last_error_msg();
    if (want.back() == '*')
      EXPECT_EQ(got.substr(0, want.size() - 1), want.substr(0, want.size() - 1)) << got;
    else
      EXPECT_EQ(got, want);
  }
}

// The basis modulo one prime: the learning run's, the thread's modulus set
// below 2^30 only, refusals of other numbers.
TEST_F(F4c, BasisModuloOnePrime) {
  ASSERT_EQ(build(5, f4t::cyclic(5)), 1);
  zp32_set_modulus(101);
  for (uint32_t p : {0x7FFFFFFFu, 65521u}) {
    SCOPED_TRACE(p);
    polys_zp32 basis;
    ASSERT_EQ(gb_f4c_zp32_modp(&basis, &obj, p), 1);
    f4_gb *gb = f4_learn_zp32(obj.input, p, nullptr, nullptr, nullptr);
    EXPECT_EQ(flat_of(&basis), flat_of(gb));
    f4_gb_free_zp32(gb);
    EXPECT_EQ(sarn_ts.sarn_zp32_mod.p, p == 65521u ? 65521u : 101u);
    EXPECT_EQ(obj.trace, nullptr);
  }
  for (uint32_t p : {0u, 2u, 9u, 65517u, 0x80000000u}) {
    polys_zp32 basis;
    EXPECT_EQ(gb_f4c_zp32_modp(&basis, &obj, p), SARN_EPRIME);
    EXPECT_EQ(std::string(sarn_last_error_msg()), "f4: groebner: not an odd prime below 2^31");
  }
  gb_f4c_zp32 empty{};
  polys_zp32 basis;
  EXPECT_EQ(gb_f4c_zp32_modp(&basis, &empty, 65521), SARN_EINPUT);
}

TEST_F(F4c, Accessors) {
  f4_options o;
  memset(&o, 0x5A, sizeof o);
  EXPECT_EQ(gb_f4c_zp32_options(&o, 1), 0);
  f4_options want{};
  want.trace_budget = 2048;
  want.record_trace = 1;
  want.keep_zero_terms = 1;
  EXPECT_EQ(memcmp(&o, &want, sizeof o), 0);
  EXPECT_EQ(gb_f4c_zp32_options(&o, 0), 1);
  want.record_trace = want.keep_zero_terms = 0;
  want.random_combinations = 1;
  EXPECT_EQ(memcmp(&o, &want, sizeof o), 0);

  const std::vector<f4_mon> row = f4t::pack({3, 0, 5, 1});
  int e[5] = {9, 9, 9, 9, 9};
  gb_f4c_zp32_put_exps(e, row.data(), 4);
  EXPECT_EQ(std::vector<int>(e, e + 5), (std::vector<int>{3, 0, 5, 1, 9}));
  gb_f4c_zp32_put_exps(e, row.data(), 0);
  EXPECT_EQ(e[0], 3);

  ASSERT_EQ(build(4, f4t::katsura(3)), 1);
  f4_gb *gb = f4_learn_zp32(obj.input, 65521, nullptr, nullptr, nullptr);
  uint32_t terms = 0;
  for (uint32_t i = 0; i < gb->npolys; i++) terms += gb->terms[i];
  std::vector<int> exps(4 * terms);
  std::vector<uint32_t> coeffs(terms);
  EXPECT_EQ(gb_f4c_zp32_flatten(gb, exps.data(), coeffs.data()), (int)gb->npolys);
  size_t at = 0;
  for (const auto &f : flat_of(gb))
    for (const auto &t : f) {
      EXPECT_EQ(std::vector<int>(exps.begin() + 4 * at, exps.begin() + 4 * at + 4), t.first);
      EXPECT_EQ(coeffs[at++], t.second);
    }
  f4_gb_free_zp32(gb);

  f4c_thread_times()->sys_learn = 1.5;
  f4c_thread_times()->sys_search = 2.5;
  double learn = 0, search = 0;
  gb_f4c_zp32_system_times(&learn, &search);
  EXPECT_EQ(learn, 1.5);
  EXPECT_EQ(search, 2.5);
  f4c_thread_times()->sys_learn = f4c_thread_times()->sys_search = 0;
}

// The timings are the calling thread's own: another thread starts from zero
// and its writes do not reach this one.
TEST_F(F4c, TimingsBelongToTheirThread) {
  ASSERT_EQ(build(4, f4t::katsura(3)), 1);
  polys_zp32 sup;
  ASSERT_EQ(gb_f4c_zp32_learn(&obj, &sup, 30), 1);
  const double learnt = gb_f4c_zp32_learn_seconds();
  EXPECT_GT(learnt, 0.0);
  f4c_thread_times()->sys_learn = 1.5;
  f4c_thread_times()->sys_search = 2.5;
  double other[3] = {-1, -1, -1};
  std::thread([&other] {
    other[0] = gb_f4c_zp32_learn_seconds();
    gb_f4c_zp32_system_times(&other[1], &other[2]);
    f4c_thread_times()->sys_learn = 7;
    f4c_thread_times()->sys_search = 8;
  }).join();
  EXPECT_EQ(other[0], 0.0);
  EXPECT_EQ(other[1], 0.0);
  EXPECT_EQ(other[2], 0.0);
  double learn = 0, search = 0;
  gb_f4c_zp32_system_times(&learn, &search);
  EXPECT_EQ(learn, 1.5);
  EXPECT_EQ(search, 2.5);
  EXPECT_EQ(gb_f4c_zp32_learn_seconds(), learnt);
  f4c_thread_times()->sys_learn = f4c_thread_times()->sys_search = 0;
}

// ---- many threads over one trace ----

struct Shared {
  gb_f4c_zp32 *obj;
  const std::vector<uint32_t> *primes;
  std::vector<uint32_t> by_image, by_residues;
  std::vector<int> status_image, status_residues;
  std::vector<std::vector<uint32_t>> residues;  // per participant
  std::vector<int64_t> growth;                  // per prime: heap bytes after minus before
  std::vector<int> participant;                 // per prime: who replayed it
};

void replay_one(int index, int t, void *data) {
  Shared *s = (Shared *)data;
  const uint32_t p = (*s->primes)[index];
  const size_t size = (size_t)s->obj->basis_image_size;
  vemo_heap *h = sarn_ts.vemo_default_heap;
  const uint64_t before = vemo_heap_bytes(h);
  s->status_image[index] = -1;
  gb_f4c_zp32_image(s->obj, &p, 1, s->by_image.data() + index * size, &s->status_image[index]);
  // A copy of the input that reads this thread's residues.
  f4_input copy = *s->obj->input;
  std::vector<uint32_t> &r = s->residues[t];
  for (uint64_t j = 0; j < copy.nsources; j++) r[j] = (uint32_t)mpz_fdiv_ui(copy.coeffs + j, p);
  copy.residues = r.data();
  f4_options o;
  gb_f4c_zp32_options(&o, 1);
  s->status_residues[index] = gb_f4c_zp32_apply_trace(s->obj->trace, &copy, p, s->by_residues.data() + index * size, &o);
  s->growth[index] = (int64_t)vemo_heap_bytes(h) - (int64_t)before;
  s->participant[index] = t;
}

TEST_F(F4c, PoolThreadsReplayOneTrace) {
  ASSERT_EQ(build(5, f4t::katsura(4)), 1);
  polys_zp32 sup;
  ASSERT_EQ(gb_f4c_zp32_learn(&obj, &sup, 30), 1);
  sarn_alg_verbose = 0;
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // Each replay maps and unmaps its arena chunks, which the sanitizers make
  // slow: fewer primes, the same races.
  const int count = 160;
#else
  const int count = 1000;
#endif
  const std::vector<uint32_t> primes = primes_below(P30, count);
  const size_t size = (size_t)obj.basis_image_size;
  // The sequential images.
  std::vector<uint32_t> want(primes.size() * size);
  std::vector<int> accepted(primes.size());
  for (size_t i = 0; i < primes.size(); i++) accepted[i] = gb_f4c_zp32_apply(&obj, primes[i], want.data() + i * size) == 0;
  const std::vector<uint8_t> trace_bytes = bytes_of(obj.trace);

  Shared s;
  s.obj = &obj;
  s.primes = &primes;
  s.by_image.assign(want.size(), 0);
  s.by_residues.assign(want.size(), 0);
  s.status_image.assign(primes.size(), -1);
  s.status_residues.assign(primes.size(), -1);
  s.residues.assign(SARN_MAX_THREADS, std::vector<uint32_t>(obj.input->nsources));
  s.growth.assign(primes.size(), -1);
  s.participant.assign(primes.size(), -1);
  memory_push();
  sarn_threads_for((int)primes.size(), 8, replay_one, &s);
  sarn_threads_release_heaps();
  memory_pop();

  int refused = 0;
  for (size_t i = 0; i < primes.size(); i++) {
    SCOPED_TRACE(primes[i]);
    EXPECT_EQ(s.status_image[i], accepted[i]);
    EXPECT_EQ(s.status_residues[i] == 0, accepted[i] == 1);
    refused += !accepted[i];
    EXPECT_EQ(s.growth[i], 0);
    if (!accepted[i]) continue;
    EXPECT_TRUE(std::equal(want.begin() + i * size, want.begin() + (i + 1) * size, s.by_image.begin() + i * size));
    EXPECT_TRUE(std::equal(want.begin() + i * size, want.begin() + (i + 1) * size, s.by_residues.begin() + i * size));
  }
  EXPECT_LT(refused, 3);
  EXPECT_GT(std::set<int>(s.participant.begin(), s.participant.end()).size(), 1u) << "no thread but the caller";
  EXPECT_EQ(obj.refused_primes, refused);
  EXPECT_TRUE(bytes_of(obj.trace) == trace_bytes) << "a replay wrote to the shared trace";
}

}  // namespace
