/* The internal services of the system blocks (internal to the library). */
#ifndef SARN_SYS_IMPL_H
#define SARN_SYS_IMPL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Gives every mapping kept for reuse back to the system (freed large system
 * blocks are kept, up to the bounds of runtime/tuning.h, for the next ones). */
void sarn_sys_cache_drop(void);

#ifdef __cplusplus
}
#endif

#endif
