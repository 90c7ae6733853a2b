// Logical records: physical lines joined by continuation marks, checked for
// UTF-8, upper-cased with their written copy kept, and the token cursor set.
#include <cstdio>
#include <cstring>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "deal/cmoutil.h"
#include "parser/cmolex.h"
#include "parser/cmoread.h"

static constexpr int CMO_TRANSLATE_LIMIT = 32768;

static int checking_level(CMO *cmop) {
  return cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level;
}

static void level_check(CMO *cmop, int level, const char *msg) {
  if (checking_level(cmop) >= level)
    cm_errdie_checking(cmop, level, msg);
}

static inline bool is_white(char c) {
  return c == ' ' || (c >= 9 && c <= 13);
}

// Cuts trailing white space and control characters (the POSIX classes) from
// the first n bytes of text and gives the length left.
static int trim_end(char *text, int n) {
  while (n > 0 && ((unsigned char)text[n - 1] <= ' ' || text[n - 1] == 127))
    --n;
  text[n] = 0;
  return n;
}

static char *skip_white(char *p) {
  while (is_white(*p))
    p++;
  return p;
}

/* ---------------------------------------------------------------- */
/* Upcasing                                                           */
/* ---------------------------------------------------------------- */

static void upcase_len(char *cptr, size_t n) {
  unsigned char *p = (unsigned char *)cptr;
#ifdef __SSE2__
  for (; n >= 16; n -= 16, p += 16) {
    __m128i v = _mm_loadu_si128((const __m128i *)p);
    const __m128i lower =
        _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8((char)(128 - 'a'))), _mm_set1_epi8((char)(-128 + 26)));
    v = _mm_sub_epi8(v, _mm_and_si128(lower, _mm_set1_epi8(32)));
    _mm_storeu_si128((__m128i *)p, v);
  }
#endif
  for (; n > 0; n--, p++)
    if (*p >= 'a' && *p <= 'z')
      *p = (unsigned char)(*p - 32);
}

void fastupcasestr(char *cptr) {
  upcase_len(cptr, strlen(cptr));
}

const char *cm_pars_rawp(CMO *cmop, const char *p) {
  const char *rec = cmop->cmo_pars_rdrec;
  if (!p || !rec || !cmop->cmo_pars_rdrec_raw || p < rec || p > rec + cmop->cmo_pars_rdrec_size)
    return p;
  return cmop->cmo_pars_rdrec_raw + (p - rec);
}

/* ---------------------------------------------------------------- */
/* One physical line                                                  */
/* ---------------------------------------------------------------- */

// One physical line at recpos of recptr; with raw, upper-cased as it is read
// and kept as written at the same offset of raw.
static int read_line(CMO *cmop, char *recptr, int recpos, char *raw) {
  if (cmop->cmo_pars_recnum++ == 0 && cmop->cmo_pars_fn != cmop->cmo_pars_fn_initialized) {
    // Starting the input may give the deal a new record buffer.
    const bool into_record = recptr == cmop->cmo_pars_rdrec;
    cm_initialize_rdrec_from_body(cmop);
    if (into_record)
      recptr = cmop->cmo_pars_rdrec;
  }
  const int room = cmop->cmo_pars_rdrec_size - recpos;
  const int from = cmop->cmo_rdrec_from;
  const int len = cmop->cmo_pars_is_encrypted == 1 ? cmo_tranche_incr(cmop, recptr + recpos, room)
                   : raw                             ? cmo_fgets_upcase(cmop, recptr + recpos, raw + recpos, room)
                                                     : cmo_fgets(cmop, recptr + recpos, room);
  if (len >= 0) {
    // The text before recpos holds no NUL; a NUL byte in the line ends it.
    const void *nul = memchr(recptr + recpos, 0, (size_t)len);
    const int end = nul ? (int)((const char *)nul - recptr) : recpos + len;
    const int total = trim_end(recptr, end);
    if (raw)
      raw[total] = 0;
    if (cmop->cmo_pars_recnum == 1 && recptr[0] == ':') {
      cmop->cmo_pars_is_encrypted = 1;
      cmop->cmo_pars_is_encrypted_save = 1;
      if (cmop->cmo_parsing_what == 1)
        cmop->cmo_cdi_is_encrypted = 1;
      recptr[0] = '!';
      if (raw)
        raw[0] = '!';
    }
    return total;
  }
  recptr[recpos] = 0;
  if (raw)
    raw[recpos] = 0;
  // Only the end of the file itself says anything about the file; the end
  // of a merge text read in the middle of it does not.
  ORVELFILE *f = cmop->cmo_pars_orvelfilep;
  if (from == 0 && cmop->cmo_rdbody_from == 0 && f) {
    if (cmo_orvelfile_ferror(cmop, f))
      level_check(cmop, -1, "Read error");
    else if (!cmo_orvelfile_feof(cmop, f))
      level_check(cmop, 12, "Read error - EOF is not reached.");
  }
  return -1;
}

