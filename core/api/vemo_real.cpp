// The host entries of the real solutions: the RUR handle (its conversion to
// host memory, accessors and release), the real solutions of a component of
// a handle or given flat, the solution in a host interval, coordinates and
// signs at roots the host isolated, and interval values of polynomials.
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "api/vemo_impl.h"
#include "poly/dup_bz.h"
#include "realroots/dsc_poly.h"
#include "realroots/dsc_poly_impl.h"
#include "rur/rur_qq.h"
#include "rur/rur_real.h"
#include "rur/rur_signs.h"
#include "types/dyad.h"

namespace {

// ----- the RUR handle in host memory

// A vector's elements moved to a malloc'd array of exactly its length (null
// when empty); the caller's record then holds the host array.
template <class V>
void ints_out(V *v) {
  // The array is built aside and stored in v once it is filled, so a raise leaves v as it came in.
  // The old v->data is not freed here: it still belongs to the record that v was copied from.
  int *a = nullptr;
  if (v->dim > 0) {
    a = (int *)vemo_malloc((size_t)v->dim * sizeof(int));
    // The memcpy below relies on vemo_out_of_memory not coming back.
    if (!a) vemo_out_of_memory();
    memcpy(a, v->data, (size_t)v->dim * sizeof(int));
  }
  v->data = a;
  v->alloc = v->dim;
}

// The length goes to the release together with the array, so dim must still be the number of
// integers in data. Zeroing the record afterwards makes it an empty list that holds nothing to
// free.
void bz_list_free(vec_bz *v) {
  vemo_bz_array_free(v->data, v->dim);
  v->data = nullptr;
  v->dim = v->alloc = 0;
}

// Works on a partly filled list as well: poly_list_out zeroes the records before it fills them, so
// entries not yet reached are null with length 0.
void poly_list_free(bup_bz *L) {
  if (L->data)
    for (int j = 0; j < L->dim; j++) bz_list_free(&L->data[j]);
  free(L->data);
  L->data = nullptr;
  L->dim = L->alloc = 0;
}

// Frees a component whose lists are all host arrays (or null).
void host_component_free(rur_qq *q) {
  // The integer vectors are plain malloc'd arrays from ints_out, hence free, while the big-integer
  // lists go through the helpers that release their elements first.
  free(q->form.data);
  poly_list_free(&q->polys);
  bz_list_free(&q->dens);
  bz_list_free(&q->den_poly);
  poly_list_free(&q->mfac);
  bz_list_free(&q->mfac_dens);
  free(q->mfac_exps.data);
  // The two vectors freed directly above are zeroed to match the lists, whose helpers reset
  // themselves. No pointer to freed memory stays in the record.
  memset(&q->form, 0, sizeof q->form);
  memset(&q->mfac_exps, 0, sizeof q->mfac_exps);
}

// A component being converted: `dst` holds the host arrays made so far
// (null lists not yet made), freed by a raise.
struct conversion {
  // Must be zeroed before the guard is pushed, since the release walks its lists whatever has been
  // filled in by then.
  rur_qq dst;
  sarn_cleanup guard;
};

void conversion_release(void *data) { host_component_free(&((conversion *)data)->dst); }

// The length is stored after the array exists. If the hand-out raises, dst keeps the zeros it had
// and the release finds an empty list. An empty source gives null with length 0.
void bz_list_out(vec_bz *dst, const vec_bz *src) {
  dst->data = src->dim > 0 ? vemo_bz_hand_out(src->data, src->dim) : nullptr;
  dst->dim = dst->alloc = src->dim;
}

void poly_list_out(bup_bz *dst, const bup_bz *src) {
  // An empty list leaves dst as the caller zeroed it.
  if (src->dim == 0) return;
  // Zeroed memory is needed here: dim is set to the full length before the loop, so a raise at
  // entry 2 of 5 makes the release visit entries 2 to 4 as well, which must read as empty lists.
  dst->data = (vec_bz *)vemo_calloc((size_t)src->dim, sizeof(vec_bz));
  if (!dst->data) vemo_out_of_memory();
  dst->dim = dst->alloc = src->dim;
  for (int j = 0; j < src->dim; j++) bz_list_out(&dst->data[j], &src->data[j]);
}

// q's lists replaced by host copies; the heap lists are cleared.
void component_out(rur_qq *q) {
  conversion c;
  memset(&c.dst, 0, sizeof c.dst);
  sarn_cleanup_push(&c.guard, conversion_release, &c);
  // ints_out overwrites the data pointer it is given, so it gets a copy of the record. q->form
  // keeps its heap array for rur_qq_clear below, and c.dst.form is set after the copy has
  // succeeded, so that the release cannot free a heap array as a host one.
  vec_intgr form = q->form;
  ints_out(&form);
  c.dst.form = form;
  poly_list_out(&c.dst.polys, &q->polys);
  bz_list_out(&c.dst.dens, &q->dens);
  bz_list_out(&c.dst.den_poly, &q->den_poly);
  poly_list_out(&c.dst.mfac, &q->mfac);
  bz_list_out(&c.dst.mfac_dens, &q->mfac_dens);
  vec_intgr exps = q->mfac_exps;
  ints_out(&exps);
  c.dst.mfac_exps = exps;
  // From here on nothing allocates: the scalars are copied, the heap record is cleared and the
  // host record takes its place. Clearing q earlier would lose the source of the copies and leave
  // the handle's own guard with a cleared component.
  sarn_cleanup_pop(&c.guard);
  c.dst.nvars = q->nvars;
  c.dst.sep = q->sep;
  c.dst.mult = q->mult;
  c.dst.nprimes = q->nprimes;
  // The scalars have to be read before this call, and the clear must come before the assignment,
  // which overwrites the heap pointers.
  rur_qq_clear(q);
  *q = c.dst;
}

// A handle being converted: components below `done` are host records, the
// others heap records.
struct qq_guard {
  vemo_rur_qq_t *h;
  // Index of the first component still on the heap. With count 4 and done 2, a raise frees
  // components 0 and 1 as host records and clears 2 and 3 as heap records.
  int done;
  sarn_cleanup guard;
};

// Releases the whole handle, including the component whose conversion was interrupted: that one is
// still a heap record, because component_out replaces it after its last allocation.
void qq_handle_release(void *data) {
  qq_guard *g = (qq_guard *)data;
  for (int i = 0; i < g->h->count; i++) {
    if (i < g->done)
      host_component_free(&g->h->components[i]);
    else
      rur_qq_clear(&g->h->components[i]);
  }
  free(g->h->components);
  free(g->h);
  g->h = nullptr;
}

// Converts every component of h to host memory (qq_out).
void qq_out(vemo_rur_qq_t *h) {
  qq_guard g;
  g.h = h;
  g.done = 0;
  sarn_cleanup_push(&g.guard, qq_handle_release, &g);
  for (int i = 0; i < h->count; i++) {
    component_out(&h->components[i]);
    // Moved on once the component has been replaced; doing it earlier would make a raise free heap
    // arrays with the host release.
    g.done = i + 1;
  }
  sarn_cleanup_pop(&g.guard);
  // Tells vemo_rur_qq_free which release the components need, so it is set when the last one has
  // been converted.
  h->converted = 1;
}

const rur_qq *comp(const vemo_rur_qq_t *h, int c) { return &h->components[c]; }

// ----- real-solution handles

vemo_real_t *real_new(const char *entry) {
  // Runs before the entry opens its frame, so a failed allocation is recorded as a refusal and
  // reported by a null return instead of a raise. Zeroed memory matters, because
  // real_contents_free may run on a handle that was not filled.
  vemo_real_t *h = (vemo_real_t *)vemo_calloc(1, sizeof(vemo_real_t));
  if (!h) vemo_refuse(VEMO_NOMEM, entry, "out of memory");
  return h;
}

// Frees the arrays present in h and zeroes its counts.
void real_contents_free(vemo_real_t *h) {
  // The element counts are taken from nsols and nvars, so these must still describe the arrays: 3
  // solutions in 2 variables mean 3 roots and 6 coordinates.
  vemo_bfi_array_free(h->roots, h->nsols);
  vemo_bfi_array_free(h->coords, h->nsols * h->nvars);
  // gcd_coeffs is stored after gcd_lens has been filled, so its presence shows that the lengths
  // can be summed. Without it the lengths may be unset and are freed unread.
  if (h->gcd_coeffs) {
    int total = 0;
    for (int j = 0; j < h->ngcd; j++) total += h->gcd_lens[j];
    vemo_bz_array_free(h->gcd_coeffs, total);
  }
  // Freed after the sum above, which reads it.
  free(h->gcd_lens);
  h->roots = h->coords = nullptr;
  h->gcd_coeffs = nullptr;
  h->gcd_lens = nullptr;
  // With null pointers and zero counts a second call finds nothing to free. That happens when
  // real_copy_out raises: its guard empties h, then real_done empties it again because the status
  // is not VEMO_OK.
  h->nsols = h->nvars = h->ngcd = 0;
}

struct real_guard {
  vemo_real_t *h;
  sarn_cleanup guard;
};

// Empties the handle but keeps the handle itself, which the entry still needs to return the
// status.
void real_release(void *data) { real_contents_free(((real_guard *)data)->h); }

// The roots and coordinate rows of R copied into h (host mode, each
// interval at its own precision); the gcd list too when given.
void real_copy_out(vemo_real_t *h, const rur_real *R, const bup_bz *gcds) {
  real_guard g;
  g.h = h;
  sarn_cleanup_push(&g.guard, real_release, &g);
  // The coordinates first: the roots array tells the release that they
  // exist.
  __mpfi_struct *coords = vemo_bfi_hand_out(R->coordinates.data, R->nsols * R->nvars);
  // The counts are stored along with the coordinates because the release computes the length of
  // coords from them.
  h->nsols = R->nsols;
  h->nvars = R->nvars;
  h->coords = coords;
  h->roots = vemo_bfi_hand_out(R->roots.data, R->nsols);
  h->precision = R->bits;
  // With no polynomials the gcd fields stay null and ngcd stays 0, which vemo_signs_gcd_len
  // answers with 0.
  if (gcds && gcds->dim > 0) {
    const int m = gcds->dim;
    // Stored in h at once so that the guard frees it if a later step raises.
    h->gcd_lens = (int *)vemo_malloc((size_t)m * sizeof(int));
    if (!h->gcd_lens) vemo_out_of_memory();
    int total = 0;
    for (int j = 0; j < m; j++) total += gcds->data[j].dim;
    vec_bz all;
    vec_bz_init(&all);
    vec_bz_resize(&all, total, 0);
    // The gcds are laid end to end in one array, with their lengths kept beside it. Lengths 2, 0
    // and 3 give total 5 and starts 0, 2 and 2; vemo_signs_gcd_ptr recomputes these starts from
    // the lengths.
    for (int j = 0, k = 0; j < m; j++) {
      h->gcd_lens[j] = gcds->data[j].dim;
      for (int i = 0; i < gcds->data[j].dim; i++) mpz_set(&all.data[k++], &gcds->data[j].data[i]);
    }
    h->gcd_coeffs = vemo_bz_hand_out(all.data, total);
    // Set together with gcd_coeffs, with no allocation in between, as the release needs both to
    // find the total.
    h->ngcd = m;
  }
  sarn_cleanup_pop(&g.guard);
}

// Every entry's end: the status stored (no contents unless 1), written.
vemo_real_t *real_done(vemo_real_t *h, int st, int *status) {
  // A failed call still returns a handle, which carries the status and has to be freed by the
  // host; its counts are 0, so a loop over the solutions does nothing.
  if (st != VEMO_OK) real_contents_free(h);
  h->status = st;
  if (status) *status = st;
  return h;
}

// All real solutions of the component into h.
int real_run(vemo_real_t *h, const rur_qq *q, int bits, int threads, int squarefree) {
  // R is the working result; it is copied into h before it is cleared, and h is left alone when
  // the solver reports a failure.
  rur_real R;
  rur_real_init(&R);
  dsc_options o;
  dsc_options_default(&o);
  o.squarefree = squarefree ? 1 : 0;
  const int r = rur_real_solve_rur(&R, q, bits, &o, threads);
  if (r == VEMO_OK) real_copy_out(h, &R, nullptr);
  rur_real_clear(&R);
  return r;
}

// The counts rur_real_solve_rur needs of a component.
int check_component(const char *entry, const rur_qq *q) {
  // When a variable separates, its own coordinate needs no polynomial. With 3 variables, sep = 1
  // asks for 3 polynomials and sep = -1, no separating variable, asks for 4; the denominators must
  // match in number.
  const int want = q->sep >= 0 ? q->nvars : q->nvars + 1;
  if (q->nvars < 1 || q->sep < -1 || q->sep >= q->nvars || q->polys.dim != want || q->dens.dim != want)
    return vemo_refuse(VEMO_BADINPUT, entry,
                       "a component of %d variables (separating %d) with %d polynomials and %d "
                       "denominators",
                       q->nvars, q->sep, q->polys.dim, q->dens.dim);
  return VEMO_OK;
}

// Filled by position in vemo_real_solve_flat, so the order of the fields here and of the values
// there must agree.
struct flat_input {
  int nvars, npolys;
  const int *lens;
  mpz_srcptr const *coeffs;
  mpz_srcptr const *dens;
  int dlen;
  mpz_srcptr const *dcoeffs;
  int sepvar;
};

int flat_body(vemo_real_t *h, const flat_input *in, int bits, int threads, int squarefree) {
  rur_qq q;
  rur_qq_init(&q);
  q.nvars = in->nvars;
  // The host counts the separating variable from 1 and uses 0 for none; the component counts from
  // 0 with -1 for none. So 3 becomes 2 and 0 becomes -1.
  q.sep = in->sepvar - 1;
  q.mult = 1;
  bup_bz_resize(&q.polys, in->npolys, 0);
  vec_bz_resize(&q.dens, in->npolys, 0);
  // k is the start of polynomial j in the flat coefficient array. The step adds lens[j] before j
  // moves on, so lengths 3, 2, 4 give the starts 0, 3, 5.
  for (int j = 0, k = 0; j < in->npolys; k += in->lens[j], j++) {
    // The resize has already made this element, whereas vemo_load_dup fills a fresh record, as it
    // does for the uninitialised ones in parts_load; the old element is therefore cleared first.
    // The same pair of calls recurs below wherever a list element is loaded.
    vec_bz_clear(&q.polys.data[j]);
    vemo_load_dup(&q.polys.data[j], in->coeffs + k, in->lens[j]);
    if (in->dens)
      mpz_set(&q.dens.data[j], in->dens[j]);
    else
      mpz_set_ui(&q.dens.data[j], 1);
  }
  if (in->dlen > 0) {
    vec_bz_clear(&q.den_poly);
    vemo_load_dup(&q.den_poly, in->dcoeffs, in->dlen);
  }
  return real_run(h, &q, bits, threads, squarefree);
}

// f, the denominator (the constant 1 when dlen < 1) and the numerators (a
// zero one becomes a copy of f, so that its coordinate is exactly 0).
struct parts {
  dup_bz f, d;
  bup_bz nums;
};

void parts_load(parts *p, mpz_srcptr const *f, int flen, mpz_srcptr const *d, int dlen, int nnums, const int *num_lens,
                mpz_srcptr const *nums) {
  vemo_load_dup(&p->f, f, flen);
  // A missing denominator becomes the polynomial 1, so the solvers get one form of input and need
  // no special case.
  if (dlen < 1) {
    vec_bz_init(&p->d);
    dup_bz_one(&p->d);
  } else {
    vemo_load_dup(&p->d, d, dlen);
  }
  bup_bz_init(&p->nums);
  bup_bz_resize(&p->nums, nnums, 0);
  for (int j = 0, k = 0; j < nnums; k += num_lens[j], j++) {
    vec_bz_clear(&p->nums.data[j]);
    vemo_load_dup(&p->nums.data[j], nums + k, num_lens[j]);
    // f vanishes at the roots in question, so f / d takes the value 0 there, the same as the zero
    // numerator would. This needs p->f loaded first.
    if (p->nums.data[j].dim == 0) vec_bz_set(&p->nums.data[j], &p->f);
  }
}

struct at_input {
  mpz_srcptr const *f;
  int flen;
  mpz_srcptr const *d;
  int dlen, nnums;
  const int *num_lens;
  mpz_srcptr const *nums;
};

// The host gives the interval's ends as integer mantissas with binary exponents: lm = 3, le = -1
// stands for 3/2, and um = 7, ue = -2 for 7/4.
int at_body(vemo_real_t *h, const at_input *in, mpz_srcptr lm, int le, mpz_srcptr um, int ue, int bits) {
  parts p;
  parts_load(&p, in->f, in->flen, in->d, in->dlen, in->nnums, in->num_lens, in->nums);
  dyad lo, hi;
  dyad_init(&lo);
  dyad_init(&hi);
  dyad_set_z_2exp(&lo, lm, le);
  dyad_set_z_2exp(&hi, um, ue);
  bfi I;
  // The interval handed to the solver has 64-bit ends whatever precision was asked for; bits goes
  // separately to rur_real_solve_at.
  mpfi_init2(&I, 64);
  dsc_bfi_from_dyads(&I, &lo, &hi, 64);
  rur_real R;
  rur_real_init(&R);
  const int r = rur_real_solve_at(&R, &I, &p.f, &p.d, &p.nums, nullptr, bits, nullptr);
  if (r == VEMO_OK) real_copy_out(h, &R, nullptr);
  rur_real_clear(&R);
  return r;
}

struct roots_input {
  int n;
  mpz_srcptr const *lm;
  const int *le;
  mpz_srcptr const *um;
  const int *ue;
};

// The host's roots as dsc_root records on the heap (guarded by dr).
void roots_load(vemo_dsc_roots *dr, const roots_input *in) {
  vemo_dsc_roots_open(dr, in->n);
  for (int i = 0; i < in->n; i++) {
    dyad_init(&dr->roots[i].lo);
    dyad_init(&dr->roots[i].hi);
    // Raised once both ends are initialised and before they are assigned, so that it counts the
    // records that hold live numbers if an assignment raises.
    dr->live = i + 1;
    dyad_set_z_2exp(&dr->roots[i].lo, in->lm[i], in->le[i]);
    dyad_set_z_2exp(&dr->roots[i].hi, in->um[i], in->ue[i]);
    // A root is exact when its two ends coincide, for example lm = um = 3 with le = ue = -1, the
    // point 3/2.
    dr->roots[i].exact = dyad_cmp(&dr->roots[i].lo, &dr->roots[i].hi) == 0;
  }
}

int check_roots(const char *entry, const roots_input *in) {
  if (in->n < 0) return vemo_refuse(VEMO_BADINPUT, entry, "negative number of roots");
  // No roots at all is accepted, and then the four arrays may be null.
  if (in->n > 0 && (!in->lm || !in->le || !in->um || !in->ue))
    return vemo_refuse(VEMO_BADINPUT, entry, "null array of roots");
  for (int i = 0; i < in->n; i++)
    if (!in->lm[i] || !in->um[i]) return vemo_refuse(VEMO_BADINPUT, entry, "null end of root %d", i);
  return VEMO_OK;
}

int coords_body(vemo_real_t *h, const at_input *in, const roots_input *r, int bits, int threads, int check) {
  parts p;
  parts_load(&p, in->f, in->flen, in->d, in->dlen, in->nnums, in->num_lens, in->nums);
  vemo_dsc_roots dr;
  roots_load(&dr, r);
  rur_real R;
  rur_real_init(&R);
  // The roots are borrowed from dr during the call, so dr is closed after the result has been
  // copied out.
  const int st = rur_coords(&R, dr.roots, r->n, &p.f, &p.d, &p.nums, nullptr, bits, nullptr, threads, check);
  if (st == VEMO_OK) real_copy_out(h, &R, nullptr);
  rur_real_clear(&R);
  vemo_dsc_roots_close(&dr);
  return st;
}

struct signs_input {
  mpz_srcptr const *f;
  int flen, npolys;
  const int *lens;
  mpz_srcptr const *coeffs;
  const int *skip;
  int sequence;
  const int *gcd_lens;
  mpz_srcptr const *gcd_coeffs;
};

int signs_body(vemo_real_t *h, const signs_input *in, const roots_input *r, int threads, int check) {
  dup_bz f;
  vemo_load_dup(&f, in->f, in->flen);
  bup_bz polys, gcds;
  bup_bz_init(&polys);
  bup_bz_init(&gcds);
  bup_bz_resize(&polys, in->npolys, 0);
  bup_bz_resize(&gcds, in->npolys, 0);
  // k and g advance separately, since a gcd has its own length: lens 4, 3 with gcd_lens 2, 1 start
  // polynomial 1 at coefficient 4 and its gcd at 2.
  for (int j = 0, k = 0, g = 0; j < in->npolys; j++) {
    vec_bz_clear(&polys.data[j]);
    vemo_load_dup(&polys.data[j], in->coeffs + k, in->lens[j]);
    k += in->lens[j];
    // Without gcds from the host the list keeps the npolys elements made by the resize, so it has
    // one element per polynomial either way.
    if (in->gcd_lens) {
      vec_bz_clear(&gcds.data[j]);
      vemo_load_dup(&gcds.data[j], in->gcd_coeffs + g, in->gcd_lens[j]);
      g += in->gcd_lens[j];
    }
  }
  vemo_dsc_roots dr;
  roots_load(&dr, r);
  rur_real R;
  rur_real_init(&R);
  const int st = rur_signs_at(&R, dr.roots, r->n, &f, &polys, in->skip, in->sequence, threads, &gcds, check);
  // The gcd list is copied out after rur_signs_at, which was given it by address, so the handle
  // shows its state at the end of that call.
  if (st == VEMO_OK) real_copy_out(h, &R, &gcds);
  rur_real_clear(&R);
  vemo_dsc_roots_close(&dr);
  return st;
}

// ----- interval values

vemo_eval_t *eval_new(int n) {
  vemo_eval_t *h = (vemo_eval_t *)vemo_calloc(1, sizeof(vemo_eval_t));
  if (!h) vemo_out_of_memory();
  h->length = n;
  return h;
}

struct eval_guard {
  vemo_eval_t *h;
  sarn_cleanup guard;
};

void eval_release(void *data) {
  eval_guard *g = (eval_guard *)data;
  // Frees the handle alone: the one step guarded in eval_hand_out is the making of the values, so
  // when it raises there are none to free.
  free(g->h);
  g->h = nullptr;
}

// The handle around n values (a raise frees it).
vemo_eval_t *eval_hand_out(const vec_bfi *values) {
  eval_guard g;
  g.h = eval_new(values->dim);
  sarn_cleanup_push(&g.guard, eval_release, &g);
  g.h->values = vemo_bfi_hand_out(values->data, values->dim);
  sarn_cleanup_pop(&g.guard);
  return g.h;
}

vemo_eval_t *eval_body(int npolys, const int *lens, mpz_srcptr const *coeffs, mpfi_srcptr x, int prec) {
  vec_bfi V;
  vec_bfi_init3(&V, npolys, prec);
  // Each polynomial gets its own image for the evaluation, cleared before the next one is loaded.
  // The guard covers the image during dsc_poly_eval and is popped before the ordinary clear, so
  // that it is not released twice.
  for (int j = 0, k = 0; j < npolys; k += lens[j], j++) {
    dup_bz P;
    vemo_load_dup(&P, coeffs + k, lens[j]);
    dsc_poly img;
    sarn_cleanup guard;
    dsc_poly_init(&img, &P);
    sarn_cleanup_push(&guard, poly_cleanup, &img);
    dsc_poly_eval(&V.data[j], x, &img);
    sarn_cleanup_pop(&guard);
    dsc_poly_clear(&img);
  }
  return eval_hand_out(&V);
}

vemo_eval_t *eval_coeffs_body(mpfi_srcptr coeffs, int degree, mpfi_srcptr x, int prec) {
  vec_bfi P, V;
  vec_bfi_init3(&P, degree + 1, prec);
  // There are degree + 1 coefficients, 3 for degree 2. mpfi_set rounds outwards, so a coefficient
  // of higher precision is enclosed at prec and not cut off.
  for (int i = 0; i <= degree; i++) mpfi_set(&P.data[i], &coeffs[i]);
  vec_bfi_init3(&V, 1, prec);
  dup_bfi_eval(&V.data[0], &P, x);
  return eval_hand_out(&V);
}

}  // namespace

