// The current input of a deal and its physical lines: a file read in 64 KiB
// blocks through one queue buffer, an in-memory text, or a merge text read in
// the middle of another input.
#include <cstdio>
#include <cstring>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "deal/cmoutil.h"
#include "parser/cmoread.h"

/* ---------------------------------------------------------------- */
/* Character classes                                                  */
/* ---------------------------------------------------------------- */

void cm_init_fget_chrs(CMO *cmop, unsigned char **loc_table) {
  if (!*loc_table)
    *loc_table = (unsigned char *)orvelsys_sizemalloc_exact(256, &cmop->cmo_orvelsys, nullptr);
  unsigned char *t = *loc_table;
  t[0] = CMO_FGET_PLAIN;
  for (int c = 32; c <= 96; c++)
    t[c] = CMO_FGET_PLAIN;
  for (int c = 124; c <= 126; c++)
    t[c] = CMO_FGET_PLAIN;
  for (int c = 'a'; c <= 'z'; c++)
    t[c] = CMO_FGET_LOWER;
  for (int c : {9, 10, 13, 26})
    t[c] = CMO_FGET_LINECTL;
  t['{'] = CMO_FGET_BRACE;
}

// The control characters of the POSIX locale among the bytes the table
// leaves to a test of their own; the other such bytes (128-255) pass as they
// are, so UTF-8 sequences are kept whatever locale the host runs in.
static inline bool is_posix_cntrl(unsigned char c) {
  return c < 32 || c == 127;
}

/* ---------------------------------------------------------------- */
/* Inputs                                                             */
/* ---------------------------------------------------------------- */

static int checking_level(CMO *cmop) {
  return cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level;
}

// A check of the given level, made only when the checking level reaches it;
// a positive level may return, and the caller goes on.
static void level_check(CMO *cmop, int level, const char *msg) {
  if (checking_level(cmop) >= level)
    cm_errdie_checking(cmop, level, msg);
}

void cm_initialize_rdrec_from_body(CMO *cmop) {
  cmop->cmo_rdrec_from = 0;
  cmop->cmo_pars_fn_initialized = cmop->cmo_pars_fn;
  cmop->cmo_pars_is_encrypted = 0;
  if (cmop->cmo_rdbody_from == 1) {
    cmop->cmo_pars_body_curpos = 0;
    cmop->cmo_pars_qbuffer = cmop->cmo_qbuffer_anchor ? cmop->cmo_qbuffer_anchor->qbuff_buffer : nullptr;
    cmop->cmo_pars_body_read_size = cmop->cmo_pars_qbuffer ? (int)strnlen(cmop->cmo_pars_qbuffer, CMO_QBUFF_SIZE) : 0;
  } else {
    cmop->cmo_pars_body_curpos = CMO_PARS_RDREC_SIZE;
    cmop->cmo_pars_body_read_size = CMO_PARS_RDREC_SIZE;
    if (!cmop->cmo_qbuffer_anchor)
      cmop->cmo_qbuffer_anchor = cm_alloc_qbuff(cmop);
    cmop->cmo_pars_qbuffer = cmop->cmo_qbuffer_anchor->qbuff_buffer;
  }
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  if (cmop->cmo_pars_rdrec_size <= 0) {
    cmop->cmo_pars_rdrec_size = CMO_PARS_RDREC_SIZE;
    cmop->cmo_pars_rdrec = (char *)orvelsys_realloc(cmop->cmo_pars_rdrec, 0, CMO_PARS_RDREC_SIZE + 1, sysp, nullptr);
  }
  if (!cmop->cmo_pars_rdrec)
    cmop->cmo_pars_rdrec = (char *)orvelsys_sizemalloc_exact(cmop->cmo_pars_rdrec_size + 1, sysp, nullptr);
  cmop->cmo_pars_qbuff_curpos = cmop->cmo_pars_body_curpos;
  cmop->cmo_pars_qbuff_read_size = cmop->cmo_pars_body_read_size;
}

