// The multi-modular lift: vectors of known rationals and integers lifted
// from their images until every entry settles, compared exactly with the
// truth; the confirming prime's veto; the queue's order; integer modes with
// and without bit bounds; one worker against four; the schedule and bounds.
#include "rur/mm_lift.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "poly/dup_support.h"
#include "runtime/sarn_pool.h"
#include "rur/mm_lift_impl.h"
#include "test_support.h"
#include "types/primes.h"

namespace {

using Rng = std::mt19937_64;

// A GMP integer of the test (made in the test's mode, on its heap).
struct Z {
  mpz_t v;
  Z() { mpz_init(v); }
  Z(const Z &o) { mpz_init_set(v, o.v); }
  Z &operator=(const Z &o) {
    mpz_set(v, o.v);
    return *this;
  }
  ~Z() { mpz_clear(v); }
};

// A known rational n / d in lowest terms, d > 0.
struct Q {
  Z n, d;
};

class MmLift : public InComputation {
 public:
  Rng rng{424242};
  gmp_randstate_t st;
  uint64_t pc = 0;
  std::vector<std::vector<Q>> truth;
  bup_zp64 conf;
  std::vector<uint64_t> primes;  // drawn below 2^30, pc excluded
  uint64_t next_p = UINT64_C(1) << 30;

