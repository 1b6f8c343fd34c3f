// The multi-modular RUR driver's internal pieces, reachable by the tests and
// by the entries from a learnt F4 trace.  Internal to the library.
#ifndef SARN_RUR_DRV_IMPL_H
#define SARN_RUR_DRV_IMPL_H

#include "rur/rur_drv.h"
#include "rur/rur_zp.h"

extern "C" {

// What the driver passes between its own steps.
enum rur_qq_internal_status {
  // The multiplicity factors from the witness did not hold: run again with factors from every prime.
  RUR_QQ_RERUN_ALL_PRIMES = -3000
};

// The calling thread's image batch override (0: none, use sarn_image_batch); returns the previous override.  The
// entries from a learnt trace run their driver with 1 without touching the process-wide value.
int rur_qq_set_thread_image_batch(int batch);

// Forgets every process-wide setting read from the environment (each is read again at its next use), so that a
// test can change the environment.
void rur_qq_settings_reset(void);
// The process-wide linear-variable switch.
int rur_qq_eliminate_linear(void);
// Test hook: nonzero makes every Hensel lift of the witness's factors fail.
void rur_qq_test_fail_hensel(int flag);
// The workers policy after the environment: 1 fixed, 0 adaptive.
int rur_qq_workers_fixed(void);

// The calling thread's last-times and last-choice records.
rur_qq_times *qq_thread_times(void);
rur_qq_choice_info *qq_thread_choice(void);

// The probing state of one run's engine choice.
struct qq_choice {
  int count;       // candidates
  int next;        // index of the next candidate to time (sequential probing)
  int failures;    // failures in a row of that candidate
  int chosen;      // chosen engine, -1 while undecided
  int parallel;    // parallel probing
  int engine[3];   // engine id of each candidate
  double time[3];  // time of each candidate
  int prime[3];    // prime at which each candidate was timed
  // Parallel probing: per candidate, successful jobs, failed jobs and the sum of their times.
  int ok[3];
  int bad[3];
  double sum[3];
};

// Decides the engine from the candidates' times, prints the choice at verbosity > 0 and copies it into the
// thread's last-choice record; returns the chosen engine.
int choice_decide(qq_choice *c);
// Removes candidate i (later candidates move down).
void choice_remove(qq_choice *c, int i);

// The worker controller of one run.
struct qq_workers {
  int requested;
  int cap;
  int next;           // workers for the next turn
  int best;           // the last count that proved good
  double throughput;  // smoothed primes per second, 0 until measured
  int trial;          // 0 none, 1 up, -1 down
  int turns;          // turns since the last trial
  int failed_down;    // the last downward trial failed
  int patience;       // turns between trials
  int adaptive;
  int trials;
  uint64_t bytes;  // bytes per prime
};

void workers_init(qq_workers *w, int requested, uint64_t bytes);
void workers_after_turn(qq_workers *w, int jobs, double seconds, uint64_t footprint);
// The memory cap for requested workers at bytes per prime (the rule of workers_init).
int workers_cap_for(int requested, uint64_t bytes);

// The linear split and quotient of a shape: the split is used when linear variables were found (and use_split is
// set), kept variables remain and sep is the last kept one; then *work is the projected shape and *sep_work the
// renumbered separating variable, else *work = shape and *sep_work = sep.  Returns the quotient build's status.
int split_setup(linsplit *split, int *has_split, polys_zp32 *projected, int *has_projected, quotient *q,
                int *has_quotient, const polys_zp32 **work, int *sep_work, const polys_zp32 *shape, int sep,
                int use_split);

// The RUR modulo the thread's prime of one basis image: res receives the engine's parameterization and out (f,
// then the numerator of every variable of the full shape but sep_full, in order) on status 1.  split null: no
// split; proj_row: C words of the worked-on shape when split.
int modp_of_image(bup_zp32 *out, rurparam_zp32 *res, const polys_zp32 *full, const polys_zp32 *work,
                  const linsplit *split, const uint32_t *image, uint32_t *proj_row, quotient *q, int sep_full,
                  int sep_work, int want_degree, int test);

}  // extern "C"

#endif
