// The host entries that compute modulo one prime: the RUR of a reduced
// basis, the reduced basis of an integer system, the multiplication table
// with its Krylov, level and characteristic-polynomial state, the
// coordinate from bivariate levels, and the settings of the RUR.
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "api/vemo_impl.h"
#include "groebner/gb_f4c.h"
#include "rur/rur_drv.h"
#include "rur/rur_modp.h"
#include "rur/rur_search.h"
#include "rur/rur_zp.h"
#include "rur/rur_zp_log.h"
#include "types/primes.h"

namespace {

// The largest prime the 32-bit residue entries take.
const unsigned PRIME_MAX = (1u << 30) - 1;

// A tag per thread: its address names the thread that opened a table.
__thread char thread_tag;

// Returns 1 when it refuses, so callers can use it directly as a condition. Both ends of the range
// are accepted: 2 and 1073741823 pass, 1073741824 does not. Only the message is recorded here;
// setting the status or return value is left to the caller.
int prime_refused(const char *entry, unsigned p) {
  if (p >= 2 && p <= PRIME_MAX) return 0;
  vemo_refuse(VEMO_BADPRIME, entry, "prime %u outside 2..2^30-1", p);
  return 1;
}

// A composite modulus in the range passes the pre-check but would end the
// process inside FLINT's polynomial arithmetic (an impossible inverse):
// refused here with -4.
int composite_refused(const char *entry, unsigned p) {
  // Expects a p that prime_refused has already let through. For example, 15 lies in the range and
  // is stopped only here.
  if (sarn_is_prime(p)) return 0;
  vemo_refuse(VEMO_BADPRIME, entry, "%u is not a prime", p);
  return 1;
}

// A residue system as the host hands it in.
struct resid_input {
  // All pointers are borrowed from the host and must outlive the call. Polynomial i has nterms[i]
  // terms, stored one polynomial after another; each term takes nvars consecutive ints in exps and
  // one entry in residues. p = 0 marks a bare support, where residues may be null.
  int nvars, npolys;
  const int *nterms;
  const int *exps;
  const uint32_t *residues;
  unsigned p;
};

// The layout and the residues of a residue system (O(T) with the exponent
// rows): VEMO_OK or the refusal with its message.
int check_resid(const char *entry, const resid_input *in) {
  if (in->nvars < 1) return vemo_refuse(VEMO_BADINPUT, entry, "number of variables %d below 1", in->nvars);
  if (in->npolys < 0) return vemo_refuse(VEMO_BADINPUT, entry, "negative number of polynomials");
  if (in->npolys > 0 && !in->nterms) return vemo_refuse(VEMO_BADINPUT, entry, "null array of term counts");
  // Summed in 64 bits, because several term counts that each fit an int can overflow one together.
  int64_t total = 0;
  for (int i = 0; i < in->npolys; i++) {
    if (in->nterms[i] < 0) return vemo_refuse(VEMO_BADINPUT, entry, "negative number of terms");
    total += in->nterms[i];
  }
  // This bound is what lets view_open sum the offsets and store total * nvars in plain ints. With
  // 4 variables, 600000000 terms would need 2400000000 exponents, above 2147483647, and are
  // refused. As nvars is at least 1, total itself fits an int too.
  if (total * (int64_t)in->nvars > INT_MAX) return vemo_refuse(VEMO_BADINPUT, entry, "too many terms");
  if (total > 0 && (!in->exps || (in->p && !in->residues)))
    return vemo_refuse(VEMO_BADINPUT, entry, "null array of the system");
  for (int64_t e = 0; e < total * in->nvars; e++)
    if (in->exps[e] < 0) return vemo_refuse(VEMO_BADINPUT, entry, "negative exponent");
  // A residue at or above p would pass the lazy accumulators' bounds.  A
  // support (p = 0) has no residues.
  for (int64_t t = 0; in->p && t < total; t++)
    if (in->residues[t] >= in->p)
      return vemo_refuse(VEMO_BADINPUT, entry, "residue %u of term %lld not below the prime %u", in->residues[t],
                         (long long)t, in->p);
  return VEMO_OK;
}

// The engines' packed system laid over the host's arrays: only the term
// offsets are made (malloc'd, guarded by a clean-up while the view lives).
struct sys_view {
  // The guard records the address of the view that holds it, so an open view must stay where it
  // is: don't copy it or return it by value.
  polys_zp32 sys;
  sarn_cleanup guard;
};

// Frees the offsets alone, since the exponent and residue arrays belong to the host. Setting the
// pointer to null makes a second call harmless.
void view_release(void *data) {
  sys_view *v = (sys_view *)data;
  free(v->sys.offsets.data);
  v->sys.offsets.data = nullptr;
}

// Needs input that check_resid has accepted. Polynomial i covers the terms offsets[i] to
// offsets[i+1] - 1: term counts 2, 0, 3 give offsets 0, 2, 2, 5. The clean-up is pushed last, when
// the view is complete; the only raise before it happens with nothing allocated yet.
void view_open(sys_view *v, const resid_input *in) {
  int *off = (int *)vemo_malloc((size_t)(in->npolys + 1) * sizeof(int));
  if (!off) vemo_out_of_memory();
  off[0] = 0;
  for (int i = 0; i < in->npolys; i++) off[i + 1] = off[i] + in->nterms[i];
  const int total = off[in->npolys];
  v->sys.nvars = in->nvars;
  v->sys.npolys = in->npolys;
  v->sys.offsets.dim = v->sys.offsets.alloc = in->npolys + 1;
  v->sys.offsets.data = off;
  v->sys.exps.dim = v->sys.exps.alloc = total * in->nvars;
  // The cast only fits the host's const array into the engine's type. Engines must not write to,
  // resize or free this array, nor the residues below, which are null for a support.
  v->sys.exps.data = (int *)in->exps;
  v->sys.coeffs.dim = v->sys.coeffs.alloc = total;
  v->sys.coeffs.data = (uint32_t *)in->residues;
  sarn_cleanup_push(&v->guard, view_release, v);
}

void view_close(sys_view *v) {
  // The guard is popped before the release, so a later raise can't run view_release on a view that
  // is gone. Views opened under another guard must be closed before that guard is popped.
  sarn_cleanup_pop(&v->guard);
  view_release(v);
}

// ----- host vectors

void u32vec_out(vemo_u32vec_t *h, const uint32_t *src, int n) {
  // The handle is made empty before the allocation, so a raise leaves it fit for the free
  // functions. The length is set only once the data is in place, and n <= 0 gives a null array of
  // length 0.
  h->data = nullptr;
  h->length = h->capacity = 0;
  if (n <= 0) return;
  h->data = (uint32_t *)vemo_malloc((size_t)n * sizeof(uint32_t));
  if (!h->data) vemo_out_of_memory();
  memcpy(h->data, src, (size_t)n * sizeof(uint32_t));
  h->length = h->capacity = n;
}

// A null src with n > 0 gives n zeros, not an empty vector. The handle is made empty first, as in
// u32vec_out.
void intvec_out(vemo_intvec_t *h, const int *src, int n) {
  h->data = nullptr;
  h->length = h->capacity = 0;
  if (n <= 0) return;
  h->data = (int *)vemo_malloc((size_t)n * sizeof(int));
  if (!h->data) vemo_out_of_memory();
  if (src)
    memcpy(h->data, src, (size_t)n * sizeof(int));
  else
    memset(h->data, 0, (size_t)n * sizeof(int));
  h->length = h->capacity = n;
}

// The outer array comes from calloc and its length is set before the loop, so that a raise halfway
// leaves a handle u32vecs_free can walk. If the second of three copies fails, it frees the first
// and meets null pointers in the other two.
void u32vecs_out(vemo_u32vecs_t *h, const bup_zp32 *src) {
  h->data = nullptr;
  h->length = h->capacity = 0;
  if (src->dim <= 0) return;
  h->data = (vemo_u32vec_t *)vemo_calloc((size_t)src->dim, sizeof(vemo_u32vec_t));
  if (!h->data) vemo_out_of_memory();
  h->length = h->capacity = src->dim;
  for (int i = 0; i < src->dim; i++) u32vec_out(&h->data[i], src->data[i].data, src->data[i].dim);
}

// Leaves the handle zeroed, so a second call does nothing. The RUR path relies on this: after a
// raise the contents can be freed once by the guard and again by vemo_rur_modp.
void u32vecs_free(vemo_u32vecs_t *h) {
  if (h->data)
    for (int i = 0; i < h->length; i++) free(h->data[i].data);
  free(h->data);
  memset(h, 0, sizeof *h);
}

void intvec_free(vemo_intvec_t *h) {
  free(h->data);
  memset(h, 0, sizeof *h);
}

// ----- RUR modulo a prime

void rur_contents_free(vemo_rur_modp_t *h) {
  // Frees only the arrays and leaves the handle itself, its status, dimension and variable count
  // in place, because a failed RUR handle is still returned to the host.
  u32vecs_free(&h->polys);
  intvec_free(&h->form);
  u32vecs_free(&h->mult);
  intvec_free(&h->mult_exps);
}

// Guards the contents only. The handle belongs to vemo_rur_modp, which keeps it to report the
// failure.
struct rur_guard {
  vemo_rur_modp_t *h;
  sarn_cleanup guard;
};

void rur_release(void *data) { rur_contents_free(((rur_guard *)data)->h); }

// sepvar counts variables from 1, and 0 or less names none. It is used only when search is 0, and
// plan only when search is non-zero.
struct rur_input {
  resid_input sys;
  int sepvar, search, plan;
};

// Copies a RUR in the input variables into the empty handle; a raise leaves
// it empty.
void rur_copy_out(vemo_rur_modp_t *h, const rur_zp32 *rur) {
  rur_guard g;
  g.h = h;
  sarn_cleanup_push(&g.guard, rur_release, &g);
  u32vecs_out(&h->polys, &rur->polys);
  // The length comes from the handle and not from the form's own dim, so a non-null form must hold
  // at least nvars entries.
  intvec_out(&h->form, rur->form.data, h->nvars);
  u32vecs_out(&h->mult, &rur->mfac);
  intvec_out(&h->mult_exps, rur->mfac_exps.data, rur->mfac_exps.dim);
  sarn_cleanup_pop(&g.guard);
}

// Runs inside the frame of vemo_rur_modp. The RUR is built on the thread's heap and not cleared
// here, since the frame puts the heap back to its mark; so everything the host keeps must be
// copied out before the return.
int rur_body(vemo_rur_modp_t *h, const rur_input *in) {
  zp32_set_modulus(in->sys.p);
  sys_view v;
  view_open(&v, &in->sys);
  rur_zp32 rur;
  int r;
  if (in->search) {
    r = rur_zp32_search(&rur, &v.sys, in->plan);
    // Stored before the status is looked at, so a handle whose computation failed with a status
    // can still tell the dimension it reached.
    h->dim = rur.D;
    if (r == VEMO_OK) h->sepvar = rur.sep_var + 1;
  } else {
    rurparam_zp32 param;
    // Host variables count from 1, engine variables from 0: sepvar 3 becomes 2, while 0 or a
    // negative value becomes -1. The way back adds 1 when h->sepvar is set.
    r = rur_zp32_modp(&param, &v.sys, in->sepvar <= 0 ? -1 : in->sepvar - 1);
    h->dim = param.D;
    if (r == VEMO_OK) {
      // The same record as the search's: the separating variable's
      // numerator is t f', its form the unit vector.
      rur.nvars = in->sys.nvars;
      rur.sep_var = param.sep;
      rur.D = param.D;
      vec_intgr_init(&rur.form);
      vec_intgr_resize(&rur.form, in->sys.nvars, 0);
      // With three variables and param.sep = 1 the form is 0, 1, 0.
      for (int i = 0; i < in->sys.nvars; i++) rur.form.data[i] = i == param.sep;
      // rur_copy_out reads polys, mfac and mfac_exps, so they have to be valid lists whatever the
      // assembly puts into them.
      bup_zp32_init(&rur.polys);
      bup_zp32_init(&rur.mfac);
      vec_intgr_init(&rur.mfac_exps);
      assemble_result_zp32(&rur, &param, in->sys.nvars, param.sep);
      h->sepvar = param.sep + 1;
    }
  }
  // The offsets are gone after this line, so the record copied next must not point into the view.
  view_close(&v);
  if (r == VEMO_OK) rur_copy_out(h, &rur);
  return r;
}

// ----- reduced basis modulo a prime

struct gb_input {
  int nvars, npolys;
  const int *nterms;
  const int *exps;
  mpz_srcptr const *coeffs;
  int prime;
};

void gb_contents_free(vemo_gb_t *h) {
  intvec_free(&h->offsets);
  intvec_free(&h->exps);
  free(h->residues.data);
  memset(&h->residues, 0, sizeof h->residues);
}

// Unlike rur_guard, this one owns the handle as well as its contents: a failed basis gives the
// host no handle at all.
struct gb_guard {
  vemo_gb_t *h;
  sarn_cleanup guard;
};

void gb_release(void *data) {
  gb_guard *g = (gb_guard *)data;
  if (!g->h) return;
  gb_contents_free(g->h);
  free(g->h);
  g->h = nullptr;
}

// Builds the handle under the guard, so a raise in any copy frees the earlier ones too. Popping
// the guard passes ownership to the caller. The offsets have npolys + 1 entries, the last being
// the total number of terms: elements of 3 and 2 terms give 0, 3, 5.
vemo_gb_t *gb_copy_out(const polys_zp32 *B) {
  gb_guard g;
  g.h = (vemo_gb_t *)vemo_calloc(1, sizeof(vemo_gb_t));
  if (!g.h) vemo_out_of_memory();
  sarn_cleanup_push(&g.guard, gb_release, &g);
  g.h->nvars = B->nvars;
  g.h->npolys = B->npolys;
  intvec_out(&g.h->offsets, B->offsets.data, B->npolys + 1);
  intvec_out(&g.h->exps, B->exps.data, B->exps.dim);
  u32vec_out(&g.h->residues, B->coeffs.data, B->coeffs.dim);
  sarn_cleanup_pop(&g.guard);
  return g.h;
}

struct f4_guard {
  gb_f4c_zp32 obj;
  sarn_cleanup guard;
};

void f4_release(void *data) { gb_f4c_zp32_clear(&((f4_guard *)data)->obj); }

// Writes *out only after the whole basis has been copied, so it stays null on a refusal or a
// raise. B itself lies on the thread's heap, which the frame around this body takes back.
int gb_body(vemo_gb_t *volatile *out, const gb_input *in) {
  f4_guard g;
  // The guard is pushed before the object is initialised, so a raise inside gb_f4c_zp32_init would
  // clear it in whatever state it is. Zeroing it first means that clear doesn't read stray
  // pointers.
  memset(&g.obj, 0, sizeof g.obj);
  // The object's system blocks are freed on every path, a raise included.
  sarn_cleanup_push(&g.guard, f4_release, &g);
  int r = gb_f4c_zp32_init(&g.obj, in->nvars, in->npolys, in->nterms, in->exps, (const bz *const *)in->coeffs);
  if (r == VEMO_OK) {
    polys_zp32 B;
    r = gb_f4c_zp32_modp(&B, &g.obj, (uint32_t)in->prime);
    if (r == VEMO_OK) *out = gb_copy_out(&B);
  }
  sarn_cleanup_pop(&g.guard);
  gb_f4c_zp32_clear(&g.obj);
  return r;
}

// Stricter than check_resid in that at least one polynomial is needed and every term must have a
// non-null coefficient pointer. A polynomial with no terms passes.
int check_gb(const char *entry, const gb_input *in) {
  if (in->nvars < 1) return vemo_refuse(VEMO_BADINPUT, entry, "number of variables %d below 1", in->nvars);
  if (in->npolys < 1) return vemo_refuse(VEMO_BADINPUT, entry, "number of polynomials %d below 1", in->npolys);
  if (!in->nterms) return vemo_refuse(VEMO_BADINPUT, entry, "null array of term counts");
  int64_t total = 0;
  for (int i = 0; i < in->npolys; i++) {
    if (in->nterms[i] < 0) return vemo_refuse(VEMO_BADINPUT, entry, "negative number of terms");
    total += in->nterms[i];
  }
  if (total * (int64_t)in->nvars > INT_MAX) return vemo_refuse(VEMO_BADINPUT, entry, "too many terms");
  if (total > 0 && (!in->exps || !in->coeffs)) return vemo_refuse(VEMO_BADINPUT, entry, "null array of the system");
  for (int64_t t = 0; t < total; t++)
    if (!in->coeffs[t]) return vemo_refuse(VEMO_BADINPUT, entry, "null coefficient");
  return VEMO_OK;
}

// ----- multiplication tables

int foreign_thread(const vemo_table_t *t, const char *entry) {
  // A table's data lives on the heap of the thread that opened it, so other threads must not
  // compute with it. Each thread has its own thread_tag, and comparing addresses tells the threads
  // apart. The result is non-zero when the call is refused.
  if (!t) return vemo_refuse(VEMO_BADINPUT, entry, "null table");
  if (t->owner != &thread_tag)
    return vemo_refuse(VEMO_BADINPUT, entry, "used on a thread other than the one that opened it");
  return 0;
}

int bad_var(const vemo_table_t *t, const char *entry, int var) {
  // Host variables run from 1 to nvars. The entries subtract 1 only after this check has passed.
  if (var >= 1 && var <= t->nvars) return 0;
  return vemo_refuse(VEMO_BADINPUT, entry, "variable %d outside 1..%d", var, t->nvars);
}

void chains_free(vemo_table_t *t) {
  if (t->chains) chiech_zp32_free(t->chains);
  t->chains = nullptr;
}

// After a failure: the Krylov record, the levels and the characteristic
// polynomial's state are dropped; quotient and table stay.
void table_state_reset(vemo_table_t *t) {
  // The set flags decide which records may be cleared; zeroing them afterwards makes a second
  // reset harmless. The minpoly and charpoly vectors keep their memory, but with charpoly_var at
  // -1 vemo_table_charpoly refuses until a new begin.
  chains_free(t);
  if (t->krylov_set) krylov_zp32_clear(&t->krylov);
  memset(&t->krylov, 0, sizeof t->krylov);
  if (t->levels_set) bivlex_zp32_clear(&t->levels);
  memset(&t->levels, 0, sizeof t->levels);
  t->krylov_set = 0;
  t->krylov_var = -1;
  t->levels_set = 0;
  t->charpoly_var = -1;
  t->charpoly_done = 0;
}

// The table computes at its own prime: the thread's modulus is set from it
// at every call.
void table_modulus(const vemo_table_t *t) { zp32_set_modulus(t->table.mod.p); }

// The Krylov record brought to variable v (from 0) when D > 1.
void krylov_to(vemo_table_t *t, int v) {
  // The record is kept between calls, so asking again for the same variable costs nothing. A
  // change of variable also drops the chains and the characteristic polynomial begun, which were
  // built from the old record. The levels are untouched and remain those of the last
  // vemo_table_bivlex.
  if (t->krylov_set && t->krylov_var == v) return;
  chains_free(t);
  t->charpoly_var = -1;
  t->charpoly_done = 0;
  if (t->krylov_set) krylov_zp32_clear(&t->krylov);
  // The flag goes down before the new computation and comes up only after it. If it raises,
  // table_state_reset then doesn't clear a record that is already cleared or only half built.
  t->krylov_set = 0;
  t->krylov_var = -1;
  krylov_zp32_first_variable(&t->krylov, &t->table, v);
  t->krylov_set = 1;
  t->krylov_var = v;
}

// The single entry c of x_v in a quotient of dimension 1.
uint32_t single_entry(vemo_table_t *t, int v) {
  // The quotient's basis is the single element 1, so multiplying 1 by x_v gives c directly.
  // Callers must have checked that the dimension is below 2, since c has room for one entry only.
  uint32_t one = 1, c = 0;
  if (!table_zp32_mul_var(&t->table, &one, 1, v, &c))
    sarn_raise(SARN_EINTERNAL, "table: the row of variable %d is missing", v + 1);
  return c;
}

// The body of a table function under an error frame of its own: a raise
// returns its code (its message stays the last error) and resets the
// Krylov, level and characteristic-polynomial state.
template <class F>
int table_call(vemo_table_t *t, F body) {
  // Unlike VEMO_FRAME, this sets no mark on the heap: the Krylov record, levels and chains made by
  // the body must outlive the call. The body returns a length, a count or a status, and a caught
  // raise comes back as a negative code.
  sarn_init_once();
  memory_push();
  // Written after setjmp and read on both paths, hence volatile.
  volatile int rc = VEMO_OK;
  sarn_error_frame frame;
  if (setjmp(frame.jb) == 0) {
    sarn_error_install(&frame);
    // Another entry, or a table with a different prime, may have changed the thread's modulus
    // since the last call, so it is set again before any arithmetic.
    table_modulus(t);
    rc = body();
    sarn_error_clear(&frame);
  } else {
    rc = vemo_caught(frame.code);
    table_state_reset(t);
  }
  memory_pop();
  return rc;
}

struct table_input {
  resid_input sys;
  int var, full;
};

// Holds the two malloc'd blocks of an opening table: the handle and the leading rows.
struct table_guard {
  vemo_table_t *t;
  int *lead;
  sarn_cleanup guard;
};

void table_release(void *data) {
  table_guard *g = (table_guard *)data;
  free(g->lead);
  free(g->t);
  g->lead = nullptr;
  g->t = nullptr;
}

int table_open_body(vemo_table_t **out, const table_input *in) {
  // Runs in the frame of vemo_table_open, with no heap mark, because the quotient and the table
  // have to survive the call. *out is set only at the very end, so a failure leaves it null.
  zp32_set_modulus(in->sys.p);
  table_guard g;
  g.lead = nullptr;
  g.t = (vemo_table_t *)vemo_calloc(1, sizeof(vemo_table_t));
  if (!g.t) vemo_out_of_memory();
  sarn_cleanup_push(&g.guard, table_release, &g);
  vemo_table_t *t = g.t;
  t->nvars = in->sys.nvars;
  // Variable 0 is a real variable here, so the zeros left by calloc won't do: -1 means that no
  // variable has been computed.
  t->krylov_var = t->charpoly_var = -1;
  t->owner = &thread_tag;
  vec_zp32_init(&t->minpoly);
  vec_zp32_init(&t->charpoly);
  sys_view v;
  view_open(&v, &in->sys);
  // The leading rows in malloc'd memory: the table's own data follows on
  // the heap, outside any mark.
  const int n = in->sys.nvars, m = in->sys.npolys;
  // Room for at least one row is requested, as malloc may return null for size 0, which the next
  // line would take for a failure.
  g.lead = (int *)vemo_malloc((size_t)(m > 0 ? m : 1) * (size_t)n * sizeof(int));
  if (!g.lead) vemo_out_of_memory();
  for (int i = 0; i < m; i++)
    if (in->sys.nterms[i] > 0) {
      // The first term of each element is taken as its leading one, so the host must list that
      // term first. With n = 2 and offsets 0, 3, 5 the second element's row starts at exps + 6.
      memcpy(g.lead + (size_t)i * n, in->sys.exps + (size_t)v.sys.offsets.data[i] * n, (size_t)n * sizeof(int));
    } else {
      sarn_raise(SARN_EINPUT, "table: basis element %d has no term", i);
    }
  vec_intgr lead;
  // A header laid over malloc'd memory, which must not be grown or cleared as a heap vector. m * n
  // fits an int: each element has a term by now, and check_resid bounded the number of terms times
  // n.
  lead.dim = lead.alloc = m * n;
  lead.data = g.lead;
  const int q = quotient_build(&t->q, n, &lead, m);
  if (q != QUOTIENT_BUILT) {
    // No raise happens on this path, so the guards are undone by hand, the view's first because it
    // was pushed last. The quotient's code is returned as it is, and vemo_table_open adds the
    // message.
    quotient_clear(&t->q);
    view_close(&v);
    sarn_cleanup_pop(&g.guard);
    table_release(&g);
    return q;
  }
  t->dim = t->q.dim;
  table_zp32_init(&t->table, &t->q);
  table_zp32_fill(&t->table, &v.sys);
  // A full table ignores var. Otherwise var counts from 1, and 0 or less picks the last variable:
  // with n = 3, var 0 gives 2 and var 1 gives 0.
  if (in->full)
    table_zp32_full(&t->table);
  else
    table_zp32_cyclic(&t->table, in->var <= 0 ? n - 1 : in->var - 1);
  view_close(&v);
  // From here the handle belongs to the caller, and only the leading rows are freed.
  sarn_cleanup_pop(&g.guard);
  free(g.lead);
  *out = t;
  return VEMO_OK;
}

// ----- engine objects

int foreign_engine(const vemo_rur_eng_t *e, const char *entry) {
  // The same rule as foreign_thread, for engines: their lists lie on the opening thread's heap.
  if (!e) return vemo_refuse(VEMO_BADINPUT, entry, "null engine");
  if (e->owner != &thread_tag)
    return vemo_refuse(VEMO_BADINPUT, entry, "used on a thread other than the one that opened it");
  return 0;
}

struct eng_input {
  // Holds a support only: residues is null and p is 0. The prime and its residues arrive with each
  // vemo_rur_eng_apply, which is why eng_body sets no modulus.
  resid_input sys;
  int sepvar, option;
};

// The engine copies the support's rows and offsets: the view over the
// host's arrays is enough.
int eng_body(vemo_rur_eng_t *e, const eng_input *in) {
  sys_view v;
  view_open(&v, &in->sys);
  const int r = rur_eng_zp32_init(&e->eng, &v.sys, in->sepvar <= 0 ? -1 : in->sepvar - 1, in->option);
  view_close(&v);
  return r;
}

// ----- coordinate from levels

struct coord_input {
  // The levels are packed flat. Level l has degs[l] + 1 coefficient polynomials, lens lists the
  // lengths of all of them in order, and coeffs holds their residues end to end. With degs 1, 0
  // there are three polynomials; lens 2, 1, 0 then call for three residues.
  unsigned p;
  const uint32_t *f;
  int flen, nlevels;
  const int *degs, *lens;
  const uint32_t *coeffs;
  int var;
  uint32_t *out;
  int *outlen;
};

int check_coord(const char *entry, const coord_input *in) {
  if (in->flen < 0) return vemo_refuse(VEMO_BADINPUT, entry, "negative length of f");
  if (in->flen > 0 && !in->f) return vemo_refuse(VEMO_BADINPUT, entry, "null array of f");
  if (in->nlevels < 0) return vemo_refuse(VEMO_BADINPUT, entry, "negative number of levels");
  if (in->nlevels > 0 && (!in->degs || !in->lens)) return vemo_refuse(VEMO_BADINPUT, entry, "null array of levels");
  // The counting goes in two stages: degs tells how many entries of lens may be read, and lens
  // tells how many residues may be read from coeffs. The residues can only be compared with p
  // after both.
  int64_t npol = 0, total = 0;
  for (int l = 0; l < in->nlevels; l++) {
    if (in->degs[l] < 0) return vemo_refuse(VEMO_BADINPUT, entry, "negative degree of level %d", l);
    npol += in->degs[l] + 1;
    if (npol > INT_MAX) return vemo_refuse(VEMO_BADINPUT, entry, "too many coefficient polynomials");
  }
  for (int64_t j = 0; j < npol; j++) {
    if (in->lens[j] < 0) return vemo_refuse(VEMO_BADINPUT, entry, "negative length of a coefficient polynomial");
    total += in->lens[j];
  }
  if (total > INT_MAX) return vemo_refuse(VEMO_BADINPUT, entry, "too many residues");
  if (total > 0 && !in->coeffs) return vemo_refuse(VEMO_BADINPUT, entry, "null array of the levels' residues");
  for (int i = 0; i < in->flen; i++)
    if (in->f[i] >= in->p)
      return vemo_refuse(VEMO_BADINPUT, entry, "residue %u of f at %d not below the prime %u", in->f[i], i, in->p);
  for (int64_t i = 0; i < total; i++)
    if (in->coeffs[i] >= in->p)
      return vemo_refuse(VEMO_BADINPUT, entry, "residue %u of the levels at %lld not below the prime %u", in->coeffs[i],
                         (long long)i, in->p);
  return VEMO_OK;
}

int coord_body(const coord_input *in) {
  zp32_set_modulus(in->p);
  dup_zp32 f, g;
  vec_zp32_init2(&f, in->flen);
  if (in->flen > 0) memcpy(f.data, in->f, (size_t)in->flen * sizeof(uint32_t));
  // The host may send zeros at the high end, so the length has to be brought back in line with the
  // true degree before f is used.
  dup_zp32_normalize(&f);
  bivlex_zp32 biv;
  biv.ngens = in->nlevels;
  biv.var = 0;
  biv.gens = (bup_zp32 *)sarn_heap_alloc((size_t)(in->nlevels > 0 ? in->nlevels : 1) * sizeof(bup_zp32));
  // These two cursors run through all levels without being reset, as the host's arrays are
  // continuous across levels.
  const int *len = in->lens;
  const uint32_t *c = in->coeffs;
  for (int l = 0; l < in->nlevels; l++) {
    bup_zp32 *G = &biv.gens[l];
    bup_zp32_init(G);
    bup_zp32_resize(G, in->degs[l] + 1, 0);
    for (int j = 0; j <= in->degs[l]; j++) {
      dup_zp32 *a = &G->data[j];
      vec_zp32_resize(a, *len, 0);
      if (*len > 0) memcpy(a->data, c, (size_t)*len * sizeof(uint32_t));
      // The residue cursor must move by the current length before the length cursor moves on. For
      // lens 2, 1, 0 the polynomials start at residues 0, 2 and 3, the last one being empty.
      c += *len;
      len++;
      dup_zp32_normalize(a);
    }
  }
  vec_zp32_init(&g);
  const int r = rur_zp32_coord_from_bivlex(&g, &f, &biv, in->var);
  // No capacity is passed in, so a non-null out must have room for the whole result. A null out
  // with a non-null outlen still reports the length.
  const int n = r == VEMO_OK ? g.dim : 0;
  if (in->outlen) *in->outlen = n;
  if (n > 0 && in->out) memcpy(in->out, g.data, (size_t)n * sizeof(uint32_t));
  return r;
}

}  // namespace

