// torvel_mpl, the Maple plug-in: the handle table and its object kinds, the
// builders Maple assembles its inputs with, the transfer of Maple integers,
// the bridges of the library's output and Maple's interrupt, the plug-in's
// status variables and the library's settings, and the computing wrappers
// (real solutions, isolation, interval values, Newton, plane curves,
// elimination, bivariate pairs) with the accessors of their results.
//
// Every function runs on Maple's thread (the output bridge excepted) and
// may be left by a jump: a Maple error or interrupt inside a Maple function,
// or a raise of the library inside the interrupt bridge.  So no frame here
// holds an object with a non-trivial destructor, and nothing is allocated
// before a call that may jump unless the jump cannot lose it.
#include <limits.h>
#include <math.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "api/vemo.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_sort.h"
#include "rur/rur_qq.h"
#include "torvel_mpl_impl.h"

namespace {

// One slot of the handle table. Handle h lives at index h - 1, so 0 is never a handle and can end
// the free list. While a slot is free, its obj holds a plain integer and not an address, so
// nothing may dereference obj before checking kind.
struct vk_entry {
  int kind;
  void *obj;  // a free entry: the next free handle
};

// The growth of the arrays, per kind: the first capacity, then doubling.
enum { VEC_FIRST = 16, VECLIST_FIRST = 8, BIV_FIRST = 32, SYS_POLYS_FIRST = 8, SYS_TERMS_FIRST = 32, TAB_FIRST = 64 };

// The table holds the plug-in's objects, and callers see only integer handles. A realloc may move
// the entries but never the objects, so a pointer from vk_lookup survives later calls of take,
// while a pointer to an entry does not.
vk_entry *_tab = nullptr;
int _tab_n = 0;
int _tab_cap = 0;
// The head of the chain of free slots, 0 when there is none. The chain runs through the obj
// fields, so freeing a handle needs no memory of its own and cannot fail.
int _tab_free = 0;

// The kernel vector of the latest vk_init, null before the first. The bridges test it because the
// library calls them with no kernel vector of its own.
MKernelVector _vk_kv = nullptr;
// A static line buffer for vk_output on Maple's thread. Other threads must not format into it,
// since there is no lock.
char _vk_buff[VK_BUFF_LEN];
int done = 0;          // the library is set up (written once, before the hooks)
int gone = 0;          // vk_shutdown has run
pthread_t _vk_thread;  // the first vk_init's thread

// Set by the interrupt bridge when it raises; cleared before each
// computation, so that the check after it keys on this computation only.
int _vk_interrupted = 0;

// The last status of vk_rur_sys, read through vk_rur_sys_flag. A status variable is needed because
// the wrapper returns just a handle or -1, which cannot say why it failed. vk_rur_modp and vk_dv
// have their own variables in the same way.
int _vk_rur_flag = 0;
int _vk_rurp_flag = 0;
int _vk_rurp_dim = -1;
int _vk_dv_flag = 0;
// One status shared by vk_real_solve_at, vk_rur_coords, vk_signs_at, vk_tci_columns and
// vk_tci_track. Each of them overwrites it at entry, so it must be read before the next of these
// calls.
int _vk_flag = 0;
int _vk_undecided = 0;
// The time and the number of Groebner steps add up over the calls of vk_rur_modp until
// vk_gb_time_reset. They are running totals, unlike the statuses above.
double _vk_gb_seconds = 0;
int _vk_gb_calls = 0;

// The capacity that holds index `need`: `first` when empty, then doubling;
// 0 when it would pass INT_MAX (a failed allocation).
int grown(int cap, int64_t need, int first) {
  // The doubling runs in 64 bits, so passing INT_MAX is seen and not wrapped. With cap 16 and need
  // 16 the result is 32; with cap 0, first 16 and need 100 it goes 16, 32, 64, 128. The result is
  // always strictly greater than need, which is an index and not a count.
  int64_t c = cap > 0 ? cap : first;
  while (c <= need) c *= 2;
  return c > INT_MAX ? 0 : (int)c;
}

// Grows an array of GMP integers from cap to ncap slots, the new ones
// initialised to 0.  False when the allocation fails (nothing changed).
bool grow_mpz(__mpz_struct **v, int cap, int ncap) {
  // Moving the array by realloc is fine for GMP integers, as each struct only points to its limbs.
  // Pointers to elements taken earlier, such as those in the flattened arrays, become stale.
  __mpz_struct *p = (__mpz_struct *)realloc(*v, (size_t)ncap * sizeof(__mpz_struct));
  if (!p) return false;
  // Every slot up to the capacity is initialised, not just those in use. vk_release relies on this
  // when it clears up to cap, so the caller must store the new capacity as soon as this function
  // succeeds.
  for (int i = cap; i < ncap; i++) mpz_init(&p[i]);
  *v = p;
  return true;
}

// Reallocates an int array to n elements; false when the allocation fails
// or its size passes the address space (nothing changed).
bool grow_ints(int **v, size_t n) {
  // The test divides instead of multiplying, so it cannot wrap itself. It matters for vk_sys_push,
  // where n is a product of terms and variables.
  if (n > SIZE_MAX / sizeof(int)) return false;
  int *p = (int *)realloc(*v, n * sizeof(int));
  if (!p) return false;
  *v = p;
  return true;
}

// A new handle for obj: the last freed entry, else a new one at the end
// (the table grows by doubling); -1 with obj released when the table
// cannot grow.
int take(int kind, void *obj) {
  // A freed handle number is used again at once, last freed first. A stale handle kept by a caller
  // can therefore name a new object, and the kind check of vk_lookup notices this only when the
  // two kinds differ.
  if (_tab_free) {
    const int h = _tab_free;
    vk_entry *e = &_tab[h - 1];
    _tab_free = (int)(intptr_t)e->obj;
    e->kind = kind;
    e->obj = obj;
    return h;
  }
  if (_tab_n == _tab_cap) {
    // The table is full when _tab_n equals _tab_cap, so the index needed is the capacity itself:
    // an empty table gets 64 entries, a full one of 64 gets 128.
    const int ncap = grown(_tab_cap, _tab_cap, TAB_FIRST);
    vk_entry *t = ncap ? (vk_entry *)realloc(_tab, (size_t)ncap * sizeof(vk_entry)) : nullptr;
    if (!t) {
      // take owns obj from the moment it is called. Releasing it here lets every caller return the
      // result of take directly, and a caller must not free obj after a failure.
      vk_release(kind, obj);
      return VK_BAD;
    }
    _tab = t;
    _tab_cap = ncap;
  }
  _tab[_tab_n].kind = kind;
  _tab[_tab_n].obj = obj;
  // The increment comes before the value is returned, so the entry just written at index 0 gets
  // handle 1.
  return ++_tab_n;
}

// Releases the object and puts the slot at the head of the free chain. The caller must have
// checked that h is in range and live: on a slot already free, this would link the chain to
// itself.
void free_entry(int h) {
  vk_entry *e = &_tab[h - 1];
  vk_release(e->kind, e->obj);
  e->kind = VK_FREE;
  e->obj = (void *)(intptr_t)_tab_free;
  _tab_free = h;
}

// A handle argument given as a Maple integer: outside 1..INT_MAX it is no
// handle (0), never narrowed.
int handle_arg(M_INT v) { return v >= 1 && v <= INT_MAX ? (int)v : 0; }

// Null for anything but a live integer handle. The pointer belongs to the table and is good until
// the handle is freed.
mpz_ptr z_of(int h) { return (mpz_ptr)vk_lookup(h, VK_Z); }

bool on_maple_thread() {
  // The acquire load pairs with the release store in vk_init, so a thread that sees done set also
  // sees _vk_thread written. Before the setup there is no recorded thread to compare with, and the
  // answer is true.
  return !__atomic_load_n(&done, __ATOMIC_ACQUIRE) || pthread_equal(pthread_self(), _vk_thread);
}

// The terms of nb bivariate polynomials, one after the other (see
// vk_biv_flat2); each must exist and have a term.
int biv_flat(const vk_biv *const *b, int nb, int *nterms, int **pairs, mpz_ptr **coeffs) {
  *pairs = nullptr;
  *coeffs = nullptr;
  // The first pass only checks and counts, so a bad polynomial is refused before any allocation.
  // The sum is in 64 bits, and its double must fit an int since the pairs are indexed by 2 * k.
  int64_t total = 0;
  for (int j = 0; j < nb; j++) {
    if (!b[j] || b[j]->n == 0) return 0;
    total += b[j]->n;
  }
  if (total * 2 > INT_MAX) return 0;
  int *e = (int *)malloc((size_t)total * 2 * sizeof(int));
  mpz_ptr *c = (mpz_ptr *)malloc((size_t)total * sizeof(mpz_ptr));
  if (!e || !c) {
    free(e);
    free(c);
    return 0;
  }
  int k = 0;
  for (int j = 0; j < nb; j++) {
    nterms[j] = b[j]->n;
    for (int i = 0; i < b[j]->n; i++, k++) {
      // k runs on across the polynomials while i restarts. With 2 and 3 terms, the pairs take 10
      // ints and the second polynomial begins at e[4] and c[2].
      e[2 * k] = b[j]->e0[i];
      e[2 * k + 1] = b[j]->e1[i];
      // The coefficients are borrowed, not copied. The arrays returned must be used before the
      // next vk_biv_push on the polynomial or its release, while the two arrays themselves are
      // freed by the caller.
      c[k] = &b[j]->c[i];
    }
  }
  *pairs = e;
  *coeffs = c;
  return 1;
}

}  // namespace

