// Dense univariate polynomials over zp64, zp32, bz, bfi and intgr.  Every
// operation is checked against FLINT on random inputs (nmod_poly for the
// residues and for intgr, which is the ring modulo 2^32; fmpz_poly for bz and
// bfi, whose results must enclose the exact ones), with non-normalised inputs
// and every way an output can share its record with an input; the
// pseudo-division against its defining identity; the subresultant sequences
// against their determinant definition; then the errors, the edge cases, the
// bfi precision rules and the heap.
#include <flint/fmpz_poly.h>
#include <flint/nmod_poly.h>
#include <gtest/gtest.h>
#include <limits.h>

#include <random>
#include <string>

#include "poly/dup.h"
#include "poly/dup_support.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_memory.h"
#include "test_support.h"
#include "types/elem_impl.h"
#include "types/primes.h"

namespace {

using Rng = std::mt19937_64;
using testing::AssertionFailure;
using testing::AssertionResult;
using testing::AssertionSuccess;

constexpr int BFI_PREC = 40;  // below the 60-bit inputs: bfi inputs are true intervals

// Overwrites the free space above the heap's bump pointer, so that a result
// whose blocks a collection dropped shows as garbage at the next check.
void scribble() {
  // The mark brackets the allocations: 256 blocks of 256 bytes (64 KiB) are filled, then given
  // back, so the heap ends at the level it had and just the bytes above it have changed. The
  // checks call this before they enter host mode and before they read the result.
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  for (int i = 0; i < 256; i++) memset(vemo_alloc(256, h), 0xa5, 256);
  restore_heap(h);
  unmark_heap(h);
}

// ---------------------------------------------------------------------------
// Reference families.  Every FLINT object is made, used and cleared in host
// mode.

// Polynomials modulo n: the residues (n = p) and intgr (n = 2^32).
struct NmodFam {
  using F = nmod_poly_struct;
  using S = mp_limb_t;
  // One modulus shared by the three word domains. Each one's setup() sets it again, and init()
  // copies it into the polynomial, so it has to be set before a reference is constructed; a
  // polynomial made earlier keeps the old modulus.
  static inline mp_limb_t n = 2;
  static void init(F *f) { nmod_poly_init(f, n); }
  static void clear(F *f) { nmod_poly_clear(f); }
  static void init_s(S *s) { *s = 0; }
  static void clear_s(S *) {}
  static void set_si(F *f, long i, long v) {
    // The magnitude is negated as an unsigned number, which is defined even for LONG_MIN. The test
    // on r keeps the stored value below n: modulo 7, -8 gives r = 1 and stores 6, while -7 gives r
    // = 0 and stores 0, not 7.
    mp_limb_t r = (mp_limb_t)(v < 0 ? -(unsigned long)v : (unsigned long)v) % n;
    nmod_poly_set_coeff_ui(f, i, v < 0 && r ? n - r : r);
  }
  static void random_s(S *s, Rng &rng) { *s = rng() % n; }
  static void random(F *f, int len, Rng &rng, bool sparse) {
    nmod_poly_zero(f);
    for (int i = 0; i < len; i++) nmod_poly_set_coeff_ui(f, i, sparse && rng() % 2 ? 0 : rng() % n);
    // The random top coefficient may have come out as 0, which shortens the FLINT polynomial. A
    // value from 1 to n - 1 then replaces it, so the degree is exactly len - 1 and callers can
    // count on it. Modulo 2^32 this leading coefficient can still be a zero divisor.
    if (len > 0 && nmod_poly_length(f) < len) nmod_poly_set_coeff_ui(f, len - 1, 1 + rng() % (n - 1));
  }
  // For n = 2^32 the lift takes representatives around 0, since the ints are read as signed: 2^32
  // - 8 becomes -8. The residues modulo a prime lift to 0 .. p-1. Either way a non-zero residue
  // stays non-zero, so the lifted polynomial has the same degree.
  static void lift(fmpz_poly_struct *z, const F *f) {
    if (n == ((mp_limb_t)1 << 32))
      fmpz_poly_set_nmod_poly(z, f);
    else
      fmpz_poly_set_nmod_poly_unsigned(z, f);
  }
  static void coeff(S *s, const F *f, int i) { *s = nmod_poly_get_coeff_ui(f, i); }
  static void set(F *r, const F *a) { nmod_poly_set(r, a); }
  static void add(F *r, const F *a, const F *b) { nmod_poly_add(r, a, b); }
  static void sub(F *r, const F *a, const F *b) { nmod_poly_sub(r, a, b); }
  static void neg(F *r, const F *a) { nmod_poly_neg(r, a); }
  static void mul(F *r, const F *a, const F *b) { nmod_poly_mul(r, a, b); }
  // The product test draws m from -2 to 27. Keeping no terms, or a negative number of them, means
  // the zero polynomial, and FLINT is asked only for positive lengths.
  static void mullow(F *r, const F *a, const F *b, long m) {
    if (m <= 0)
      nmod_poly_zero(r);
    else
      nmod_poly_mullow(r, a, b, m);
  }
  static void scalar_mul(F *r, const F *a, const S *c) { nmod_poly_scalar_mul_nmod(r, a, *c); }
  static void eval(S *r, const F *a, const S *x) { *r = nmod_poly_evaluate_nmod(a, *x); }
  static void derivative(F *r, const F *a) { nmod_poly_derivative(r, a); }
  static void shift_left(F *r, const F *a, long k) { nmod_poly_shift_left(r, a, k); }
  static void shift_right(F *r, const F *a, long k) { nmod_poly_shift_right(r, a, k); }
  // Works in place, unlike the other operations here, so the caller copies the input into r first.
  // A negative k counts as 0 and leaves the zero polynomial.
  static void truncate(F *r, long k) { nmod_poly_truncate(r, k < 0 ? 0 : k); }
  // Here k is a number of coefficients, whereas the tested reverse takes the highest exponent.
  // Reversing over exponents 0 .. n-1 is therefore n here and n - 1 there.
  static void reverse(F *r, const F *a, long k) { nmod_poly_reverse(r, a, k); }
  static int degree(const F *f) { return (int)nmod_poly_degree(f); }
  static bool equal(const F *a, const F *b) { return nmod_poly_equal(a, b); }
};

// Integer polynomials: bz, and the exact values that bfi encloses.
struct FmpzFam {
  using F = fmpz_poly_struct;
  using S = fmpz;
  static void init(F *f) { fmpz_poly_init(f); }
  static void clear(F *f) { fmpz_poly_clear(f); }
  static void init_s(S *s) { fmpz_init(s); }
  static void clear_s(S *s) { fmpz_clear(s); }
  static void set_si(F *f, long i, long v) { fmpz_poly_set_coeff_si(f, i, v); }
  // Up to 150 bits, either sign.
  static void random_s(S *s, Rng &rng) {
    // Three random words give 192 bits, and the shift then drops between 0 and 189 of them. Sizes
    // are thus spread from a few bits to three limbs, and 0 can occur. The sign comes after the
    // shift, so the rounding down acts on a non-negative number.
    fmpz_set_ui(s, rng());
    for (int w = 0; w < 2; w++) {
      fmpz_mul_2exp(s, s, 64);
      fmpz_add_ui(s, s, rng());
    }
    fmpz_fdiv_q_2exp(s, s, rng() % 190);
    if (rng() % 2) fmpz_neg(s, s);
  }
  static void random(F *f, int len, Rng &rng, bool sparse) {
    fmpz_poly_zero(f);
    fmpz_t c;
    fmpz_init(c);
    for (int i = 0; i < len; i++) {
      if (sparse && rng() % 2) continue;
      random_s(c, rng);
      fmpz_poly_set_coeff_fmpz(f, i, c);
    }
    // As in the modular family, the length must be exactly len: when the last coefficient was
    // skipped or drawn as 0, a small one from 1 to 9 takes its place.
    if (len > 0 && fmpz_poly_length(f) < len) fmpz_poly_set_coeff_si(f, len - 1, 1 + (long)(rng() % 9));
    fmpz_clear(c);
  }
  static void lift(fmpz_poly_struct *z, const F *f) { fmpz_poly_set(z, f); }
  static void coeff(S *s, const F *f, int i) { fmpz_poly_get_coeff_fmpz(s, f, i); }
  static void set(F *r, const F *a) { fmpz_poly_set(r, a); }
  static void add(F *r, const F *a, const F *b) { fmpz_poly_add(r, a, b); }
  static void sub(F *r, const F *a, const F *b) { fmpz_poly_sub(r, a, b); }
  static void neg(F *r, const F *a) { fmpz_poly_neg(r, a); }
  static void mul(F *r, const F *a, const F *b) { fmpz_poly_mul(r, a, b); }
  static void mullow(F *r, const F *a, const F *b, long m) {
    if (m <= 0)
      fmpz_poly_zero(r);
    else
      fmpz_poly_mullow(r, a, b, m);
  }
  static void scalar_mul(F *r, const F *a, const S *c) { fmpz_poly_scalar_mul_fmpz(r, a, c); }
  static void eval(S *r, const F *a, const S *x) { fmpz_poly_evaluate_fmpz(r, a, x); }
  static void derivative(F *r, const F *a) { fmpz_poly_derivative(r, a); }
  static void shift_left(F *r, const F *a, long k) { fmpz_poly_shift_left(r, a, k); }
  static void shift_right(F *r, const F *a, long k) { fmpz_poly_shift_right(r, a, k); }
  static void truncate(F *r, long k) { fmpz_poly_truncate(r, k < 0 ? 0 : k); }
  static void reverse(F *r, const F *a, long k) { fmpz_poly_reverse(r, a, k); }
  static int degree(const F *f) { return (int)fmpz_poly_degree(f); }
  static bool equal(const F *a, const F *b) { return fmpz_poly_equal(a, b); }
};

template <class Fam>
struct RefPoly : HostObject<typename Fam::F, Fam::init, Fam::clear> {
  // Points into the array held by the base object itself. The base forbids copying, so the pointer
  // cannot end up referring to another object's storage.
  typename Fam::F *const f = this->v;
};
template <class Fam>
struct RefScalar : HostObject<typename Fam::S, Fam::init_s, Fam::clear_s> {
  typename Fam::S *const s = this->v;
};

// ---------------------------------------------------------------------------
// Domains: the C names, conversions from the references (in computation
// mode, onto the heap) and checks of results against them (in host mode).
// The C names come from DUP_OPS (dup_support.h).

// The word domains, whose elements are residues of the reference modulo n.
template <class W>
struct WordDomain {
  static bool is_zero(const W *x) { return *x == 0; }
  static void init_el(W *x) { *x = 0; }
  static void clear_el(W *) {}
  // The cast to a signed type loses nothing: zp64 residues lie below a modulus under 2^63, zp32
  // residues are smaller still, and an intgr prints with its sign.
  static std::string show(const W *x) { return std::to_string((long long)*x); }
};

struct Zp32 : WordDomain<zp32> {
  DUP_OPS(zp32)
  using Fam = NmodFam;
  static constexpr const char *name = "zp32";
  // The modulus is read back from the thread's state after it is set, so the reference and the
  // domain cannot disagree about it.
  static void setup() {
    zp32_set_modulus((unsigned)sarn_prime_below(1u << 30));
    Fam::n = sarn_ts.sarn_zp32_mod.p;
  }
  static E of(mp_limb_t v) { return (E)v; }
  static mp_limb_t val(const E *x) { return *x; }
};

struct Zp64 : WordDomain<zp64> {
  DUP_OPS(zp64)
  using Fam = NmodFam;
  static constexpr const char *name = "zp64";
  static void setup() {
    zp64_set_modulus(sarn_prime_below(UINT64_C(1) << 63));
    Fam::n = sarn_ts.sarn_zp64_mod.n;
  }
  static E of(mp_limb_t v) { return (E)v; }
  static mp_limb_t val(const E *x) { return *x; }
};

// The 32-bit ints wrap: they are the residues modulo 2^32, read as signed.
struct Intgr : WordDomain<intgr> {
  DUP_OPS(intgr)
  using Fam = NmodFam;
  static constexpr const char *name = "intgr";
  static void setup() { Fam::n = (mp_limb_t)1 << 32; }
  // Going through uint32_t maps 2^32 - 1 to the int -1. val() goes back the same way, so that -1
  // yields 4294967295; a direct widening to 64 bits would extend the sign and match no residue
  // below 2^32.
  static E of(mp_limb_t v) { return (E)(uint32_t)v; }
  static mp_limb_t val(const E *x) { return (uint32_t)*x; }
};

template <class T>
struct WordConv {
  using F = NmodFam::F;
  // Coefficients are written from the top down, so the first write gives the record its full
  // length. With len = 3 and zero_tops = 2, indices 4 and 3 receive explicit zeros and 2, 1, 0 the
  // real values. Nothing is normalised here: the zeros on top are what the tests want. With both
  // counts 0 the record stays empty.
  static void to_dup(typename T::P *d, const F *f, int zero_tops) {
    int len = (int)nmod_poly_length(f);
    T::init(d);
    for (int i = len - 1 + zero_tops; i >= 0; i--) {
      typename T::E x = T::of(i < len ? nmod_poly_get_coeff_ui(f, i) : 0);
      T::set_coeff(d, i, &x);
    }
  }
  static void to_el(typename T::E *x, const mp_limb_t *s) { *x = T::of(*s); }
  static AssertionResult check_el(const typename T::E *x, const mp_limb_t *s) {
    if (T::val(x) == *s) return AssertionSuccess();
    return AssertionFailure() << "element " << T::show(x) << ", expected residue " << *s;
  }
  static AssertionResult check(const typename T::P *r, const F *f) {
    // A FLINT polynomial has no zero leading coefficient, so demanding the same length also
    // demands that the operation normalised its result.
    long len = nmod_poly_length(f);
    if (r->dim != len) return AssertionFailure() << T::name << ": length " << r->dim << ", expected " << len;
    for (long i = 0; i < len; i++)
      if (T::val(&r->data[i]) != nmod_poly_get_coeff_ui(f, i))
        return AssertionFailure() << T::name << ": coefficient " << i << " is " << T::show(&r->data[i]) << ", expected residue "
                                  << nmod_poly_get_coeff_ui(f, i);
    return AssertionSuccess();
  }
  static void to_ref(F *f, const typename T::P *d) {
    nmod_poly_zero(f);
    for (int i = 0; i < d->dim; i++) nmod_poly_set_coeff_ui(f, i, T::val(&d->data[i]));
  }
  // r is the integer polynomial z reduced modulo n.
  static AssertionResult check_z(const typename T::P *r, const fmpz_poly_struct *z) {
    nmod_poly_t t;
    nmod_poly_init(t, NmodFam::n);
    fmpz_poly_get_nmod_poly(t, z);
    AssertionResult res = check(r, t);
    nmod_poly_clear(t);
    return res;
  }
  // The element is the integer z (reduced modulo n).
  static AssertionResult check_int(const typename T::E *x, const fmpz *z) {
    mp_limb_t e = fmpz_fdiv_ui(z, NmodFam::n);
    if (T::val(x) == e) return AssertionSuccess();
    return AssertionFailure() << T::name << ": " << T::show(x) << ", expected residue " << e;
  }
};

struct Bz {
  DUP_OPS(bz)
  using Fam = FmpzFam;
  static constexpr const char *name = "bz";
  static void setup() {}
  static bool is_zero(const E *x) { return mpz_sgn(x) == 0; }
  static void init_el(E *x) { mpz_init(x); }
  static void clear_el(E *x) { mpz_clear(x); }
  static void to_el(E *x, const fmpz *s) { fmpz_get_mpz(x, s); }
  // GMP allocates the digits with whatever allocator is installed at the moment, so they have to
  // go back through the matching free function with their exact size, the terminating null
  // included. Plain free() would be wrong under a custom allocator.
  static std::string show(const E *x) {
    char *s = mpz_get_str(nullptr, 10, x);
    std::string out(s);
    void (*f)(void *, size_t);
    mp_get_memory_functions(nullptr, nullptr, &f);
    f(s, strlen(s) + 1);
    return out;
  }
  static AssertionResult check_int(const E *x, const fmpz *z) {
    fmpz_t t;
    fmpz_init(t);
    fmpz_set_mpz(t, x);
    bool ok = fmpz_equal(t, z);
    fmpz_clear(t);
    if (ok) return AssertionSuccess();
    return AssertionFailure() << "bz: " << show(x) << ", expected " << fmpz_get_str(nullptr, 10, z);
  }
  static AssertionResult check_el(const E *x, const fmpz *s) { return check_int(x, s); }
  static AssertionResult check(const P *r, const fmpz_poly_struct *f) {
    long len = fmpz_poly_length(f);
    if (r->dim != len) return AssertionFailure() << "bz: length " << r->dim << ", expected " << len;
    for (long i = 0; i < len; i++) {
      AssertionResult c = check_int(&r->data[i], fmpz_poly_get_coeff_ptr(f, i));
      if (!c) return c << " at " << i;
    }
    return AssertionSuccess();
  }
  static AssertionResult check_z(const P *r, const fmpz_poly_struct *z) { return check(r, z); }
  static void to_ref(fmpz_poly_struct *f, const P *d) {
    fmpz_poly_zero(f);
    for (int i = 0; i < d->dim; i++) fmpz_poly_set_coeff_mpz(f, i, &d->data[i]);
  }
  // Assigns the first len coefficients and leaves the zero_tops above them as the resize made
  // them; the callers rely on those being zero.
  static void to_dup(P *d, const fmpz_poly_struct *f, int zero_tops) {
    int len = (int)fmpz_poly_length(f);
    init(d);
    vec_bz_resize(d, len + zero_tops, 0);
    for (int i = 0; i < len; i++) fmpz_get_mpz(&d->data[i], fmpz_poly_get_coeff_ptr(f, i));
  }
};

// Intervals at BFI_PREC bits around the integers of the reference: results
// must enclose the exact ones.
struct Bfi {
  DUP_OPS(bfi)
  using Fam = FmpzFam;
  static constexpr const char *name = "bfi";
  static void setup() {}
  static bool is_zero(const E *x) { return mpfr_zero_p(&x->left) && mpfr_zero_p(&x->right); }
  static void init_el(E *x) { mpfi_init2(x, BFI_PREC); }
  static void clear_el(E *x) { mpfi_clear(x); }
  // mpfi_set_z rounds outwards. An integer that fits in 40 bits becomes a point, a longer one an
  // interval around it: 2^40 + 1 becomes [2^40, 2^40 + 2], since neighbouring 40-bit numbers are 2
  // apart there.
  static void to_el(E *x, const fmpz *s) {
    mpz_t z;
    mpz_init(z);
    fmpz_get_mpz(z, s);
    mpfi_set_z(x, z);
    mpz_clear(z);
  }
  static std::string show(const E *x) {
    char buf[200];
    mpfr_snprintf(buf, sizeof buf, "[%.20Rg, %.20Rg]", &x->left, &x->right);
    return buf;
  }
  // The test is for membership, endpoints included, so a wide interval passes as long as it
  // contains z. An interval with a NaN endpoint fails, because MPFI then reports that z is not
  // inside.
  static AssertionResult check_int(const E *x, const fmpz *z) {
    mpz_t m;
    mpz_init(m);
    fmpz_get_mpz(m, z);
    bool ok = mpfi_is_inside_z(m, x) > 0;
    mpz_clear(m);
    if (ok) return AssertionSuccess();
    return AssertionFailure() << "bfi: " << show(x) << " misses " << fmpz_get_str(nullptr, 10, z);
  }
  static AssertionResult check_el(const E *x, const fmpz *s) { return check_int(x, s); }
  // Every coefficient encloses the exact one (zero beyond the exact length),
  // and the record is normalised.
  static AssertionResult check(const P *r, const fmpz_poly_struct *f) {
    long len = fmpz_poly_length(f);
    // The result may be longer than the exact one but not shorter. Subtracting the interval [4, 6]
    // from itself gives [-2, 2], which is not the point 0 and so survives normalisation although
    // the exact difference is 0. A shorter record would have lost a coefficient that is not zero.
    if (r->dim < len) return AssertionFailure() << "bfi: length " << r->dim << " below the exact " << len;
    if (r->dim > 0 && is_zero(&r->data[r->dim - 1])) return AssertionFailure() << "bfi: not normalised";
    fmpz_t c;
    fmpz_init(c);
    for (long i = 0; i < r->dim; i++) {
      fmpz_poly_get_coeff_fmpz(c, f, i);
      AssertionResult a = check_int(&r->data[i], c);
      if (!a) {
        fmpz_clear(c);
        return a << " at " << i;
      }
    }
    fmpz_clear(c);
    return AssertionSuccess();
  }
  static AssertionResult check_z(const P *r, const fmpz_poly_struct *z) { return check(r, z); }
  static void to_dup(P *d, const fmpz_poly_struct *f, int zero_tops) {
    int len = (int)fmpz_poly_length(f);
    // New bfi elements are NaN, and a NaN does not count as zero when a record is normalised. The
    // top coefficients are therefore set to 0 one by one; left alone, they would not be the
    // removable zeros the tests ask for.
    vec_bfi_init3(d, len + zero_tops, BFI_PREC);
    for (int i = 0; i < len + zero_tops; i++) {
      if (i < len)
        to_el(&d->data[i], fmpz_poly_get_coeff_ptr(f, i));
      else
        mpfi_set_ui(&d->data[i], 0);
    }
  }
};

// The conversions need the element and record types of a complete domain, so they form a second
// base parameterised by the first. The tests are instantiated with these combined types, which is
// why the special cases further down compare T with IntgrC and not with Intgr.
struct Zp32C : Zp32, WordConv<Zp32> {};
struct Zp64C : Zp64, WordConv<Zp64> {};
struct IntgrC : Intgr, WordConv<Intgr> {};

// ---------------------------------------------------------------------------
// The fixtures.

// The tests over every domain, with a random source and the references.
template <class T>
class DupOps : public InComputation {
 public:
  using P = typename T::P;
  using E = typename T::E;
  using Fam = typename T::Fam;
  using Ref = RefPoly<Fam>;
  using RefS = RefScalar<Fam>;
  // A fixed seed in a fixture that is built anew for each test makes the draws repeatable. Adding
  // or removing a draw inside a test changes every random input that follows it in that test.
  Rng rng{2024};