int cm_rdrec_from_file(CMO *cmop, char *recptr, int recpos) {
  return read_line(cmop, recptr, recpos, nullptr);
}

/* ---------------------------------------------------------------- */
/* Side outputs                                                       */
/* ---------------------------------------------------------------- */

void cm_save_prepayscript_buff(CMO *cmop) {
  const char *rec = cmop->cmo_pars_rdrec ? cmop->cmo_pars_rdrec : "";
  const int reclen = (int)strlen(rec);
  char *&buff = cmop->cmo_prepayscript_input_save_str;
  const int used = buff ? (int)strlen(buff) : 0;
  const int cap = cmop->cmo_prepayscript_input_save_buff_len;
  if (!buff || used + reclen + 2 >= cap) {
    const int new_cap = cap + reclen + 1000;
    char *nb = (char *)orvelsys_sizemalloc_exact(new_cap + 3, &cmop->cmo_orvelsys, nullptr);
    if (buff) {
      memcpy(nb, buff, (size_t)used);
      orvelsys_free(buff, 0, &cmop->cmo_orvelsys, nullptr);
    }
    buff = nb;
    cmop->cmo_prepayscript_input_save_buff_len = new_cap;
  }
  memcpy(buff + used, rec, (size_t)reclen);
  buff[used + reclen] = '\n';
  buff[used + reclen + 1] = 0;
}

/* ---------------------------------------------------------------- */
/* UTF-8 policy                                                       */
/* ---------------------------------------------------------------- */

static void apply_utf8_policy(CMO *cmop, char *rec) {
  if (!cmop->cmo_disallow_non_utf8 || !orvelsys_codepage_translate(rec, nullptr, 0, nullptr))
    return;
  if ((cmop->cmo_disallow_non_utf8 & 1) &&
      (cmop->cmo_parsing_what == 1 || cmop->cmo_current_parse_file_modify_date > 20220111))
    level_check(cmop, 1, "Invalid UTF8 character in record");
  if (!(cmop->cmo_disallow_non_utf8 & 2))
    return;
  char *tmp = cm_alloc_tmpbuff(cmop);
  struct Give {
    CMO *cmop;
    char **tmp;
    ~Give() { cm_free_tmpbuff(cmop, tmp); }
  } give{cmop, &tmp};
  const char *err = nullptr;
  orvelsys_codepage_translate(rec, tmp, CMO_TRANSLATE_LIMIT, &err);
  if (err) {
    std::string msg = std::string("Error translating non-UTF8 character: ") + err;
    level_check(cmop, 20, msg.c_str());
    return;
  }
  const int n = (int)strnlen(tmp, CMO_TRANSLATE_LIMIT);
  if (n < cmop->cmo_pars_rdrec_size) {
    memcpy(rec, tmp, (size_t)n + 1);
    return;
  }
  char msg[120];
  snprintf(msg, sizeof msg, "Translation of non-UTF8 character requires record length in excess of maximum (%d)",
           cmop->cmo_pars_rdrec_size);
  level_check(cmop, 20, msg);
}