  void SetUp() override {
    InComputation::SetUp();
    gmp_randinit_default(st);
    gmp_randseed_ui(st, 99);
    bup_zp64_init(&conf);
  }
  void TearDown() override {
    gmp_randclear(st);
    truth.clear();
    InComputation::TearDown();
  }
  void random_q(Q &q, int nbits, int dbits, const Z *common) {
    mpz_urandomb(q.n.v, st, (mp_bitcnt_t)nbits);
    if (rng() % 2) mpz_neg(q.n.v, q.n.v);
    if (common) {
      mpz_set(q.d.v, common->v);
    } else {
      mpz_urandomb(q.d.v, st, (mp_bitcnt_t)dbits);
      mpz_add_ui(q.d.v, q.d.v, 1);
    }
    Z g;
    mpz_gcd(g.v, q.n.v, q.d.v);
    if (mpz_sgn(g.v)) {
      mpz_divexact(q.n.v, q.n.v, g.v);
      mpz_divexact(q.d.v, q.d.v, g.v);
    }
  }
  static uint64_t image(const Q &q, uint64_t p) {
    uint64_t d = mpz_fdiv_ui(q.d.v, p);
    if (d == 0) return 12345 % p;  // no image: anything
    return (uint64_t)((unsigned __int128)mpz_fdiv_ui(q.n.v, p) * sarn_inv_mod_ui(d, p) % p);
  }
  // The confirming images of the truth at pc.
  void make_conf() {
    bup_zp64_resize(&conf, (int)truth.size(), 0);
    for (size_t i = 0; i < truth.size(); i++) {
      vec_zp64_resize(&conf.data[i], (int)truth[i].size(), 0);
      for (size_t j = 0; j < truth[i].size(); j++) conf.data[i].data[j] = image(truth[i][j], pc);
    }
  }
  uint64_t draw() {
    do next_p = sarn_prime_below(next_p);
    while (next_p == pc);
    primes.push_back(next_p);
    return next_p;
  }
  void queue_one(mm_lift *l) {
    uint64_t p = draw();
    uint32_t *row = mm_lift_queue(l, p, (int)primes.size());
    for (size_t i = 0; i < truth.size(); i++)
      for (size_t j = 0; j < truth[i].size(); j++) row[l->offsets[i] + j] = (uint32_t)image(truth[i][j], p);
  }
  // Queues and flushes blocks of `block` primes until the lift completes;
  // the number of primes used, or -1 past `limit`.
  int lift_all(mm_lift *l, int block, int workers, int limit) {
    for (;;) {
      for (int b = 0; b < block; b++) queue_one(l);
      mm_lift_flush(l, block, workers);
      if (mm_lift_try(l, workers)) return l->nprimes;
      if (l->nprimes > limit) return -1;
    }
  }
  void expect_truth(const mm_lift *l) {
    for (size_t i = 0; i < truth.size(); i++) {
      ASSERT_EQ(l->open.data[i], 0) << i;
      for (size_t j = 0; j < truth[i].size(); j++) {
        EXPECT_EQ(mpz_cmp(&l->nums.data[i].data[j], truth[i][j].n.v), 0) << i << "," << j;
        EXPECT_EQ(mpz_cmp(&l->dens.data[i].data[j], truth[i][j].d.v), 0) << i << "," << j;
      }
    }
  }
  // Vectors shaped like a RUR: mostly a shared denominator per vector, a few
  // entries of their own.
  void rur_like(std::vector<int> lens, int bits) {
    truth.assign(lens.size(), {});
    for (size_t i = 0; i < lens.size(); i++) {
      Z common;
      mpz_urandomb(common.v, st, (mp_bitcnt_t)(bits / 2));
      mpz_add_ui(common.v, common.v, 1);
      truth[i].resize((size_t)lens[i]);
      for (int j = 0; j < lens[i]; j++) random_q(truth[i][j], bits, bits, j % 5 == 3 ? nullptr : &common);
    }
  }
};

TEST_F(MmLift, KnownRationalsLiftExactly) {
  pc = sarn_prime_below((UINT64_C(1) << 30) + 12345);
  rur_like({7, 0, 12, 3}, 300);
  make_conf();
  mm_lift l;
  mm_lift_init(&l, &conf, 4, pc);
  EXPECT_EQ(l.total, 22);
  EXPECT_EQ(mm_lift_mostly_open(&l), 1);
  int used = lift_all(&l, 4, 1, 400);
  ASSERT_GT(used, 0);
  expect_truth(&l);
  EXPECT_EQ(mm_lift_mostly_open(&l), 0);
  // The product of the primes is M; the first settled entries left the
  // remaindering (their accumulators stopped growing before M did).
  Z M;
  mpz_set_ui(M.v, 1);
  for (uint64_t p : primes) mpz_mul_ui(M.v, M.v, p);
  EXPECT_EQ(mpz_cmp(M.v, &l.M), 0);
  EXPECT_EQ(l.nprimes, (int)primes.size());
  // One vector over its common denominator.
  dup_bz P;
  vec_bz_init(&P);
  Z q;
  lift_vector(&P, q.v, &l, 0);
  for (int j = 0; j < 7; j++) {
    Z a, b;
    mpz_mul(a.v, &P.data[j], truth[0][j].d.v);
    mpz_mul(b.v, q.v, truth[0][j].n.v);
    EXPECT_EQ(mpz_cmp(a.v, b.v), 0) << j;
  }
  lift_vector(&P, q.v, &l, 1);
  EXPECT_EQ(P.dim, 0);
  EXPECT_EQ(mpz_cmp_ui(q.v, 1), 0);
  mm_lift_clear(&l);
  EXPECT_EQ(l.nvecs, 0);
  EXPECT_EQ(l.offsets, nullptr);
}

// The lift's vectors survive a collection of the heap they live on.
TEST_F(MmLift, SurvivesACollection) {
  pc = sarn_prime_below(UINT64_C(1) << 30);
  rur_like({9, 5}, 150);
  make_conf();
  mm_lift l;
  mark_heap(h);
  vemo_alloc(1000, h);  // garbage before the lift
  mm_lift_init(&l, &conf, 2, pc);
  for (int k = 0; k < 4; k++) queue_one(&l);
  mm_lift_flush(&l, 4, 1);
  vemo_alloc(5000, h);  // and after
  mm_lift_set_root(&l);
  collecte_heap(h);
  unmark_heap(h);
  vemo_alloc(64, h);  // new blocks where the garbage was
  ASSERT_GT(lift_all(&l, 4, 1, 200), 0);
  expect_truth(&l);
  mm_lift_clear(&l);
}

TEST_F(MmLift, ZerosSettleAtTheFirstTryAndMOneTouchesNothing) {
  pc = sarn_prime_below(UINT64_C(1) << 29);
  truth.assign(2, std::vector<Q>(5));
  for (auto &v : truth)
    for (auto &q : v) mpz_set_ui(q.d.v, 1);
  make_conf();
  mm_lift l;
  mm_lift_init(&l, &conf, 2, pc);
  EXPECT_EQ(mm_lift_try(&l, 1), 0);
  EXPECT_EQ(l.open.data[0], 5);
  EXPECT_EQ(l.open.data[1], 5);
  queue_one(&l);
  mm_lift_flush(&l, 1, 1);
  EXPECT_EQ(mm_lift_try(&l, 1), 1);
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 5; j++) {
      EXPECT_EQ(mpz_sgn(&l.nums.data[i].data[j]), 0);
      EXPECT_EQ(mpz_cmp_ui(&l.dens.data[i].data[j], 1), 0);
    }
  mm_lift_clear(&l);
}

TEST_F(MmLift, DenominatorDivisibleByTheConfirmingPrimeNeverSettles) {
  pc = sarn_prime_below(UINT64_C(1) << 28);
  truth.assign(1, std::vector<Q>(4));
  for (int j = 0; j < 4; j++) random_q(truth[0][j], 40, 40, nullptr);
  mpz_set_ui(truth[0][1].d.v, pc * 7);
  mpz_set_ui(truth[0][1].n.v, 3);
  make_conf();
  mm_lift l;
  mm_lift_init(&l, &conf, 1, pc);
  EXPECT_EQ(lift_all(&l, 4, 1, 60), -1);
  // Entries 3 and 2 settled; entry 1 blocks itself and everything below.
  EXPECT_EQ(l.open.data[0], 2);
  mm_lift_clear(&l);
}

