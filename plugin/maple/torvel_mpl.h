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

/* ----- real solutions
 *
 * Results are handles of real solutions (kind 6).  An endpoint leaves as a
 * mantissa written into an integer handle z and the exponent returned: the
 * value is z·2^e; a zero, infinite or NaN endpoint gives z = 0 and 0.
 * Precision <= 0 means 53 bits, threads < 0 the library's default count. */

/* The real solutions of a RUR given as a list of vectors (f, then the
 * numerators) in nvars variables, separating variable sepvar (1-based; 0: a
 * linear form); dpoly: the denominator polynomial's vector, 0 for f', < 0
 * (or an empty vector) for the constant 1; the numerators' integer
 * denominators are 1 (vk_real_solve) or the elements of dens
 * (vk_real_solve_dens, dens <= 0: all 1). */
VK_EXPORT int vk_real_solve(int list, int dpoly, int nvars, int sepvar, int precision, int threads, int squarefree);
VK_EXPORT int vk_real_solve_dens(int list, int dens, int dpoly, int nvars, int sepvar, int precision, int threads,
                                 int squarefree);
/* The solution whose root of f lies in [lo·2^lo_e, hi·2^hi_e] (lo, hi
 * integer handles); den <= 0: the denominator 1.  Status in vk_last_flag. */
VK_EXPORT int vk_real_solve_at(int f, int den, int nums, int lo, int lo_e, int hi, int hi_e, int precision);
/* The coordinates at roots of f given by four vectors (lower mantissas and
 * exponents, upper mantissas and exponents), checked first.  Status in
 * vk_last_flag. */
VK_EXPORT int vk_rur_coords(int f, int den, int nums, int lm, int le, int um, int ue, int precision, int threads);
/* The signs of the polynomials of the list polys at roots of f given as in
 * vk_rur_coords; skip (> 0): a vector of flags, no exact zero test where
 * set; sequence: an undecided sign between opposite neighbours is 0.
 * Status in vk_last_flag. */
VK_EXPORT int vk_signs_at(int f, int polys, int lm, int le, int um, int ue, int skip, int sequence, int threads);
VK_EXPORT int vk_real_nsols(int h);
VK_EXPORT int vk_real_nvars(int h);
/* The lower (hi = 0) or upper end of root interval i, or of coordinate j of
 * solution i: mantissa into z, exponent returned; 0 for bad handles or
 * indices (z then untouched). */
VK_EXPORT int vk_real_root(int z, int h, int i, int hi);
VK_EXPORT int vk_real_coord(int z, int h, int i, int j, int hi);
/* Time i of the calling thread's real solving (0 square-free parts, 1
 * isolation, 2 coordinates) in seconds; 0.0 for any other i. */
VK_EXPORT double vk_real_times(int i);
VK_EXPORT void vk_real_times_reset(void);

/* ----- univariate isolation and refinement
 *
 * A polynomial is a vector of its coefficients, constant term first; a root
 * set (kind 5) holds intervals [a/2^k, b/2^l] (vk_iso_nb, vk_iso_bound).
 * Flags are taken as 0/1; threads < 0: the library's default. */

/* A new vector holding the square-free part of the vector's polynomial
 * (empty when it cannot be computed); -1 for a bad or empty vector. */
VK_EXPORT int vk_squarefree(int vec);
/* The real roots of the vector's polynomial as a root set, refined to
 * widths of 2^-bits when bits > 0; max_roots < 0: 0 (all). */
VK_EXPORT int vk_isolate_full(int vec, int bits, int threads, int squarefree, int max_roots, int newton, int mode);
/* The roots in [lo/2^k, hi/2^l] (a negative exponent: that side unbounded). */
VK_EXPORT int vk_isolate_interval(int vec, int lo, int k, int hi, int l, int bits, int threads, int newton, int mode,
                                  int squarefree);
/* The roots in (lo/2^k, hi/2^l) of the polynomial whose coefficients are
 * the intervals [lm·2^le, um·2^ue] of four vectors; the cells left
 * undecided in vk_last_undecided. */