extern "C" {

// ----- the table

void *vk_lookup(int h, int kind) {
  // Handles arrive from Maple as plain integers, so the range, the kind and the free state are all
  // checked here. The wrappers rely on a null result for stale, foreign or mistyped handles and do
  // no other check of their own.
  if (h < 1 || h > _tab_n) return nullptr;
  const vk_entry *e = &_tab[h - 1];
  return e->kind == kind && kind != VK_FREE ? e->obj : nullptr;
}

// The one place that knows how each kind is freed, for objects in the table and for those that
// never got there. It leaves the table alone: free_entry does the bookkeeping of the slot.
void vk_release(int kind, void *obj) {
  if (!obj) return;
  switch (kind) {
    case VK_Z:
      mpz_clear((mpz_ptr)obj);
      free(obj);
      break;
    case VK_VEC: {
      vk_vec *v = (vk_vec *)obj;
      // The loop runs to cap and not to len, since grow_mpz initialised the spare slots too. The
      // same holds for the coefficients of VK_BIV and VK_SYS below.
      for (int i = 0; i < v->cap; i++) mpz_clear(&v->v[i]);
      free(v->v);
      free(v);
      break;
    }
    case VK_VECLIST: {
      vk_veclist *l = (vk_veclist *)obj;
      // Only the array of handles goes. The vectors named in the list are objects of their own and
      // stay alive until their handles are freed.
      free(l->h);
      free(l);
      break;
    }
    case VK_BIV: {
      vk_biv *b = (vk_biv *)obj;
      for (int i = 0; i < b->cap; i++) mpz_clear(&b->c[i]);
      free(b->e0);
      free(b->e1);
      free(b->c);
      free(b);
      break;
    }
    case VK_ISO: {
      vk_iso *r = (vk_iso *)obj;
      vemo_roots_clear(r->roots, r->n);
      free(r);
      break;
    }
    case VK_SYS: {
      vk_sys *s = (vk_sys *)obj;
      for (int i = 0; i < s->cap_terms; i++) mpz_clear(&s->c[i]);
      free(s->nterms);
      free(s->exps);
      free(s->c);
      free(s);
      break;
    }
    case VK_REAL: vemo_real_free((vemo_real_t *)obj); break;
    case VK_RUR_QQ: vemo_rur_qq_free((vemo_rur_qq_t *)obj); break;
    case VK_NEWTON: vemo_newton_free((vemo_newton_t *)obj); break;
    case VK_TCI: vemo_tci_free((vemo_tci_t *)obj); break;
    case VK_EVAL: vemo_eval_bfi_free((vemo_eval_t *)obj); break;
    case VK_TRACK: vemo_tci_track_free((vemo_track_t *)obj); break;
    case VK_BIV_DEC: vemo_biv_dec_free((vemo_biv_dec_t *)obj); break;
    case VK_RESULTANT: vemo_vec_free((vemo_vec_t *)obj); break;
    case VK_DV: {
      vk_dv_wrap *w = (vk_dv_wrap *)obj;
      // The wrapper owns the library's result as well as the copies of its shape. The tests in the
      // loop are for a wrapper that dv_copy gives up on halfway, where some arrays are still null.
      vemo_dv_free(w->dv);
      for (int i = 0; i < w->nideals; i++) {
        if (w->nterms) free(w->nterms[i]);
        if (w->exps) free(w->exps[i]);
      }
      free(w->npolys);
      free(w->nterms);
      free(w->exps);
      free(w);
      break;
    }
    case VK_RUR_MODP: {
      vk_rurp *w = (vk_rurp *)obj;
      if (w->rur) vemo_rur_free(w->rur);
      free(w->cache);
      free(w);
      break;
    }
    default:  // free entries and unknown kinds
      break;
  }
}

// Stores a library result under a handle, but only when the status is VEMO_OK. A result that comes
// with another status is released here, so the wrappers pass on whatever the library returned and
// never free it themselves.
int vk_adopt(int kind, void *obj, int status) {
  if (status != VEMO_OK || !obj) {
    vk_release(kind, obj);
    return VK_BAD;
  }
  return take(kind, obj);
}

// For entries that report failure by a null result alone, with no status.
int vk_adopt_obj(int kind, void *obj) { return obj ? take(kind, obj) : VK_BAD; }

// ----- Maple's calling convention

ALGEB M_DECL vk_init(MKernelVector kv, ALGEB *args) {
  (void)args;
  // Stored at every call, not just the first, so the bridges follow the kernel vector Maple passes
  // now. The library's setup below runs once per process.
  _vk_kv = kv;
  if (!done) {
    vemo_init();
    vemo_set_verbose(0);
    vemo_set_gmp_alloc_hooks(nullptr, nullptr);
    // The thread must be recorded before done is stored, and done before the output hook is
    // installed, because vk_output reads both to decide whether it may call Maple.
    _vk_thread = pthread_self();
    __atomic_store_n(&done, 1, __ATOMIC_RELEASE);
    sarn_set_output(vk_output);
    sarn_set_check_interrupt(vk_check_interrupt);
  }
  return ToMapleInteger(kv, 1);
}

ALGEB M_DECL vk_set_z(MKernelVector kv, ALGEB *args) {
  // A Maple error in a conversion leaves the call: nothing is held yet.
  mpz_ptr z = z_of(handle_arg(MapleToM_INT(kv, args[1])));
  // 0 tells Maple that the handle is bad. The second argument is then not even converted, so a
  // value that is not an integer raises no Maple error in this case.
  if (!z) return ToMapleInteger(kv, 0);
  // Maple's integer is read only, never kept.
  mpz_set(z, MapleToGMPInteger(kv, args[2]));
  // By the time mpz_set runs, Maple's conversion has returned. A jump out of the conversion
  // therefore leaves the old value of z whole.
  return ToMapleInteger(kv, 1);
}

ALGEB M_DECL vk_get_z(MKernelVector kv, ALGEB *args) {
  mpz_ptr z = z_of(handle_arg(MapleToM_INT(kv, args[1])));
  // A bad handle and a stored zero both give 0, so Maple cannot tell them apart from this result.
  if (!z || mpz_sgn(z) == 0) return ToMapleInteger(kv, 0);
  return GMPIntegerToMaple(kv, z);
}

// ----- builders and getters

int vk_new_z(void) {
  mpz_ptr z = (mpz_ptr)malloc(sizeof(__mpz_struct));
  if (!z) return VK_BAD;
  mpz_init(z);
  return take(VK_Z, z);
}

// The calloc state is a valid empty vector: no array, length and capacity 0. The first vk_vec_set
// grows it from there, as realloc of a null pointer allocates. The list, polynomial and system
// builders start the same way.
int vk_new_vec(void) {
  vk_vec *v = (vk_vec *)calloc(1, sizeof(vk_vec));
  return v ? take(VK_VEC, v) : VK_BAD;
}

int vk_new_veclist(void) {
  vk_veclist *l = (vk_veclist *)calloc(1, sizeof(vk_veclist));
  return l ? take(VK_VECLIST, l) : VK_BAD;
}

int vk_new_biv(void) {
  vk_biv *b = (vk_biv *)calloc(1, sizeof(vk_biv));
  return b ? take(VK_BIV, b) : VK_BAD;
}

int vk_new_sys(int nvars) {
  // The number of variables is fixed for the life of the system, because it is the row length of
  // the exponent array. Zero variables would make every row empty.
  if (nvars <= 0) return VK_BAD;
  vk_sys *s = (vk_sys *)calloc(1, sizeof(vk_sys));
  if (!s) return VK_BAD;
  s->nvars = nvars;
  return take(VK_SYS, s);
}

int vk_new_iso(int n) {
  if (n < 0) return VK_BAD;
  vk_iso *r = (vk_iso *)malloc(sizeof(vk_iso));
  if (!r) return VK_BAD;
  // The record is filled only once the roots exist, so the failure path has just the record to
  // free. vk_iso_set then fills the n roots one by one.
  r->roots = vemo_roots_new(n);
  if (!r->roots) {
    free(r);
    return VK_BAD;
  }
  r->n = n;
  return take(VK_ISO, r);
}

// Stores a copy of integer z at index i, growing the vector as needed. The integer handle can be
// reused for the next element, which is how Maple fills a vector with a single one.
int vk_vec_set(int vec, int i, int z) {
  vk_vec *v = (vk_vec *)vk_lookup(vec, VK_VEC);
  mpz_ptr x = z_of(z);
  if (!v || !x || i < 0) return 0;
  if (i >= v->cap) {
    const int ncap = grown(v->cap, i, VEC_FIRST);
    if (!ncap || !grow_mpz(&v->v, v->cap, ncap)) return 0;
    v->cap = ncap;
  }
  mpz_set(&v->v[i], x);
  // The length follows the highest index written. Setting index 5 of an empty vector gives length
  // 6, and elements 0 to 4 read as 0 because grow_mpz initialised them.
  if (i >= v->len) v->len = i + 1;
  return 1;
}

int vk_vec_len(int vec) {
  const vk_vec *v = (const vk_vec *)vk_lookup(vec, VK_VEC);
  return v ? v->len : VK_BAD;
}

int vk_vec_get(int z, int vec, int i) {
  const vk_vec *v = (const vk_vec *)vk_lookup(vec, VK_VEC);
  mpz_ptr x = z_of(z);
  if (!v || !x) return 0;
  // An index outside the vector reads as 0 and still counts as success, like a coefficient above
  // the degree. The result 0 is kept for bad handles.
  if (i >= 0 && i < v->len)
    mpz_set(x, &v->v[i]);
  else
    mpz_set_ui(x, 0);
  return 1;
}

int vk_veclist_push(int list, int vec) {
  vk_veclist *l = (vk_veclist *)vk_lookup(list, VK_VECLIST);
  // The list keeps the handle, not a copy, so the vector must stay alive until the list has been
  // flattened. Later changes to the vector are seen through the list, and the same vector may be
  // pushed twice.
  if (!l || !vk_lookup(vec, VK_VEC)) return 0;
  if (l->len == l->cap) {
    const int ncap = grown(l->cap, l->len, VECLIST_FIRST);
    if (!ncap || !grow_ints(&l->h, (size_t)ncap)) return 0;
    l->cap = ncap;
  }
  l->h[l->len++] = vec;
  return 1;
}

int vk_veclist_len(int list) {
  const vk_veclist *l = (const vk_veclist *)vk_lookup(list, VK_VECLIST);
  return l ? l->len : VK_BAD;
}

int vk_biv_push(int biv, int e0, int e1, int z) {
  vk_biv *b = (vk_biv *)vk_lookup(biv, VK_BIV);
  mpz_ptr x = z_of(z);
  if (!b || !x) return 0;
  if (b->n == b->cap) {
    // The capacity changes only once all three arrays have grown.
    const int ncap = grown(b->cap, b->n, BIV_FIRST);
    // The integers grow last. Had they grown and an int array then failed, cap would not cover the
    // new slots: vk_release would lose them and the next growth would initialise them again. An
    // int array larger than cap does no harm.
    if (!ncap || !grow_ints(&b->e0, (size_t)ncap) || !grow_ints(&b->e1, (size_t)ncap) || !grow_mpz(&b->c, b->cap, ncap))
      return 0;
    b->cap = ncap;
  }
  b->e0[b->n] = e0;
  b->e1[b->n] = e1;
  mpz_set(&b->c[b->n], x);
  b->n++;
  return 1;
}

int vk_biv_nterms(int biv) {
  const vk_biv *b = (const vk_biv *)vk_lookup(biv, VK_BIV);
  return b ? b->n : VK_BAD;
}

// Opens a new polynomial and returns its index from 0. The terms pushed from now on belong to it,
// and an earlier polynomial cannot be opened again, because the terms of all polynomials lie in
// one array in order.
int vk_sys_newpoly(int sys) {
  vk_sys *s = (vk_sys *)vk_lookup(sys, VK_SYS);
  if (!s) return VK_BAD;
  if (s->npolys == s->cap_polys) {
    const int ncap = grown(s->cap_polys, s->npolys, SYS_POLYS_FIRST);
    if (!ncap || !grow_ints(&s->nterms, (size_t)ncap)) return VK_BAD;
    s->cap_polys = ncap;
  }
  s->nterms[s->npolys] = 0;
  return s->npolys++;
}

int vk_sys_push(int sys, int z) {
  vk_sys *s = (vk_sys *)vk_lookup(sys, VK_SYS);
  mpz_ptr x = z_of(z);
  if (!s || !x || s->npolys == 0) return 0;
  if (s->total == s->cap_terms) {
    const int ncap = grown(s->cap_terms, s->total, SYS_TERMS_FIRST);
    // The exponents hold one row of nvars ints per term, so their size is a product, taken in
    // size_t. As in vk_biv_push, the integers grow last and the capacity changes only after both
    // succeed.
    if (!ncap || !grow_ints(&s->exps, (size_t)ncap * (size_t)s->nvars) || !grow_mpz(&s->c, s->cap_terms, ncap))
      return 0;
    s->cap_terms = ncap;
  }
  // realloc leaves the new rows undefined, so the row is zeroed here. A caller then names only the
  // variables that occur, and a constant term needs no vk_sys_exp at all.
  memset(&s->exps[(size_t)s->total * (size_t)s->nvars], 0, (size_t)s->nvars * sizeof(int));
  mpz_set(&s->c[s->total], x);
  s->total++;
  s->nterms[s->npolys - 1]++;
  return 1;
}

int vk_sys_exp(int sys, int var, int e) {
  vk_sys *s = (vk_sys *)vk_lookup(sys, VK_SYS);
  // The last term of the open polynomial: none when it has no term yet.
  if (!s || s->npolys == 0 || s->nterms[s->npolys - 1] == 0 || var < 0 || var >= s->nvars || e < 0) return 0;
  // The row of the last term starts at (total - 1) * nvars. With 3 variables and 5 terms, variable
  // 1 is at 4 * 3 + 1 = 13. Without the test for an empty open polynomial, this would change the
  // last term of the one before.
  s->exps[(size_t)(s->total - 1) * (size_t)s->nvars + (size_t)var] = e;
  return 1;
}

int vk_iso_set(int iso, int i, int a, int k, int b, int l) {
  vk_iso *r = (vk_iso *)vk_lookup(iso, VK_ISO);
  mpz_ptr x = z_of(a), y = z_of(b);
  if (!r || !x || !y || i < 0 || i >= r->n) return 0;
  vemo_roots_set(r->roots, i, x, k, y, l);
  return 1;
}

int vk_iso_nb(int iso) {
  const vk_iso *r = (const vk_iso *)vk_lookup(iso, VK_ISO);
  return r ? r->n : VK_BAD;
}

int vk_iso_bound(int z, int iso, int i, int hi) {
  const vk_iso *r = (const vk_iso *)vk_lookup(iso, VK_ISO);
  mpz_ptr x = z_of(z);
  if (!r || !x || i < 0 || i >= r->n) return VK_BAD;
  const vemo_root_t *root = &r->roots[i];
  // One call gives one end: hi nonzero picks b with l, otherwise a with k. The mantissa goes to z
  // and the exponent is the result, so an exponent of -1 looks like VK_BAD; valid arguments are up
  // to the caller.
  mpz_set(x, hi ? root->b : root->a);
  return hi ? root->l : root->k;
}

int vk_free(int h) {
  // Freeing a handle that is out of range or already free does nothing, so a repeated vk_free
  // cannot put one slot on the chain twice. The result is h in every case and says nothing about
  // success.
  if (h >= 1 && h <= _tab_n && _tab[h - 1].kind != VK_FREE) free_entry(h);
  return h;
}

// Frees in rising order, so with an empty chain before, 3 live handles leave 3 at the head and the
// next objects get 3, then 2, then 1. The table keeps its size, and the plug-in can be used on.
int vk_free_all(void) {
  int n = 0;
  for (int h = 1; h <= _tab_n; h++)
    if (_tab[h - 1].kind != VK_FREE) {
      free_entry(h);
      n++;
    }
  return n;
}

int vk_shutdown(void) {
  if (gone) return 0;
  vk_free_all();
  gone = 1;
  return 1;
}

// ----- flattening into the host interface's arrays

int *vk_vec_longs(int vec, int *len) {
  *len = VK_BAD;
  const vk_vec *v = (const vk_vec *)vk_lookup(vec, VK_VEC);
  if (!v) return nullptr;
  // At least one element is allocated, so an empty vector gives a pointer and length 0, and null
  // always means failure. *len stays VK_BAD until the whole vector has been converted.
  int *out = (int *)malloc((size_t)(v->len > 0 ? v->len : 1) * sizeof(int));
  if (!out) return nullptr;
  for (int i = 0; i < v->len; i++) {
    // An element too large for an int refuses the whole vector. Cutting it down would turn an
    // exponent or a count into another one without notice.
    if (!mpz_fits_sint_p(&v->v[i])) {
      free(out);
      return nullptr;
    }
    out[i] = (int)mpz_get_si(&v->v[i]);
  }
  *len = v->len;
  return out;
}

int vk_veclist_flat(int list, int *count, int **counts, mpz_ptr **coeffs) {
  *count = 0;
  *counts = nullptr;
  *coeffs = nullptr;
  const vk_veclist *l = (const vk_veclist *)vk_lookup(list, VK_VECLIST);
  if (!l) return 0;
  int64_t total = 0;
  for (int j = 0; j < l->len; j++) {
    // The list holds handles, so each is looked up anew: a vector freed since the push makes the
    // flattening fail. The second pass needs no such test, as nothing is freed in between.
    const vk_vec *v = (const vk_vec *)vk_lookup(l->h[j], VK_VEC);
    if (!v) return 0;
    total += v->len;
  }
  if (total > INT_MAX) return 0;
  int *c = (int *)malloc((size_t)(l->len > 0 ? l->len : 1) * sizeof(int));
  mpz_ptr *p = (mpz_ptr *)malloc((size_t)(total > 0 ? total : 1) * sizeof(mpz_ptr));
  if (!c || !p) {
    free(c);
    free(p);
    return 0;
  }
  int k = 0;
  for (int j = 0; j < l->len; j++) {
    const vk_vec *v = (const vk_vec *)vk_lookup(l->h[j], VK_VEC);
    c[j] = v->len;
    // The pointers lead into the vectors themselves, one polynomial after the other with c[j]
    // elements each. Lengths 2 and 3 give 5 pointers, the second vector starting at p[2]. They
    // must be used before a vector grows or is freed.
    for (int i = 0; i < v->len; i++) p[k++] = &v->v[i];
  }
  *count = l->len;
  *counts = c;
  *coeffs = p;
  return 1;
}

int vk_biv_flat2(int p, int q, int nterms[2], int **pairs, mpz_ptr **coeffs) {
  // A bad handle gives a null pointer here, which biv_flat refuses, so the lookups need no test of
  // their own.
  const vk_biv *b[2] = {(const vk_biv *)vk_lookup(p, VK_BIV), (const vk_biv *)vk_lookup(q, VK_BIV)};
  return biv_flat(b, 2, nterms, pairs, coeffs);
}

int vk_biv_flat(int biv, int *nterms, int **pairs, mpz_ptr **coeffs) {
  const vk_biv *b[1] = {(const vk_biv *)vk_lookup(biv, VK_BIV)};
  int n[1] = {0};
  const int ok = biv_flat(b, 1, n, pairs, coeffs);
  *nterms = n[0];
  return ok;
}

mpfi_ptr vk_mpfi_vec(int lo_m, int lo_e, int hi_m, int hi_e, int count, int prec) {
  const vk_vec *lm = (const vk_vec *)vk_lookup(lo_m, VK_VEC), *hm = (const vk_vec *)vk_lookup(hi_m, VK_VEC);
  // The vectors may be longer than count, never shorter. The mantissas are read in place, while
  // the exponents need the int copies below, which are freed on every path.
  if (!lm || !hm || count < 0 || lm->len < count || hm->len < count) return nullptr;
  int nle, nhe;
  int *le = vk_vec_longs(lo_e, &nle), *he = vk_vec_longs(hi_e, &nhe);
  mpfi_ptr x = (le && he && nle >= count && nhe >= count)
                   ? (mpfi_ptr)malloc((size_t)(count > 0 ? count : 1) * sizeof(__mpfi_struct))
                   : nullptr;
  if (x) {
    for (int i = 0; i < count; i++) {
      // The precision grows to the size of the larger mantissa, per element, so the ends are
      // stored without losing bits. With prec 53 and a mantissa of 100 bits it is 100. The floor
      // of 2 covers a zero or negative prec.
      mpfr_prec_t p = prec > 2 ? prec : 2;
      const mpfr_prec_t bl = (mpfr_prec_t)mpz_sizeinbase(&lm->v[i], 2), bh = (mpfr_prec_t)mpz_sizeinbase(&hm->v[i], 2);
      if (bl > p) p = bl;
      if (bh > p) p = bh;
      mpfi_init2(&x[i], p);
      // The ends are written directly, so the outward rounding is chosen here. Nothing checks that
      // the lower end is below the upper one; the order is up to the caller.
      mpfr_set_z_2exp(&x[i].left, &lm->v[i], le[i], MPFR_RNDD);
      mpfr_set_z_2exp(&x[i].right, &hm->v[i], he[i], MPFR_RNDU);
    }
  }
  free(le);
  free(he);
  return x;
}

// ----- the bridges

void vk_output(FILE *stream, const char *fmt, ...) {
  (void)stream;  // everything goes to Maple's printer
  va_list ap;
  va_start(ap, fmt);
  // The library may print from its pool threads, and Maple's interface is for Maple's threads
  // only. Such a line goes to stderr, formatted in memory of this thread.
  if (!on_maple_thread()) {
    // A pool job's line: Maple may not be called from this thread, nor its
    // buffer shared.
    char small[256];
    va_list aq;
    // Formatting consumes a va_list. The copy serves the first try, which also measures the text,
    // so ap is still fresh for the second try in the larger buffer.
    va_copy(aq, ap);
    const int n = vsnprintf(small, sizeof small, fmt, aq);
    va_end(aq);
    // The size includes the closing zero and is capped at VK_BUFF_LEN. A line of 100 characters
    // fits small; one of 300 needs 301 bytes and is formatted again. If that allocation fails, the
    // first 255 characters are printed.
    const size_t size = n < 0 ? 0 : (size_t)n < (size_t)VK_BUFF_LEN ? (size_t)n + 1 : (size_t)VK_BUFF_LEN;
    char *buf = size > sizeof small ? (char *)malloc(size) : nullptr;
    if (buf) vsnprintf(buf, size, fmt, ap);
    fputs(buf ? buf : small, stderr);
    fflush(stderr);
    free(buf);
    va_end(ap);
    return;
  }
  vsnprintf(_vk_buff, sizeof _vk_buff, fmt, ap);
  // va_end comes before the call into Maple, which may leave by a jump. The buffer is static for
  // the same reason: nothing is left to free.
  va_end(ap);
  // The text goes through "%s" because it is already formatted. A percent sign in it would
  // otherwise be read as a new format.
  if (_vk_kv) MaplePrintf(_vk_kv, "%s", _vk_buff);
}

void vk_check_interrupt(void) {
  // Only asks Maple and does not clear the interrupt, so it is still pending when vk_core_end
  // looks again. Leaving by Maple's jump from here would skip the library's own frames, so the
  // library's error is raised instead.
  if (_vk_kv && MapleGetInterruptValue(_vk_kv)) {
    _vk_interrupted = 1;
    sarn_raise(SARN_EINTR, "interrupted by Maple");
  }
}

// Opens a computation. Each wrapper calls it just before it enters the library and ends with
// vk_core_end, once its temporary arrays are freed.
void vk_core_begin(void) { _vk_interrupted = 0; }

void vk_core_end(void) {
  // The flag is spent here either way: a later wrapper that fails its
  // checks before computing must not find it.
  const int stopped = _vk_interrupted;
  _vk_interrupted = 0;
  // May never return, so a wrapper calls it after its last free; a handle already stored still
  // belongs to the table and vk_free_all finds it. If the interrupt has been withdrawn meanwhile,
  // the wrapper returns its own failure as usual.
  if (_vk_kv && stopped && MapleGetInterruptValue(_vk_kv)) MapleCheckInterrupt(_vk_kv);  // leaves the call
}

// ----- settings of the library

int vk_last_error_code(void) { return vemo_last_error_code(); }

const char *vk_last_error_msg(void) {
  const char *s = vemo_last_error_msg();
  // Never null, so the caller can always read the result as a C string.
  return s ? s : "";
}

int vk_nb_threads(void) { return vemo_nb_threads(); }

int vk_set_nb_threads(int n) { return vemo_set_nb_threads(n); }

int vk_perf_cores(void) { return vemo_perf_cores(); }

void vk_set_memory_budget(double mib) { vemo_set_memory_budget(mib); }

double vk_memory_budget(void) { return vemo_memory_budget(); }

int vk_has_f4c(void) { return vemo_has_f4c(); }

void vk_set_verbose(int level) { vemo_set_verbose(level); }

const char *vk_backend(void) {
  const char *s = vemo_backend();
  return s ? s : "";
}

// ----- statuses of the plug-in's computations

int vk_rur_sys_flag(void) { return _vk_rur_flag; }

int vk_rur_modp_flag(void) { return _vk_rurp_flag; }

int vk_rur_modp_dim(void) { return _vk_rurp_dim; }

int vk_dv_flag(void) { return _vk_dv_flag; }

int vk_last_flag(void) { return _vk_flag; }

int vk_last_undecided(void) { return _vk_undecided; }

double vk_gb_seconds(void) { return _vk_gb_seconds; }

int vk_gb_calls(void) { return _vk_gb_calls; }

void vk_gb_time_reset(void) {
  _vk_gb_seconds = 0;
  _vk_gb_calls = 0;
}

}  // extern "C"

