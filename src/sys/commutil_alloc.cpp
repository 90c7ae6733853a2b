// Allocation and error context, vector growth, copy-and-grow helpers, error jumps.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sys/portable.h"

static char orvel_out_of_memory_text[] = "ERROR: Not enough memory to run.";
char *const ORVEL_OUT_OF_MEMORY_MSG = orvel_out_of_memory_text;

static constexpr uint64_t ORVEL_MAX_REQUEST = 4294967295ULL;  // 2^32 - 1
static constexpr unsigned char VECT_GUARD = 0x7E;             // '~'
static constexpr int64_t SMALL_ZEROED_BLOCK = 1024;

void orvelsys_errdie(const char *msg, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  if (sysp && sysp->orvelsys_errdie_fcn)
    sysp->orvelsys_errdie_fcn(sysp->orvelsys_errdie_userp, msg);
  if (old_errdie_fcn)
    old_errdie_fcn(msg);
}

static ORVELSYS_THALLOC_FCN thalloc_fcn(ORVELSYS *sysp) {
  return (sysp && sysp->orvelsys_thallocp) ? sysp->orvelsys_thallocp->orvelsys_thalloc_fcn : nullptr;
}

static void report_no_memory(const char *format, int64_t n_bytes, ORVELSYS *sysp,
                             ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  char msg[128];
  // Unsigned, so that a request near the largest size cannot overflow the rounding.
  snprintf(msg, sizeof msg, format, ORVEL_OUT_OF_MEMORY_MSG, (long)(((uint64_t)n_bytes + 512) / 1024));
  orvelsys_errdie(msg, sysp, old_errdie_fcn);
}

static void *sizemalloc(int64_t n_bytes, int zero_out, const char *format, ORVELSYS *sysp,
                        ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  if (ORVELSYS_THALLOC_FCN hook = thalloc_fcn(sysp)) {
    if (void *block = hook(sysp->orvelsys_thallocp->orvelsys_thalloc_userp, nullptr, 0, n_bytes, zero_out))
      return block;
  }
  void *block = nullptr;
  // calloc passes by the malloc thread cache; a small block is taken from it
  // and cleared here, a large one left to calloc, which may get it cleared.
  if ((uint64_t)n_bytes < ORVEL_MAX_REQUEST) {
    if (!zero_out || n_bytes > SMALL_ZEROED_BLOCK) {
      block = zero_out ? calloc((size_t)n_bytes, 1) : malloc((size_t)n_bytes);
    } else if ((block = malloc((size_t)n_bytes)) != nullptr) {
      // The compiler would make the pair a calloc again.
      asm volatile("" : : "r"(block) : "memory");
      memset(block, 0, (size_t)n_bytes);
    }
  }
  if (!block && n_bytes > 0)
    report_no_memory(format, n_bytes, sysp, old_errdie_fcn);
  return block;
}

void *orvelsys_sizemalloc_exact(int64_t n_bytes, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  return sizemalloc(n_bytes, 1, "%s  Request = %ld Kbytes", sysp, old_errdie_fcn);
}

void *orvelsys_sizemalloc_raw(int64_t n_bytes, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  return sizemalloc(n_bytes, 0, "%s  Request = c%ld Kbytes", sysp, old_errdie_fcn);
}

void *orvelsys_realloc(void *block, int64_t n_old_bytes, int64_t n_bytes, ORVELSYS *sysp,
                       ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  if (!block)
    n_old_bytes = 0;
  if (n_bytes > 0) {
    if (ORVELSYS_THALLOC_FCN hook = thalloc_fcn(sysp)) {
      if (void *nb = hook(sysp->orvelsys_thallocp->orvelsys_thalloc_userp, block, n_old_bytes, n_bytes, 1))
        return nb;
    }
  }
  void *nb = nullptr;
  if ((uint64_t)n_bytes < ORVEL_MAX_REQUEST) {
    if (n_bytes == 0) {
      // A resize to zero releases the block.
      free(block);
      return nullptr;
    }
    nb = realloc(block, (size_t)n_bytes);
  }
  if (!nb) {
    if (n_bytes > 0)
      report_no_memory("%s  Request = %ld Kbytes", n_bytes, sysp, old_errdie_fcn);
    return nullptr;
  }
  if (n_bytes > n_old_bytes)
    memset((char *)nb + n_old_bytes, 0, (size_t)(n_bytes - n_old_bytes));
  return nb;
}

