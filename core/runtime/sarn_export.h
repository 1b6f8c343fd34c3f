/* Export and linkage macros shared by every public header of the library.
 *
 * The library is built with hidden visibility: a name reaches the dynamic
 * symbol table only when its declaration carries SARN_EXPORT.  Public headers
 * are plain C; C++ translation units see them inside extern "C". */
#ifndef SARN_EXPORT_H
#define SARN_EXPORT_H

#define SARN_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
#define SARN_BEGIN_DECLS extern "C" {
#define SARN_END_DECLS }
/* The GNU spelling: clang accepts no [[noreturn]] after another attribute. */
#define SARN_NORETURN __attribute__((noreturn))
#else
#define SARN_BEGIN_DECLS
#define SARN_END_DECLS
#define SARN_NORETURN _Noreturn
#endif

#define SARN_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

#endif
