// Finding and opening the files a deal reads: the environment's cache of
// resolved names, the deal's override paths, the host's alternate-file
// callback (which may hand contents in memory windows), withdrawn files and
// LZ4 frames.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "deal/cmocallbk.h"
#include "datapipe/datapipe.h"
#include "deal/cmoutil.h"
#include "parser/cmoread.h"
#include "pooldata/dataconn.h"

static constexpr int FILENAME_CACHE_SLOT = 9;
static constexpr int FILENAME_CACHE_BITS = 10;
static constexpr int FILENAME_CACHE_START = 64;
static constexpr int TORPEDO_MIN_SIZE = 100;
static constexpr int TORPEDO_MAX_SIZE = 199;
static constexpr int TORPEDO_LINE = 80;

// Verdicts of the withdrawn-file test kept beside each cached name.
enum { TORPEDO_UNKNOWN = 0, TORPEDO_NO = 1, TORPEDO_YES = 2 };

static bool threads_active(const CMO *cmop) {
  return cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active;
}

static OCMO_ALTFILE *as_altfile(void *p) {
  return static_cast<OCMO_ALTFILE *>(p);
}

/* ---------------------------------------------------------------- */
/* The file-name cache                                                */
/* ---------------------------------------------------------------- */

static int cache_index(CMOENV *env, const char *fn) {
  if (!env || !env->cmoenv_hash_tables || !env->cmoenv_hash_tables[FILENAME_CACHE_SLOT])
    return -1;
  const int i = orvelsys_hash_lookup(fn, (int)strlen(fn), env->cmoenv_hash_tables[FILENAME_CACHE_SLOT]);
  return i >= 0 && i < env->cmoenv_n_filename_cache ? i : -1;
}

int get_filename_from_cache(CMO *cmop, const char *fn, char **loc_new_fn) {
  CMOENV *env = cm_get_cur_cmoenvp(cmop);
  const int i = cache_index(env, fn);
  if (i < 0)
    return 1;
  *loc_new_fn = env->cmoenv_filename_out_cache[i];
  return 0;
}

static int cached_torpedo_verdict(CMO *cmop, const char *fn) {
  CMOENV *env = cm_get_cur_cmoenvp(cmop);
  const int i = cache_index(env, fn);
  return i >= 0 && env->cmoenv_filename_torpedo_cache ? (int)env->cmoenv_filename_torpedo_cache[i]
                                                      : (int)TORPEDO_UNKNOWN;
}

static void store_in_cache(CMO *cmop, const char *fn, const char *new_fn, int replace, int verdict) {
  CMOENV *env = cm_get_cur_cmoenvp(cmop);
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  if (!env->cmoenv_hash_tables)
    return;
  HASH_TABLE *&table = env->cmoenv_hash_tables[FILENAME_CACHE_SLOT];
  if (!table) {
    orvelsys_make_hash_table(nullptr, 0, FILENAME_CACHE_BITS, sysp, &table);
    table->hasht_keys_alloced = 1;
  }
  int i = cache_index(env, fn);
  if (i >= 0 && !replace)
    return;
  if (i < 0) {
    i = env->cmoenv_n_filename_cache;
    env->cmoenv_filename_out_cache = (char **)orvelsys_extend_vect_loc(
        (void **)&env->cmoenv_filename_out_cache, i, i + 1, sizeof(char *), FILENAME_CACHE_START, sysp, nullptr);
    env->cmoenv_filename_torpedo_cache = (char *)orvelsys_extend_vect_loc(
        (void **)&env->cmoenv_filename_torpedo_cache, i, i + 1, sizeof(char), FILENAME_CACHE_START, sysp, nullptr);
    env->cmoenv_filename_out_cache[i] = nullptr;
    env->cmoenv_filename_torpedo_cache[i] = TORPEDO_UNKNOWN;
    orvelsys_add_to_hash_table(table, fn, i, sysp);
    env->cmoenv_n_filename_cache = i + 1;
  } else {
    char *old = env->cmoenv_filename_out_cache[i];
    // The same name keeps what is known of it.
    if (!(old && new_fn && strcmp(old, new_fn) == 0) && verdict == TORPEDO_UNKNOWN)
      env->cmoenv_filename_torpedo_cache[i] = TORPEDO_UNKNOWN;
    if (old)
      orvelsys_free(old, 0, sysp, nullptr);
    env->cmoenv_filename_out_cache[i] = nullptr;
  }
  env->cmoenv_filename_out_cache[i] = new_fn ? orvelsys_cpymalloc(new_fn, sysp, nullptr) : nullptr;
  if (verdict != TORPEDO_UNKNOWN)
    env->cmoenv_filename_torpedo_cache[i] = (char)verdict;
}