void orvelsys_free(void *block, int64_t len, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN) {
  if (ORVELSYS_THALLOC_FCN hook = thalloc_fcn(sysp)) {
    hook(sysp->orvelsys_thallocp->orvelsys_thalloc_userp, block, len, 0, 0);
    return;
  }
  free(block);
}

void nonnull_free(void **loc_p) {
  if (loc_p && *loc_p) {
    free(*loc_p);
    *loc_p = nullptr;
  }
}

static int64_t vect_capacity(int64_t n, int64_t start_size) {
  int64_t cap = start_size;
  while (cap < n)
    cap *= 2;
  return cap;
}

void *orvelsys_extend_vect_loc(void **loc_vect, int64_t nvect, int64_t nvect_new, int64_t elt_size,
                               int64_t start_size, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  if (start_size <= 0) {
    orvelsys_errdie("\n\norvelsys_extend_vect:  start_size must be greater than 0\n\n", sysp, old_errdie_fcn);
    // The doubling cannot progress from zero: treat the vector as one of capacity 1.
    start_size = 1;
  }
  void *vect = *loc_vect;
  if (nvect_new < 0) {
    if (vect)
      orvelsys_free(vect, nvect * elt_size, sysp, nullptr);
    return nullptr;
  }
  const int64_t old_bytes = vect_capacity(nvect, start_size) * elt_size;
  const int64_t new_bytes = vect_capacity(nvect_new, start_size) * elt_size;
  if (!vect) {
    auto *nv = (unsigned char *)orvelsys_sizemalloc_exact(new_bytes + 1, sysp, nullptr);
    if (nv)
      nv[new_bytes] = VECT_GUARD;
    return nv;
  }
  const bool guard_ok = ((unsigned char *)vect)[old_bytes] == VECT_GUARD;
  if (new_bytes > old_bytes)
    vect = orvelsys_realloc(vect, old_bytes + 1, new_bytes + 1, sysp, nullptr);
  else if (!guard_ok)
    vect = orvelsys_realloc(vect, old_bytes + 1, old_bytes + 1, sysp, nullptr);
  if (!vect)
    return nullptr;
  auto *bytes = (unsigned char *)vect;
  if (!guard_ok) {
    *loc_vect = vect;
    orvelsys_errdie("\n\norvelsys_extend_vect: vect was not properly allocated by orvelsys_extend_vect \n\n", sysp,
                    old_errdie_fcn);
    if (old_bytes > nvect * elt_size)
      memset(bytes + nvect * elt_size, 0, (size_t)(old_bytes - nvect * elt_size));
    bytes[old_bytes] = VECT_GUARD;
  }
  if (new_bytes != old_bytes) {
    bytes[old_bytes] = 0;
    bytes[new_bytes] = VECT_GUARD;
  }
  return vect;
}

char *orvelsys_cpymalloc(const char *str, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN) {
  if (!str)
    return nullptr;
  const size_t len = strlen(str);
  auto *copy = (char *)orvelsys_sizemalloc_raw((int64_t)len + 1, sysp, nullptr);
  if (copy)
    memcpy(copy, str, len + 1);
  return copy;
}

char *orvelsys_cpy_realloc(char *target, const char *source, int *loc_capacity, ORVELSYS *sysp,
                           ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  if (!source) {
    if (target)
      target[0] = 0;
    return target;
  }
  int capacity = *loc_capacity;
  if (!target && capacity != 0) {
    char msg[160];
    snprintf(msg, sizeof msg, "\n\nERROR:  Illegal buffer length (%d) while copying string %.20s%s.\n\n", capacity,
             source, strlen(source) > 20 ? "..." : "");
    orvelsys_errdie(msg, sysp, old_errdie_fcn);
    return target;
  }
  int i = 0;
  for (; i < capacity; i++) {
    target[i] = source[i];
    if (!source[i])
      return target;
  }
  const int rest = (int)strlen(source + i);
  const int new_capacity = rest + capacity + 10;
  auto *grown = (char *)orvelsys_realloc(target, capacity, new_capacity, sysp, nullptr);
  if (!grown)
    return target;
  memcpy(grown + i, source + i, (size_t)rest + 1);
  *loc_capacity = new_capacity;
  return grown;
}