// ----- the wrappers' shared pieces

namespace {

const vk_vec *vec_of(int h) { return (const vk_vec *)vk_lookup(h, VK_VEC); }

// A live vector with at least `min` elements; null otherwise.
const vk_vec *vec_min(int h, int min) {
  const vk_vec *v = vec_of(h);
  return v && v->len >= min ? v : nullptr;
}

// A negative number of threads becomes 0, so the library is never handed a negative count.
int threads_arg(int t) { return t < 0 ? 0 : t; }

int flag01(int f) { return f != 0; }

// An MPFR number leaves as z·2^e: z written, e returned; a zero, infinite
// or NaN number gives z = 0 and e = 0 (MPFR gives its minimum exponent for
// a zero).
int end_out(mpz_ptr z, mpfr_srcptr x) {
  // Maple reads an end in two parts, z and the exponent. MPFR scales by the precision: 0.75 at 53
  // bits leaves as z = 3·2^51 and e = -53, so z is not reduced. The result cannot show an
  // infinity, for which inf_sign is the companion.
  if (!mpfr_regular_p(x)) {
    mpz_set_ui(z, 0);
    return 0;
  }
  return (int)mpfr_get_z_2exp(z, x);
}

// +1 or -1 for an infinite number of that sign, else 0.
int inf_sign(mpfr_srcptr x) { return mpfr_inf_p(x) ? (mpfr_sgn(x) > 0 ? 1 : -1) : 0; }

// The interval [lo·2^lo_e, hi·2^hi_e] at the precision max(2, prec, the
// bit sizes of both mantissas): the lower end rounded down, the upper up.
void dyadic_interval(mpfi_ptr x, mpz_srcptr lo, int lo_e, mpz_srcptr hi, int hi_e, int prec) {
  mpfr_prec_t p = prec > 2 ? prec : 2;
  const mpfr_prec_t bl = (mpfr_prec_t)mpz_sizeinbase(lo, 2), bh = (mpfr_prec_t)mpz_sizeinbase(hi, 2);
  if (bl > p) p = bl;
  if (bh > p) p = bh;
  // At this precision both mantissas fit exactly. The interval is initialised here, so the caller
  // must clear it with mpfi_clear.
  mpfi_init2(x, p);
  mpfr_set_z_2exp(&x->left, lo, lo_e, MPFR_RNDD);
  mpfr_set_z_2exp(&x->right, hi, hi_e, MPFR_RNDU);
}

// Each number holds memory of its own, so n must be the count the array was made with. Null is
// accepted.
void mpfi_vec_free(mpfi_ptr x, int n) {
  if (!x) return;
  for (int i = 0; i < n; i++) mpfi_clear(&x[i]);
  free(x);
}

// Pointers to the elements of a vector (malloc, one element at least).
mpz_srcptr *vec_ptrs(const vk_vec *v) {
  mpz_srcptr *p = (mpz_srcptr *)malloc((size_t)(v->len > 0 ? v->len : 1) * sizeof(mpz_srcptr));
  if (p)
    for (int i = 0; i < v->len; i++) p[i] = &v->v[i];
  return p;
}

// n pointers to the same integer (malloc, one element at least).
mpz_srcptr *same_ptrs(mpz_srcptr x, int n) {
  // Used for denominators that are all 1: one integer stands for the whole array. That integer
  // must outlive the pointers, and nobody may write through them.
  mpz_srcptr *p = (mpz_srcptr *)malloc((size_t)(n > 0 ? n : 1) * sizeof(mpz_srcptr));
  if (p)
    for (int i = 0; i < n; i++) p[i] = x;
  return p;
}

// A root set of n roots (null for none); -1 with the roots released when
// the record cannot be allocated or stored.
int adopt_roots(vemo_root_t *roots, int n) {
  vk_iso *r = (vk_iso *)malloc(sizeof(vk_iso));
  if (!r) {
    vemo_roots_clear(roots, n);
    return VK_BAD;
  }
  r->roots = roots;
  r->n = n;
  return vk_adopt_obj(VK_ISO, r);
}

// The isolation options of the wrappers.
vemo_isolate_options_t iso_options(int threads, int max_roots, int newton, int mode, int squarefree) {
  vemo_isolate_options_t o;
  vemo_isolate_options_default(&o);
  o.threads = threads_arg(threads);
  o.max_roots = max_roots < 0 ? 0 : max_roots;
  o.newton = flag01(newton);
  o.mode = flag01(mode);
  o.squarefree = flag01(squarefree);
  return o;
}

// The isolation result n as a root set, refined to 2^-bits when bits > 0
// and there are roots; -1 for a failed isolation.
int isolated(vemo_root_t *roots, int n, const vk_vec *v, int bits, const vemo_isolate_options_t *o) {
  // The library reports failure by a negative count. No handle is made then, while a count of 0 is
  // a valid answer and gives an empty root set.
  if (n < 0) {
    vemo_roots_clear(roots, 0);
    return VK_BAD;
  }
  // Refinement comes before the set is stored, so Maple never sees the coarse roots. The degree
  // passed is the length less one: high coefficients that are zero are not trimmed here.
  if (bits > 0 && n > 0) vemo_refine(roots, n, v->v, v->len - 1, bits, o->threads, o->squarefree);
  return adopt_roots(roots, n);
}

// The flat input of the real-solution entries that take f, a denominator
// and numerators: the pointer arrays and counts, all malloc (released by
// rur_input_free); false for a bad handle or a failed allocation.
struct rur_input {
  int flen, dlen, nnums;
  mpz_srcptr *f, *d;
  int *num_lens;
  mpz_ptr *nums;
};

void rur_input_free(rur_input *in) {
  free(in->f);
  free(in->d);
  free(in->num_lens);
  free(in->nums);
}

bool rur_input_get(rur_input *in, int f, int den, int nums, mpz_srcptr one) {
  // Zeroing first makes every pointer null, so rur_input_free works from any later stage. On
  // failure nothing is left for the caller to release.
  memset(in, 0, sizeof *in);
  const vk_vec *fv = vec_min(f, 1);
  const vk_vec *dv = den > 0 ? vec_of(den) : nullptr;
  if (!fv || (den > 0 && !dv)) return false;
  if (!vk_veclist_flat(nums, &in->nnums, &in->num_lens, &in->nums)) return false;
  in->flen = fv->len;
  in->f = vec_ptrs(fv);
  if (dv) {
    in->dlen = dv->len;
    in->d = vec_ptrs(dv);
  } else {
    // Without a denominator vector the denominator is the constant polynomial 1, of length 1. It
    // points to the caller's integer, which must stay alive until the input is freed.
    in->dlen = 1;
    in->d = same_ptrs(one, 1);
  }
  if (!in->f || !in->d) {
    rur_input_free(in);
    return false;
  }
  return true;
}

// The roots given by four vectors: mantissa pointers and exponents (malloc,
// released by roots_input_free); *n their number; false for bad handles,
// vectors not of one length, an exponent beyond an int or a failed
// allocation.
struct roots_input {
  int n;
  mpz_srcptr *lm, *um;
  int *le, *ue;
};

void roots_input_free(roots_input *r) {
  free(r->lm);
  free(r->um);
  free(r->le);
  free(r->ue);
}

bool roots_input_get(roots_input *r, int lm, int le, int um, int ue) {
  memset(r, 0, sizeof *r);
  const vk_vec *lv = vec_of(lm), *uv = vec_of(um);
  int nle = -1, nue = -1;
  r->le = vk_vec_longs(le, &nle);
  r->ue = vk_vec_longs(ue, &nue);
  // The four vectors describe the roots side by side, so they must agree in length. The counts
  // start at -1 and vk_vec_longs sets them only on success, so a failed conversion cannot match.
  // Zero roots pass.
  if (lv && uv && r->le && r->ue && lv->len == nle && uv->len == nle && nue == nle) {
    r->n = nle;
    r->lm = vec_ptrs(lv);
    r->um = vec_ptrs(uv);
    if (r->lm && r->um) return true;
  }
  roots_input_free(r);
  return false;
}

// The body of vk_real_solve and vk_real_solve_dens.
int real_solve_list(int list, int dens, int dpoly, int nvars, int sepvar, int precision, int threads, int squarefree) {
  int npolys = 0, *lens = nullptr;
  mpz_ptr *coeffs = nullptr;
  const vk_vec *dsv = dens > 0 ? vec_of(dens) : nullptr;
  const vk_vec *dpv = dpoly > 0 ? vec_of(dpoly) : nullptr;
  // dens and dpoly are optional, but a positive handle that is not a vector is an error and does
  // not fall back to the default.
  if ((dens > 0 && !dsv) || (dpoly > 0 && !dpv)) return VK_BAD;
  if (!vk_veclist_flat(list, &npolys, &lens, &coeffs)) return VK_BAD;
  // There must be a denominator for each polynomial; extra ones are ignored. The flattened arrays
  // are already allocated and must go on this path too.
  if (npolys == 0 || (dsv && dsv->len < npolys)) {
    free(lens);
    free(coeffs);
    return VK_BAD;
  }
  mpz_t one;
  mpz_init_set_ui(one, 1);
  // The numerators' denominators; the denominator polynomial: none (f'),
  // the constant 1, or the vector's elements.
  mpz_srcptr *ds = dsv ? vec_ptrs(dsv) : same_ptrs(one, npolys);
  int dlen = 0;
  mpz_srcptr *dc = nullptr;
  // dpoly has three cases: negative, or an empty vector, means the constant 1; zero leaves dc null
  // and dlen 0, which asks for f'; a positive handle gives its elements. This is why a null dc is
  // an allocation failure only when dpoly is not 0.
  if (dpoly < 0 || (dpv && dpv->len == 0)) {
    dlen = 1;
    dc = same_ptrs(one, 1);
  } else if (dpv) {
    dlen = dpv->len;
    dc = vec_ptrs(dpv);
  }
  int h = VK_BAD;
  if (ds && (dpoly == 0 || dc)) {
    vk_core_begin();
    // The status starts as a failure, so a library call that is cut short before writing it cannot
    // have its result adopted as good.
    int status = VEMO_INTERNAL;
    vemo_real_t *r =
        vemo_real_solve_flat(nvars, npolys, lens, (mpz_srcptr const *)coeffs, ds, dlen, dc, sepvar,
                             precision <= 0 ? 53 : precision, threads_arg(threads), flag01(squarefree), &status);
    h = vk_adopt(VK_REAL, r, status);
  }
  free(ds);
  free(dc);
  free(lens);
  free(coeffs);
  // The integer is cleared only after the call, since ds and dc may both point to it.
  mpz_clear(one);
  vk_core_end();
  return h;
}

// The integer, vector or handle objects the accessors read.
vemo_real_t *real_of(int h) { return (vemo_real_t *)vk_lookup(h, VK_REAL); }
vemo_eval_t *eval_of(int h) { return (vemo_eval_t *)vk_lookup(h, VK_EVAL); }
vemo_newton_t *newton_of(int h) { return (vemo_newton_t *)vk_lookup(h, VK_NEWTON); }
vemo_tci_t *tci_of(int h) { return (vemo_tci_t *)vk_lookup(h, VK_TCI); }
vemo_track_t *track_of(int h) { return (vemo_track_t *)vk_lookup(h, VK_TRACK); }

// Line i of view `view` exists.
bool tci_line(const vemo_tci_t *t, int view, int i) {
  return t && view >= 0 && view <= 1 && i >= 0 && i < vemo_tci_nb(t, view);
}

// Point k of an arc exists.
bool track_point(const vemo_track_t *t, int arc, int k) {
  return t && arc >= 0 && arc < t->narcs && k >= 0 && k < vemo_tci_track_n(t, arc);
}

}  // namespace

