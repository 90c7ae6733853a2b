// Parse errors: the deal's parse-error fields, the console report and the
// jump to the parser's trap; passing a child's parse error to its parent.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unistd.h>

#include "sys/commutil.h"
#include "deal/cmo.h"
#include "deal/cmoutil.h"

static constexpr int REPORT_BUFF = 8000;
static constexpr int CARET_LINE = 120;
static constexpr int EXCERPT_SHIFT_AT = 50;
static constexpr int EXCERPT_SHIFT = 30;
static constexpr int CHOICE_LINE_WIDTH = 77;

static void replace_text(char **loc_text, const char *text) {
  orvelsys_errmsg_free(loc_text, nullptr, nullptr);
  *loc_text = try_cpymalloc(text);
}

// The record up to its first line end, for the parse-error fields.
static char *copy_record(const char *rec) {
  const size_t n = strcspn(rec, "\n\r");
  auto *copy = (char *)orvelsys_sizemalloc_raw((int64_t)n + 1, nullptr, nullptr);
  if (!copy)
    return ORVEL_OUT_OF_MEMORY_MSG;
  memcpy(copy, rec, n);
  copy[n] = 0;
  return copy;
}

static void append_choices(std::string &report, const char *const *namelist) {
  report += "\nCorrect choices would be:\n";
  int w = 0;
  for (const char *const *np = namelist; *np; np++) {
    const int n = (int)strlen(*np);
    std::string piece;
    if (n + w <= CHOICE_LINE_WIDTH) {
      w += n + 2;
    } else {
      piece += '\n';
      w = n + 2;
    }
    // The list is bounded by the end of the report buffer.
    if (report.size() + piece.size() + n + 2 + 4 >= (size_t)REPORT_BUFF) {
      report += "...\n";
      return;
    }
    report += piece;
    report += *np;
    report += np[1] ? ", " : "\n";
  }
}

static std::string bounded(const char *fmt, const char *a, const char *b = nullptr) {
  char buff[REPORT_BUFF];
  snprintf(buff, sizeof buff, fmt, a, b);
  return buff;
}

void pars_errdie_msg(CMO *cmop, const char *const *namelist, const char *errmsg1, const char *errmsg2,
                     const char *errmsg3) {
  const char *t1 = errmsg1 ? errmsg1 : "";
  const char *t2 = errmsg2 ? errmsg2 : "";
  const char *t3 = errmsg3 ? errmsg3 : "";
  const bool in_file = cmop->cmo_pars_fn != nullptr;

  cmop->cmo_pars_reccol = cm_get_pars_reccol(cmop);
  switch (cmop->cmo_parsing_what) {
    case 3:
      cmop->cmo_pars_errwhen = 4;
      break;
    case 2:
      cmop->cmo_pars_errwhen = 3;
      break;
    case 6:
      cmop->cmo_pars_errwhen = 7;
      break;
    default:
      cmop->cmo_pars_errwhen = 2;
  }
  // The texts may be the very fields being replaced: copy before releasing.
  char *c1 = try_cpymalloc(t1), *c2 = try_cpymalloc(t2), *c3 = try_cpymalloc(t3);
  orvelsys_errmsg_free(&cmop->cmo_pars_errmsg1, nullptr, nullptr);
  orvelsys_errmsg_free(&cmop->cmo_pars_errmsg2, nullptr, nullptr);
  orvelsys_errmsg_free(&cmop->cmo_pars_errmsg3, nullptr, nullptr);
  cmop->cmo_pars_errmsg1 = c1;
  cmop->cmo_pars_errmsg2 = c2;
  cmop->cmo_pars_errmsg3 = c3;

  orvelsys_errmsg_free(&cmop->cmo_pars_errrec, nullptr, nullptr);
  const bool has_record = cmop->cmo_pars_tknp && cmop->cmo_pars_rdrec && !cmop->cmo_pars_is_encrypted;
  cmop->cmo_pars_errrec = has_record ? copy_record(cmop->cmo_pars_rdrec) : try_cpymalloc("");

  if (cm_get_cur_cmoerrp(cmop)->cmoerr_pars_hide_errmsgs)
    return;

  std::string report;
  if (in_file) {
    const char *place = cmop->cmo_rdrec_from    ? "your MERGE memory area "
                        : cmop->cmo_rdbody_from ? "your BODY memory area "
                                                : cmop->cmo_pars_fn;
    char rectext[32] = " ";
    if (cmop->cmo_pars_recnum > 0)
      snprintf(rectext, sizeof rectext, "record #%d", cmop->cmo_pars_recnum);
    report += bounded("\n\n***\n*** CMO DESCRIPTION ERROR:   (%s in %s )\n", rectext, place);
  } else {
    report += "\n\n***PARSING ERROR:";
  }

  if (has_record) {
    char caret[CARET_LINE + 1];
    memset(caret, ' ', CARET_LINE);
    caret[CARET_LINE] = 0;
    // A cursor in a text the parser built (not in the record) marks no column.
    const uintptr_t at = (uintptr_t)cmop->cmo_pars_tknp, rec_at = (uintptr_t)cmop->cmo_pars_rdrec;
    long pos = at >= rec_at && at - rec_at <= strlen(cmop->cmo_pars_rdrec) ? (long)(at - rec_at) : -1;
    long offset = 0;
    while (pos > EXCERPT_SHIFT_AT) {
      offset += EXCERPT_SHIFT;
      pos -= EXCERPT_SHIFT;
    }
    if (pos >= 0 && pos < CARET_LINE) {
      caret[pos] = '^';
      caret[pos + 1] = 0;
    }
    // The excerpt shows the stored record, which stops at the line end.
    const char *rec = cmop->cmo_pars_errrec != ORVEL_OUT_OF_MEMORY_MSG ? cmop->cmo_pars_errrec : "";
    const char *from = (size_t)offset <= strlen(rec) ? rec + offset : "";
    char excerpt[80];
    snprintf(excerpt, sizeof excerpt, "%-75.75s", from);
    if (in_file) {
      report += "\n\n";
      report += excerpt;
      for (int i = 0; i < 3; i++) {
        report += '\n';
        report += caret;
      }
      report += '\n';
    } else {
      report += '\n';
      report += excerpt;
      report += '\n';
      report += caret;
    }
  }

  const char *m1 = cmop->cmo_pars_errmsg1, *m2 = cmop->cmo_pars_errmsg2, *m3 = cmop->cmo_pars_errmsg3;
  const char *sep = in_file ? "\n" : "  ";
  for (const char *part : {"\n", m1, sep, m2, sep, m3, "\n"})
    report += part;

  if (namelist)
    append_choices(report, namelist);

  fwrite(report.data(), 1, report.size(), stdout);
  fflush(stdout);

  if (in_file) {
    cm_deal_close(cmop);
    // Only someone at a terminal can answer; a pipe or a file may never end.
    if (isatty(fileno(stdin))) {
      fputs("\n               Push <Return> ... ", stdout);
      fflush(stdout);
      for (int c = getchar(); c != EOF && c != '\n'; c = getchar()) {
      }
    }
  }
}

