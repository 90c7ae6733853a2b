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

struct LZ4F_dctx_s;
struct stat;

/* LZ4 reading state of one file: compressed input and decompressed output
   are staged in fixed blocks so that reading never allocates. */
#define ORVEL_LZ4_BLOCK_SIZE 65536
typedef struct COMPRESSION_READ_STATE {
  uint64_t cslz4_compressed_pos;
  uint64_t cslz4_compressed_size;
  uint64_t cslz4_decompressed_pos;
  uint64_t cslz4_decompressed_size;
  char cslz4_compressed_buff[ORVEL_LZ4_BLOCK_SIZE];
  char cslz4_decompressed_buff[ORVEL_LZ4_BLOCK_SIZE];
  struct LZ4F_dctx_s *cslz4_decompressed_context;
  int64_t cslz4_compress_start_fpos;
  char cslz4_compress_start_fpos_passed;
  /* Set while the decompressor is inside a frame, so that a file ending
     there is reported instead of read as if it were complete. */
  char cslz4_frame_incomplete;
} COMPRESSION_READ_STATE;

typedef struct ORVELFILE ORVELFILE;
typedef int (*ORVELFILE_ALTREAD_FCN)(ORVELFILE *orvelfilep, uint64_t read_pos, uint64_t read_size);

struct ORVELFILE {
  FILE *orvelfile_fp;
  char *orvelfile_fn;
  void *orvelfile_altfilep;
  char orvelfile_compress_flag;
  COMPRESSION_READ_STATE *orvelfile_compress_statep;
  char *orvelfile_membuff;
  uint64_t orvelfile_membuff_allocsize;
  uint64_t orvelfile_membuff_startpos;
  uint64_t orvelfile_membuff_size;
  uint64_t orvelfile_membuff_curpos;
  uint64_t orvelfile_membuff_lastpos;
  ORVELFILE_ALTREAD_FCN orvelfile_altread_fcn;
  void *orvelfile_cmop;
};

#ifdef __cplusplus
static_assert(std::is_trivially_copyable_v<ORVELFILE>);
static_assert(std::is_trivially_copyable_v<COMPRESSION_READ_STATE>);