/* ---------------------------------------------------------------- */
/* One logical record                                                 */
/* ---------------------------------------------------------------- */

// Whether expanding the record would call a macro: a "{" directly before a
// macro name.
static bool has_macro_call(const char *rec) {
  return strstr(rec, "{#") != nullptr;
}

// The buffer of the record as written, large enough for the record buffer.
static char *raw_buffer(CMO *cmop) {
  const int64_t need = cmop->cmo_pars_rdrec_size + 1 > CMO_PARS_RDREC_RAW_SIZE ? cmop->cmo_pars_rdrec_size + 1
                                                                               : CMO_PARS_RDREC_RAW_SIZE;
  if (!cmop->cmo_pars_rdrec_raw_buff || need > CMO_PARS_RDREC_RAW_SIZE)
    cmop->cmo_pars_rdrec_raw_buff =
        (char *)orvelsys_realloc(cmop->cmo_pars_rdrec_raw_buff, 0, need, &cmop->cmo_orvelsys, nullptr);
  return cmop->cmo_pars_rdrec_raw_buff;
}

int cm_rdrec_v3(CMO *cmop, int skip_leading_spaces, int expand_macro, QA_CONTEXSEN_SECTION *qa_contsecp) {
  if (!cmop->cmo_pars_rdrec) {
    if (cmop->cmo_pars_rdrec_size <= 0)
      cmop->cmo_pars_rdrec_size = CMO_PARS_RDREC_SIZE;
    cmop->cmo_pars_rdrec =
        (char *)orvelsys_sizemalloc_exact(cmop->cmo_pars_rdrec_size + 1, &cmop->cmo_orvelsys, nullptr);
  }
  char *rec = cmop->cmo_pars_rdrec;
  cmop->cmo_pars_continue_rec = 0;
  cmop->cmo_pars_control = 0;
  int wpos = 0;
  int reclen = 0;
  bool direct_from_file = false;
  // A record of the deal's own input (not a merge text, nor one that a
  // translation or a context section sees before upper case) is put in
  // upper case as it is read, in one pass with the copy of its text.
  const bool one_pass = cmop->cmo_pars_do_upcase == 1 && !cmop->cmo_disallow_non_utf8 && !qa_contsecp &&
                        cmop->cmo_rdrec_from == 0 && cmop->cmo_pars_is_encrypted != 1;
  char *const raw = one_pass ? raw_buffer(cmop) : nullptr;
  for (;;) {
    int last;  // position of the text's last character
    if (cmop->cmo_rdrec_from == 2) {
      cmop->cmo_rdrec_from = 0;
      if (char *saved = cmop->cmo_pars_save_body_rdrec) {
        cmop->cmo_pars_rdrec_size = cmop->cmo_pars_save_body_rdrec_size;
        cmop->cmo_pars_recnum = cmop->cmo_pars_save_body_recnum;
        const int room = cmop->cmo_pars_rdrec_size - wpos;
        int n = (int)strlen(saved);
        if (n > room - 1)
          n = room > 0 ? room - 1 : 0;
        memcpy(rec + wpos, saved, (size_t)n);
        rec[wpos + n] = 0;
        orvelsys_free(saved, 0, &cmop->cmo_orvelsys, nullptr);
        cmop->cmo_pars_save_body_rdrec = nullptr;
        cmop->cmo_pars_save_body_rdrec_size = 0;
        reclen = (int)strlen(rec);
        last = reclen - 1;
        direct_from_file = false;
      } else {
        // Nothing was saved when the merge text started: the interrupted
        // input simply goes on.
        continue;
      }
    } else {
      const int from = cmop->cmo_rdrec_from;
      const int len = read_line(cmop, rec, wpos, raw);
      rec = cmop->cmo_pars_rdrec;
      if (len < 0) {
        // A merge text that ended with its line end: the saved record is
        // due now, not an end of input.
        if (from == 1 && cmop->cmo_rdrec_from == 2)
          continue;
        cmop->cmo_pars_rdrec_raw = nullptr;
        cmop->cmo_pars_tknp = skip_white(rec);
        return 1;
      }
      direct_from_file = from == 0 && cmop->cmo_rdbody_from == 0;
      reclen = len;
      last = len - 1;
    }
    if (last >= 0 && rec[last] == '_' &&
        !(last > 0 && (cmop->cmo_orvel_app_spec == 6 || cmop->cmo_orvel_app_spec == 7))) {
      cmop->cmo_pars_continue_rec = cmop->cmo_pars_continue_rec == -1 ? 0 : 1;
      wpos = last;
      rec[wpos] = 0;
      if (raw)
        raw[wpos] = 0;
      continue;
    }
    break;
  }

  if (qa_contsecp) {
    if (qa_contsecp->qa_contsec_tmpbuff)
      strcpy(qa_contsecp->qa_contsec_tmpbuff, rec);
    qa_contsecp->qa_contsec_ignore_tmpbuff = 0;
  }
  if ((cmop->cmo_pars_control & 2) && expand_macro != 0 && !(rec[0] == '!' && rec[1] == '!') && has_macro_call(rec))
    cm_errdie(cmop, 0, nullptr, "not yet supported: macros", "", "");
  reclen = trim_end(rec, reclen);
  if (raw)
    raw[reclen] = 0;

  if (cmop->cmo_disallow_non_utf8) {
    apply_utf8_policy(cmop, rec);
    reclen = (int)strlen(rec);
  }

  if ((cmop->cmo_pars_control & 1) && cmop->cmo_pars_do_upcase == 1) {
    if (!raw) {
      memcpy(raw_buffer(cmop), rec, (size_t)reclen + 1);
      upcase_len(rec, (size_t)reclen);
    }
    cmop->cmo_pars_rdrec_raw = cmop->cmo_pars_rdrec_raw_buff;
  } else {
    cmop->cmo_pars_rdrec_raw = nullptr;
  }

  cmop->cmo_pars_tknp = skip_leading_spaces == 1 ? skip_white(rec) : rec;

  if (cmop->cmo_prepayscript_input_save_buff_len > 0)
    cm_save_prepayscript_buff(cmop);

  if (cmop->cmo_instruct_out_fp && cmop->cmo_pars_is_encrypted != 1 && !direct_from_file) {
    fprintf(cmop->cmo_instruct_out_fp, "#%4d: %s\n", cmop->cmo_pars_recnum, rec);
    fflush(cmop->cmo_instruct_out_fp);
  }
  return 0;
}