extern "C" {

// ----- real solutions

int vk_real_solve(int list, int dpoly, int nvars, int sepvar, int precision, int threads, int squarefree) {
  return real_solve_list(list, 0, dpoly, nvars, sepvar, precision, threads, squarefree);
}

int vk_real_solve_dens(int list, int dens, int dpoly, int nvars, int sepvar, int precision, int threads,
                       int squarefree) {
  return real_solve_list(list, dens, dpoly, nvars, sepvar, precision, threads, squarefree);
}

int vk_real_solve_at(int f, int den, int nums, int lo, int lo_e, int hi, int hi_e, int precision) {
  // Set first, so every early return reports bad input; a status from the library replaces it once
  // the computation has run. The other wrappers with a status follow the same pattern.
  _vk_flag = VEMO_BADINPUT;
  mpz_ptr l = z_of(lo), u = z_of(hi);
  if (!l || !u) return VK_BAD;
  mpz_t one;
  mpz_init_set_ui(one, 1);
  rur_input in;
  int h = VK_BAD;
  if (rur_input_get(&in, f, den, nums, one)) {
    vk_core_begin();
    int status = VEMO_INTERNAL;
    vemo_real_t *r =
        vemo_real_solve_at(in.f, in.flen, in.d, in.dlen, in.nnums, in.num_lens, (mpz_srcptr const *)in.nums, l, lo_e, u,
                           hi_e, precision <= 0 ? 53 : precision, &status);
    _vk_flag = status;
    h = vk_adopt(VK_REAL, r, status);
    rur_input_free(&in);
  }
  mpz_clear(one);
  vk_core_end();
  return h;
}

int vk_rur_coords(int f, int den, int nums, int lm, int le, int um, int ue, int precision, int threads) {
  _vk_flag = VEMO_BADINPUT;
  mpz_t one;
  mpz_init_set_ui(one, 1);
  rur_input in;
  roots_input rt;
  int h = VK_BAD;
  if (rur_input_get(&in, f, den, nums, one)) {
    if (roots_input_get(&rt, lm, le, um, ue)) {
      vk_core_begin();
      int status = VEMO_INTERNAL;
      vemo_real_t *r =
          vemo_rur_coords(in.f, in.flen, in.d, in.dlen, in.nnums, in.num_lens, (mpz_srcptr const *)in.nums, rt.n, rt.lm,
                          rt.le, rt.um, rt.ue, precision <= 0 ? 53 : precision, threads_arg(threads), 1, &status);
      _vk_flag = status;
      h = vk_adopt(VK_REAL, r, status);
      roots_input_free(&rt);
    }
    rur_input_free(&in);
  }
  mpz_clear(one);
  vk_core_end();
  return h;
}

int vk_signs_at(int f, int polys, int lm, int le, int um, int ue, int skip, int sequence, int threads) {
  _vk_flag = VEMO_BADINPUT;
  const vk_vec *fv = vec_min(f, 1);
  const vk_vec *sv = skip > 0 ? vec_of(skip) : nullptr;
  if (!fv || (skip > 0 && !sv)) return VK_BAD;
  int npolys = 0, *lens = nullptr;
  mpz_ptr *coeffs = nullptr;
  if (!vk_veclist_flat(polys, &npolys, &lens, &coeffs)) return VK_BAD;
  roots_input rt;
  int h = VK_BAD;
  // skip holds one entry per polynomial and a nonzero one sets the flag: [0, 5, 0] gives 0, 1, 0.
  // A vector too short is refused, and no skip handle leaves flags null.
  if (!sv || sv->len >= npolys) {
    if (roots_input_get(&rt, lm, le, um, ue)) {
      mpz_srcptr *fp = vec_ptrs(fv);
      int *flags = sv ? (int *)malloc((size_t)(npolys > 0 ? npolys : 1) * sizeof(int)) : nullptr;
      if (fp && (!sv || flags)) {
        for (int j = 0; sv && j < npolys; j++) flags[j] = mpz_sgn(&sv->v[j]) != 0;
        vk_core_begin();
        int status = VEMO_INTERNAL;
        vemo_real_t *r =
            vemo_signs_at(fp, fv->len, npolys, lens, (mpz_srcptr const *)coeffs, rt.n, rt.lm, rt.le, rt.um, rt.ue,
                          flags, flag01(sequence), nullptr, nullptr, threads_arg(threads), 1, &status);
        _vk_flag = status;
        h = vk_adopt(VK_REAL, r, status);
      }
      free(fp);
      free(flags);
      roots_input_free(&rt);
    }
  }
  free(lens);
  free(coeffs);
  vk_core_end();
  return h;
}

int vk_real_nsols(int h) {
  const vemo_real_t *r = real_of(h);
  return r ? vemo_real_nsols(r) : VK_BAD;
}

int vk_real_nvars(int h) {
  const vemo_real_t *r = real_of(h);
  return r ? vemo_real_nvars(r) : VK_BAD;
}

int vk_real_root(int z, int h, int i, int hi) {
  vemo_real_t *r = real_of(h);
  mpz_ptr x = z_of(z);
  // The result 0 is also a valid exponent, and z keeps its old value on this path. A caller that
  // needs to notice bad indices should compare with vk_real_nsols first.
  if (!r || !x || i < 0 || i >= vemo_real_nsols(r)) return 0;
  return end_out(x, vemo_real_root_ptr(r, i, hi != 0));
}

int vk_real_coord(int z, int h, int i, int j, int hi) {
  vemo_real_t *r = real_of(h);
  mpz_ptr x = z_of(z);
  if (!r || !x || i < 0 || i >= vemo_real_nsols(r) || j < 0 || j >= vemo_real_nvars(r)) return 0;
  return end_out(x, vemo_real_coord_ptr(r, i, j, hi != 0));
}

double vk_real_times(int i) {
  double t[3] = {0, 0, 0};
  if (i < 0 || i > 2) return 0.0;
  // All three times are read together and one is returned, so three calls may see different
  // moments if a computation runs between them.
  vemo_real_times(&t[0], &t[1], &t[2]);
  return t[i];
}

void vk_real_times_reset(void) { vemo_real_times_reset(); }

// ----- univariate isolation and refinement

int vk_squarefree(int vec) {
  const vk_vec *v = vec_min(vec, 1);
  if (!v) return VK_BAD;
  mpz_ptr part = nullptr;
  vk_core_begin();
  const int d = vemo_squarefree_part(&part, v->v, v->len - 1);
  // An interrupt is handled here before the new vector exists, so that the jump cannot leave a
  // handle nobody knows. With no part and no interrupt, the result is an empty vector.
  if (!part) vk_core_end();  // nothing is held yet
  // The part's coefficients reach the new vector through a temporary
  // integer handle, released at once (its entry goes to the free list).
  const int out = vk_new_vec();
  if (part) {
    // One integer handle carries all coefficients in turn, because vk_vec_set takes handles. z_of
    // is asked again at each step and its pointer is not kept.
    const int z = out > 0 ? vk_new_z() : VK_BAD;
    for (int i = 0; z > 0 && i <= d; i++) {
      mpz_set(z_of(z), &part[i]);
      vk_vec_set(out, i, z);
    }
    if (z > 0) vk_free(z);
    vemo_roots_clear_coeffs(part, d);
  }
  vk_core_end();
  return out;
}

int vk_isolate_full(int vec, int bits, int threads, int squarefree, int max_roots, int newton, int mode) {
  const vk_vec *v = vec_min(vec, 1);
  if (!v) return VK_BAD;
  const vemo_isolate_options_t o = iso_options(threads, max_roots, newton, mode, squarefree);
  vemo_root_t *roots = nullptr;
  vk_core_begin();
  const int n = vemo_isolate(&roots, v->v, v->len - 1, &o);
  const int h = isolated(roots, n, v, bits, &o);
  vk_core_end();
  return h;
}

int vk_isolate_interval(int vec, int lo, int k, int hi, int l, int bits, int threads, int newton, int mode,
                        int squarefree) {
  // At least two coefficients are required here, so a constant is refused, while vk_isolate_full
  // lets it through to the library.
  const vk_vec *v = vec_min(vec, 2);
  mpz_ptr a = z_of(lo), b = z_of(hi);
  if (!v || !a || !b) return VK_BAD;
  const vemo_isolate_options_t o = iso_options(threads, 0, newton, mode, squarefree);
  vemo_root_t *roots = nullptr;
  vk_core_begin();
  const int n = vemo_isolate_interval(&roots, v->v, v->len - 1, a, k, b, l, &o);
  const int h = isolated(roots, n, v, bits, &o);
  vk_core_end();
  return h;
}

int vk_isolate_bfi(int lm, int le, int um, int ue, int precision, int lo, int k, int hi, int l) {
  _vk_undecided = 0;
  const int n = vk_vec_len(lm);
  mpz_ptr a = z_of(lo), b = z_of(hi);
  // VK_BAD is negative, so a bad handle for lm fails n < 2, and a bad one among the others differs
  // from n. Comparing lengths thus checks the handles as well.
  if (n < 2 || vk_vec_len(le) != n || vk_vec_len(um) != n || vk_vec_len(ue) != n || !a || !b) return VK_BAD;
  mpfi_ptr c = vk_mpfi_vec(lm, le, um, ue, n, precision);
  if (!c) return VK_BAD;
  vemo_root_t *roots = nullptr;
  int undecided = 0;
  vk_core_begin();
  const int nr = vemo_isolate_bfi_interval(&roots, &undecided, c, n - 1, a, k, b, l);
  // Copied to the static even when the isolation fails, since it was reset at entry and tells of
  // this call alone.
  _vk_undecided = undecided;
  mpfi_vec_free(c, n);
  // The root set is stored even when it holds no root.
  const int h = nr < 0 ? (vemo_roots_clear(roots, 0), VK_BAD) : adopt_roots(roots, nr);
  vk_core_end();
  return h;
}

int vk_refine(int iso, int vec, int bits, int threads, int squarefree) {
  vk_iso *r = (vk_iso *)vk_lookup(iso, VK_ISO);
  const vk_vec *v = vec_min(vec, 1);
  if (!r || !v) return VK_BAD;
  // An empty set has nothing to refine and counts as success without calling the library.
  if (r->n == 0) return 1;
  vk_core_begin();
  // The roots are refined in place, so the handle stays the same and its earlier bounds are gone.
  // The polynomial must be the one the roots were isolated from; nothing here can check that.
  const int ok = vemo_refine(r->roots, r->n, v->v, v->len - 1, bits, threads_arg(threads), flag01(squarefree));
  vk_core_end();
  return ok;
}

int vk_refine_one(int iso, int vec, int i, int bits, int threads) {
  vk_iso *r = (vk_iso *)vk_lookup(iso, VK_ISO);
  const vk_vec *v = vec_min(vec, 1);
  if (!r || !v || i < 0 || i >= r->n) return VK_BAD;
  vk_core_begin();
  // Passes the address of root i with count 1, so the other roots keep their width. Zero or
  // negative bits become 1, and the squarefree flag is always set.
  const int ok = vemo_refine(&r->roots[i], 1, v->v, v->len - 1, bits <= 0 ? 1 : bits, threads_arg(threads), 1);
  vk_core_end();
  return ok;
}

// ----- interval values

int vk_eval_bfi(int list, int lo, int lo_e, int hi, int hi_e, int precision) {
  mpz_ptr a = z_of(lo), b = z_of(hi);
  if (!a || !b || precision <= 1) return VK_BAD;
  int npolys = 0, *lens = nullptr;
  mpz_ptr *coeffs = nullptr;
  if (!vk_veclist_flat(list, &npolys, &lens, &coeffs)) return VK_BAD;
  mpfi_t x;
  // The interval is built only after the last early return, so there is no path that forgets to
  // clear it.
  dyadic_interval(x, a, lo_e, b, hi_e, precision);
  vk_core_begin();
  vemo_eval_t *e = vemo_eval_bfi(npolys, lens, (mpz_srcptr const *)coeffs, x, precision);
  mpfi_clear(x);
  free(lens);
  free(coeffs);
  const int h = vk_adopt_obj(VK_EVAL, e);
  vk_core_end();
  return h;
}

int vk_eval_bfi_coeffs(int lm, int le, int um, int ue, int lo, int lo_e, int hi, int hi_e, int precision) {
  const int n = vk_vec_len(lm);
  mpz_ptr a = z_of(lo), b = z_of(hi);
  if (n < 1 || vk_vec_len(le) != n || vk_vec_len(um) != n || vk_vec_len(ue) != n || !a || !b || precision <= 1)
    return VK_BAD;
  mpfi_ptr c = vk_mpfi_vec(lm, le, um, ue, n, precision);
  if (!c) return VK_BAD;
  mpfi_t x;
  dyadic_interval(x, a, lo_e, b, hi_e, precision);
  vk_core_begin();
  vemo_eval_t *e = vemo_eval_bfi_coeffs(c, n - 1, x, precision);
  mpfi_clear(x);
  mpfi_vec_free(c, n);
  const int h = vk_adopt_obj(VK_EVAL, e);
  vk_core_end();
  return h;
}

int vk_bfi_bound(int z, int h, int i, int hi) {
  vemo_eval_t *e = eval_of(h);
  mpz_ptr x = z_of(z);
  if (!x) return 0;
  // For a bad handle or index z is set to 0, so an old value cannot be taken for a bound.
  // vk_newton_box and vk_real_coord leave z alone in that case.
  if (!e || i < 0 || i >= e->length) {
    mpz_set_ui(x, 0);
    return 0;
  }
  return end_out(x, vemo_eval_bfi_ptr(e, i, hi != 0));
}

// ----- Newton and Kantorovich

int vk_newton(int sys, int cden, int num, int den, int num2, int den2, int precision, int target, int steps, int mode,
              int flags, int kantorovich) {
  const vk_sys *s = (const vk_sys *)vk_lookup(sys, VK_SYS);
  // The system must be square, with as many polynomials as variables, as Newton's method needs.
  if (!s || s->npolys != s->nvars || s->total < 1) return VK_BAD;
  const int n = s->nvars;
  const vk_vec *nv = vec_of(num), *dv = vec_of(den);
  const vk_vec *cv = cden > 0 ? vec_of(cden) : nullptr;
  const bool box = num2 > 0;
  const vk_vec *nv2 = box ? vec_of(num2) : nullptr, *dv2 = box ? vec_of(den2) : nullptr;
  // Checks every vector against the system before any allocation. cden has one denominator per
  // term, so its length is the total of terms, while the start vectors have one element per
  // variable.
  if (!nv || !dv || nv->len != n || dv->len != n || (cden > 0 && (!cv || cv->len != s->total)) ||
      (box && (!nv2 || !dv2 || nv2->len != n || dv2->len != n)))
    return VK_BAD;
  const mpfr_prec_t p = precision < 2 ? 53 : precision;
  const int m = box ? 2 * n : n;
  mpz_srcptr *coeffs = (mpz_srcptr *)malloc((size_t)s->total * sizeof(mpz_srcptr));
  mpz_srcptr *dens = cv ? (mpz_srcptr *)malloc((size_t)s->total * sizeof(mpz_srcptr)) : nullptr;
  __mpfr_struct *ends = (__mpfr_struct *)malloc((size_t)m * sizeof(__mpfr_struct));
  mpfr_srcptr *ptrs = (mpfr_srcptr *)malloc((size_t)m * sizeof(mpfr_srcptr));
  int h = VK_BAD;
  if (coeffs && (!cv || dens) && ends && ptrs) {
    for (int t = 0; t < s->total; t++) {
      coeffs[t] = &s->c[t];
      if (dens) dens[t] = &cv->v[t];
    }
    // The start: num_i/den_i to nearest, or the box [num_i/den_i rounded
    // down, num2_i/den2_i rounded up].
    mpq_t q;
    mpq_init(q);
    for (int k = 0; k < m; k++) {
      // The array holds the n lower ends, then, for a box, the n upper ends. With n = 2 and a box,
      // k = 3 is the upper end of variable 1; for a point, k stays below n.
      const int i = k % n;
      const bool upper = k >= n;
      const vk_vec *a = upper ? nv2 : nv, *b = upper ? dv2 : dv;
      mpz_set(mpq_numref(q), &a->v[i]);
      // A zero denominator is taken as 1, because mpq_canonicalize divides by zero otherwise.
      if (mpz_sgn(&b->v[i]) == 0)
        mpz_set_ui(mpq_denref(q), 1);
      else
        mpz_set(mpq_denref(q), &b->v[i]);
      mpq_canonicalize(q);
      mpfr_init2(&ends[k], p);
      // A point is rounded to nearest, while a box is rounded outward, so that the stored box
      // contains the rational one.
      mpfr_set_q(&ends[k], q, !box ? MPFR_RNDN : upper ? MPFR_RNDU : MPFR_RNDD);
      ptrs[k] = &ends[k];
    }
    mpq_clear(q);
    mpfr_srcptr const *hi = box ? ptrs + n : nullptr;
    vk_core_begin();
    int status = VEMO_INTERNAL;
    vemo_newton_t *r =
        kantorovich
            ? vemo_kantorovich(n, s->nterms, s->exps, coeffs, dens, ptrs, hi, (int)p, flags, &status)
            : vemo_newton(n, s->nterms, s->exps, coeffs, dens, ptrs, hi, (int)p, target, steps, mode, flags, &status);
    h = vk_adopt(VK_NEWTON, r, status);
    // Only this branch initialises the ends, so they are cleared inside it; the raw arrays are
    // freed below on all paths.
    for (int k = 0; k < m; k++) mpfr_clear(&ends[k]);
  }
  free(coeffs);
  free(dens);
  free(ends);
  free(ptrs);
  vk_core_end();
  return h;
}

int vk_newton_status(int h) {
  const vemo_newton_t *r = newton_of(h);
  return r ? vemo_newton_status(r) : VK_BAD;
}

int vk_newton_box(int z, int h, int i, int hi) {
  vemo_newton_t *r = newton_of(h);
  mpz_ptr x = z_of(z);
  if (!r || !x || i < 0 || i >= vemo_newton_nvars(r)) return 0;
  return end_out(x, vemo_newton_box_ptr(r, i, hi != 0));
}

int vk_newton_const(int z, int h, int i, int hi) {
  vemo_newton_t *r = newton_of(h);
  mpz_ptr x = z_of(z);
  if (!r || !x || i < 0 || i > 4) return 0;
  return end_out(x, vemo_newton_const_ptr(r, i, hi != 0));
}

int vk_newton_const_inf(int h, int i, int hi) {
  vemo_newton_t *r = newton_of(h);
  if (!r || i < 0 || i > 4) return 0;
  // Tells an infinite constant from a zero one, since vk_newton_const gives z = 0 and exponent 0
  // for both.
  return inf_sign(vemo_newton_const_ptr(r, i, hi != 0));
}

// ----- plane curves

int vk_tci_points(int p, double y_lo, double y_hi, double x_lo, double x_hi, int lines, int bits, int threads) {
  int nterms = 0, *pairs = nullptr;
  mpz_ptr *coeffs = nullptr;
  if (!vk_biv_flat(p, &nterms, &pairs, &coeffs)) return VK_BAD;
  vk_core_begin();
  int status = VEMO_INTERNAL;
  vemo_tci_t *t = vemo_tci_points(nterms, pairs, (mpz_srcptr const *)coeffs, y_lo, y_hi, x_lo, x_hi, lines, bits,
                                  threads_arg(threads), &status);
  free(pairs);
  free(coeffs);
  const int h = vk_adopt(VK_TCI, t, status);
  vk_core_end();
  return h;
}

int vk_tci_columns(int p, int x0, int e0, int x1, int e1, double y_lo, int lo_inf, double y_hi, int hi_inf, int lines,
                   int bits, int squarefree, int threads) {
  _vk_flag = VEMO_BADINPUT;
  mpz_ptr a = z_of(x0), b = z_of(x1);
  int nterms = 0, *pairs = nullptr;
  mpz_ptr *coeffs = nullptr;
  if (!a || !b || !vk_biv_flat(p, &nterms, &pairs, &coeffs)) return VK_BAD;
  vk_core_begin();
  int status = VEMO_INTERNAL;
  vemo_tci_t *t =
      vemo_tci_columns(nterms, pairs, (mpz_srcptr const *)coeffs, a, e0, b, e1, lo_inf ? -INFINITY : y_lo,
                       hi_inf ? INFINITY : y_hi, lines, bits, flag01(squarefree), threads_arg(threads), &status);
  _vk_flag = status;
  free(pairs);
  free(coeffs);
  const int h = vk_adopt(VK_TCI, t, status);
  vk_core_end();
  return h;
}

int vk_tci_track(int p, int crit, int m, int e, int ints, int nforbidden, int narcs, int steps, int threads) {
  _vk_flag = VEMO_BADINPUT;
  // The counts in 64 bits: no int overflow for large arguments.
  const int64_t ndyadic = 6 + 2 * (int64_t)nforbidden + 7 * (int64_t)narcs, nints = 3 * (int64_t)narcs;
  const vk_vec *mv = vec_of(m);
  const vk_vec *cv = crit > 0 ? vec_of(crit) : nullptr;
  if (!mv || mv->len != ndyadic || (crit > 0 && !cv)) return VK_BAD;
  int ne = -1, ni = -1, nterms = 0, *pairs = nullptr;
  mpz_ptr *coeffs = nullptr;
  int *de = vk_vec_longs(e, &ne), *iv = vk_vec_longs(ints, &ni);
  mpz_srcptr *dm = vec_ptrs(mv);
  mpz_srcptr *cp = cv ? vec_ptrs(cv) : nullptr;
  int h = VK_BAD;
  // vk_biv_flat stands last, so it allocates only when the rest is right. When a test before it
  // fails, pairs and coeffs are still null and the frees below do nothing.
  if (de && iv && dm && (!cv || cp) && ne == ndyadic && ni == nints && vk_biv_flat(p, &nterms, &pairs, &coeffs)) {
    vk_core_begin();
    int status = VEMO_INTERNAL;
    vemo_track_t *t = vemo_tci_track(nterms, pairs, (mpz_srcptr const *)coeffs, cp, cv ? cv->len : 0, dm, de, iv,
                                     nforbidden, narcs, steps, threads_arg(threads), &status);
    _vk_flag = status;
    h = vk_adopt(VK_TRACK, t, status);
  }
  free(de);
  free(iv);
  free(dm);
  free(cp);
  free(pairs);
  free(coeffs);
  vk_core_end();
  return h;
}

int vk_tci_nb(int h, int view) {
  const vemo_tci_t *t = tci_of(h);
  return t && view >= 0 && view <= 1 ? vemo_tci_nb(t, view) : VK_BAD;
}

int vk_tci_ny(int h, int view, int i) {
  const vemo_tci_t *t = tci_of(h);
  return tci_line(t, view, i) ? vemo_tci_ny(t, view, i) : VK_BAD;
}

int vk_tci_below(int h, int view, int i) {
  const vemo_tci_t *t = tci_of(h);
  return tci_line(t, view, i) ? vemo_tci_below(t, view, i) : VK_BAD;
}

int vk_tci_x(int z, int h, int view, int i, int hi) {
  vemo_tci_t *t = tci_of(h);
  mpz_ptr x = z_of(z);
  if (!x) return 0;
  if (!tci_line(t, view, i)) {
    mpz_set_ui(x, 0);
    return 0;
  }
  return end_out(x, vemo_tci_x_ptr(t, view, i, hi != 0));
}

int vk_tci_y(int z, int h, int view, int i, int j, int hi) {
  vemo_tci_t *t = tci_of(h);
  mpz_ptr x = z_of(z);
  if (!x) return 0;
  // The number of points differs from line to line, so j is checked against this line, and only
  // after tci_line has shown that the line exists.
  if (!tci_line(t, view, i) || j < 0 || j >= vemo_tci_ny(t, view, i)) {
    mpz_set_ui(x, 0);
    return 0;
  }
  return end_out(x, vemo_tci_y_ptr(t, view, i, j, hi != 0));
}

int vk_track_n(int h, int arc) {
  const vemo_track_t *t = track_of(h);
  return t && arc >= 0 && arc < t->narcs ? vemo_tci_track_n(t, arc) : VK_BAD;
}

int vk_track_status(int h, int arc) {
  const vemo_track_t *t = track_of(h);
  return t && arc >= 0 && arc < t->narcs ? vemo_tci_track_status(t, arc) : VK_BAD;
}

int vk_track_steps(int h, int arc) {
  const vemo_track_t *t = track_of(h);
  return t && arc >= 0 && arc < t->narcs ? vemo_tci_track_steps(t, arc) : VK_BAD;
}

double vk_track_x(int h, int arc, int k) {
  const vemo_track_t *t = track_of(h);
  return track_point(t, arc, k) ? vemo_tci_track_x(t, arc)[k] : 0.0;
}

double vk_track_y(int h, int arc, int k) {
  const vemo_track_t *t = track_of(h);
  return track_point(t, arc, k) ? vemo_tci_track_y(t, arc)[k] : 0.0;
}

int vk_track_y_inf(int h, int arc, int k) {
  const vemo_track_t *t = track_of(h);
  if (!track_point(t, arc, k)) return 0;
  const double y = vemo_tci_track_y(t, arc)[k];
  // The sign of an infinite ordinate, 0 for a finite one and for a point that does not exist.
  return isinf(y) ? (y > 0 ? 1 : -1) : 0;
}

int vk_track_last(int z, int h, int arc) {
  const vemo_track_t *t = track_of(h);
  mpz_ptr x = z_of(z);
  if (!x) return 0;
  if (!t || arc < 0 || arc >= t->narcs) {
    mpz_set_ui(x, 0);
    return 0;
  }
  return vemo_tci_track_last(t, arc, x);
}

}  // extern "C"