void add_filename_to_cache(CMO *cmop, const char *fn, const char *new_fn, int replace) {
  store_in_cache(cmop, fn, new_fn, replace, TORPEDO_UNKNOWN);
}

char *cm_set_altfile_fnbuff(CMO *cmop, const char *alt_fn) {
  if (!alt_fn)
    return nullptr;
  if (alt_fn == cmop->cmo_altfile_fnbuff)
    return cmop->cmo_altfile_fnbuff;
  const int len = (int)strlen(alt_fn);
  if (!cmop->cmo_altfile_fnbuff || cmop->cmo_altfile_fnbuff_len < len + 1) {
    cmop->cmo_altfile_fnbuff = (char *)orvelsys_realloc(cmop->cmo_altfile_fnbuff, cmop->cmo_altfile_fnbuff_len, len + 1,
                                                        &cmop->cmo_orvelsys, nullptr);
    cmop->cmo_altfile_fnbuff_len = len + 1;
  }
  memmove(cmop->cmo_altfile_fnbuff, alt_fn, (size_t)len + 1);
  return cmop->cmo_altfile_fnbuff;
}

/* ---------------------------------------------------------------- */
/* Withdrawn files                                                    */
/* ---------------------------------------------------------------- */

static bool has_torpedo_mark(const char *line, size_t n) {
  static const char mark[] = "TORPEDO";
  const size_t m = sizeof mark - 1;
  for (size_t i = 0; i + m <= n; i++)
    if (memcmp(line + i, mark, m) == 0)
      return true;
  return false;
}

int cm_verify_torpedo_file(CMO *, const char *fn, void *altfilep) {
  OCMO_ALTFILE *alt = as_altfile(altfilep);
  if (alt && alt->altfile_membuff) {
    if (alt->altfile_file_size < (size_t)TORPEDO_MIN_SIZE || alt->altfile_file_size > (size_t)TORPEDO_MAX_SIZE)
      return 0;
    const size_t avail = std::min(alt->altfile_buff_size, (size_t)TORPEDO_LINE);
    size_t n = 0;
    while (n < avail && alt->altfile_membuff[n] != '\n' && alt->altfile_membuff[n] != 0)
      n++;
    return has_torpedo_mark(alt->altfile_membuff, n);
  }
  if (!fn)
    return 0;
  FILE *fp = locase_fopen(fn, "rb");
  if (!fp)
    return 0;
  char line[TORPEDO_LINE];
  const bool got = fgets(line, sizeof line, fp) != nullptr;
  fclose(fp);
  return got && has_torpedo_mark(line, strlen(line));
}

static bool torpedo_size(const char *fn) {
  struct stat st;
  return fn && locase_stat(fn, &st) == 0 && st.st_size >= TORPEDO_MIN_SIZE && st.st_size <= TORPEDO_MAX_SIZE;
}

int cm_is_torpedo_file(const char *fn) {
  return torpedo_size(fn) && cm_verify_torpedo_file(nullptr, fn, nullptr);
}

/* ---------------------------------------------------------------- */
/* Resolving a name                                                   */
/* ---------------------------------------------------------------- */

// Asks the host for a name; its error record sees an outermost call.
static char *ask_host(CMO *cmop, const char *cand, const char *mode, void *altfilep) {
  OCMOMISC_ALTERUSE *alt = cmop->cmo_alterusep;
  char *res = nullptr;
  cm_user_callbk(cmop, [&] { res = alt->altu_altfile_fcn(alt->altu_altfile_userp, cand, mode, altfilep); });
  return res;
}

