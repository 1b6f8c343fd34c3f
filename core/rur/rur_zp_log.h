/* Settings, candidate log and search figures of the RUR modulo a prime.
 *
 * Settings: the engine that computes a candidate (0 the multiplication table
 * with Krylov chains, 1 FGLM, 2 Wiedemann), whether multiplicity factors are
 * computed, and how many threads the separating-element search may use.  The
 * engine and the multiplicities have a process value and a per-thread
 * override; the search threads are per thread.  The process engine starts
 * undecided: the first rur_zp_engine call that finds neither setting reads
 * RUR_MODP_ENGINE once ("fglm" gives 1, "wiedemann" 2, anything else or no
 * variable 0).
 *
 * Figures: each candidate tried records its degrees, its wall time and its
 * share of the seven step slots (quotient/rur_steps.h) in the calling
 * thread's search times; while the step timers are on, each candidate also
 * appends an entry to the thread's candidate log, which
 * rur_zp_write_candidates prints one line per entry.  rur_zp_steps_flush adds
 * the thread's figures to process totals kept under a mutex.  With the step
 * timers off no clock is read and no log entry is made. */
#ifndef SARN_RUR_ZP_LOG_H
#define SARN_RUR_ZP_LOG_H

#include <stdio.h>

#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* The engines of a candidate. */
enum {
  RUR_ENGINE_TABLE = 0,     /* multiplication table with Krylov chains */
  RUR_ENGINE_FGLM = 1,      /* FGLM run */
  RUR_ENGINE_WIEDEMANN = 2, /* Wiedemann sequences */
  RUR_ENGINE_COUNT = 3
};

/* The statuses of a candidate that its log entry names. */
enum {
  RUR_CAND_KEPT = 1,      /* the parameterization is complete and separating */
  RUR_CAND_REFUSED = 0,   /* the element does not separate, or f has another degree than asked */
  RUR_CAND_PRUNED = -1000 /* its squarefree minimal polynomial is no longer than a refused one's */
};

/* The search figures of the calling thread. */
typedef struct rur_zp_times {
  int candidates;   /* candidates closed */
  int computed;     /* candidates computed (not pruned) */
  double wall;      /* total wall seconds of the candidates */
  double last_wall; /* wall seconds of the last candidate */
  double steps[7];  /* the thread's seven step slots */
  double last[7];   /* the last candidate's share of each slot */
} rur_zp_times;

/* One entry of the candidate log. */
typedef struct rur_zp_cand_entry {
  int has_form;       /* 1 when the candidate was a linear form (form holds its text) */
  int var;            /* the separating variable, 0-based */
  int outcome;        /* the candidate's status */
  int fail_var;       /* the variable that showed the candidate does not separate, -1 when none */
  int deg_minpoly;    /* degree of the minimal polynomial, -1 when not computed */
  int deg_squarefree; /* degree of its squarefree part, -1 when not computed */
  double wall, sym, minpoly, bivlex, charpoly, coord; /* seconds */
  char form[256];                                     /* the form's coefficients, comma-separated */
  char *extra;                                        /* a further text (malloc'd), or null */
} rur_zp_cand_entry;

/* 1 when e, taken unsigned, names an engine (below 3), else 0. */
SARN_EXPORT int rur_zp_has_engine(int e);
/* Sets the process engine to e for 0, 1 or 2 and returns 1; any other value returns 0 and changes nothing. */
SARN_EXPORT int rur_zp_set_engine(int e);
/* Sets the calling thread's engine override to e for 0, 1 or 2, else removes the override (-1). */
SARN_EXPORT void rur_zp_set_thread_engine(int e);
/* The engine in force: the thread override, else the process engine, else the one RUR_MODP_ENGINE names (read once). */
SARN_EXPORT int rur_zp_engine(void);
/* Sets the process multiplicities setting to 1 when flag is not 0, else 0, and returns it. */
SARN_EXPORT int rur_zp_set_multiplicities(int flag);
/* Sets the calling thread's multiplicities override (-1 none for flag < 0, else 1 or 0) and returns it. */
SARN_EXPORT int rur_zp_set_thread_multiplicities(int flag);
/* The multiplicities setting in force: the thread override when set, else the process setting. */
SARN_EXPORT int rur_zp_multiplicities(void);
/* Sets the calling thread's search threads to count (1 when count <= 0). */
SARN_EXPORT void rur_zp_set_search_threads(int count);
/* The calling thread's search threads (1 at the thread's start). */
SARN_EXPORT int rur_zp_search_threads(void);

/* Copies the current candidate's minimal-polynomial degree, squarefree degree and D to each non-null pointer. */
SARN_EXPORT void rur_zp_last_degrees(int *deg_minpoly, int *deg_squarefree, int *D);
/* Keeps the text of the form (n coefficients) for the next log entry (at most 240 characters and the print that passes
 * them). */
SARN_EXPORT void rur_zp_note_form(const int *coefs, int n);
/* Writes the text of the form (n coefficients, comma-separated) into out of size bytes, always terminated inside it. */
SARN_EXPORT void rur_zp_form_string(char *out, int size, const int *coefs, int n);
/* Appends a candidate log entry of the calling thread and returns it; with the step timers off it appends nothing and
 * returns null, and null also when memory runs out. */
SARN_EXPORT rur_zp_cand_entry *rur_zp_cand_log(int var, int outcome, int fail_var, int deg_minpoly, int deg_squarefree,
                                               double wall, double sym, double minpoly, double bivlex, double charpoly,
                                               double coord, const char *extra);
/* The name of a candidate status: "kept", "pruned", "refused" or "error". */
SARN_EXPORT const char *rur_zp_outcome_name(int status);
/* Writes the calling thread's candidate log to stream, one "cand:" line per entry. */
SARN_EXPORT void rur_zp_write_candidates(FILE *stream);
/* Empties the calling thread's candidate log (the array stays allocated) and drops a pending form text. */
SARN_EXPORT void rur_zp_cand_reset(void);

/* Zeroes the calling thread's search times, step slots and last operator shape, and empties its log. */
SARN_EXPORT void rur_zp32_search_times_reset(void);
/* Copies the calling thread's search figures into out (null is ignored). */
SARN_EXPORT void rur_zp_search_times(rur_zp_times *out);
/* The calling thread's seconds in the sources' characteristic polynomials and multiplicity factors. */
SARN_EXPORT double rur_zp_src_multiplicities_time(void);
/* With the step timers on, adds the thread's slots, counters and wall to the process totals and zeroes them. */
SARN_EXPORT void rur_zp_steps_flush(void);
/* Copies the process totals (seven slots, candidates, computed, wall) to each non-null pointer. */
SARN_EXPORT void rur_zp_steps_global(double *steps, int *candidates, int *computed, double *wall);
/* Zeroes the process totals. */
SARN_EXPORT void rur_zp_steps_global_reset(void);

SARN_END_DECLS

#endif