VK_EXPORT int vk_isolate_bfi(int lm, int le, int um, int ue, int precision, int lo, int k, int hi, int l);
/* Narrows every root of the set to widths of 2^-bits: 1 when all reached
 * it (an empty set: 1 at once), 0 otherwise, -1 for bad handles. */
VK_EXPORT int vk_refine(int iso, int vec, int bits, int threads, int squarefree);
/* The same for root i alone (bits <= 0: 1). */
VK_EXPORT int vk_refine_one(int iso, int vec, int i, int bits, int threads);

/* ----- interval values */

/* The values of the list's polynomials at [lo·2^lo_e, hi·2^hi_e], of
 * `precision` bits (> 1), as a handle of values (kind 15). */
VK_EXPORT int vk_eval_bfi(int list, int lo, int lo_e, int hi, int hi_e, int precision);
/* The value there of the polynomial with interval coefficients given by
 * four vectors as in vk_isolate_bfi. */
VK_EXPORT int vk_eval_bfi_coeffs(int lm, int le, int um, int ue, int lo, int lo_e, int hi, int hi_e, int precision);
/* An end of value i: mantissa into z, exponent returned (0 and z = 0 for a
 * zero end, a bad handle or index). */
VK_EXPORT int vk_bfi_bound(int z, int h, int i, int hi);

/* ----- Newton and Kantorovich */

/* Certifies an approximate solution of a square system (n polynomials in n
 * variables): the start is the point num_i/den_i, or the box from it to
 * num2_i/den2_i when num2 > 0 (rationals rounded at the precision, a box
 * outward; a zero denominator counts as 1); cden > 0: a vector of one
 * denominator per term of the system.  Precision below 2: 53.  kantorovich
 * set: the Kantorovich test, else interval Newton towards `target` bits in
 * at most `steps` steps in `mode`.  A handle (kind 11) whatever the
 * outcome; -1 for bad input. */
VK_EXPORT int vk_newton(int sys, int cden, int num, int den, int num2, int den2, int precision, int target, int steps,
                        int mode, int flags, int kantorovich);
/* The outcome (Newton) or verdict (Kantorovich); -1 for a bad handle. */
VK_EXPORT int vk_newton_status(int h);
/* An end of box component i, or of Kantorovich constant i (0..4):
 * mantissa into z, exponent returned; 0 otherwise. */
VK_EXPORT int vk_newton_box(int z, int h, int i, int hi);
VK_EXPORT int vk_newton_const(int z, int h, int i, int hi);
/* +1 or -1 when that end of constant i is +inf or -inf, else 0. */
VK_EXPORT int vk_newton_const_inf(int h, int i, int hi);

/* ----- plane curves (a bivariate handle; results kinds 12 and 16) */

/* The crossings of the curve with `lines` vertical lines over [x_lo, x_hi]
 * in the window [y_lo, y_hi], refined to 2^-bits, and of horizontal lines
 * (view 1) when the window is finite. */
VK_EXPORT int vk_tci_points(int p, double y_lo, double y_hi, double x_lo, double x_hi, int lines, int bits,
                            int threads);
/* The crossings on the vertical lines from x0·2^e0 to x1·2^e1, with the
 * counts below the window; a set infinite flag makes that window end
 * infinite.  Status in vk_last_flag. */
VK_EXPORT int vk_tci_columns(int p, int x0, int e0, int x1, int e1, double y_lo, int lo_inf, double y_hi, int hi_inf,
                             int lines, int bits, int squarefree, int threads);
/* Tracks narcs arcs: m and e the 6 + 2·nforbidden + 7·narcs dyadic numbers
 * m·2^e, ints 3·narcs ints, crit (> 0) the critical polynomial's vector.
 * Status in vk_last_flag. */
VK_EXPORT int vk_tci_track(int p, int crit, int m, int e, int ints, int nforbidden, int narcs, int steps, int threads);
/* Lines of a view, crossings in and below the window on line i; -1 for a
 * bad handle or index. */