char *cmo_maybe_altfile2(CMO *cmop, const char *fn, int verify_torpedo, const char *mode, void *altfilep) {
  if (!fn)
    return nullptr;
  char *cached_fn = nullptr;
  const bool cached = get_filename_from_cache(cmop, fn, &cached_fn) == 0;
  const int known_verdict = cached ? cached_torpedo_verdict(cmop, fn) : TORPEDO_UNKNOWN;
  // The early answer: a withdrawn file stays absent for every question that
  // tests for it, also when it was first resolved by an open.
  if (!mode && cached) {
    if (!verify_torpedo || !cached_fn || known_verdict == TORPEDO_NO)
      return cached_fn;
    if (known_verdict == TORPEDO_YES)
      return nullptr;
  }
  std::string cached_copy = cached_fn ? cached_fn : "";

  struct Lock {
    CMO *cmop;
    ORVEL_THLOCK *lock;
    ~Lock() {
      if (lock)
        ORVEL_RELEASE_THLOCK_QA(cmop, lock);
    }
  } guard{cmop, nullptr};
  if (threads_active(cmop)) {
    guard.lock = &cmop->cmo_thread_ctrlp->cmoth_ctrl_thlock_USER_CALLBK_FCN;
    cm_thread_get_thlock(guard.lock, 1, pthread_self());
  }

  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  ORVELSYS_ALT_PATH *paths = cmop->cmo_override_paths_handle;
  std::string name = fn;
  bool from_table = false;
  if (paths) {
    std::string arg = fn;
    if (char *a = orvelsys_alt_path_fcn_full(paths, arg.data(), mode, nullptr, nullptr, nullptr, sysp, nullptr)) {
      name = a;
      from_table = true;
    }
  }
  const std::string key = name;
  OCMO_ALTFILE *alt = as_altfile(altfilep);
  const bool has_host = cmop->cmo_alterusep && cmop->cmo_alterusep->altu_altfile_fcn;
  bool found = false;
  std::string accepted;
  for (std::string cand = name;;) {
    bool have = true;
    if (has_host) {
      const char *r = ask_host(cmop, cand.c_str(), mode, altfilep);
      have = r != nullptr;
      if (have)
        cand = r;
    }
    const bool handed = alt && alt->altfile_membuff;
    if (have && (handed || (cached_fn && cand == cached_copy) || locase_access(cand.c_str(), F_OK) == 0)) {
      found = true;
      accepted = cand;
      break;
    }
    if (!from_table)
      break;
    char *next =
        orvelsys_alt_path_fcn_full(paths, paths->altpath_new_fn_buff, mode, nullptr, nullptr, nullptr, sysp, nullptr);
    if (!next)
      break;
    cand = next;
  }

  if (cached && found && cached_fn && accepted == cached_copy && (!verify_torpedo || known_verdict == TORPEDO_NO))
    return cm_set_altfile_fnbuff(cmop, accepted.c_str());

  int verdict = TORPEDO_UNKNOWN;
  if (found && verify_torpedo) {
    const bool handed = alt && alt->altfile_membuff;
    const bool withdrawn =
        handed ? cm_verify_torpedo_file(cmop, accepted.c_str(), alt) != 0
               : torpedo_size(accepted.c_str()) && cm_verify_torpedo_file(cmop, accepted.c_str(), nullptr) != 0;
    verdict = withdrawn ? TORPEDO_YES : TORPEDO_NO;
    if (withdrawn && alt)
      alt->altfile_membuff = nullptr;
  }
  // A withdrawn file is cached by its name with its verdict, so that an
  // open still finds it and every existence question still finds it absent.
  store_in_cache(cmop, key.c_str(), found ? accepted.c_str() : nullptr, cached, verdict);
  if (!found || verdict == TORPEDO_YES)
    return nullptr;
  return cm_set_altfile_fnbuff(cmop, accepted.c_str());
}

int cmo_access(CMO *cmop, const char *fn) {
  OCMO_ALTFILE alt{};
  alt.altfile_read_size = TORPEDO_MAX_SIZE;
  const char *name = cmo_maybe_altfile2(cmop, fn, 1, nullptr, &alt);
  const bool handed = alt.altfile_membuff != nullptr;
  if (handed) {
    alt.altfile_read_pos = alt.altfile_file_size;
    alt.altfile_read_size = 0;
    cmo_maybe_altfile2(cmop, fn, 0, "rb", &alt);
  }
  return handed || name ? 0 : 1;
}

