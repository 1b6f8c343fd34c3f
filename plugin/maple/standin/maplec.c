/* The stand-in of Maple's `maplec` library (maplec.h, maplec_control.h):
 * one session, integer values with limbs of their own, a printer that
 * writes into a transcript, the interrupt and error jumps of an external
 * call, call counts and the log of calls from foreign threads.  It uses
 * GMP's types only, never its functions: the library under test swaps
 * GMP's memory functions, and Maple's integers do not follow them. */
#include <pthread.h>
#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "maplec_control.h"

/* The decimal conversions shift by 64 and MapleToM_INT compares one limb with INT64_MAX, so other
   limb widths would give wrong numbers. */
_Static_assert(sizeof(mp_limb_t) == 8, "64-bit limbs");

#define EXPORT __attribute__((visibility("default")))

/* An integer's z shares its digits with limbs, while copy is a separate array kept to detect
   writes through the view. A name leaves is_integer 0 and all of these unset. Values stay linked
   through next until maplec_session_end frees them. */
struct maplec_value {
  int is_integer;
  __mpz_struct z;   /* the view MapleToGMPInteger hands out */
  mp_limb_t *limbs; /* as made: the pointer, the size and a copy of the limbs */
  int size;
  mp_limb_t *copy;
  char *name;
  struct maplec_value *next;
};

/* Each landing lives in the stack frame of maplec_call or maplec_run; prev lets nested calls
   return the jump target to the outer one. */
struct landing {
  jmp_buf jb;
  struct landing *prev;
};

/* A growing text. */
struct text {
  char *s;
  size_t len, cap;
};

struct maplec_kernel {
  int live;
  pthread_t thread;
  pthread_mutex_t lock; /* values, transcript, foreign log */
  struct maplec_value *values;
  struct landing *top;
  char error[256];
  /* Pending is the raised interrupt; countdown is the number of polls left before it is raised, 0
     when none is scheduled. */
  int pending;
  long countdown;
  long calls[MAPLEC_NB_FUNCTIONS];
  long foreign;
  struct text transcript, log;
  /* The last string made by maplec_text, owned by the session. */
  char *text_buf;
};

/* The other fields start at zero, so live is 0. The mutex is never destroyed and serves every
   later session. */
static struct maplec_kernel session = {.lock = PTHREAD_MUTEX_INITIALIZER};

/* Indexed by the function code given to enter, so the order must follow the MAPLEC_ constants. */
static const char *const function_names[MAPLEC_NB_FUNCTIONS] = {
    "MapleToM_INT", "ToMapleInteger",         "MapleToGMPInteger",  "GMPIntegerToMaple",
    "MaplePrintf",  "MapleGetInterruptValue", "MapleCheckInterrupt"};

static void die(const char *what) {
  fprintf(stderr, "maplec stand-in: %s\n", what);
  abort();
}

static void *xmalloc(size_t n) {
  void *p = malloc(n ? n : 1);
  if (!p) die("out of memory");
  return p;
}

/* Capacity starts at 256 and doubles, always leaving room for the terminator: length 250 plus 10
   characters needs 261 bytes, so 256 becomes 512. Adding zero characters to an empty text still
   allocates it. */
static void text_add(struct text *t, const char *s, size_t n) {
  if (t->len + n + 1 > t->cap) {
    size_t cap = t->cap ? t->cap : 256;
    while (cap < t->len + n + 1) cap *= 2;
    char *p = (char *)realloc(t->s, cap);
    if (!p) die("out of memory");
    t->s = p;
    t->cap = cap;
  }
  memcpy(t->s + t->len, s, n);
  t->len += n;
  t->s[t->len] = '\0';
}

static void text_free(struct text *t) {
  free(t->s);
  t->s = NULL;
  t->len = t->cap = 0;
}

/* Every function starts here: the session must be the running one; the
 * call is counted, and logged when it comes from another thread. */
