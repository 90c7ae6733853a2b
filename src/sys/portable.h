// System and portability layer: allocation and error context, error jumps,
// file objects, file names and alternate directories, the owner lock.
#ifndef OCMO_SYS_PORTABLE_H
#define OCMO_SYS_PORTABLE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
#include <type_traits>
#endif

/* ------------------------------------------------------------------ */
/* Allocation and error context                                         */
/* ------------------------------------------------------------------ */

typedef void (*ORVELSYS_ERRDIE_FCN)(void *userp, const char *msg);
typedef void (*ORVELSYS_OLD_ERRDIE_FCN)(const char *msg);
typedef void *(*ORVELSYS_THALLOC_FCN)(void *userp, void *old_block, int64_t n_old_bytes, int64_t n_bytes,
                                      int zero_out);

typedef struct ORVELSYS_THALLOC {
  ORVELSYS_THALLOC_FCN orvelsys_thalloc_fcn;
  void *orvelsys_thalloc_userp;
} ORVELSYS_THALLOC;

typedef struct ORVELSYS {
  ORVELSYS_ERRDIE_FCN orvelsys_errdie_fcn;
  void *orvelsys_errdie_userp;
  ORVELSYS_THALLOC *orvelsys_thallocp;
} ORVELSYS;

#ifdef __cplusplus

/* The fixed out-of-memory text; stored as this very pointer where a copy
   could not be made, and never freed. */
extern char *const ORVEL_OUT_OF_MEMORY_MSG;

void orvelsys_errdie(const char *msg, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
void *orvelsys_sizemalloc_exact(int64_t n_bytes, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
void *orvelsys_sizemalloc_raw(int64_t n_bytes, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
void *orvelsys_realloc(void *block, int64_t n_old_bytes, int64_t n_bytes, ORVELSYS *sysp,
                       ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
void orvelsys_free(void *block, int64_t len, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
void nonnull_free(void **loc_p);
void *orvelsys_extend_vect_loc(void **loc_vect, int64_t nvect, int64_t nvect_new, int64_t elt_size,
                               int64_t start_size, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
char *orvelsys_cpymalloc(const char *str, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
char *orvelsys_cpy_realloc(char *target, const char *source, int *loc_capacity, ORVELSYS *sysp,
                           ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
int *orvelsys_int_array_cpy_realloc(int *target, const int *source, int len, int *loc_capacity, ORVELSYS *sysp,
                                    ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
long *orvelsys_long_array_cpy_realloc(long *target, const long *source, int len, int *loc_capacity,
                                      ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
double *orvelsys_double_array_cpy_realloc(double *target, const double *source, int len, int *loc_capacity,
                                          ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
void **orvelsys_ptr_array_cpy_realloc(void **target, void *const *source, int len, int *loc_capacity,
                                      ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
char **orvelsys_str_array_cpy_realloc(char **target, char *const *source, int len, int *loc_capacity,
                                      ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
void orvelsys_errmsg_free(char **loc_msg, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
void orvelsys_enuf_args(int ith_arg, int nargs, char **argv, const char *addl_msg, ORVELSYS *sysp,
                        ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
void orvelsys_arg_errexit(const char *string, char **argv, int ith_arg, ORVELSYS *sysp,
                          ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);

/* Typed conveniences over the byte allocators. */
template <class T> inline T *orvelsys_alloc_n(int64_t n, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN fb = nullptr) {
  return static_cast<T *>(orvelsys_sizemalloc_exact(n * (int64_t)sizeof(T), sysp, fb));
}

/* ------------------------------------------------------------------ */
/* Error jumps                                                          */
/* ------------------------------------------------------------------ */
/* A jump buffer is the identity of an open trap. Marking it gives it a
   fresh serial; a jump to the buffer carries the serial it holds at the
   moment of the jump, so copying buffers to save and restore them works
   as it would with setjmp buffers. A trap catches only the jumps that
   carry its own serial and lets every other jump pass on outward. */
typedef struct ORVEL_JMPBUF {
  uint64_t jb_serial;
} ORVEL_JMPBUF;

struct ORVEL_JUMP {
  uint64_t jump_serial;
  int jump_code;
};

uint64_t orvel_jmpbuf_mark(ORVEL_JMPBUF *buf);
/* Throws the jump to the trap that last marked buf; a buffer no trap ever
   marked ends the process (there is nothing that could receive it). */
[[noreturn]] void orvel_longjmp(const ORVEL_JMPBUF *buf, int code);

/* Runs body under a trap marked on buf. Gives 0 when body returns, else the
   code of the jump that arrived (a code of 0 arrives as 1, as with longjmp). */
template <class F> inline int orvel_trap(ORVEL_JMPBUF *buf, F &&body) {
  const uint64_t serial = orvel_jmpbuf_mark(buf);
  try {
    body();
    return 0;
  } catch (const ORVEL_JUMP &j) {
    if (j.jump_serial != serial)
      throw;
    return j.jump_code ? j.jump_code : 1;
  }
}

static_assert(std::is_trivially_copyable_v<ORVELSYS>);
static_assert(std::is_trivially_copyable_v<ORVEL_JMPBUF>);

#endif /* __cplusplus */

/* ==== file objects (ORVELFILE) ==== */

/* ==== file names, case policy, alternate directories ==== */

/* ==== recursive owner lock ==== */

#endif /* OCMO_SYS_PORTABLE_H */
