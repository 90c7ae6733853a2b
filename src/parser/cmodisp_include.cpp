// INCLUDE records, the slots of parse states that other texts are read in,
// and the control-number records of deal files.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "parser/cmolex.h"

namespace {

const char *const include_what_list[] = {"MAYBE_FILE", "FILE", "STANDARD", nullptr};
const char *const include_standard_list[] = {"HYPERAM", nullptr};

// The hyper-amortization text, as deal files include it.
const char *const include_standard_info[] = {
    "!\n"
    " define STANDARDIZE HYPERAM_NO_EXCESSINT DYNAMIC #HyperNoExint = 0\n"
    " define #HyperWAC = 0\n"
    " define #__HyperTerm = 0\n"
    "!\n"
    " define PHASE \"NORM\" \"HYPER\" \"EXINT\"\n"
    " define PHASE BALANCE_AS_INTEREST \"EXINT\"\n"
    "!\n"
    " define DYNAMIC STICKY #__ToARD = LOAN(\"AGE\") - #__HyperTerm\n"
    "!\n"
    " define PHASEVAL \"NORM\" #__EndBalNorm = LOAN(\"CURBAL\")\n"
    " define PHASEVAL \"NORM\" #__NormWAC    = LOAN(\"GROSSRATE\")\n"
    " define PHASEVAL \"NORM\" #__NormCurpmt = _\n"
    "     if ( #__ToARD < 0 ) then LOAN(\"SCHAM_CURPMT\") else #__NormCurpmt\n"
    "!\n"
    " define PHASE TRANSFER from \"NORM\"  to \"HYPER\" = _\n"
    "               if ( #__ToARD >= 0 ) then #__EndBalNorm else 0\n"
    "!\n"
    " define DYNAMIC STICKY #__HyperWAC =   _\n"
    "      if ( #__ToARD <= 0 ) then 0 else _\n"
    "      if ( #HyperNoExint ) then #__NormWAC else _\n"
    "      #HyperWAC\n"
    " define DYNAMIC STICKY #__LoanNOI =    _\n"
    "      LOAN(\"NOI\")/12 /LOAN(\"PREV_SURV_FACTOR\")\n"
    " define DYNAMIC STICKY #__HyperCurpmt = _\n"
    "      if ( #__ToARD <= 0 ) then 0 else MAX(#__NormCurpmt, #__LoanNOI)\n"
    "!\n"
    " define PHASEVAL \"HYPER\" #__NewExint = _\n"
    "      if ( #__ToARD <= 0 ) then 0 else _\n"
    "         (LOAN(\"OPTINT\")+LOAN(\"SERVAMT\")) * (LOAN(\"GROSSRATE\") - #__NormWAC) / LOAN(\"GROSSRATE\")\n"
    " define PHASEVAL \"HYPER\" #__TransfExint = _\n"
    "      MIN( #__NewExint, LOAN(\"CURBAL\") )\n"
    " define PHASEVAL \"HYPER\" #__ExcessNOI = _\n"
    "      if ( #__ToARD <= 0 ) then 0 else  _\n"
    "         MAX( 0, #__LoanNOI - LOAN(\"SCHAM_CURPMT\") )\n"
    "!\n"
    " define PHASE TRANSFER from \"HYPER\" to \"EXINT\" = #__NewExint\n"
    "!\n"
    " define DYNAMIC STICKY #__ExintCurpmt = _\n"
    "      if ( #__ToARD <= 0 ) then 0 else #__ExcessNOI\n"
    "!\n"
    " define PHASEVAL \"EXINT\" #LoanExintNew  = LOAN(\"INT\") + #__NewExint\n"
    " define PHASEVAL \"EXINT\" #LoanExintPmt  = LOAN(\"INT\") + LOAN(\"PRINC\") + (#__NewExint-#__TransfExint)\n"
    " define PHASEVAL \"EXINT\" #LoanExintBal  = LOAN(\"CURBAL\") + #__TransfExint\n"
    "!\n"};

// Longest name part a deal text may give a file.
constexpr size_t MAX_NAME_PART = 255;

[[noreturn]] void die_name(CMO *cmop, const char *fmt, const char *a, const char *b = "") {
  char msg[CMOERR_ERRBUFF_SIZE];
  snprintf(msg, sizeof msg, fmt, a, b);
  cm_errdie(cmop, 0, nullptr, msg, "", "");
  abort();  // level 0 never returns
}

std::string with_slash(const char *dir) {
  std::string d = dir ? dir : "";
  if (!d.empty() && d.back() != '/')
    d += '/';
  return d;
}

// The file an INCLUDE name stands for. Names come from deal texts: they may
// point into a deal directory and its subdirectories, nowhere else.
std::string resolve_include_name(CMO *cmop, const std::string &n) {
  const char *nc = n.c_str();
  size_t cut = n.rfind('/');
  if (cut == std::string::npos)
    cut = n.rfind(':');
  const std::string d = cut == std::string::npos ? std::string() : n.substr(0, cut + 1);
  const std::string file = n.substr(d.size());
  if (d.empty()) {
    if (!cm_safe_file_name_part(file.c_str()))
      die_name(cmop, "Can't open include file \"%s\"", nc);
    return cmop->cmo_prefix_cdiname ? with_slash(cmop->cmo_prefix_cdiname) + n : n;
  }
  const char *base;
  size_t pos;
  if (d.compare(0, 7, "CDIPATH") == 0) {
    base = cmop->cmo_prefix_cdiname;
    pos = 7;
  } else if (d.compare(0, 7, "CDUPATH") == 0) {
    base = cmop->cmo_prefix_cduname;
    pos = 7;
  } else {
    die_name(cmop, "Can't open include file \"%s\"", nc);
  }
  std::string subs;
  while (pos < d.size() && d[pos] == '[') {
    const size_t close = d.find(']', pos);
    if (close == std::string::npos)
      die_name(cmop, "closing ']' expected in %s", nc);
    if (close == pos + 1)
      die_name(cmop, "empty subdir not allowed in %s", nc);
    std::string sub = d.substr(pos + 1, close - pos - 1);
    if (!cm_safe_file_name_part(sub.c_str()))
      die_name(cmop, "Can't open include file \"%s\"", nc);
    if (!subs.empty())
      subs += '/';
    subs += sub;
    pos = close + 1;
  }
  if (pos >= d.size() || d[pos] != ':')
    die_name(cmop, "path closing ':' expected in %s", nc);
  if (pos + 1 != d.size())
    die_name(cmop, "unexpected info after closing ':' in %s", nc);
  if (!base || !*base || !cm_safe_file_name_part(file.c_str()))
    die_name(cmop, "Can't open include file \"%s\"", nc);
  std::string dir = with_slash(base);
  if (!subs.empty()) {
    for (char &c : subs)
      c = (char)tolower((unsigned char)c);
    dir += subs + '/';
  }
  return dir + file;
}

// Whether the file a name reaches, links followed, lies in a deal-file
// directory; a name that reaches nothing is left for the open to report.
bool inside_deal_dirs(CMO *cmop, const std::string &name) {
  char real[PATH_MAX];
  if (!orvel_realpath(name.c_str(), real))
    return true;
  const char *cdi = cmop->cmo_prefix_cdiname;
  for (const char *dir : {cdi && *cdi ? cdi : ".", (const char *)cmop->cmo_prefix_cduname}) {
    char base[PATH_MAX];
    if (!dir || !*dir || !orvel_realpath(dir, base))
      continue;
    const size_t n = strlen(base);
    if (strncmp(real, base, n) == 0 && (real[n] == '/' || base[n - 1] == '/'))
      return true;
  }
  return false;
}

// Control numbers that an included file must not take over.
constexpr unsigned long ALL_ONES = ~0ul;

}  // namespace

