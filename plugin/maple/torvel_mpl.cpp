// torvel_mpl, the Maple plug-in: the handle table and its object kinds, the
// builders Maple assembles its inputs with, the transfer of Maple integers,
// the bridges of the library's output and Maple's interrupt, the plug-in's
// status variables and the library's settings.
//
// Every function runs on Maple's thread (the output bridge excepted) and
// may be left by a jump: a Maple error or interrupt inside a Maple function,
// or a raise of the library inside the interrupt bridge.  So no frame here
// holds an object with a non-trivial destructor, and nothing is allocated
// before a call that may jump unless the jump cannot lose it.
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "api/vemo.h"
#include "runtime/sarn_error.h"
#include "torvel_mpl_impl.h"

namespace {

struct vk_entry {
  int kind;
  void *obj;  // a free entry: the next free handle
};

// The growth of the arrays, per kind: the first capacity, then doubling.
enum { VEC_FIRST = 16, VECLIST_FIRST = 8, BIV_FIRST = 32, SYS_POLYS_FIRST = 8, SYS_TERMS_FIRST = 32, TAB_FIRST = 64 };

vk_entry *_tab = nullptr;
int _tab_n = 0;
int _tab_cap = 0;
int _tab_free = 0;

MKernelVector _vk_kv = nullptr;
char _vk_buff[VK_BUFF_LEN];
int done = 0;          // the library is set up (written once, before the hooks)
int gone = 0;          // vk_shutdown has run
pthread_t _vk_thread;  // the first vk_init's thread

// Set by the interrupt bridge when it raises; cleared before each
// computation, so that the check after it keys on this computation only.
int _vk_interrupted = 0;

int _vk_rur_flag = 0;
int _vk_rurp_flag = 0;
int _vk_rurp_dim = -1;
int _vk_dv_flag = 0;
int _vk_flag = 0;
int _vk_undecided = 0;
double _vk_gb_seconds = 0;
int _vk_gb_calls = 0;

// The capacity that holds index `need`: `first` when empty, then doubling;
// 0 when it would pass INT_MAX (a failed allocation).
int grown(int cap, int64_t need, int first) {
  int64_t c = cap > 0 ? cap : first;
  while (c <= need) c *= 2;
  return c > INT_MAX ? 0 : (int)c;
}

// Grows an array of GMP integers from cap to ncap slots, the new ones
// initialised to 0.  False when the allocation fails (nothing changed).
bool grow_mpz(__mpz_struct **v, int cap, int ncap) {
  __mpz_struct *p = (__mpz_struct *)realloc(*v, (size_t)ncap * sizeof(__mpz_struct));
  if (!p) return false;
  for (int i = cap; i < ncap; i++) mpz_init(&p[i]);
  *v = p;
  return true;
}

// Reallocates an int array to n elements; false when the allocation fails
// or its size passes the address space (nothing changed).
bool grow_ints(int **v, size_t n) {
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
  if (_tab_free) {
    const int h = _tab_free;
    vk_entry *e = &_tab[h - 1];
    _tab_free = (int)(intptr_t)e->obj;
    e->kind = kind;
    e->obj = obj;
    return h;
  }
  if (_tab_n == _tab_cap) {
    const int ncap = grown(_tab_cap, _tab_cap, TAB_FIRST);
    vk_entry *t = ncap ? (vk_entry *)realloc(_tab, (size_t)ncap * sizeof(vk_entry)) : nullptr;
    if (!t) {
      vk_release(kind, obj);
      return VK_BAD;
    }
    _tab = t;
    _tab_cap = ncap;
  }
  _tab[_tab_n].kind = kind;
  _tab[_tab_n].obj = obj;
  return ++_tab_n;
}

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

mpz_ptr z_of(int h) { return (mpz_ptr)vk_lookup(h, VK_Z); }

bool on_maple_thread() {
  return !__atomic_load_n(&done, __ATOMIC_ACQUIRE) || pthread_equal(pthread_self(), _vk_thread);
}

// The terms of nb bivariate polynomials, one after the other (see
// vk_biv_flat2); each must exist and have a term.
int biv_flat(const vk_biv *const *b, int nb, int *nterms, int **pairs, mpz_ptr **coeffs) {
  *pairs = nullptr;
  *coeffs = nullptr;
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
      e[2 * k] = b[j]->e0[i];
      e[2 * k + 1] = b[j]->e1[i];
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
  if (h < 1 || h > _tab_n) return nullptr;
  const vk_entry *e = &_tab[h - 1];
  return e->kind == kind && kind != VK_FREE ? e->obj : nullptr;
}

void vk_release(int kind, void *obj) {
  if (!obj) return;
  switch (kind) {
    case VK_Z:
      mpz_clear((mpz_ptr)obj);
      free(obj);
      break;
    case VK_VEC: {
      vk_vec *v = (vk_vec *)obj;
      for (int i = 0; i < v->cap; i++) mpz_clear(&v->v[i]);
      free(v->v);
      free(v);
      break;
    }
    case VK_VECLIST: {
      vk_veclist *l = (vk_veclist *)obj;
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
    case VK_NEWTON: vemo_newton_free((vemo_newton_t *)obj); break;
    default:
      // Free entries and unknown kinds.  The result kinds of the solving,
      // curve and evaluation wrappers (6-9, 12-16) are released by their
      // families' release functions, wired in with those wrappers: until
      // then nothing makes them.
      break;
  }
}

int vk_adopt(int kind, void *obj, int status) {
  if (status != VEMO_OK || !obj) {
    vk_release(kind, obj);
    return VK_BAD;
  }
  return take(kind, obj);
}

int vk_adopt_obj(int kind, void *obj) { return obj ? take(kind, obj) : VK_BAD; }

// ----- Maple's calling convention

ALGEB M_DECL vk_init(MKernelVector kv, ALGEB *args) {
  (void)args;
  _vk_kv = kv;
  if (!done) {
    vemo_init();
    vemo_set_verbose(0);
    vemo_set_gmp_alloc_hooks(nullptr, nullptr);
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
  if (!z) return ToMapleInteger(kv, 0);
  // Maple's integer is read only, never kept.
  mpz_set(z, MapleToGMPInteger(kv, args[2]));
  return ToMapleInteger(kv, 1);
}

ALGEB M_DECL vk_get_z(MKernelVector kv, ALGEB *args) {
  mpz_ptr z = z_of(handle_arg(MapleToM_INT(kv, args[1])));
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
  r->roots = vemo_roots_new(n);
  if (!r->roots) {
    free(r);
    return VK_BAD;
  }
  r->n = n;
  return take(VK_ISO, r);
}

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
  if (i >= 0 && i < v->len)
    mpz_set(x, &v->v[i]);
  else
    mpz_set_ui(x, 0);
  return 1;
}

int vk_veclist_push(int list, int vec) {
  vk_veclist *l = (vk_veclist *)vk_lookup(list, VK_VECLIST);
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
    if (!ncap || !grow_ints(&s->exps, (size_t)ncap * (size_t)s->nvars) || !grow_mpz(&s->c, s->cap_terms, ncap))
      return 0;
    s->cap_terms = ncap;
  }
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
  mpz_set(x, hi ? root->b : root->a);
  return hi ? root->l : root->k;
}

int vk_free(int h) {
  if (h >= 1 && h <= _tab_n && _tab[h - 1].kind != VK_FREE) free_entry(h);
  return h;
}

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
  int *out = (int *)malloc((size_t)(v->len > 0 ? v->len : 1) * sizeof(int));
  if (!out) return nullptr;
  for (int i = 0; i < v->len; i++) {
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
    for (int i = 0; i < v->len; i++) p[k++] = &v->v[i];
  }
  *count = l->len;
  *counts = c;
  *coeffs = p;
  return 1;
}

