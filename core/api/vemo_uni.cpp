// The host entries over univariate integer polynomials: squarefree part,
// integer polynomial operations, isolation of all real roots or of those in
// an interval, isolation for interval coefficients, refinement, and the root
// and coefficient arrays handed to the host.
#include <stdlib.h>
#include <string.h>

#include "api/vemo_impl.h"
#include "poly/dup.h"
#include "poly/dup_bz.h"
#include "realroots/dsc_bfi.h"
#include "realroots/dsc_bfi_engine.h"
#include "realroots/dsc_bz.h"
#include "realroots/dsc_hyb.h"
#include "realroots/dsc_poly.h"
#include "realroots/dsc_refine.h"
#include "runtime/sarn_pool.h"
#include "types/dyad.h"

namespace {

// Operations of vemo_zx.
enum { ZX_GCD = 0, ZX_DIVEXACT = 1, ZX_MUL = 2, ZX_CONTENT = 3, ZX_PRIMITIVE = 4, ZX_DIVIDES = 5 };

// A host coefficient array being filled: its first `ready` integers are
// initialised (host mode).
struct host_coeffs {
  // The malloc'd array itself. host_coeffs_release frees it unless coeffs_hand_out pops the guard
  // first and passes ownership to the caller.
  mpz_ptr c;
  // Counts the initialised integers, so a raise in the middle of the fill clears exactly those and
  // leaves the raw slots after them alone.
  int ready;
  sarn_cleanup guard;
};

// Runs when a raise unwinds coeffs_hand_out. The integers were made between memory_suspend and
// memory_resume, so they have to be cleared under the same mode before the array is freed.
void host_coeffs_release(void *data) {
  host_coeffs *g = (host_coeffs *)data;
  memory_suspend();
  for (int i = 0; i < g->ready; i++) mpz_clear(&g->c[i]);
  memory_resume();
  free(g->c);
  g->c = nullptr;
}

// *out = a new host array of R's coefficients (one spare slot for the zero
// polynomial); returns R's degree.
int coeffs_hand_out(mpz_ptr *out, const vec_bz *R) {
  // A zero polynomial has dim 0. It still gets a one-slot array, whose slot stays uninitialised,
  // and the degree returned is -1.
  const int n = R->dim;
  host_coeffs g;
  g.c = (mpz_ptr)vemo_malloc((size_t)(n > 0 ? n : 1) * sizeof(__mpz_struct));
  if (!g.c) vemo_out_of_memory();
  // Must be zero before the guard is pushed, since the release function loops up to it.
  g.ready = 0;
  sarn_cleanup_push(&g.guard, host_coeffs_release, &g);
  memory_suspend();
  for (int i = 0; i < n; i++) {
    mpz_init(&g.c[i]);
    // Raised between the init and the copy: if mpz_set raises, integer i is already counted and
    // gets cleared.
    g.ready = i + 1;
    mpz_set(&g.c[i], &R->data[i]);
  }
  memory_resume();
  // The guard goes before the array is published through out, so the array never has two owners.
  sarn_cleanup_pop(&g.guard);
  *out = g.c;
  return n - 1;
}

// P = the host polynomial, normalised; returns its degree (-1 for zero).
int load(vec_bz *P, mpz_srcptr coeffs, int degree) {
  // A negative degree reads no coefficients and leaves P empty. Normalising drops zero top
  // coefficients, so 3, 5, 0 given with degree 2 loads as degree 1; callers must use the returned
  // degree, not the one passed in.
  vec_bz_init(P);
  if (degree >= 0) dsc_bz_set_z(P, coeffs, degree + 1, 0);
  return dup_bz_normalize(P);
}

// Isolated and exact roots sit in two separate stacks. Undecided cells are not counted here; the
// callers look at those themselves.
int live_roots(const dsc_result *R) {
  return (R->isolated.top - R->isolated.bottom) + (R->exact.top - R->exact.bottom);
}

// The live records of r that `keep` accepts moved to the front, in order;
// returns their count.  Every record stays inside the live range, so the
// guard still clears them all.
template <class Keep>
int compact(dsc_root *r, int n, Keep keep) {
  // w is both the number kept so far and the slot for the next one. With three records and the
  // first rejected, i = 1 swaps into slot 0 and i = 2 into slot 1, which leaves the rejected
  // record in slot 2. The predicate also receives w, so it can look at the last kept record, w -
  // 1.
  int w = 0;
  for (int i = 0; i < n; i++) {
    if (!keep(i, w)) continue;
    if (w != i) {
      // A swap, not a copy: the records own integers, so overwriting one would lose its integers
      // and leave two records sharing the other's.
      dsc_root t = r[w];
      r[w] = r[i];
      r[i] = t;
    }
    w++;
  }
  return w;
}

// The roots of R sorted and handed out; returns their count.
int hand_out_result(vemo_root_t **out, const dsc_result *R) {
  // The records are collected in a guarded array, sorted, and then written to the host's array. An
  // n of 0 takes the same path.
  vemo_dsc_roots dr;
  const int n = live_roots(R);
  vemo_dsc_roots_open(&dr, n);
  dr.live = dsc_result_roots(dr.roots, R);
  qsort(dr.roots, (size_t)n, sizeof(dsc_root), dsc_root_cmp);
  vemo_roots_hand_out(out, dr.roots, n);
  vemo_dsc_roots_close(&dr);
  return n;
}

// exact_depth has no counterpart set here; isolate_body passes it to the isolator as a separate
// argument. A thread count of zero or less selects SARN_NB_THREADS.
void map_options(dsc_options *d, const vemo_isolate_options_t *o) {
  dsc_options_default(d);
  d->threads = o->threads <= 0 ? SARN_NB_THREADS : o->threads;
  d->max_roots = o->max_roots;
  d->bits_prec = o->interval_prec;
  d->trunc_mode = o->mode;
  d->newton = o->newton;
  d->squarefree = o->squarefree;
}

// ----- bodies (run inside the entries' frames)

int squarefree_body(mpz_ptr *out, mpz_srcptr coeffs, int degree) {
  vec_bz P, R;
  if (load(&P, coeffs, degree) < 0) sarn_raise(SARN_EINPUT, "the zero polynomial");
  vec_bz_init(&R);
  dup_bz_squarefree_part(&R, &P);
  return coeffs_hand_out(out, &R);
}

// The result leaves by two routes: a polynomial through out with its degree in out_int, or, for
// ZX_DIVIDES, only a truth value in out_int with out left null. The return value is just the
// status.
int zx_body(int op, mpz_ptr *out, int *out_int, mpz_srcptr a, int da, mpz_srcptr b, int db) {
  vec_bz A, B, R;
  load(&A, a, da);
  const bool reads_b = op == ZX_GCD || op == ZX_DIVEXACT || op == ZX_MUL || op == ZX_DIVIDES;
  // For the operations with one operand B is loaded as zero, so the caller's b and db are never
  // looked at.
  load(&B, reads_b ? b : nullptr, reads_b ? db : -1);
  vec_bz_init(&R);
  switch (op) {
    case ZX_GCD:
      dup_bz_gcd(&R, &A, &B);
      break;
    case ZX_DIVEXACT:
      dup_bz_div(&R, &A, &B);
      break;
    case ZX_MUL:
      dup_bz_mul(&R, &A, &B);
      break;
    case ZX_CONTENT:
      // The content is returned as a constant polynomial, so it needs one coefficient slot to be
      // written into. Normalising removes that slot again when A is zero and its content is 0.
      vec_bz_resize(&R, 1, 0);
      dup_bz_content(&R.data[0], &A);
      dup_bz_normalize(&R);
      break;
    case ZX_PRIMITIVE:
      dup_bz_primitive_part(&R, &A);
      break;
    case ZX_DIVIDES:
      // A zero B divides only a zero A (dup_bz_divides refuses a zero
      // divisor).
      *out_int = B.dim == 0 ? A.dim == 0 : dup_bz_divides(&A, &B);
      return VEMO_OK;
    default:
      sarn_raise(SARN_EINPUT, "unknown operation");
  }
  // coeffs_hand_out derives the degree from dim, so zero top coefficients must be gone by now.
  dup_bz_normalize(&R);
  *out_int = coeffs_hand_out(out, &R);
  return VEMO_OK;
}

int isolate_body(vemo_root_t **out, mpz_srcptr coeffs, int degree, const vemo_isolate_options_t *o) {
  vec_bz P;
  const int d = load(&P, coeffs, degree);
  if (d < 0) sarn_raise(SARN_EINPUT, "the zero polynomial");
  // Tested after normalising: a positive degree from the caller may still hide a nonzero constant,
  // which has no roots. out stays null then.
  if (d == 0) return 0;
  dsc_options opt;
  map_options(&opt, o);
  dsc_result R;
  dsc_result_init(&R);
  // A zero return means some cells could not be decided. The whole call is refused then, rather
  // than handing out an incomplete list.
  if (dsc_hyb_isolate(&R, &P, nullptr, &opt, o->exact_depth) == 0)
    return vemo_refuse(VEMO_NOSOL, "vemo_isolate", "%d cells left undecided",
                       R.undecided.top - R.undecided.bottom);
  return hand_out_result(out, &R);
}

// Gives dsc_poly_clear the void pointer signature that sarn_cleanup_push expects.
void poly_release(void *data) { dsc_poly_clear((dsc_poly *)data); }

// The roots of the squarefree Q in [L/2^m, H/2^m].
int interval_bounded(vemo_root_t **out, const vec_bz *P, bz *L, bz *H, int m, const vemo_isolate_options_t *o) {
  // Isolates on Q, drops what lies outside the closed interval, then sorts and removes repeated
  // roots before handing out. A null o is accepted, and the branch below then sets the same values
  // as vemo_isolate_options_default.
  vec_bz Q;
  vec_bz_init(&Q);
  dsc_options opt;
  dsc_options_default(&opt);
  int D = 0;
  // The caller's squarefree flag is taken at its word and saves the computation of the squarefree
  // part.
  if (o && o->squarefree)
    vec_bz_set(&Q, P);
  else
    dup_bz_squarefree_part(&Q, P);
  if (o) {
    opt.bits_prec = o->interval_prec;
    opt.trunc_mode = o->mode;
    opt.threads = o->threads < 1 ? SARN_NB_THREADS : o->threads;
    opt.newton = o->newton;
    D = o->exact_depth;
  } else {
    opt.bits_prec = 0;
    opt.newton = 1;
    opt.threads = 1;
    opt.trunc_mode = 1;
  }
  // The caller's max_roots is not passed on by this entry. The squarefree flag is 1 whatever the
  // caller set, because Q has been reduced by now.
  opt.max_roots = 0;
  opt.squarefree = 1;
  dsc_result R;
  dsc_result_init(&R);
  if (dsc_hyb_isolate_interval(&R, &Q, L, H, m, &opt, D) == 0)
    return vemo_refuse(VEMO_NOSOL, "vemo_isolate_interval", "%d cells left undecided",
                       R.undecided.top - R.undecided.bottom);

  vemo_dsc_roots dr;
  const int n = live_roots(&R);
  vemo_dsc_roots_open(&dr, n);
  dr.live = dsc_result_roots(dr.roots, &R);
  dsc_poly img;
  sarn_cleanup img_guard;
  dsc_poly_init(&img, &Q);
  sarn_cleanup_push(&img_guard, poly_release, &img);
  dyad lo, hi;
  dyad_init(&lo);
  dyad_init(&hi);
  // L and H are numerators over 2^m, hence the exponent -m: L = 5 with m = 2 is 5/4.
  dyad_set_z_2exp(&lo, L, -m);
  dyad_set_z_2exp(&hi, H, -m);
  // Roots just outside the interval go; a kept one is narrowed to the side
  // of each end that holds it (onto the end when it is the root).
  int kept = compact(dr.roots, n, [&](int i, int) {
    // Both ends are closed: a root is dropped only when it compares below lo or above hi, so a
    // root equal to an end stays.
    if (dsc_root_vs(&dr.roots[i], &lo, &img, nullptr) < 0) return false;
    return dsc_root_vs(&dr.roots[i], &hi, &img, nullptr) <= 0;
  });
  // The image was guarded after the root records, so its guard is popped before theirs. Popping
  // does not clear it, hence the explicit clear.
  sarn_cleanup_pop(&img_guard);
  dsc_poly_clear(&img);
  // The next pass compares only neighbours, so equal roots must be adjacent. Sorting comes after
  // the comparisons with lo and hi because those may narrow the records.
  qsort(dr.roots, (size_t)kept, sizeof(dsc_root), dsc_root_cmp);
  // Each root is compared with the last one kept, so a run of equal roots leaves just its first.
  kept = compact(dr.roots, kept,
                 [&](int i, int w) { return w == 0 || dsc_root_cmp(&dr.roots[w - 1], &dr.roots[i]) != 0; });
  vemo_roots_hand_out(out, dr.roots, kept);
  vemo_dsc_roots_close(&dr);
  return kept;
}

// A negative k means no lower end and a negative l no upper end; lo or hi is then not read.
int interval_body(vemo_root_t **out, mpz_srcptr coeffs, int degree, mpz_srcptr lo, int k, mpz_srcptr hi, int l,
                  const vemo_isolate_options_t *o) {
  if (degree < 1) return 0;
  vec_bz P;
  const int d = load(&P, coeffs, degree);
  if (d < 0) sarn_raise(SARN_EINPUT, "the zero polynomial");
  if (d == 0) return 0;
  // Both ends are brought to one scale, m = max(k, l, 0). For lo = 1, k = 1 and hi = 7, l = 3, m
  // is 3 and the ends become L = 4 and H = 7, that is 4/8 and 7/8.
  const int m = (k > l ? k : l) > 0 ? (k > l ? k : l) : 0;
  bz L, H;
  mpz_init(&L);
  mpz_init(&H);
  if (k >= 0) mpz_mul_2exp(&L, lo, (mp_bitcnt_t)(m - k));
  if (l >= 0) mpz_mul_2exp(&H, hi, (mp_bitcnt_t)(m - l));
  if (k < 0 || l < 0) {
    // Unbounded sides end at the root bound (every real root lies in
    // (-2^e, 2^e)); one that would not pass the other end stops 2^-m
    // beyond it.
    const int e = dsc_bz_root_bound_2exp(&P);
    bz far;
    mpz_init(&far);
    mpz_set_ui(&far, 1);
    // This is 2^e written at the scale 2^-m: e = 3 and m = 2 give 32, which stands for 32/4 = 8.
    mpz_mul_2exp(&far, &far, (mp_bitcnt_t)e + (mp_bitcnt_t)m);
    if (k < 0) {
      mpz_neg(&L, &far);
      // With far = 32 and H = -40, -far would lie above H, so L becomes -41 and the interval stays
      // nonempty. When both sides are unbounded neither comparison runs and the interval is [-far,
      // far].
      if (l >= 0 && mpz_cmp(&L, &H) >= 0) mpz_sub_ui(&L, &H, 1);
    }
    if (l < 0) {
      mpz_set(&H, &far);
      if (k >= 0 && mpz_cmp(&H, &L) <= 0) mpz_add_ui(&H, &L, 1);
    }
  }
  return interval_bounded(out, &P, &L, &H, m, o);
}

// The far end q + c 2^p (at the scale 2^-m) of an unbounded side, p the
// positive-root bound of P framed on [q, q + c]; false when there is none.
bool bfi_far_bound(bz *end, const vec_bfi *P, const bz *q, int c, int m) {
  // c is 1 to look upwards from q and -1 to look downwards. Framing on a unit step from q turns
  // the roots on that side into positive ones, so a single positive-root bound serves both
  // directions.
  bz a, b;
  mpz_init(&a);
  mpz_init(&b);
  mpz_set(&a, q);
  mpz_set_si(&b, c);
  mpz_mul_2exp(&b, &b, (mp_bitcnt_t)m);
  mpz_add(&b, &b, q);
  vec_bfi F;
  dsc_bfi_frame_interval(&F, P, &a, &b, m);
  const int p = dsc_bfi_root_bound_pos(&F);
  if (p == DSC_NO_ROOT_BOUND) return false;
  // For q = 12, m = 2, c = 1 and p = 3 the end is 8 * 4 + 12 = 44, that is 3 + 8 = 11. When no
  // bound exists the function has already returned and end is unchanged.
  mpz_set_si(end, c);
  mpz_mul_2exp(end, end, (mp_bitcnt_t)p + (mp_bitcnt_t)m);
  mpz_add(end, end, q);
  return true;
}

// x = (L 2^j + W c) / 2^(m + j) for the point c/2^j of [0, 1].
void map_back(dyad *x, const bz *L, const bz *W, int m) {
  // Carries a point of the unit frame back to the host's interval. With L = 4, W = 8, m = 2 (the
  // interval [1, 3]) and x = 1/4, j is 2 and t = 4 * 4 + 8 * 1 = 24, so x becomes 24/2^4 = 3/2.
  bz t;
  mpz_init(&t);
  int j = -x->e;
  if (j > 0) {
    mpz_mul_2exp(&t, L, (mp_bitcnt_t)j);
    mpz_addmul(&t, W, x->m);
  } else {
    // Here x is an integer, so no extra scale is needed: x = 1 gives W + L, the upper end, still
    // over 2^m.
    mpz_mul_2exp(&t, x->m, (mp_bitcnt_t)(-j));
    mpz_mul(&t, &t, W);
    mpz_add(&t, &t, L);
    j = 0;
  }
  dyad_set_z_2exp(x, &t, -(m + j));
}

int bfi_interval_body(vemo_root_t **out, int *undecided, mpfi_srcptr coeffs, int degree, mpz_srcptr lo, int k,
                      mpz_srcptr hi, int l) {
  if (degree < 1) return 0;
  // If the leading interval may be zero, the degree itself is uncertain, and so is the number of
  // roots.
  if (mpfi_has_zero(&coeffs[degree]) > 0 || mpfi_nan_p(&coeffs[degree]))
    return vemo_refuse(VEMO_NOSOL, "vemo_isolate_bfi_interval", "the leading coefficient interval holds 0");
  mpfr_prec_t wp = 0;
  for (int i = 0; i <= degree; i++)
    if (mpfi_get_prec(&coeffs[i]) > wp) wp = mpfi_get_prec(&coeffs[i]);
  // At least 64 bits more than the widest input, so 53-bit coefficients give 117. Copying them
  // into P therefore does not widen any interval.
  wp += 64;
  vec_bfi P;
  vec_bfi_init3(&P, degree + 1, (int)wp);
  for (int i = 0; i <= degree; i++) mpfi_set(&P.data[i], &coeffs[i]);

  const int m = (k > l ? k : l) > 0 ? (k > l ? k : l) : 0;
  bz L, H, zero;
  mpz_init(&L);
  mpz_init(&H);
  mpz_init(&zero);
  if (k >= 0) mpz_mul_2exp(&L, lo, (mp_bitcnt_t)(m - k));
  if (l >= 0) mpz_mul_2exp(&H, hi, (mp_bitcnt_t)(m - l));
  const char *far_failed = nullptr;
  // The search starts from the other end when that one is given, and from 0 otherwise. With both
  // sides open each starts from 0, and the second is not tried once the first has failed.
  if (k < 0 && !bfi_far_bound(&L, &P, l >= 0 ? &H : &zero, -1, m)) far_failed = "below";
  if (!far_failed && l < 0 && !bfi_far_bound(&H, &P, k >= 0 ? &L : &zero, 1, m)) far_failed = "above";
  if (far_failed)
    return vemo_refuse(VEMO_NOSOL, "vemo_isolate_bfi_interval", "no bound of the roots %s the interval", far_failed);

  bz W;
  mpz_init(&W);
  mpz_sub(&W, &H, &L);
  // An empty, reversed or single-point interval has no open cell to search. The count of undecided
  // cells keeps the 0 set by the entry.
  if (mpz_sgn(&W) <= 0) return 0;
  vec_bfi F;
  // Maps [L, H] over 2^m onto [0, 1]. Everything up to map_back is in these unit coordinates.
  dsc_bfi_frame_interval(&F, &P, &L, &H, m);
  dsc_options opt;
  dsc_options_default(&opt);
  opt.threads = 1;
  opt.trunc_mode = 0;
  opt.exclusion = 0;
  opt.start_prec = 0;
  dsc_result R;
  dsc_result_init(&R);
  // Undecided cells are no refusal here, unlike in the integer entries: their number goes back to
  // the caller beside the roots that were found.
  dsc_bfi_isolate_cell(&R, &F, nullptr, 0, &opt);
  *undecided = R.undecided.top - R.undecided.bottom;

  vemo_dsc_roots dr;
  const int n = live_roots(&R);
  vemo_dsc_roots_open(&dr, n);
  dr.live = dsc_result_roots(dr.roots, &R);
  qsort(dr.roots, (size_t)n, sizeof(dsc_root), dsc_root_cmp);
  // Exact roots on the frame's ends, or outside it, belong to no open cell
  // of the host's interval.
  dyad one;
  dyad_init(&one);
  dyad_set_si(&one, 1);
  const int kept = compact(dr.roots, n, [&](int i, int) {
    const dsc_root *r = &dr.roots[i];
    // Only exact records are tested against the ends; an isolating interval is kept as it is.
    if (!r->exact) return true;
    return mpz_sgn(r->lo.m) > 0 && dyad_cmp(&r->lo, &one) < 0;
  });
  // The map is increasing because W is positive, so the order from the sort still holds. Only the
  // kept records are mapped, as the others are not handed out.
  for (int i = 0; i < kept; i++) {
    map_back(&dr.roots[i].lo, &L, &W, m);
    map_back(&dr.roots[i].hi, &L, &W, m);
  }
  vemo_roots_hand_out(out, dr.roots, kept);
  vemo_dsc_roots_close(&dr);
  return kept;
}

// Rebuilds internal records from the host's roots, refines them, and writes the new ends back into
// the same host integers. The array is changed in place and stays the caller's.
int refine_body(vemo_root_t *roots, int n, mpz_srcptr coeffs, int degree, int bits, int threads, int squarefree) {
  if (bits <= 0 || degree <= 0 || n <= 0) return 1;
  vec_bz P, Q;
  if (load(&P, coeffs, degree) < 0) sarn_raise(SARN_EINPUT, "the zero polynomial");
  vec_bz_init(&Q);
  if (squarefree)
    vec_bz_set(&Q, &P);
  else
    dup_bz_squarefree_part(&Q, &P);
  vemo_dsc_roots dr;
  vemo_dsc_roots_open(&dr, n);
  for (int i = 0; i < n; i++) {
    dyad_init(&dr.roots[i].lo);
    dyad_init(&dr.roots[i].hi);
    // Raised only once both ends are initialised, so a raise during the loop never clears an
    // uninitialised dyad.
    dr.live = i + 1;
    dyad_set_z_2exp(&dr.roots[i].lo, roots[i].a, -roots[i].k);
    dyad_set_z_2exp(&dr.roots[i].hi, roots[i].b, -roots[i].l);
    // Exactness is worked out again from the ends: numerator and exponent must both agree.
    dr.roots[i].exact = mpz_cmp(roots[i].a, roots[i].b) == 0 && roots[i].k == roots[i].l;
  }
  const int ok = dsc_refine_roots(dr.roots, n, &Q, bits, threads <= 0 ? SARN_NB_THREADS : threads, nullptr);
  // The caller's integers are written in host mode, where the caller's
  // memory lives.
  memory_suspend();
  // The ends are written back whatever ok says, so a return of 0 from here can still leave changed
  // intervals in the array.
  for (int i = 0; i < n; i++) {
    const dyad *ends[2] = {&dr.roots[i].lo, &dr.roots[i].hi};
    mpz_ptr nums[2] = {roots[i].a, roots[i].b};
    int *exps[2] = {&roots[i].k, &roots[i].l};
    for (int s = 0; s < 2; s++) {
      if (ends[s]->e < 0) {
        mpz_set(nums[s], ends[s]->m);
        *exps[s] = -ends[s]->e;
      } else {
        // A nonnegative exponent is folded into the numerator so that the host's exponent is never
        // negative: m = 3 with e = 2 is stored as 12/2^0.
        mpz_mul_2exp(nums[s], ends[s]->m, (mp_bitcnt_t)ends[s]->e);
        *exps[s] = 0;
      }
    }
  }
  memory_resume();
  vemo_dsc_roots_close(&dr);
  return ok ? 1 : 0;
}

}  // namespace