// ----- the elimination and bivariate wrappers' shared pieces

namespace {

// The modes of vk_dv: the elimination ideal, the leading coefficients at
// infinity, the saturation by one polynomial g.
enum { VK_DV_ELIMINATE = 0, VK_DV_INFINITY = 1, VK_DV_SATURATE = 2 };

vk_dv_wrap *dv_of(int h) { return (vk_dv_wrap *)vk_lookup(h, VK_DV); }
vemo_biv_dec_t *dec_of(int h) { return (vemo_biv_dec_t *)vk_lookup(h, VK_BIV_DEC); }
vemo_vec_t *resultant_of(int h) { return (vemo_vec_t *)vk_lookup(h, VK_RESULTANT); }

// Ideal i of an elimination wrapper exists.
bool dv_ideal(const vk_dv_wrap *w, int i) { return w && i >= 0 && i < w->nideals; }

// Level `level` (1-based) of a decomposition exists.
bool dec_level(vemo_biv_dec_t *d, int level) { return d && level >= 1 && level <= vemo_biv_dec_nlevels(d); }

// Pointers to the coefficients of a system's terms (malloc, one element at
// least).
mpz_srcptr *sys_ptrs(const vk_sys *s) {
  mpz_srcptr *p = (mpz_srcptr *)malloc((size_t)(s->total > 0 ? s->total : 1) * sizeof(mpz_srcptr));
  if (p)
    for (int t = 0; t < s->total; t++) p[t] = &s->c[t];
  return p;
}

// The elimination wrapper of a result, with the copies of its shape; null,
// the result and every copy released, when an allocation fails.
vk_dv_wrap *dv_copy(vemo_dv_t *dv) {
  vk_dv_wrap *w = (vk_dv_wrap *)calloc(1, sizeof(vk_dv_wrap));
  if (!w) {
    // The result is owned from the start: whatever fails, the caller gets null and must not free
    // dv again. After the wrapper holds dv, vk_release does both.
    vemo_dv_free(dv);
    return nullptr;
  }
  w->dv = dv;
  w->nvars = vemo_dv_nvars(dv);
  const int n = vemo_dv_nideals(dv);
  // One element more than needed keeps every size above zero, so null means failure even with no
  // ideals. calloc matters: the null entries tell vk_release which arrays were made.
  w->npolys = (int *)calloc((size_t)n + 1, sizeof(int));
  w->nterms = (int **)calloc((size_t)n + 1, sizeof(int *));
  w->exps = (int **)calloc((size_t)n + 1, sizeof(int *));
  if (!w->npolys || !w->nterms || !w->exps) {
    vk_release(VK_DV, w);
    return nullptr;
  }
  // From here the release frees the ideals' arrays made so far (the others
  // are null).
  w->nideals = n;
  for (int i = 0; i < n; i++) {
    const int np = vemo_dv_npolys(dv, i);
    const size_t rows = (size_t)vemo_dv_nterms_total(dv, i) * (size_t)w->nvars;
    w->npolys[i] = np;
    w->nterms[i] = (int *)malloc(((size_t)np + 1) * sizeof(int));
    w->exps[i] = (int *)malloc((rows + 1) * sizeof(int));
    if (!w->nterms[i] || !w->exps[i]) {
      vk_release(VK_DV, w);
      return nullptr;
    }
    vemo_dv_get(dv, i, w->nterms[i], w->exps[i]);
  }
  return w;
}

// The shared body of the bivariate wrappers: the pair flattened (exponent
// pairs as vk_biv_push takes them, y first), the entry run on it, its result
// adopted as `kind` with its status.
template <class Entry>
int biv_pair(int p, int q, int kind, Entry entry) {
  // The entry is a lambda that captures plain ints, so a jump out of this frame skips no
  // destructor. The flattened arrays are freed before the result is adopted and before vk_core_end
  // may jump.
  int nterms[2] = {0, 0}, *pairs = nullptr;
  mpz_ptr *coeffs = nullptr;
  if (!vk_biv_flat2(p, q, nterms, &pairs, &coeffs)) return VK_BAD;
  vk_core_begin();
  int status = VEMO_INTERNAL;
  void *r = entry(nterms, pairs, (mpz_srcptr const *)coeffs, &status);
  free(pairs);
  free(coeffs);
  const int h = vk_adopt(kind, r, status);
  vk_core_end();
  return h;
}

// The prime bits of the decompositions over the integers when Maple gives
// none (<= 0).
enum { VK_BIV_BITS_DEFAULT = 62 };

int dec_bits(int bits) { return bits <= 0 ? VK_BIV_BITS_DEFAULT : bits; }

// Term t of ideal i exists.
bool dv_term(const vk_dv_wrap *w, int i, int t) {
  return dv_ideal(w, i) && t >= 0 && t < vemo_dv_nterms_total(w->dv, i);
}

}  // namespace