int vk_biv_flat2(int p, int q, int nterms[2], int **pairs, mpz_ptr **coeffs) {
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
  if (!lm || !hm || count < 0 || lm->len < count || hm->len < count) return nullptr;
  int nle, nhe;
  int *le = vk_vec_longs(lo_e, &nle), *he = vk_vec_longs(hi_e, &nhe);
  mpfi_ptr x = (le && he && nle >= count && nhe >= count)
                   ? (mpfi_ptr)malloc((size_t)(count > 0 ? count : 1) * sizeof(__mpfi_struct))
                   : nullptr;
  if (x) {
    for (int i = 0; i < count; i++) {
      mpfr_prec_t p = prec > 2 ? prec : 2;
      const mpfr_prec_t bl = (mpfr_prec_t)mpz_sizeinbase(&lm->v[i], 2), bh = (mpfr_prec_t)mpz_sizeinbase(&hm->v[i], 2);
      if (bl > p) p = bl;
      if (bh > p) p = bh;
      mpfi_init2(&x[i], p);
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
  if (!on_maple_thread()) {
    // A pool job's line: Maple may not be called from this thread, nor its
    // buffer shared.
    char small[256];
    va_list aq;
    va_copy(aq, ap);
    const int n = vsnprintf(small, sizeof small, fmt, aq);
    va_end(aq);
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
  va_end(ap);
  if (_vk_kv) MaplePrintf(_vk_kv, "%s", _vk_buff);
}

void vk_check_interrupt(void) {
  if (_vk_kv && MapleGetInterruptValue(_vk_kv)) {
    _vk_interrupted = 1;
    sarn_raise(SARN_EINTR, "interrupted by Maple");
  }
}

void vk_core_begin(void) { _vk_interrupted = 0; }

void vk_core_end(void) {
  if (_vk_kv && _vk_interrupted && MapleGetInterruptValue(_vk_kv)) {
    _vk_interrupted = 0;
    MapleCheckInterrupt(_vk_kv);  // leaves the call
  }
}

// ----- settings of the library

int vk_last_error_code(void) { return vemo_last_error_code(); }

const char *vk_last_error_msg(void) {
  const char *s = vemo_last_error_msg();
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