VK_EXPORT int vk_tci_nb(int h, int view);
VK_EXPORT int vk_tci_ny(int h, int view, int i);
VK_EXPORT int vk_tci_below(int h, int view, int i);
/* An end of the abscissa interval of line i, or of crossing j on it:
 * mantissa into z, exponent returned (0 and z = 0 when out of range). */
VK_EXPORT int vk_tci_x(int z, int h, int view, int i, int hi);
VK_EXPORT int vk_tci_y(int z, int h, int view, int i, int j, int hi);
/* Points, status and steps of an arc; -1 for a bad handle or arc. */
VK_EXPORT int vk_track_n(int h, int arc);
VK_EXPORT int vk_track_status(int h, int arc);
VK_EXPORT int vk_track_steps(int h, int arc);
/* x or y of point k of an arc; 0.0 when out of range. */
VK_EXPORT double vk_track_x(int h, int arc, int k);
VK_EXPORT double vk_track_y(int h, int arc, int k);
/* +1 or -1 when the y of point k is +inf or -inf, else 0. */
VK_EXPORT int vk_track_y_inf(int h, int arc, int k);
/* The last point m·2^e of a failed arc: m into z, e returned (0 and z = 0
 * for an arc that reached its end); 0 for bad handles. */
VK_EXPORT int vk_track_last(int z, int h, int arc);

/* ----- elimination over the rationals (results kind 14)
 *
 * Status of the last call in vk_dv_flag (-3 for the wrapper's own checks,
 * -6 for its allocations, else the library's status). */

/* Generators of ideals in the variables k + 1 .. nvars of the system (at
 * least one polynomial and one term): mode 0 the elimination ideal of the
 * first k variables, 1 per eliminated variable the ideal of the leading
 * coefficients of its pure powers, 2 the elimination ideal of the
 * saturation by g (a system of one polynomial in the same variables). */
VK_EXPORT int vk_dv(int sys, int mode, int g, int k, int threads);
/* 0 when the block of mode 1 is not zero-dimensional; primes used; -1 for a
 * bad handle. */
VK_EXPORT int vk_dv_zerodim(int h);
VK_EXPORT int vk_dv_nprimes(int h);
/* Remaining variables, ideals, polynomials of ideal i, terms of polynomial
 * j of ideal i; -1 for a bad handle or index. */
VK_EXPORT int vk_dv_nvars(int h);
VK_EXPORT int vk_dv_nideals(int h);
VK_EXPORT int vk_dv_npolys(int h, int i);
VK_EXPORT int vk_dv_poly_nterms(int h, int i, int j);
/* The exponent of variable v in term t of ideal i (terms of all its
 * polynomials counted together); -1 for a bad handle or index. */
VK_EXPORT int vk_dv_exp(int h, int i, int t, int v);
/* Integer handle z receives the coefficient of term t of ideal i: 1, or 0
 * with z untouched for a bad handle or index. */
VK_EXPORT int vk_dv_coeff(int z, int h, int i, int t);

/* ----- bivariate pairs (P, Q bivariate handles with a term each; y, the
 * first exponent of vk_biv_push, is eliminated; results kinds 7 and 9)
 *
 * bits <= 0: primes below 2^62; threads < 0: the library's default;
 * coefficients (taken as 0/1): also the signed principal subresultant
 * coefficients. */

/* The decomposition of the pair by the degree of the gcd in y. */
VK_EXPORT int vk_biv_decomposition(int p, int q, int bits, int threads, int coefficients);
/* The same modulo the prime `prime`. */
VK_EXPORT int vk_biv_decomposition_modp(int p, int q, int prime, int coefficients);
/* The signed principal subresultant coefficients alone. */
VK_EXPORT int vk_biv_psc(int p, int q, int bits, int threads);
/* The resultant in y (a kind-9 handle). */
VK_EXPORT int vk_biv_resultant(int p, int q, int threads);
/* Sets the switch of exact certification of the decompositions over the
 * integers to flag != 0; returns it. */