static void enter(MKernelVector kv, int f) {
  if (kv != &session || !session.live) die("a call with a kernel vector of no running session");
  /* Calls may arrive from several threads at once; only the total matters, so relaxed ordering is
     enough. */
  __atomic_fetch_add(&session.calls[f], 1, __ATOMIC_RELAXED);
  if (!pthread_equal(pthread_self(), session.thread)) {
    pthread_mutex_lock(&session.lock);
    session.foreign++;
    text_add(&session.log, function_names[f], strlen(function_names[f]));
    text_add(&session.log, "\n", 1);
    pthread_mutex_unlock(&session.lock);
  }
}

/* Does not return: control resumes at the setjmp of the innermost maplec_call or maplec_run, with
   outcome as its value. Callers must not hold the lock, since the jump would skip the unlock. */
static void leave_call(int outcome) {
  if (!session.top) die("a Maple error or interrupt outside any external call");
  longjmp(session.top->jb, outcome);
}

static void maple_error(const char *msg) {
  snprintf(session.error, sizeof session.error, "%s", msg);
  leave_call(MAPLEC_ERROR);
}

static ALGEB new_value(void) {
  struct maplec_value *v = (struct maplec_value *)xmalloc(sizeof *v);
  /* Zeroing makes the value a non-integer with no name until the caller fills it in. */
  memset(v, 0, sizeof *v);
  pthread_mutex_lock(&session.lock);
  v->next = session.values;
  session.values = v;
  pthread_mutex_unlock(&session.lock);
  return v;
}

/* A new integer of n limbs (at least one allocated), sign of size. */
static ALGEB new_integer(const mp_limb_t *limbs, int size) {
  int n = size < 0 ? -size : size;
  ALGEB v = new_value();
  v->is_integer = 1;
  v->limbs = (mp_limb_t *)xmalloc((size_t)(n ? n : 1) * sizeof(mp_limb_t));
  v->copy = (mp_limb_t *)xmalloc((size_t)(n ? n : 1) * sizeof(mp_limb_t));
  /* Zero has size 0 but still owns one limb; setting it keeps the comparison at session end on
     initialized memory. */
  v->limbs[0] = 0;
  if (n) memcpy(v->limbs, limbs, (size_t)n * sizeof(mp_limb_t));
  memcpy(v->copy, v->limbs, (size_t)(n ? n : 1) * sizeof(mp_limb_t));
  v->size = size;
  v->z._mp_alloc = n ? n : 1;
  v->z._mp_size = size;
  v->z._mp_d = v->limbs;
  return v;
}

/* With a countdown of 3, two polls leave it at 2 and 1, and the third raises the interrupt and
   already sees it. */
static void poll_interrupt(void) {
  if (session.countdown > 0 && --session.countdown == 0) session.pending = 1;
}

/* ----- maplec.h */

EXPORT M_INT MapleToM_INT(MKernelVector kv, ALGEB s) {
  enter(kv, MAPLEC_TO_M_INT);
  if (!s || !s->is_integer) maple_error("integer expected");
  if (s->size == 0) return 0;
  const mp_limb_t m = s->limbs[0];
  if (s->size == 1 && m <= (mp_limb_t)INT64_MAX) return (M_INT)m;
  /* The negative range reaches one further, to magnitude 2^63. The unsigned subtraction wraps: for
     m = 5 it gives 2^64 - 5, which reads as -5 in signed 64-bit form. */
  if (s->size == -1 && m <= (mp_limb_t)INT64_MAX + 1) return (M_INT)(0 - m);
  maple_error("integer too large in context");
  /* Never reached, since maple_error jumps or aborts. */
  return 0;
}

EXPORT ALGEB ToMapleInteger(MKernelVector kv, M_INT i) {
  enter(kv, MAPLEC_TO_MAPLE_INTEGER);
  /* Negating after the conversion to unsigned avoids signed overflow for the most negative value. */
  mp_limb_t m = i < 0 ? 0 - (mp_limb_t)i : (mp_limb_t)i;
  return new_integer(&m, i == 0 ? 0 : i < 0 ? -1 : 1);
}