extern "C" {

// ----- elimination over the rationals

int vk_dv(int sys, int mode, int g, int k, int threads) {
  _vk_dv_flag = VEMO_BADINPUT;
  const vk_sys *s = (const vk_sys *)vk_lookup(sys, VK_SYS);
  if (!s || s->npolys == 0 || s->total == 0 || mode < VK_DV_ELIMINATE || mode > VK_DV_SATURATE) return VK_BAD;
  // Saturation: g one polynomial in the same variables.
  const vk_sys *gs = mode == VK_DV_SATURATE ? (const vk_sys *)vk_lookup(g, VK_SYS) : nullptr;
  // g must have the same number of variables, as its exponent rows are read with the row length of
  // the system. In the other modes the handle g is not looked at.
  if (mode == VK_DV_SATURATE && (!gs || gs->npolys != 1 || gs->nvars != s->nvars)) return VK_BAD;
  mpz_srcptr *c = sys_ptrs(s);
  mpz_srcptr *gc = gs ? sys_ptrs(gs) : nullptr;
  int h = VK_BAD;
  if (!c || (gs && !gc)) {
    _vk_dv_flag = VEMO_NOMEM;
  } else {
    vk_core_begin();
    int status = VEMO_INTERNAL;
    vemo_dv_t *dv = vemo_dv_qq(mode, s->nvars, s->npolys, s->nterms, s->exps, c, gs ? gs->total : 0,
                               gs ? gs->exps : nullptr, gc, k, threads_arg(threads), &status);
    _vk_dv_flag = status;
    if (status != VEMO_OK || !dv) {
      vemo_dv_free(dv);
    } else {
      vk_dv_wrap *w = dv_copy(dv);
      h = w ? vk_adopt(VK_DV, w, VEMO_OK) : VK_BAD;
      // The computation itself succeeded here, so the status OK is replaced when storing the
      // result fails. Both dv_copy and vk_adopt have released it by then.
      if (h == VK_BAD) _vk_dv_flag = VEMO_NOMEM;
    }
  }
  free(c);
  free(gc);
  vk_core_end();
  return h;
}

int vk_dv_zerodim(int h) {
  const vk_dv_wrap *w = dv_of(h);
  return w ? vemo_dv_zerodim(w->dv) : VK_BAD;
}

int vk_dv_nprimes(int h) {
  const vk_dv_wrap *w = dv_of(h);
  return w ? vemo_dv_nprimes(w->dv) : VK_BAD;
}

int vk_dv_nvars(int h) {
  const vk_dv_wrap *w = dv_of(h);
  return w ? w->nvars : VK_BAD;
}

int vk_dv_nideals(int h) {
  const vk_dv_wrap *w = dv_of(h);
  return w ? w->nideals : VK_BAD;
}

int vk_dv_npolys(int h, int i) {
  const vk_dv_wrap *w = dv_of(h);
  return dv_ideal(w, i) ? w->npolys[i] : VK_BAD;
}

int vk_dv_poly_nterms(int h, int i, int j) {
  const vk_dv_wrap *w = dv_of(h);
  return dv_ideal(w, i) && j >= 0 && j < w->npolys[i] ? w->nterms[i][j] : VK_BAD;
}

int vk_dv_exp(int h, int i, int t, int v) {
  const vk_dv_wrap *w = dv_of(h);
  if (!dv_term(w, i, t) || v < 0 || v >= w->nvars) return VK_BAD;
  // t counts the terms across all polynomials of the ideal, not within one. With 3 variables, term
  // 4 and variable 1 are at 4 * 3 + 1 = 13. The sums of vk_dv_poly_nterms give where a polynomial
  // starts.
  return w->exps[i][(size_t)t * (size_t)w->nvars + (size_t)v];
}

int vk_dv_coeff(int z, int h, int i, int t) {
  vk_dv_wrap *w = dv_of(h);
  mpz_ptr x = z_of(z);
  if (!x || !dv_term(w, i, t)) return 0;
  mpz_set(x, vemo_dv_coeff_ptr(w->dv, i, t));
  return 1;
}

// ----- bivariate pairs

int vk_biv_decomposition(int p, int q, int bits, int threads, int coefficients) {
  return biv_pair(p, q, VK_BIV_DEC, [=](const int *n, const int *e, mpz_srcptr const *c, int *st) -> void * {
    return vemo_biv_decomposition(n, e, c, dec_bits(bits), threads_arg(threads), flag01(coefficients), st);
  });
}

int vk_biv_decomposition_modp(int p, int q, int prime, int coefficients) {
  return biv_pair(p, q, VK_BIV_DEC, [=](const int *n, const int *e, mpz_srcptr const *c, int *st) -> void * {
    // A negative prime reaches the entry as a number it refuses.
    return vemo_biv_decomposition_modp(n, e, c, (unsigned long long)(long long)prime, flag01(coefficients), st);
  });
}

int vk_biv_psc(int p, int q, int bits, int threads) {
  // The result has the same kind as a decomposition, so the vk_dec accessors serve both, and
  // vk_dec_psc_nb tells how many psc entries it holds.
  return biv_pair(p, q, VK_BIV_DEC, [=](const int *n, const int *e, mpz_srcptr const *c, int *st) -> void * {
    return vemo_biv_psc(n, e, c, dec_bits(bits), threads_arg(threads), st);
  });
}

int vk_biv_resultant(int p, int q, int threads) {
  return biv_pair(p, q, VK_RESULTANT, [=](const int *n, const int *e, mpz_srcptr const *c, int *st) -> void * {
    return vemo_biv_resultant(n, e, c, threads_arg(threads), st);
  });
}

int vk_biv_set_certify(int flag) { return vemo_biv_set_certify(flag01(flag)); }

int vk_dec_nlevels(int h) {
  vemo_biv_dec_t *d = dec_of(h);
  return d ? vemo_biv_dec_nlevels(d) : VK_BAD;
}

int vk_dec_nprimes(int h) {
  vemo_biv_dec_t *d = dec_of(h);
  return d ? vemo_biv_dec_nprimes(d) : VK_BAD;
}

int vk_dec_res_len(int h) {
  vemo_biv_dec_t *d = dec_of(h);
  return d ? vemo_biv_dec_res_len(d) : VK_BAD;
}

int vk_dec_asymp_len(int h) {
  vemo_biv_dec_t *d = dec_of(h);
  return d ? vemo_biv_dec_asymp_len(d) : VK_BAD;
}

int vk_dec_psc_nb(int h) {
  vemo_biv_dec_t *d = dec_of(h);
  return d ? vemo_biv_dec_psc_nb(d) : VK_BAD;
}

int vk_dec_gen_len(int h, int level) {
  vemo_biv_dec_t *d = dec_of(h);
  return dec_level(d, level) ? vemo_biv_dec_gen_len(d, level) : VK_BAD;
}

int vk_dec_nongen_len(int h, int level) {
  vemo_biv_dec_t *d = dec_of(h);
  return dec_level(d, level) ? vemo_biv_dec_nongen_len(d, level) : VK_BAD;
}

int vk_dec_sk_nb(int h, int level) {
  vemo_biv_dec_t *d = dec_of(h);
  return dec_level(d, level) ? vemo_biv_dec_sk_nb(d, level) : VK_BAD;
}

int vk_dec_sk_len(int h, int level, int j) {
  vemo_biv_dec_t *d = dec_of(h);
  // The checks run from the outside in: the handle, the level from 1, then j from 0. The count for
  // a level is asked only once the level is known to exist.
  return dec_level(d, level) && j >= 0 && j < vemo_biv_dec_sk_nb(d, level) ? vemo_biv_dec_sk_len(d, level, j) : VK_BAD;
}

int vk_dec_psc_len(int h, int j) {
  vemo_biv_dec_t *d = dec_of(h);
  return d && j >= 0 && j < vemo_biv_dec_psc_nb(d) ? vemo_biv_dec_psc_len(d, j) : VK_BAD;
}

int vk_dec_res(int z, int h, int k) {
  vemo_biv_dec_t *d = dec_of(h);
  mpz_ptr x = z_of(z);
  if (!x || !d || k < 0 || k >= vemo_biv_dec_res_len(d)) return 0;
  mpz_set(x, vemo_biv_dec_res_ptr(d, k));
  return 1;
}

int vk_dec_asymp(int z, int h, int k) {
  vemo_biv_dec_t *d = dec_of(h);
  mpz_ptr x = z_of(z);
  if (!x || !d || k < 0 || k >= vemo_biv_dec_asymp_len(d)) return 0;
  mpz_set(x, vemo_biv_dec_asymp_ptr(d, k));
  return 1;
}

int vk_dec_gen(int z, int h, int level, int k) {
  vemo_biv_dec_t *d = dec_of(h);
  mpz_ptr x = z_of(z);
  if (!x || !dec_level(d, level) || k < 0 || k >= vemo_biv_dec_gen_len(d, level)) return 0;
  mpz_set(x, vemo_biv_dec_gen_ptr(d, level, k));
  return 1;
}

int vk_dec_nongen(int z, int h, int level, int k) {
  vemo_biv_dec_t *d = dec_of(h);
  mpz_ptr x = z_of(z);
  if (!x || !dec_level(d, level) || k < 0 || k >= vemo_biv_dec_nongen_len(d, level)) return 0;
  mpz_set(x, vemo_biv_dec_nongen_ptr(d, level, k));
  return 1;
}

int vk_dec_sk(int z, int h, int level, int j, int k) {
  vemo_biv_dec_t *d = dec_of(h);
  mpz_ptr x = z_of(z);
  if (!x || !dec_level(d, level) || j < 0 || j >= vemo_biv_dec_sk_nb(d, level) || k < 0 ||
      k >= vemo_biv_dec_sk_len(d, level, j))
    return 0;
  mpz_set(x, vemo_biv_dec_sk_ptr(d, level, j, k));
  return 1;
}

int vk_dec_psc(int z, int h, int j, int k) {
  vemo_biv_dec_t *d = dec_of(h);
  mpz_ptr x = z_of(z);
  if (!x || !d || j < 0 || j >= vemo_biv_dec_psc_nb(d) || k < 0 || k >= vemo_biv_dec_psc_len(d, j)) return 0;
  mpz_set(x, vemo_biv_dec_psc_ptr(d, j, k));
  return 1;
}

int vk_vec_handle_len(int h) {
  const vemo_vec_t *r = resultant_of(h);
  return r ? vemo_vec_len(r) : VK_BAD;
}

int vk_vec_handle_get(int z, int h, int k) {
  vemo_vec_t *r = resultant_of(h);
  mpz_ptr x = z_of(z);
  if (!x || !r || k < 0 || k >= vemo_vec_len(r)) return 0;
  mpz_set(x, vemo_vec_ptr(r, k));
  return 1;
}

}  // extern "C"