TEST_F(MmLift, QueueFlushKeepsTheRestInOrder) {
  pc = sarn_prime_below(UINT64_C(1) << 27);
  truth.assign(1, std::vector<Q>(3));
  for (int j = 0; j < 3; j++) random_q(truth[0][j], 100, 1, nullptr);
  make_conf();
  mm_lift l;
  mm_lift_init(&l, &conf, 1, pc);
  for (int k = 0; k < 40; k++) queue_one(&l);  // the capacity grows past 16 and 32
  EXPECT_EQ(l.qcap, 64);
  mm_lift_flush(&l, 35, 1);
  ASSERT_EQ(l.qcount, 5);
  for (int k = 0; k < 5; k++) {
    EXPECT_EQ(l.qprimes[k], primes[35 + k]);
    EXPECT_EQ(l.qtags[k], 36 + k);
    EXPECT_EQ(l.qrows[k * 3 + 2], (uint32_t)image(truth[0][2], primes[35 + k]));
  }
  mm_lift_flush(&l, 3, 1);
  ASSERT_EQ(l.qcount, 2);
  EXPECT_EQ(l.qprimes[0], primes[38]);
  EXPECT_EQ(l.qprimes[1], primes[39]);
  EXPECT_EQ(l.nprimes, 38);
  mm_lift_flush(&l, 0, 1);
  EXPECT_EQ(l.qcount, 2);
  // A prime combined twice.
  uint32_t *row = mm_lift_queue(&l, primes[0], 0);
  row[0] = row[1] = row[2] = 0;
  std::string msg;
  EXPECT_EQ(catch_code([&] { mm_lift_flush(&l, 3, 1); }, &msg), SARN_EPRIME);
  EXPECT_EQ(msg, "prime " + std::to_string(primes[0]) + " already in the modulus");
  mm_lift_clear(&l);
}

TEST_F(MmLift, DirectBlocksWideAndNarrow) {
  pc = sarn_prime_below(UINT64_C(1) << 30);
  rur_like({6, 4}, 120);
  make_conf();
  mm_lift l;
  mm_lift_init(&l, &conf, 2, pc);
  // Rows of stride 13 with vectors at offsets 2 and 9; 64-bit rows carry
  // residues above the prime.
  int voffs[2] = {2, 9};
  for (int round = 0; round < 40 && !mm_lift_try(&l, 1); round++) {
    std::vector<uint64_t> ps(3), wide(3 * 13, 0);
    std::vector<uint32_t> narrow(3 * 13, 0);
    for (auto &p : ps) p = draw();
    for (int j = 0; j < 3; j++)
      for (int i = 0; i < 2; i++)
        for (size_t c = 0; c < truth[i].size(); c++) {
          uint64_t r = image(truth[i][c], ps[j]);
          wide[j * 13 + voffs[i] + c] = r + ps[j];
          narrow[j * 13 + voffs[i] + c] = (uint32_t)r;
        }
    if (round % 2)
      mm_lift_add_block(&l, ps.data(), 3, wide.data(), 1, 13, voffs, 1);
    else
      mm_lift_add_block(&l, ps.data(), 3, narrow.data(), 0, 13, voffs, 1);
  }
  expect_truth(&l);
  mm_lift_clear(&l);
}

TEST_F(MmLift, IntegerModes) {
  pc = sarn_prime_below(UINT64_C(1) << 30);
  truth.assign(2, std::vector<Q>(4));
  for (auto &v : truth)
    for (auto &q : v) random_q(q, 200, 1, nullptr);
  for (auto &v : truth)
    for (auto &q : v) mpz_set_ui(q.d.v, 1);
  make_conf();
  // Non-strict without bounds: each entry settles once its symmetric residue
  // agrees at the confirming prime.
  {
    mm_lift l;
    mm_lift_init(&l, &conf, 2, pc);
    mm_lift_set_integer(&l, nullptr, 0);
    EXPECT_GT(lift_all(&l, 2, 1, 40), 0);
    expect_truth(&l);
    mm_lift_clear(&l);
  }
  // Strict without bounds: never.
  {
    mm_lift l;
    mm_lift_init(&l, &conf, 2, pc);
    mm_lift_set_integer(&l, nullptr, 1);
    EXPECT_EQ(lift_all(&l, 4, 1, 30), -1);
    EXPECT_EQ(l.open.data[0], 4);
    mm_lift_clear(&l);
  }
  // Strict with bounds: an entry settles exactly when M reaches its bound.
  {
    std::vector<int> bounds(8, 240);
    bounds[3] = 400;  // the top of vector 0
    mm_lift l;
    mm_lift_init(&l, &conf, 2, pc);
    mm_lift_set_integer(&l, bounds.data(), 1);
    int settled_at = -1;
    for (int k = 0; k < 20; k++) {
      queue_one(&l);
      mm_lift_flush(&l, 1, 1);
      mm_lift_try(&l, 1);
      int bits = (int)mpz_sizeinbase(&l.M, 2);
      if (bits < 400) EXPECT_EQ(l.open.data[0], 4) << bits;
      if (bits >= 240) EXPECT_EQ(l.open.data[1], 0) << bits;
      if (l.open.data[0] == 0 && settled_at < 0) settled_at = bits;
    }
    EXPECT_GE(settled_at, 400);
    EXPECT_LT(settled_at, 430);
    expect_truth(&l);
    mm_lift_clear(&l);
  }
}