void cm_initialize_rdrec_from_merge(CMO *cmop, int save_body_rdrec_flag) {
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  if (!cmop->cmo_pars_merge_anchor || !cmop->cmo_pars_merge_anchor[0]) {
    if (cmop->cmo_pars_merge_anchor)
      orvelsys_free(cmop->cmo_pars_merge_anchor, 0, sysp, nullptr);
    cmop->cmo_pars_merge_anchor = nullptr;
    return;
  }
  cmop->cmo_rdrec_from = 1;
  if (save_body_rdrec_flag == 1 || save_body_rdrec_flag == 2) {
    const char *from = cmop->cmo_pars_rdrec;
    if (save_body_rdrec_flag == 2 && cmop->cmo_pars_tknp)
      from = cmop->cmo_pars_tknp;
    if (cmop->cmo_pars_save_body_rdrec)
      orvelsys_free(cmop->cmo_pars_save_body_rdrec, 0, sysp, nullptr);
    cmop->cmo_pars_save_body_rdrec = orvelsys_cpymalloc(from ? from : "", sysp, nullptr);
    cmop->cmo_pars_save_body_rdrec_size = cmop->cmo_pars_rdrec_size;
    cmop->cmo_pars_save_body_recnum = cmop->cmo_pars_recnum;
    cmop->cmo_pars_recnum = 0;
  }
  cmop->cmo_pars_body_curpos = cmop->cmo_pars_qbuff_curpos;
  cmop->cmo_pars_body_read_size = cmop->cmo_pars_qbuff_read_size;
  cmop->cmo_pars_is_encrypted_save = cmop->cmo_pars_is_encrypted;
  cmop->cmo_pars_is_encrypted = 0;
  cmop->cmo_pars_merge_curpos = 0;
  cmop->cmo_pars_merge_read_size = (int)strlen(cmop->cmo_pars_merge_anchor);
  cmop->cmo_pars_qbuffer = cmop->cmo_pars_merge_anchor;
  cmop->cmo_pars_qbuff_curpos = 0;
  cmop->cmo_pars_qbuff_read_size = cmop->cmo_pars_merge_read_size;
}

void cmo_pars_file_start(CMO *cmop, char *fn, ORVELFILE *orvelfilep, int parsing_what, char **loc_prev_fn) {
  if (loc_prev_fn)
    *loc_prev_fn = cmop->cmo_pars_fn;
  cmop->cmo_pars_fn = fn;
  cmop->cmo_pars_orvelfilep = orvelfilep;
  cmop->cmo_parsing_what = (char)parsing_what;
  cm_initialize_rdrec_from_body(cmop);
  if (!cmop->cmo_pars_rdrec) {
    cmop->cmo_pars_rdrec_size = CMO_PARS_RDREC_SIZE;
    cmop->cmo_pars_rdrec = (char *)orvelsys_sizemalloc_exact(CMO_PARS_RDREC_SIZE + 1, &cmop->cmo_orvelsys, nullptr);
  }
  cmop->cmo_pars_do_upcase = 1;
  cmop->cmo_pars_recnum = 0;
  cmop->cmo_current_parse_file_modify_date = 0;
}

void cm_pars_file_close(CMO *cmop, char *prev_fn) {
  cmop->cmo_pars_fn = prev_fn;
  cmop->cmo_pars_orvelfilep = nullptr;
  cmop->cmo_parsing_what = 0;
}

/* ---------------------------------------------------------------- */
/* File-object wrappers                                               */
/* ---------------------------------------------------------------- */

int64_t cmo_orvelfile_fread(CMO *cmop, ORVELFILE *orvelfilep, char *buffer) {
  if (orvelfilep->orvelfile_compress_flag == 1)
    return orvelsys_lz4_fread(buffer, 1, CMO_QBUFF_SIZE, orvelfilep, orvelfilep->orvelfile_compress_statep,
                              &cmop->cmo_orvelsys, nullptr);
  return (int64_t)orvelfile__fread(buffer, 1, CMO_QBUFF_SIZE, orvelfilep);
}

int cmo_orvelfile_fseek(CMO *, ORVELFILE *orvelfilep, int64_t loc, int mode) {
  return orvelfile__fseek(orvelfilep, loc, mode);
}

int cmo_orvelfile_feof(CMO *, ORVELFILE *orvelfilep) {
  return orvelfile__feof(orvelfilep);
}

int cmo_orvelfile_ferror(CMO *, ORVELFILE *orvelfilep) {
  if (orvelfilep->orvelfile_membuff || !orvelfilep->orvelfile_fp)
    return 0;
  return ferror(orvelfilep->orvelfile_fp);
}

/* ---------------------------------------------------------------- */
/* Refill                                                             */
/* ---------------------------------------------------------------- */

