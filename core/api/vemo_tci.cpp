// The host entries of plane curves: the crossings of a curve with vertical
// (and horizontal) lines, on a double range or between two dyadic
// abscissas, and the certified tracking of its arcs, with their handles.
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "api/vemo_impl.h"
#include "bivariate/tci.h"
#include "bivariate/trk.h"
#include "poly/bup_bz.h"
#include "poly/dup_bz.h"
#include "types/dyad.h"

namespace {

// The dyadic numbers of a tracking call before the arcs': the window (4),
// the step and the tolerance.
enum { TRACK_HEAD = 6, TRACK_PER_FORBIDDEN = 2, TRACK_PER_ARC = 7, TRACK_INTS_PER_ARC = 3 };

// Frees what a view holds and empties it.
void view_free(vemo_tci_view_t *v) {
  // Each row's length comes from ny, so both arrays must exist before the rows can go.
  // tci_copy_out fills ny ahead of y for this reason: a view dropped halfway still has its row
  // lengths.
  if (v->y && v->ny)
    for (int i = 0; i < v->nlines; i++) vemo_bfi_array_free(v->y[i], v->ny[i]);
  free(v->y);
  free(v->ny);
  free(v->below);
  vemo_bfi_array_free(v->x, v->nlines);
  // Zeroing sets nlines to 0 as well, so line_of refuses every index of an emptied view.
  memset(v, 0, sizeof *v);
}

// Ties a view to a cleanup record. It lives on the stack of tci_copy_out, so the record must be
// popped before that function returns.
struct view_guard {
  vemo_tci_view_t *v;
  sarn_cleanup guard;
};

void view_release(void *data) { view_free(((view_guard *)data)->v); }

// At least one element is requested, so n = 0 still yields a real block. Callers index the result
// without testing it and so rely on vemo_out_of_memory not returning.
template <class T>
T *host_array(int n) {
  T *a = (T *)vemo_calloc((size_t)(n > 0 ? n : 1), sizeof(T));
  if (!a) vemo_out_of_memory();
  return a;
}

// The slices of t copied into the empty view v (host mode); a raise leaves
// v empty.
void tci_copy_out(vemo_tci_view_t *v, const tci *t) {
  // The guard goes up before the first allocation, and nlines is set before the arrays because
  // view_free loops up to it.
  view_guard g;
  g.v = v;
  sarn_cleanup_push(&g.guard, view_release, &g);
  const int n = t->count;
  v->nlines = n;
  v->ny = host_array<int>(n);
  for (int i = 0; i < n; i++) v->ny[i] = t->ordinates[i].dim;
  v->below = host_array<int>(n);
  // A null t->below is stored as 0 for every line, so the accessor never has to test for a missing
  // array.
  for (int i = 0; i < n; i++) v->below[i] = t->below ? t->below[i] : 0;
  v->y = host_array<__mpfi_struct *>(n);
  for (int i = 0; i < n; i++) v->y[i] = vemo_bfi_hand_out(t->ordinates[i].data, t->ordinates[i].dim);
  v->x = vemo_bfi_hand_out(t->abscissas.data, n);
  // Popping does not run the release: the filled view now belongs to the handle and is freed with
  // it.
  sarn_cleanup_pop(&g.guard);
}

struct curve {
  int nterms;
  const int *exps;
  mpz_srcptr const *coeffs;
};

// Solves twice with one routine: the curve itself fills views[0], and its transpose, with the two
// ranges swapped, fills views[1]. For x in 0..2 and y in -1..1 the second call gets lines over
// -1..1 and the window 0..2. When the y window is infinite or empty, views[1] keeps zero lines and
// the result is that of the first pass. If the second pass fails, views[0] stays filled although
// the status is an error.
int points_body(vemo_tci_t *h, const curve *c, double y_lo, double y_hi, double x_lo, double x_hi, int lines, int bits,
                int threads) {
  bup_bz P;
  vemo_load_biv(&P, c->nterms, c->exps, c->coeffs);
  tci t;
  tci_init(&t);
  int r = tci_points(&t, &P, x_lo, x_hi, y_lo, y_hi, lines, bits, threads);
  // The copy has to come before tci_clear, since t holds the slices being read.
  if (r == VEMO_OK) tci_copy_out(&h->views[0], &t);
  tci_clear(&t);
  // The horizontal lines need a bounded window of y to lie in.
  if (r == VEMO_OK && isfinite(y_lo) && isfinite(y_hi) && y_lo < y_hi) {
    // Swapping the variables turns horizontal lines of the curve into vertical lines of T. In
    // views[1], therefore, the x entries are heights of the lines and the y entries are abscissas
    // of the curve's crossings.
    bup_bz T;
    bup_bz_init(&T);
    bup_bz_transpose(&T, &P);
    tci_init(&t);
    r = tci_points(&t, &T, y_lo, y_hi, x_lo, x_hi, lines, bits, threads);
    if (r == VEMO_OK) tci_copy_out(&h->views[1], &t);
    tci_clear(&t);
  }
  return r;
}

// q = m 2^e.
void set_q_2exp(mpq_t q, mpz_srcptr m, int e) {
  mpq_set_z(q, m);
  // With m = 3, e = 2 gives 12 and e = -2 gives 3/4. The exponent is widened before negation
  // because -INT_MIN does not fit an int.
  if (e >= 0)
    mpq_mul_2exp(q, q, (mp_bitcnt_t)e);
  else
    mpq_div_2exp(q, q, (mp_bitcnt_t)(-(int64_t)e));
}

// The end abscissas enter as exact rationals, with no rounding to double as in points_body. Only
// views[0] is filled; views[1] stays at zero lines.
int columns_body(vemo_tci_t *h, const curve *c, mpz_srcptr m0, int e0, mpz_srcptr m1, int e1, double y_lo, double y_hi,
                 int lines, int bits, int squarefree, int threads) {
  bup_bz P;
  vemo_load_biv(&P, c->nterms, c->exps, c->coeffs);
  mpq_t x0, x1;
  mpq_init(x0);
  mpq_init(x1);
  set_q_2exp(x0, m0, e0);
  set_q_2exp(x1, m1, e1);
  tci t;
  tci_init(&t);
  const int r = tci_points_q(&t, &P, x0, x1, y_lo, y_hi, lines, bits, 1, squarefree, threads);
  if (r == VEMO_OK) tci_copy_out(&h->views[0], &t);
  tci_clear(&t);
  return r;
}

// The zeroed handle starts with two empty views, so it can be queried or freed even if no
// computation follows. Status is written here only on failure; otherwise tci_done writes it.
vemo_tci_t *tci_new(const char *entry, int *status) {
  vemo_tci_t *h = (vemo_tci_t *)vemo_calloc(1, sizeof(vemo_tci_t));
  if (!h) {
    vemo_refuse(VEMO_NOMEM, entry, "out of memory");
    if (status) *status = VEMO_NOMEM;
  }
  return h;
}

// Refused input also ends here, so the host gets a handle carrying the error code and still has to
// free it.
vemo_tci_t *tci_done(vemo_tci_t *h, int st, int *status) {
  h->status = st;
  if (status) *status = st;
  return h;
}

const vemo_tci_view_t *view_of(const vemo_tci_t *h, int v) { return h && (v == 0 || v == 1) ? &h->views[v] : nullptr; }

// The common bounds test of the per-line accessors: a null handle, a bad view number and an index
// outside 0..nlines-1 all come back as null.
const vemo_tci_view_t *line_of(const vemo_tci_t *h, int v, int i) {
  const vemo_tci_view_t *w = view_of(h, v);
  return w && i >= 0 && i < w->nlines ? w : nullptr;
}

// dm[k] and de[k] together give the number dm[k] 2^de[k]. The order is the head, then two numbers
// per forbidden interval, then seven per arc; ints holds three entries per arc. With 2 intervals
// and 3 arcs there are 6 + 4 + 21 = 31 numbers, and arc 1 starts at 10 + 7 = 17.
struct track_input {
  curve c;
  mpz_srcptr const *crit;
  int crit_len;
  mpz_srcptr const *dm;
  const int *de;
  const int *ints;
  int nforbidden, narcs, max_steps, threads;
};

// Clears the dyads of the first `live` arc records.
struct arcs_guard {
  trk_arc_rec *arcs;
  int live;
  sarn_cleanup guard;
};

void arcs_dyads_clear(void *data) {
  arcs_guard *g = (arcs_guard *)data;
  for (int i = 0; i < g->live; i++) {
    trk_arc_rec *a = &g->arcs[i];
    dyad *d[TRACK_PER_ARC] = {&a->x,         &a->y_lo,        &a->y_hi,       &a->target_lo,
                              &a->target_hi, &a->target_y_lo, &a->target_y_hi};
    for (dyad *z : d) dyad_clear(z);
  }
  // Resetting the count makes a second call do nothing.
  g->live = 0;
}

int track_body(vemo_track_t *h, const track_input *in) {
  bup_bz P;
  vemo_load_biv(&P, in->c.nterms, in->c.exps, in->c.coeffs);
  dup_bz crit;
  vemo_load_dup(&crit, in->crit, in->crit_len);
  const int nd = TRACK_HEAD + TRACK_PER_FORBIDDEN * in->nforbidden;
  dyad *D = (dyad *)sarn_heap_alloc(sizeof(dyad) * (size_t)nd);
  for (int i = 0; i < nd; i++) {
    dyad_init(&D[i]);
    dyad_set_z_2exp(&D[i], in->dm[i], in->de[i]);
  }
  // The extra slot keeps the size above zero when there are no forbidden intervals. Entries 2k and
  // 2k + 1 point at the ends of interval k inside D, so D must outlive the call to tci_track.
  const dyad **forb = (const dyad **)sarn_heap_alloc(sizeof(dyad *) * (size_t)(2 * in->nforbidden + 1));
  for (int k = 0; k < 2 * in->nforbidden; k++) forb[k] = &D[TRACK_HEAD + k];
  arcs_guard g;
  g.arcs = (trk_arc_rec *)sarn_heap_alloc(sizeof(trk_arc_rec) * (size_t)(in->narcs > 0 ? in->narcs : 1));
  // Zeroed records give null array pointers and zero counts until the engine writes them.
  memset(g.arcs, 0, sizeof(trk_arc_rec) * (size_t)in->narcs);
  g.live = 0;
  sarn_cleanup_push(&g.guard, arcs_dyads_clear, &g);
  for (int i = 0; i < in->narcs; i++) {
    trk_arc_rec *a = &g.arcs[i];
    dyad *d[TRACK_PER_ARC] = {&a->x,         &a->y_lo,        &a->y_hi,       &a->target_lo,
                              &a->target_hi, &a->target_y_lo, &a->target_y_hi};
    for (dyad *z : d) dyad_init(z);
    // Counted once its seven dyads are initialised and before they are set, so a raise while
    // setting them clears this arc too, and never touches the records after it.
    g.live = i + 1;
    const int base = nd + TRACK_PER_ARC * i;
    for (int k = 0; k < TRACK_PER_ARC; k++) dyad_set_z_2exp(d[k], in->dm[base + k], in->de[base + k]);
    a->direction = in->ints[TRACK_INTS_PER_ARC * i];
    a->mode = in->ints[TRACK_INTS_PER_ARC * i + 1];
    a->end_mode = in->ints[TRACK_INTS_PER_ARC * i + 2];
  }
  const int r =
      tci_track(g.arcs, in->narcs, &P, &crit, D, &D[4], &D[5], in->nforbidden, forb, in->max_steps, in->threads);
  // The engine's malloc'd arrays pass to the handle, whatever the result.
  for (int i = 0; i < in->narcs; i++) {
    trk_arc_rec *a = &g.arcs[i];
    vemo_track_arc_t *o = &h->arcs[i];
    o->direction = a->direction;
    o->mode = a->mode;
    o->end_mode = a->end_mode;
    o->npoints = a->npoints;
    o->status = a->status;
    o->xs = a->xs;
    o->ys = a->ys;
    o->steps = a->steps;
    o->last_bytes = a->last_bytes;
    o->last_size = a->last_size;
    o->last_sign = a->last_sign;
    o->last_exponent = a->last_exponent;
    // Nulling the record's pointers leaves the handle as the only owner of the arrays, which
    // vemo_tci_track_free releases.
    a->xs = a->ys = nullptr;
    a->last_bytes = nullptr;
  }
  // The pop only removes the record, so the dyads are cleared by hand right after it.
  sarn_cleanup_pop(&g.guard);
  arcs_dyads_clear(&g);
  for (int i = 0; i < nd; i++) dyad_clear(&D[i]);
  return r;
}

}  // namespace

