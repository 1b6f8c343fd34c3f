// Kronecker packing and unpacking against the defining sums and a digit by
// digit reference; products and Taylor shifts against FLINT on every route;
// the measurement arithmetic, its schedule, its lock and the run state shared
// with the pool's workers.
#include "poly/kron_impl.h"

#include <flint/fmpz_poly.h>
#include <gtest/gtest.h>
#include <math.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fmpz_ref.h"
#include "runtime/sarn_pool.h"
#include "test_support.h"

namespace {

using namespace fmpz_ref;

// The settings as a host leaves them, restored after every test.
struct Settings {
  int threshold = 1024, shift_min = -1, var_min = -1, var_passes = -1;
  void apply() const {
    sarn_kron_shift_threshold = threshold;
    sarn_kron_shift_min = shift_min;
    sarn_kron_var_min = var_min;
    sarn_kron_var_passes = var_passes;
  }
};

class Kron : public InComputation {
 public:
  Rng rng{20240613};
  void SetUp() override {
    InComputation::SetUp();
    Settings{}.apply();
  }
  void TearDown() override {
    Settings{}.apply();
    InComputation::TearDown();
  }
  // n initialised zero integers on the heap.
  bz *array(int n) {
    bz *c = (bz *)vemo_alloc((uint32_t)(n > 0 ? n : 1) * sizeof(bz), h);
    for (int i = 0; i < n; i++) mpz_init(&c[i]);
    return c;
  }
  // The coefficients of f, then zero_tops zeros.
  bz *array_of(const Ref &f, int zero_tops = 0) {
    int len = (int)f.len();
    bz *c = array(len + zero_tops);
    for (int i = 0; i < len; i++) fmpz_get_mpz(&c[i], f.f->coeffs + i);
    return c;
  }
};

// ---------------------------------------------------------------------------
// Packing

// sum c_i 2^(w i), from the top down.
void packed_ref(fmpz_t z, const bz *c, int n, unsigned w) {
  Host host;
  fmpz_t t;
  fmpz_init(t);
  fmpz_zero(z);
  for (int i = n - 1; i >= 0; i--) {
    fmpz_mul_2exp(z, z, w);
    fmpz_set_mpz(t, &c[i]);
    fmpz_add(z, z, t);
  }
  fmpz_clear(t);
}

// The digits of z one by one: the balanced residue modulo 2^w, taken off.
void digits_ref(Ref &d, const fmpz_t z, int n, unsigned w) {
  Host host;
  fmpz_t v, r, half;
  fmpz_init_set(v, z);
  fmpz_init(r);
  fmpz_init(half);
  fmpz_one(half);
  fmpz_mul_2exp(half, half, w - 1);
  fmpz_poly_zero(d.f);
  for (int i = 0; i < n - 1; i++) {
    fmpz_fdiv_r_2exp(r, v, w);
    if (fmpz_cmp(r, half) >= 0) {
      fmpz_sub(r, r, half);
      fmpz_sub(r, r, half);
    }
    fmpz_poly_set_coeff_fmpz(d.f, i, r);
    fmpz_sub(v, v, r);
    fmpz_fdiv_q_2exp(v, v, w);
  }
  fmpz_poly_set_coeff_fmpz(d.f, n - 1, v);
  fmpz_clear(half);
  fmpz_clear(r);
  fmpz_clear(v);
}

testing::AssertionResult same_int(const bz *x, const fmpz_t z) {
  Host host;
  fmpz_t t;
  fmpz_init(t);
  fmpz_set_mpz(t, x);
  bool ok = fmpz_equal(t, z);
  std::string got = show(t);
  fmpz_clear(t);
  if (ok) return testing::AssertionSuccess();
  return testing::AssertionFailure() << got << ", expected " << show(z);
}

struct PackCase {
  int n;
  unsigned w;
  int low_bits;  // coefficients below the top: up to this many bits
  int top_bits;  // the top coefficient: exactly this many bits
  const char *what;
};

// Widths that are whole limbs take the limb-copy routes (unless a coefficient
// has more limbs than a slot, or the packed value is negative when unpacked);
// the others pack and split by halving.
const PackCase PACK_CASES[] = {
    {1, 64, 1, 200, "one coefficient wider than its slot"},
    {5, 64, 63, 63, "one-limb slots"},
    {5, 64, 64, 64, "full one-limb slots (no round trip)"},
    {37, 128, 127, 500, "two-limb slots, wide top"},
    {37, 192, 191, 10, "three-limb slots, small top"},
    {20, 128, 200, 64, "coefficients wider than the slot: halving"},
    {50, 13, 12, 13, "13-bit slots"},
    {101, 100, 99, 1000, "100-bit slots, wide top"},
    {64, 65, 64, 64, "65-bit slots"},
    {3, 8, 7, 3, "8-bit slots"},
};

TEST_F(Kron, PackAndUnpackAgreeWithTheirDefinitions) {
  for (const PackCase &pc : PACK_CASES) {
    for (int top_sign : {1, -1}) {
      SCOPED_TRACE(std::string(pc.what) + (top_sign > 0 ? ", top positive" : ", top negative"));
      Ref f;
      random_poly(f, rng, pc.n - 1, pc.low_bits);
      {
        Host host;
        fmpz_t top;
        fmpz_init(top);
        random_int(top, rng, pc.top_bits, true, false);
        if (top_sign < 0) fmpz_neg(top, top);
        fmpz_poly_set_coeff_fmpz(f.f, pc.n - 1, top);
        fmpz_clear(top);
      }
      bz *c = array_of(f);
      fmpz_t z;
      {
        Host host;
        fmpz_init(z);
      }
      packed_ref(z, c, pc.n, pc.w);
      mpz_t Z;
      mpz_init(Z);
      kron_bz_pack(Z, c, pc.n, pc.w);
      EXPECT_TRUE(same_int(Z, z));

      bz *d = array(pc.n);
      for (int i = 0; i < pc.n; i++) mpz_set_si(&d[i], 12345);  // overwritten
      kron_bz_unpack(d, Z, pc.n, pc.w);
      Ref want;
      digits_ref(want, z, pc.n, pc.w);
      EXPECT_TRUE(same(d, pc.n, want.f));
      // Slots one bit wider than the coefficients below the top give them
      // back, the top coefficient as it was.
      if ((unsigned)pc.low_bits < pc.w) {
        for (int i = 0; i < pc.n; i++) EXPECT_EQ(mpz_cmp(&d[i], &c[i]), 0) << "coefficient " << i;
      }
      Host host;
      fmpz_clear(z);
    }
  }
}

struct DigitsCase {
  const char *z;  // hexadecimal, signed
  int n;
  unsigned w;
  std::vector<long> digits;
};

TEST_F(Kron, UnpackGivesBalancedDigitsAndCarries) {
  const DigitsCase cases[] = {
      {"-1", 2, 8, {-1, 0}},
      {"80", 2, 8, {-128, 1}},
      {"0", 3, 64, {0, 0, 0}},
      {"0", 3, 7, {0, 0, 0}},
      // A slot with its top bit set borrows from the next one; a slot of all
      // ones plus that carry wraps to zero and carries on.
      {"ffffffffffffffff", 2, 64, {-1, 1}},
      {"ffffffffffffffffffffffffffffffff", 3, 64, {-1, 0, 1}},
      {"8000000000000000", 2, 64, {LONG_MIN, 1}},
      {"-ffffffffffffffff", 2, 64, {1, -1}},
      {"-10000000000000000", 3, 64, {0, -1, 0}},
      {"7fffffffffffffff", 1, 64, {LONG_MAX}},
      {"-5", 1, 3, {-5}},
  };
  for (const DigitsCase &dc : cases) {
    SCOPED_TRACE(std::string(dc.z) + " into " + std::to_string(dc.n) + " digits of " + std::to_string(dc.w));
    mpz_t Z;
    mpz_init_set_str(Z, dc.z, 16);
    bz *d = array(dc.n);
    for (int i = 0; i < dc.n; i++) mpz_set_si(&d[i], 99);
    kron_bz_unpack(d, Z, dc.n, dc.w);
    for (int i = 0; i < dc.n; i++) EXPECT_EQ(mpz_cmp_si(&d[i], dc.digits[i]), 0) << "digit " << i;
    // And packing the digits gives the integer back.
    mpz_t back;
    mpz_init(back);
    kron_bz_pack(back, d, dc.n, dc.w);
    EXPECT_EQ(mpz_cmp(back, Z), 0);
  }
}

TEST_F(Kron, PackAndUnpackMayShareTheirRecords) {
  for (unsigned w : {64u, 50u}) {
    bz *c = array(4);
    const long v[] = {3, -7, 11, -2};
    for (int i = 0; i < 4; i++) mpz_set_si(&c[i], v[i]);
    mpz_t want;
    mpz_init(want);
    kron_bz_pack(want, c, 4, w);
    kron_bz_pack(&c[1], c, 4, w);  // the output is an input
    EXPECT_EQ(mpz_cmp(&c[1], want), 0) << w;
    mpz_set(&c[0], want);
    kron_bz_unpack(c, &c[0], 4, w);  // the integer is the first digit
    for (int i = 0; i < 4; i++) EXPECT_EQ(mpz_cmp_si(&c[i], v[i]), 0) << w << " digit " << i;
  }
  // Nothing to pack gives 0; nothing to unpack writes nothing.
  mpz_t Z;
  mpz_init_set_si(Z, 5);
  kron_bz_pack(Z, nullptr, 0, 64);
  EXPECT_EQ(mpz_sgn(Z), 0);
  mpz_set_si(Z, 5);
  bz *d = array(1);
  mpz_set_si(&d[0], 9);
  kron_bz_unpack(d, Z, 0, 64);
  EXPECT_EQ(mpz_cmp_si(&d[0], 9), 0);
}

// ---------------------------------------------------------------------------
// Products

struct MulCase {
  int la, lb, bits_a, bits_b;
  int zero_tops;
};

TEST_F(Kron, ProductsAgreeWithFlint) {
  const MulCase cases[] = {
      {1, 1, 10, 10, 0},     {1, 40, 5000, 10, 1},  {24, 24, 64, 64, 0},  {300, 17, 1000, 3, 2},
      {2000, 2000, 10, 10, 0}, {5000, 30, 10, 5000, 0}, {400, 400, 5000, 5000, 0},
  };
  for (const MulCase &mc : cases) {
    SCOPED_TRACE(testing::Message() << mc.la << "x" << mc.lb << " coefficients of " << mc.bits_a << " and "
                                    << mc.bits_b << " bits");
    Ref fa, fb, want;
    random_poly(fa, rng, mc.la, mc.bits_a, true);
    random_poly(fb, rng, mc.lb, mc.bits_b, true);
    {
      Host host;
      fmpz_poly_mul(want.f, fa.f, fb.f);
    }
    dup_bz a, b, r;
    to_dup(&a, fa.f, mc.zero_tops);
    to_dup(&b, fb.f);
    to_dup(&r, fb.f);  // an output with contents of its own
    kron_bz_mul(&r, &a, &b);
    EXPECT_TRUE(same(&r, want.f));
    kron_bz_mul(&a, &a, &b);  // into the first input
    EXPECT_TRUE(same(&a, want.f));
    to_dup(&a, fa.f);
    kron_bz_mul(&b, &a, &b);  // into the second
    EXPECT_TRUE(same(&b, want.f));
  }
}

TEST_F(Kron, SquaresAndEmptyProducts) {
  Ref f, want;
  random_poly(f, rng, 60, 300);
  {
    Host host;
    fmpz_poly_sqr(want.f, f.f);
  }
  dup_bz a, e;
  to_dup(&a, f.f);
  vec_bz_init(&e);
  kron_bz_mul(&a, &a, &a);
  EXPECT_TRUE(same(&a, want.f));
  kron_bz_mul(&a, &a, &e);
  EXPECT_EQ(a.dim, 0);
  // Zero coefficients only: the zero polynomial.
  vec_bz_resize(&e, 3, 0);
  to_dup(&a, f.f);
  kron_bz_mul(&a, &e, &a);
  EXPECT_EQ(a.dim, 0);
}

// ---------------------------------------------------------------------------
// Taylor shift

struct ShiftCase {
  int len;        // coefficients up to the top non-zero one
  int bits;
  int low_zeros;  // zero coefficients at the bottom
  int zero_tops;  // zeros above the top
  int threshold;
  const char *what;
};

TEST_F(Kron, ShiftsAgreeWithFlintOnEveryRoute) {
  const ShiftCase cases[] = {
      {1, 10, 0, 0, 1024, "a constant"},
      {2, 10, 0, 3, 0, "linear, zeros on top"},
      {300, 5000, 0, 0, 0, "classical, wide coefficients"},
      {300, 5000, 0, 2, 10, "FLINT, wide coefficients"},
      {1024, 64, 0, 0, 1024, "classical at the threshold"},
      {1025, 64, 0, 1, 1024, "FLINT just above the threshold"},
      {2000, 1000, 0, 0, 0, "classical, long"},
      {5000, 10, 0, 0, 1024, "FLINT, long"},
      {100, 10, 31, 0, 0, "31 low zeros: classical"},
      {200, 64, 40, 0, 0, "40 low zeros, below a quarter: classical"},
      {128, 64, 32, 0, 0, "32 low zeros, a quarter: power"},
      {200, 64, 60, 3, 10, "60 low zeros: power, FLINT inside"},
      {5000, 100, 2000, 0, 1024, "2000 low zeros: power, FLINT inside"},
  };
  for (const ShiftCase &sc : cases) {
    SCOPED_TRACE(sc.what);
    sarn_kron_shift_threshold = sc.threshold;
    Ref q, f, want;
    random_poly(q, rng, sc.len - sc.low_zeros, sc.bits, sc.len > 100);
    {
      Host host;
      fmpz_poly_shift_left(f.f, q.f, sc.low_zeros);
      fmpz_t one;
      fmpz_init_set_ui(one, 1);
      fmpz_poly_taylor_shift(want.f, f.f, one);
      fmpz_clear(one);
    }
    bz *c = array_of(f, sc.zero_tops);
    kron_bz_shift_1(c, sc.len + sc.zero_tops);
    EXPECT_TRUE(same(c, sc.len + sc.zero_tops, want.f));
    EXPECT_EQ(sarn_ts.sarn_nointr_depth, 0);
    EXPECT_FALSE(memory_suspended());
    // The same shift on FLINT's route whatever the threshold.
    bz *g = array_of(f, sc.zero_tops);
    kron_bz_shift_1_flint(g, sc.len + sc.zero_tops);
    EXPECT_TRUE(same(g, sc.len + sc.zero_tops, want.f)) << "FLINT's route";
    EXPECT_EQ(sarn_ts.sarn_nointr_depth, 0);
    EXPECT_FALSE(memory_suspended());
  }
}

TEST_F(Kron, ShiftEdgeCases) {
  // x^40 given as 100 coefficients: the binomials of (x + 1)^40, 59 zeros.
  bz *c = array(100);
  mpz_set_ui(&c[40], 1);
  kron_bz_shift_1(c, 100);
  mpz_t b;
  mpz_init(b);
  for (int j = 0; j < 100; j++) {
    if (j <= 40)
      mpz_bin_uiui(b, 40, j);
    else
      mpz_set_ui(b, 0);
    EXPECT_EQ(mpz_cmp(&c[j], b), 0) << j;
  }
  // A single non-zero coefficient, and nothing but zeros, stay as they are.
  for (int threshold : {0, 1}) {
    sarn_kron_shift_threshold = threshold;
    bz *one = array(5);
    mpz_set_si(&one[0], -77);
    kron_bz_shift_1(one, 5);
    EXPECT_EQ(mpz_cmp_si(&one[0], -77), 0);
    for (int j = 1; j < 5; j++) EXPECT_EQ(mpz_sgn(&one[j]), 0);
    bz *zeros = array(5);
    kron_bz_shift_1(zeros, 5);
    for (int j = 0; j < 5; j++) EXPECT_EQ(mpz_sgn(&zeros[j]), 0);
  }
  kron_bz_shift_1(nullptr, 0);
}

// The FLINT sections take no interrupt, the copy back onto the heap included;
// the same allocations outside a section do.
bool interrupt_armed = false;
int interrupts_asked = 0;
void raise_when_armed() {
  interrupts_asked++;
  if (interrupt_armed) sarn_raise(SARN_EINTR, "interrupted");
}

TEST_F(Kron, NoInterruptInsideFlintSections) {
  Ref fa, fb, fc;
  random_poly(fa, rng, 3000, 200);
  random_poly(fb, rng, 3000, 200);
  random_poly(fc, rng, 2000, 64);
  static dup_bz a, b, r;
  static bz *c;
  to_dup(&a, fa.f);
  to_dup(&b, fb.f);
  vec_bz_init(&r);
  c = array_of(fc);
  sarn_kron_shift_threshold = 10;
  sarn_set_check_interrupt(raise_when_armed);
  interrupt_armed = true;
  interrupts_asked = 0;
  int code = catch_code([] {
    kron_bz_mul(&r, &a, &b);
    kron_bz_shift_1(c, 2000);
  });
  int asked_inside = interrupts_asked;
  // The same number of fresh integers made outside a section is interrupted.
  int outside = catch_code([] {
    static mpz_t z[6000];
    for (auto &x : z) mpz_init_set(x, &a.data[0]);
  });
  interrupt_armed = false;
  sarn_set_check_interrupt(nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(asked_inside, 0);
  EXPECT_EQ(outside, SARN_EINTR);
  Ref want;
  {
    Host host;
    fmpz_poly_mul(want.f, fa.f, fb.f);
  }
  EXPECT_TRUE(same(&r, want.f));
}

// ---------------------------------------------------------------------------
// Measurement

TEST_F(Kron, SamplesAverageGeometricallyThenMove) {
  kron_route b = {};
  const double samples[] = {2, 8, 4, 16};
  const double ratios[] = {2, 4, 4, pow(2.0, 2.5)};
  for (int i = 0; i < 4; i++) {
    kron_fold_sample(&b, samples[i]);
    EXPECT_NEAR(b.ratio, ratios[i], 1e-12) << "after sample " << i + 1;
    EXPECT_EQ(b.samples, i + 1);
  }
  EXPECT_EQ(kron_sample(3.0, 1.5), 2.0);
  EXPECT_EQ(kron_sample(0.0, 1.5), 1.0);
  EXPECT_EQ(kron_sample(3.0, 0.0), 1.0);
  EXPECT_EQ(kron_sample(-1.0, 2.0), 1.0);
}

struct FastCase {
  Settings s;
  int n;
  int want;
};

TEST_F(Kron, ShiftDecisionBySettings) {
  kron_forget();
  const FastCase cases[] = {
      {{1024, 600, -1, -1}, 600, 0},  {{1024, 600, -1, -1}, 1025, 1}, {{1024, 600, -1, -1}, 599, 0},
      {{0, 600, -1, -1}, 5000, 0},    {{1024, 0, -1, -1}, 5000, 0},   {{100, 600, -1, -1}, 600, 1},
      {{1024, -1, -1, -1}, 511, 0},   {{1024, -1, -1, -1}, 5000, 0},  // measured: no ratio yet
  };
  for (const FastCase &fc : cases) {
    fc.s.apply();
    EXPECT_EQ(kron_shift1_fast(fc.n), fc.want)
        << "threshold " << fc.s.threshold << ", min " << fc.s.shift_min << ", n " << fc.n;
  }
}

struct PassesCase {
  Settings s;
  int n, b;
  double ratio;
  int64_t done, full;
  int want;
};

TEST_F(Kron, PassesDecisionBySettings) {
  const PassesCase cases[] = {
      {{1024, -1, 1, 50}, 3001, 3000, 0, 0, 0, 1500},
      {{1024, -1, 1, 80}, 3001, 3000, 0, 0, 0, 3000},  // 600 passes left: below the threshold
      {{1024, -1, 1, 0}, 3001, 3000, 0, 0, 0, 0},
      {{1024, -1, 1, 100}, 3001, 3000, 0, 0, 0, 3000},
      {{1024, -1, 0, 50}, 3001, 3000, 0, 0, 0, 3000},     // never fast
      {{1024, -1, 4000, 50}, 3001, 3000, 0, 0, 0, 3000},  // from 4000 coefficients
      {{1024, -1, 1, 50}, 1024, 1000, 0, 0, 0, 1000},     // not above the threshold
      {{0, -1, 1, 50}, 3001, 3000, 0, 0, 0, 3000},
      // Measured ratio: fast when the classical work done, times the ratio,
      // exceeds the full work.
      {{1024, -1, 1, -1}, 3001, 3000, 2.0, 60, 100, 0},
      {{1024, -1, 1, -1}, 3001, 3000, 2.0, 50, 100, 3000},
      {{1024, -1, -1, -1}, 3001, 3000, 2.0, 60, 100, 0},
      {{1024, -1, -1, -1}, 3001, 3000, 1.05, 99, 100, 3000},  // a ratio of 1.05 is not enough
      {{1024, -1, -1, -1}, 3001, 3000, 0, 60, 100, 3000},
      {{100, -1, -1, -1}, 511, 500, 2.0, 60, 100, 500},  // too short to measure
  };
  for (const PassesCase &pc : cases) {
    kron_forget();
    pc.s.apply();
    kron_run_state *R = kron_state();
    R->count.ratio = pc.ratio;
    R->count.samples = 3;
    kron_observe(pc.done, pc.full);
    EXPECT_EQ(kron_var01_passes(pc.n, pc.b, &R->count), pc.want)
        << "var_min " << pc.s.var_min << ", passes " << pc.s.var_passes << ", n " << pc.n << ", ratio " << pc.ratio
        << ", work " << pc.done << "/" << pc.full;
  }
}

TEST_F(Kron, ObservedWorkAndItsFraction) {
  kron_forget();
  EXPECT_EQ(kron_fraction_observed(), 0.0);
  kron_observe(3, 0);
  EXPECT_EQ(kron_fraction_observed(), 0.0);
  kron_observe(((int64_t)1 << 40) - 3, (int64_t)1 << 42);  // past 32 bits
  EXPECT_EQ(kron_fraction_observed(), 0.25);
  EXPECT_EQ(kron_state()->full_work, (int64_t)1 << 42);
}

// Before three samples a measurement falls due once the counts' full work
// reaches n^2, 4n^2, 16n^2; afterwards at every 64th call.
TEST_F(Kron, MeasurementSchedule) {
  kron_forget();
  kron_run_state *R = kron_state();
  const int n = 100000;  // n^2 is past 32 bits
  const int64_t n2 = (int64_t)n * n;
  for (int64_t s = 0; s < 3; s++) {
    R->shift.samples = s;
    R->shift.due = 0;
    kron_observe(0, (n2 << (2 * s)) - 1 - R->full_work);
    EXPECT_EQ(kron_shift1_fast(n), 0);
    EXPECT_EQ(R->shift.due, 0) << "samples " << s << ": one short";
    kron_observe(0, 1);
    EXPECT_EQ(kron_shift1_fast(n), 0) << "a due measurement takes the classical route";
    EXPECT_EQ(R->shift.due, 1) << "samples " << s;
  }
  R->shift.samples = 3;
  R->shift.due = 0;
  R->shift.ratio = 2.0;
  R->shift.calls = 0;
  for (int call = 1; call <= 128; call++) {
    int fast = kron_shift1_fast(n);
    bool due = call % 64 == 0;
    EXPECT_EQ(R->shift.due, due ? 1 : 0) << call;
    EXPECT_EQ(fast, due ? 0 : 1) << call;
    R->shift.due = 0;
  }
  EXPECT_EQ(R->shift.calls, 128);
}

TEST_F(Kron, MeasurementsStartOnlyWhenAllowed) {
  Ref f;
  random_poly(f, rng, 2000, 20);
  bz *c = array_of(f);
  kron_forget();
  kron_route *b = &kron_state()->shift;
  struct StartCase {
    Settings s;
    int n, due;
    bool starts;
  };
  const StartCase cases[] = {
      {{1024, -1, -1, -1}, 2000, 1, true},   {{1024, -1, -1, -1}, 2000, 0, false},
      {{1024, 5, 5, -1}, 2000, 1, false},    {{1024, 5, -1, -1}, 2000, 1, true},
      {{1024, -1, 5, -1}, 2000, 1, true},    {{1024, -1, -1, -1}, 1024, 1, false},
      {{100, -1, -1, -1}, 511, 1, false},    {{100, -1, -1, -1}, 512, 1, true},
      {{0, -1, -1, -1}, 2000, 1, false},
  };
  for (const StartCase &sc : cases) {
    sc.s.apply();
    b->due = sc.due;
    kron_calibrate *m = kron_calibrate_begin(c, sc.n, b);
    EXPECT_EQ(m != nullptr, sc.starts) << "threshold " << sc.s.threshold << ", n " << sc.n << ", due " << sc.due;
    if (m) {
      EXPECT_EQ(b->due, 0);
      kron_calibrate_abort(m);
      EXPECT_EQ(b->due, 1);
    }
  }
  // A thread's own state before kron_forget measures nothing.
  Settings{}.apply();
  bool started = true;
  std::thread([&] {
    kron_run_state *own = kron_state();
    own->shift.due = 1;
    started = kron_calibrate_begin(c, 2000, &own->shift) != nullptr;
  }).join();
  EXPECT_FALSE(started);
}

TEST_F(Kron, OneMeasurementAtATimeAndNoWaiting) {
  Ref f;
  random_poly(f, rng, 1500, 64);
  bz *c = array_of(f);
  kron_forget();
  kron_run_state *R = kron_state();
  R->shift.due = 1;
  R->count.due = 1;
  kron_calibrate *m = kron_calibrate_begin(c, 1500, &R->shift);
  ASSERT_NE(m, nullptr);
  // Busy: null at once, on this thread and on a pool worker sharing the
  // state.
  EXPECT_EQ(kron_calibrate_begin(c, 1500, &R->count), nullptr);
  struct Try {
    const bz *c;
    kron_calibrate *got = nullptr;
  } tried{c};
  sarn_threads_set_nb(2);
  sarn_threads_run(
      2,
      [](int t, void *data) {
        Try *x = (Try *)data;
        if (t == 1) x->got = kron_calibrate_begin(x->c, 1500, &kron_state()->count);
      },
      &tried);
  sarn_threads_release_heaps();
  EXPECT_EQ(tried.got, nullptr);
  EXPECT_EQ(R->count.due, 1);
  // The caller's classical shift, then the fast one on the copy.
  sarn_kron_shift_threshold = 0;
  kron_bz_shift_1(c, 1500);
  sarn_kron_shift_threshold = 1024;
  kron_calibrate_end(m);
  EXPECT_EQ(R->shift.samples, 1);
  EXPECT_GT(R->shift.ratio, 0.0);
  EXPECT_EQ(R->shift.due, 0);
  // The lock is free again, and the copy was shifted by the fast route: the
  // caller's array is what both routes give.
  Ref want;
  {
    Host host;
    fmpz_t one;
    fmpz_init_set_ui(one, 1);
    fmpz_poly_taylor_shift(want.f, f.f, one);
    fmpz_clear(one);
  }
  EXPECT_TRUE(same(c, 1500, want.f));
  m = kron_calibrate_begin(c, 1500, &R->count);
  ASSERT_NE(m, nullptr);
  kron_calibrate_end(m);
  EXPECT_EQ(R->count.samples, 1);
  kron_calibrate_end(nullptr);
  kron_calibrate_abort(nullptr);
}

TEST_F(Kron, AnErrorDuringAMeasurementReleasesItsLock) {
  Ref f;
  random_poly(f, rng, 600, 10);
  static bz *c;
  c = array_of(f);
  sarn_kron_shift_threshold = 100;
  kron_forget();
  static kron_run_state *R;
  R = kron_state();
  R->shift.due = 1;
  vemo_heap *heap = h;
  mark_heap(heap);
  static bool started;
  started = false;
  int code = catch_code([] {
    started = kron_calibrate_begin(c, 600, &R->shift) != nullptr;
    if (started) sarn_raise(SARN_EINPUT, "in the classical work");
  });
  restore_heap(heap);
  unmark_heap(heap);
  ASSERT_TRUE(started);
  EXPECT_EQ(code, SARN_EINPUT);
  EXPECT_EQ(R->shift.due, 1) << "due again";
  EXPECT_EQ(sarn_ts.cleanups, nullptr);
  kron_calibrate *m = kron_calibrate_begin(c, 600, &R->shift);
  ASSERT_NE(m, nullptr) << "the lock was released";
  kron_calibrate_abort(m);
}

// ---------------------------------------------------------------------------
// The run state and the pool

struct PoolSeen {
  kron_run_state *state[4];
};

void see_state(int t, void *data) {
  PoolSeen *s = (PoolSeen *)data;
  s->state[t] = kron_state();
  kron_forget();  // inside a run: nothing
  kron_observe(1, 2);
}

TEST_F(Kron, ForgetPublishesTheStateToTheWorkersAndDoesNothingInARun) {
  sarn_threads_set_nb(4);
  kron_forget();
  kron_run_state *R = kron_state();
  R->shift.ratio = 3.0;
  kron_observe(5, 10);
  PoolSeen seen = {};
  sarn_threads_run(4, see_state, &seen);
  for (int t = 0; t < 4; t++) EXPECT_EQ(seen.state[t], R) << "participant " << t;
  EXPECT_EQ(R->done_work, 5 + 4);
  EXPECT_EQ(R->full_work, 10 + 8);
  EXPECT_EQ(R->shift.ratio, 3.0);
  EXPECT_EQ(R->enabled, 1);
  // Outside the run it starts afresh.
  kron_forget();
  EXPECT_EQ(kron_state(), R);
  EXPECT_EQ(R->shift.ratio, 0.0);
  EXPECT_EQ(R->full_work, 0);
  sarn_threads_release_heaps();
}

// Workers deciding, observing and measuring on the owner's state at once.
struct SharedRun {
  std::atomic<int> measured{0};
};

void decide_and_measure(int t, void *data) {
  SharedRun *s = (SharedRun *)data;
  const int n = 600;
  bz *c = (bz *)vemo_alloc(n * sizeof(bz), sarn_default_heap());
  for (int i = 0; i < n; i++) mpz_init_set_si(&c[i], (i * 7919 + t) % 1001 - 500);
  for (int round = 0; round < 40; round++) {
    kron_observe(n, (int64_t)16 * n * n);
    if (kron_shift1_fast(n)) {
      kron_bz_shift_1(c, n);
      continue;
    }
    kron_calibrate *m = kron_calibrate_begin(c, n, &kron_state()->shift);
    kron_bz_shift_1(c, n);
    if (m) s->measured++;
    kron_calibrate_end(m);
    int b = kron_var01_passes(n, n - 1, &kron_state()->count);
    EXPECT_TRUE(b == 0 || b == n - 1);
  }
}

TEST_F(Kron, WorkersShareTheOwnersMeasurements) {
  sarn_threads_set_nb(4);
  sarn_kron_shift_threshold = 100;
  kron_forget();
  kron_run_state *R = kron_state();
  SharedRun s;
  sarn_threads_run(4, decide_and_measure, &s);
  sarn_threads_release_heaps();
  EXPECT_EQ(R->shift.calls, 4 * 40);
  EXPECT_GE(R->shift.samples, 1);
  EXPECT_EQ(R->shift.samples, s.measured.load());
  EXPECT_EQ(R->full_work, (int64_t)4 * 40 * 16 * 600 * 600);
  EXPECT_EQ(pthread_mutex_trylock(&R->lock), 0);
  pthread_mutex_unlock(&R->lock);
}

}  // namespace
