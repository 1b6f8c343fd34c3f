// The approximate route of the isolation: Laguerre steps on a fixed-point
// image of P find the roots in (0, 1) from the right, each with the roots
// already found divided out; exact sign changes at dyadic cell ends around
// the approximations, counted against Descartes' bound, certify them.
//
// The image.  Points are x = m / 2^64 with m a 64-bit integer (so x < 1).
// With b_i = trunc(a_i / 2^L), Horner's rule v <- trunc(v m / 2^64) + b_i
// gives v with |v - P(x) / 2^L| < 2 (d + 1): each step adds at most 1 for
// the truncation of the product and 1 for that of the coefficient, and the
// earlier errors shrink by x < 1.  A sign of v beyond that bound is P's sign
// at x.  The same recurrence carries P' and P''/2 for the steps (their
// accuracy is only needed for convergence, not for soundness).  L starts at
// a fixed number of bits below the largest coefficient, drops whenever a
// root's position is resolved worse than DSC_APPROX_RESOLUTION_BITS and
// rises again when the roots need far fewer bits.
//
// The steps.  For a polynomial whose roots are all real, Laguerre's step
// x - k / (G + sqrt((k - 1)(k H - G^2))), G = f'/f, H = G^2 - f''/f, k the
// degree, goes to a point between x and the nearest root on its left, and
// converges to that root cubically.  Starting at the right end and, after
// each root, a little to its left with that root divided out (G and H lose
// its terms 1/(x - r) and 1/(x - r)^2), the roots come in decreasing order.
// Once a few are known, each iteration starts where the last spacings
// predict the next root.
// Nothing here relies on the polynomial really having only real roots: a
// step that leaves (0, 1), goes right or does not settle ends the route,
// and the certification below rejects whatever is wrong.
#include "realroots/dsc_approx_impl.h"

#include <gmp.h>
#include <limits.h>
#include <math.h>
#include <mpfr.h>
#include <stdint.h>
#include <string.h>

#include <flint/fmpz_poly.h>
#include <flint/ulong_extras.h>

#include "poly/fmpz_section_impl.h"
#include "realroots/dsc_bz.h"
#include "realroots/tuning.h"
#include "runtime/sarn_pool.h"
#include "runtime/sarn_pool_impl.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"