int fill_qbuffer(CMO *cmop, int *loc_curpos, int *loc_read_size) {
  *loc_curpos = 0;
  if (cmop->cmo_rdrec_from == 1) {
    // The merge text ends here: hand back to the input it interrupted.
    cmop->cmo_rdrec_from = 2;
    cmop->cmo_pars_qbuffer = cmop->cmo_qbuffer_anchor ? cmop->cmo_qbuffer_anchor->qbuff_buffer : nullptr;
    cmop->cmo_pars_is_encrypted = cmop->cmo_pars_is_encrypted_save;
    *loc_curpos = cmop->cmo_pars_body_curpos;
    *loc_read_size = cmop->cmo_pars_body_read_size;
    if (cmop->cmo_pars_merge_anchor)
      orvelsys_free(cmop->cmo_pars_merge_anchor, 0, &cmop->cmo_orvelsys, nullptr);
    cmop->cmo_pars_merge_anchor = nullptr;
    cmop->cmo_pars_merge_curpos = 0;
    cmop->cmo_pars_merge_read_size = 0;
    return 1;
  }
  *loc_read_size = 0;
  if (cmop->cmo_rdrec_from != 0)
    return 1;
  if (cmop->cmo_rdbody_from == 1)
    return 1;
  if (!cmop->cmo_pars_orvelfilep) {
    if (cmop->cmo_parsing_what == 6)
      cm_errdie_checking(cmop, -1, "Error while reading script");
    else
      cm_errdie_checking(cmop, 0, "Attempt to read from null file pointer");
    return 1;
  }
  if (!cmop->cmo_qbuffer_anchor)
    cmop->cmo_qbuffer_anchor = cm_alloc_qbuff(cmop);
  cmop->cmo_pars_qbuffer = cmop->cmo_qbuffer_anchor->qbuff_buffer;
  const int64_t n = cmo_orvelfile_fread(cmop, cmop->cmo_pars_orvelfilep, cmop->cmo_pars_qbuffer);
  *loc_read_size = n > 0 ? (int)n : 0;
  return n > 0 ? 0 : 1;
}

/* ---------------------------------------------------------------- */
/* Line splitting                                                     */
/* ---------------------------------------------------------------- */

[[noreturn]] static void line_too_long(CMO *cmop, int max_size) {
  const char *fn = cmop->cmo_pars_fn ? cmop->cmo_pars_fn : "";
  std::string msg(strlen(fn) + 100, '\0');
  snprintf(msg.data(), msg.size(), "%s record %d is too long.  Exceeds max allowed, %d", fn, cmop->cmo_pars_recnum,
           max_size);
  cm_errdie(cmop, 0, nullptr, msg.c_str(), "", "");
  // A fatal error that a trap callback let pass still must not overrun.
  cm_dead_errdie(msg.c_str());
}

// A block of 16 input bytes: how many of them, from its start, are copied
// as they are (no control character among them), and the record flags that
// those bytes set (lower case 1, "{" 2).
static inline int plain_prefix(const unsigned char *p, char *flags) {
#ifdef __SSE2__
  const __m128i v = _mm_loadu_si128((const __m128i *)p);
  const __m128i biased = _mm_xor_si128(v, _mm_set1_epi8((char)0x80));
  // Unsigned byte ranges by signed compares of the biased bytes.
  const __m128i ctl = _mm_or_si128(_mm_cmplt_epi8(biased, _mm_set1_epi8((char)(0x80 + 32 - 256))),
                                   _mm_cmpeq_epi8(v, _mm_set1_epi8(127)));
  const __m128i low =
      _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8((char)(128 - 'a'))), _mm_set1_epi8((char)(-128 + 26)));
  const __m128i brace = _mm_cmpeq_epi8(v, _mm_set1_epi8('{'));
  const unsigned c = (unsigned)_mm_movemask_epi8(ctl);
  const int n = c ? __builtin_ctz(c) : 16;
  const unsigned taken = (1u << n) - 1;
  if ((unsigned)_mm_movemask_epi8(low) & taken)
    *flags |= 1;
  if ((unsigned)_mm_movemask_epi8(brace) & taken)
    *flags |= 2;
  return n;
#else
  int n = 0;
  for (; n < 16; n++) {
    const unsigned char c = p[n];
    if (c < 32 || c == 127)
      break;
    if (c >= 'a' && c <= 'z')
      *flags |= 1;
    else if (c == '{')
      *flags |= 2;
  }
  return n;
#endif
}

// The upper case of the letters a-z among 16 bytes; other bytes as they are.
#ifdef __SSE2__
static inline __m128i upcase16(__m128i v) {
  const __m128i lower =
      _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8((char)(128 - 'a'))), _mm_set1_epi8((char)(-128 + 26)));
  return _mm_sub_epi8(v, _mm_and_si128(lower, _mm_set1_epi8(32)));
}
#endif