// ----- RUR over the rationals: the main road and the RUR of a pair

namespace {

// The defaults of vk_rur_sys when Maple gives none.
enum { VK_RUR_BITS_DEFAULT = 28, VK_RUR_MAX_PRIMES_DEFAULT = 200000 };

vemo_rur_qq_t *rur_of(int h) { return (vemo_rur_qq_t *)vk_lookup(h, VK_RUR_QQ); }

// Component c of a live RUR handle.
vemo_rur_qq_t *rur_comp(int h, int c) {
  vemo_rur_qq_t *r = rur_of(h);
  return r && c >= 0 && c < vemo_rur_qq_ncomps(r) ? r : nullptr;
}

// Polynomial j (f, then the numerators) of component c.
vemo_rur_qq_t *rur_poly(int h, int c, int j) {
  vemo_rur_qq_t *r = rur_comp(h, c);
  // Returns the handle's object and not the polynomial: a non-null result just says that h, c and
  // j are valid, and the accessors then pass c and j on to the library.
  return r && j >= 0 && j < vemo_rur_qq_nvecs(r, c) ? r : nullptr;
}

// Multiplicity factor j of component c.
vemo_rur_qq_t *rur_factor(int h, int c, int j) {
  vemo_rur_qq_t *r = rur_comp(h, c);
  return r && j >= 0 && j < vemo_rur_qq_nmult(r, c) ? r : nullptr;
}

}  // namespace

