// The per-thread figures of the candidates of the RUR modulo a prime
// (internal to the library): the current candidate's degrees, the pending
// form text, the search times and the log, and the helpers the engines call
// to open and close a candidate.
#ifndef SARN_RUR_ZP_LOG_IMPL_H
#define SARN_RUR_ZP_LOG_IMPL_H

#include "quotient/rur_steps_impl.h"
#include "rur/rur_zp_log.h"

// The status of a Wiedemann attempt that cannot conclude: the candidate then
// goes on along the table route; never returned by a candidate.
enum { RUR_CAND_UNDECIDED = -2000 };

// The text limits of the form: the log's field and where rur_zp_note_form
// stops; rur_zp_form_string stops this many bytes before the buffer's end.
enum { RUR_FORM_TEXT = 256, RUR_FORM_STOP = 240, RUR_FORM_MARGIN = 16 };

// The log's first capacity (then doubling) and the size of its extra text.
enum { RUR_LOG_FIRST = 16, RUR_LOG_EXTRA = 512 };

// The start of a candidate: whether the step timers were on, the clock and a
// copy of the step slots (both only while on).
typedef struct rur_cand_start {
  int on;
  double t0;
  double slots[RUR_STEP_SLOTS];
} rur_cand_start;

extern "C" {

// The current candidate's figures.
extern __thread int sarn_cur_deg_minpoly;
extern __thread int sarn_cur_deg_squarefree;
extern __thread int sarn_cur_dim;
extern __thread int sarn_cur_w_degree;
extern __thread int sarn_cur_w_certified;
extern __thread long sarn_cur_w_products;
// The pending form text of the next log entry.
extern __thread int sarn_have_next_form_t;
extern __thread char sarn_next_form_t[RUR_FORM_TEXT];
extern __thread int sarn_search_threads;
extern __thread double sarn_t_src_mult;
extern __thread rur_zp_times sarn_search_times;
// The candidate log.
extern __thread rur_zp_cand_entry *tlog;
extern __thread long tlog_n;
extern __thread long tlog_cap;

// Opens a candidate: resets the current figures and the last operator shape,
// and with the timers on keeps the clock and the slots.
void cand_begin(rur_cand_start *s);
// Stores the current candidate's minimal-polynomial degree, squarefree degree and D.
void cand_note_degrees(int deg_minpoly, int deg_squarefree, int D);
// Closes a candidate: counts it (and as computed when computed is set), and
// with the timers on stores its wall time and its share of each slot; returns
// its elim share.
double cand_end(const rur_cand_start *s, int computed);
// Appends the log entry of the current candidate (only while the timers are on).
void cand_log(int outcome, int var, int fail_var, double wall);

}  // extern "C"

#endif