// One physical line into buffptr. With Upcase, the letters are put in upper
// case as they are copied and the line as written goes to raw at the same
// offsets, so that the record needs no further pass.
template <bool Upcase>
static int fgets_line(CMO *cmop, char *buffptr, char *raw, int max_size) {
  const unsigned char *cls = cmop->cmo_cmoenvp->cmoenv_fget_chrs;
  int curpos = cmop->cmo_pars_qbuff_curpos;
  int size = cmop->cmo_pars_qbuff_read_size;
  auto write_back = [&] {
    cmop->cmo_pars_qbuff_curpos = curpos;
    cmop->cmo_pars_qbuff_read_size = size;
  };
  auto put = [&](int at, char c) {
    if constexpr (Upcase) {
      raw[at] = c;
      buffptr[at] = c >= 'a' && c <= 'z' ? (char)(c - 32) : c;
    } else {
      buffptr[at] = c;
    }
  };
  if (curpos >= size) {
    const int ended = fill_qbuffer(cmop, &curpos, &size);
    write_back();
    if (ended)
      return -1;
  }
  int n = 0;
  char control = cmop->cmo_pars_control;
  for (;;) {
    if (curpos >= size) {
      cmop->cmo_pars_control = control;
      write_back();
      const int ended = fill_qbuffer(cmop, &curpos, &size);
      write_back();
      if (ended) {
        if (n == 0)
          return -1;
        put(n, 0);
        return n;
      }
    }
    const unsigned char *in = (const unsigned char *)cmop->cmo_pars_qbuffer;
    // Fast part: whole blocks of ordinary bytes, up to the nearer of the
    // buffer's end and the output limit.
    while (curpos + 16 <= size && n + 16 < max_size) {
#ifdef __SSE2__
      if constexpr (Upcase) {
        const __m128i v = _mm_loadu_si128((const __m128i *)(in + curpos));
        _mm_storeu_si128((__m128i *)(raw + n), v);
        _mm_storeu_si128((__m128i *)(buffptr + n), upcase16(v));
      } else {
        memcpy(buffptr + n, in + curpos, 16);
      }
#else
      for (int i = 0; i < 16; i++)
        put(n + i, (char)in[curpos + i]);
#endif
      const int k = plain_prefix(in + curpos, &control);
      n += k;
      curpos += k;
      if (k < 16)
        break;
    }
    if (curpos >= size)
      continue;
    const unsigned char c = in[curpos];
    const unsigned char k = cls[c];
    if (k == CMO_FGET_LINECTL) {
      if (c == '\r') {
        curpos++;
        continue;
      }
      if (c == '\t') {
        if (n >= max_size - 1) {
          write_back();
          line_too_long(cmop, max_size);
        }
        put(n++, ' ');
        curpos++;
        continue;
      }
      // LF or Ctrl-Z: the line ends.
      curpos++;
      if (n == 0) {
        cmop->cmo_pars_recnum++;
        if (cmop->cmo_pars_continue_rec != 0) {
          cmop->cmo_pars_control = control;
          write_back();
          level_check(cmop, 10, "Empty line could not follow continuation sign \"_\" ");
        }
        continue;
      }
      put(n, 0);
      cmop->cmo_pars_control = control;
      write_back();
      return n;
    }
    if (n >= max_size - 1) {
      cmop->cmo_pars_control = control;
      write_back();
      line_too_long(cmop, max_size);
    }
    curpos++;
    switch (k) {
      case CMO_FGET_PLAIN:
        put(n++, (char)c);
        break;
      case CMO_FGET_LOWER:
        put(n++, (char)c);
        control |= 1;
        break;
      case CMO_FGET_BRACE:
        put(n++, (char)c);
        control |= 2;
        break;
      default:
        if (is_posix_cntrl(c)) {
          put(n++, ' ');
          if (checking_level(cmop) >= 1) {
            cmop->cmo_pars_control = control;
            write_back();
            char msg[40];
            snprintf(msg, sizeof msg, "bad char (%d)", (int)(signed char)c);
            cm_errdie_checking(cmop, 1, msg);
          }
        } else {
          put(n++, (char)c);
        }
        break;
    }
  }
}

int cmo_fgets(CMO *cmop, char *buffptr, int max_size) {
  return fgets_line<false>(cmop, buffptr, nullptr, max_size);
}

int cmo_fgets_upcase(CMO *cmop, char *buffptr, char *raw, int max_size) {
  return fgets_line<true>(cmop, buffptr, raw, max_size);
}

int cmo_tranche_incr(CMO *cmop, char *, int) {
  cm_errdie(cmop, 0, nullptr, "not yet supported: nibble-coded deal files", "", "");
  return -1;
}