extern "C" {

int vk_rur_sys(int sys, int sepvar, int plan, int bits, int max_primes, int workers) {
  _vk_rur_flag = VEMO_BADINPUT;
  const vk_sys *s = (const vk_sys *)vk_lookup(sys, VK_SYS);
  if (!s || s->npolys == 0 || s->total == 0) return VK_BAD;
  mpz_srcptr *c = sys_ptrs(s);
  int h = VK_BAD;
  if (!c) {
    _vk_rur_flag = VEMO_NOMEM;
  } else {
    vk_core_begin();
    int status = VEMO_INTERNAL;
    vemo_rur_qq_t *r =
        vemo_rur_qq_f4c(s->nvars, s->npolys, s->nterms, s->exps, c, sepvar < 0 ? 0 : sepvar, plan,
                        bits <= 0 ? VK_RUR_BITS_DEFAULT : bits,
                        max_primes <= 0 ? VK_RUR_MAX_PRIMES_DEFAULT : max_primes, workers < 0 ? 0 : workers, &status);
    _vk_rur_flag = status;
    h = vk_adopt(VK_RUR_QQ, r, status);
  }
  free(c);
  vk_core_end();
  return h;
}

int vk_real_solve_rur(int rur, int component, int precision, int threads) {
  const vemo_rur_qq_t *r = rur_comp(rur, component);
  if (!r) return VK_BAD;
  vk_core_begin();
  int status = VEMO_INTERNAL;
  // The RUR is only read and stays under its own handle, so both handles must be freed on their
  // own.
  vemo_real_t *s = vemo_real_solve(r, component, precision <= 0 ? 53 : precision, threads_arg(threads), &status);
  const int h = vk_adopt(VK_REAL, s, status);
  vk_core_end();
  return h;
}

int vk_rur_biv(int p, int q, int mode, int bits, int threads) {
  // The result is stored as the same kind as that of vk_rur_sys, so the vk_rur accessors and
  // vk_real_solve_rur accept it. No status is kept beyond the handle or -1.
  return biv_pair(p, q, VK_RUR_QQ, [=](const int *n, const int *e, mpz_srcptr const *c, int *st) -> void * {
    return vemo_rur_biv(n, e, c, mode, dec_bits(bits), threads_arg(threads), st);
  });
}

int vk_rur_ncomps(int h) {
  const vemo_rur_qq_t *r = rur_of(h);
  return r ? vemo_rur_qq_ncomps(r) : VK_BAD;
}

int vk_rur_nprimes(int h) {
  const vemo_rur_qq_t *r = rur_of(h);
  return r ? vemo_rur_qq_nprimes(r) : VK_BAD;
}

int vk_rur_nvecs(int h, int c) {
  const vemo_rur_qq_t *r = rur_comp(h, c);
  return r ? vemo_rur_qq_nvecs(r, c) : VK_BAD;
}

int vk_rur_veclen(int h, int c, int j) {
  const vemo_rur_qq_t *r = rur_poly(h, c, j);
  return r ? vemo_rur_qq_veclen(r, c, j) : VK_BAD;
}

int vk_rur_mult(int h, int c) {
  const vemo_rur_qq_t *r = rur_comp(h, c);
  return r ? vemo_rur_qq_mult(r, c) : VK_BAD;
}

int vk_rur_sepvar(int h, int c) {
  const vemo_rur_qq_t *r = rur_comp(h, c);
  return r ? vemo_rur_qq_sepvar(r, c) : VK_BAD;
}

int vk_rur_nvars(int h, int c) {
  const vemo_rur_qq_t *r = rur_comp(h, c);
  return r ? vemo_rur_qq_nvars(r, c) : VK_BAD;
}

int vk_rur_nmultf(int h, int c) {
  const vemo_rur_qq_t *r = rur_comp(h, c);
  return r ? vemo_rur_qq_nmult(r, c) : VK_BAD;
}

int vk_rur_multf_exp(int h, int c, int j) {
  const vemo_rur_qq_t *r = rur_factor(h, c, j);
  return r ? vemo_rur_qq_mult_exp(r, c, j) : VK_BAD;
}

int vk_rur_multf_len(int h, int c, int j) {
  const vemo_rur_qq_t *r = rur_factor(h, c, j);
  return r ? vemo_rur_qq_mult_len(r, c, j) : VK_BAD;
}

int vk_rur_dpoly_len(int h, int c) {
  const vemo_rur_qq_t *r = rur_comp(h, c);
  return r ? vemo_rur_qq_dpoly_len(r, c) : VK_BAD;
}

int vk_rur_seplin(int h, int c, int j) {
  const vemo_rur_qq_t *r = rur_comp(h, c);
  if (!r || j < 0 || j >= vemo_rur_qq_nvars(r, c)) return 0;
  // Read in place from the component's record (layout: rur/rur_qq.h).
  return r->components[c].form.data[j];
}

int vk_rur_num(int z, int h, int c, int j, int k) {
  vemo_rur_qq_t *r = rur_poly(h, c, j);
  mpz_ptr x = z_of(z);
  if (!x || !r || k < 0 || k >= vemo_rur_qq_veclen(r, c, j)) return 0;
  mpz_set(x, vemo_rur_qq_num_ptr(r, c, j, k));
  return 1;
}

int vk_rur_den(int z, int h, int c, int j) {
  vemo_rur_qq_t *r = rur_poly(h, c, j);
  mpz_ptr x = z_of(z);
  if (!x || !r) return 0;
  mpz_set(x, vemo_rur_qq_den_ptr(r, c, j));
  return 1;
}

int vk_rur_dpoly(int z, int h, int c, int k) {
  vemo_rur_qq_t *r = rur_comp(h, c);
  mpz_ptr x = z_of(z);
  if (!x || !r || k < 0 || k >= vemo_rur_qq_dpoly_len(r, c)) return 0;
  mpz_set(x, vemo_rur_qq_dpoly_ptr(r, c, k));
  return 1;
}

int vk_rur_multf_num(int z, int h, int c, int j, int k) {
  vemo_rur_qq_t *r = rur_factor(h, c, j);
  mpz_ptr x = z_of(z);
  if (!x || !r || k < 0 || k >= vemo_rur_qq_mult_len(r, c, j)) return 0;
  mpz_set(x, vemo_rur_qq_mult_num_ptr(r, c, j, k));
  return 1;
}

int vk_rur_multf_den(int z, int h, int c, int j) {
  vemo_rur_qq_t *r = rur_factor(h, c, j);
  mpz_ptr x = z_of(z);
  if (!x || !r) return 0;
  mpz_set(x, vemo_rur_qq_mult_den_ptr(r, c, j));
  return 1;
}

}  // extern "C"

// ----- RUR modulo a prime, and the settings of the RUR

namespace {

vk_rurp *rurp_of(int h) { return (vk_rurp *)vk_lookup(h, VK_RUR_MODP); }

// Residue polynomial i, or multiplicity factor i, of a wrapper exists.
bool rurp_poly(const vk_rurp *w, int i) { return w && i >= 0 && i < vemo_rur_nvecs(w->rur); }
bool rurp_mult(const vk_rurp *w, int i) { return w && i >= 0 && i < vemo_rur_nmult(w->rur); }

// The RUR of a reduced basis modulo p given as a handle: its arrays copied
// into malloc ones and freed here, the basis too.  The status is written;
// the result may be null.
vemo_rur_modp_t *rur_of_basis(vemo_gb_t *gb, int nvars, int p, int sepvar, int search, int plan, int *status) {
  // The basis is consumed: it is freed below on each path, so the caller must not use gb after
  // this call. The extra element in each array keeps the sizes above zero.
  const int np = vemo_gb_npolys(gb), total = vemo_gb_nterms_total(gb);
  int *nterms = (int *)malloc(((size_t)np + 1) * sizeof(int));
  int *exps = (int *)malloc(((size_t)total * (size_t)nvars + 1) * sizeof(int));
  uint32_t *res = (uint32_t *)malloc(((size_t)total + 1) * sizeof(uint32_t));
  vemo_rur_modp_t *r = nullptr;
  if (!nterms || !exps || !res) {
    *status = VEMO_NOMEM;
  } else {
    vemo_gb_get(gb, nterms, exps, res);
    r = vemo_rur_modp(nvars, np, nterms, exps, res, (unsigned)p, sepvar, search, plan, status);
  }
  free(nterms);
  free(exps);
  free(res);
  vemo_gb_free(gb);
  return r;
}

}  // namespace

extern "C" {

int vk_sep_strategy(const char *name) { return vemo_sep_strategy(name); }

const char *vk_sep_strategy_name(int i) {
  const char *s = vemo_sep_strategy_name(i);
  return s ? s : "";
}

int vk_rur_engine(void) { return vemo_rur_modp_engine(); }

int vk_set_rur_engine(int engine) { return vemo_rur_set_modp_engine(engine); }

int vk_rur_last_dim(void) { return vemo_rur_qq_last_dim(); }

int vk_set_multiplicities(int flag) { return vemo_set_multiplicities(flag01(flag)); }

int vk_set_eliminate_linear(int flag) { return vemo_set_eliminate_linear(flag01(flag)); }

int vk_rur_modp(int sys, int p, int sepvar, int search, int plan) {
  _vk_rurp_flag = VEMO_BADINPUT;
  _vk_rurp_dim = -1;
  const vk_sys *s = (const vk_sys *)vk_lookup(sys, VK_SYS);
  // p must be at least 2. Whether it is prime is not checked here.
  if (!s || s->npolys == 0 || s->total == 0 || p <= 1) return VK_BAD;
  mpz_srcptr *c = sys_ptrs(s);
  if (!c) {
    _vk_rurp_flag = VEMO_NOMEM;
    return VK_BAD;
  }
  vk_core_begin();
  int status = VEMO_INTERNAL;
  // The Groebner step is timed and counted whether or not it succeeds.
  const double t0 = sarn_clock();
  vemo_gb_t *gb = vemo_gb_f4c_modp(s->nvars, s->npolys, s->nterms, s->exps, c, p, &status);
  _vk_gb_seconds += sarn_clock() - t0;
  _vk_gb_calls++;
  free(c);
  int h = VK_BAD;
  if (!gb) {
    // No basis with a status of OK would read as success, so it is reported as an internal error.
    _vk_rurp_flag = status == VEMO_OK ? VEMO_INTERNAL : status;
  } else {
    vemo_rur_modp_t *r = rur_of_basis(gb, s->nvars, p, sepvar, search, plan, &status);
    // Kept even when the status is not OK, provided the library gave a result. The dimension is
    // then readable although no handle comes back.
    _vk_rurp_dim = r ? vemo_rur_dim(r) : -1;
    _vk_rurp_flag = status;
    if (r && status == VEMO_OK) {
      vk_rurp *w = (vk_rurp *)calloc(1, sizeof(vk_rurp));
      if (w) {
        w->rur = r;
        w->nvars = s->nvars;
        // -1 marks an empty cache. It matches no index, because vk_rurp_get checks i first.
        w->cache_index = -1;
        h = vk_adopt_obj(VK_RUR_MODP, w);  // a failed growth releases w and r
      } else {
        vemo_rur_free(r);
      }
      if (h == VK_BAD) _vk_rurp_flag = VEMO_NOMEM;
    } else if (r) {
      vemo_rur_free(r);
    }
  }
  vk_core_end();
  return h;
}

int vk_rurp_nvecs(int h) {
  const vk_rurp *w = rurp_of(h);
  return w ? vemo_rur_nvecs(w->rur) : VK_BAD;
}

int vk_rurp_dim(int h) {
  const vk_rurp *w = rurp_of(h);
  return w ? vemo_rur_dim(w->rur) : VK_BAD;
}

int vk_rurp_sepvar(int h) {
  const vk_rurp *w = rurp_of(h);
  return w ? vemo_rur_sepvar(w->rur) : VK_BAD;
}

int vk_rurp_nmult(int h) {
  const vk_rurp *w = rurp_of(h);
  return w ? vemo_rur_nmult(w->rur) : VK_BAD;
}

int vk_rurp_veclen(int h, int i) {
  const vk_rurp *w = rurp_of(h);
  return rurp_poly(w, i) ? vemo_rur_veclen(w->rur, i) : VK_BAD;
}

int vk_rurp_get(int h, int i, int j) {
  vk_rurp *w = rurp_of(h);
  if (!rurp_poly(w, i)) return VK_BAD;
  // Maple reads a polynomial one coefficient at a time, so the last one copied is kept. Reading by
  // j inside one i costs a single copy; switching i at every read copies each time.
  if (i != w->cache_index) {
    free(w->cache);
    w->cache = nullptr;
    w->cache_index = -1;
    w->cache_len = 0;
    const int len = vemo_rur_veclen(w->rur, i);
    if (len > 0) {
      w->cache = (uint32_t *)malloc((size_t)len * sizeof(uint32_t));
      if (!w->cache) return VK_BAD;  // no copy: the cache stays empty
      vemo_rur_getvec(w->rur, i, w->cache);
      w->cache_len = len;
    }
    // Set only after the copy is complete, or when the polynomial is empty. An empty one is cached
    // with length 0, and all its reads give 0.
    w->cache_index = i;
  }
  // Past the end the coefficient is 0, while a bad handle, a bad i or a failed allocation gives
  // -1. Residues are never negative, so the two cannot be confused.
  return j >= 0 && j < w->cache_len ? (int)w->cache[j] : 0;
}

int vk_rurp_mult_exp(int h, int i) {
  const vk_rurp *w = rurp_of(h);
  return rurp_mult(w, i) ? vemo_rur_mult_exp(w->rur, i) : VK_BAD;
}

int vk_rurp_mult_len(int h, int i) {
  const vk_rurp *w = rurp_of(h);
  return rurp_mult(w, i) ? vemo_rur_mult_len(w->rur, i) : VK_BAD;
}

int vk_rurp_mult_get(int h, int i, int j) {
  const vk_rurp *w = rurp_of(h);
  if (!rurp_mult(w, i)) return VK_BAD;
  const int len = vemo_rur_mult_len(w->rur, i);
  if (j < 0 || j >= len) return 0;
  // There is no cache for the factors: each read copies the whole factor and keeps one residue.
  uint32_t *v = (uint32_t *)malloc((size_t)len * sizeof(uint32_t));
  if (!v) return VK_BAD;
  vemo_rur_mult_getvec(w->rur, i, v);
  const int x = (int)v[j];
  free(v);
  return x;
}

int vk_rurp_seplin(int h, int j) {
  const vk_rurp *w = rurp_of(h);
  if (!w || j < 0 || j >= w->nvars) return 0;
  // The form holds one coefficient per variable of the result.
  const int n = w->rur->form.length > w->nvars ? w->rur->form.length : w->nvars;
  int *v = (int *)calloc((size_t)n, sizeof(int));
  if (!v) return 0;
  vemo_rur_seplin(w->rur, v);
  const int x = v[j];
  free(v);
  return x;
}

}  // extern "C"