namespace {

// Fixed-point work space: the image's coefficients and the Horner values.
struct image {
  const vec_bz *P;
  vec_bz b;         // trunc(a_i / 2^L)
  int L;            // the truncation
  int Lmax;         // the coarsest truncation the iteration goes back to
  int s;            // the image is of 2^(s d) P(y / 2^s): roots y = 2^s x
  int d;            // degree
  int predict;      // start each root's iteration at its predicted place
  uint64_t start;   // where the first root's iteration starts
  const uint64_t *amod;  // P's coefficients modulo RESIDUE_PRIME (or null)
  mpz_t v, dv, sv;  // P/2^L, P'/2^L, P''/(2 2^L) at the last point
  mpz_t t;
};

void image_truncate(image *im, int L) {
  im->L = L;
  for (int i = 0; i <= im->d; i++) {
    long sh = (long)im->s * (im->d - i) - L;
    if (sh >= 0)
      mpz_mul_2exp(&im->b.data[i], &im->P->data[i], (mp_bitcnt_t)sh);
    else
      mpz_tdiv_q_2exp(&im->b.data[i], &im->P->data[i], (mp_bitcnt_t)-sh);
  }
}

// Horner's rule at x = m / 2^64 keeps the value after coefficient j to
// units of 2^(L + 64 t_j), t_j = floor(j delta / 64), delta = the leading
// zeros of m (so x < 2^-delta): the error of 2 units made at that step
// reaches P(x) multiplied by x^j, at most 2^(L + 64 t_j - j delta) <= 2^L,
// so the bound above holds as it is, while the numbers carried shrink to
// what the cancellation at x needs.  In units of 2^(L + 64 t_j) the image's
// coefficient is b_j without its t_j lowest limbs (nested truncations
// toward zero compose), and the step from j + 1 to j multiplies by m and
// drops the lowest limb, or keeps it when t_j = t_(j+1) - 1.

// The limbs b_j keeps in units of 2^(L + 64 t), as a read-only view (0
// when none).
inline mpz_srcptr coeff_view(mpz_t view, const bz *b, long t) {
  const long n = (long)mpz_size(b);
  if (n <= t) return nullptr;
  return mpz_roinit_n(view, mpz_limbs_read(b) + t, mpz_sgn(b) < 0 ? -(n - t) : n - t);
}

// v <- v m / 2^64, truncated, when keep is 0; v <- v m when it is 1.
inline void step_mul(mpz_t v, mpz_t t, uint64_t m, int keep) {
  if (keep) {
    mpz_mul_ui(v, v, (unsigned long)m);
  } else {
    mpz_mul_ui(t, v, (unsigned long)m);
    mpz_tdiv_q_2exp(v, t, 64);
  }
}

inline int shrink_of(uint64_t m) { return m ? __builtin_clzll(m) : 0; }

// The image of P at m / 2^64 into v.
void image_eval(image *im, uint64_t m) {
  const bz *b = im->b.data;
  const long dl = shrink_of(m);
  mpz_t view;
  long t = (long)im->d * dl / 64;
  mpz_srcptr c = coeff_view(view, &b[im->d], t);
  if (c)
    mpz_set(im->v, c);
  else
    mpz_set_ui(im->v, 0);
  for (int i = im->d - 1; i >= 0; i--) {
    const long ti = (long)i * dl / 64;
    step_mul(im->v, im->t, m, ti < t);
    t = ti;
    if ((c = coeff_view(view, &b[i], t))) mpz_add(im->v, im->v, c);
  }
}

// The images of P, P' and, when second is set, P''/2 at m / 2^64 into v,
// dv, sv (the same units: those of v at the end, 2^L).
void image_eval3(image *im, uint64_t m, bool second) {
  const bz *b = im->b.data;
  const long dl = shrink_of(m);
  mpz_t view;
  long t = (long)im->d * dl / 64;
  mpz_srcptr c = coeff_view(view, &b[im->d], t);
  if (c)
    mpz_set(im->v, c);
  else
    mpz_set_ui(im->v, 0);
  mpz_set_ui(im->dv, 0);
  mpz_set_ui(im->sv, 0);
  for (int i = im->d - 1; i >= 0; i--) {
    const long ti = (long)i * dl / 64;
    const int keep = ti < t;
    t = ti;
    if (second) {
      step_mul(im->sv, im->t, m, keep);
      if (keep) {
        mpz_mul_2exp(im->t, im->dv, 64);
        mpz_add(im->sv, im->sv, im->t);
      } else {
        mpz_add(im->sv, im->sv, im->dv);
      }
    }
    step_mul(im->dv, im->t, m, keep);
    if (keep) {
      mpz_mul_2exp(im->t, im->v, 64);
      mpz_add(im->dv, im->dv, im->t);
    } else {
      mpz_add(im->dv, im->dv, im->v);
    }
    step_mul(im->v, im->t, m, keep);
    if ((c = coeff_view(view, &b[i], t))) mpz_add(im->v, im->v, c);
  }
}

// ----- the residue test: a point the spacing predicts is most often the
// root itself when the roots lie at dyadic points; P's value there modulo a
// prime tells that at the cost of d word operations instead of an
// evaluation of the image.  A point that passes is taken as a root (its
// place, exactly) and proved one, or found not to be, with the other cell
// ends (the joint root test); one that does not pass is iterated on as
// usual.

const uint64_t RESIDUE_PRIME = DSC_APPROX_RESIDUE_PRIME;

// a b modulo the prime, with its precomputed inverse.
inline uint64_t mulmod(uint64_t a, uint64_t b, uint64_t inv) { return n_mulmod2_preinv(a, b, RESIDUE_PRIME, inv); }

// P's coefficients modulo the prime, on the heap.
uint64_t *residues_of(const vec_bz *P) {
  uint64_t *a = static_cast<uint64_t *>(sarn_heap_alloc((size_t)P->dim * sizeof(uint64_t)));
  for (int i = 0; i < P->dim; i++) a[i] = mpz_fdiv_ui(&P->data[i], (unsigned long)RESIDUE_PRIME);
  return a;
}

// P(m / 2^(64 + s)) = 0 modulo the prime (m > 0).
bool residue_zero(const image *im, uint64_t m) {
  int K = 64 + im->s;
  while ((m & 1) == 0) {
    m >>= 1;
    K--;
  }
  // x = m 2^-K: 2^-1 is (p + 1) / 2 modulo p.
  const uint64_t inv = n_preinvert_limb(RESIDUE_PRIME);
  uint64_t x = m % RESIDUE_PRIME, h = (RESIDUE_PRIME + 1) / 2;
  for (int e = K; e > 0; e >>= 1) {
    if (e & 1) x = mulmod(x, h, inv);
    h = mulmod(h, h, inv);
  }
  const uint64_t *a = im->amod;
  uint64_t v = a[im->d];
  for (int i = im->d - 1; i >= 0; i--) v = n_addmod(mulmod(v, x, inv), a[i], RESIDUE_PRIME);
  return v == 0;
}

// a / b as a long double (b nonzero; 53 significant bits).
long double ratio(const mpz_t a, const mpz_t b) {
  long ea, eb;
  double da = mpz_get_d_2exp(&ea, a);
  double db = mpz_get_d_2exp(&eb, b);
  return ldexpl((long double)da / (long double)db, (int)(ea - eb));
}

// log2 of |z| rounded down (z nonzero), -1 for 0.
long log2_floor(const mpz_t z) { return mpz_sgn(z) ? (long)mpz_sizeinbase(z, 2) - 1 : -1; }

// A cell end whose sign the image does not decide.
const int UNDECIDED = 2;
// The right end of a cell whose left end is most likely a root: its sign is
// needed only when that is not so.
const int PENDING = 3;

// The sign of P at y = m / 2^64 (m = 0 included) from the image when its
// value exceeds the error bound, else UNDECIDED.  Counted in the statistics.
int image_sign(image *im, uint64_t m, dsc_approx_stats *st) {
  image_eval(im, m);
  mpz_set_ui(im->t, 2 * (unsigned long)(im->d + 1));
  if (mpz_cmpabs(im->v, im->t) > 0) {
    st->image_signs++;
    return mpz_sgn(im->v);
  }
  return UNDECIDED;
}

// The dyadic point c / 2^k with c reduced to odd (or 0, then k = 0).
void reduce_point(uint64_t *c, int *k) {
  while (*k > 0 && *c != 0 && (*c & 1) == 0) {
    *c >>= 1;
    (*k)--;
  }
  if (*c == 0) *k = 0;
}

void push_cell(dsc_stack *s, uint64_t c, int k, int sl, int sh) {
  dsc_node n;
  dsc_node_init_root(&n);
  mpz_set_ui(&n.c, (unsigned long)c);
  n.k = k;
  n.sgn_lo = sl;
  n.sgn_hi = sh;
  n.var_lo = n.var_hi = 1;
  dsc_stack_push(s, &n);
  dsc_node_clear(&n);
}

// The root (c, k), c reduced to odd (or 0).
void push_root(dsc_stack *s, uint64_t c, int k) {
  reduce_point(&c, &k);
  dsc_node n;
  dsc_node_init_root(&n);
  mpz_set_ui(&n.c, (unsigned long)c);
  n.k = k;
  dsc_stack_push(s, &n);
  dsc_node_clear(&n);
}

// Lowers the truncation so that the resolution 2^res (in units of 2^-64)
// comes below 2^DSC_APPROX_RESOLUTION_BITS with some slack.
void raise_prec(image *im, long res, dsc_approx_stats *st, int *iters) {
  (*iters)--;  // a raise is not a step of the iteration
  long drop = res - DSC_APPROX_RESOLUTION_BITS + DSC_APPROX_RAISE_SLACK;
  image_truncate(im, im->L - drop > DSC_APPROX_L_MIN ? (int)(im->L - drop) : DSC_APPROX_L_MIN);
  st->raises++;
}

// s >= 0 with every root below 2^-(s+1), when P's roots are all real: from
// the mean and the spread of the roots (Samuelson's bound: no root exceeds
// the mean by more than sqrt(d - 1) standard deviations), read off the top
// three coefficients; 0 when that bound says nothing.  A wrong bound (roots
// not all real) only makes the route miss roots and give up.
int scale_of(const vec_bz *P) {
  const int d = P->dim - 1;
  if (d < 2 || mpz_sgn(&P->data[d]) == 0) return 0;
  const long double n = d;
  const long double q1 = ratio(&P->data[d - 1], &P->data[d]);
  const long double q2 = ratio(&P->data[d - 2], &P->data[d]);
  const long double mean = -q1 / n;
  long double var = (q1 * q1 - 2 * q2) / n - mean * mean;
  if (!(var > 0)) var = 0;
  const long double R = mean + sqrtl((n - 1) * var);
  if (!(R > 0) || !isfinite(R)) return 0;
  int s = -(int)ceill(log2l(R)) - 1;
  return s > 0 ? s : 0;
}

// A start for the first root's iteration: with c_i = a_(d-i) 2^(s i) / a_d
// the monic image's coefficients, Newton's identities give its roots' power
// sums p_j = -(j c_j + sum_(i<j) c_i p_(j-i)); for real roots the largest
// |y| is at most p_M^(1/M), M = DSC_APPROX_START_POWER, within a factor
// of at most d^(1/M) of it when nothing else is that large.  From the far
// right Laguerre's steps shrink slowly; from there far fewer are needed.
// The sums cancel by up to about M log2(d) bits: computed with that and
// more.  ~0 when the bound says nothing (or is not below 1); a wrong
// bound (roots not all real) only makes the route miss roots and give up.
uint64_t first_start(const vec_bz *P, int s) {
  const int d = P->dim - 1;
  int M = DSC_APPROX_START_POWER < d ? DSC_APPROX_START_POWER : d;
  M &= ~1;
  if (M < 2 || mpz_sgn(&P->data[d]) == 0) return ~(uint64_t)0;
  const mpfr_prec_t prec = 128 + (mpfr_prec_t)M * (mpfr_prec_t)(65 - __builtin_clzll((uint64_t)d));
  mpfr_t c[DSC_APPROX_START_POWER + 1], p[DSC_APPROX_START_POWER + 1], t, lead;
  mpfr_inits2(prec, t, lead, (mpfr_ptr)0);
  mpfr_set_z(lead, &P->data[d], MPFR_RNDN);
  for (int i = 1; i <= M; i++) {
    mpfr_inits2(prec, c[i], p[i], (mpfr_ptr)0);
    mpfr_set_z(c[i], &P->data[d - i], MPFR_RNDN);
    mpfr_mul_2si(c[i], c[i], (long)s * i, MPFR_RNDN);
    mpfr_div(c[i], c[i], lead, MPFR_RNDN);
  }
  for (int j = 1; j <= M; j++) {
    mpfr_mul_si(p[j], c[j], j, MPFR_RNDN);
    for (int i = 1; i < j; i++) {
      mpfr_mul(t, c[i], p[j - i], MPFR_RNDN);
      mpfr_add(p[j], p[j], t, MPFR_RNDN);
    }
    mpfr_neg(p[j], p[j], MPFR_RNDN);
  }
  uint64_t start = ~(uint64_t)0;
  if (mpfr_sgn(p[M]) > 0 && mpfr_number_p(p[M])) {
    // A margin of 2^-16 against the rounding; then in units of 2^-64.
    mpfr_rootn_ui(t, p[M], (unsigned long)M, MPFR_RNDU);
    mpfr_mul_d(t, t, 1.0 + ldexp(1.0, -16), MPFR_RNDU);
    mpfr_mul_2si(t, t, 64, MPFR_RNDU);
    mpfr_set_ui_2exp(lead, 1, 64, MPFR_RNDN);
    if (mpfr_cmp(t, lead) < 0 && mpfr_cmp_ui(t, 1) > 0) start = (uint64_t)mpfr_get_uj(t, MPFR_RNDU);
  }
  for (int i = 1; i <= M; i++) mpfr_clears(c[i], p[i], (mpfr_ptr)0);
  mpfr_clears(t, lead, (mpfr_ptr)0);
  return start;
}

// Roots found: their places, and per root the image's truncation when it
// was accepted and whether the image left P's sign there undecided (the
// place is then most likely a root exactly).
struct found_roots {
  uint64_t *r;
  int *l;
  unsigned char *z;
};

found_roots found_alloc(size_t n) {
  found_roots fr;
  fr.r = static_cast<uint64_t *>(sarn_heap_alloc(n * sizeof(uint64_t)));
  fr.l = static_cast<int *>(sarn_heap_alloc(n * sizeof(int)));
  fr.z = static_cast<unsigned char *>(sarn_heap_alloc(n));
  return fr;
}

void found_free(found_roots *fr) {
  vemo_heap *h = sarn_default_heap();
  vemo_free(fr->z, h);
  vemo_free(fr->l, h);
  vemo_free(fr->r, h);
}

// fr from entry i on.
found_roots found_at(found_roots fr, size_t i) {
  found_roots g = {fr.r + i, fr.l + i, fr.z + i};
  return g;
}

// Entry j of from into entry i of to.
void found_copy(found_roots to, int i, found_roots from, int j) {
  to.r[i] = from.r[j];
  to.l[i] = from.l[j];
  to.z[i] = from.z[j];
}

// The image's truncation after a root resolved to 2^res (units of 2^-64):
// when that is finer than needed by DSC_APPROX_LOWER_BITS and more, fewer
// bits are kept (down to Lmax), so that roots where P cancels less are
// found on shorter numbers.
void lower_prec(image *im, long res) {
  const long target = DSC_APPROX_RESOLUTION_BITS - DSC_APPROX_RAISE_SLACK;
  if (res + DSC_APPROX_LOWER_BITS > target || im->L >= im->Lmax) return;
  const long L = im->L + (target - res);
  image_truncate(im, L < im->Lmax ? (int)L : im->Lmax);
}

// The roots in [low, top) (units of 2^-64), in decreasing order, appended
// to fr.r[0 .. *count - 1], at most maxn in all.  The first *count entries are
// roots already found right of top (divided out); the iteration starts at
// top, or left of the last of them when there are some.  It stops at the
// first root below low (not kept), when a step leaves (0, 1) on the left or
// when no room is left below the last root.  0 with st->failed set when an
// iteration fails.
int approximate(image *im, uint64_t top, uint64_t low, int maxn, found_roots fr, int *count, dsc_approx_stats *st,
                int budget_roots = -1) {
  uint64_t *r = fr.r;
  const int d = im->d;
  const long E = 2L * (d + 1);           // error bound of the image's value
  const bool far = top == ~(uint64_t)0;  // the first root from the right end
  const long raises0 = st->raises;
  const long budget = st->iterations + (long)DSC_APPROX_ITERS_PER_ROOT * (budget_roots < 0 ? maxn : budget_roots) +
                      DSC_APPROX_ITERS_EXTRA + (far ? DSC_APPROX_ITERS_FIRST_FACTOR * (long)sqrt((double)d) : 0);
  uint64_t m = far ? im->start : top;
  if (*count > 0) {
    const uint64_t last = r[*count - 1];
    const long double eps = ldexpl((long double)last, -DSC_APPROX_RESTART_ROOT_BITS);
    if (!(eps < (long double)last)) return 1;
    m = last - (uint64_t)eps;
  }
  // The sign of P left of the last root found here (0 while unknown): the
  // sign in the gap where the next root is sought, so that a start beyond
  // that root is seen at once.
  int sgn_next = 0;
  // After a predicted start the root is most likely close: Newton's steps
  // (no P'') while they stay shorter than newton_limit.
  long double newton_limit = 0;
  for (int found = *count; found < maxn; found++) {
    int iters = 0, sgn0 = sgn_next;
    uint64_t root = 0;
    long double errm = 1;
    long res = 1000;
    int zero = 0;
    if (newton_limit > 0 && im->amod && residue_zero(im, m)) {
      root = m;
      zero = 1;
      st->residues++;
    } else
      for (;;) {
        // The first root is approached from the far right, where Laguerre's
        // steps shrink like 1/j for roots spread over an interval: it gets a
        // budget of its own, growing like sqrt(d).
        const int cap = !(far && found == 0)
                            ? DSC_APPROX_ITERS_ROOT_MAX
                            : DSC_APPROX_ITERS_ROOT_MAX + DSC_APPROX_ITERS_FIRST_FACTOR * (int)sqrt((double)d);
        if (st->iterations >= budget || iters >= cap || st->raises - raises0 > DSC_APPROX_RAISES_MAX) {
          st->failed = DSC_APPROX_FAIL_BUDGET;
          return 0;
        }
        st->iterations++;
        iters++;
        const bool newton = newton_limit > 0 && iters == 1;
        image_eval3(im, m, !newton);
        // Resolution at m: a root within E 2^L / |P'| of m moves P's value by
        // less than the error; in units of 2^-64 that is 2^res.
        res = 1000;
        if (mpz_sgn(im->dv)) res = 64 + (long)ceil(log2((double)E)) - log2_floor(im->dv);
        mpz_set_si(im->t, 16 * E);
        const bool at_root = mpz_cmpabs(im->v, im->t) <= 0;
        if (at_root && res > DSC_APPROX_RESOLUTION_BITS && im->L > DSC_APPROX_L_MIN) {
          raise_prec(im, res, st, &iters);
          continue;
        }
        if (at_root) {
          // P vanishes at m within the image's accuracy: m is the root.
          root = m;
          errm = ldexpl(1.0L, res > 0 ? (int)res : 0);
          zero = mpz_cmpabs_ui(im->v, (unsigned long)E) <= 0;
          break;
        }
        long double G = ratio(im->dv, im->v);
        long double H = 0;
        long double removed = 0;                            // the divided-out roots' share of H
        if (!newton) H = G * G - 2 * ratio(im->sv, im->v);  // G^2 - P''/P
        for (int j = 0; j < found; j++) {
          long double u = ldexpl(1.0L, 64) / (long double)(r[j] - m);  // -1/(x - r_j)
          G += u;
          H -= u * u;
          removed += u * u;
        }
        // The step to the nearest root on the left while P keeps the sign it
        // had at the start; once the sign has changed the root was passed (a
        // step slightly too long, rounding in G and H), and the other sign of
        // the square root steps back right to it.
        if (sgn0 == 0) sgn0 = mpz_sgn(im->v);
        const bool passed = mpz_sgn(im->v) != sgn0;
        long double kk = (long double)(d - found), den;
        if (newton || !(H > 0) || removed > ldexpl(H, DSC_APPROX_H_LOSS_BITS)) {
          // Just left of a divided-out root its 1/(x - r)^2 swamps H in
          // rounding: a Newton step 1/G, which G (far less affected) gives
          // well and which never passes the nearest root, moves away first.
          kk = 1;
          den = G;
        } else {
          const long double disc0 = (kk - 1) * (kk * H - G * G);
          const long double disc = disc0 > 0 ? disc0 : 0;
          den = passed ? G - sqrtl(disc) : G + sqrtl(disc);
          if (!passed && !(den > 0)) den = G - sqrtl(disc);
        }
        if (!(den != 0) || !isfinite(den)) {
          st->failed = DSC_APPROX_FAIL_DIVERGED;
          return 0;
        }
        long double stepm = ldexpl(kk / den, 64);  // in units of 2^-64, > 0 leftwards
        const long double room = stepm > 0 ? (long double)m : ldexpl(1.0L, 64) - (long double)m;
        if (!(fabsl(stepm) + 1 < room)) {
          if (stepm > 0) return 1;  // no root left of m in (0, 1)
          st->failed = DSC_APPROX_FAIL_DIVERGED;
          return 0;
        }
        uint64_t next = stepm > 0 ? m - (uint64_t)(stepm + 0.5L) : m + (uint64_t)(0.5L - stepm);
        stepm = fabsl(stepm);
        if (newton && stepm > newton_limit) {
          // Too far for Newton's step to be trusted: Laguerre's from here.
          newton_limit = 0;
          iters--;
          continue;
        }
        // A long step from a value the image knows to few bits may jump over
        // roots: more bits first.
        const long vbits = log2_floor(im->v) - (long)ceil(log2((double)E));
        if (vbits < DSC_APPROX_VALUE_BITS && stepm >= ldexpl(1.0L, DSC_APPROX_CONVERGED_BITS) &&
            im->L > DSC_APPROX_L_MIN) {
          raise_prec(im, DSC_APPROX_RESOLUTION_BITS + DSC_APPROX_VALUE_BITS - vbits, st, &iters);
          continue;
        }
        // A Laguerre step far shorter than the spacing to the last root
        // leaves an error of the order of its cube over the spacing's
        // square (a Newton step: its square over the spacing, taken from
        // steps shorter still): far below what the root's cell needs, unless
        // the root lies
        // that close to a multiple of the finest width its cell may have
        // (then one more step).  The estimate is taken 2^DSC_APPROX_ACCEPT_BITS
        // times larger.
        bool close_enough = false;
        long double cubic = 0;
        if (found > 0 && res <= DSC_APPROX_RESOLUTION_BITS && next < r[found - 1]) {
          const long double gap = (long double)(r[found - 1] - next);
          if (stepm < ldexpl(gap, newton ? -2 * DSC_APPROX_ACCEPT_BITS : -DSC_APPROX_ACCEPT_BITS)) {
            cubic =
                ldexpl(newton ? stepm * (stepm / gap) : stepm * (stepm / gap) * (stepm / gap), DSC_APPROX_ACCEPT_BITS);
            const int wb = ilogbl(gap) - DSC_APPROX_ACCEPT_CELL_BITS;
            if (wb > 0 && wb < 64) {
              const uint64_t unit = (uint64_t)1 << wb, off = next & (unit - 1);
              const long double dist = (long double)(off < unit - off ? off : unit - off);
              close_enough = dist > 4 * (cubic > 1 ? cubic : 1);
            }
          }
        }
        if (stepm < ldexpl(1.0L, DSC_APPROX_CONVERGED_BITS) || close_enough) {
          if (res > DSC_APPROX_RESOLUTION_BITS && im->L > DSC_APPROX_L_MIN) {
            raise_prec(im, res, st, &iters);
            continue;
          }
          // Cubic convergence: after a step this short the remaining error is
          // far below it; the step itself bounds it generously (the cubic
          // estimate, enlarged, when the step is the longer one accepted).
          root = next;
          long double rm = res > 0 ? ldexpl(1.0L, (int)res) : 1.0L;
          errm = close_enough && stepm >= ldexpl(1.0L, DSC_APPROX_CONVERGED_BITS) ? cubic : stepm;
          if (errm < rm) errm = rm;
          if (errm < 1) errm = 1;
          break;
        }
        m = next;
      }
    if (found > 0 && root >= r[found - 1]) {
      st->failed = DSC_APPROX_FAIL_CLOSE;  // the last root again, or a step right
      return 0;
    }
    if (root < low) return 1;  // the next range's
    r[found] = root;
    fr.l[found] = im->L;
    fr.z[found] = (unsigned char)zero;
    *count = found + 1;
    sgn_next = -sgn0;
    lower_prec(im, res);
    newton_limit = 0;
    // The next start: left of this root by a small fraction of the last
    // spacing between roots (of the root itself for the first): far enough
    // that the terms of the divided-out root (of the order of 1/eps and
    // 1/eps^2 in G and H) do not drown the others in rounding, much closer
    // than the next root unless the spacing shrinks suddenly (a root missed
    // that way is caught by the count below).
    long double eps = errm * ldexpl(1.0L, DSC_APPROX_RESTART_MARGIN_BITS);
    // (In a range, the first root's distance to the range's start, which
    // lies right of it by less than the spacing.)
    const bool gap_known = found > 0 || !far;
    const long double spacing = found > 0 ? (long double)(r[found - 1] - root)
                                : far     ? (long double)root
                                          : (long double)(top - root);
    long double fr = ldexpl(spacing, gap_known ? -DSC_APPROX_RESTART_GAP_BITS : -DSC_APPROX_RESTART_ROOT_BITS);
    if (eps < fr) eps = fr;
    const long double floor_eps = ldexpl(1.0L, DSC_APPROX_RESTART_BITS);
    if (eps < floor_eps) eps = floor_eps;
    // Once three roots are known, the next is predicted from the last two
    // spacings (their ratio carried forward); the start goes almost there.
    // A start beyond the root shows as a change of sign (the step then
    // goes back right); beyond two roots, one is missed and the count
    // below rejects the result.
    // A prediction beyond 0 is dropped: the roots close to 0 then come
    // from the cautious start.
    if (im->predict && found > 1 && sgn_next != 0) {
      const long double q = spacing / (long double)(r[found - 2] - r[found - 1]);
      const long double pred = spacing * (q < 2 ? q : 2) * ((long double)DSC_APPROX_PREDICT_PERCENT / 100);
      if (eps < pred && pred < (long double)root) {
        eps = pred;
        st->predicted++;
        newton_limit = ldexpl(pred, -DSC_APPROX_NEWTON_BITS);
      }
    }
    if (!(eps < (long double)root)) return 1;
    m = root - (uint64_t)eps;
  }
  return 1;
}

// With truncate unset the coefficients are made at the first use (a sign
// pass whose cells need no evaluation makes none).
void image_init(image *im, const vec_bz *P, int s, int L, bool truncate = true) {
  im->P = P;
  im->d = P->dim - 1;
  im->s = s;
  im->predict = 1;
  im->start = ~(uint64_t)0;
  im->amod = nullptr;
  im->Lmax = L;
  vec_bz_init2(&im->b, im->d + 1);
  mpz_init(im->v);
  mpz_init(im->dv);
  mpz_init(im->sv);
  mpz_init(im->t);
  if (truncate)
    image_truncate(im, L);
  else
    im->L = INT_MIN;
}

void image_clear(image *im) {
  mpz_clear(im->t);
  mpz_clear(im->sv);
  mpz_clear(im->dv);
  mpz_clear(im->v);
  vec_bz_clear(&im->b);
}

void add_stats(dsc_approx_stats *to, const dsc_approx_stats *from) {
  to->iterations += from->iterations;
  to->raises += from->raises;
  to->image_signs += from->image_signs;
  to->exact_signs += from->exact_signs;
  to->predicted += from->predicted;
  to->residues += from->residues;
  if (!to->failed) to->failed = from->failed;
}

// The cell of the approximation r[i] among its neighbours: width 2^w at
// most a quarter of the distance to each, so that the closed cells are
// pairwise disjoint; w below DSC_APPROX_MIN_CELL_BITS when they are too
// close.
int cell_width(const uint64_t *r, int n, int i) {
  uint64_t gap = ~(uint64_t)0;
  if (i > 0 && r[i - 1] - r[i] < gap) gap = r[i - 1] - r[i];
  if (i + 1 < n && r[i] - r[i + 1] < gap) gap = r[i] - r[i + 1];
  return 63 - __builtin_clzll(gap) - 2;  // gap >= 2^(w + 2)
}

// The cell of r[i]: its left end c / 2^k, width 2^w = 2^(64 - k).
void cell_of(const uint64_t *r, int n, int i, uint64_t *c, int *k) {
  const int w = cell_width(r, n, i);
  *k = 64 - w;
  *c = r[i] >> w;
}

// The signs at both ends of the cells of fr.r[from .. to - 1] into
// sg[2 i], sg[2 i + 1] (the cells' widths checked beforehand), as far as
// the image decides them, each cell on the image its root was found on;
// the others are UNDECIDED (the right end of the last cell always when it
// is y = 1, which the image does not reach, and the left end when it is a
// root's place where that image was undecided already; the right end is
// then PENDING).
void cell_signs(image *im, found_roots fr, int n, int from, int to, int *sg, dsc_approx_stats *st) {
  for (int i = from; i < to; i++) {
    uint64_t c;
    int k;
    cell_of(fr.r, n, i, &c, &k);
    const int w = 64 - k;
    const bool hi_end = c + 1 == ((uint64_t)1 << k);
    if (fr.z[i] && c << w == fr.r[i]) {
      sg[2 * i] = UNDECIDED;
      sg[2 * i + 1] = PENDING;
      continue;
    }
    if (fr.l[i] != im->L) image_truncate(im, fr.l[i]);
    sg[2 * i] = image_sign(im, c << w, st);
    sg[2 * i + 1] = hi_end ? UNDECIDED : image_sign(im, (c + 1) << w, st);
  }
}

// ----- the cell ends the image leaves undecided, exactly.  Most are roots
// (a root at a dyadic point is found exactly and its cell starts there):
// their linear factors 2^k x - c are multiplied together and P is divided
// by the product once, which proves all of them roots at the cost of about
// one evaluation of P.  When the division fails, some are not roots: each
// is then evaluated exactly on its own.

struct batch_work {
  fmpz_poly_struct *f;  // the factors, then the levels of the product tree
  int nf;
  fmpz_poly_t P, q;
  int live;
};

void batch_work_clear(void *data) {
  batch_work *w = static_cast<batch_work *>(data);
  if (!w->live) return;
  w->live = 0;
  for (int i = 0; i < w->nf; i++) fmpz_poly_clear(w->f + i);
  flint_free(w->f);
  fmpz_poly_clear(w->P);
  fmpz_poly_clear(w->q);
}

// 1 when every point c[j] / 2^k[j] (reduced, distinct) is a root of P.
//
// With K the largest k[j], z = 2^K x turns the points into the integers
// C_j = c[j] 2^(K - k[j]) and P into G(z) = 2^M P(z / 2^K), integral for
// M = max over i of (K i - v_i), v_i the 2-adic valuation of a_i: G(C_j) =
// 0 exactly when P vanishes at the point, and the product of the monic
// z - C_j divides G then.  When P is a scaled image of a polynomial with
// smaller coefficients (a half-line's polynomial scaled into (0, 1) by its
// root bound), G is that polynomial again: its coefficients, and the
// product's, are shorter by up to K bits a degree, and so the division
// cheaper.  The form with the shorter coefficients is taken.
int batch_roots(const vec_bz *P, const uint64_t *c, const int *k, int n) {
  const int d = P->dim - 1;
  int K = 0;
  for (int j = 0; j < n; j++)
    if (k[j] > K) K = k[j];
  long M = 0, bitsP = 0;
  for (int i = 0; i <= d; i++) {
    const bz *a = &P->data[i];
    if (mpz_sgn(a) == 0) continue;
    const long e = (long)K * i - (long)mpz_scan1(a, 0);
    if (e > M) M = e;
    const long b = (long)mpz_sizeinbase(a, 2);
    if (b > bitsP) bitsP = b;
  }
  long bitsG = 0;
  for (int i = 0; i <= d; i++) {
    const bz *a = &P->data[i];
    if (mpz_sgn(a) == 0) continue;
    const long b = (long)mpz_sizeinbase(a, 2) + M - (long)K * i;
    if (b > bitsG) bitsG = b;
  }
  const bool scaled = bitsG + K < bitsP;
  batch_work w;
  memset(&w, 0, sizeof w);
  sarn_cleanup cl;
  sarn_cleanup_push(&cl, batch_work_clear, &w);
  sarn::fmpz_enter();
  w.f = static_cast<fmpz_poly_struct *>(flint_malloc((size_t)n * sizeof(fmpz_poly_struct)));
  for (int j = 0; j < n; j++) fmpz_poly_init(w.f + j);
  w.nf = n;
  fmpz_poly_init(w.P);
  fmpz_poly_init(w.q);
  w.live = 1;
  for (int j = 0; j < n; j++) {
    // 2^k x - c, or z - c 2^(K - k).
    fmpz_poly_struct *f = w.f + j;
    fmpz_poly_fit_length(f, 2);
    fmpz_set_ui(f->coeffs, (ulong)c[j]);
    fmpz_neg(f->coeffs, f->coeffs);
    fmpz_one(f->coeffs + 1);
    if (scaled)
      fmpz_mul_2exp(f->coeffs, f->coeffs, (ulong)(K - k[j]));
    else
      fmpz_mul_2exp(f->coeffs + 1, f->coeffs + 1, (ulong)k[j]);
    _fmpz_poly_set_length(f, 2);
  }
  // Pairwise products, level by level, in place: the tree stays balanced.
  for (int m = n; m > 1; m = (m + 1) / 2) {
    for (int j = 0; 2 * j < m; j++) {
      if (2 * j + 1 < m)
        fmpz_poly_mul(w.f + j, w.f + 2 * j, w.f + 2 * j + 1);
      else
        fmpz_poly_swap(w.f + j, w.f + 2 * j);
    }
  }
  sarn::fmpz_poly_from(w.P, P->data, P->dim);
  if (scaled) {
    // G: a_i 2^(M - K i), exact.
    for (int i = 0; i <= d; i++) {
      fmpz *a = w.P->coeffs + i;
      const long e = M - (long)K * i;
      if (fmpz_is_zero(a)) continue;
      if (e >= 0)
        fmpz_mul_2exp(a, a, (ulong)e);
      else
        fmpz_fdiv_q_2exp(a, a, (ulong)-e);
    }
  }
  const int ok = fmpz_poly_degree(w.f) <= fmpz_poly_degree(w.P) && fmpz_poly_divides(w.q, w.P, w.f);
  sarn_cleanup_pop(&cl);
  batch_work_clear(&w);
  sarn::fmpz_leave();
  return ok;
}

// The left end of cell i lies at the place of its root, found where the
// image did not decide P's sign.
bool at_found_root(found_roots fr, int n, int i) {
  uint64_t c;
  int k;
  cell_of(fr.r, n, i, &c, &k);
  return fr.z[i] && c << (64 - k) == fr.r[i];
}

// Replaces every UNDECIDED in sg[0 .. 2 n - 1] by P's exact sign there:
// the left ends at roots' places together, the others one by one; the
// PENDING right ends of those cells too when the left ends are not all
// roots (else they stay PENDING: the roots need no other sign).
void decide_exactly(const vec_bz *P, int s, found_roots fr, int n, int *sg, dsc_approx_stats *st) {
  int m = 0;
  for (int j = 0; j < 2 * n; j++) m += sg[j] == UNDECIDED || sg[j] == PENDING;
  if (m == 0) return;
  vemo_heap *h = sarn_default_heap();
  uint64_t *cs = static_cast<uint64_t *>(sarn_heap_alloc((size_t)m * sizeof(uint64_t)));
  int *ks = static_cast<int *>(sarn_heap_alloc((size_t)m * sizeof(int)));
  int *at = static_cast<int *>(sarn_heap_alloc((size_t)m * sizeof(int)));
  // Group 0: the likely roots; 1: the PENDING ends; 2: the others.
  int ends[3];
  m = 0;
  for (int group = 0; group < 3; group++) {
    for (int j = 0; j < 2 * n; j++) {
      if (sg[j] != UNDECIDED && sg[j] != PENDING) continue;
      const int g = sg[j] == PENDING ? 1 : (j & 1) == 0 && at_found_root(fr, n, j / 2) ? 0 : 2;
      if (g != group) continue;
      uint64_t c;
      int k;
      cell_of(fr.r, n, j / 2, &c, &k);
      c += (uint64_t)(j & 1);
      k += s;
      reduce_point(&c, &k);
      cs[m] = c;
      ks[m] = k;
      at[m++] = j;
    }
    ends[group] = m;
  }
  int from = 0;
  if (ends[0] >= DSC_APPROX_BATCH_MIN && batch_roots(P, cs, ks, ends[0])) {
    for (int j = 0; j < ends[0]; j++) sg[at[j]] = 0;
    from = ends[1];
  }
  st->exact_signs += m - (from == ends[1] ? ends[1] - ends[0] : 0);
  vec_bz scratch;
  vec_bz_init(&scratch);
  mpz_t t;
  mpz_init(t);
  for (int j = from; j < m; j++) {
    mpz_set_ui(t, (unsigned long)cs[j]);
    sg[at[j]] = dsc_bz_sgn_at_frac(P, t, ks[j], &scratch);
  }
  mpz_clear(t);
  vec_bz_clear(&scratch);
  vemo_free(at, h);
  vemo_free(ks, h);
  vemo_free(cs, h);
}

// ----- the same on the pool: the roots by ranges of (0, r0), the signs by
// chunks of cells, each item on its own image under its own heap level
// (everything it makes is dropped; its results are plain numbers in the
// caller's arrays).

struct par_job {
  const vec_bz *P;
  int s, L, Lmax, predict;
  const uint64_t *amod;
  int maxn;                 // room per range
  int share;                // a range's iteration budget, in roots
  const uint64_t *bounds;   // range i is [bounds[i + 1], bounds[i])
  found_roots r0;           // the first root, divided out in range 0
  found_roots roots;        // range i: from entry i maxn on
  int *counts, *oks;        // per item
  found_roots all;          // the sign pass: every approximation
  int n, chunk;             // their number and the chunk length
  int *sg;                  // the sign pass's output
  dsc_approx_stats *stats;  // per item
  sarn_failure failure;     // the first error raised
};

struct par_one {
  par_job *job;
  int i;
  int signs;  // 1: the sign pass
};

void par_body(void *data) {
  par_one *one = static_cast<par_one *>(data);
  par_job *job = one->job;
  const int i = one->i;
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  image im;
  image_init(&im, job->P, job->s, job->L, !one->signs);
  im.predict = job->predict;
  im.amod = job->amod;
  im.Lmax = job->Lmax;
  dsc_approx_stats st = {0, 0, 0, 0, 0, 0, 0, 0};
  if (one->signs) {
    const int from = i * job->chunk, to = from + job->chunk < job->n ? from + job->chunk : job->n;
    cell_signs(&im, job->all, job->n, from, to, job->sg, &st);
    job->oks[i] = 1;
  } else {
    found_roots r = found_at(job->roots, (size_t)i * (size_t)job->maxn);
    int count = 0;
    if (i == 0) found_copy(r, count++, job->r0, 0);
    job->oks[i] = approximate(&im, job->bounds[i], job->bounds[i + 1], job->maxn, r, &count, &st, job->share);
    job->counts[i] = count;
  }
  job->stats[i] = st;
  restore_heap(h);
  unmark_heap(h);
}

void par_item(int i, int, void *data) {
  par_job *job = static_cast<par_job *>(data);
  par_one one = {job, i, job->all.r != nullptr};
  if (!sarn_failure_catch(&job->failure, par_body, &one)) job->oks[i] = 0;
}

// Runs `items` items of job on `threads` participants; 1 when every item
// succeeded.  The statistics are added to st.
int par_run(par_job *job, int items, int threads, dsc_approx_stats *st) {
  job->oks = static_cast<int *>(sarn_heap_alloc((size_t)items * sizeof(int)));
  job->counts = static_cast<int *>(sarn_heap_alloc((size_t)items * sizeof(int)));
  job->stats = static_cast<dsc_approx_stats *>(sarn_heap_alloc((size_t)items * sizeof(dsc_approx_stats)));
  for (int i = 0; i < items; i++) job->oks[i] = job->counts[i] = 0;
  memset(job->stats, 0, (size_t)items * sizeof(dsc_approx_stats));
  sarn_failure_init(&job->failure);
  const int k = threads < items ? threads : items;
  sarn_threads_for(items, k, par_item, job);
  if (k > 1) sarn_threads_release_heaps();
  sarn_failure_rethrow(&job->failure);
  int ok = 1;
  for (int i = 0; i < items; i++) {
    add_stats(st, &job->stats[i]);
    ok &= job->oks[i];
  }
  if (!ok && !st->failed) st->failed = DSC_APPROX_FAIL_DIVERGED;
  return ok;
}

void par_free(par_job *job) {
  vemo_heap *h = sarn_default_heap();
  vemo_free(job->stats, h);
  vemo_free(job->counts, h);
  vemo_free(job->oks, h);
}

// The approximations on `threads` participants: the first root on the
// calling thread (it calibrates the image), then the ranges of (0, r0)
// between equally spaced bounds, DSC_APPROX_RANGES_PER_THREAD per
// participant.  Each range's iteration starts at its right end, where
// Laguerre's step goes to the nearest root on the left whatever the roots
// right of it, so that the ranges need nothing from each other.
int approximate_par(image *im, int nroots, found_roots fr, int *count, int threads, dsc_approx_stats *st) {
  uint64_t *r = fr.r;
  if (!approximate(im, ~(uint64_t)0, 0, 1, fr, count, st) || *count == 0) return *count == 0 ? 1 : 0;
  // A few more roots on the calling thread: when the residue test takes
  // nearly all of them at their predicted places (roots at evenly spaced
  // dyadic points), the rest goes faster on this thread alone than from
  // the ranges' cold starts.
  const int probe = DSC_APPROX_PROBE_ROOTS < nroots ? DSC_APPROX_PROBE_ROOTS : nroots;
  if (probe > 4) {
    const long residues0 = st->residues;
    int n = *count;
    if (approximate(im, ~(uint64_t)0, 0, probe, fr, &n, st) && n == probe && st->residues - residues0 >= probe - 4) {
      *count = n;
      return approximate(im, ~(uint64_t)0, 0, nroots, fr, count, st);
    }
    st->failed = 0;
  }
  int S = threads * DSC_APPROX_RANGES_PER_THREAD;
  if (S > nroots) S = nroots;
  vemo_heap *h = sarn_default_heap();
  uint64_t *bounds = static_cast<uint64_t *>(sarn_heap_alloc((size_t)(S + 1) * sizeof(uint64_t)));
  // The bounds sit at an irrational-looking fraction of the range length,
  // away from the dyadic points where evenly spaced roots tend to lie (a
  // root on a bound may be found by both ranges: then the route gives up).
  const uint64_t r0 = r[0], step = r0 / (uint64_t)S;
  bounds[0] = r0;
  for (int i = 1; i < S; i++) bounds[i] = r0 - step * (uint64_t)i + (uint64_t)((long double)step * 0.381966L);
  bounds[S] = 0;
  par_job job;
  memset(&job, 0, sizeof job);
  job.P = im->P;
  job.s = im->s;
  job.L = im->L;
  job.Lmax = im->Lmax;
  job.predict = im->predict;
  job.amod = im->amod;
  job.maxn = nroots;
  job.bounds = bounds;
  job.r0 = fr;
  job.roots = found_alloc((size_t)S * (size_t)nroots);
  job.share = DSC_APPROX_RANGE_SHARE * (nroots / S + 1);
  par_run(&job, S, threads, st);
  // The ranges that succeeded, from the top down to the first that did not
  // (clustered roots put most of them into one range, whose budget, a few
  // times its fair share, runs out): the roots left below are then sought
  // on the calling thread, with those found divided out, unless they are
  // most of them.
  int n = 0, ok = 1, i = 0;
  for (; ok && i < S && job.oks[i]; i++) {
    const found_roots ri = found_at(job.roots, (size_t)i * (size_t)nroots);
    for (int j = 0; j < job.counts[i]; j++) {
      if (n == nroots || (n > 0 && ri.r[j] >= r[n - 1])) {
        st->failed = DSC_APPROX_FAIL_CLOSE;  // a root found twice, or too many
        ok = 0;
        break;
      }
      found_copy(fr, n++, ri, j);
    }
  }
  if (ok && i < S) {
    if (n == 0) n = 1;  // fr's first entry is r0 still
    if ((long)(nroots - n) * 100 > (long)nroots * DSC_APPROX_CONTINUE_PERCENT) {
      // Most roots are still to be found: on one thread that would take
      // longer than the cascade on the pool.
      st->failed = DSC_APPROX_FAIL_BUDGET;
      ok = 0;
    } else {
      st->failed = 0;
      ok = approximate(im, bounds[i], 0, nroots, fr, &n, st);
    }
  }
  *count = n;
  par_free(&job);
  found_free(&job.roots);
  vemo_free(bounds, h);
  return ok;
}

// The cell signs of fr.r[0 .. n - 1] on `threads` participants.
int cell_signs_par(image *im, found_roots fr, int n, int *sg, int threads, dsc_approx_stats *st) {
  par_job job;
  memset(&job, 0, sizeof job);
  job.P = im->P;
  job.s = im->s;
  job.L = im->L;
  job.all = fr;
  job.n = n;
  const int items = threads * DSC_APPROX_RANGES_PER_THREAD < n ? threads * DSC_APPROX_RANGES_PER_THREAD : n;
  job.chunk = (n + items - 1) / items;
  job.sg = sg;
  const int used = (n + job.chunk - 1) / job.chunk;
  int ok = par_run(&job, used, threads, st);
  par_free(&job);
  return ok;
}

// The approximations of all nroots roots into r, on `threads`
// participants, with cells of the least width apart; 0 (st->failed set)
// otherwise.
int approximate_all(image *im, int nroots, found_roots fr, int threads, dsc_approx_stats *st) {
  const bool par = threads > 1 && nroots >= DSC_APPROX_PAR_MIN_ROOTS;
  int count = 0;
  int ok = par ? approximate_par(im, nroots, fr, &count, threads, st)
               : approximate(im, ~(uint64_t)0, 0, nroots, fr, &count, st);
  if (ok && count != nroots) {
    st->failed = DSC_APPROX_FAIL_MISSED;
    ok = 0;
  }
  for (int i = 0; ok && i < nroots; i++) {
    if (cell_width(fr.r, nroots, i) < DSC_APPROX_MIN_CELL_BITS) {
      st->failed = DSC_APPROX_FAIL_CLOSE;
      ok = 0;
    }
  }
  return ok;
}

}  // namespace