EXPORT mpz_ptr MapleToGMPInteger(MKernelVector kv, ALGEB s) {
  enter(kv, MAPLEC_TO_GMP_INTEGER);
  if (!s || !s->is_integer) maple_error("integer expected");
  /* The view aliases the session's own limbs and stays valid until the session ends; the caller
     may read it, and any change is counted there. */
  return &s->z;
}

EXPORT ALGEB GMPIntegerToMaple(MKernelVector kv, mpz_ptr g) {
  enter(kv, MAPLEC_GMP_INTEGER_TO_MAPLE);
  /* The limbs are copied, so the new value does not depend on g afterwards. */
  return new_integer(g->_mp_d, g->_mp_size);
}

EXPORT int MaplePrintf(MKernelVector kv, const char *format, ...) {
  enter(kv, MAPLEC_PRINTF);
  va_list ap;
  va_start(ap, format);
  va_list aq;
  /* The measuring pass consumes ap, so the writing pass needs its own list. */
  va_copy(aq, ap);
  const int n = vsnprintf(NULL, 0, format, ap);
  va_end(ap);
  if (n < 0) {
    va_end(aq);
    return n;
  }
  char *buf = (char *)xmalloc((size_t)n + 1);
  vsnprintf(buf, (size_t)n + 1, format, aq);
  va_end(aq);
  pthread_mutex_lock(&session.lock);
  text_add(&session.transcript, buf, (size_t)n);
  pthread_mutex_unlock(&session.lock);
  free(buf);
  return n;
}

EXPORT M_BOOL MapleGetInterruptValue(MKernelVector kv) {
  enter(kv, MAPLEC_GET_INTERRUPT_VALUE);
  poll_interrupt();
  /* The flag stays set after being read, so a later MapleCheckInterrupt still jumps. */
  return session.pending;
}

EXPORT void MapleCheckInterrupt(MKernelVector kv) {
  enter(kv, MAPLEC_CHECK_INTERRUPT);
  poll_interrupt();
  if (!session.pending) return;
  /* Cleared before the jump, or the next check in a later call would be interrupted again. */
  session.pending = 0;
  snprintf(session.error, sizeof session.error, "%s", "computation interrupted");
  leave_call(MAPLEC_INTERRUPTED);
}

/* ----- maplec_control.h */

static void check(MKernelVector kv) {
  if (kv != &session || !session.live) die("a control call with a kernel vector of no running session");
}

EXPORT MKernelVector maplec_session_start(void) {
  if (session.live) return NULL;
  session.live = 1;
  /* The thread that starts the session is its home; calls from any other count as foreign. */
  session.thread = pthread_self();
  session.values = NULL;
  session.top = NULL;
  session.error[0] = '\0';
  session.pending = 0;
  session.countdown = 0;
  for (int f = 0; f < MAPLEC_NB_FUNCTIONS; f++) session.calls[f] = 0;
  session.foreign = 0;
  /* Allocates the buffers, so the transcript and log read as empty strings rather than null, and
     clearing the transcript has a byte to write. */
  text_add(&session.transcript, "", 0);
  text_add(&session.log, "", 0);
  session.text_buf = NULL;
  return &session;
}

EXPORT int maplec_session_end(MKernelVector kv) {
  check(kv);
  int written = 0;
  struct maplec_value *v = session.values;
  while (v) {
    struct maplec_value *next = v->next;
    if (v->is_integer) {
      const int n = v->size < 0 ? -v->size : v->size;
      /* Counts an integer once if its view or its limbs differ from what new_integer stored. */
      if (v->z._mp_d != v->limbs || v->z._mp_size != v->size || v->z._mp_alloc != (n ? n : 1) ||
          memcmp(v->limbs, v->copy, (size_t)(n ? n : 1) * sizeof(mp_limb_t)) != 0)
        written++;
      /* Frees the stored pointer, not z._mp_d, which may have been redirected through the view. */
      free(v->limbs);
      free(v->copy);
    }
    free(v->name);
    free(v);
    v = next;
  }
  session.values = NULL;
  text_free(&session.transcript);
  text_free(&session.log);
  free(session.text_buf);
  session.text_buf = NULL;
  session.live = 0;
  return written;
}