/* ---------------------------------------------------------------- */
/* Memory windows                                                     */
/* ---------------------------------------------------------------- */

// Copies what the host hands into the object's window until `wanted` bytes
// have come or the host stops handing, then tells the host the window is
// complete. The window holds only bytes that were handed.
static void fill_window(CMO *ask, ORVELFILE *f, OCMO_ALTFILE *alt, const char *name, const char *mode, uint64_t wanted,
                        uint64_t window) {
  uint64_t copied = 0;
  while (alt->altfile_membuff) {
    const uint64_t piece = std::min<uint64_t>(alt->altfile_buff_size, window - copied);
    memcpy(f->orvelfile_membuff + copied, alt->altfile_membuff, piece);
    copied += piece;
    if (copied >= wanted || piece == 0)
      break;
    alt->altfile_read_pos += piece;
    alt->altfile_read_size = wanted - copied;
    alt->altfile_membuff = nullptr;
    alt->altfile_buff_size = 0;
    cmo_maybe_altfile2(ask, name, 0, mode, alt);
  }
  f->orvelfile_membuff_size = copied;
  if (alt->altfile_membuff) {
    alt->altfile_read_pos = f->orvelfile_membuff_lastpos;
    alt->altfile_read_size = 0;
    cmo_maybe_altfile2(ask, name, 0, mode, alt);
  }
  alt->altfile_membuff = nullptr;
  alt->altfile_buff_size = 0;
}

static CMO *asking_deal(CMO *cmop) {
  if (threads_active(cmop))
    if (CMO *t = cm_thread_get_thread_top_cmop(cmop))
      return t;
  return cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
}

int cm_orvelfile_altread_fcn(ORVELFILE *f, uint64_t read_pos, uint64_t read_size) {
  CMO *cmop = static_cast<CMO *>(f->orvelfile_cmop);
  CMO *ask = asking_deal(cmop);
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  if (!f->orvelfile_altfilep)
    f->orvelfile_altfilep = orvelsys_sizemalloc_exact(sizeof(OCMO_ALTFILE), sysp, nullptr);
  OCMO_ALTFILE *alt = as_altfile(f->orvelfile_altfilep);
  const uint64_t last = f->orvelfile_membuff_lastpos;
  if (read_pos > last)
    read_pos = last;
  *alt = OCMO_ALTFILE{};
  alt->altfile_file_size = last;
  alt->altfile_read_pos = read_pos;
  alt->altfile_read_size = read_size;
  const uint64_t wanted = std::min(read_size, last - read_pos);
  cmo_maybe_altfile2(ask, f->orvelfile_fn, 0, "rb", alt);
  const uint64_t window = std::max<uint64_t>(alt->altfile_membuff ? alt->altfile_buff_size : 0, wanted);
  if (window + 3 > f->orvelfile_membuff_allocsize) {
    orvelsys_free(f->orvelfile_membuff, 0, sysp, nullptr);
    f->orvelfile_membuff = (char *)orvelsys_sizemalloc_exact((int64_t)window + 3, sysp, nullptr);
    f->orvelfile_membuff_allocsize = window + 3;
  }
  f->orvelfile_membuff_startpos = read_pos;
  fill_window(ask, f, alt, f->orvelfile_fn, "rb", wanted, window);
  return 0;
}

/* ---------------------------------------------------------------- */
/* Opening                                                            */
/* ---------------------------------------------------------------- */

static bool records_calls(CMO *cmop) {
  CMO *top = cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
  OCMO *p = top->cmo_assoc_ocmop;
  if (!p)
    return false;
  CMO *pdeal = p->ocmo_cmop;
  return pdeal && pdeal->cmo_isr_fn && !pdeal->cmo_cmoisrp && !p->ocmo_up_ocmop;
}