  void SetUp() override {
    // The base goes first: it initialises the runtime, and the domain's setup() may then store its
    // modulus in the thread's state.
    InComputation::SetUp();
    T::setup();
  }

  // A random reference of length len and its polynomial with zero_tops zero
  // coefficients on top (a non-normalised record).
  void random(Ref &f, P *d, int len, int zero_tops = 0, bool sparse = false) {
    {
      // The inner block ends host mode before to_dup runs. The reference's integers must come from
      // malloc, while the record must be built in computation mode so that its storage lies on the
      // heap.
      Host host;
      Fam::random(f.f, len, rng, sparse);
    }
    T::to_dup(d, f.f, zero_tops);
  }
  void random_scalar(RefS &s, E *x) {
    {
      Host host;
      Fam::random_s(s.s, rng);
    }
    T::to_el(x, s.s);
  }
  AssertionResult check(const P *r, const Ref &f) {
    // The free space is overwritten before anything is compared. If the operation returned a
    // record that points into blocks it had already released, the comparison reads 0xa5 bytes and
    // fails, where otherwise the stale data might still look right.
    scribble();
    Host host;
    return T::check(r, f.f);
  }
  AssertionResult check_el(const E *x, const RefS &s) {
    scribble();
    Host host;
    return T::check_el(x, s.s);
  }
  // From 0 to 13 coefficients, so the zero polynomial is among the inputs. Together with up to two
  // zeros on top, a record can be zero without being empty.
  int len() { return (int)(rng() % 14); }
  int tops() { return (int)(rng() % 3); }
  // An output record with contents of its own, longer than most results.
  void junk(P *r) {
    // The 30 coefficients exceed the longest product of two random inputs, 13 + 13 - 1 = 25. An
    // operation that forgets to shorten its output, or that adds to the old contents, is caught by
    // the length or by the values.
    Ref f;
    random(f, r, 30);
  }
};

using Domains = ::testing::Types<Zp32C, Zp64C, Bz, Bfi, IntgrC>;
TYPED_TEST_SUITE(DupOps, Domains, DomainNames);

// The sharings of binary operations: Share and run_binary (dup_support.h).

TYPED_TEST(DupOps, ProductsAgreeWithFlint) {
  using T = TypeParam;
  using P = typename T::P;
  using Fam = typename T::Fam;
  for (int trial = 0; trial < 40; trial++) {
    typename TestFixture::Ref A, B, C, R;
    P a, b, c, store[3];
    this->random(A, &a, this->len(), this->tops());
    this->random(B, &b, this->len(), this->tops());
    this->random(C, &c, this->len(), this->tops());
    // Covers -2 to 27: no terms at all, a real cut, and bounds beyond the longest product of 25
    // terms, where the truncated product equals the full one.
    long n = (long)(this->rng() % 30) - 2;
    for (Share s : SHARES) {
      // With SAME_INPUTS the operation receives one record, a copy of a, as both operands, so the
      // reference has to use A twice as well.
      const typename Fam::F *y = s == SAME_INPUTS ? A.f : B.f;
      // r points into store, and the next run_binary rewrites all three records there. Each result
      // must therefore be checked before the next operation runs.
      P *r = run_binary<T>(this, s, T::mul_school, &a, &b, store);
      {
        Host host;
        Fam::mul(R.f, A.f, y);
      }
      ASSERT_TRUE(this->check(r, R)) << "mul_school, trial " << trial << ", sharing " << s;
      r = run_binary<T>(this, s, [n](P *o, const P *u, const P *v) { T::mul_trunc_school(o, u, v, (int)n); }, &a, &b,
                        store);
      {
        Host host;
        Fam::mullow(R.f, A.f, y, n);
      }
      ASSERT_TRUE(this->check(r, R)) << "mul_trunc_school to " << n << ", trial " << trial << ", sharing " << s;
      // r = x + y*c, with c a third polynomial or the output itself.
      r = run_binary<T>(this, s, [&c](P *o, const P *u, const P *v) { T::mul_add(o, u, v, &c); }, &a, &b, store);
      {
        Host host;
        Fam::mul(R.f, y, C.f);
        Fam::add(R.f, R.f, A.f);
      }
      ASSERT_TRUE(this->check(r, R)) << "mul_add, trial " << trial << ", sharing " << s;
    }
    // mul_add (c, a, b, c): the output is the second factor.
    P x;
    T::copy(&x, &c);
    // The output is also the factor c. An implementation that copied a into the output before
    // forming the product would lose c and compute a + b*a.
    T::mul_add(&x, &a, &b, &x);
    {
      Host host;
      Fam::mul(R.f, B.f, C.f);
      Fam::add(R.f, R.f, A.f);
    }
    ASSERT_TRUE(this->check(&x, R)) << "mul_add into its last factor, trial " << trial;
  }
}

TYPED_TEST(DupOps, LinearOperationsAgreeWithFlint) {
  using T = TypeParam;
  using P = typename T::P;
  using E = typename T::E;
  using Fam = typename T::Fam;
  for (int trial = 0; trial < 40; trial++) {
    typename TestFixture::Ref A, B, R;
    typename TestFixture::RefS K, Kin;
    P a, b, store[3];
    E k;
    // k belongs to no record, so it is initialised and cleared by hand, both times in computation
    // mode.
    T::init_el(&k);
    this->random(A, &a, this->len(), this->tops());
    this->random(B, &b, this->len(), this->tops());
    this->random_scalar(K, &k);
    for (Share s : SHARES) {
      const typename Fam::F *y = s == SAME_INPUTS ? A.f : B.f;
      P *r = run_binary<T>(this, s, T::add, &a, &b, store);
      {
        Host host;
        Fam::add(R.f, A.f, y);
      }
      ASSERT_TRUE(this->check(r, R)) << "add, trial " << trial << ", sharing " << s;
      r = run_binary<T>(this, s, T::sub, &a, &b, store);
      {
        Host host;
        Fam::sub(R.f, A.f, y);
      }
      ASSERT_TRUE(this->check(r, R)) << "sub, trial " << trial << ", sharing " << s;
      r = run_binary<T>(this, s, [&k](P *o, const P *u, const P *v) { T::scalar_mul_add(o, u, v, &k); }, &a, &b,
                        store);
      {
        Host host;
        Fam::scalar_mul(R.f, y, K.s);
        Fam::add(R.f, R.f, A.f);
      }
      ASSERT_TRUE(this->check(r, R)) << "scalar_mul_add, trial " << trial << ", sharing " << s;
    }
    // Unary operations, into a fresh record and in place.
    for (int in_place = 0; in_place < 2; in_place++) {
      P x, r;
      T::copy(&x, &a);
      this->junk(&r);
      P *out = in_place ? &x : &r;
      T::neg(out, &x);
      {
        Host host;
        Fam::neg(R.f, A.f);
      }
      ASSERT_TRUE(this->check(out, R)) << "neg, trial " << trial;
      // This scales the negated polynomial just checked, in place for both values of in_place. The
      // reference accordingly multiplies R, which already holds -A, and not A.
      T::scalar_mul(out, out, &k);
      {
        Host host;
        Fam::scalar_mul(R.f, R.f, K.s);
      }
      ASSERT_TRUE(this->check(out, R)) << "scalar_mul, trial " << trial;
    }
    // A scalar that is a coefficient of the output.
    if (a.dim > 0 && b.dim > 0) {
      // The index may fall on one of the zeros kept on top. The reference then reads a coefficient
      // beyond its length, which is 0, so both sides multiply by 0.
      int i = (int)(this->rng() % a.dim);
      P x, y;
      T::copy(&x, &a);
      T::copy(&y, &b);
      {
        Host host;
        Fam::coeff(Kin.s, A.f, i);
        Fam::scalar_mul(R.f, A.f, Kin.s);
      }
      // The scalar lives in the record being overwritten. With x = 2 + 3x and i = 0, an operation
      // that stored 2*2 = 4 first and then read the scalar again would give 3*4 = 12 for the
      // second coefficient, where 6 is right.
      T::scalar_mul(&x, &x, &x.data[i]);
      ASSERT_TRUE(this->check(&x, R)) << "scalar_mul by its own coefficient, trial " << trial;
      T::copy(&x, &a);
      T::scalar_mul_add(&x, &x, &y, &x.data[i]);
      {
        Host host;
        Fam::scalar_mul(R.f, B.f, Kin.s);
        Fam::add(R.f, R.f, A.f);
      }
      ASSERT_TRUE(this->check(&x, R)) << "scalar_mul_add by a coefficient of the output, trial " << trial;
      T::copy(&x, &a);
      // Writing three places past the end makes the record grow, which can move the buffer that
      // the source pointer refers to. The value has to be taken before the old buffer is
      // abandoned. The length must be a.dim + 4 even if the value is 0, as this operation does not
      // normalise.
      T::set_coeff(&x, x.dim + 3, &x.data[i]);
      {
        Host host;
        Fam::coeff(Kin.s, A.f, i);
      }
      ASSERT_EQ(x.dim, a.dim + 4);
      ASSERT_TRUE(this->check_el(&x.data[a.dim + 3], Kin)) << "set_coeff from its own coefficient";
    }
    T::clear_el(&k);
  }
}

TYPED_TEST(DupOps, ShiftsTruncationAndReversalAgreeWithFlint) {
  using T = TypeParam;
  using P = typename T::P;
  using Fam = typename T::Fam;
  for (int trial = 0; trial < 30; trial++) {
    typename TestFixture::Ref A, R;
    P a;
    this->random(A, &a, this->len(), this->tops());
    // From 0 to 17, past the longest record of 15 coefficients. Right shifts can thus empty the
    // polynomial, truncation can exceed the length, and n = 0 turns the bound n - 1 into -1.
    int n = (int)(this->rng() % 18);
    for (int in_place = 0; in_place < 2; in_place++) {
      P x, r;
      P *out = in_place ? &x : &r;
      // An in-place operation destroys x, and the other case leaves a result in r. Both are
      // rebuilt before each operation so that it starts from a again, with old data in the output.
      auto fresh = [&] {
        T::copy(&x, &a);
        this->junk(&r);
      };
      fresh();
      T::shift_left(out, &x, n % 5);
      {
        Host host;
        Fam::shift_left(R.f, A.f, n % 5);
      }
      ASSERT_TRUE(this->check(out, R)) << "shift_left by " << n % 5;
      fresh();
      T::shift_right(out, &x, n);
      {
        Host host;
        Fam::shift_right(R.f, A.f, n);
      }
      ASSERT_TRUE(this->check(out, R)) << "shift_right by " << n;
      fresh();
      T::truncate(out, &x, n - 1);
      {
        Host host;
        Fam::set(R.f, A.f);
        Fam::truncate(R.f, n - 1);
      }
      ASSERT_TRUE(this->check(out, R)) << "truncate to " << n - 1;
      fresh();
      T::reverse(out, &x, n - 1);
      {
        Host host;
        Fam::reverse(R.f, A.f, n);
      }
      ASSERT_TRUE(this->check(out, R)) << "reverse over " << n << " coefficients, in place " << in_place;
    }
  }
}

TYPED_TEST(DupOps, EvaluationAndDerivativeAgreeWithFlint) {
  using T = TypeParam;
  using P = typename T::P;
  using E = typename T::E;
  using Fam = typename T::Fam;
  for (int trial = 0; trial < 40; trial++) {
    typename TestFixture::Ref A, R;
    typename TestFixture::RefS X, V, Co;
    P a, r;
    E x, out;
    T::init_el(&x);
    T::init_el(&out);
    this->random(A, &a, this->len(), this->tops());
    this->random_scalar(X, &x);
    {
      Host host;
      Fam::eval(V.s, A.f, X.s);
    }
    T::eval(&out, &a, &x);
    ASSERT_TRUE(this->check_el(&out, V)) << "eval, trial " << trial;
    // The output is the point.
    T::eval(&x, &a, &x);
    ASSERT_TRUE(this->check_el(&x, V)) << "eval into its point, trial " << trial;
    // The output and the point are coefficients of the polynomial.
    if (a.dim > 1) {
      P y;
      T::copy(&y, &a);
      // i and j may coincide. The output is then at once the point and a coefficient still to be
      // read, so the value has to be accumulated elsewhere and stored at the end. A zero on top
      // chosen as the point is evaluated as 0 on both sides.
      int i = (int)(this->rng() % y.dim), j = (int)(this->rng() % y.dim);
      {
        Host host;
        Fam::coeff(Co.s, A.f, j);
        Fam::eval(V.s, A.f, Co.s);
      }
      T::eval(&y.data[i], &y, &y.data[j]);
      ASSERT_TRUE(this->check_el(&y.data[i], V)) << "eval into a coefficient, trial " << trial;
    }
    this->junk(&r);
    T::derivative(&r, &a);
    {
      Host host;
      Fam::derivative(R.f, A.f);
    }
    ASSERT_TRUE(this->check(&r, R)) << "derivative, trial " << trial;
    P y;
    T::copy(&y, &a);
    T::derivative(&y, &y);
    ASSERT_TRUE(this->check(&y, R)) << "derivative in place, trial " << trial;
    T::clear_el(&x);
    T::clear_el(&out);
  }
}

// The pseudo-division is made of ring operations only, so in every domain it
// is the image of the integer pseudo-division of the lifted inputs (reduced
// modulo p or 2^32, enclosed by bfi).
TYPED_TEST(DupOps, PseudoDivisionIsTheImageOfTheIntegerOne) {
  using T = TypeParam;
  using P = typename T::P;
  using Fam = typename T::Fam;
  for (int trial = 0; trial < 40; trial++) {
    typename TestFixture::Ref A, B;
    // Bz is here the lifted divisor and hides the domain record of the same name inside this test.
    RefPoly<FmpzFam> Az, Bz, Q, R;
    P a, b;
    this->random(A, &a, (int)(this->rng() % 16), this->tops());
    // The divisor has at least one coefficient, and the random generator makes its leading one
    // non-zero, so the division is defined. The dividend can be zero or of smaller degree than the
    // divisor.
    this->random(B, &b, 1 + (int)(this->rng() % 8), this->tops());
    {
      Host host;
      Fam::lift(Az.f, A.f);
      Fam::lift(Bz.f, B.f);
      long da = fmpz_poly_degree(Az.f), db = fmpz_poly_degree(Bz.f);
      // With a smaller degree on top no step is taken: the quotient is 0 and the remainder is the
      // dividend itself, not scaled by a power of the leading coefficient.
      if (da < db) {
        fmpz_poly_zero(Q.f);
        fmpz_poly_set(R.f, Az.f);
      } else {
        ulong d;
        fmpz_poly_pseudo_divrem(Q.f, R.f, &d, Az.f, Bz.f);
        // FLINT may stop at a lower power of the leading coefficient.
        fmpz_t c;
        fmpz_init(c);
        // The tested operation uses the full exponent da - db + 1, FLINT some d up to that.
        // Multiplying lc^d a = q b + r by the missing power keeps the identity true: for degrees 4
        // and 2 the exponent is 3, so if FLINT stopped at d = 1, both q and r are multiplied by
        // lc^2.
        fmpz_pow_ui(c, fmpz_poly_lead(Bz.f), (ulong)(da - db + 1) - d);
        fmpz_poly_scalar_mul_fmpz(Q.f, Q.f, c);
        fmpz_poly_scalar_mul_fmpz(R.f, R.f, c);
        fmpz_clear(c);
      }
    }
    // Six ways to place the outputs (null ones included).
    for (int way = 0; way < 6; way++) {
      // All four records are made afresh for each placement, since ways 1 to 3 overwrite inputs.
      // qo and ro name the records that hold the quotient and the remainder afterwards, or are
      // null where that output was not asked for.
      P q, r, x, y;
      T::copy(&x, &a);
      T::copy(&y, &b);
      this->junk(&q);
      this->junk(&r);
      P *qo = &q, *ro = &r;
      switch (way) {
        case 0: T::pseudo_divrem(&q, &r, &x, &y); break;
        // The outputs take the places of the inputs in their own order here and crosswise in way
        // 2. Both inputs must therefore be fully read, or saved, before either result is stored.
        case 1: T::pseudo_divrem(&x, &y, &x, &y), qo = &x, ro = &y; break;
        case 2: T::pseudo_divrem(&y, &x, &x, &y), qo = &y, ro = &x; break;
        case 3: T::pseudo_rem(&x, &x, &y), qo = nullptr, ro = &x; break;
        case 4: T::pseudo_divrem(&q, nullptr, &x, &y), ro = nullptr; break;
        default: T::pseudo_divrem(nullptr, &r, &x, &y), qo = nullptr; break;
      }
      scribble();
      // Host mode lasts to the end of this iteration. The next one starts with copies onto the
      // heap and must find computation mode again.
      Host host;
      if (qo) ASSERT_TRUE(T::check_z(qo, Q.f)) << "quotient, trial " << trial << ", way " << way;
      if (ro) ASSERT_TRUE(T::check_z(ro, R.f)) << "remainder, trial " << trial << ", way " << way;
    }
  }
}

// ---------------------------------------------------------------------------
// Subresultant sequences, against DetSequence (dup_support.h).

// A polynomial of the domain from small integers, stored as given (zero top
// coefficients kept).
template <class T>
void poly_of(typename T::P *d, std::initializer_list<long> co) {
  T::init(d);
  int i = 0;
  for (long c : co) T::set_coeff_si(d, i++, (int)c);
}

// d is the integer polynomial with these coefficients (reduced, enclosed).
template <class T>
AssertionResult is_poly(const typename T::P *d, std::initializer_list<long> co) {
  // For bfi any normalised enclosure is accepted, even one longer than the expected polynomial. A
  // test that depends on an exact length therefore checks dim as well.
  scribble();
  Host host;
  fmpz_poly_t z;
  fmpz_poly_init(z);
  int i = 0;
  for (long c : co) fmpz_poly_set_coeff_si(z, i++, c);
  AssertionResult r = T::check_z(d, z);
  fmpz_poly_clear(z);
  return r;
}

// Random pairs of small degree, sparse or dense, sometimes with a common
// factor or zero top coefficients, against the determinants.  The bfi
// sequence follows the computed enclosures, so it is checked on pairs whose
// exact sequence has no degree gap past the first; the others everywhere.
TYPED_TEST(DupOps, SubresultantsAgreeWithTheDeterminants) {
  using T = TypeParam;
  using P = typename T::P;
  using Fam = typename T::Fam;
  constexpr bool interval = std::is_same_v<T, Bfi>;
  constexpr bool wraps = std::is_same_v<T, IntgrC>;
  int checked = 0, gapped = 0;
  for (int trial = 0; trial < 120; trial++) {
    // p is at least 1 and q lies in 0 .. p-1, so the required deg a > deg b >= 0 holds from the
    // start. The ints get smaller degrees because the determinants grow quickly with the size of
    // the matrix.
    int p = 1 + (int)(this->rng() % (wraps ? 4 : 7)), q = (int)(this->rng() % p);
    bool sparse = !interval && this->rng() % 2;
    typename TestFixture::Ref A, B;
    RefPoly<FmpzFam> Az, Bz;
    {
      Host host;
      if (wraps || interval) {
        // Small integers: the ints stay exact, the intervals stay points.
        for (int i = 0; i <= p; i++) Fam::set_si(A.f, i, (sparse && this->rng() % 2) ? 0 : (long)(this->rng() % 7) - 3);
        for (int i = 0; i <= q; i++) Fam::set_si(B.f, i, (sparse && this->rng() % 2) ? 0 : (long)(this->rng() % 7) - 3);
        // The leading coefficients are set last, to 1, 2 or 3 for A and to 2 or -1 for B.
        // Otherwise a random 0 on top could lower a degree and break p > q.
        Fam::set_si(A.f, p, 1 + (long)(this->rng() % 3));
        Fam::set_si(B.f, q, (long)(this->rng() % 2) ? 2 : -1);
      } else {
        Fam::random(A.f, p + 1, this->rng, sparse);
        Fam::random(B.f, q + 1, this->rng, sparse);
      }
      // Multiplying by x - 1 raises both degrees by one, since its leading coefficient is 1, and
      // makes the resultant S_0 zero. For bfi such a pair counts as having a degree gap and is
      // skipped below.
      if (this->rng() % 4 == 0 && q > 0) {
        // A common linear factor x - 1.
        typename Fam::F g[1];
        Fam::init(g);
        Fam::set_si(g, 0, -1);
        Fam::set_si(g, 1, 1);
        Fam::mul(A.f, A.f, g);
        Fam::mul(B.f, B.f, g);
        Fam::clear(g);
      }
      Fam::lift(Az.f, A.f);
      Fam::lift(Bz.f, B.f);
    }
    DetSequence ref(Az.f, Bz.f);
    // A gap can occur inside the sequence, which normal() reports, or already between the inputs,
    // when deg b is below deg a - 1. Both kinds are counted, to prove at the end that the gap
    // handling was exercised.
    bool defective = !ref.normal() || Fam::degree(B.f) + 1 < ref.p;
    if (interval && !ref.normal()) continue;
    gapped += defective;
    P a, b;
    T::to_dup(&a, A.f, this->tops());
    T::to_dup(&b, B.f, this->tops());
    // Taken from the reference and not from p, which is one too small after a common factor was
    // multiplied in. The largest possible value is 7 + 1 = 8, so ten records are enough.
    int n = ref.p;
    P S[10];
    T::subresultants(S, n - 1, &a, &b);
    scribble();
    for (int j = 0; j < n; j++) {
      Host host;
      ASSERT_TRUE(T::check_z(&S[j], &ref.S[j])) << "S_" << j << ", trial " << trial << ", degrees " << n << ", "
                                                << fmpz_poly_degree(Bz.f);
    }
    checked++;
  }
  // Skipped pairs must not leave the test empty: at least 40 of the 120 have to reach the
  // comparison.
  EXPECT_GE(checked, 40);
  if (!interval) EXPECT_GE(gapped, 10) << "too few defective sequences";
}

TYPED_TEST(DupOps, SubresultantsOfKnownPairs) {
  using T = TypeParam;
  using P = typename T::P;
  for (const KnownSubresultants &c : known_subresultants) {
    P a, b, S[6];
    poly_of<T>(&a, c.a);
    poly_of<T>(&b, c.b);
    // The first pair shows how the table is read. For a = 1 + x^3 and b = 2x, S_2 is b, S_1 is
    // lc(b)^(3-1-1) b = 2 * 2x = 4x, and the resultant S_0 is -8. Index 5 is asked for in every
    // case, although a may have a smaller degree.
    T::subresultants(S, 5, &a, &b);
    int j = 0;
    for (std::initializer_list<long> e : c.S) {
      // The table gives values below deg a only, while each row holds six lists. normalize returns
      // the true degree, so zeros on top of a do not lengthen the comparison.
      if (j >= T::normalize(&a)) break;
      ASSERT_TRUE(is_poly<T>(&S[j], e)) << "S_" << j << " of case " << (&c - known_subresultants);
      j++;
    }
  }
}

TYPED_TEST(DupOps, SubresultantsWriteOnlyTheIndicesAsked) {
  using T = TypeParam;
  using P = typename T::P;
  P a, b, S[6];
  poly_of<T>(&a, {1, 0, 0, 0, 1});
  poly_of<T>(&b, {0, 0, 2});
  for (int k : {-1, 0, 2}) {
    // Every record starts as 7 + 7x, which is none of the subresultants of this pair, so a write
    // above k shows up. With k = -1 all six must be untouched.
    for (int j = 0; j < 6; j++) poly_of<T>(&S[j], {7, 7});
    T::subresultants(S, k, &a, &b);
    for (int j = 0; j < 6; j++) {
      if (j <= k) continue;
      ASSERT_TRUE(is_poly<T>(&S[j], {7, 7})) << "k " << k << " touched S_" << j;
    }
    if (k >= 0) ASSERT_TRUE(is_poly<T>(&S[0], {16}));
    if (k >= 2) ASSERT_TRUE(is_poly<T>(&S[2], {0, 0, 4}));
  }
  // The inputs may be records of S: they are copied before S is initialised.
  poly_of<T>(&S[0], {1, 0, 0, 0, 1});
  poly_of<T>(&S[1], {0, 0, 2});
  // Both inputs are overwritten by this call, as S_0 and S_1 are among its outputs. The results
  // must equal those of the same pair kept in separate records: S_0 = 16, and S_3 = b although b
  // was stored in S_1.
  T::subresultants(S, 3, &S[0], &S[1]);
  ASSERT_TRUE(is_poly<T>(&S[0], {16}));
  ASSERT_TRUE(is_poly<T>(&S[1], {-8}));
  ASSERT_TRUE(is_poly<T>(&S[3], {0, 0, 2}));
}

// The first non-zero subresultant is the gcd up to a unit or the content,
// and S_0 the resultant.
template <class T>
class DupExact : public DupOps<T> {};
using ExactDomains = ::testing::Types<Zp32C, Zp64C, Bz, IntgrC>;
TYPED_TEST_SUITE(DupExact, ExactDomains, DomainNames);

TYPED_TEST(DupExact, SubresultantsGiveGcdAndResultant) {
  using T = TypeParam;
  using P = typename T::P;
  using Fam = typename T::Fam;
  constexpr bool field = !std::is_same_v<T, IntgrC> && !std::is_same_v<T, Bz>;
  int nontrivial = 0;
  for (int trial = 0; trial < 40; trial++) {
    typename TestFixture::Ref G, A, B;
    {
      Host host;
      int dg = (int)(this->rng() % 3), da = 1 + (int)(this->rng() % 3), db = (int)(this->rng() % da);
      if (field) {
        Fam::random(G.f, dg + 1, this->rng, false);
        Fam::random(A.f, da + 1, this->rng, false);
        Fam::random(B.f, db + 1, this->rng, false);
      } else {
        // Coefficients lie in -2 .. 2, and the leading ones are raised by 1 into -1 .. 3, except
        // for a constant G. They can still be 0, so the degrees may be lower than planned; a G
        // that vanishes altogether becomes 1.
        for (int i = 0; i <= dg; i++) Fam::set_si(G.f, i, (long)(this->rng() % 5) - 2 + (i == dg && dg));
        for (int i = 0; i <= da; i++) Fam::set_si(A.f, i, (long)(this->rng() % 5) - 2 + (i == da));
        for (int i = 0; i <= db; i++) Fam::set_si(B.f, i, (long)(this->rng() % 5) - 2 + (i == db));
        if (Fam::degree(G.f) < 0) Fam::set_si(G.f, 0, 1);
      }
      Fam::mul(A.f, A.f, G.f);
      Fam::mul(B.f, B.f, G.f);
    }
    P a, b, S[10];
    T::to_dup(&a, A.f, 0);
    T::to_dup(&b, B.f, 0);
    int p = T::normalize(&a), q = T::normalize(&b);
    // Skips pairs whose degrees fell below the plan or that became zero. The call would raise an
    // error on them.
    if (!(p > q && q >= 0)) continue;
    T::subresultants(S, p - 1, &a, &b);
    int j = 0;
    while (j < p && S[j].dim == 0) j++;
    // The search must succeed, because S_(p-1) is b, which is not zero here.
    ASSERT_LT(j, p);
    nontrivial += j > 0;
    scribble();
    Host host;
    if constexpr (field) {
      typename Fam::F g[1], sj[1];
      Fam::init(g);
      Fam::init(sj);
      nmod_poly_gcd(g, A.f, B.f);
      T::to_ref(sj, &S[j]);
      // nmod_poly_gcd returns a monic polynomial, whereas the subresultant has an arbitrary
      // leading coefficient. Over a field the two differ by a unit, which this division removes.
      nmod_poly_make_monic(sj, sj);
      EXPECT_TRUE(Fam::equal(g, sj)) << "gcd, trial " << trial;
      // When S_0 is the zero polynomial its record is empty, so data[0] is read only for j = 0;
      // otherwise the resultant has to be 0.
      EXPECT_EQ(nmod_poly_resultant(A.f, B.f), j == 0 ? T::val(&S[0].data[0]) : 0) << "resultant, trial " << trial;
      Fam::clear(g);
      Fam::clear(sj);
    } else {
      fmpz_poly_t az, bz, g, sj;
      fmpz_poly_init(az);
      fmpz_poly_init(bz);
      fmpz_poly_init(g);
      fmpz_poly_init(sj);
      Fam::lift(az, A.f);
      Fam::lift(bz, B.f);
      fmpz_poly_gcd(g, az, bz);
      // Over the integers the gcd also carries the common content, and the subresultant an extra
      // integer factor. Taking primitive parts on both sides, with positive leading coefficients,
      // leaves the same polynomial.
      fmpz_poly_primitive_part(g, g);
      if constexpr (std::is_same_v<T, Bz>)
        T::to_ref(sj, &S[j]);
      else
        for (int i = 0; i < S[j].dim; i++) fmpz_poly_set_coeff_si(sj, i, S[j].data[i]);
      fmpz_poly_primitive_part(sj, sj);
      EXPECT_TRUE(fmpz_poly_equal(g, sj)) << "gcd, trial " << trial;
      fmpz_t res;
      fmpz_init(res);
      fmpz_poly_resultant(res, az, bz);
      // sj is reused for S_0. If the first non-zero index was above 0 it stays zero, and the
      // resultant is then compared with 0.
      fmpz_poly_zero(sj);
      if (j == 0) {
        if constexpr (std::is_same_v<T, Bz>)
          T::to_ref(sj, &S[0]);
        else
          fmpz_poly_set_coeff_si(sj, 0, S[0].data[0]);
      }
      fmpz_t s0;
      fmpz_init(s0);
      fmpz_poly_get_coeff_fmpz(s0, sj, 0);
      EXPECT_TRUE(fmpz_equal(res, s0)) << "resultant, trial " << trial;
      fmpz_clear(s0);
      fmpz_clear(res);
      fmpz_poly_clear(az);
      fmpz_poly_clear(bz);
      fmpz_poly_clear(g);
      fmpz_poly_clear(sj);
    }
  }
  EXPECT_GE(nontrivial, 5) << "too few pairs with a common factor";
}

// ---------------------------------------------------------------------------
// Errors.

TYPED_TEST(DupOps, PseudoDivisionByZeroRaisesAndWritesNothing) {
  using T = TypeParam;
  using P = typename T::P;
  P a, q, r, zeros[3];
  poly_of<T>(&a, {1, 2, 3});
  T::init(&zeros[0]);                  // the empty record
  poly_of<T>(&zeros[1], {0, 0});       // zero coefficients, not normalised
  poly_of<T>(&zeros[2], {0, 0, 0, 0});
  for (P &z : zeros) {
    poly_of<T>(&q, {5, 6});
    poly_of<T>(&r, {7});
    // q and r are filled once for all three calls, so a write by any of them would be seen by the
    // check that follows it.
    for (int way = 0; way < 3; way++) {
      std::string msg;
      int code = catch_code(
          [&] {
            if (way == 0) T::pseudo_divrem(&q, &r, &a, &z);
            if (way == 1) T::pseudo_rem(&r, &a, &z);
            if (way == 2) T::pseudo_divrem(&q, nullptr, &a, &z);
          },
          &msg);
      EXPECT_EQ(code, -3);
      EXPECT_EQ(msg, "pseudo-division by the zero polynomial");
      EXPECT_TRUE(is_poly<T>(&q, {5, 6}));
      EXPECT_TRUE(is_poly<T>(&r, {7}));
    }
  }
  EXPECT_EQ(this->h->nb_marks, 2);  // the base mark and the fixture's
}

TYPED_TEST(DupOps, SubresultantArgumentErrors) {
  using T = TypeParam;
  using P = typename T::P;
  struct Case {
    std::initializer_list<long> a, b;
    const char *msg;
  } cases[] = {
      {{1, 2, 3}, {3, 2, 1}, "subresultants need deg x > deg y >= 0, got 2 and 2"},
      {{1, 0, 0, 1}, {}, "subresultants need deg x > deg y >= 0, got 3 and -1"},
      {{1, 0, 0, 1}, {0, 0}, "subresultants need deg x > deg y >= 0, got 3 and -1"},
      {{1, 2}, {1, 0, 0, 1}, "subresultants need deg x > deg y >= 0, got 1 and 3"},
      {{}, {}, "subresultants need deg x > deg y >= 0, got -1 and -1"},
      {{4, 0}, {3}, "subresultants need deg x > deg y >= 0, got 0 and 0"},
  };
  // The messages report true degrees, with zeros on top ignored: {4, 0} counts as degree 0, and
  // both {} and {0, 0} as -1. The error must come before S is initialised, so the four records
  // still hold 9 afterwards.
  for (const Case &c : cases) {
    P a, b, S[4];
    poly_of<T>(&a, c.a);
    poly_of<T>(&b, c.b);
    for (P &s : S) poly_of<T>(&s, {9});
    std::string msg;
    EXPECT_EQ(catch_code([&] { T::subresultants(S, 3, &a, &b); }, &msg), -3);
    EXPECT_EQ(msg, c.msg);
    for (P &s : S) EXPECT_TRUE(is_poly<T>(&s, {9})) << "S touched";
  }
}

using DupModular = InComputation;

// Under a composite modulus a power of a leading coefficient may have no
// inverse: -4 from the inverse, the heap's marks as before.
TEST_F(DupModular, SubresultantsUnderACompositeModulusRaiseFromTheInverse) {
  // With a = 1 + x^4 and b = 1 + x + 3x^2, S_2 is 3b = 3 + 3x + 9x^2, which needs no division. The
  // next step needs an inverse of 6, and 6 shares the factor 3 with 15.
  zp32_set_modulus(15);
  dup_zp32 a, b, S[4];
  poly_of<Zp32C>(&a, {1, 0, 0, 0, 1});
  poly_of<Zp32C>(&b, {1, 1, 3});
  std::string msg;
  EXPECT_EQ(catch_code([&] { dup_zp32_subresultants(S, 3, &a, &b); }, &msg), -4);
  EXPECT_EQ(msg, "6 is not invertible modulo 15");
  EXPECT_EQ(h->nb_marks, 2);
  // S_2 was stored before the failure.
  zp32_set_modulus(7);
  EXPECT_EQ(S[2].dim, 3);
  zp64_set_modulus(15);
  dup_zp64 c, d, T[4];
  poly_of<Zp64C>(&c, {1, 0, 0, 0, 1});
  poly_of<Zp64C>(&d, {1, 1, 3});
  EXPECT_EQ(catch_code([&] { dup_zp64_subresultants(T, 3, &c, &d); }, &msg), -4);
  EXPECT_EQ(msg, "6 is not invertible modulo 15");
}

TEST_F(DupModular, ExamplesModuloSmallPrimes) {
  zp32_set_modulus(7);
  dup_zp32 r, a, b, S[3];
  vec_zp32_init(&r);
  zp32 x;
  // A wanted value of -1 stands for the zero polynomial. Modulo 7, -7 is 0 and so leaves an empty
  // record. INT_MIN is -2^31, and 2^31 leaves 2, so the residue is 5; negating it as an int would
  // overflow.
  for (auto [s, want] : {std::pair<int, long>{-1, 6}, {-7, -1}, {INT_MIN, 5}, {13, 6}}) {
    dup_zp32_set_si(&r, s);
    if (want < 0) {
      EXPECT_EQ(r.dim, 0) << s;
    } else {
      ASSERT_EQ(r.dim, 1) << s;
      EXPECT_EQ(r.data[0], (zp32)want) << s;
    }
  }
  poly_of<Zp32C>(&a, {1, 0, 0, 1});
  poly_of<Zp32C>(&b, {0, 2});
  dup_zp32_subresultants(S, 2, &a, &b);
  // The resultant of 1 + x^3 and 2x is -8, which is 6 modulo 7.
  EXPECT_EQ(dup_zp32_get_coeff(&x, &S[0], 0), 6u);
  zp32_set_modulus(3);
  poly_of<Zp32C>(&a, {1, 1, 1, 1});
  // The derivative is 1 + 2x + 3x^2, and its last term vanishes modulo 3, so the result must be
  // shortened to 1 + 2x.
  dup_zp32_derivative(&r, &a);
  EXPECT_TRUE(is_poly<Zp32C>(&r, {1, 2}));
  zp32_set_modulus(5);
  poly_of<Zp32C>(&a, {1, 2, 3});
  x = 2;
  // 1 + 2*2 + 3*4 = 17, which is 2 modulo 5. The output is also the point, whose old value is
  // needed throughout the evaluation.
  dup_zp32_eval(&x, &a, &x);
  EXPECT_EQ(x, 2u);
  // Residues stored by set_coeff are not reduced; converted ones are.
  zp32 big = 12;
  dup_zp32_set_coeff(&r, 0, &big);
  EXPECT_EQ(r.data[0], 12u);
  dup_zp32_set_coeff_si(&r, 0, 12);
  EXPECT_EQ(r.data[0], 2u);
  zp64_set_modulus(7);
  dup_zp64 s;
  vec_zp64_init(&s);
  dup_zp64_set_si(&s, INT_MIN);
  ASSERT_EQ(s.dim, 1);
  EXPECT_EQ(s.data[0], 5u);
  // The argument has to be treated as unsigned: 4294967295 leaves 3 modulo 7, while the same bits
  // read as -1 would give 6.
  dup_zp64_set_ui(&s, 4294967295u);
  EXPECT_EQ(s.data[0], 4294967295u % 7);
}

// ---------------------------------------------------------------------------
// intgr: the subresultant recurrence never traps.

TEST(DupIntgrRule, DivisionsTheProcessorCannotMakeGiveZero) {
  struct Case {
    int v;
    std::initializer_list<int> in, out;
  } cases[] = {
      {-1, {INT_MIN, 7, -7, INT_MAX}, {0, -7, 7, -INT_MAX}},
      {0, {INT_MIN, 7, 0}, {0, 0, 0}},
      {-2, {7, -7, INT_MIN}, {-3, 3, 1 << 30}},
      {3, {8, -8}, {2, -2}},
  };
  // A divisor of 0 gives 0 throughout. For -1, INT_MIN has no int quotient and gives 0 while the
  // other entries are negated. The remaining cases are ordinary division towards zero: 7 / -2 =
  // -3, and INT_MIN / -2 = 2^30.
  for (const Case &c : cases) {
    int x[8], i = 0;
    for (int v : c.in) x[i++] = v;
    sarn::Elem<int>::divide_by(x, i, &c.v);
    i = 0;
    for (int w : c.out) EXPECT_EQ(x[i++], w) << "divisor " << c.v;
  }
}

TEST_F(DupModular, IntgrSubresultantsOfWrappingInputsStayInBounds) {
  // Powers used as divisors that wrap to 0, a division of INT_MIN by -1, and
  // polynomials scaled in a degree gap that wrap to zero and are read beyond
  // their length.
  const long e16 = 65536;
  // The values are chosen to wrap: 65536^2 and 256^4 are both 2^32, which is 0 in an int, so a
  // power of a non-zero leading coefficient can become a zero divisor in the recurrence.
  struct Case {
    std::initializer_list<long> a, b;
  } cases[] = {
      {{e16, e16, 4, -e16, -e16, 16}, {-256, -1, -256, INT_MIN}},
      {{4, -256, 0, 4, 3, 256}, {256, 1, 2, INT_MIN}},
      {{16, -1, 1, -1, 3, 1}, {256, 2, INT_MIN, -e16}},
      {{INT_MIN, 2, e16, 256, 2, 1}, {INT_MIN, INT_MAX, -256, 0, -1}},
      {{1, 0, 0, 0, 1}, {1, 1, e16}},
      {{1, 2, 3, 4, 5, 1}, {1, 0, e16}},
      {{1, 1, 1, 1, 1, 1, 1}, {256, 0, 256, 256}},
  };
  for (const Case &c : cases) {
    dup_intgr a, b, S[8];
    poly_of<IntgrC>(&a, c.a);
    poly_of<IntgrC>(&b, c.b);
    int p = dup_intgr_normalize(&a);
    dup_intgr_subresultants(S, 7, &a, &b);
    for (int j = 0; j < p; j++) {
      // A subresultant S_j has degree at most j, hence at most j + 1 coefficients. Wrapped values
      // have no simple reference here, so the test checks this bound and the normalisation in
      // place of the values.
      EXPECT_LE(S[j].dim, j + 1) << j;
      EXPECT_TRUE(S[j].dim == 0 || S[j].data[S[j].dim - 1] != 0) << "S_" << j << " not normalised";
    }
  }
  // Random pairs of extreme values: no trap, normalised results.
  Rng rng(5);
  const int pool[] = {INT_MIN, INT_MAX, -1, 0, 1, 2, 65536, 256, -65536, 3};
  for (int trial = 0; trial < 400; trial++) {
    int p = 1 + (int)(rng() % 6), q = (int)(rng() % p);
    dup_intgr a, b, S[6];
    vec_intgr_init(&a);
    vec_intgr_init(&b);
    for (int i = 0; i <= p; i++) dup_intgr_set_coeff_si(&a, i, pool[rng() % 10]);
    for (int i = 0; i <= q; i++) dup_intgr_set_coeff_si(&b, i, pool[rng() % 10]);
    // The leading coefficients are redrawn from non-zero entries of the pool, INT_MIN or 65536 for
    // a and -1 or 65536 for b. The degrees are then exactly p and q with p > q, so no argument
    // error can hide the arithmetic under test.
    dup_intgr_set_coeff_si(&a, p, pool[rng() % 2 ? 0 : 6]);
    dup_intgr_set_coeff_si(&b, q, pool[rng() % 2 ? 2 : 6]);
    dup_intgr_subresultants(S, p - 1, &a, &b);
    for (int j = 0; j < p; j++)
      ASSERT_TRUE(S[j].dim == 0 || S[j].data[S[j].dim - 1] != 0) << "S_" << j << " of trial " << trial;
  }
  EXPECT_EQ(h->nb_marks, 2);
}

// ---------------------------------------------------------------------------
// The small cases of every operation, in every domain.

TYPED_TEST(DupOps, NormalisationConversionAndTests) {
  using T = TypeParam;
  using P = typename T::P;
  using E = typename T::E;
  P a, b;
  poly_of<T>(&a, {1, 0, 0});
  // normalize both removes the zeros on top and returns the degree, with -1 for the zero
  // polynomial, whether it was stored as zeros or as an empty record.
  EXPECT_EQ(T::normalize(&a), 0);
  EXPECT_EQ(a.dim, 1);
  poly_of<T>(&a, {0, 0});
  EXPECT_EQ(T::normalize(&a), -1);
  EXPECT_EQ(a.dim, 0);
  T::init(&a);
  EXPECT_EQ(T::normalize(&a), -1);

  T::set_ui(&a, 0);
  EXPECT_EQ(a.dim, 0);
  T::set_si(&a, -3);
  EXPECT_TRUE(is_poly<T>(&a, {-3}));
  T::one(&a);
  EXPECT_TRUE(is_poly<T>(&a, {1}));
  EXPECT_EQ(T::is_one(&a), 1);
  const int v[] = {4, -5, 0, 0};
  poly_of<T>(&a, {9, 9, 9, 9, 9, 9});
  // The target has six coefficients beforehand and the array ends in two zeros. Neither the old
  // tail nor the new zeros may remain.
  T::set_si_array(&a, v, 4);
  EXPECT_TRUE(is_poly<T>(&a, {4, -5}));
  // Index 4 lies beyond the two coefficients present, so the record grows to five and the places 2
  // and 3 in between must be zero.
  EXPECT_EQ(T::set_coeff_si(&a, 4, 7), 4);
  EXPECT_EQ(a.dim, 5);
  EXPECT_TRUE(is_poly<T>(&a, {4, -5, 0, 0, 7}));
  E out;
  T::init_el(&out);
  T::get_coeff(&out, &a, 9);
  EXPECT_TRUE(T::is_zero(&out));
  T::clear_el(&out);

  poly_of<T>(&a, {1, 0, 0});
  EXPECT_EQ(T::is_one(&a), 1);
  poly_of<T>(&a, {1, 1});
  EXPECT_EQ(T::is_one(&a), 0);
  T::init(&a);
  EXPECT_EQ(T::is_one(&a), 0);

  poly_of<T>(&a, {1, 2});
  poly_of<T>(&b, {1, 2, 0});
  // The extra zero on top of b must not matter, in either argument order. The later comparison
  // with {1, 2, 3} is also made both ways, since the longer operand may be the first or the
  // second.
  EXPECT_EQ(T::equal(&a, &b), 1);
  EXPECT_EQ(T::equal(&b, &a), 1);
  poly_of<T>(&b, {1, 2, 3});
  EXPECT_EQ(T::equal(&a, &b), 0);
  EXPECT_EQ(T::equal(&b, &a), 0);
  poly_of<T>(&b, {1, 3});
  EXPECT_EQ(T::equal(&a, &b), 0);
}

TYPED_TEST(DupOps, SmallCasesOfTheLinearOperations) {
  using T = TypeParam;
  using P = typename T::P;
  P a, b, r;
  T::init(&r);
  poly_of<T>(&a, {1, 2});
  poly_of<T>(&b, {3, -2});
  T::add(&a, &a, &b);
  EXPECT_TRUE(is_poly<T>(&a, {4}));
  // Tells that 2x - 2x was removed and not kept as a zero. The enclosure test for bfi would allow
  // a longer record.
  EXPECT_EQ(a.dim, 1);
  poly_of<T>(&a, {1, 2});
  poly_of<T>(&b, {5, 6, 7, 8});
  T::add(&a, &a, &b);
  EXPECT_TRUE(is_poly<T>(&a, {6, 8, 7, 8}));
  T::init(&a);
  T::sub(&r, &a, &b);
  EXPECT_TRUE(is_poly<T>(&r, {-5, -6, -7, -8}));

  T::init(&a);
  // Shifting the zero polynomial must not create three zero coefficients.
  T::shift_left(&a, &a, 3);
  EXPECT_EQ(a.dim, 0);
  poly_of<T>(&a, {1, 2});
  T::shift_left(&a, &a, 2);
  EXPECT_TRUE(is_poly<T>(&a, {0, 0, 1, 2}));
  poly_of<T>(&a, {1, 2, 3});
  T::shift_right(&r, &a, 1);
  EXPECT_TRUE(is_poly<T>(&r, {2, 3}));
  T::shift_right(&r, &a, 3);
  EXPECT_EQ(r.dim, 0);
  poly_of<T>(&a, {1, 0, 3});
  // Cutting 1 + 3x^2 to two terms leaves 1 + 0x, so a plain cut is not enough and the result needs
  // normalising.
  T::truncate(&r, &a, 2);
  EXPECT_TRUE(is_poly<T>(&r, {1}));
  T::truncate(&a, &a, -1);
  EXPECT_EQ(a.dim, 0);

  poly_of<T>(&a, {1, 2});
  // Coefficient i moves to 3 - i, so 1 + 2x becomes 2x^2 + x^3 with two new zeros below. With the
  // bound 1, a longer input loses its terms above x first: 1 + 2x + 3x^2 gives 2 + x.
  T::reverse(&r, &a, 3);
  EXPECT_TRUE(is_poly<T>(&r, {0, 0, 2, 1}));
  T::reverse(&a, &a, 3);
  EXPECT_TRUE(is_poly<T>(&a, {0, 0, 2, 1}));
  poly_of<T>(&a, {1, 2, 3});
  T::reverse(&r, &a, 1);
  EXPECT_TRUE(is_poly<T>(&r, {2, 1}));
  poly_of<T>(&a, {0, 5});
  // Just the constant term is kept, and it is 0 here, so the result is empty although the input is
  // not zero.
  T::reverse(&r, &a, 0);
  EXPECT_EQ(r.dim, 0);
  T::reverse(&r, &a, -1);
  EXPECT_EQ(r.dim, 0);

  poly_of<T>(&a, {5});
  T::derivative(&r, &a);
  EXPECT_EQ(r.dim, 0);
}

TYPED_TEST(DupOps, SmallCasesOfEvaluationAndProducts) {
  using T = TypeParam;
  using P = typename T::P;
  using E = typename T::E;
  P a, b, c;
  T::init(&c);
  E x, out;
  T::init_el(&x);
  T::init_el(&out);
  T::init(&a);
  // For bfi the point x is still NaN, as it was only initialised. The zero polynomial must give
  // exactly 0 without letting the point into the result.
  T::eval(&out, &a, &x);
  EXPECT_TRUE(T::is_zero(&out));
  poly_of<T>(&a, {1, 2, 3});
  poly_of<T>(&b, {2});
  T::get_coeff(&x, &b, 0);
  T::eval(&out, &a, &x);
  P o;
  T::init(&o);
  // The value 1 + 2*2 + 3*4 = 17 is wrapped into a constant polynomial so that is_poly can compare
  // it in every domain.
  T::set_coeff(&o, 0, &out);
  EXPECT_TRUE(is_poly<T>(&o, {17}));

  poly_of<T>(&a, {1, 1});
  poly_of<T>(&b, {1, 1});
  T::mul_trunc_school(&c, &a, &b, 2);
  EXPECT_TRUE(is_poly<T>(&c, {1, 2}));
  T::mul_trunc_school(&c, &a, &b, 7);
  EXPECT_TRUE(is_poly<T>(&c, {1, 2, 1}));
  T::mul_school(&a, &a, &a);
  EXPECT_TRUE(is_poly<T>(&a, {1, 2, 1}));
  poly_of<T>(&c, {0, 3});
  // (1 + 2x + x^2) + (1 + x) * 3x = 1 + 5x + 4x^2, written over the summand.
  T::mul_add(&a, &a, &b, &c);
  EXPECT_TRUE(is_poly<T>(&a, {1, 5, 4}));
  T::clear_el(&x);
  T::clear_el(&out);
}

TYPED_TEST(DupOps, SmallCasesOfPseudoDivision) {
  using T = TypeParam;
  using P = typename T::P;
  struct Case {
    std::initializer_list<long> a, b, q, r;
  } cases[] = {
      {{1, 2, 3}, {1, 2}, {1, 6}, {3}},
      {{1, 2, 3}, {2}, {4, 8, 12}, {}},
      {{0, 0, 0, 0, 1}, {0, 0, 3}, {0, 0, 9}, {}},
      {{1, 2}, {1, 0, 1}, {}, {1, 2}},
      {{1, 2, 3, 0}, {1, 2, 0, 0}, {1, 6}, {3}},
  };
  for (const Case &c : cases) {
    P a, b, q, r;
    poly_of<T>(&a, c.a);
    poly_of<T>(&b, c.b);
    poly_of<T>(&q, {9, 9, 9, 9, 9});
    T::init(&r);
    T::pseudo_divrem(&q, &r, &a, &b);
    EXPECT_TRUE(is_poly<T>(&q, c.q)) << "case " << (&c - cases);
    EXPECT_TRUE(is_poly<T>(&r, c.r)) << "case " << (&c - cases);
    // In place, and the remainder alone.
    T::pseudo_divrem(&a, &b, &a, &b);
    EXPECT_TRUE(is_poly<T>(&a, c.q));
    EXPECT_TRUE(is_poly<T>(&b, c.r));
    // The call before stored its results over both inputs, so they are rebuilt for the remainder
    // alone.
    poly_of<T>(&a, c.a);
    poly_of<T>(&b, c.b);
    T::pseudo_rem(&a, &a, &b);
    EXPECT_TRUE(is_poly<T>(&a, c.r));
  }
}

// ---------------------------------------------------------------------------
// bfi precision, zeros and NaN.

using DupBfi = InComputation;

bool prec_is(const dup_bfi *a, std::initializer_list<int> precs) {
  if (a->dim != (int)precs.size()) return false;
  int i = 0;
  for (int pr : precs)
    if (mpfi_get_prec(&a->data[i++]) != pr) return false;
  return true;
}

TEST_F(DupBfi, CreatedCoefficientsTakeTheFirstArgumentsPrecisionExistingOnesKeepTheirs) {
  dup_bfi a, b, r;
  vec_bfi_init3(&a, 2, 100);
  vec_bfi_init3(&b, 4, 60);
  for (int i = 0; i < 2; i++) mpfi_set_ui(&a.data[i], i + 1);
  for (int i = 0; i < 4; i++) mpfi_set_ui(&b.data[i], i + 1);
  vec_bfi_init3(&r, 1, 30);
  mpfi_set_ui(&r.data[0], 9);
  dup_bfi_add(&r, &a, &b);
  // Coefficient 0 existed with 30 bits and keeps them. The other three are created at the 100 bits
  // of a, although for the last two just b, at 60 bits, has a coefficient. With the arguments
  // exchanged they all get 60.
  EXPECT_TRUE(prec_is(&r, {30, 100, 100, 100}));
  vec_bfi_init(&r);
  dup_bfi_add(&r, &b, &a);
  EXPECT_TRUE(prec_is(&r, {60, 60, 60, 60}));
  dup_bfi_mul_school(&r, &a, &b);
  EXPECT_TRUE(prec_is(&r, {100, 100, 100, 100, 100}));
  // Point coefficients give point products, never NaN.
  for (int i = 0; i < r.dim; i++) {
    EXPECT_FALSE(mpfi_nan_p(&r.data[i]));
    // The products are small integers that fit in 100 bits exactly, so any width would come from a
    // start value that is not exactly zero.
    EXPECT_TRUE(mpfr_equal_p(&r.data[i].left, &r.data[i].right));
  }
  // From the zero polynomial: MPFR's default precision.
  dup_bfi z;
  vec_bfi_init(&z);
  vec_bfi_init(&r);
  dup_bfi_sub(&r, &z, &a);
  EXPECT_TRUE(prec_is(&r, {(int)mpfr_get_default_prec(), (int)mpfr_get_default_prec()}));
  vec_bfi_init(&r);
  dup_bfi_one(&r);
  EXPECT_TRUE(prec_is(&r, {(int)mpfr_get_default_prec()}));
}

TEST_F(DupBfi, CreatedCoefficientsAreZeroNotNaN) {
  dup_bfi r, a;
  mpfi_t c;
  mpfi_init2(c, 80);
  mpfi_interv_si(c, -1, 2);
  vec_bfi_init(&r);
  dup_bfi_set_coeff(&r, 3, c);
  ASSERT_EQ(r.dim, 4);
  for (int i = 0; i < 3; i++) EXPECT_TRUE(mpfr_zero_p(&r.data[i].left) && mpfr_zero_p(&r.data[i].right)) << i;
  EXPECT_EQ(mpfi_cmp(&r.data[3], c), 0);
  vec_bfi_init3(&a, 2, 70);
  mpfi_set_ui(&a.data[0], 1);
  mpfi_set_ui(&a.data[1], 2);
  // Reversing 1 + 2x over exponents 0 to 3 creates two low coefficients, and the shift that
  // follows creates two more. Left as NaN, they would spoil every later sum they enter.
  dup_bfi_reverse(&a, &a, 3);
  ASSERT_EQ(a.dim, 4);
  for (int i = 0; i < 2; i++) EXPECT_TRUE(mpfr_zero_p(&a.data[i].left) && mpfr_zero_p(&a.data[i].right)) << i;
  dup_bfi_shift_left(&a, &a, 2);
  for (int i = 0; i < 4; i++) EXPECT_FALSE(mpfi_nan_p(&a.data[i])) << i;
  mpfi_clear(c);
}

TEST_F(DupBfi, EvaluationRunsAtTheOutputsPrecision) {
  dup_bfi a;
  vec_bfi_init3(&a, 3, 200);
  mpfi_set_ui(&a.data[0], 1);
  mpfi_set_ui(&a.data[1], 1);
  mpfi_set_ui(&a.data[2], 1);
  mpfi_t x, lo, hi;
  mpfi_init2(x, 200);
  mpfi_set_ui(x, 3);
  mpfi_div_ui(x, x, 7);  // 3/7, not a point
  // One precision lies below the 200 bits of the coefficients and the point, the other above. The
  // output must keep its own in both cases and enclose the exact rational value.
  for (int prec : {20, 300}) {
    mpfi_init2(lo, prec);
    dup_bfi_eval(lo, &a, x);
    EXPECT_EQ(mpfi_get_prec(lo), prec);
    // (3/7)^2 + 3/7 + 1 = 79/49.
    mpq_t v;
    mpq_init(v);
    mpq_set_ui(v, 79, 49);
    EXPECT_TRUE(mpfi_is_inside_q(v, lo));
    mpq_clear(v);
    mpfi_clear(lo);
  }
  // The output is the point: the same value at the same precision.
  mpfi_init2(hi, 200);
  dup_bfi_eval(hi, &a, x);
  dup_bfi_eval(x, &a, x);
  // mpfi_cmp returns 0 for any two intervals that overlap, so the endpoints are compared as well
  // to show that both results are identical.
  EXPECT_TRUE(mpfi_cmp(x, hi) == 0 && mpfr_equal_p(&x->left, &hi->left) && mpfr_equal_p(&x->right, &hi->right));
  mpfi_clear(hi);
  mpfi_clear(x);
}

TEST_F(DupBfi, OverlappingCoefficientsAreEqualAndANaNConstantIsOne) {
  dup_bfi a, b;
  vec_bfi_init3(&a, 1, 53);
  vec_bfi_init3(&b, 1, 53);
  mpfi_interv_si(&a.data[0], 0, 2);
  mpfi_interv_si(&b.data[0], 1, 3);
  // Equality means that coefficients overlap: [0, 2] and [1, 3] share [1, 2], whereas the points 2
  // and 3 used next are disjoint.
  EXPECT_EQ(dup_bfi_equal(&a, &b), 1);
  mpfi_set_ui(&a.data[0], 2);
  mpfi_set_ui(&b.data[0], 3);
  EXPECT_EQ(dup_bfi_equal(&a, &b), 0);
  // New bfi vector elements have NaN endpoints, which MPFR compares as equal
  // to 1: the one test passes, the equality test fails.
  dup_bfi n;
  vec_bfi_init2(&n, 1);
  EXPECT_EQ(dup_bfi_is_one(&n), 1);
  EXPECT_EQ(dup_bfi_equal(&n, &n), 0);
  EXPECT_EQ(dup_bfi_normalize(&n), 0);  // a NaN is not zero
}

// ---------------------------------------------------------------------------
// The heap: marks balanced, only results kept.

// Bytes of the blocks of an integer polynomial's buffer and limbs.
uint64_t footprint(const dup_bz *a) {
  // Counts the capacity of the buffer, not the length, and likewise the limbs allocated for each
  // coefficient at 8 bytes apiece. Coefficients beyond dim are left out, which is one reason the
  // limits below carry some slack.
  uint64_t n = fp((uint64_t)a->alloc * sizeof(bz));
  for (int i = 0; i < a->dim; i++) n += fp((uint64_t)a->data[i]._mp_alloc * 8);
  return n;
}

TEST_F(DupModular, ProductsAndSequencesLeaveOnlyTheirResults) {
  Rng rng(9);
  dup_bz a, b, r, S[40];
  vec_bz_init(&a);
  vec_bz_init(&b);
  for (int i = 0; i < 150; i++) {
    mpz_t c;
    mpz_init(c);
    mpz_set_ui(c, rng());
    // A random word moved up by 200 bits plus another gives numbers of up to 264 bits, or five
    // limbs. Each coefficient then has storage of its own on the heap, and unreleased temporaries
    // add up to a visible amount.
    mpz_mul_2exp(c, c, 200);
    mpz_add_ui(c, c, rng());
    dup_bz_set_coeff(&a, i, c);
    dup_bz_set_coeff(&b, i, c);
    mpz_clear(c);
  }
  vec_bz_init(&r);
  // Measured after the inputs and the empty result exist, so the growth comes from the product
  // alone.
  uint64_t before = vemo_heap_bytes(h);
  dup_bz_mul_school(&r, &a, &b);
  uint64_t grown = vemo_heap_bytes(h) - before;
  EXPECT_EQ(h->nb_marks, 2);
  EXPECT_LE(grown, footprint(&r) + 4096) << "the product left garbage";
  // The result survives a collection of the caller's.
  mark_heap(h);
  dup_bz copy;
  vec_bz_init_copy(&copy, &r);
  // The copy is made above a new mark and registered as a root, so the collection has to keep it,
  // while r lies below that mark. Comparing the two afterwards checks both.
  vec_bz_set_root(&copy);
  collecte_heap(h);
  unmark_heap(h);
  EXPECT_EQ(dup_bz_equal(&copy, &r), 1);
  // Two factors of 150 coefficients give 150 + 150 - 1 = 299.
  EXPECT_EQ(copy.dim, 299);

  // A sequence of degree 30 and 29.
  dup_bz_truncate(&a, &a, 31);
  dup_bz_truncate(&b, &b, 30);
  // Both polynomials were filled with the same numbers, so b would otherwise be just the lower
  // part of a.
  dup_bz_set_coeff_si(&b, 7, 12345);
  before = vemo_heap_bytes(h);
  dup_bz_subresultants(S, 29, &a, &b);
  grown = vemo_heap_bytes(h) - before;
  uint64_t kept = 0;
  for (int j = 0; j < 30; j++) kept += footprint(&S[j]);
  EXPECT_LE(grown, kept + 8192) << "the sequence left garbage";
  EXPECT_EQ(h->nb_marks, 2);

  // Intervals: MPFI's temporaries of a long evaluation go with its mark.
  dup_bfi p;
  vec_bfi_init3(&p, 400, 128);
  for (int i = 0; i < 400; i++) mpfi_interv_si(&p.data[i], -(long)i, (long)i + 1);
  mpfi_t x, out;
  mpfi_init2(x, 128);
  mpfi_init2(out, 128);
  mpfi_interv_d(x, -0.75, 0.5);
  before = vemo_heap_bytes(h);
  dup_bfi_eval(out, &p, x);
  // The limit is exact, without slack: the limbs of out were allocated before the measurement, so
  // 400 steps of interval arithmetic must leave no byte behind.
  EXPECT_EQ(vemo_heap_bytes(h), before);
  EXPECT_FALSE(mpfi_nan_p(out));
}

}  // namespace