VK_EXPORT int vk_biv_set_certify(int flag);
/* Counts of a decomposition: levels, lifting primes, lengths of the
 * resultant and of the asymptotic factor, number of coefficient
 * polynomials; per level (1-based) the lengths of its generic and
 * non-generic factors, the number of y-coefficients of its subresultant and
 * the length of y-coefficient j; the length of coefficient polynomial j.
 * -1 for a bad handle, level or index. */
VK_EXPORT int vk_dec_nlevels(int h);
VK_EXPORT int vk_dec_nprimes(int h);
VK_EXPORT int vk_dec_res_len(int h);
VK_EXPORT int vk_dec_asymp_len(int h);
VK_EXPORT int vk_dec_psc_nb(int h);
VK_EXPORT int vk_dec_gen_len(int h, int level);
VK_EXPORT int vk_dec_nongen_len(int h, int level);
VK_EXPORT int vk_dec_sk_nb(int h, int level);
VK_EXPORT int vk_dec_sk_len(int h, int level, int j);
VK_EXPORT int vk_dec_psc_len(int h, int j);
/* Integer handle z receives coefficient k of the part named: 1, or 0 with
 * z untouched for a bad handle, level or index. */
VK_EXPORT int vk_dec_res(int z, int h, int k);
VK_EXPORT int vk_dec_asymp(int z, int h, int k);
VK_EXPORT int vk_dec_gen(int z, int h, int level, int k);
VK_EXPORT int vk_dec_nongen(int z, int h, int level, int k);
VK_EXPORT int vk_dec_sk(int z, int h, int level, int j, int k);
VK_EXPORT int vk_dec_psc(int z, int h, int j, int k);
/* The length of a resultant; coefficient k into z (1, or 0 with z
 * untouched for a bad handle or index). */
VK_EXPORT int vk_vec_handle_len(int h);
VK_EXPORT int vk_vec_handle_get(int z, int h, int k);

/* ----- RUR over the rationals (kind 8)
 *
 * The main road: vk_rur_sys, then vk_real_solve_rur, read with
 * vk_real_nsols, vk_real_root and vk_real_coord. */

/* The RUR over the rationals of a system handle: sepvar (1-based; <= 0:
 * searched by plan), primes below 2^bits (bits <= 0: 28), at most
 * max_primes (<= 0: 200,000), on `workers` threads (< 0: the default).
 * Status in vk_rur_sys_flag (-3 for a bad handle or an empty system). */
VK_EXPORT int vk_rur_sys(int sys, int sepvar, int plan, int bits, int max_primes, int workers);
/* The real solutions (kind 6) of component `component` of a RUR handle;
 * -1 for a bad handle or component. */
VK_EXPORT int vk_real_solve_rur(int rur, int component, int precision, int threads);
/* The RUR over the rationals of a bivariate pair: mode 2 unsheared, else a
 * shear is searched; bits <= 0: 62; threads < 0: the default. */
VK_EXPORT int vk_rur_biv(int p, int q, int mode, int bits, int threads);
/* Counts of a RUR handle: components, primes; per component c the number
 * of polynomials (f, then the numerators), the length of polynomial j, the
 * multiplicity, the separating variable (1-based, 0: a linear form), the
 * length of the separating form, the number of multiplicity factors, the
 * exponent and length of factor j, the length of the denominator polynomial
 * (0: f').  -1 for a bad handle, component or index. */
VK_EXPORT int vk_rur_ncomps(int h);
VK_EXPORT int vk_rur_nprimes(int h);
VK_EXPORT int vk_rur_nvecs(int h, int c);
VK_EXPORT int vk_rur_veclen(int h, int c, int j);
VK_EXPORT int vk_rur_mult(int h, int c);
VK_EXPORT int vk_rur_sepvar(int h, int c);
VK_EXPORT int vk_rur_nvars(int h, int c);
VK_EXPORT int vk_rur_nmultf(int h, int c);
VK_EXPORT int vk_rur_multf_exp(int h, int c, int j);
VK_EXPORT int vk_rur_multf_len(int h, int c, int j);
VK_EXPORT int vk_rur_dpoly_len(int h, int c);
/* Coefficient j of the separating form of component c; 0 for a bad
 * handle, component or index. */