int cm_safe_file_name_part(const char *name) {
  if (!name || !*name || strlen(name) > MAX_NAME_PART)
    return 0;
  if (strchr(name, '/') || strchr(name, '\\') || strchr(name, ':') || strstr(name, ".."))
    return 0;
  return 1;
}

int cm_parser_open_slot(CMO *cmop, const char *pars_fn, int max_rec_size,
                        int (*errdie_fcn)(void *userp, int errlevel, const char *message)) {
  if (!cmop->cmo_pfilep)
    cmop->cmo_pfilep = (PFILE *)orvelsys_sizemalloc_exact(sizeof(PFILE) * CMO_MAX_PFILE_NUMBER, &cmop->cmo_orvelsys, nullptr);
  const int slot = cm_get_open_pfile(cmop);
  if (slot < 0)
    return -1;
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  char *fn = nullptr;
  ORVELFILE *filep = nullptr;
  if (pars_fn) {
    fn = orvelsys_cpymalloc(pars_fn, sysp, nullptr);
    filep = cm_orvelfile_fopen(cmop, pars_fn, "rb", 65536);
    if (!filep) {
      cm_drop(cmop, fn);
      return -2;
    }
  }
  if (max_rec_size < 1)
    max_rec_size = CMO_PARS_RDREC_SIZE;
  PFILE *pf = &cmop->cmo_pfilep[slot];
  memset((void *)pf, 0, sizeof *pf);
  pf->pf_in_use = 1;
  pf->pf_rdrec_size = max_rec_size;
  pf->pf_rdrec = (char *)orvelsys_sizemalloc_exact(max_rec_size + 1, sysp, nullptr);
  pf->pf_fn = fn;
  pf->pf_orvelfilep = filep;
  pf->pf_qbuffer_anchor = (CMO_QBUFF *)orvelsys_sizemalloc_exact(sizeof(CMO_QBUFF), sysp, nullptr);
  pf->pf_qbuffer = pf->pf_qbuffer_anchor->qbuff_buffer;
  pf->pf_qbuff_read_size = CMO_QBUFF_SIZE;
  pf->pf_qbuff_curpos = CMO_QBUFF_SIZE;
  pf->pf_errdie_fcn = errdie_fcn;
  pf->pf_do_upcase = 1;
  pf->pf_hide_errmsgs = errdie_fcn != nullptr;
  return slot;
}