extern "C" {

void vemo_isolate_options_default(vemo_isolate_options_t *o) {
  o->threads = 1;
  o->max_roots = 0;
  o->exact_depth = 0;
  o->interval_prec = 0;
  o->mode = 1;
  o->newton = 1;
  o->squarefree = 0;
}

int vemo_squarefree_part(mpz_ptr *out, mpz_srcptr coeffs, int degree) {
  // Cleared before the first check, so a refusal on any path below leaves the caller with null and
  // not a stale pointer.
  if (out) *out = nullptr;
  sarn_init_once();
  if (!out) return vemo_refuse(VEMO_BADINPUT, "vemo_squarefree_part", "null output pointer");
  if (degree < 0) return vemo_refuse(VEMO_NOSOL, "vemo_squarefree_part", "negative degree");
  if (vemo_check_uni("vemo_squarefree_part", coeffs, degree) != VEMO_OK) return VEMO_BADINPUT;
  volatile int rc;
  VEMO_FRAME(rc, squarefree_body(out, coeffs, degree), code);
  if (rc < 0) *out = nullptr;
  return rc;
}

// Expects the degree returned with the array. For the zero polynomial that is -1, so the loop
// clears nothing, which matches its uninitialised spare slot, and only the block is freed.
void vemo_roots_clear_coeffs(mpz_ptr coeffs, int degree) {
  if (!coeffs) return;
  sarn_init_once();
  memory_push();
  memory_suspend();
  for (int i = 0; i <= degree; i++) mpz_clear(&coeffs[i]);
  memory_resume();
  free(coeffs);
  memory_pop();
}

int vemo_zx(int op, mpz_ptr *out, int *out_int, mpz_srcptr a, int da, mpz_srcptr b, int db) {
  if (out) *out = nullptr;
  if (out_int) *out_int = -1;
  sarn_init_once();
  // ZX_DIVIDES produces no polynomial, so it alone may be called with a null out.
  if (!out_int || (!out && op != ZX_DIVIDES))
    return vemo_refuse(VEMO_BADINPUT, "vemo_zx", "null output pointer");
  if (vemo_check_uni("vemo_zx", a, da) != VEMO_OK) return VEMO_BADINPUT;
  // Has to list the same operations as zx_body, so that b is checked exactly when it will be
  // loaded.
  const bool reads_b = op == ZX_GCD || op == ZX_DIVEXACT || op == ZX_MUL || op == ZX_DIVIDES;
  if (reads_b && vemo_check_uni("vemo_zx", b, db) != VEMO_OK) return VEMO_BADINPUT;
  volatile int rc;
  VEMO_FRAME(rc, zx_body(op, out, out_int, a, da, b, db), code);
  if (rc < 0) {
    if (out) *out = nullptr;
    *out_int = -1;
  }
  return rc;
}

int vemo_isolate(vemo_root_t **out, mpz_srcptr coeffs, int degree, const vemo_isolate_options_t *options) {
  if (out) *out = nullptr;
  sarn_init_once();
  if (!out) return vemo_refuse(VEMO_BADINPUT, "vemo_isolate", "null output pointer");
  // Returned before the coefficients are checked, so a null array is accepted for degree 0 or
  // less. The zero polynomial is refused only when it comes with a positive degree.
  if (degree <= 0) return 0;
  if (vemo_check_uni("vemo_isolate", coeffs, degree) != VEMO_OK) return VEMO_BADINPUT;
  vemo_isolate_options_t opts;
  if (options)
    opts = *options;
  else
    vemo_isolate_options_default(&opts);
  volatile int rc;
  VEMO_FRAME(rc, isolate_body(out, coeffs, degree, &opts), code);
  if (rc < 0) *out = nullptr;
  return rc;
}

int vemo_isolate_interval(vemo_root_t **out, mpz_srcptr coeffs, int degree, mpz_srcptr lo, int k, mpz_srcptr hi,
                          int l, const vemo_isolate_options_t *options) {
  if (out) *out = nullptr;
  sarn_init_once();
  if (!out) return vemo_refuse(VEMO_BADINPUT, "vemo_isolate_interval", "null output pointer");
  if (degree < 1) return 0;
  if (vemo_check_uni("vemo_isolate_interval", coeffs, degree) != VEMO_OK) return VEMO_BADINPUT;
  // An end is required only when its exponent is nonnegative; with a negative one the pointer may
  // be null.
  if ((k >= 0 && !lo) || (l >= 0 && !hi))
    return vemo_refuse(VEMO_BADINPUT, "vemo_isolate_interval", "null interval end");
  volatile int rc;
  // options may still be null here, unlike in vemo_isolate, which fills in defaults first.
  // interval_bounded handles that case.
  VEMO_FRAME(rc, interval_body(out, coeffs, degree, lo, k, hi, l, options), code);
  if (rc < 0) *out = nullptr;
  return rc;
}

int vemo_isolate_bfi_interval(vemo_root_t **out, int *undecided, mpfi_srcptr coeffs, int degree, mpz_srcptr lo,
                              int k, mpz_srcptr hi, int l) {
  if (out) *out = nullptr;
  if (undecided) *undecided = 0;
  sarn_init_once();
  if (!out || !undecided) return vemo_refuse(VEMO_BADINPUT, "vemo_isolate_bfi_interval", "null output pointer");
  if (degree < 1) return 0;
  if (!coeffs) return vemo_refuse(VEMO_BADINPUT, "vemo_isolate_bfi_interval", "null coefficient array");
  if ((k >= 0 && !lo) || (l >= 0 && !hi))
    return vemo_refuse(VEMO_BADINPUT, "vemo_isolate_bfi_interval", "null interval end");
  volatile int rc;
  VEMO_FRAME(rc, bfi_interval_body(out, undecided, coeffs, degree, lo, k, hi, l), code);
  if (rc < 0) *out = nullptr;
  return rc;
}

// Returns 1 for success or nothing to do and 0 for failure, not the negative codes of the other
// entries; hence the 0 given to the frame.
int vemo_refine(vemo_root_t *roots, int n, mpz_srcptr coeffs, int degree, int bits, int threads, int squarefree) {
  sarn_init_once();
  if (bits <= 0 || degree <= 0 || n <= 0) return 1;
  if (!roots) {
    vemo_refuse(VEMO_BADINPUT, "vemo_refine", "null root array");
    return 0;
  }
  if (vemo_check_uni("vemo_refine", coeffs, degree) != VEMO_OK) return 0;
  volatile int rc;
  VEMO_FRAME(rc, refine_body(roots, n, coeffs, degree, bits, threads, squarefree), 0);
  return rc;
}

vemo_root_t *vemo_roots_new(int n) {
  if (n < 0) return nullptr;
  sarn_init_once();
  // With n = 0 one slot is still allocated, so null always means a negative n or a failed
  // allocation.
  vemo_root_t *r = (vemo_root_t *)vemo_malloc((size_t)(n > 0 ? n : 1) * sizeof(vemo_root_t));
  if (!r) return nullptr;
  // Host mode inside a computation (a host's vemo_gmp_alloc_push), malloc
  // outside one.
  memory_suspend();
  for (int i = 0; i < n; i++) {
    mpz_init(r[i].a);
    mpz_init(r[i].b);
    r[i].k = r[i].l = 0;
  }
  memory_resume();
  return r;
}

// Copies into integers that must already be initialised, as vemo_roots_new leaves them. The index
// is not checked against the array's length.
void vemo_roots_set(vemo_root_t *roots, int i, mpz_srcptr a, int k, mpz_srcptr b, int l) {
  memory_suspend();
  mpz_set(roots[i].a, a);
  mpz_set(roots[i].b, b);
  memory_resume();
  roots[i].k = k;
  roots[i].l = l;
}

// n must be the count the array was made with, since each slot below it is cleared. An array made
// for 0 roots still has its block freed here.
void vemo_roots_clear(vemo_root_t *roots, int n) {
  if (!roots) return;
  sarn_init_once();
  memory_push();
  memory_suspend();
  for (int i = 0; i < n; i++) {
    mpz_clear(roots[i].a);
    mpz_clear(roots[i].b);
  }
  memory_resume();
  free(roots);
  memory_pop();
}

}  // extern "C"
