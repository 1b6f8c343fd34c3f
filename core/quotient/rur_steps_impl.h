// The per-thread slots of the step timers and the charging helper (internal
// to the library).
//
// A step reads the switch once at its start: when it is off, the step reads
// no clock and charges nothing; when it is on, the elapsed sarn_clock seconds
// go to the slot at the step's end.
//
//     rur_step s = rur_step_begin();
//     ... the step ...
//     rur_step_end(&s, RUR_STEP_SYM);
//
// A raise inside the step skips its end: the step is then not charged.
#ifndef SARN_RUR_STEPS_IMPL_H
#define SARN_RUR_STEPS_IMPL_H

#include "quotient/rur_steps.h"

// The slots of sarn_rur_steps, in their order.
enum rur_step_slot {
  RUR_STEP_SYM = 0,       // the multiplication table (fill, closure, completion), the Wiedemann operator
  RUR_STEP_MINPOLY = 1,   // Krylov minimal polynomials and squarefree parts, Wiedemann sequences
  RUR_STEP_BIVLEX = 2,    // bivariate lexicographic levels
  RUR_STEP_COORD = 3,     // coordinates of the parameterization
  RUR_STEP_CHARPOLY = 4,  // characteristic polynomials and multiplicity factors
  RUR_STEP_PRODUCTS = 5,  // operator products
  RUR_STEP_ELIM = 6,      // echelon work of the Krylov and chain code
  RUR_STEP_SLOTS = 7
};

#ifdef __cplusplus
extern "C" {
#endif

// The calling thread's slots, in seconds, 0 at the thread's start.
extern __thread double sarn_rur_steps[RUR_STEP_SLOTS] __attribute__((visibility("hidden")));

// The clock the timers read: sarn_clock, or a test's counting clock.
extern double (*rur_steps_clock)(void) __attribute__((visibility("hidden")));

#ifdef __cplusplus
}
#endif

// One step being timed: whether the switch was on at its start, and then the
// clock at its start.
typedef struct rur_step {
  int on;
  double t0;
} rur_step;

static inline rur_step rur_step_begin(void) {
  rur_step s;
  s.on = __atomic_load_n(&sarn_rur_steps_on, __ATOMIC_RELAXED) != 0;
  s.t0 = s.on ? rur_steps_clock() : 0.0;
  return s;
}

static inline void rur_step_end(const rur_step *s, int slot) {
  if (s->on) sarn_rur_steps[slot] += rur_steps_clock() - s->t0;
}

#endif
