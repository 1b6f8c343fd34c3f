// The lane kernels: the scalar rules of the lazy accumulation (fold,
// reduction, exact update, subtraction with p^2 correction) against 128-bit
// arithmetic, long chains at the largest prime below 2^30 with and without
// folds, one live lane of eight against one lane, the builds against each
// other bit for bit, and the per-unit choice of the build by SARN_SIMD, also
// with racing first calls.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "groebner/simd_level_impl.h"
#include "quotient/lanes_units_impl.h"
#include "test_support.h"
#include "types/primes.h"

// Checks the accumulation arithmetic from small steps up to whole kernel sets. The scalar rules
// compiled here under FG_NS, which has to be defined ahead of the include, are tested first
// against 128-bit results and then serve to fold and reduce what the kernels leave in 64-bit
// accumulators. The chain tests drive the kernels through one table per build, indexed by the
// base-2 logarithm of the lane count. The last tests look at which build a unit picks; they run in
// child processes because a unit keeps its first choice.
#define FG_NS lanes_test_generic
#include "quotient/lanes_impl.h"

namespace {

using namespace lanes_test_generic;

// With p just below 2^30 a product of two residues is just below 2^60, so 64 bits hold few
// unreduced products and the folds come often.
constexpr uint32_t PMAX = (1u << 30) - 35;  // the largest prime below 2^30

zp32_mod mod_of(uint32_t p) {
  zp32_mod m;
  zp32_mod_init(&m, p);
  return m;
}

uint32_t exact(unsigned __int128 x, uint32_t p) { return (uint32_t)(x % p); }

TEST(LaneRules, BoundsOfTheModulus) {
  // Eight products below 2^60 sum to less than 2^63, which still leaves room in 64 bits for a
  // folded accumulator below 2^62 + 2^32.
  EXPECT_EQ(mod_of(PMAX).acc_bound, 8u);
  EXPECT_EQ(mod_of(65521).acc_bound, 1u << 30);  // p - 1 < 2^16
  // For 17-bit residues 2^29 products below 2^34 again reach at most 2^63.
  EXPECT_EQ(mod_of(65537).acc_bound, 1u << 29);  // b = 17
}

TEST(LaneRules, ScalarSteps) {
  std::mt19937_64 rng(7);
  for (uint32_t p : {PMAX, 65521u, 3u, 1000003u}) {
    const zp32_mod m = mod_of(p);
    // The fixed values sit at the edges: around p, at p^2, at the top of the 64-bit range and at
    // its highest bit alone.
    std::vector<uint64_t> xs = {0, 1, p - 1, p, (uint64_t)p * p, ~UINT64_C(0), ~UINT64_C(0) - p, UINT64_C(1) << 63};
    for (int i = 0; i < 2000; i++) xs.push_back(rng());
    for (uint64_t x : xs) {
      ASSERT_EQ(fg_reduce(x, &m), x % p) << p << " " << x;
      ASSERT_EQ(fg_reduce(fg_fold(x, &m), &m), x % p);
      // A fold shrinks the value without reducing it fully. This bound is what lets a folded
      // accumulator take another acc_bound products without wrapping.
      ASSERT_LT(fg_fold(x, &m), (UINT64_C(1) << 62) + (UINT64_C(1) << 32));
    }
    for (int i = 0; i < 2000; i++) {
      const uint32_t a = rng() % p, b = rng() % p, c = rng() % p;
      ASSERT_EQ(fg_mul_add(a, b, c, &m), ((unsigned __int128)a * b + c) % p);
      // The first four rounds alternate x = 0 and x = p^2 - 1, the two ends of the range [0, p^2);
      // later rounds are random within it.
      const uint64_t x = i < 4 ? (uint64_t)(i % 2) * ((uint64_t)p * p - 1) : rng() % ((uint64_t)p * p);
      const uint64_t y = fg_sub_mul(x, b, c, &m);
      ASSERT_LT(y, (uint64_t)p * p);
      // Despite the name, the result is congruent to x + b * c. It also stays below p^2, so it can
      // be passed back in as the next x.
      ASSERT_EQ(y % p, ((unsigned __int128)x + (uint64_t)b * c) % p);
      ASSERT_EQ(fg_sub_mul(x, 0, c, &m) % p, x % p);
    }
  }
}

// The kernel sets of every build the processor runs, per unit.
std::vector<const fg_kernel_set *> kernel_sets() {
  // Sets the processor lacks are left out, since calling their kernels would execute unsupported
  // instructions. The two unsuffixed sets need no condition and come first.
  int detected, avx2;
  sarn_simd_detect(&detected, &avx2);
  std::vector<const fg_kernel_set *> out = {chiech_zp32_kernels(), fglm_zp32_kernels()};
  if (avx2) {
    out.push_back(chiech_zp32_kernels_avx2());
    out.push_back(fglm_zp32_kernels_avx2());
  }
  if (detected == 512) {
    out.push_back(chiech_zp32_kernels_avx512());
    out.push_back(fglm_zp32_kernels_avx512());
  }
  return out;
}

// A chain of four-row calls (and a one-row call every fifth step) on a block
// of L lanes, n coordinates, over [start, end), keeping the contract: the
// residues of the accumulators, and the exact residues from 128-bit sums.
struct Chain {
  // Both vectors hold n * L residues, with lane l of coordinate j at j * L + l. The fold count
  // lets a test confirm that a chain really did or did not fold.
  std::vector<uint32_t> got, want;
  int folds = 0;
};

Chain run_chain(const fg_kernel_set *k, int li, size_t n, size_t start, size_t end, int calls, bool extreme,
                bool count_form, uint64_t seed) {
  const int L = 1 << li;
  const zp32_mod m = mod_of(PMAX);
  const uint32_t p = PMAX;
  std::mt19937_64 rng(seed);
  // In extreme form each row entry and multiplier is p - 1, which makes the products, and so the
  // sums, as large as they can get.
  auto draw = [&] { return extreme ? p - 1 : (uint32_t)(rng() % p); };
  std::vector<uint64_t> acc(n * L);
  // The reference is never folded: 300 calls add at most 1020 products below 2^60 per entry, about
  // 2^70, far inside 128 bits.
  std::vector<unsigned __int128> ref(n * L);
  for (size_t i = 0; i < n * L; i++) ref[i] = acc[i] = extreme ? (uint64_t)p - 1 : rng() % p;
  Chain c;
  uint64_t counter = 0;
  std::vector<uint32_t> rows[4], mult[4];
  for (int call = 0; call < calls; call++) {
    const bool one = call % 5 == 4;
    const uint64_t added = one ? 1 : 4;
    // All four rows are drawn even when one is used, so a given seed yields the same data
    // whichever kernel form or build runs.
    for (int r = 0; r < 4; r++) {
      rows[r].resize(n);
      mult[r].resize(L);
      for (auto &x : rows[r]) x = draw();
      for (auto &x : mult[r]) x = draw();
    }
    counter += added;
    // The fold comes before the call that would pass the bound, and the counter restarts at what
    // that call adds. With bound 8, two four-row calls reach 8 and need no fold; a third would
    // make 12, so it folds first and the counter becomes 4.
    if (counter > m.acc_bound) {
      fg_fold_range(acc.data(), acc.size(), &m);
      counter = added;
      c.folds++;
    }
    if (one) {
      if (count_form)
        k->addmul1_count[li](acc.data(), rows[0].data(), mult[0].data(), end);
      else
        k->addmul1[li](acc.data(), rows[0].data(), mult[0].data(), start, end);
    } else if (count_form) {
      k->addmul4_count[li](acc.data(), rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), mult[0].data(),
                           mult[1].data(), mult[2].data(), mult[3].data(), end);
    } else {
      k->addmul4[li](acc.data(), rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), mult[0].data(),
                     mult[1].data(), mult[2].data(), mult[3].data(), start, end);
    }
    // The count form takes no start and covers [0, end). Coordinates outside the range keep their
    // initial value in the reference, so a kernel that changes their residue is caught.
    const size_t from = count_form ? 0 : start;
    for (size_t j = from; j < end; j++)
      for (int l = 0; l < L; l++)
        for (int r = 0; r < (one ? 1 : 4); r++) ref[j * L + l] += (unsigned __int128)mult[r][l] * rows[r][j];
  }
  for (size_t i = 0; i < n * L; i++) {
    // Folding changes the raw accumulator but not its residue, so the comparison is made after
    // reduction.
    c.got.push_back(fg_reduce(acc[i], &m));
    c.want.push_back(exact(ref[i], p));
  }
  return c;
}