// One algorithm for every element type of the array family.
template <class T>
static T *array_cpy_realloc(T *target, const T *source, int len, int *loc_capacity, ORVELSYS *sysp,
                            ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  char msg[128];
  if (!source) {
    if (len == 0)
      return target;
    snprintf(msg, sizeof msg, "\n\nERROR:  Illegal source buffer length (%d) while copying.\n\n", len);
    orvelsys_errdie(msg, sysp, old_errdie_fcn);
    return target;
  }
  if (!target && *loc_capacity != 0) {
    snprintf(msg, sizeof msg, "\n\nERROR:  Illegal buffer length (%d) while copying.\n\n", *loc_capacity);
    orvelsys_errdie(msg, sysp, old_errdie_fcn);
    return target;
  }
  if (*loc_capacity < len) {
    T *grown = (T *)orvelsys_realloc(target, (int64_t)*loc_capacity * (int64_t)sizeof(T),
                                     (int64_t)len * (int64_t)sizeof(T), sysp, nullptr);
    if (!grown)
      return target;
    target = grown;
    *loc_capacity = len;
  }
  if (len > 0)
    memcpy(target, source, (size_t)len * sizeof(T));
  return target;
}

int *orvelsys_int_array_cpy_realloc(int *target, const int *source, int len, int *loc_capacity, ORVELSYS *sysp,
                                    ORVELSYS_OLD_ERRDIE_FCN f) {
  return array_cpy_realloc(target, source, len, loc_capacity, sysp, f);
}
long *orvelsys_long_array_cpy_realloc(long *target, const long *source, int len, int *loc_capacity,
                                      ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN f) {
  return array_cpy_realloc(target, source, len, loc_capacity, sysp, f);
}
double *orvelsys_double_array_cpy_realloc(double *target, const double *source, int len, int *loc_capacity,
                                          ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN f) {
  return array_cpy_realloc(target, source, len, loc_capacity, sysp, f);
}
void **orvelsys_ptr_array_cpy_realloc(void **target, void *const *source, int len, int *loc_capacity,
                                      ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN f) {
  return array_cpy_realloc<void *>(target, source, len, loc_capacity, sysp, f);
}
char **orvelsys_str_array_cpy_realloc(char **target, char *const *source, int len, int *loc_capacity,
                                      ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN f) {
  return array_cpy_realloc<char *>(target, source, len, loc_capacity, sysp, f);
}

void orvelsys_errmsg_free(char **loc_msg, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  if (!loc_msg)
    return;
  if (*loc_msg && *loc_msg != ORVEL_OUT_OF_MEMORY_MSG)
    orvelsys_free(*loc_msg, 0, sysp, old_errdie_fcn);
  *loc_msg = nullptr;
}

void orvelsys_enuf_args(int ith_arg, int nargs, char **argv, const char *addl_msg, ORVELSYS *sysp,
                        ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  if (ith_arg < nargs && argv[ith_arg] && argv[ith_arg][0] != '/')
    return;
  char msg[512];
  snprintf(msg, sizeof msg, "\n\nERROR: %s not followed by required parameter\n\n", addl_msg ? addl_msg : "");
  orvelsys_errdie(msg, sysp, old_errdie_fcn);
}

void orvelsys_arg_errexit(const char *string, char **argv, int ith_arg, ORVELSYS *sysp,
                          ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  char msg[768];
  const char *arg = argv[ith_arg] ? argv[ith_arg] : "(not enough arguments)";
  snprintf(msg, sizeof msg, "\n\nERROR: %s %.500s (argument %d)\n\n", string ? string : "", arg, ith_arg);
  orvelsys_errdie(msg, sysp, old_errdie_fcn);
}

// Serials are unique across threads so that a stale copy never matches. Each
// thread takes serials from a block of its own, so marking a trap costs no
// atomic operation on the common path.
static std::atomic<uint64_t> orvel_jmp_serial_blocks{0};
static constexpr uint64_t ORVEL_JMP_SERIAL_BLOCK = 1u << 20;

uint64_t orvel_jmpbuf_mark(ORVEL_JMPBUF *buf) {
  thread_local uint64_t next = 0, limit = 0;
  if (next == limit) {
    next = orvel_jmp_serial_blocks.fetch_add(ORVEL_JMP_SERIAL_BLOCK, std::memory_order_relaxed) + 1;
    limit = next + ORVEL_JMP_SERIAL_BLOCK - 1;
  }
  buf->jb_serial = next++;
  return buf->jb_serial;
}

void orvel_longjmp(const ORVEL_JMPBUF *buf, int code) {
  if (!buf || buf->jb_serial == 0) {
    fputs("ORVEL_LONGJMP: jump to a trap that was never opened\n", stderr);
    fflush(stdout);
    abort();
  }
  throw ORVEL_JUMP{buf->jb_serial, code};
}