VK_EXPORT int vk_rur_seplin(int h, int c, int j);
/* Integer handle z receives coefficient k of polynomial j, the denominator
 * of polynomial j, coefficient k of the denominator polynomial, coefficient
 * k of multiplicity factor j or its denominator: 1, or 0 with z untouched
 * for a bad handle, component or index. */
VK_EXPORT int vk_rur_num(int z, int h, int c, int j, int k);
VK_EXPORT int vk_rur_den(int z, int h, int c, int j);
VK_EXPORT int vk_rur_dpoly(int z, int h, int c, int k);
VK_EXPORT int vk_rur_multf_num(int z, int h, int c, int j, int k);
VK_EXPORT int vk_rur_multf_den(int z, int h, int c, int j);

/* ----- RUR modulo a prime, and the settings of the RUR */

/* The plan index of a separating-element plan name (case-sensitive); -1
 * for null or an unknown name. */
VK_EXPORT int vk_sep_strategy(const char *name);
/* The name of plan i (0..9); "" otherwise. */
VK_EXPORT const char *vk_sep_strategy_name(int i);
/* The per-prime RUR engine in force, and its choice (0 the multiplication
 * table, 1 an FGLM run: returns 1; another value changes nothing: 0). */
VK_EXPORT int vk_rur_engine(void);
VK_EXPORT int vk_set_rur_engine(int engine);
/* The quotient dimension of the last RUR over the rationals. */
VK_EXPORT int vk_rur_last_dim(void);
/* Multiplicities in the RUR modulo a prime, and the dropping of linear
 * variables in the RUR over the rationals: flag != 0; returns it as 0/1. */
VK_EXPORT int vk_set_multiplicities(int flag);
VK_EXPORT int vk_set_eliminate_linear(int flag);

/* The RUR modulo the prime p of the system sys (a kind-10 handle): its
 * reduced DRL basis modulo p (a timed Groebner step, vk_gb_seconds and
 * vk_gb_calls), then the RUR of that basis, with search != 0 by the
 * separating-element search of plan `plan`, else by variable sepvar (from
 * 1; <= 0 the last).  A kind-13 handle, or -1 (vk_rur_modp_flag tells why:
 * -3 for a bad handle, an empty system or p <= 1, -6 for the plug-in's
 * allocations, else the library's status; vk_rur_modp_dim the dimension
 * the engine reported, -1 when there was no engine run). */
VK_EXPORT int vk_rur_modp(int sys, int p, int sepvar, int search, int plan);
/* Counts of a kind-13 handle: residue polynomials (f, then one numerator per
 * variable), quotient dimension, separating variable (from 1; 0 for a
 * linear form), multiplicity factors; the length of residue polynomial i,
 * the exponent and length of multiplicity factor i.  -1 for a bad handle or
 * index. */
VK_EXPORT int vk_rurp_nvecs(int h);
VK_EXPORT int vk_rurp_dim(int h);
VK_EXPORT int vk_rurp_sepvar(int h);
VK_EXPORT int vk_rurp_nmult(int h);
VK_EXPORT int vk_rurp_veclen(int h, int i);
/* Coefficient j (constant first) of residue polynomial i: 0 for j outside
 * its length; -1 for a bad handle or index or a failed allocation.  The
 * handle keeps a copy of the last polynomial read. */
VK_EXPORT int vk_rurp_get(int h, int i, int j);
VK_EXPORT int vk_rurp_mult_exp(int h, int i);
VK_EXPORT int vk_rurp_mult_len(int h, int i);
/* Coefficient j of multiplicity factor i, as vk_rurp_get (no copy kept). */
VK_EXPORT int vk_rurp_mult_get(int h, int i, int j);
/* Coefficient j of the separating form; 0 for a bad handle or j outside
 * 0..nvars - 1. */
VK_EXPORT int vk_rurp_seplin(int h, int j);

#ifdef __cplusplus
}
#endif

#endif