ORVELFILE *cm_orvelfile_fopen(CMO *cmop, const char *orig_fn, const char *mode, uint64_t init_read_size) {
  if (!orig_fn)
    return nullptr;
  if (!cmop) {
    FILE *fp = locase_fopen(orig_fn, mode);
    if (!fp)
      return nullptr;
    auto *f = (ORVELFILE *)orvelsys_sizemalloc_exact(sizeof(ORVELFILE), nullptr, nullptr);
    f->orvelfile_fp = fp;
    f->orvelfile_fn = orvelsys_cpymalloc(orig_fn, nullptr, nullptr);
    return f;
  }
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  auto *f = (ORVELFILE *)orvelsys_sizemalloc_exact(sizeof(ORVELFILE), sysp, nullptr);
  auto *alt = (OCMO_ALTFILE *)orvelsys_sizemalloc_exact(sizeof(OCMO_ALTFILE), sysp, nullptr);
  f->orvelfile_altfilep = alt;
  alt->altfile_read_size = init_read_size;
  struct Owner {
    CMO *cmop;
    ORVELFILE *f;
    ~Owner() {
      if (f)
        orvelfile__free(&f, &cmop->cmo_orvelsys, nullptr);
    }
  } owner{cmop, f};

  const char *resolved = cmo_maybe_altfile2(cmop, orig_fn, 0, mode, alt);
  const std::string name = resolved ? resolved : "";
  if (resolved && records_calls(cmop)) {
    CMO *top = cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
    isr_record_one_line(top->cmo_assoc_ocmop, 0, "OPEN FILE", name.c_str());
  }
  if (!alt->altfile_membuff) {
    if (resolved) {
      f->orvelfile_fp = locase_fopen(name.c_str(), mode);
      f->orvelfile_fn = orvelsys_cpymalloc(name.c_str(), sysp, nullptr);
    }
  } else {
    f->orvelfile_fn = orvelsys_cpymalloc(orig_fn, sysp, nullptr);
    const uint64_t size = alt->altfile_file_size;
    const uint64_t left = size > alt->altfile_read_pos ? size - alt->altfile_read_pos : 0;
    const uint64_t wanted = std::min<uint64_t>(init_read_size ? init_read_size : size, left);
    const uint64_t window = std::max<uint64_t>(wanted, alt->altfile_buff_size);
    f->orvelfile_membuff = (char *)orvelsys_sizemalloc_exact((int64_t)window + 3, sysp, nullptr);
    f->orvelfile_membuff_allocsize = window + 3;
    f->orvelfile_membuff_startpos = alt->altfile_read_pos;
    f->orvelfile_membuff_curpos = alt->altfile_read_pos;
    f->orvelfile_membuff_lastpos = size;
    f->orvelfile_altread_fcn = cm_orvelfile_altread_fcn;
    f->orvelfile_cmop = cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
    fill_window(cmop, f, alt, orig_fn, mode, wanted, window);
  }
  if (!f->orvelfile_fp && !f->orvelfile_membuff)
    return nullptr;

  COMPRESSION_READ_STATE *state = nullptr;
  if (orvelsys_lz4_init(f, &state, sysp, nullptr)) {
    if (!state) {
      std::string msg =
          "Failed to initialize LZ4 compressed file " + std::string(f->orvelfile_fn ? f->orvelfile_fn : "");
      cm_errdie(cmop, 0, nullptr, msg.c_str(), "", "");
      return nullptr;
    }
    f->orvelfile_compress_flag = 1;
    f->orvelfile_compress_statep = state;
  }
  owner.f = nullptr;
  return f;
}

char *cm_mbspool_altpath_fcn(MPL *mplp, const char *fn, const char *mode, ORVELFILE **loc_filep) {
  CMO *cmop = static_cast<CMO *>(mplp->mpl_altpath_userp);
  if (loc_filep) {
    // The opener has recorded the open; recording it here again would
    // replay it twice.
    *loc_filep = cm_orvelfile_fopen(cmop, fn, mode, 8000);
    return *loc_filep ? (*loc_filep)->orvelfile_fn : nullptr;
  }
  char *name = cmo_maybe_altfile2(cmop, fn, 0, mode, nullptr);
  if (name && records_calls(cmop)) {
    CMO *top = cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
    isr_record_one_line(top->cmo_assoc_ocmop, 0, "OPEN FILE", name);
  }
  return name;
}

