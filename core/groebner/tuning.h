/* Tuning values of the Groebner-basis code (internal to the library): one
 * line each, the value, what it means, and what set it. */
#ifndef SARN_GROEBNER_TUNING_H
#define SARN_GROEBNER_TUNING_H

/* mht_clear empties a table slot by slot, from the stored hashes, while the
 * monomials number fewer than 1/F4_CLEAR_BY_ENTRY of the slots, and clears
 * the whole slot array otherwise (bench/first_call_bench). */
#define F4_CLEAR_BY_ENTRY 16

#endif