extern "C" {

int dsc_approx_variations(const vec_bz *P, int negate) {
  int v = 0, last = 0;
  for (int i = 0; i < P->dim; i++) {
    int s = mpz_sgn(&P->data[i]);
    if (s == 0) continue;
    if (negate && (i & 1)) s = -s;
    if (last && s != last) v++;
    last = s;
  }
  return v;
}

int dsc_approx_isolate_01(dsc_result *R, const vec_bz *P, int nroots, int threads, dsc_approx_stats *stats) {
  dsc_approx_stats local = {0, 0, 0, 0, 0, 0, 0, 0};
  dsc_approx_stats *st = stats ? stats : &local;
  *st = local;
  const int d = P->dim - 1;
  if (d < 1 || nroots < 1 || nroots > d) {
    st->failed = DSC_APPROX_FAIL_SIGNS;
    return 0;
  }
  const int s = scale_of(P);
  long tau = 0;
  for (int i = 0; i <= d; i++) {
    long b = (long)mpz_sizeinbase(&P->data[i], 2) + (long)s * (d - i);
    if (mpz_sgn(&P->data[i]) && b > tau) tau = b;
  }
  image im;
  image_init(&im, P, s, tau > DSC_APPROX_START_BITS ? (int)(tau - DSC_APPROX_START_BITS) : 0);
  uint64_t *amod = residues_of(P);
  im.amod = amod;
  im.start = first_start(P, s);
  const bool par = threads > 1 && nroots >= DSC_APPROX_PAR_MIN_ROOTS;
  found_roots fr = found_alloc((size_t)nroots);
  const uint64_t *r = fr.r;
  vec_intgr sg;  // per root: the signs at the cell's ends
  vec_intgr_init2(&sg, 2 * nroots + 1);
  int ok = approximate_all(&im, nroots, fr, threads, st);
  if (!ok && st->predicted > 0 && (st->failed == DSC_APPROX_FAIL_MISSED || st->failed == DSC_APPROX_FAIL_CLOSE)) {
    // A predicted start may have skipped two roots when the spacing
    // shrank suddenly (fewer roots found, or one found again): once more
    // with the cautious starts alone.
    im.predict = 0;
    st->failed = 0;
    ok = approximate_all(&im, nroots, fr, threads, st);
  }
  if (ok) {
    if (par)
      ok = cell_signs_par(&im, fr, nroots, sg.data, threads, st);
    else
      cell_signs(&im, fr, nroots, 0, nroots, sg.data, st);
  }
  if (ok) decide_exactly(P, s, fr, nroots, sg.data, st);
  // Each cell shows a sign change (an odd number of roots inside) or a root
  // at one end (never both ends: no two roots are that close; a PENDING
  // right end is one of a root's cell).
  for (int i = 0; ok && i < nroots; i++) {
    const int sl = sg.data[2 * i], sh = sg.data[2 * i + 1];
    if ((sl == 0 && sh == 0) || (sl != 0 && sl == sh) || (sh == PENDING && sl != 0)) {
      st->failed = DSC_APPROX_FAIL_SIGNS;
      ok = 0;
    }
  }
  // nroots disjoint cells, each with a root at an end or an odd number of
  // roots inside, against at most nroots positive roots: each holds one.
  for (int i = nroots - 1; ok && i >= 0; i--) {
    const int w = cell_width(r, nroots, i), k = 64 - w;
    const uint64_t c = r[i] >> w;
    const int sl = sg.data[2 * i], sh = sg.data[2 * i + 1];
    if (sl == 0)
      push_root(&R->exact, c, k + s);
    else if (sh == 0)
      push_root(&R->exact, c + 1, k + s);
    else
      push_cell(&R->isolated, c, k + s, sl, sh);
  }
  int Lmin = im.L;
  for (int i = 0; ok && i < nroots; i++)
    if (fr.l[i] < Lmin) Lmin = fr.l[i];
  st->prec_bits = (int)(tau - Lmin);
  vec_intgr_clear(&sg);
  found_free(&fr);
  vemo_free(amod, sarn_default_heap());
  image_clear(&im);
  return ok;
}

}  // extern "C"
