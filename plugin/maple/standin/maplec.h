/* The part of Maple's external-calling C interface the plug-in uses, written
 * for this project's stand-in of Maple's `maplec` library (libmaplec.so in
 * this directory): the opaque kernel vector and values, the integer types,
 * and the seven functions with the shapes Maple documents.  A build against
 * a real Maple uses Maple's own header instead (SARN_MAPLE_DIR).
 *
 * What the stand-in does, as Maple does it:
 * - values are integers, alive until the session ends;
 * - MapleToGMPInteger gives a read-only GMP integer whose limbs belong to
 *   the session (never allocated through GMP's memory functions);
 *   GMPIntegerToMaple copies its argument;
 * - converting a value that is not an integer, or an integer beyond M_INT,
 *   is a Maple error: the external call is left by a jump, never returning;
 * - MapleCheckInterrupt returns at once when no interrupt is pending, else
 *   clears it and leaves the external call by a jump. */
#ifndef MAPLEC_H
#define MAPLEC_H

#include <gmp.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The calling convention of the exported functions (empty on Linux). */
#define M_DECL

typedef struct maplec_kernel *MKernelVector;
typedef struct maplec_value *ALGEB;
typedef int64_t M_INT;
typedef int M_BOOL;

/* The value of a Maple integer as an M_INT. */
M_INT MapleToM_INT(MKernelVector kv, ALGEB s);
/* A new Maple integer. */
ALGEB ToMapleInteger(MKernelVector kv, M_INT i);
/* A read-only view of a Maple integer as a GMP integer. */
mpz_ptr MapleToGMPInteger(MKernelVector kv, ALGEB s);
/* A new Maple integer holding a copy of the GMP integer. */
ALGEB GMPIntegerToMaple(MKernelVector kv, mpz_ptr g);
/* Formatted output to Maple's printer; the number of characters written. */
int MaplePrintf(MKernelVector kv, const char *format, ...);
/* True when the user has asked to interrupt. */
M_BOOL MapleGetInterruptValue(MKernelVector kv);
/* Leaves the external call with Maple's interrupt when one is pending. */
void MapleCheckInterrupt(MKernelVector kv);

#ifdef __cplusplus
}
#endif

#endif