// Four workers with both thresholds at their floor run the parallel
// remaindering and waves; the values and the prime count equal one worker's.
TEST_F(MmLift, FourWorkersAgreeWithOne) {
  pc = sarn_prime_below(UINT64_C(1) << 30);
  rur_like({40, 25, 1, 60}, 200);
  // A vector whose top entry never settles stays out of the waves.
  truth.push_back(std::vector<Q>(6));
  for (auto &q : truth.back()) random_q(q, 30, 30, nullptr);
  mpz_set_ui(truth.back()[5].d.v, pc);
  make_conf();
  std::vector<uint64_t> used;
  int count[2] = {0, 0};
  std::vector<std::vector<Z>> nums[2];
  for (int run = 0; run < 2; run++) {
    int workers = run ? 4 : 1;
    sarn_threads_set_nb((unsigned)workers);
    mm_set_lift_thresholds(0, 1);
    primes.clear();
    next_p = UINT64_C(1) << 30;
    mm_lift l;
    mm_lift_init(&l, &conf, (int)truth.size(), pc);
    for (int k = 0; k < 60 && !mm_lift_try(&l, workers); k++) {
      for (int b = 0; b < 3; b++) queue_one(&l);
      mm_lift_flush(&l, 3, workers);
    }
    count[run] = l.nprimes;
    nums[run].assign(truth.size(), {});
    for (size_t i = 0; i + 1 < truth.size(); i++) {
      EXPECT_EQ(l.open.data[i], 0) << run << " " << i;
      for (size_t j = 0; j < truth[i].size(); j++) {
        EXPECT_EQ(mpz_cmp(&l.nums.data[i].data[j], truth[i][j].n.v), 0) << run;
        EXPECT_EQ(mpz_cmp(&l.dens.data[i].data[j], truth[i][j].d.v), 0) << run;
      }
    }
    EXPECT_EQ(l.open.data[truth.size() - 1], 6);
    mm_lift_clear(&l);
    mm_set_lift_thresholds(-1, -1);
  }
  EXPECT_EQ(count[0], count[1]);
  sarn_threads_set_nb(1);
}

TEST(MmLiftSchedule, NextBlockAndRootPow) {
  EXPECT_EQ(mm_next_block(0, 4), 4);
  EXPECT_EQ(mm_next_block(25, 4), 4);
  EXPECT_EQ(mm_next_block(95, 4), 12);
  EXPECT_EQ(mm_next_block(100, 4), 12);
  EXPECT_EQ(mm_next_block(100, 3), 12);
  mpz_t x, r;
  mpz_init(x);
  mpz_init(r);
  mm_root_pow(r, x, 1, 2);
  EXPECT_EQ(mpz_cmp_ui(r, 1), 0);
  mpz_set_ui(x, 1);
  mm_root_pow(r, x, 9, 10);
  EXPECT_EQ(mpz_cmp_ui(r, 2), 0);
  mpz_ui_pow_ui(x, 2, 100);
  mm_root_pow(r, x, 1, 2);
  mpz_ui_pow_ui(x, 2, 50);
  mpz_add_ui(x, x, 1);
  EXPECT_EQ(mpz_cmp(r, x), 0);
  // 3^1000 to the power 1/10: within a relative 2^-29 of 3^100, above it.
  mpz_ui_pow_ui(x, 3, 1000);
  mm_root_pow(r, x, 1, 10);
  mpz_ui_pow_ui(x, 3, 100);
  mpz_t d;
  mpz_init(d);
  mpz_sub(d, r, x);
  mpz_abs(d, d);
  mpz_mul_2exp(d, d, 29);
  EXPECT_LT(mpz_cmp(d, x), 0);
  mpz_clear(d);
  mpz_clear(x);
  mpz_clear(r);
}

}  // namespace