DATAPIPE *cmo_open_datapipe(CMO *cmop, const char *fn) {
  ORVELFILE *f = cm_orvelfile_fopen(cmop, fn, "rb", 8000);
  if (!f)
    return nullptr;
  DATAPIPE *dp = dp_open_datapipe_orvelsysp(f, 5, nullptr, 1, nullptr, nullptr, &cmop->cmo_orvelsys);
  if (!dp) {
    cmo_orvelfile_free(cmop, &f);
    return nullptr;
  }
  dp->datapipe_free_orvelfilep = 1;
  return dp;
}

/* ---------------------------------------------------------------- */
/* Information-only update files                                      */
/* ---------------------------------------------------------------- */

namespace {


}  // namespace

void cm_reader_put_aside(CMO *c, CMO_READER_STATE *state, int hide_errmsgs) {
  CMO_READER_STATE &s = *state;
  s = CMO_READER_STATE{c->cmo_pars_fn,
                  c->cmo_pars_fn_initialized,
                  c->cmo_pars_orvelfilep,
                  c->cmo_parsing_what,
                  c->cmo_rdbody_from,
                  c->cmo_rdrec_from,
                  c->cmo_pars_is_encrypted,
                  c->cmo_pars_is_encrypted_save,
                  c->cmo_pars_control,
                  c->cmo_pars_do_upcase,
                  c->cmo_pars_continue_rec,
                  c->cmo_qbuffer_anchor,
                  c->cmo_pars_qbuffer,
                  c->cmo_pars_merge_anchor,
                  c->cmo_pars_rdrec,
                  c->cmo_pars_tknp,
                  c->cmo_pars_rdrec_raw,
                  c->cmo_pars_rdrec_raw_buff,
                  c->cmo_pars_save_body_rdrec,
                  c->cmo_pars_qbuff_curpos,
                  c->cmo_pars_qbuff_read_size,
                  c->cmo_pars_body_curpos,
                  c->cmo_pars_body_read_size,
                  c->cmo_pars_merge_curpos,
                  c->cmo_pars_merge_read_size,
                  c->cmo_pars_rdrec_size,
                  c->cmo_pars_recnum,
                  c->cmo_pars_save_body_recnum,
                  c->cmo_pars_save_body_rdrec_size,
                  c->cmo_prepayscript_input_save_buff_len,
                  cm_get_cur_cmoerrp(c)->cmoerr_pars_hide_errmsgs,
                  c->cmo_current_parse_file_modify_date,
                  c->cmo_instruct_out_fp};
  c->cmo_pars_fn = c->cmo_pars_fn_initialized = nullptr;
  c->cmo_pars_orvelfilep = nullptr;
  c->cmo_rdbody_from = c->cmo_rdrec_from = c->cmo_pars_is_encrypted = c->cmo_pars_is_encrypted_save = 0;
  c->cmo_pars_control = 0;
  c->cmo_pars_continue_rec = 0;
  c->cmo_qbuffer_anchor = nullptr;
  c->cmo_pars_qbuffer = c->cmo_pars_merge_anchor = c->cmo_pars_rdrec = c->cmo_pars_tknp = nullptr;
  c->cmo_pars_rdrec_raw = c->cmo_pars_rdrec_raw_buff = c->cmo_pars_save_body_rdrec = nullptr;
  c->cmo_pars_qbuff_curpos = c->cmo_pars_qbuff_read_size = c->cmo_pars_body_curpos = 0;
  c->cmo_pars_body_read_size = c->cmo_pars_merge_curpos = c->cmo_pars_merge_read_size = 0;
  c->cmo_pars_rdrec_size = c->cmo_pars_recnum = c->cmo_pars_save_body_recnum = 0;
  c->cmo_pars_save_body_rdrec_size = 0;
  c->cmo_prepayscript_input_save_buff_len = 0;
  c->cmo_instruct_out_fp = nullptr;
  cm_get_cur_cmoerrp(c)->cmoerr_pars_hide_errmsgs = hide_errmsgs;
}