extern "C" {

// Takes over the components: the records are moved by a shallow copy, and on failure they are
// cleared here, so the caller must not clear them in either case. The array that holds the records
// is not freed here and stays with the caller.
vemo_rur_qq_t *vemo_rur_qq_adopt(rur_qq *components, int count, int status) {
  vemo_rur_qq_t *h = (vemo_rur_qq_t *)vemo_calloc(1, sizeof(vemo_rur_qq_t));
  if (!h) {
    for (int i = 0; i < count; i++) rur_qq_clear(&components[i]);
    vemo_out_of_memory();
  }
  h->status = status;
  if (count > 0) {
    h->components = (rur_qq *)vemo_malloc((size_t)count * sizeof(rur_qq));
    if (!h->components) {
      for (int i = 0; i < count; i++) rur_qq_clear(&components[i]);
      // No guard covers h before qq_out, so it is freed by hand before the raise.
      free(h);
      vemo_out_of_memory();
    }
    memcpy(h->components, components, (size_t)count * sizeof(rur_qq));
    h->count = count;
  }
  qq_out(h);
  return h;
}

// ----- RUR handle accessors

int vemo_rur_qq_ncomps(const vemo_rur_qq_t *h) { return h ? h->count : 0; }

int vemo_rur_qq_flag(const vemo_rur_qq_t *h) { return h ? h->status : VEMO_BADINPUT; }

// The count is read from the first component and stands for the whole handle; an empty or null
// handle gives 0.
int vemo_rur_qq_nprimes(const vemo_rur_qq_t *h) { return h && h->count > 0 ? h->components[0].nprimes : 0; }

int vemo_rur_qq_nvecs(const vemo_rur_qq_t *h, int c) { return comp(h, c)->polys.dim; }

int vemo_rur_qq_veclen(const vemo_rur_qq_t *h, int c, int j) { return comp(h, c)->polys.data[j].dim; }

// Points into the handle, so it is good until vemo_rur_qq_free. The indices are not checked: j
// must be below vemo_rur_qq_nvecs and k below vemo_rur_qq_veclen.
mpz_ptr vemo_rur_qq_num_ptr(vemo_rur_qq_t *h, int c, int j, int k) { return &h->components[c].polys.data[j].data[k]; }

mpz_ptr vemo_rur_qq_den_ptr(vemo_rur_qq_t *h, int c, int j) { return &h->components[c].dens.data[j]; }

// Back to the host's count from 1: sep = 2 gives 3, and -1, no separating variable, gives 0.
int vemo_rur_qq_sepvar(const vemo_rur_qq_t *h, int c) { return comp(h, c)->sep + 1; }

// Writes as many integers as vemo_rur_qq_nvars returns, so out must have room for that many.
void vemo_rur_qq_seplin(const vemo_rur_qq_t *h, int c, int *out) {
  const vec_intgr *f = &comp(h, c)->form;
  for (int i = 0; i < f->dim; i++) out[i] = f->data[i];
}

// The length of the linear form, not the component's nvars field, which keeps it in step with
// vemo_rur_qq_seplin.
int vemo_rur_qq_nvars(const vemo_rur_qq_t *h, int c) { return comp(h, c)->form.dim; }

int vemo_rur_qq_mult(const vemo_rur_qq_t *h, int c) { return comp(h, c)->mult; }

int vemo_rur_qq_dpoly_len(const vemo_rur_qq_t *h, int c) { return comp(h, c)->den_poly.dim; }

mpz_ptr vemo_rur_qq_dpoly_ptr(vemo_rur_qq_t *h, int c, int k) { return &h->components[c].den_poly.data[k]; }

int vemo_rur_qq_nmult(const vemo_rur_qq_t *h, int c) { return comp(h, c)->mfac.dim; }

int vemo_rur_qq_mult_exp(const vemo_rur_qq_t *h, int c, int j) { return comp(h, c)->mfac_exps.data[j]; }

int vemo_rur_qq_mult_len(const vemo_rur_qq_t *h, int c, int j) { return comp(h, c)->mfac.data[j].dim; }

mpz_ptr vemo_rur_qq_mult_num_ptr(vemo_rur_qq_t *h, int c, int j, int k) {
  return &h->components[c].mfac.data[j].data[k];
}

mpz_ptr vemo_rur_qq_mult_den_ptr(vemo_rur_qq_t *h, int c, int j) { return &h->components[c].mfac_dens.data[j]; }

void vemo_rur_qq_free(vemo_rur_qq_t *h) {
  if (!h) return;
  sarn_init_once();
  memory_push();
  for (int i = 0; i < h->count; i++) {
    // Host records and heap records come from different allocators, so the flag has to pick the
    // matching release.
    if (h->converted)
      host_component_free(&h->components[i]);
    else
      rur_qq_clear(&h->components[i]);
  }
  free(h->components);
  free(h);
  memory_pop();
}

// ----- real solutions

vemo_real_t *vemo_real_solve(const vemo_rur_qq_t *rh, int component, int precision, int threads, int *status) {
  static const char entry[] = "vemo_real_solve";
  sarn_init_once();
  vemo_real_t *h = real_new(entry);
  if (!h) {
    if (status) *status = VEMO_NOMEM;
    return nullptr;
  }
  // Has to come before comp, which indexes the components unchecked. The message includes the
  // handle's flag, since a handle with no components may owe that to an earlier failure.
  if (!rh || component < 0 || component >= rh->count) {
    vemo_refuse(VEMO_BADINPUT, entry, "no component %d in a handle of %d (flag %d)", component, rh ? rh->count : 0,
                rh ? rh->status : VEMO_BADINPUT);
    return real_done(h, VEMO_BADINPUT, status);
  }
  if (precision < 1) return real_done(h, vemo_refuse(VEMO_BADINPUT, entry, "precision %d below 1", precision), status);
  const rur_qq *q = comp(rh, component);
  // check_component has recorded its own message, so the status is all that is left to store.
  if (check_component(entry, q) != VEMO_OK) return real_done(h, VEMO_BADINPUT, status);
  volatile int rc;
  // The eliminant of a RUR is squarefree.
  VEMO_FRAME(rc, real_run(h, q, precision, threads, 1), code);
  return real_done(h, rc, status);
}

vemo_real_t *vemo_real_solve_flat(int nvars, int npolys, const int *lens, mpz_srcptr const *coeffs,
                                  mpz_srcptr const *dens, int dlen, mpz_srcptr const *dcoeffs, int sepvar,
                                  int precision, int threads, int squarefree, int *status) {
  static const char entry[] = "vemo_real_solve_flat";
  sarn_init_once();
  vemo_real_t *h = real_new(entry);
  if (!h) {
    if (status) *status = VEMO_NOMEM;
    return nullptr;
  }
  int st = vemo_check_list(entry, "polynomials", npolys, lens, coeffs);
  // The tests form a chain in which the first refusal stops the later ones, so its message is kept
  // and no test reads an array that an earlier one has refused.
  if (st == VEMO_OK && npolys > 0 && dens) {
    for (int j = 0; j < npolys && st == VEMO_OK; j++)
      if (!dens[j] || mpz_sgn(dens[j]) <= 0) st = vemo_refuse(VEMO_BADINPUT, entry, "denominator %d not positive", j);
  }
  if (st == VEMO_OK) st = vemo_check_ptrs(entry, "the denominator polynomial", dcoeffs, dlen);
  if (st == VEMO_OK && precision < 1) st = vemo_refuse(VEMO_BADINPUT, entry, "precision %d below 1", precision);
  if (st == VEMO_OK && (nvars < 1 || sepvar < 0 || sepvar > nvars))
    st = vemo_refuse(VEMO_BADINPUT, entry, "separating variable %d of %d", sepvar, nvars);
  // The same count as in check_component, in the host's numbering: 2 variables need 2 polynomials
  // with sepvar = 1 and 3 with sepvar = 0.
  if (st == VEMO_OK && npolys != (sepvar > 0 ? nvars : nvars + 1))
    st = vemo_refuse(VEMO_BADINPUT, entry, "%d polynomials for %d variables (separating variable %d)", npolys, nvars,
                     sepvar);
  if (st != VEMO_OK) return real_done(h, st, status);
  const flat_input in = {nvars, npolys, lens, coeffs, dens, dlen, dcoeffs, sepvar};
  volatile int rc;
  // rc receives the result of flat_body or, after a raise, the code that was caught; real_done
  // then empties the handle unless it is VEMO_OK.
  VEMO_FRAME(rc, flat_body(h, &in, precision, threads, squarefree), code);
  return real_done(h, rc, status);
}

// The checks of f, the denominator and the numerators.
static int check_parts(const char *entry, const at_input *in) {
  int st = vemo_check_ptrs(entry, "f", in->f, in->flen);
  // A negative dlen is taken as 0, in line with parts_load, which reads a length below 1 as the
  // denominator 1.
  if (st == VEMO_OK) st = vemo_check_ptrs(entry, "the denominator", in->d, in->dlen > 0 ? in->dlen : 0);
  if (st == VEMO_OK) st = vemo_check_list(entry, "numerators", in->nnums, in->num_lens, in->nums);
  return st;
}

vemo_real_t *vemo_real_solve_at(mpz_srcptr const *f, int flen, mpz_srcptr const *d, int dlen, int nnums,
                                const int *num_lens, mpz_srcptr const *nums, mpz_srcptr lm, int le, mpz_srcptr um,
                                int ue, int precision, int *status) {
  static const char entry[] = "vemo_real_solve_at";
  sarn_init_once();
  vemo_real_t *h = real_new(entry);
  if (!h) {
    if (status) *status = VEMO_NOMEM;
    return nullptr;
  }
  const at_input in = {f, flen, d, dlen, nnums, num_lens, nums};
  int st = check_parts(entry, &in);
  if (st == VEMO_OK && (!lm || !um)) st = vemo_refuse(VEMO_BADINPUT, entry, "null interval end");
  if (st == VEMO_OK && precision < 1) st = vemo_refuse(VEMO_BADINPUT, entry, "precision %d below 1", precision);
  if (st != VEMO_OK) return real_done(h, st, status);
  volatile int rc;
  VEMO_FRAME(rc, at_body(h, &in, lm, le, um, ue, precision), code);
  return real_done(h, rc, status);
}

vemo_real_t *vemo_rur_coords(mpz_srcptr const *f, int flen, mpz_srcptr const *d, int dlen, int nnums,
                             const int *num_lens, mpz_srcptr const *nums, int n, mpz_srcptr const *lm, const int *le,
                             mpz_srcptr const *um, const int *ue, int precision, int threads, int check, int *status) {
  static const char entry[] = "vemo_rur_coords";
  sarn_init_once();
  vemo_real_t *h = real_new(entry);
  if (!h) {
    if (status) *status = VEMO_NOMEM;
    return nullptr;
  }
  const at_input in = {f, flen, d, dlen, nnums, num_lens, nums};
  const roots_input r = {n, lm, le, um, ue};
  int st = check_parts(entry, &in);
  if (st == VEMO_OK) st = check_roots(entry, &r);
  if (st == VEMO_OK && precision < 1) st = vemo_refuse(VEMO_BADINPUT, entry, "precision %d below 1", precision);
  if (st != VEMO_OK) return real_done(h, st, status);
  volatile int rc;
  VEMO_FRAME(rc, coords_body(h, &in, &r, precision, threads, check), code);
  return real_done(h, rc, status);
}

vemo_real_t *vemo_signs_at(mpz_srcptr const *f, int flen, int npolys, const int *lens, mpz_srcptr const *coeffs, int n,
                           mpz_srcptr const *lm, const int *le, mpz_srcptr const *um, const int *ue, const int *skip,
                           int sequence, const int *gcd_lens, mpz_srcptr const *gcd_coeffs, int threads, int check,
                           int *status) {
  static const char entry[] = "vemo_signs_at";
  sarn_init_once();
  vemo_real_t *h = real_new(entry);
  if (!h) {
    if (status) *status = VEMO_NOMEM;
    return nullptr;
  }
  const roots_input r = {n, lm, le, um, ue};
  int st = vemo_check_ptrs(entry, "f", f, flen);
  if (st == VEMO_OK) st = vemo_check_list(entry, "polynomials", npolys, lens, coeffs);
  // The negations turn the pointers into truth values, so the test holds when exactly one of the
  // two is null. signs_body looks at gcd_lens alone and then reads gcd_coeffs.
  if (st == VEMO_OK && (!gcd_lens) != (!gcd_coeffs))
    st = vemo_refuse(VEMO_BADINPUT, entry, "the gcds need both their counts and their coefficients");
  // Checked against npolys, because signs_body reads one gcd length per polynomial.
  if (st == VEMO_OK && gcd_lens) st = vemo_check_list(entry, "gcds", npolys, gcd_lens, gcd_coeffs);
  if (st == VEMO_OK) st = check_roots(entry, &r);
  if (st != VEMO_OK) return real_done(h, st, status);
  const signs_input in = {f, flen, npolys, lens, coeffs, skip, sequence, gcd_lens, gcd_coeffs};
  volatile int rc;
  VEMO_FRAME(rc, signs_body(h, &in, &r, threads, check), code);
  return real_done(h, rc, status);
}

int vemo_real_nsols(const vemo_real_t *h) { return h->nsols; }

int vemo_real_nvars(const vemo_real_t *h) { return h->nvars; }

int vemo_real_prec(const vemo_real_t *h) { return h->precision; }

mpfr_ptr vemo_real_root_ptr(vemo_real_t *h, int i, int hi) { return hi ? &h->roots[i].right : &h->roots[i].left; }

mpfr_ptr vemo_real_coord_ptr(vemo_real_t *h, int i, int j, int hi) {
  // The coordinates are stored solution by solution: with 3 variables, coordinate 1 of solution 2
  // is at 2 * 3 + 1 = 7. The product is formed in size_t so that it does not overflow an int.
  __mpfi_struct *c = &h->coords[(size_t)i * (size_t)h->nvars + (size_t)j];
  return hi ? &c->right : &c->left;
}

int vemo_signs_gcd_len(const vemo_real_t *h, int j) {
  // A failed call or an index out of range gives 0, so a host that loops up to this length does
  // not reach vemo_signs_gcd_ptr, which checks nothing.
  return h->status == VEMO_OK && j >= 0 && j < h->ngcd ? h->gcd_lens[j] : 0;
}

mpz_ptr vemo_signs_gcd_ptr(vemo_real_t *h, int j, int k) {
  // The start of gcd j is the sum of the lengths before it: with lengths 2, 0 and 3, j = 2 and k =
  // 1 give 2 + 0 + 1 = 3.
  size_t off = 0;
  for (int i = 0; i < j; i++) off += (size_t)h->gcd_lens[i];
  return &h->gcd_coeffs[off + (size_t)k];
}

void vemo_real_free(vemo_real_t *h) {
  sarn_init_once();
  memory_push();
  // The contents go first, as their pointers and counts are stored in h. h must not be null,
  // unlike in vemo_rur_qq_free.
  real_contents_free(h);
  free(h);
  memory_pop();
}

void vemo_real_times_reset(void) { rur_real_times_reset(); }

void vemo_real_times(double *sqfree, double *isol, double *coord) { rur_real_times(sqfree, isol, coord); }

// ----- interval values

vemo_eval_t *vemo_eval_bfi(int npolys, const int *lens, mpz_srcptr const *coeffs, mpfi_srcptr x, int precision) {
  static const char entry[] = "vemo_eval_bfi";
  sarn_init_once();
  if (vemo_check_list(entry, "polynomials", npolys, lens, coeffs) != VEMO_OK) return nullptr;
  // The comma records the refusal, drops its code and returns null. There is no status argument,
  // so null is the sign of failure here.
  if (!x) return vemo_refuse(VEMO_BADINPUT, entry, "null point"), nullptr;
  if (precision < 2) return vemo_refuse(VEMO_BADINPUT, entry, "precision %d below 2", precision), nullptr;
  vemo_eval_t *volatile h = nullptr;
  VEMO_FRAME(h, eval_body(npolys, lens, coeffs, x, precision), (vemo_eval_t *)nullptr);
  return h;
}

vemo_eval_t *vemo_eval_bfi_coeffs(mpfi_srcptr coeffs, int degree, mpfi_srcptr x, int precision) {
  static const char entry[] = "vemo_eval_bfi_coeffs";
  sarn_init_once();
  if (degree < 0) return vemo_refuse(VEMO_BADINPUT, entry, "negative degree %d", degree), nullptr;
  // Tested after the degree, which fixes how many coefficients are read: coeffs must hold degree +
  // 1 intervals.
  if (!coeffs || !x) return vemo_refuse(VEMO_BADINPUT, entry, "null array"), nullptr;
  if (precision < 2) return vemo_refuse(VEMO_BADINPUT, entry, "precision %d below 2", precision), nullptr;
  vemo_eval_t *volatile h = nullptr;
  VEMO_FRAME(h, eval_coeffs_body(coeffs, degree, x, precision), (vemo_eval_t *)nullptr);
  return h;
}

mpfr_ptr vemo_eval_bfi_ptr(vemo_eval_t *h, int i, int hi) { return hi ? &h->values[i].right : &h->values[i].left; }

void vemo_eval_bfi_free(vemo_eval_t *h) {
  sarn_init_once();
  memory_push();
  // length is the number of values handed out, set by eval_new from the same vector, so it fits
  // the array being released.
  vemo_bfi_array_free(h->values, h->length);
  free(h);
  memory_pop();
}

}  // extern "C"