TEST(LaneKernels, LongChainsAtTheLargestPrime) {
  for (const fg_kernel_set *k : kernel_sets())
    for (int li = 0; li < 4; li++)
      for (bool extreme : {true, false})
        for (bool count_form : {false, true}) {
          // 300 calls: folds about every second call; 2 calls: none.
          for (int calls : {300, 2}) {
            // The range [5, 29) leaves untouched coordinates on both sides and starts off any
            // multiple of a power of two above 1.
            Chain c = run_chain(k, li, 37, 5, 29, calls, extreme, count_form, 11 + li);
            EXPECT_EQ(c.got, c.want) << "build " << k->level << " lanes " << (1 << li) << " calls " << calls;
            if (calls == 2) EXPECT_EQ(c.folds, 0);
            if (calls == 300) EXPECT_GT(c.folds, 100);
          }
        }
}

// Start equal to end in mid-block, and a count of 0, must leave the raw accumulators at 5, not
// merely their residues.
TEST(LaneKernels, EmptyRangeAddsNothing) {
  for (const fg_kernel_set *k : kernel_sets())
    for (int li = 0; li < 4; li++) {
      const int L = 1 << li;
      std::vector<uint64_t> acc(8 * L, 5);
      std::vector<uint32_t> row(8, 7), m(L, 3);
      k->addmul1[li](acc.data(), row.data(), m.data(), 4, 4);
      k->addmul4[li](acc.data(), row.data(), row.data(), row.data(), row.data(), m.data(), m.data(), m.data(),
                     m.data(), 6, 6);
      k->addmul1_count[li](acc.data(), row.data(), m.data(), 0);
      EXPECT_EQ(acc, std::vector<uint64_t>(8 * L, 5));
    }
}

