/* Internals of the plug-in shared by its wrappers (and reached by the
 * white-box tests, which link its object): the kinds of the handle table,
 * adopting a result, the flattening of table objects into the argument
 * arrays of the host interface, the bridges of output and interrupt, and
 * the interrupt check after a computation.  Nothing here is exported. */
#ifndef TORVEL_MPL_IMPL_H
#define TORVEL_MPL_IMPL_H

#include <gmp.h>
#include <mpfi.h>
#include <mpfr.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include "api/vemo.h"
#include "torvel_mpl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The kinds of the handle table (0: a free entry). */
enum vk_kind {
  VK_FREE = 0,
  VK_Z = 1,         /* one GMP integer */
  VK_VEC = 2,       /* integer vector */
  VK_VECLIST = 3,   /* list of vector handles */
  VK_BIV = 4,       /* bivariate polynomial */
  VK_ISO = 5,       /* root set: vemo_root_t array and count */
  VK_REAL = 6,      /* vemo_real_t */
  VK_BIV_DEC = 7,   /* vemo_biv_dec_t */
  VK_RUR_QQ = 8,    /* vemo_rur_qq_t */
  VK_RESULTANT = 9, /* vemo_vec_t */
  VK_SYS = 10,      /* polynomial system */
  VK_NEWTON = 11,   /* vemo_newton_t */
  VK_TCI = 12,      /* vemo_tci_t */
  VK_RUR_MODP = 13, /* modular RUR wrapper */
  VK_DV = 14,       /* elimination wrapper */
  VK_EVAL = 15,     /* vemo_eval_t */
  VK_TRACK = 16     /* vemo_track_t */
};

/* The objects of the builders' kinds (a capacity bounds what is allocated;
 * GMP integers are initialised up to it). */
typedef struct vk_vec {
  __mpz_struct *v;
  int len;
  int cap; /* every slot below it is initialised */
} vk_vec;

typedef struct vk_veclist {
  int *h;
  int len;
  int cap;
} vk_veclist;

typedef struct vk_biv {
  int *e0;
  int *e1;
  __mpz_struct *c; /* initialised up to the capacity */
  int n;
  int cap;
} vk_biv;

typedef struct vk_iso {
  vemo_root_t *roots;
  int n;
} vk_iso;

typedef struct vk_sys {
  int nvars;
  int *nterms; /* terms per polynomial */
  int npolys;
  int cap_polys;
  int *exps;       /* nvars per term */
  __mpz_struct *c; /* initialised up to the capacity of terms */
  int total;
  int cap_terms;
} vk_sys;

/* The elimination wrapper: the result and copies of its shape made right
 * after the computation (each array with one spare element): per ideal i
 * its number of polynomials, their term counts and its exponent rows (nvars
 * per term).  The pointer arrays are zeroed at creation, so that a wrapper
 * filled in part is released like a whole one. */
typedef struct vk_dv_wrap {
  vemo_dv_t *dv;
  int nvars;
  int nideals;
  int *npolys;
  int **nterms;
  int **exps;
} vk_dv_wrap;

/* The modular RUR wrapper: the result, the number of variables, and one
 * residue polynomial cached so that reading its coefficients one by one
 * fetches it once: its copy (malloc, null when empty), its index (-1: none)
 * and its length. */
typedef struct vk_rurp {
  vemo_rur_modp_t *rur;
  int nvars;
  uint32_t *cache;
  int cache_index;
  int cache_len;
} vk_rurp;

/* The failure value of the exports that return a handle or a count. */
enum { VK_BAD = -1 };

/* Bytes of the output buffer: a message reaches Maple cut to one less. */
enum { VK_BUFF_LEN = 50000 };

/* Releases an object by its kind (null and unknown kinds: nothing). */
void vk_release(int kind, void *obj);
/* Stores obj as a new handle of the kind when status is 1 and obj is not
 * null; otherwise releases obj and returns -1.  A failed growth of the
 * table releases it too. */
int vk_adopt(int kind, void *obj, int status);
/* The same for any non-null object. */
int vk_adopt_obj(int kind, void *obj);
/* The object of a live handle of the kind; null otherwise. */
void *vk_lookup(int h, int kind);

/* The elements of a vector handle as ints (malloc; one element for an
 * empty vector); *len their number.  Null and *len = -1 for a bad handle, a
 * failed allocation or an element beyond an int. */
int *vk_vec_longs(int vec, int *len);
/* The vectors of a list: *count of them, *counts their lengths and *coeffs
 * pointers to all their elements in order (malloc arrays, one element at
 * least; the pointers lead into the vectors).  1, or 0 with both arrays
 * null when a member is not a live vector or an allocation fails. */
int vk_veclist_flat(int list, int *count, int **counts, mpz_ptr **coeffs);
/* One bivariate polynomial: *nterms terms, *pairs the exponent pairs (e0,
 * e1) of vk_biv_push, *coeffs pointers to the coefficients (malloc).  1, or
 * 0 with the arrays null for a bad handle, no term or a failed allocation. */
int vk_biv_flat(int biv, int *nterms, int **pairs, mpz_ptr **coeffs);
/* Two: nterms[2] term counts, the pairs and pointers of p then q. */
int vk_biv_flat2(int p, int q, int nterms[2], int **pairs, mpz_ptr **coeffs);
/* count intervals [lo_m·2^lo_e, hi_m·2^hi_e] from four vector handles, each
 * at the precision max(2, prec, the bit sizes of both mantissas): the lower
 * end rounded down, the upper end up, so dyadic ends are exact (malloc; one
 * uninitialised element for count 0).  Null for a bad handle, a vector
 * shorter than count, an exponent beyond an int or a failed allocation. */
mpfi_ptr vk_mpfi_vec(int lo_m, int lo_e, int hi_m, int hi_e, int count, int prec);

/* The output bridge (the library's output hook): the message formatted into
 * the output buffer, cut at VK_BUFF_LEN - 1 characters, and printed with
 * MaplePrintf("%s", ...).  On another thread than the first vk_init's it
 * goes to standard error instead, through a buffer of its own. */
void vk_output(FILE *stream, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
/* The interrupt bridge (the library's interrupt hook): raises -7
 * "interrupted by Maple" when Maple reports an interrupt. */
void vk_check_interrupt(void);
/* Around a computation of a wrapper: vk_core_begin forgets an earlier
 * interrupt of the bridge; vk_core_end hands an interrupt that stopped this
 * computation to Maple (MapleCheckInterrupt, which leaves the call) when
 * Maple still reports it, and forgets the interrupt either way.  A stale -7
 * in the library's last error plays no part.  Call vk_core_end last, once the wrapper holds nothing it would
 * lose by the jump. */
void vk_core_begin(void);
void vk_core_end(void);

#ifdef __cplusplus
}
#endif

#endif