extern "C" {

vemo_tci_t *vemo_tci_points(int nterms, const int *exps, mpz_srcptr const *coeffs, double y_lo, double y_hi,
                            double x_lo, double x_hi, int lines, int bits, int threads, int *status) {
  static const char entry[] = "vemo_tci_points";
  sarn_init_once();
  vemo_tci_t *h = tci_new(entry, status);
  if (!h) return nullptr;
  int st = vemo_check_biv(entry, nterms, exps, coeffs);
  // Only the abscissas must be finite. An infinite y bound is allowed and merely skips the
  // horizontal lines; a NaN abscissa fails the test as well.
  if (st == VEMO_OK && !(isfinite(x_lo) && isfinite(x_hi)))
    st = vemo_refuse(VEMO_BADINPUT, entry, "the abscissas %g and %g are not both finite", x_lo, x_hi);
  if (st != VEMO_OK) return tci_done(h, st, status);
  const curve c = {nterms, exps, coeffs};
  volatile int rc;
  // A raise inside the body becomes its code in rc. The handle was allocated outside the frame, so
  // it is still returned with that status.
  VEMO_FRAME(rc, points_body(h, &c, y_lo, y_hi, x_lo, x_hi, lines, bits, threads), code);
  return tci_done(h, rc, status);
}

vemo_tci_t *vemo_tci_columns(int nterms, const int *exps, mpz_srcptr const *coeffs, mpz_srcptr m0, int e0,
                             mpz_srcptr m1, int e1, double y_lo, double y_hi, int lines, int bits, int squarefree,
                             int threads, int *status) {
  static const char entry[] = "vemo_tci_columns";
  sarn_init_once();
  vemo_tci_t *h = tci_new(entry, status);
  if (!h) return nullptr;
  int st = vemo_check_biv(entry, nterms, exps, coeffs);
  if (st == VEMO_OK && (!m0 || !m1)) st = vemo_refuse(VEMO_BADINPUT, entry, "null abscissa");
  if (st != VEMO_OK) return tci_done(h, st, status);
  const curve c = {nterms, exps, coeffs};
  volatile int rc;
  VEMO_FRAME(rc, columns_body(h, &c, m0, e0, m1, e1, y_lo, y_hi, lines, bits, squarefree, threads), code);
  return tci_done(h, rc, status);
}

int vemo_tci_nb(const vemo_tci_t *h, int v) {
  const vemo_tci_view_t *w = view_of(h, v);
  return w ? w->nlines : VEMO_BADINPUT;
}

// The pointer leads into the handle's own interval, not to a copy, and dies with vemo_tci_free. A
// nonzero hi picks the right end, zero the left.
mpfr_ptr vemo_tci_x_ptr(vemo_tci_t *h, int v, int i, int hi) {
  if (!line_of(h, v, i)) return nullptr;
  __mpfi_struct *x = &h->views[v].x[i];
  return hi ? &x->right : &x->left;
}

int vemo_tci_ny(const vemo_tci_t *h, int v, int i) {
  const vemo_tci_view_t *w = line_of(h, v, i);
  return w ? w->ny[i] : VEMO_BADINPUT;
}

int vemo_tci_below(const vemo_tci_t *h, int v, int i) {
  const vemo_tci_view_t *w = line_of(h, v, i);
  return w ? w->below[i] : VEMO_BADINPUT;
}

mpfr_ptr vemo_tci_y_ptr(vemo_tci_t *h, int v, int i, int j, int hi) {
  const vemo_tci_view_t *w = line_of(h, v, i);
  // The row bound varies by line: with ny[i] = 2 only j = 0 and 1 pass.
  if (!w || j < 0 || j >= w->ny[i]) return nullptr;
  __mpfi_struct *y = &h->views[v].y[i][j];
  return hi ? &y->right : &y->left;
}

void vemo_tci_free(vemo_tci_t *h) {
  sarn_init_once();
  memory_push();
  view_free(&h->views[0]);
  view_free(&h->views[1]);
  free(h);
  memory_pop();
}

vemo_track_t *vemo_tci_track(int nterms, const int *exps, mpz_srcptr const *coeffs, mpz_srcptr const *crit,
                             int crit_len, mpz_srcptr const *dm, const int *de, const int *ints, int nforbidden,
                             int narcs, int max_steps, int threads, int *status) {
  static const char entry[] = "vemo_tci_track";
  sarn_init_once();
  vemo_track_t *h = (vemo_track_t *)vemo_malloc(sizeof(vemo_track_t));
  if (h) {
    // narcs has not been checked yet at this point, so a negative value is clamped to one record
    // instead of becoming a huge size.
    h->arcs = (vemo_track_arc_t *)vemo_calloc((size_t)(narcs > 0 ? narcs : 1), sizeof(vemo_track_arc_t));
    if (!h->arcs) {
      free(h);
      h = nullptr;
    }
  }
  if (!h) {
    vemo_refuse(VEMO_NOMEM, entry, "out of memory");
    if (status) *status = VEMO_NOMEM;
    return nullptr;
  }
  // The count stays 0 until all checks pass, so on a refused handle the accessors reject every arc
  // and the free loop visits none.
  h->narcs = 0;
  h->status = 0;
  int st = vemo_check_biv(entry, nterms, exps, coeffs);
  if (st == VEMO_OK) st = vemo_check_ptrs(entry, "the critical polynomial", crit, crit_len);
  if (st == VEMO_OK && narcs < 0) st = vemo_refuse(VEMO_BADINPUT, entry, "negative number of arcs");
  if (st == VEMO_OK && nforbidden < 0) st = vemo_refuse(VEMO_BADINPUT, entry, "negative number of forbidden intervals");
  // Computed in 64 bits, since the int arithmetic in track_body is only valid below INT_MAX. For
  // example, 400000000 arcs without intervals need 2800000006 numbers, above 2147483647, and are
  // refused.
  const int64_t nd =
      TRACK_HEAD + TRACK_PER_FORBIDDEN * (int64_t)nforbidden + TRACK_PER_ARC * (int64_t)(narcs > 0 ? narcs : 0);
  if (st == VEMO_OK && nd > INT_MAX) st = vemo_refuse(VEMO_BADINPUT, entry, "too many dyadic numbers");
  if (st == VEMO_OK && (!dm || !de || (narcs > 0 && !ints)))
    st = vemo_refuse(VEMO_BADINPUT, entry, "null array of the tracking data");
  // The loop condition tests st first, so dm is not read when the array itself was refused as
  // null.
  for (int64_t i = 0; st == VEMO_OK && i < nd; i++)
    if (!dm[i]) st = vemo_refuse(VEMO_BADINPUT, entry, "null dyadic number %d", (int)i);
  if (st != VEMO_OK) {
    h->status = st;
    if (status) *status = st;
    return h;
  }
  h->narcs = narcs;
  const track_input in = {{nterms, exps, coeffs}, crit, crit_len, dm, de, ints, nforbidden, narcs, max_steps, threads};
  volatile int rc;
  // If the body raises before the hand-over, the arcs stay zeroed: they report no points and null
  // arrays, and freeing them is harmless.
  VEMO_FRAME(rc, track_body(h, &in), code);
  h->status = rc;
  if (status) *status = rc;
  return h;
}

int vemo_tci_track_n(const vemo_track_t *h, int arc) {
  return h && arc >= 0 && arc < h->narcs ? h->arcs[arc].npoints : VEMO_BADINPUT;
}

int vemo_tci_track_status(const vemo_track_t *h, int arc) {
  return h && arc >= 0 && arc < h->narcs ? h->arcs[arc].status : VEMO_BADINPUT;
}

int vemo_tci_track_steps(const vemo_track_t *h, int arc) {
  return h && arc >= 0 && arc < h->narcs ? h->arcs[arc].steps : VEMO_BADINPUT;
}

const double *vemo_tci_track_x(const vemo_track_t *h, int arc) {
  return h && arc >= 0 && arc < h->narcs ? h->arcs[arc].xs : nullptr;
}

const double *vemo_tci_track_y(const vemo_track_t *h, int arc) {
  return h && arc >= 0 && arc < h->narcs ? h->arcs[arc].ys : nullptr;
}

// Gives back a number in two parts, the signed integer in z and the exponent as the return value.
// INT_MIN with z = 0 marks a null handle or an arc out of range.
int vemo_tci_track_last(const vemo_track_t *h, int arc, mpz_ptr z) {
  // z is the host's: it is written in host mode.
  memory_suspend();
  int e = INT_MIN;
  if (h && arc >= 0 && arc < h->narcs) {
    const vemo_track_arc_t *a = &h->arcs[arc];
    // The bytes are read most significant first, one per word: 01 02 gives 258, and a nonzero
    // last_sign makes it -258.
    mpz_import(z, a->last_size, 1, 1, 1, 0, a->last_bytes);
    if (a->last_sign) mpz_neg(z, z);
    e = a->last_exponent;
  } else {
    mpz_set_ui(z, 0);
  }
  memory_resume();
  return e;
}

// A handle from a refused call has no arcs to visit but still owns its one-record array, which is
// freed here too.
void vemo_tci_track_free(vemo_track_t *h) {
  if (!h) return;
  for (int i = 0; i < h->narcs; i++) {
    free(h->arcs[i].xs);
    free(h->arcs[i].ys);
    free(h->arcs[i].last_bytes);
  }
  free(h->arcs);
  free(h);
}

}  // extern "C"