void cm_reader_take_back(CMO *c, const CMO_READER_STATE *state) {
  const CMO_READER_STATE &s = *state;
  ORVELSYS *sysp = &c->cmo_orvelsys;
  cmo_orvelfile_free(c, &c->cmo_pars_orvelfilep);
  cm_free_qbuff(c, &c->cmo_qbuffer_anchor);
  for (char **p : {&c->cmo_pars_merge_anchor, &c->cmo_pars_rdrec, &c->cmo_pars_rdrec_raw_buff,
                   &c->cmo_pars_save_body_rdrec, &c->cmo_pars_fn})
    if (*p) {
      orvelsys_free(*p, 0, sysp, nullptr);
      *p = nullptr;
    }
  c->cmo_pars_fn = s.fn;
  c->cmo_pars_fn_initialized = s.fn_initialized;
  c->cmo_pars_orvelfilep = s.orvelfilep;
  c->cmo_parsing_what = s.parsing_what;
  c->cmo_rdbody_from = s.rdbody_from;
  c->cmo_rdrec_from = s.rdrec_from;
  c->cmo_pars_is_encrypted = s.is_encrypted;
  c->cmo_pars_is_encrypted_save = s.is_encrypted_save;
  c->cmo_pars_control = s.control;
  c->cmo_pars_do_upcase = s.do_upcase;
  c->cmo_pars_continue_rec = s.continue_rec;
  c->cmo_qbuffer_anchor = s.qbuffer_anchor;
  c->cmo_pars_qbuffer = s.qbuffer;
  c->cmo_pars_merge_anchor = s.merge_anchor;
  c->cmo_pars_rdrec = s.rdrec;
  c->cmo_pars_tknp = s.tknp;
  c->cmo_pars_rdrec_raw = s.rdrec_raw;
  c->cmo_pars_rdrec_raw_buff = s.rdrec_raw_buff;
  c->cmo_pars_save_body_rdrec = s.save_body_rdrec;
  c->cmo_pars_qbuff_curpos = s.qbuff_curpos;
  c->cmo_pars_qbuff_read_size = s.qbuff_read_size;
  c->cmo_pars_body_curpos = s.body_curpos;
  c->cmo_pars_body_read_size = s.body_read_size;
  c->cmo_pars_merge_curpos = s.merge_curpos;
  c->cmo_pars_merge_read_size = s.merge_read_size;
  c->cmo_pars_rdrec_size = s.rdrec_size;
  c->cmo_pars_recnum = s.recnum;
  c->cmo_pars_save_body_recnum = s.save_body_recnum;
  c->cmo_pars_save_body_rdrec_size = s.save_body_rdrec_size;
  c->cmo_prepayscript_input_save_buff_len = s.prepay_len;
  c->cmo_current_parse_file_modify_date = s.modify_date;
  c->cmo_instruct_out_fp = s.instruct_fp;
  cm_get_cur_cmoerrp(c)->cmoerr_pars_hide_errmsgs = s.hide_errmsgs;
}

namespace {

// 1: information-only; 0: not, or said to be not.
int scan_info_only(CMO *top) {
  while (cm_rdrec_v3(top, 1, 0, nullptr) == 0) {
    const char *rec = top->cmo_pars_tknp;
    if (rec[0] == '!' && rec[1] == '!')
      continue;
    if (strstr(rec, "NOT_INFO_ONLY"))
      return 0;
    if (strstr(rec, "PORTFOLIO_STRING \"INFO_ONLY\""))
      return 1;
  }
  return 0;
}

}  // namespace

int cm_is_info_only_cdu(CMO *cmop, const char *fn) {
  if (cmo_access(cmop, fn) != 0)
    return 0;
  CMO *top = threads_active(cmop) ? cm_thread_get_thread_top_cmop(cmop) : cmop->cmo_where_is_matriarch;
  if (!top)
    top = cmop;
  ORVELFILE *f = cm_orvelfile_fopen(top, fn, "rb", 65536);
  if (!f)
    return 0;
  CMO_READER_STATE saved;
  cm_reader_put_aside(top, &saved, 1);
  struct Back {
    CMO *c;
    const CMO_READER_STATE &s;
    ~Back() { cm_reader_take_back(c, &s); }
  } back{top, saved};
  cmo_pars_file_start(top, orvelsys_cpymalloc(fn, &top->cmo_orvelsys, nullptr), f, 2, nullptr);
  return scan_info_only(top);
}