extern "C" {

// ----- RUR modulo a prime

vemo_rur_modp_t *vemo_rur_modp(int nvars, int npolys, const int *nterms, const int *exps, const uint32_t *residues,
                               unsigned prime, int sepvar, int search, int plan, int *status) {
  // Failures come back in two ways. A prime out of range, a bad layout or a failed first
  // allocation returns null; a composite modulus or a failed computation returns a handle with a
  // negative or other non-OK status, which the host still has to free.
  static const char entry[] = "vemo_rur_modp";
  sarn_init_once();
  if (prime_refused(entry, prime)) {
    if (status) *status = VEMO_BADPRIME;
    return nullptr;
  }
  const rur_input in = {{nvars, npolys, nterms, exps, residues, prime}, sepvar, search, plan};
  int st = check_resid(entry, &in.sys);
  if (st != VEMO_OK) {
    if (status) *status = st;
    return nullptr;
  }
  vemo_rur_modp_t *h = (vemo_rur_modp_t *)vemo_calloc(1, sizeof(vemo_rur_modp_t));
  if (!h) {
    vemo_refuse(VEMO_NOMEM, entry, "out of memory");
    if (status) *status = VEMO_NOMEM;
    return nullptr;
  }
  h->nvars = nvars;
  // Means that no dimension was reached. The 0 from calloc could be read as a result.
  h->dim = -1;
  if (composite_refused(entry, prime)) {
    st = VEMO_BADPRIME;
  } else {
    volatile int rc;
    // The last argument, code, is not a variable of this function: it is the caught status that
    // the macro declares in its failure branch.
    VEMO_FRAME(rc, rur_body(h, &in), code);
    st = rc;
  }
  // The dimension is kept on purpose out of this clean-up, so it may still be read from a failed
  // handle.
  if (st != VEMO_OK) {
    rur_contents_free(h);
    h->sepvar = 0;
    // The separating form is there also on failure: all zeros.
    h->form.data = (int *)calloc((size_t)nvars, sizeof(int));
    // If this small allocation fails, the form stays empty and vemo_rur_seplin copies nothing.
    // Plain calloc is used, so the test hook neither counts nor fails it.
    if (h->form.data) h->form.length = h->form.capacity = nvars;
  }
  h->status = st;
  if (status) *status = st;
  return h;
}

int vemo_rur_nvecs(const vemo_rur_modp_t *h) { return h->polys.length; }

// The index isn't checked: i must lie in 0..vemo_rur_nvecs(h) - 1. The accessors that follow trust
// their index in the same way.
int vemo_rur_veclen(const vemo_rur_modp_t *h, int i) { return h->polys.data[i].length; }

// The buffer needs vemo_rur_veclen(h, i) entries; a null one is accepted and copies nothing.
void vemo_rur_getvec(const vemo_rur_modp_t *h, int i, uint32_t *out) {
  const vemo_u32vec_t *v = &h->polys.data[i];
  if (out && v->length > 0) memcpy(out, v->data, (size_t)v->length * sizeof(uint32_t));
}

int vemo_rur_sepvar(const vemo_rur_modp_t *h) { return h->sepvar; }

int vemo_rur_dim(const vemo_rur_modp_t *h) { return h->dim; }

int vemo_rur_nmult(const vemo_rur_modp_t *h) { return h->mult.length; }

int vemo_rur_mult_exp(const vemo_rur_modp_t *h, int i) { return h->mult_exps.data[i]; }

int vemo_rur_mult_len(const vemo_rur_modp_t *h, int i) { return h->mult.data[i].length; }

void vemo_rur_mult_getvec(const vemo_rur_modp_t *h, int i, uint32_t *out) {
  const vemo_u32vec_t *v = &h->mult.data[i];
  if (out && v->length > 0) memcpy(out, v->data, (size_t)v->length * sizeof(uint32_t));
}

// The buffer needs nvars entries and, unlike in vemo_rur_getvec, must not be null when the form is
// there.
void vemo_rur_seplin(const vemo_rur_modp_t *h, int *out) {
  if (h->form.length > 0) memcpy(out, h->form.data, (size_t)h->form.length * sizeof(int));
}

void vemo_rur_free(vemo_rur_modp_t *h) {
  sarn_init_once();
  memory_push();
  rur_contents_free(h);
  free(h);
  memory_pop();
}

// ----- reduced basis modulo a prime

vemo_gb_t *vemo_gb_f4c_modp(int nvars, int npolys, const int *nterms, const int *exps, mpz_srcptr const *coeffs,
                            int prime, int *status) {
  static const char entry[] = "vemo_gb_f4c_modp";
  sarn_init_once();
  const gb_input in = {nvars, npolys, nterms, exps, coeffs, prime};
  int st = check_gb(entry, &in);
  // Written through a pointer inside the frame and read after it, where a raise may have jumped
  // back, hence volatile.
  vemo_gb_t *volatile h = nullptr;
  if (st == VEMO_OK) {
    volatile int rc;
    VEMO_FRAME(rc, gb_body(&h, &in), code);
    st = rc;
  }
  if (status) *status = st;
  return h;
}

int vemo_gb_npolys(const vemo_gb_t *h) { return h->npolys; }

int vemo_gb_nterms_total(const vemo_gb_t *h) { return h->offsets.data[h->npolys]; }

// Needs room for npolys counts, total * nvars exponents and total residues, with total from
// vemo_gb_nterms_total. Counts are differences of neighbouring offsets: 0, 3, 5 gives 3 and 2.
void vemo_gb_get(const vemo_gb_t *h, int *nterms, int *exps, uint32_t *residues) {
  const int *off = h->offsets.data;
  for (int i = 0; i < h->npolys; i++) nterms[i] = off[i + 1] - off[i];
  const int total = off[h->npolys];
  if (total > 0) {
    memcpy(exps, h->exps.data, (size_t)total * (size_t)h->nvars * sizeof(int));
    memcpy(residues, h->residues.data, (size_t)total * sizeof(uint32_t));
  }
}

void vemo_gb_free(vemo_gb_t *h) {
  if (!h) return;
  sarn_init_once();
  memory_push();
  gb_contents_free(h);
  free(h);
  memory_pop();
}

// ----- multiplication tables

vemo_table_t *vemo_table_open(int nvars, int npolys, const int *nterms, const int *exps, const uint32_t *residues,
                              unsigned prime, int var, int full, int *status) {
  static const char entry[] = "vemo_table_open";
  sarn_init_once();
  if (prime_refused(entry, prime)) {
    if (status) *status = VEMO_BADPRIME;
    return nullptr;
  }
  const table_input in = {{nvars, npolys, nterms, exps, residues, prime}, var, full};
  int st = check_resid(entry, &in.sys);
  // A negative var counts as 0, which stands for the last variable, so only values above nvars are
  // refused. With full set, var isn't used and isn't checked.
  if (st == VEMO_OK && !full && (var < 0 ? 0 : var) > nvars)
    st = vemo_refuse(VEMO_BADINPUT, entry, "variable %d outside 1..%d", var, nvars);
  if (st == VEMO_OK && composite_refused(entry, prime)) st = VEMO_BADPRIME;
  vemo_table_t *volatile t = nullptr;
  if (st == VEMO_OK) {
    // The table's data stays on the thread's heap: no mark around it.
    memory_push();
    vemo_table_t *out = nullptr;
    sarn_error_frame frame;
    if (setjmp(frame.jb) == 0) {
      sarn_error_install(&frame);
      st = table_open_body(&out, &in);
      sarn_error_clear(&frame);
      // out is read only when nothing raised, so it can be an ordinary local; t is read on both
      // paths and is volatile.
      if (st == VEMO_OK) t = out;
    } else {
      st = vemo_caught(frame.code);
    }
    memory_pop();
    // These two outcomes are returned without a raise, so no message exists yet and it is recorded
    // here, after the frame is gone.
    if (st == QUOTIENT_WHOLE_RING)
      vemo_refuse(VEMO_NOSOL, entry, "the basis generates the whole ring");
    else if (st == QUOTIENT_NOT_ZERO_DIM)
      vemo_refuse(VEMO_NOTZERODIM, entry, "the basis is not zero-dimensional");
  }
  if (status) *status = st;
  return t;
}

int vemo_table_dim(const vemo_table_t *t) { return t->dim; }

int vemo_table_nvars(const vemo_table_t *t) { return t->nvars; }

// Writes dim rows of nvars ints each, so out needs dim * nvars entries.
void vemo_table_quotient(const vemo_table_t *t, int *out) {
  if (t->dim > 0) memcpy(out, t->q.normal.data, (size_t)t->dim * (size_t)t->nvars * sizeof(int));
}

int vemo_table_complete(vemo_table_t *t) {
  if (foreign_thread(t, "vemo_table_complete")) return VEMO_BADINPUT;
  return table_call(t, [&]() {
    table_zp32_full(&t->table);
    return VEMO_OK;
  });
}

int vemo_table_var_position(const vemo_table_t *t, int var) {
  static const char entry[] = "vemo_table_var_position";
  if (foreign_thread(t, entry) || bad_var(t, entry, var)) return VEMO_BADINPUT;
  return table_zp32_var_position(&t->table, var - 1);
}

// Returns the row's length whether or not it was copied, so a first call with a null out can ask
// for the size. If the length is 5 and capacity is 3, nothing is written and 5 is returned; there
// are no partial copies.
int vemo_table_var_row(const vemo_table_t *t, int var, uint32_t *out, int capacity) {
  static const char entry[] = "vemo_table_var_row";
  if (foreign_thread(t, entry) || bad_var(t, entry, var)) return VEMO_BADINPUT;
  int len = 0;
  const uint32_t *row = table_zp32_var_row(&t->table, var - 1, &len);
  if (out && len > 0 && capacity >= len) memcpy(out, row, (size_t)len * sizeof(uint32_t));
  return len;
}

// Returns the degree d and writes the d coefficients below the leading 1, constant term first. The
// leading 1 is left out, unlike in vemo_table_charpoly. A capacity below d copies nothing.
int vemo_table_minpoly(vemo_table_t *t, int var, uint32_t *out, int capacity) {
  static const char entry[] = "vemo_table_minpoly";
  if (foreign_thread(t, entry) || bad_var(t, entry, var)) return VEMO_BADINPUT;
  return table_call(t, [&]() {
    const int v = var - 1;
    if (t->dim < 2) {
      // x_v = c in a quotient of dimension 1: t - c.
      const uint32_t c = single_entry(t, v);
      // The constant term is -c modulo p: c = 3 with p = 7 gives 4. Zero is handled apart because
      // p - 0 = p is not a reduced residue.
      if (out && capacity >= 1) out[0] = c == 0 ? 0 : t->table.mod.p - c;
      return 1;
    }
    krylov_to(t, v);
    const int d = t->krylov.minpoly.dim;
    if (out && d > 0 && capacity >= d) memcpy(out, t->krylov.minpoly.data, (size_t)d * sizeof(uint32_t));
    return d;
  });
}

int vemo_table_bivlex(vemo_table_t *t, int var, int var2) {
  static const char entry[] = "vemo_table_bivlex";
  if (foreign_thread(t, entry) || bad_var(t, entry, var) || bad_var(t, entry, var2)) return VEMO_BADINPUT;
  return table_call(t, [&]() {
    // The old levels are dropped even when the call ends early, so after a return of 0 the level
    // accessors answer -1 and don't show stale data.
    if (t->levels_set) bivlex_zp32_clear(&t->levels);
    t->levels_set = 0;
    if (t->dim < 2) return 0;
    // Must come before the test on chains: a change of variable frees them, so chains still
    // present afterwards belong to var's own characteristic polynomial.
    krylov_to(t, var - 1);
    if (t->chains && !t->charpoly_done) {
      // The characteristic polynomial under way takes the levels' factors
      // from the rows they install.
      bivrows_zp32 rows;
      krylov_zp32_biv_lex_rows(&t->levels, &rows, &t->table, &t->krylov, var2 - 1);
      // Set as soon as the levels exist, so that a raise in the next call has them cleared by
      // table_state_reset.
      t->levels_set = 1;
      rur_zp32_charpoly_levels(&t->charpoly, t->chains, &t->table, &t->levels, &rows, &t->minpoly);
      bivrows_zp32_clear(&rows);
    } else {
      krylov_zp32_biv_lex(&t->levels, &t->table, &t->krylov, var2 - 1);
      t->levels_set = 1;
    }
    return t->levels.ngens;
  });
}

// Gives the number of coefficient polynomials of the level, so valid j for vemo_table_bivlex_level
// run from 0 to one less. A missing table, unset levels or a bad index give -1 with no message
// recorded.
int vemo_table_bivlex_deg(const vemo_table_t *t, int level) {
  if (!t || !t->levels_set || level < 0 || level >= t->levels.ngens) return -1;
  return t->levels.gens[level].dim;
}

int vemo_table_bivlex_level(const vemo_table_t *t, int level, int j, uint32_t *out, int capacity) {
  if (!t || !t->levels_set || level < 0 || level >= t->levels.ngens) return -1;
  const bup_zp32 *G = &t->levels.gens[level];
  if (j < 0 || j >= G->dim) return -1;
  const int len = G->data[j].dim;
  if (out && len > 0 && capacity >= len) memcpy(out, G->data[j].data, (size_t)len * sizeof(uint32_t));
  return len;
}

// Starts the sequence begin, then optionally vemo_table_bivlex for the same variable, then
// vemo_table_charpoly. Moving the Krylov record to another variable in between cancels it, and
// begin must be called again.
int vemo_table_charpoly_begin(vemo_table_t *t, int var) {
  static const char entry[] = "vemo_table_charpoly_begin";
  if (foreign_thread(t, entry) || bad_var(t, entry, var)) return VEMO_BADINPUT;
  return table_call(t, [&]() {
    const int v = var - 1;
    chains_free(t);
    t->charpoly_var = -1;
    t->charpoly_done = 0;
    if (t->dim < 2) {
      const uint32_t c = single_entry(t, v);
      vec_zp32_resize(&t->minpoly, 2, 0);
      t->minpoly.data[0] = c == 0 ? 0 : t->table.mod.p - c;
      t->minpoly.data[1] = 1;
    } else {
      krylov_to(t, v);
      const int d = t->krylov.minpoly.dim;
      vec_zp32_resize(&t->minpoly, d + 1, 0);
      memcpy(t->minpoly.data, t->krylov.minpoly.data, (size_t)d * sizeof(uint32_t));
      t->minpoly.data[d] = 1;
      // Chains are needed only if the minimal polynomial falls short of the dimension. At d = 6 in
      // dimension 6 it already is the characteristic polynomial; at d = 4 a factor of degree 2 is
      // still missing.
      if (d < t->dim) t->chains = krylov_zp32_chiech(&t->krylov, &t->table);
    }
    vec_zp32_set(&t->charpoly, &t->minpoly);
    // Set after krylov_to, which puts charpoly_var back to -1 when the variable changes.
    t->charpoly_var = v;
    t->charpoly_done = t->chains == nullptr;
    return VEMO_OK;
  });
}

// Returns the number of coefficients, the leading one included, and writes them constant term
// first. The result is kept, so a first call with a null out can ask for the length and the second
// only copies.
int vemo_table_charpoly(vemo_table_t *t, int var, uint32_t *out, int capacity) {
  static const char entry[] = "vemo_table_charpoly";
  if (foreign_thread(t, entry) || bad_var(t, entry, var)) return VEMO_BADINPUT;
  if (t->charpoly_var != var - 1)
    return vemo_refuse(VEMO_BADINPUT, entry, "variable %d has no characteristic polynomial begun", var);
  return table_call(t, [&]() {
    if (!t->charpoly_done) {
      vec_zp32 chi;
      vec_zp32_init(&chi);
      // The current t->charpoly is an input here, so the result goes into a separate vector and is
      // swapped in afterwards.
      krylov_zp32_charpoly_table(&chi, t->chains, &t->table, var - 1, &t->minpoly, &t->charpoly, nullptr);
      vec_zp32_swap(&t->charpoly, &chi);
      t->charpoly_done = 1;
    }
    const int len = t->charpoly.dim;
    if (out && len > 0 && capacity >= len) memcpy(out, t->charpoly.data, (size_t)len * sizeof(uint32_t));
    return len;
  });
}

// The table's data can only go back to the heap it came from. Called on another thread, this frees
// just the handle, so call it on the thread that opened the table.
void vemo_table_free(vemo_table_t *t) {
  if (!t) return;
  if (t->owner == &thread_tag) {
    sarn_init_once();
    memory_push();
    table_state_reset(t);
    table_zp32_clear(&t->table);
    quotient_clear(&t->q);
    vec_zp32_clear(&t->minpoly);
    vec_zp32_clear(&t->charpoly);
    memory_pop();
  }
  free(t);
}

// ----- engine objects

vemo_rur_eng_t *vemo_rur_eng_new(int nvars, int npolys, const int *nterms, const int *exps, int sepvar, int option,
                                 int *status) {
  static const char entry[] = "vemo_rur_eng_new";
  sarn_init_once();
  // With prime 0 check_resid tests the layout and the exponents but asks for no residues.
  const eng_input in = {{nvars, npolys, nterms, exps, nullptr, 0}, sepvar, option};
  int st = check_resid(entry, &in.sys);
  vemo_rur_eng_t *e = nullptr;
  if (st == VEMO_OK) {
    e = (vemo_rur_eng_t *)vemo_calloc(1, sizeof(vemo_rur_eng_t));
    if (!e) st = vemo_refuse(VEMO_NOMEM, entry, "out of memory");
  }
  if (st == VEMO_OK) {
    e->owner = &thread_tag;
    // The engine's lists stay on the thread's heap: no mark around them.
    memory_push();
    sarn_error_frame frame;
    if (setjmp(frame.jb) == 0) {
      sarn_error_install(&frame);
      st = eng_body(e, &in);
      sarn_error_clear(&frame);
    } else {
      st = vemo_caught(frame.code);
    }
    memory_pop();
    // e was set before setjmp and isn't changed after it, so its value still holds when a raise
    // lands in the frame.
    if (st != VEMO_OK) {
      free(e);
      e = nullptr;
    }
  }
  if (status) *status = st;
  return e;
}

int vemo_rur_eng_dim(const vemo_rur_eng_t *e) { return rur_eng_zp32_dim(&e->eng); }

int vemo_rur_eng_nvecs(const vemo_rur_eng_t *e) { return rur_eng_zp32_nvecs(&e->eng); }

int vemo_rur_eng_stride(const vemo_rur_eng_t *e) { return rur_eng_zp32_stride(&e->eng); }

int vemo_rur_eng_apply(const vemo_rur_eng_t *e, unsigned prime, const uint32_t *residues, int want_degree,
                       uint32_t *values, int *lengths) {
  static const char entry[] = "vemo_rur_eng_apply";
  if (foreign_engine(e, entry)) return VEMO_BADINPUT;
  // Read before the null checks, because lengths, when given, is zeroed on a refusal and needs one
  // entry per vector.
  const int n = rur_eng_zp32_nvecs(&e->eng);
  if (!lengths || !values || (e->eng.C > 0 && !residues)) {
    if (lengths)
      for (int i = 0; i < n; i++) lengths[i] = 0;
    return vemo_refuse(VEMO_BADINPUT, entry, "null array");
  }
  sarn_init_once();
  // A modulus out of range skips these checks and goes on to the engine, whose refusal is turned
  // into VEMO_BADPRIME below. One in the range must be prime and above every residue.
  if (prime >= 2 && prime <= PRIME_MAX) {
    int st = VEMO_OK;
    if (composite_refused(entry, prime)) st = VEMO_BADPRIME;
    for (int t = 0; st == VEMO_OK && t < e->eng.C; t++)
      if (residues[t] >= prime)
        st = vemo_refuse(VEMO_BADINPUT, entry, "residue %u of term %d not below the prime %u", residues[t], t, prime);
    if (st != VEMO_OK) {
      for (int i = 0; i < n; i++) lengths[i] = 0;
      return st;
    }
  }
  memory_push();
  const int r = rur_eng_zp32_apply(&e->eng, prime, residues, want_degree, values, lengths);
  memory_pop();
  // The engine refuses a modulus out of range with -3: a bad prime here.
  if (r == VEMO_BADINPUT && (prime < 2 || prime > PRIME_MAX)) return VEMO_BADPRIME;
  return r;
}

// As with vemo_table_free, the engine's lists are released only on the thread that opened it.
void vemo_rur_eng_free(vemo_rur_eng_t *e) {
  if (!e) return;
  if (e->owner == &thread_tag) {
    sarn_init_once();
    memory_push();
    rur_eng_zp32_clear(&e->eng);
    memory_pop();
  }
  free(e);
}

// ----- coordinate from levels

int rur_c_coord_from_bivlex(unsigned prime, const uint32_t *f, int flen, int nlevels, const int *degs, const int *lens,
                            const uint32_t *coeffs, int var, uint32_t *out, int *outlen) {
  static const char entry[] = "rur_c_coord_from_bivlex";
  sarn_init_once();
  // Cleared first, so each refusal below leaves a length of 0.
  if (outlen) *outlen = 0;
  if (prime_refused(entry, prime)) return VEMO_BADPRIME;
  const coord_input in = {prime, f, flen, nlevels, degs, lens, coeffs, var, out, outlen};
  int st = check_coord(entry, &in);
  if (st != VEMO_OK) return st;
  if (composite_refused(entry, prime)) return VEMO_BADPRIME;
  volatile int rc;
  VEMO_FRAME(rc, coord_body(&in), code);
  // A raise skips the place where coord_body stores the length, so it is cleared again here.
  if (rc != VEMO_OK && outlen) *outlen = 0;
  return rc;
}

// ----- settings

int vemo_sep_strategy(const char *name) { return rur_sep_strategy_of_name(name); }

const char *vemo_sep_strategy_name(int i) { return rur_sep_strategy_name(i); }

int vemo_set_multiplicities(int on) { return rur_zp_set_multiplicities(on); }

// Values other than 0 and 1 change nothing and return 0.
int vemo_rur_set_modp_engine(int engine) {
  // The Wiedemann engine is chosen through the environment only.
  if (engine != 0 && engine != 1) return 0;
  return rur_zp_set_engine(engine);
}

int vemo_rur_modp_engine(void) { return rur_zp_engine(); }

int vemo_set_eliminate_linear(int on) { return rur_qq_set_eliminate_linear(on); }

// The policy is the flag turned round: on = 0 gives policy 1, and any other value gives policy 0.
int vemo_set_adaptive_workers(int on) { return rur_qq_set_workers_policy(on == 0 ? 1 : 0); }

int vemo_set_prefetch_images(int on) { return rur_qq_set_prefetch_images(on); }

int vemo_rur_qq_last_dim(void) {
  rur_qq_times t;
  rur_qq_last_times(&t);
  return t.dim;
}

}  // extern "C"