void cm_parser_close_slot(CMO *cmop, int pfile_id) {
  if (!cmop->cmo_pfilep)
    return;
  for (int i = 0; i < CMO_MAX_PFILE_NUMBER; i++) {
    PFILE *pf = &cmop->cmo_pfilep[i];
    if ((pfile_id < 0 || pfile_id == i) && pf->pf_in_use) {
      cm_drop(cmop, pf->pf_rdrec);
      cm_free_qbuff(cmop, &pf->pf_qbuffer_anchor);
      pf->pf_qbuffer = nullptr;
      cm_drop(cmop, pf->pf_merge_anchor);
      if (pf->pf_in_use == 1) {
        cm_drop(cmop, pf->pf_fn);
        cmo_orvelfile_free(cmop, &pf->pf_orvelfilep);
      } else {
        pf->pf_fn = nullptr;
        pf->pf_orvelfilep = nullptr;
      }
      pf->pf_errdie_fcn = nullptr;
      pf->pf_in_use = 0;
    }
    if (pfile_id == i)
      return;
  }
  cm_drop(cmop, cmop->cmo_pfilep);
}

void cm_pars_include(CMO *cmop, int parsing_what) {
  switch (pars_ith_name_from_list2(cmop, include_what_list, 3, 0, 0, 1)) {
  case 0:
    cm_pars_include_file(cmop, parsing_what, 1);
    break;
  case 2:
    cm_pars_include_standard(cmop);
    break;
  default:
    cm_pars_include_file(cmop, parsing_what, 0);
    break;
  }
}

void cm_pars_include_file(CMO *cmop, int parsing_what, int missing_ok) {
  char *quoted = pars_string2(cmop, '"');
  // The name as written; records reach here upper-cased.
  std::string n = cm_pars_rawp(cmop, cmop->cmo_pars_tknp - strlen(quoted) - 1);
  n.resize(strlen(quoted));
  cm_drop(cmop, quoted);
  const std::string name = resolve_include_name(cmop, n);
  // Checked before the open: nothing of a refused file is read or shown.
  if (!inside_deal_dirs(cmop, name))
    die_name(cmop, "Include file \"%s\" lies outside the deal-file directories", name.c_str());

  PFILE *saved = cm_save_pars_status(cmop, nullptr);
  const int slot = cm_parser_open_slot(cmop, name.c_str(), CMO_PARS_RDREC_SIZE, nullptr);
  if (slot == -2 && missing_ok) {
    cm_restore_pars_status(cmop, saved, 1);
    return;
  }
  if (slot == -1)
    cm_errdie(cmop, 0, nullptr, "OPEN_FILE_LIMIT_EXCEEDED, too many include files", "", "");
  if (slot < 0)
    die_name(cmop, "Can't open include file \"%s\"", name.c_str());
  PFILE *pf = &cmop->cmo_pfilep[slot];
  CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  pf->pf_hide_errmsgs = errp ? errp->cmoerr_pars_hide_errmsgs : 0;
  pf->pf_parsing_what = cmop->cmo_parsing_what;
  char *prev_fn = cmop->cmo_pars_fn;
  unsigned long &cdi_ctrlno = cmop->cmo_xinfo.xi_cdi_ctrlno;
  unsigned long &cdu_ctrlno = cmop->cmo_current_cdu_ctrlno;
  const bool hold_cdi = cdi_ctrlno == 0, hold_cdu = cdu_ctrlno == 0;
  // Whatever way the included file ends, the including text reads on.
  struct Back {
    CMO *c;
    int slot;
    PFILE *saved;
    char *prev_fn;
    bool hold_cdi, hold_cdu;
    ~Back() {
      if (hold_cdi && c->cmo_xinfo.xi_cdi_ctrlno == ALL_ONES)
        c->cmo_xinfo.xi_cdi_ctrlno = 0;
      if (hold_cdu && c->cmo_current_cdu_ctrlno == ALL_ONES)
        c->cmo_current_cdu_ctrlno = 0;
      // The slot's buffers are the reader's now; they go back with it.
      PFILE *pf = &c->cmo_pfilep[slot];
      pf->pf_rdrec = c->cmo_pars_rdrec;
      pf->pf_qbuffer_anchor = c->cmo_qbuffer_anchor;
      pf->pf_merge_anchor = c->cmo_pars_merge_anchor;
      c->cmo_pars_rdrec = nullptr;
      c->cmo_qbuffer_anchor = nullptr;
      c->cmo_pars_merge_anchor = nullptr;
      c->cmo_pars_qbuffer = nullptr;
      cm_parser_close_slot(c, slot);
      cm_restore_pars_status(c, saved, 1);
      c->cmo_pars_fn = c->cmo_pars_fn_initialized = prev_fn;
    }
  } back{cmop, slot, saved, prev_fn, hold_cdi, hold_cdu};
  if (hold_cdi)
    cdi_ctrlno = ALL_ONES;
  if (hold_cdu)
    cdu_ctrlno = ALL_ONES;
  cm_restore_pars_status(cmop, pf, 0);
  cmop->cmo_pars_fn = cmop->cmo_pars_fn_initialized = pf->pf_fn;
  cm_pars_cdiu_events(cmop, parsing_what, 1);
}