EXPORT ALGEB maplec_integer(MKernelVector kv, const char *decimal) {
  check(kv);
  const char *s = decimal;
  int neg = 0;
  if (*s == '-' || *s == '+') neg = *s++ == '-';
  const size_t nd = strlen(s);
  if (nd == 0 || strspn(s, "0123456789") != nd) return NULL;
  /* Base 10^19 chunks into 64-bit limbs, least significant first. */
  mp_limb_t *limbs = (mp_limb_t *)xmalloc((nd / 19 + 2) * sizeof(mp_limb_t));
  int n = 0;
  size_t i = 0;
  while (i < nd) {
    /* The first chunk takes the odd digits so that all later ones have 19: 40 digits split into 2,
       19 and 19. */
    const size_t len = i > 0 ? 19 : nd % 19 ? nd % 19 : 19;
    mp_limb_t chunk = 0, scale = 1;
    for (size_t j = 0; j < len; j++, scale *= 10) chunk = chunk * 10 + (mp_limb_t)(s[i + j] - '0');
    /* Multiplies the number so far by scale, which is 10^len, and adds the chunk, passing the high
       half of each product to the next limb. */
    unsigned __int128 carry = chunk;
    for (int k = 0; k < n; k++) {
      carry += (unsigned __int128)limbs[k] * scale;
      limbs[k] = (mp_limb_t)carry;
      carry >>= 64;
    }
    /* No limb is added for a zero carry, so leading zeros cost nothing and "-0" becomes plain zero
       of size 0. */
    if (carry) limbs[n++] = (mp_limb_t)carry;
    i += len;
  }
  ALGEB v = new_integer(limbs, neg ? -n : n);
  free(limbs);
  return v;
}

EXPORT ALGEB maplec_name(MKernelVector kv, const char *name) {
  check(kv);
  ALGEB v = new_value();
  v->name = strdup(name);
  if (!v->name) die("out of memory");
  return v;
}

EXPORT const char *maplec_text(MKernelVector kv, ALGEB v) {
  check(kv);
  if (!v || !v->is_integer) return NULL;
  /* The view, as the plug-in may have left it. */
  int n = v->z._mp_size < 0 ? -v->z._mp_size : v->z._mp_size;
  /* The division overwrites its operand, so it works on a copy and leaves the value intact. */
  mp_limb_t *q = (mp_limb_t *)xmalloc((size_t)(n ? n : 1) * sizeof(mp_limb_t));
  if (n) memcpy(q, v->z._mp_d, (size_t)n * sizeof(mp_limb_t));
  /* Repeated division by 10^19; at most 20 digits per limb. */
  char *digits = (char *)xmalloc((size_t)n * 20 + 2);
  size_t nd = 0;
  const mp_limb_t base = 10000000000000000000ull;
  while (n > 0) {
    /* Runs from the top limb down; r stays below base, so each quotient fits in one limb. */
    unsigned __int128 r = 0;
    for (int k = n - 1; k >= 0; k--) {
      unsigned __int128 cur = (r << 64) | q[k];
      q[k] = (mp_limb_t)(cur / base);
      r = cur % base;
    }
    while (n > 0 && q[n - 1] == 0) n--;
    mp_limb_t rem = (mp_limb_t)r;
    /* Digits come out lowest first. While higher limbs remain, a chunk is padded to 19 digits; the
       last one stops at its leading digit. For 10^19 + 5 the first pass writes 5 and eighteen
       zeros, the second writes 1. */
    for (int j = 0; j < 19 && (n > 0 || rem); j++, rem /= 10) digits[nd++] = (char)('0' + rem % 10);
  }
  free(q);
  /* The string returned by the previous call becomes invalid here. */
  free(session.text_buf);
  session.text_buf = (char *)xmalloc(nd + 2);
  size_t o = 0;
  if (v->z._mp_size < 0) session.text_buf[o++] = '-';
  if (nd == 0) session.text_buf[o++] = '0';
  while (nd) session.text_buf[o++] = digits[--nd];
  session.text_buf[o] = '\0';
  free(digits);
  return session.text_buf;
}