int skip_comment_recs(CMO *cmop) {
  for (;;) {
    const int ended = cm_rdrec_v3(cmop, 1, 3, nullptr);
    const char c = *cmop->cmo_pars_tknp;
    if (c != '!')
      return ended ? 0 : c;
    if (ended)
      cm_errdie(cmop, 0, nullptr, "Unexpected end-of-file", "", "");
  }
}

/* ---------------------------------------------------------------- */
/* One value on the next record                                       */
/* ---------------------------------------------------------------- */

long cm_int_rdrec(CMO *cmop) {
  cm_rdrec_v3(cmop, 1, 3, nullptr);
  return pars_longint(cmop);
}

double cm_dbl_rdrec(CMO *cmop) {
  cm_rdrec_v3(cmop, 1, 3, nullptr);
  return pars_dbl(cmop);
}

long cm_date_rdrec(CMO *cmop) {
  cm_rdrec_v3(cmop, 1, 3, nullptr);
  return pars_date_chk_errlevel(cmop, 0);
}

int cm_true_false_rdrec(CMO *cmop) {
  cm_rdrec_v3(cmop, 1, 3, nullptr);
  return pars_true_false(cmop);
}

int cm_imethod_rdrec(CMO *cmop) {
  cm_rdrec_v3(cmop, 1, 3, nullptr);
  return pars_imethod(cmop);
}

int cm_freq_rdrec(CMO *cmop) {
  cm_rdrec_v3(cmop, 1, 3, nullptr);
  return pars_freq_mos(cmop, 0);
}