void cm_pars_include_standard(CMO *cmop) {
  if (cmop->cmo_rdrec_from == 1)
    cm_errdie(cmop, 0, nullptr, "Can't use \"INCLUDE STANDARD ...\" inside \"merge into cdi\"", "", "");
  const int i = pars_ith_name_from_list2(cmop, include_standard_list, 1, 1, 1, -1);
  if (i < 0)
    return;
  cmop->cmo_include_standard_flags[i] = 1;
  cm_rdrec_v3(cmop, 1, 3, nullptr);
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  cm_drop(cmop, cmop->cmo_pars_merge_anchor);
  cmop->cmo_pars_merge_anchor = orvelsys_cpymalloc(include_standard_info[i], sysp, nullptr);
  cm_initialize_rdrec_from_merge(cmop, 1);
}

void cm_pars_cdiu_ctrlno(CMO *cmop) {
  const int what = cmop->cmo_parsing_what;
  if (what == 1 && cmop->cmo_pars_recnum > 5) {
    CMOERR *errp = cm_get_cur_cmoerrp(cmop);
    if (errp->cmoerr_error_checking_level >= 1) {
      snprintf(errp->cmoerr_errbuff, sizeof errp->cmoerr_errbuff, "CTRLNO record must be the first %d record of a file",
               5);
      cm_errdie_checking(cmop, 1, errp->cmoerr_errbuff);
    }
    return;
  }
  if (what != 1 && what != 2)
    return;
  cmop->cmo_pars_tknp = cmop->cmo_pars_rdrec;
  CTRLNO_INFO info{};
  const unsigned long ctrlno = parse_orvel_file_ctrlno_record(cmop->cmo_pars_rdrec, &info);
  if (what == 1 && cmop->cmo_xinfo.xi_cdi_ctrlno == 0) {
    cmop->cmo_xinfo.xi_cdi_ctrlno = ctrlno;
    if (ctrlno) {
      cmop->cmo_cdi_approx_create_date = info.ctrlno_approx_create_date;
      cmop->cmo_cdi_create_date = info.ctrlno_create_date;
      cmop->cmo_cdi_modify_date = info.ctrlno_modify_date;
    }
  }
  if (what == 2 && cmop->cmo_current_cdu_ctrlno == 0) {
    cmop->cmo_current_cdu_ctrlno = ctrlno;
    if (cmop->cmo_current_cdu_date == cmop->cmo_latest_cdu_date && cmop->cmo_latest_cda_date < cmop->cmo_current_cdu_date)
      cmop->cmo_xinfo.xi_latest_cdu_ctrlno = ctrlno;
    if (ctrlno)
      cmop->cmo_current_cdu_modify_date = info.ctrlno_modify_date;
  }
  if (ctrlno)
    cmop->cmo_current_parse_file_modify_date = info.ctrlno_modify_date;
  // The record is read whole.
  cmop->cmo_pars_tknp += strlen(cmop->cmo_pars_tknp);
}