TEST(LaneKernels, OneLiveLaneOfEightIsOneLane) {
  const zp32_mod m = mod_of(PMAX);
  std::mt19937_64 rng(3);
  const size_t n = 41;
  for (const fg_kernel_set *k : kernel_sets())
    for (int live = 0; live < 8; live += 3) {
      std::vector<uint64_t> one(n), eight(8 * n);
      uint64_t counter = 0;
      for (int call = 0; call < 40; call++) {
        std::vector<uint32_t> rows[4], m1[4], m8[4];
        for (int r = 0; r < 4; r++) {
          rows[r].resize(n);
          for (auto &x : rows[r]) x = rng() % PMAX;
          m1[r] = {(uint32_t)(rng() % PMAX)};
          // Zero multipliers make the other seven lanes dead: they start at 0 and must still be
          // exactly 0 after all calls and folds.
          m8[r].assign(8, 0);
          m8[r][live] = m1[r][0];
        }
        // Both blocks are folded at the same calls, from the third one on at every second call.
        if ((counter += 4) > m.acc_bound) {
          fg_fold_range(one.data(), n, &m);
          fg_fold_range(eight.data(), 8 * n, &m);
          counter = 4;
        }
        k->addmul4[0](one.data(), rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), m1[0].data(),
                      m1[1].data(), m1[2].data(), m1[3].data(), 0, n);
        k->addmul4[3](eight.data(), rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), m8[0].data(),
                      m8[1].data(), m8[2].data(), m8[3].data(), 0, n);
      }
      for (size_t j = 0; j < n; j++) {
        ASSERT_EQ(fg_reduce(eight[8 * j + live], &m), fg_reduce(one[j], &m)) << k->level;
        for (int l = 0; l < 8; l++)
          if (l != live) ASSERT_EQ(eight[8 * j + l], 0u);
      }
    }
}

TEST(LaneKernels, BuildsAgreeBitForBit) {
  std::vector<const fg_kernel_set *> sets = kernel_sets();
  for (int li = 0; li < 4; li++) {
    std::vector<std::vector<uint32_t>> results;
    for (const fg_kernel_set *k : sets) {
      // The fixed seed gives all sets identical input, so their reduced results must agree with
      // the first set's as well as with the 128-bit reference.
      Chain c = run_chain(k, li, 53, 3, 50, 120, false, false, 99);
      results.push_back(c.got);
      EXPECT_EQ(c.got, c.want);
    }
    for (auto &r : results) EXPECT_EQ(r, results[0]);
  }
}

// The build each unit runs under a SARN_SIMD value, in a fresh process.
int expected_level(const char *env) {
  // A null env stands for the variable being unset. The choice is recomputed here without going
  // through the units' cached values.
  int detected, avx2;
  sarn_simd_detect(&detected, &avx2);
  return sarn_simd_choose(detected, avx2, env);
}

TEST(LaneUnits, SarnSimdChoosesTheBuildPerUnit) {
  fresh_children();
  for (const char *env : {(const char *)nullptr, "none", "avx2", "best"}) {
    // The expected level is worked out outside the statement that EXPECT_EXIT runs in a child,
    // where the environment changes stay.
    const int want = expected_level(env);
    EXPECT_EXIT(
        {
          set_env_or_unset("SARN_SIMD", env);
          const bool ok = chiech_zp32_build() == want && fglm_zp32_build() == want && chiech_simd_level() == want;
          // Read once per unit: a later change is not seen.
          setenv("SARN_SIMD", "none", 1);
          const bool kept = chiech_zp32_build() == want && fglm_zp32_build() == want;
          exit(ok && kept ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << (env ? env : "unset");
  }
  // The units keep separate caches: the first call of each reads the
  // variable as it is then.
  EXPECT_EXIT(
      {
        setenv("SARN_SIMD", "none", 1);
        const bool first = chiech_zp32_build() == 0;
        unsetenv("SARN_SIMD");
        exit(first && fglm_zp32_build() == expected_level(nullptr) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(LaneUnits, RacingFirstCalls) {
  fresh_children();
  EXPECT_EXIT(
      {
        std::vector<std::thread> ts;
        std::atomic<int> bad{0};
        for (int i = 0; i < 8; i++)
          ts.emplace_back([&, i] {
            // The threads only read the environment, so they can do so concurrently. Odd ones ask
            // one unit and even ones the other, four racing on each first call, and the exit code
            // carries the verdict out.
            const int want = expected_level(getenv("SARN_SIMD"));
            if ((i % 2 ? chiech_zp32_build() : fglm_zp32_build()) != want) bad++;
          });
        for (auto &t : ts) t.join();
        exit(bad == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
