// Evaluation of a representation given as sparse polynomials: the
// conversions to dense integer polynomials (exact interval coefficients
// scaled by powers of 2), the root in a caller's interval with its
// coordinates, and every real solution; results stay on the calling thread's
// heap for the host.
#include "rur/rur_eval.h"

#include <limits.h>
#include <mpfi.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"
#include "rur/rur_eval_impl.h"
#include "rur/rur_real.h"
#include "rur/tuning.h"
#include "types/scalar.h"
#include "types/vec_impl.h"

namespace {

// The degree of a term: its first exponent (none: a constant).
inline int term_degree(const vec_intgr *exps) { return exps->dim > 0 ? exps->data[0] : 0; }

// Empties out and gives it deg + 1 zero coefficients, raising rather than
// asking the heap for more than one block can hold.
void dense_zero(dup_bz *out, int64_t deg) {
  // The degree is 64-bit so that deg + 1 cannot overflow at the largest int exponent. Degree -1,
  // the zero polynomial, passes through and leaves out empty.
  if (deg + 1 > sarn::max_slots<bz>()) sarn_raise(SARN_ENOMEM, "a dense polynomial of degree %lld", (long long)deg);
  vec_bz_resize(out, 0, 0);
  vec_bz_resize(out, (int)(deg + 1), 0);
}

[[noreturn]] void raise_negative(int e) { sarn_raise(SARN_EINPUT, "a negative exponent %d", e); }

// The coefficients of the interval polynomial that count: a regular lower
// endpoint (zero, NaN and infinities have no m 2^e).
inline bool counts(const bfi *c) { return mpfr_regular_p(&c->left) != 0; }

// Writes a line to standard output when the verbosity asks for messages.
void say(const char *line) {
  if (__atomic_load_n(&sarn_alg_verbose, __ATOMIC_RELAXED) == 0) return;
  fputs(line, stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

const char *const NOT_EXACT = "The coefficients are not exact numbers!";
const char *const NOT_ISOLATING = "Interval is not isolating or polynomial not squarefree!";

// The body of rur_at under its frame: 1 or 0.
int rur_at_body(vec_bfi *result, int *map, const pol_bz *fz, const pol_bz *dz, const pol_bz *nz, const pol_bfi *fi,
                const pol_bfi *di, const pol_bfi *ni, int count, bfi *interval, int bits, int prec_flag) {
  dup_bz f, d;
  bup_bz nums;
  vec_bz_init(&f);
  vec_bz_init(&d);
  bup_bz_init(&nums);
  // A non-null fz selects the integer inputs; otherwise the three interval inputs are used and
  // must first be proved exact.
  if (fz) {
    pol_to_dup(&f, fz);
    pol_to_dup(&d, dz);
    numerators(&nums, map, nz, nullptr, 0, count);
  } else {
    // Scaling f does not move its roots, so it has its own exponent. The denominator and all
    // numerators share one, since only a common factor leaves the quotients unchanged: for d = t/2
    // and g = 3/4 the exponent is -2, giving 2t and 3, and the quotient is still 3/(2t).
    long af = RUR_EVAL_NO_SCALE, an = RUR_EVAL_NO_SCALE;
    bool exact = pol_bfi_exact(&af, fi) && pol_bfi_exact(&an, di);
    for (int i = 0; i < count && exact; i++) exact = pol_bfi_exact(&an, &ni[i]);
    if (!exact) {
      say(NOT_EXACT);
      return 0;
    }
    // Still unset means that no nonzero coefficient was met, so there is nothing to scale.
    if (af == RUR_EVAL_NO_SCALE) af = 0;
    if (an == RUR_EVAL_NO_SCALE) an = 0;
    pol_bfi_to_dup(&f, fi, af);
    pol_bfi_to_dup(&d, di, an);
    numerators(&nums, map, nullptr, ni, an, count);
  }
  int prec = prec_flag && bits >= 2 ? bits : 1;
  rur_real sol;
  rur_real_init(&sol);
  if (rur_real_solve_at(&sol, interval, &f, &d, &nums, nullptr, prec, nullptr) != 1) {
    say(NOT_ISOLATING);
    return 0;
  }
  const bfi *root = &sol.roots.data[0];
  // The precision is set before the copy because mpfi_set rounds outward to the destination's
  // precision, and a shorter destination would widen the interval. The order matters as well:
  // mpfi_set_prec discards the old value.
  mpfi_set_prec(interval, mpfi_get_prec(root));
  mpfi_set(interval, root);
  // The first write to result comes after the solve has succeeded, so both failure returns above
  // leave it untouched.
  vec_bfi_init3(result, count, sarn::RUR_REAL_START_PREC);
  for (int i = 0; i < count; i++) {
    bfi *r = &result->data[i];
    if (map[i] < 0) {
      mpfi_set_ui(r, 0);
    } else {
      const bfi *c = &sol.coordinates.data[map[i]];
      mpfi_set_prec(r, mpfi_get_prec(c));
      mpfi_set(r, c);
    }
  }
  return 1;
}

// The entries' evaluation at an interval: a computation level, the copy of
// the interval below rur_at's mark, a frame for a raise of the copy itself.
bfi *eval_at(int *status, vec_bfi *result, const pol_bz *fz, const pol_bz *dz, const pol_bz *nz, const pol_bfi *fi,
             const pol_bfi *di, const pol_bfi *ni, int count, const bfi *interval, int bits, int prec_flag) {
  sarn_init_once();
  memory_push();
  sarn_thread_state *ts = &sarn_ts;
  // A raise jumps past the code that would have unwound the host depth, so it is saved here and
  // put back by hand.
  int own_host = ts->_sarn_host_depth;
  // Volatile, like st, because both change after setjmp and are read after a possible jump back.
  bfi *volatile copy = nullptr;
  volatile int st = 0;
  sarn_error_frame fr;
  if (setjmp(fr.jb) == 0) {
    sarn_error_install(&fr);
    bfi *c = (bfi *)sarn_heap_alloc(sizeof(bfi));
    mpfi_init2(c, mpfi_get_prec(interval));
    mpfi_set(c, interval);
    // Recorded before the evaluation starts, so the caller gets the copy even when rur_at fails;
    // it stays null only if making the copy raised.
    copy = c;
    st = rur_at(result, fz, dz, nz, fi, di, ni, count, c, bits, prec_flag);
    sarn_error_clear(&fr);
  } else {
    ts->_sarn_host_depth = own_host;
    st = 0;
  }
  *status = st;
  memory_pop();
  return copy;
}

}  // namespace

// Two passes: the first finds the largest degree, the second adds the terms into their slots, so
// 3t^2 and t^2 give 4 at index 2. Terms with a zero coefficient are skipped before their exponent
// is looked at. If the leading terms cancel, normalising trims the degree.
void pol_to_dup(dup_bz *out, const pol_bz *p) {
  int64_t deg = -1;
  for (int i = 0; i < p->nterms; i++) {
    const mon_bz *t = &p->terms[i];
    if (mpz_sgn(&t->co) == 0) continue;
    int e = term_degree(&t->exps);
    if (e < 0) raise_negative(e);
    if (e > deg) deg = e;
  }
  dense_zero(out, deg);
  for (int i = 0; i < p->nterms; i++) {
    const mon_bz *t = &p->terms[i];
    if (mpz_sgn(&t->co) != 0) mpz_add(&out->data[term_degree(&t->exps)], &out->data[term_degree(&t->exps)], &t->co);
  }
  dup_bz_normalize(out);
}

// Lowers *a to the smallest 2-adic valuation among the nonzero coefficients and leaves it alone if
// there are none, so successive calls on one variable gather a common minimum. It stops at the
// first coefficient that is not a finite point and returns 0; *a is then of no use.
int pol_bfi_exact(long *a, const pol_bfi *p) {
  mpz_t m;
  mpz_init(m);
  int exact = 1;
  for (int i = 0; i < p->nterms && exact; i++) {
    const bfi *c = &p->terms[i].co;
    if (!mpfr_number_p(&c->left) || !mpfr_equal_p(&c->left, &c->right)) {
      exact = 0;
    } else if (!mpfr_zero_p(&c->left)) {
      // The mantissa's trailing zeros depend on the precision, and adding their count to the
      // exponent removes that dependence: 12 gives 2 and 3/4 gives -2 at any precision.
      long v = (long)mpfr_get_z_2exp(m, &c->left) + (long)mpz_scan1(m, 0);
      if (v < *a) *a = v;
    }
  }
  mpz_clear(m);
  return exact;
}

// Multiplies every coefficient by 2^-a, reading left endpoints only. It relies on pol_bfi_exact
// having accepted p and on a being no larger than the valuation found there.
void pol_bfi_to_dup(dup_bz *out, const pol_bfi *p, long a) {
  int64_t deg = -1;
  for (int i = 0; i < p->nterms; i++) {
    const mon_bfi *t = &p->terms[i];
    if (!counts(&t->co)) continue;
    int e = term_degree(&t->exps);
    if (e < 0) raise_negative(e);
    if (e > deg) deg = e;
  }
  dense_zero(out, deg);
  mpz_t m;
  mpz_init(m);
  // A value above this many bits cannot be one heap block.
  const long most = (long)(8 * (SARN_HEAP_MAX - 64));
  for (int i = 0; i < p->nterms; i++) {
    const mon_bfi *t = &p->terms[i];
    if (!counts(&t->co)) continue;
    // For 3/4 at 53 bits the mantissa is 3 * 2^51 with exponent -53; with a = -2, s is -51 and the
    // right shift leaves 3.
    long s = (long)mpfr_get_z_2exp(m, &t->co.left) - a;
    if (s >= 0) {
      long size = (long)mpz_sizeinbase(m, 2);
      // Checked before the shift, so that a huge exponent becomes a raise and not an oversized
      // allocation.
      if (s > most - size) sarn_raise(SARN_ENOMEM, "a coefficient of 2^%ld", s + size);
      mpz_mul_2exp(m, m, (mp_bitcnt_t)s);
    } else {
      // Nothing is lost by truncation: as a is at most the valuation, the bits shifted out are all
      // zero.
      mpz_tdiv_q_2exp(m, m, (mp_bitcnt_t)(-s));
    }
    bz *o = &out->data[term_degree(&t->exps)];
    mpz_add(o, o, m);
  }
  mpz_clear(m);
  dup_bz_normalize(out);
}

// Packs the nonzero numerators into out and records where each went, -1 marking a zero one.
// Numerators t, 0, 5 give map 0, -1, 1 and two entries in out, so the solver never sees the zero
// polynomial. map must have room for count entries.
void numerators(bup_bz *out, int *map, const pol_bz *zs, const pol_bfi *is, long a, int count) {
  dup_bz g;
  vec_bz_init(&g);
  for (int i = 0; i < count; i++) {
    if (zs)
      pol_to_dup(&g, &zs[i]);
    else
      pol_bfi_to_dup(&g, &is[i], a);
    if (g.dim == 0) {
      map[i] = -1;
      continue;
    }
    int k = out->dim;
    bup_bz_resize(out, k + 1, 0);
    // The swap hands the coefficients over without copying them; g is refilled from scratch on the
    // next round.
    vec_bz_swap(&out->data[k], &g);
    map[i] = k;
  }
}

int rur_at(vec_bfi *result, const pol_bz *fz, const pol_bz *dz, const pol_bz *nz, const pol_bfi *fi, const pol_bfi *di,
           const pol_bfi *ni, int count, bfi *interval, int bits, int prec_flag) {
  if (count < 0) return 0;
  // Taken from malloc, not the paged heap, so neither restoring nor collecting the heap affects
  // it; it is freed once on the path common to success and failure.
  int *map = (int *)malloc(sizeof(int) * (size_t)(count > 0 ? count : 1));
  if (!map) return 0;
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  sarn_thread_state *ts = &sarn_ts;
  int own_host = ts->_sarn_host_depth;
  volatile int st = 0;
  sarn_error_frame fr;
  if (setjmp(fr.jb) == 0) {
    sarn_error_install(&fr);
    st = rur_at_body(result, map, fz, dz, nz, fi, di, ni, count, interval, bits, prec_flag);
    sarn_error_clear(&fr);
  } else {
    ts->_sarn_host_depth = own_host;
    st = 0;
  }
  free(map);
  if (st == 1) {
    // Registration has to precede the collection, which keeps only what is registered above the
    // mark. The interval is included because changing its precision may have given it new limbs
    // there.
    bfi_set_root(interval);
    vec_bfi_set_root(result);
    collecte_heap(h);
  } else {
    restore_heap(h);
  }
  unmark_heap(h);
  return st;
}

extern "C" {

bfi *jl_eval_rur_at_bfi(int *status, vec_bfi *result, const pol_bfi *f, const pol_bfi *d, const pol_bfi *nums,
                        int count, const bfi *interval, int bits) {
  return eval_at(status, result, nullptr, nullptr, nullptr, f, d, nums, count, interval, bits, 1);
}

bfi *jl_eval_bz_rur_at_bfi(int *status, vec_bfi *result, const pol_bz *f, const pol_bz *d, const pol_bz *nums,
                           int count, const bfi *interval, int bits, int, int prec_flag) {
  return eval_at(status, result, f, d, nums, nullptr, nullptr, nullptr, count, interval, bits, prec_flag);
}

int eval_bz_rur_all(vec_bfi *roots, vec_bfi *coords, const pol_bz *f, const pol_bz *d, const pol_bz *nums, int count,
                    int bits, int threads) {
  if (count < 0) return -1;
  sarn_init_once();
  memory_push();
  int *map = (int *)malloc(sizeof(int) * (size_t)(count > 0 ? count : 1));
  if (!map) {
    memory_pop();
    return -1;
  }
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  sarn_thread_state *ts = &sarn_ts;
  int own_host = ts->_sarn_host_depth;
  // Stays -1 until both vectors are completely filled, so an unsuccessful solve and a raise at any
  // point end in the same failure path below.
  volatile int n = -1;
  sarn_error_frame fr;
  if (setjmp(fr.jb) == 0) {
    sarn_error_install(&fr);
    dup_bz F, D;
    bup_bz L;
    vec_bz_init(&F);
    vec_bz_init(&D);
    bup_bz_init(&L);
    pol_to_dup(&F, f);
    pol_to_dup(&D, d);
    numerators(&L, map, nums, nullptr, 0, count);
    rur_real sol;
    rur_real_init(&sol);
    if (rur_real_solve(&sol, &F, &D, &L, nullptr, bits > 1 ? bits : 1, nullptr, threads) == 1) {
      int ns = sol.nsols;
      // Computed in 64 bits and checked before the cast to int further down, since solutions times
      // count can exceed an int.
      int64_t cells = (int64_t)ns * count;
      if (cells > sarn::max_slots<bfi>()) sarn_raise(SARN_ENOMEM, "%lld coordinates", (long long)cells);
      vec_bfi_resize(roots, ns, sarn::RUR_REAL_START_PREC);
      for (int i = 0; i < ns; i++) {
        mpfi_set_prec(&roots->data[i], mpfi_get_prec(&sol.roots.data[i]));
        mpfi_set(&roots->data[i], &sol.roots.data[i]);
      }
      vec_bfi_resize(coords, (int)cells, sarn::RUR_REAL_START_PREC);
      for (int i = 0; i < ns; i++)
        for (int j = 0; j < count; j++) {
          // Destination rows have count entries, but source rows hold only the nonzero numerators.
          // With map 0, -1, 1, coordinate 2 of solution 2 goes to index 2 * 3 + 2 = 8 and comes
          // from 2 * 2 + 1 = 5.
          bfi *o = &coords->data[(size_t)i * count + j];
          if (map[j] < 0) {
            mpfi_set_ui(o, 0);
          } else {
            const bfi *c = &sol.coordinates.data[(size_t)i * sol.nvars + map[j]];
            mpfi_set_prec(o, mpfi_get_prec(c));
            mpfi_set(o, c);
          }
        }
      n = ns;
    }
    sarn_error_clear(&fr);
  } else {
    ts->_sarn_host_depth = own_host;
    n = -1;
  }
  free(map);
  if (n >= 0) {
    // As in rur_at, the results are registered before the collection; on failure everything above
    // the mark is dropped instead. The mark is removed before memory_pop, undoing the setup in
    // reverse order.
    vec_bfi_set_root(roots);
    vec_bfi_set_root(coords);
    collecte_heap(h);
  } else {
    restore_heap(h);
  }
  unmark_heap(h);
  memory_pop();
  return n;
}

}  // extern "C"