void cm_pars_errdie(CMO *cmop, int errlevel, const char *const *namelist, const char *errmsg1, const char *errmsg2,
                    const char *errmsg3) {
  pars_errdie_msg(cmop, namelist, errmsg1, errmsg2, errmsg3);
  if (errlevel == -1)
    cmop->cmo_pars_errwhen = 6;
  CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  const char *m1 = cmop->cmo_pars_errmsg1 ? cmop->cmo_pars_errmsg1 : "";
  snprintf(errp->cmoerr_errbuff, sizeof errp->cmoerr_errbuff, "%s", m1);
  cm_thread_set_cmoth_ctrl_errmsg(cmop, 1);
  CMO_LONGJMP(cmop, CMO_JUMP_PARSE);
}

void pass_pars_errdie(CMO *cmop, CMO *child_cmop, int free_child, int jump) {
  cmop->cmo_pars_recnum = child_cmop->cmo_pars_recnum;
  cmop->cmo_pars_reccol = child_cmop->cmo_pars_reccol;
  cmop->cmo_pars_errwhen = child_cmop->cmo_pars_errwhen;
  char **mine[] = {&cmop->cmo_pars_errmsg1, &cmop->cmo_pars_errmsg2, &cmop->cmo_pars_errmsg3, &cmop->cmo_pars_errrec};
  const char *theirs[] = {child_cmop->cmo_pars_errmsg1, child_cmop->cmo_pars_errmsg2, child_cmop->cmo_pars_errmsg3,
                          child_cmop->cmo_pars_errrec};
  for (int i = 0; i < 4; i++)
    replace_text(mine[i], theirs[i] ? theirs[i] : "");
  if (child_cmop->cmo_pars_fn) {
    if (cmop->cmo_pars_cdi_fn)
      orvelsys_errmsg_free(&cmop->cmo_pars_cdi_fn, nullptr, nullptr);
    char *copy = try_cpymalloc(child_cmop->cmo_pars_fn);
    cmop->cmo_pars_cdi_fn = copy == ORVEL_OUT_OF_MEMORY_MSG ? nullptr : copy;
    cmop->cmo_pars_fn = cmop->cmo_pars_cdi_fn;
  } else {
    cmop->cmo_pars_fn_initialized = nullptr;
    cmop->cmo_pars_fn = nullptr;
  }
  cm_setup_cmoerr_errinfo(cmop);
  if (free_child)
    cm_free_pi_cmop(cmop, child_cmop, 1);
  if (!jump)
    return;
  if (!cmop->cmo_pars_errmsg1)
    cmop->cmo_pars_errmsg1 = try_cpymalloc("PASS_PARS_ERRDIE: Internal error cmop->cmo_pars_errmsg1 is NULL ");
  CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  snprintf(errp->cmoerr_errbuff, sizeof errp->cmoerr_errbuff, "%s", cmop->cmo_pars_errmsg1);
  CMO_LONGJMP(cmop, CMO_JUMP_PARSE);
}
