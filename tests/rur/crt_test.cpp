// Chinese remaindering: the word loop against the product tree, residues and
// moduli checked prime by prime, repeated and combined primes, the parallel
// slices with values grown on the workers; symmetric representatives, the
// conversions to and from the 64-bit prime field; rational reconstruction.
#include "rur/crt.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "poly/dup_support.h"
#include "runtime/sarn_pool.h"
#include "rur/crt_impl.h"
#include "test_support.h"
#include "types/primes.h"

namespace {

using Rng = std::mt19937_64;

class Crt : public InComputation {
 public:
  Rng rng{20261217};
  std::vector<uint64_t> primes_below(uint64_t start, int k) {
    std::vector<uint64_t> ps;
    uint64_t p = start;
    for (int i = 0; i < k; i++) ps.push_back(p = sarn_prime_below(p));
    return ps;
  }
};

// n values starting at 0, residues random words (not reduced).
struct Block {
  int n;
  std::vector<mpz_t> xs;
  std::vector<bz *> ptr;
  std::vector<std::vector<uint64_t>> rows;
  std::vector<const uint64_t *> rowp;
  Block(int n_, const std::vector<uint64_t> &ps, Rng &rng) : n(n_), xs(n_), ptr(n_) {
    for (int i = 0; i < n; i++) {
      mpz_init(xs[i]);
      ptr[i] = xs[i];
    }
    for (size_t j = 0; j < ps.size(); j++) {
      rows.emplace_back(n);
      for (int i = 0; i < n; i++) rows.back()[i] = rng();
      if (n > 1) rows.back()[1] = 0;  // a zero value: never corrected
    }
    for (auto &r : rows) rowp.push_back(r.data());
  }
  // Values grown by slices have malloc'd limbs: cleared in host mode.
  void host_reset() {
    Host host;
    for (auto &x : xs) {
      mpz_clear(x);
      mpz_init(x);
    }
  }
  ~Block() {
    for (auto &x : xs) mpz_clear(x);
  }
};

// Every value is in [0, M) and matches its residue modulo every prime.
void expect_matches(Block &b, const mpz_t M, const std::vector<uint64_t> &ps) {
  mpz_t prod;
  mpz_init_set_ui(prod, 1);
  for (uint64_t p : ps) mpz_mul_ui(prod, prod, p);
  EXPECT_EQ(mpz_cmp(prod, M), 0);
  mpz_clear(prod);
  for (int i = 0; i < b.n; i++) {
    ASSERT_GE(mpz_sgn(b.xs[i]), 0);
    ASSERT_LT(mpz_cmp(b.xs[i], M), 0);
    for (size_t j = 0; j < ps.size(); j++) ASSERT_EQ(mpz_fdiv_ui(b.xs[i], ps[j]), b.rows[j][i] % ps[j]) << i << " " << j;
  }
}

TEST_F(Crt, WordLoopAndTreeAgree) {
  for (int k : {7, 8, 19}) {
    auto ps = primes_below(UINT64_C(1) << 62, k);
    Block a(33, ps, rng), b(33, ps, rng);
    b.rows = a.rows;
    for (size_t j = 0; j < ps.size(); j++) b.rowp[j] = b.rows[j].data();
    mpz_t Ma, Mb;
    mpz_init_set_ui(Ma, 1);
    mpz_init_set_ui(Mb, 1);
    // One block of k (the tree from 8 on) against blocks of one prime each.
    bz_crt_block(a.ptr.data(), a.n, Ma, ps.data(), a.rowp.data(), k);
    for (int j = 0; j < k; j++) bz_crt_block(b.ptr.data(), b.n, Mb, &ps[j], &b.rowp[j], 1);
    EXPECT_EQ(mpz_cmp(Ma, Mb), 0);
    for (int i = 0; i < a.n; i++) EXPECT_EQ(mpz_cmp(a.xs[i], b.xs[i]), 0) << k << " " << i;
    expect_matches(a, Ma, ps);
    EXPECT_EQ(mpz_sgn(a.xs[1]), 0);
    mpz_clear(Ma);
    mpz_clear(Mb);
  }
}

TEST_F(Crt, SecondBlockOntoAFirst) {
  // 8 primes (tree) then 3 (words) then 9 (tree) onto accumulated values.
  auto ps = primes_below(UINT64_C(1) << 30, 20);
  Block b(17, ps, rng);
  mpz_t M;
  mpz_init_set_ui(M, 1);
  bz_crt_block(b.ptr.data(), b.n, M, ps.data(), b.rowp.data(), 8);
  bz_crt_block(b.ptr.data(), b.n, M, ps.data() + 8, b.rowp.data() + 8, 3);
  bz_crt_block(b.ptr.data(), b.n, M, ps.data() + 11, b.rowp.data() + 11, 9);
  expect_matches(b, M, ps);
  mpz_clear(M);
}

TEST_F(Crt, ResidueAbovePrimeIsReduced) {
  uint64_t p = sarn_prime_below(UINT64_C(1) << 40);
  mpz_t x, M;
  mpz_init_set_ui(x, 5);
  mpz_init_set_ui(M, 7);
  bz_crt(x, M, p, p + 3);
  EXPECT_EQ(mpz_fdiv_ui(x, p), 3u);
  EXPECT_EQ(mpz_fdiv_ui(x, 7), 5u);
  // And in both block branches.
  for (int k : {1, 8}) {
    auto ps = primes_below(UINT64_C(1) << 50, k);
    Block b(2, ps, rng);
    for (int j = 0; j < k; j++) b.rows[j][0] = ps[j] + 3;
    mpz_t Mb;
    mpz_init_set_ui(Mb, 1);
    bz_crt_block(b.ptr.data(), b.n, Mb, ps.data(), b.rowp.data(), k);
    EXPECT_EQ(mpz_cmp_ui(b.xs[0], 3), 0);
    mpz_clear(Mb);
  }
  mpz_clear(x);
  mpz_clear(M);
}

TEST_F(Crt, RepeatedOrCombinedPrimeRaises) {
  auto ps = primes_below(UINT64_C(1) << 30, 12);
  struct Case {
    const char *what;
    std::vector<uint64_t> block;
    bool combine_first;  // ps[0] already in M
  } cases[] = {
      {"repeat in words", {ps[1], ps[2], ps[1]}, false},
      {"repeat in tree", {ps[1], ps[2], ps[3], ps[4], ps[5], ps[6], ps[7], ps[8], ps[3]}, false},
      {"combined, words", {ps[1], ps[0]}, true},
      {"combined, tree", {ps[1], ps[2], ps[3], ps[4], ps[5], ps[6], ps[7], ps[0]}, true},
  };
  for (auto &c : cases) {
    Block b(5, c.block, rng);
    mpz_t M;
    mpz_init_set_ui(M, c.combine_first ? ps[0] : 1);
    std::string msg;
    int code = catch_code([&] { bz_crt_block(b.ptr.data(), b.n, M, c.block.data(), b.rowp.data(), (int)c.block.size()); },
                          &msg);
    EXPECT_EQ(code, SARN_EPRIME) << c.what;
    uint64_t bad = c.combine_first ? ps[0] : c.block.back();
    EXPECT_EQ(msg, "prime " + std::to_string(bad) + " already in the modulus") << c.what;
    mpz_clear(M);
  }
  mpz_t x, M;
  mpz_init(x);
  mpz_init_set_ui(M, 3 * 5);
  EXPECT_EQ(catch_code([&] { bz_crt(x, M, 5, 1); }), SARN_EPRIME);
  mpz_clear(x);
  mpz_clear(M);
}

TEST_F(Crt, PolynomialsAndPadding) {
  auto ps = primes_below(UINT64_C(1) << 31, 9);
  // The images of -5 + 0 x + 7 x^2 - x^3 modulo each prime, some truncated
  // to show the padding (their top coefficients read as zero).
  std::vector<vec_zp64> im(9);
  std::vector<const dup_zp64 *> imp;
  long c[4] = {-5, 0, 7, -1};
  for (int j = 0; j < 9; j++) {
    vec_zp64_init(&im[j]);
    int len = j == 4 ? 3 : 4;
    vec_zp64_resize(&im[j], len, 0);
    for (int i = 0; i < len; i++) im[j].data[i] = (uint64_t)((c[i] % (long)ps[j] + (long)ps[j]) % (long)ps[j]);
    imp.push_back(&im[j]);
  }
  dup_bz P;
  vec_bz_init(&P);
  mpz_t M;
  mpz_init(M);
  dup_bz_crt_multi(&P, M, imp.data(), ps.data(), 9);
  ASSERT_EQ(P.dim, 4);
  // The truncated image makes the top coefficient 0 mod ps[4], -1 mod the others.
  EXPECT_EQ(mpz_fdiv_ui(&P.data[3], ps[4]), 0u);
  EXPECT_EQ(mpz_fdiv_ui(&P.data[3], ps[0]), ps[0] - 1);
  dup_bz_symmetric(&P, M);
  EXPECT_EQ(mpz_cmp_si(&P.data[0], -5), 0);
  EXPECT_EQ(mpz_cmp_si(&P.data[2], 7), 0);
  // Now the full images only: the polynomial itself.
  imp[4] = imp[0];
  std::swap(ps[4], ps[8]);
  imp[4] = &im[8];
  dup_bz_crt_multi(&P, M, imp.data(), ps.data(), 8);
  dup_bz_symmetric(&P, M);
  ASSERT_EQ(P.dim, 4);
  for (int i = 0; i < 4; i++) EXPECT_EQ(mpz_cmp_si(&P.data[i], c[i]), 0);
  // k = 0.
  dup_bz_crt_multi(&P, M, imp.data(), ps.data(), 0);
  EXPECT_EQ(P.dim, 0);
  EXPECT_EQ(mpz_cmp_ui(M, 1), 0);
  // One more prime coefficientwise, with a longer image.
  dup_bz_crt_multi(&P, M, imp.data(), ps.data(), 2);
  vec_zp64 longer;
  vec_zp64_init(&longer);
  vec_zp64_resize(&longer, 6, 0);
  for (int i = 0; i < 4; i++) longer.data[i] = im[2].data[i];
  longer.data[5] = 1;
  dup_bz_crt(&P, M, ps[2], &longer);
  mpz_mul_ui(M, M, ps[2]);
  ASSERT_EQ(P.dim, 6);
  EXPECT_EQ(mpz_fdiv_ui(&P.data[5], ps[2]), 1u);
  EXPECT_EQ(mpz_fdiv_ui(&P.data[5], ps[0]), 0u);
  EXPECT_EQ(mpz_fdiv_ui(&P.data[4], ps[2]), 0u);
  mpz_clear(M);
}

TEST_F(Crt, SymmetricAtHalf) {
  for (unsigned long m : {10ul, 11ul}) {
    mpz_t M, x;
    mpz_init_set_ui(M, m);
    mpz_init_set_ui(x, m / 2);
    bz_symmetric(x, M);
    EXPECT_EQ(mpz_cmp_ui(x, m / 2), 0) << m;
    mpz_set_ui(x, m / 2 + 1);
    bz_symmetric(x, M);
    EXPECT_EQ(mpz_cmp_si(x, (long)(m / 2 + 1) - (long)m), 0) << m;
    mpz_clear(M);
    mpz_clear(x);
  }
}

TEST_F(Crt, PrimeFieldConversions) {
  uint64_t p = sarn_prime_below(UINT64_C(1) << 62);
  zp64_set_modulus(p);
  dup_bz P;
  vec_bz_init(&P);
  dup_bz_set_si_array(&P, std::vector<int>{-1, 3, 0, 0}.data(), 4);
  vec_bz_resize(&P, 4, 0);
  mpz_set_ui(&P.data[2], p);  // p x^2 (and a zero top): vanish modulo p
  dup_zp64 R;
  vec_zp64_init(&R);
  dup_zp64_set_bz(&R, &P);
  ASSERT_EQ(R.dim, 2);
  EXPECT_EQ(R.data[0], p - 1);
  EXPECT_EQ(R.data[1], 3u);
  dup_bz back;
  vec_bz_init(&back);
  dup_bz_set_zp64(&back, &R);
  ASSERT_EQ(back.dim, 2);
  EXPECT_EQ(mpz_cmp_ui(&back.data[0], p - 1), 0);
  bup_bz B;
  bup_bz_init(&B);
  bup_bz_resize(&B, 3, 0);
  vec_bz_set(&B.data[0], &P);
  dup_bz_set_si_array(&B.data[1], std::vector<int>{2}.data(), 1);
  vec_bz_resize(&B.data[2], 1, 0);
  mpz_set_ui(&B.data[2].data[0], 2 * p);
  bup_zp64 BR;
  bup_zp64_init(&BR);
  bup_zp64_set_bz(&BR, &B);
  ASSERT_EQ(BR.dim, 2);
  EXPECT_EQ(BR.data[0].dim, 2);
  EXPECT_EQ(BR.data[1].data[0], 2u);
}

TEST_F(Crt, RationalReconstruction) {
  // m = a product of primes; -3/7 mod m.
  auto ps = primes_below(UINT64_C(1) << 40, 3);
  mpz_t m, a, N, D, n, d;
  mpz_inits(m, a, N, D, n, d, nullptr);
  mpz_set_ui(m, 1);
  for (uint64_t p : ps) mpz_mul_ui(m, m, p);
  mpz_set_ui(a, 7);
  mpz_invert(a, a, m);
  mpz_mul_si(a, a, -3);
  mpz_mod(a, a, m);
  mpz_set_ui(N, 1000);
  mpz_set_ui(D, 1000);
  ASSERT_NE(bz_ratrec(n, d, a, m, N, D), 0);
  EXPECT_EQ(mpz_cmp_si(n, -3), 0);
  EXPECT_EQ(mpz_cmp_ui(d, 7), 0);
  // A random residue has no reconstruction within small bounds: n, d stay.
  mpz_set_ui(n, 11);
  mpz_set_ui(d, 13);
  mpz_set_str(a, "123456789012345678901234567", 10);
  mpz_mod(a, a, m);
  EXPECT_EQ(bz_ratrec(n, d, a, m, N, D), 0);
  EXPECT_EQ(mpz_cmp_ui(n, 11), 0);
  EXPECT_EQ(mpz_cmp_ui(d, 13), 0);
  EXPECT_STREQ(bz_ratrec_backend(), "flint");
  mpz_clears(m, a, N, D, n, d, nullptr);
}

// Bounds with 2 N D >= m (N = floor(sqrt(m / 2)), D = floor(m / N)): the
// result, when there is one, is within the bounds and reduces to a.
TEST_F(Crt, UncheckedBoundsStayWithinThem) {
  auto ps = primes_below(UINT64_C(1) << 30, 5);
  mpz_t m, h, a, N, D, n, d, t;
  mpz_inits(m, h, a, N, D, n, d, t, nullptr);
  mpz_set_ui(m, 1);
  for (uint64_t p : ps) mpz_mul_ui(m, m, p);
  mpz_fdiv_q_2exp(h, m, 1);
  mpz_sqrt(N, h);
  mpz_fdiv_q(D, m, N);
  int found = 0;
  for (int it = 0; it < 300; it++) {
    mpz_urandomm(a, [] {
      static gmp_randstate_t st;
      static bool init = false;
      if (!init) {
        gmp_randinit_default(st);
        init = true;
      }
      return st;
    }(), m);
    if (!bz_ratrec(n, d, a, m, N, D)) continue;
    found++;
    mpz_abs(t, n);
    ASSERT_LE(mpz_cmp(t, N), 0);
    ASSERT_GT(mpz_sgn(d), 0);
    ASSERT_LE(mpz_cmp(d, D), 0);
    mpz_mul(t, a, d);
    mpz_sub(t, t, n);
    ASSERT_TRUE(mpz_divisible_p(t, m));
  }
  EXPECT_GT(found, 0);
  mpz_clears(m, h, a, N, D, n, d, t, nullptr);
}

// Slices on 4 workers: the values grow on the workers and must survive the
// release of the worker heaps (their limbs are malloc'd).
TEST_F(Crt, SlicesOnWorkersOutliveTheirHeaps) {
  sarn_threads_set_nb(4);
  for (int k : {3, 10}) {
    auto ps = primes_below(UINT64_C(1) << 62, k);
    Block b(203, ps, rng), ref(203, ps, rng);
    ref.rows = b.rows;
    for (int j = 0; j < k; j++) ref.rowp[j] = ref.rows[j].data();
    mpz_t M, Mr;
    mpz_init_set_ui(M, 1);
    mpz_init_set_ui(Mr, 1);
    crt_slice_job job = {b.ptr.data(), b.rowp.data(), ps.data(), M, b.n, k, 4, 0};
    sarn_threads_run(4, crt_slice, &job);
    sarn_threads_release_heaps();
    EXPECT_EQ(job.code, 0);
    bz_crt_block(ref.ptr.data(), ref.n, Mr, ps.data(), ref.rowp.data(), k);
    // Scribble over the worker heaps' old pages by working on them again.
    Block junk(203, ps, rng);
    mpz_t Mj;
    mpz_init_set_ui(Mj, 1);
    crt_slice_job jj = {junk.ptr.data(), junk.rowp.data(), ps.data(), Mj, junk.n, k, 4, 0};
    sarn_threads_run(4, crt_slice, &jj);
    sarn_threads_release_heaps();
    for (int i = 0; i < b.n; i++) EXPECT_EQ(mpz_cmp(b.xs[i], ref.xs[i]), 0) << i;
    b.host_reset();
    junk.host_reset();
    mpz_clear(M);
    mpz_clear(Mr);
    mpz_clear(Mj);
  }
  // A failing slice reports its code; the others finish.
  auto ps = primes_below(UINT64_C(1) << 40, 2);
  Block b(40, ps, rng);
  mpz_t M;
  mpz_init_set_ui(M, ps[0]);
  crt_slice_job job = {b.ptr.data(), b.rowp.data(), ps.data(), M, b.n, 2, 4, 0};
  sarn_threads_run(4, crt_slice, &job);
  sarn_threads_release_heaps();
  EXPECT_EQ(job.code, SARN_EPRIME);
  b.host_reset();
  mpz_clear(M);
  sarn_threads_set_nb(1);
}

}  // namespace
