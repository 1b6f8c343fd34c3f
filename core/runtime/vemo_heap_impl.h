// Internals of the paged heap shared by the heap and its collector.
#ifndef VEMO_HEAP_IMPL_H
#define VEMO_HEAP_IMPL_H

#include <stdint.h>

#include "runtime/vemo_heap.h"

// Footprint of a block of n bytes: its 8-byte header plus n, rounded up to 8.
static inline uint64_t footprint(uint64_t n) { return (n + 15) & ~(uint64_t)7; }

// A footprint fits a page strictly: a block never ends at the end of its page.
static inline bool fits(const vemo_page *p, uint64_t need) { return need < (uint64_t)(p->end - p->cur); }

// Sets the abort code, calls the abort hook and never returns.
[[noreturn]] void vemo_fatal(int code);
// One interrupt poll: vemogc_check_interrupt unless vemogc_interruptible says no.
void vemo_poll(void);
// Bump allocation of `need` bytes from the current page on (later pages, then a
// new page); returns the header address and the page in *where.
char *vemo_bump(vemo_heap *h, uint64_t need, vemo_page **where);
// Sets the current page's bump pointer to p, absorbing cached holes that end there.
void vemo_roll_back(vemo_heap *h, char *p);
// Empties the hole cache and moves the bump pointers back to the top mark.
void vemo_reset_to_mark(vemo_heap *h);
// Returns an unlinked page to the system (traced, `bytes` reduced).
void vemo_release_page(vemo_heap *h, vemo_page *p);
// Releases or empties the pages after the current one under the page-cache rule.
void vemo_trim_pages(vemo_heap *h);

#endif
