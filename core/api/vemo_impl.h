/* Internals of the host interface: the computing frame every entry runs,
 * the refusal of bad input with a message, the checked copies into host
 * memory, and the test hooks.  Nothing here is exported. */
#ifndef SARN_API_VEMO_IMPL_H
#define SARN_API_VEMO_IMPL_H

#include <setjmp.h>
#include <stddef.h>

#include "api/vemo.h"
#include "poly/bup.h"
#include "poly/dup.h"
#include "realroots/dsc.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_heap.h"

SARN_BEGIN_DECLS

/* The status an entry reports for a caught code: the code when negative,
 * else VEMO_INTERNAL. */
static inline int vemo_caught(int code) { return code < 0 ? code : VEMO_INTERNAL; }

/* Records "<what>: <reason>" with the code as the thread's last error (by an
 * error frame of its own, a raise and its catch) and returns the code.  For
 * input refused without a raise; call it outside host mode. */
int vemo_refuse(int code, const char *entry, const char *fmt, ...) SARN_PRINTF(3, 4);

/* malloc and calloc of the copies that leave the library; they fail on
 * purpose when the test hook says so. */
void *vemo_malloc(size_t size);
void *vemo_calloc(size_t n, size_t size);
/* Raises -6 "out of memory". */
SARN_NORETURN void vemo_out_of_memory(void);

/* Test hook: the k-th further vemo_malloc/vemo_calloc of the calling thread
 * fails (k <= 0: none fails).  Returns the number of such allocations made
 * since the last call. */
int vemo_test_fail_alloc(int k);

/* The flat univariate input: degree >= 0 needs a non-null array. */
int vemo_check_uni(const char *entry, mpz_srcptr coeffs, int degree);

/* Copies the n dsc_root records into a new host array (malloc, integers in
 * host mode) and stores it in *out; the records are left as they are.  A
 * failed allocation raises -6 "out of memory", nothing half-built staying
 * behind.  n = 0 gives an array of one unset element. */
void vemo_roots_hand_out(vemo_root_t **out, const dsc_root *roots, int n);

/* A dsc_root array on the heap, guarded by a clean-up while it lives: a
 * raise clears its dyads.  _open allocates n initialised-by-the-caller
 * slots; _close clears the dyads of the first `live` records and pops the
 * guard. */
typedef struct vemo_dsc_roots {
  dsc_root *roots;
  int live; /* records whose dyads are initialised */
  sarn_cleanup guard;
} vemo_dsc_roots;
void vemo_dsc_roots_open(vemo_dsc_roots *r, int n);
void vemo_dsc_roots_close(vemo_dsc_roots *r);

/* Host copies of n MPFI intervals (each at its own precision) and of n GMP
 * integers: a malloc'd array of max(n, 1) elements initialised in host
 * mode.  A failed allocation raises -6 "out of memory", nothing half-built
 * staying behind. */
__mpfi_struct *vemo_bfi_hand_out(const __mpfi_struct *src, int n);
__mpz_struct *vemo_bz_hand_out(const __mpz_struct *src, int n);
/* Clears n host intervals or integers in host mode and frees the array;
 * null is accepted. */
void vemo_bfi_array_free(__mpfi_struct *a, int n);
void vemo_bz_array_free(__mpz_struct *a, int n);

/* The flat inputs the checks below accept, copied onto the heap: a
 * univariate polynomial from n coefficient pointers (normalised), and a
 * bivariate polynomial from nterms (y, x) exponent pairs and coefficient
 * pointers (normalised; a term given twice keeps the later coefficient). */
void vemo_load_dup(vec_bz *P, mpz_srcptr const *c, int n);
void vemo_load_biv(bup_bz *P, int nterms, const int *exps, mpz_srcptr const *coeffs);
/* The checks of those inputs: VEMO_OK, or the refusal recorded with a
 * message under `entry` ("negative number of ...", "null array", "null
 * coefficient", "negative exponent"). */
int vemo_check_ptrs(const char *entry, const char *what, mpz_srcptr const *c, int n);
int vemo_check_list(const char *entry, const char *what, int count, const int *lens, mpz_srcptr const *c);
int vemo_check_biv(const char *entry, int nterms, const int *exps, mpz_srcptr const *coeffs);

/* A RUR handle that takes over count components built on the calling
 * thread's heap (their records are moved, not copied) with the
 * computation's status, converted to host memory (qq_out).  A failed
 * allocation frees everything made (each component in its state) and
 * raises -6 "out of memory". */
struct rur_qq;
vemo_rur_qq_t *vemo_rur_qq_adopt(struct rur_qq *components, int count, int status);

SARN_END_DECLS

/* The computing frame around `call`, an expression computing the entry's
 * result into `rc` (a volatile local of the entry): initialisation,
 * memory_push, a mark on the thread's heap, an error frame installed by
 * setjmp in the entry itself, the call, the frame cleared, the heap back to
 * its mark, memory_pop.  A raise lands in the frame: `rc` becomes
 * `on_fail(code)` with code the caught status (negative). */
#define VEMO_FRAME(rc, call, on_fail)                    \
  do {                                                   \
    sarn_error_frame vemo_frame_;                        \
    vemo_heap *vemo_heap_;                               \
    sarn_init_once();                                    \
    memory_push();                                       \
    vemo_heap_ = sarn_default_heap();                    \
    mark_heap(vemo_heap_);                               \
    if (setjmp(vemo_frame_.jb) == 0) {                   \
      sarn_error_install(&vemo_frame_);                  \
      rc = (call);                                       \
      sarn_error_clear(&vemo_frame_);                    \
    } else {                                             \
      const int code = vemo_caught(vemo_frame_.code);    \
      (void)code;                                        \
      rc = (on_fail);                                    \
    }                                                    \
    restore_heap(vemo_heap_);                            \
    unmark_heap(vemo_heap_);                             \
    memory_pop();                                        \
  } while (0)

#endif