size_t orvelfile__fread(void *buff, size_t size, size_t count, ORVELFILE *orvelfilep);
char *orvelfile__fgets(char *buff, int size, ORVELFILE *orvelfilep);
int orvelfile__fseek(ORVELFILE *orvelfilep, int64_t offset, int origin);
int64_t orvelfile__ftell(ORVELFILE *orvelfilep);
int orvelfile__feof(ORVELFILE *orvelfilep);
void orvelfile__free(ORVELFILE **loc_orvelfilep, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
void orvelfile__free_lz4_internals(ORVELFILE *orvelfilep, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);

int orvelsys_lz4_init(ORVELFILE *orvelfilep, COMPRESSION_READ_STATE **loc_statep, ORVELSYS *sysp,
                      ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
int orvelsys_lz4_fread(void *buff, size_t size, size_t count, ORVELFILE *orvelfilep, COMPRESSION_READ_STATE *statep,
                       ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
void orvelsys_lz4_free(COMPRESSION_READ_STATE **loc_statep, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
int lz4_is_compressed_file(ORVELFILE *orvelfilep, int64_t *loc_start_fpos);
int lz4_test_header(ORVELFILE *orvelfilep, unsigned char *buff4);
uint64_t lz4_decompress_buffer(ORVELFILE *orvelfilep, COMPRESSION_READ_STATE *statep, ORVELSYS *sysp,
                               ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
uint64_t lz4_try_to_decompress_buffer(ORVELFILE *orvelfilep, COMPRESSION_READ_STATE *statep, ORVELSYS *sysp,
                                      ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);

FILE *orvelsys_chkfopen(const char *fn, const char *mode, const char *addl_msg, ORVELSYS *sysp,
                        ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
void chkfclose(FILE **loc_fp);
int64_t file_length(FILE *fp);
int64_t orvelsys_decode_membuff_size(char *membuff, char **loc_content);
#endif /* __cplusplus */


/* ==== file names, case policy, alternate directories ==== */

/* File-name case policy: 0 lower-cases whole paths, 1 only their last part. */
extern int ocmo_use_case_sensitive_path;

#define ORVELSYS_ALT_PATH_MAX 50
typedef struct ORVELSYS_ALT_PATH {
  char *altpath_prime_path_list[ORVELSYS_ALT_PATH_MAX + 1];
  char **altpath_subst_path_lists[ORVELSYS_ALT_PATH_MAX + 1];
  char *altpath_new_fn_buff;
  int altpath_new_fn_buff_length;
  int altpath_always_use_altpath;
  char *altpath_last_fn;
  char *altpath_last_prime_path;
  char **altpath_last_subst_path_list;
  int altpath_last_ith_subst_path;
} ORVELSYS_ALT_PATH;

/* Tells whether a candidate name can be used: 0 when it can. */
typedef int (*ORVELSYS_ALT_PATH_ACCESS_FCN)(void *userp, const char *fn, const char *mode, void *altfilep);

#ifdef __cplusplus
static_assert(std::is_trivially_copyable_v<ORVELSYS_ALT_PATH>);

FILE *locase_fopen(const char *path, const char *mode);
int locase_access(const char *path, int mode);
int locase_stat(const char *path, struct stat *statp);
int locase_remove(const char *path);
FILE *orvel_fopen(const char *path, const char *mode);
int orvel_access(const char *path, int mode);
/* The file a name reaches on disk, links followed, into resolved (PATH_MAX
   bytes); NULL when the name reaches nothing. */
char *orvel_realpath(const char *path, char *resolved);

void orvelsys_try_mkdirs(const char *fn, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
void truncstr_fn2path(char *fn);
void orvelsys_split_directories(char *dir_prefix, char **loc_first_dir, char **loc_second_dir, ORVELSYS *sysp,
                                ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
void orvelsys_fix_directory(char **loc_dir, int add_or_remove, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
char *orvelsys_make_filename(char **loc_dir_prefix, const char *deal_name, const char *suffix, const char *subdir,
                             int time_flag, int yymm, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
int orvelsys_is_directory_separator(int c);
char *orvelsys_locate_directory_separator(const char *text, int forward);
int orvelsys_list_files(const char *path, const char *file_pattern, int *loc_n_files, char ***loc_v_files,
                        int attribute, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);

ORVELSYS_ALT_PATH *orvelsys_alt_path_init2(ORVELSYS_ALT_PATH *altp, char *prime_path, char **subst_path_list,
                                           int always_use_altpath, ORVELSYS *sysp,
                                           ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
char *orvelsys_alt_path_fcn_full(ORVELSYS_ALT_PATH *altp, char *fn, const char *mode, void *altfilep,
                                 ORVELSYS_ALT_PATH_ACCESS_FCN access_fcn, void *userp, ORVELSYS *sysp,
                                 ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
char *orvelsys_alt_path_one(ORVELSYS_ALT_PATH *altp, const char *fn, char *prime_path, char **subst_path_list,
                            int ith_subst_path, ORVELSYS *sysp);
void Orvelsys_alt_path_free(ORVELSYS_ALT_PATH **loc_altp, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);

/* Console entries; this system has no console screen. */
void generic_setrc(int row, int col);
void generic_move(int row, int col);
void generic_getrc(int *loc_row, int *loc_col);
void generic_clear(void);
void generic_initialize(void);
void generic_shutdown(void);
void generic_printc(int c);
void generic_print(const char *text);
char *generic_gets(char *buff, int size);
void generic_addstr(const char *text);
void generic_addstr_colors(const char *text, int fg_color, int bg_color);
void generic_refresh(void);
int generic_getch(void);
#endif /* __cplusplus */


/* ==== recursive owner lock ==== */

#include <pthread.h>

typedef pthread_t ORVEL_THREAD_ID;
typedef pthread_mutex_t *ORVEL_MUTEX_T;

typedef struct ORVEL_THREAD_COND_T {
  int cond_initzed;
  pthread_cond_t cond_t;
} ORVEL_THREAD_COND_T;

/* A thread-specific-data key; key_initzed is 1 while the key exists. */
typedef struct ORVEL_THREAD_KEY_T {
  int key_initzed;
  pthread_key_t key_t;
} ORVEL_THREAD_KEY_T;

/* A lock that its holder may take again; the depth and the owner are read
   without the guard mutex by the owner's own re-entry, so every access to
   them goes through atomic loads and stores. */
typedef struct ORVEL_THLOCK {
  uint32_t thlock_in_use;
  ORVEL_THREAD_ID thlock_by_threadt;
  ORVEL_MUTEX_T thlock_in_use_mutex;
  ORVEL_MUTEX_T thlock_mutex;
  ORVEL_THREAD_COND_T thlock_cond;
} ORVEL_THLOCK;

#ifdef __cplusplus
int orvelsys_init_thlock(ORVEL_THLOCK *lock);
int orvelsys_get_thlock(ORVEL_THLOCK *lock, int wait, ORVEL_THREAD_ID threadt);
void orvelsys_delete_thlock(ORVEL_THLOCK *lock);
void orvelsys_thread_trace(int trace_level, const char *format, ...);
ORVEL_THREAD_ID orvelsys_thread_self(void);
#endif /* __cplusplus */

#endif /* OCMO_SYS_PORTABLE_H */
