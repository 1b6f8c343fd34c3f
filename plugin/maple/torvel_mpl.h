/* torvel_mpl: the plug-in through which Maple drives the library.  Maple
 * loads it with define_external and calls these functions by name, on its
 * own thread.
 *
 * Objects live in one process-wide table of integer handles (1, 2, ...; the
 * last freed handle is reused first): integers, integer vectors, lists of
 * vectors, bivariate polynomials, polynomial systems, root sets and the
 * results of computations.  Maple assembles its inputs with the builders and
 * moves big integers in and out through integer handles (vk_set_z,
 * vk_get_z).  Exports that return a handle or a count return -1 for a bad
 * handle argument; value exports return 0.  The mutators return 1 when they
 * changed the object and 0 when nothing happened.
 *
 * vk_init, vk_set_z and vk_get_z take Maple's kernel vector and argument
 * array (arguments 1-based); the others take plain ints and doubles.  Once
 * vk_init has run, the library's output goes to Maple's printer and Maple's
 * interrupt stops a computation with -7 "interrupted by Maple". */
#ifndef TORVEL_MPL_H
#define TORVEL_MPL_H

#include "maplec.h"

#define VK_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* ----- Maple's calling convention */

/* Stores the kernel vector; the first call sets the library up (verbosity
 * 0, output and interrupt bridges).  Returns the Maple integer 1. */
VK_EXPORT ALGEB M_DECL vk_init(MKernelVector kv, ALGEB *args);
/* Copies the Maple integer argument 2 into integer handle argument 1: Maple
 * 1, or Maple 0 for a bad handle. */
VK_EXPORT ALGEB M_DECL vk_set_z(MKernelVector kv, ALGEB *args);
/* The value of integer handle argument 1 as a Maple integer; Maple 0 for a
 * bad handle. */
VK_EXPORT ALGEB M_DECL vk_get_z(MKernelVector kv, ALGEB *args);

/* ----- builders and getters */

/* A new integer handle holding 0; -1 when allocation fails. */
VK_EXPORT int vk_new_z(void);
/* A new empty integer vector, list of vectors, bivariate polynomial. */
VK_EXPORT int vk_new_vec(void);
VK_EXPORT int vk_new_veclist(void);
VK_EXPORT int vk_new_biv(void);
/* A new system in nvars > 0 variables with no polynomial. */
VK_EXPORT int vk_new_sys(int nvars);
/* A new set of n >= 0 roots, all [0, 0]. */
VK_EXPORT int vk_new_iso(int n);
/* Element i >= 0 of the vector becomes the value of integer handle z; the
 * vector grows (new elements 0) to length i + 1 when shorter. */
VK_EXPORT int vk_vec_set(int vec, int i, int z);
VK_EXPORT int vk_vec_len(int vec);
/* Integer handle z receives element i (0 outside the length). */
VK_EXPORT int vk_vec_get(int z, int vec, int i);
/* Appends the vector handle vec to the list. */
VK_EXPORT int vk_veclist_push(int list, int vec);
VK_EXPORT int vk_veclist_len(int list);
/* Appends the term z·y^e0·x^e1 (exponents in this order). */
VK_EXPORT int vk_biv_push(int biv, int e0, int e1, int z);
VK_EXPORT int vk_biv_nterms(int biv);
/* Opens a new polynomial; its 0-based index. */
VK_EXPORT int vk_sys_newpoly(int sys);
/* Appends the term z (all exponents 0) to the open polynomial. */
VK_EXPORT int vk_sys_push(int sys, int z);
/* The exponent of variable var (0-based) in the open polynomial's last
 * term becomes e >= 0. */
VK_EXPORT int vk_sys_exp(int sys, int var, int e);
/* Root i becomes [a/2^k, b/2^l] (a, b integer handles). */
VK_EXPORT int vk_iso_set(int iso, int i, int a, int k, int b, int l);
VK_EXPORT int vk_iso_nb(int iso);
/* Integer handle z receives the mantissa of the lower (hi = 0) or upper end
 * of root i; returns its exponent k (the end is z/2^k). */
VK_EXPORT int vk_iso_bound(int z, int iso, int i, int hi);
/* Releases the object of a live handle; returns h. */
VK_EXPORT int vk_free(int h);
/* Releases every live handle; returns their number. */
VK_EXPORT int vk_free_all(void);
/* The first call releases every live handle (1); later calls do nothing
 * (0).  The table stays usable. */
VK_EXPORT int vk_shutdown(void);

/* ----- settings of the library */

VK_EXPORT int vk_last_error_code(void);
/* "" when there is none. */
VK_EXPORT const char *vk_last_error_msg(void);
VK_EXPORT int vk_nb_threads(void);
VK_EXPORT int vk_set_nb_threads(int n);
VK_EXPORT int vk_perf_cores(void);
VK_EXPORT void vk_set_memory_budget(double mib);
VK_EXPORT double vk_memory_budget(void);
VK_EXPORT int vk_has_f4c(void);
VK_EXPORT void vk_set_verbose(int level);
VK_EXPORT const char *vk_backend(void);

/* ----- statuses of the plug-in's computations */

VK_EXPORT int vk_rur_sys_flag(void);
VK_EXPORT int vk_rur_modp_flag(void);
VK_EXPORT int vk_rur_modp_dim(void);
VK_EXPORT int vk_dv_flag(void);
VK_EXPORT int vk_last_flag(void);
VK_EXPORT int vk_last_undecided(void);
/* Seconds and count of the timed modular Groebner steps, and their reset. */
VK_EXPORT double vk_gb_seconds(void);
VK_EXPORT int vk_gb_calls(void);
VK_EXPORT void vk_gb_time_reset(void);

#ifdef __cplusplus
}
#endif

#endif