EXPORT int maplec_call(MKernelVector kv, maplec_entry fn, int nargs, const ALGEB *args, ALGEB *result) {
  check(kv);
  /* Slot 0 holds a name and the arguments start at index 1, hence nargs + 1 entries. */
  ALGEB *volatile argv = (ALGEB *)xmalloc((size_t)(nargs + 1) * sizeof(ALGEB));
  argv[0] = maplec_name(kv, "args");
  for (int i = 0; i < nargs; i++) argv[i + 1] = args[i];
  struct landing l;
  l.prev = session.top;
  session.top = &l;
  /* Assigned after setjmp and read after a possible longjmp, so it must be volatile to have a
     defined value; it stays null when fn is left by a jump. */
  ALGEB volatile r = NULL;
  const int outcome = setjmp(l.jb);
  /* The direct return of setjmp runs fn; a return through leave_call carries another outcome and
     skips it. */
  if (outcome == MAPLEC_RETURNED) {
    session.error[0] = '\0';
    r = fn(kv, argv);
  }
  /* Reached on both paths, so the outer landing is restored before this frame disappears. */
  session.top = l.prev;
  free(argv);
  if (result) *result = r;
  return outcome;
}

/* Gives body the same landing as an external call, for code that calls the kernel functions
   without being an entry itself. */
EXPORT int maplec_run(MKernelVector kv, void (*body)(void *data), void *data) {
  check(kv);
  struct landing l;
  l.prev = session.top;
  session.top = &l;
  const int outcome = setjmp(l.jb);
  if (outcome == MAPLEC_RETURNED) {
    session.error[0] = '\0';
    body(data);
  }
  session.top = l.prev;
  return outcome;
}

EXPORT const char *maplec_error_message(MKernelVector kv) {
  check(kv);
  return session.error;
}

EXPORT void maplec_interrupt(MKernelVector kv, int polls) {
  check(kv);
  /* One poll means the very next one must see the interrupt, so it is raised at once; 0 or less
     cancels both flag and countdown. */
  session.pending = polls == 1;
  session.countdown = polls > 1 ? polls : 0;
}

EXPORT int maplec_interrupt_pending(MKernelVector kv) {
  check(kv);
  return session.pending;
}

EXPORT long maplec_calls(MKernelVector kv, int function) {
  check(kv);
  if (function < 0 || function >= MAPLEC_NB_FUNCTIONS) return -1;
  return __atomic_load_n(&session.calls[function], __ATOMIC_RELAXED);
}

EXPORT const char *maplec_transcript(MKernelVector kv) {
  check(kv);
  /* Points into the growing buffer, so later printing may move it and the session's end frees it. */
  return session.transcript.s;
}

EXPORT void maplec_transcript_clear(MKernelVector kv) {
  check(kv);
  pthread_mutex_lock(&session.lock);
  /* Keeps the capacity and only empties the text. */
  session.transcript.len = 0;
  session.transcript.s[0] = '\0';
  pthread_mutex_unlock(&session.lock);
}

EXPORT long maplec_foreign_calls(MKernelVector kv) {
  check(kv);
  pthread_mutex_lock(&session.lock);
  const long n = session.foreign;
  pthread_mutex_unlock(&session.lock);
  return n;
}

EXPORT const char *maplec_foreign_log(MKernelVector kv) {
  check(kv);
  return session.log.s;
}
