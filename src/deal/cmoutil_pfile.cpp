// The reader's parse states put aside while another text is read, the
// standardized-variables string, the switch of an interface record to
// another deal, and small questions about a deal.
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "deal/cmofree_int.h"
#include "deal/cmoutil.h"

/* ---- parse-state stack ---- */

int cm_get_open_pfile(CMO *cmop) {
  if (!cmop->cmo_pfilep)
    return 0;
  for (int i = 0; i < CMO_MAX_PFILE_NUMBER; i++)
    if (!cmop->cmo_pfilep[i].pf_in_use)
      return i;
  return -1;
}

static PFILE *take_free_slot(CMO *cmop) {
  if (!cmop->cmo_pfilep)
    cmop->cmo_pfilep = orvelsys_alloc_n<PFILE>(CMO_MAX_PFILE_NUMBER, sys_of(cmop));
  const int i = cm_get_open_pfile(cmop);
  if (i < 0)
    cm_errdie(cmop, 0, nullptr, "CMO_MAX_PFILE_NUMBER exceeded", "", "");
  PFILE *pf = &cmop->cmo_pfilep[i];
  pf->pf_in_use = 2;
  pf->pf_fn = cmop->cmo_pars_fn;
  pf->pf_orvelfilep = cmop->cmo_pars_orvelfilep;
  pf->pf_errdie_fcn = nullptr;
  pf->pf_rdrec = nullptr;
  pf->pf_qbuffer_anchor = nullptr;
  pf->pf_merge_anchor = nullptr;
  pf->pf_qbuffer = nullptr;
  return pf;
}

PFILE *cm_save_pars_status(CMO *cmop, PFILE *pf) {
  if (!pf)
    pf = take_free_slot(cmop);
  CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  pf->pf_do_upcase = cmop->cmo_pars_do_upcase;
  pf->pf_rdbody_from = cmop->cmo_rdbody_from;
  pf->pf_rdrec_from = cmop->cmo_rdrec_from;
  pf->pf_hide_errmsgs = errp ? errp->cmoerr_pars_hide_errmsgs : 0;
  pf->pf_is_encrypted = cmop->cmo_pars_is_encrypted;
  pf->pf_parsing_what = cmop->cmo_parsing_what;
  pf->pf_current_parse_file_modify_date = cmop->cmo_current_parse_file_modify_date;
  pf->pf_recnum = cmop->cmo_pars_recnum;
  pf->pf_rdrec_size = cmop->cmo_pars_rdrec_size;
  // The slot takes the reader's buffers over; what it held before goes.
  free_ptr(cmop, &pf->pf_rdrec);
  cm_free_qbuff(cmop, &pf->pf_qbuffer_anchor);
  free_ptr(cmop, &pf->pf_merge_anchor);
  pf->pf_rdrec = cmop->cmo_pars_rdrec;
  pf->pf_qbuffer_anchor = cmop->cmo_qbuffer_anchor;
  pf->pf_merge_anchor = cmop->cmo_pars_merge_anchor;
  pf->pf_qbuffer = cmop->cmo_pars_qbuffer;
  cmop->cmo_pars_rdrec = nullptr;
  cmop->cmo_qbuffer_anchor = nullptr;
  cmop->cmo_pars_merge_anchor = nullptr;
  cmop->cmo_pars_qbuffer = nullptr;
  pf->pf_qbuff_curpos = cmop->cmo_pars_qbuff_curpos;
  pf->pf_qbuff_read_size = cmop->cmo_pars_qbuff_read_size;
  pf->pf_tknp = cmop->cmo_pars_tknp;
  return pf;
}

void cm_restore_pars_status(CMO *cmop, PFILE *pf, int free_pfilep) {
  CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  cmop->cmo_pars_do_upcase = (char)pf->pf_do_upcase;
  cmop->cmo_rdbody_from = (char)pf->pf_rdbody_from;
  cmop->cmo_rdrec_from = (char)pf->pf_rdrec_from;
  if (errp)
    errp->cmoerr_pars_hide_errmsgs = pf->pf_hide_errmsgs;
  cmop->cmo_pars_is_encrypted = (char)pf->pf_is_encrypted;
  cmop->cmo_parsing_what = (char)pf->pf_parsing_what;
  cmop->cmo_current_parse_file_modify_date = pf->pf_current_parse_file_modify_date;
  cmop->cmo_pars_recnum = pf->pf_recnum;
  cmop->cmo_pars_rdrec_size = pf->pf_rdrec_size;
  free_ptr(cmop, &cmop->cmo_pars_rdrec);
  cm_free_qbuff(cmop, &cmop->cmo_qbuffer_anchor);
  free_ptr(cmop, &cmop->cmo_pars_merge_anchor);
  cmop->cmo_pars_rdrec = pf->pf_rdrec;
  cmop->cmo_qbuffer_anchor = pf->pf_qbuffer_anchor;
  cmop->cmo_pars_merge_anchor = pf->pf_merge_anchor;
  pf->pf_rdrec = nullptr;
  pf->pf_qbuffer_anchor = nullptr;
  pf->pf_merge_anchor = nullptr;
  cmop->cmo_pars_qbuffer = pf->pf_qbuffer;
  pf->pf_qbuffer = nullptr;
  cmop->cmo_pars_qbuff_curpos = pf->pf_qbuff_curpos;
  cmop->cmo_pars_qbuff_read_size = pf->pf_qbuff_read_size;
  cmop->cmo_pars_tknp = pf->pf_tknp;
  cmop->cmo_pars_fn = pf->pf_fn;
  cmop->cmo_pars_fn_initialized = pf->pf_fn;
  cmop->cmo_pars_orvelfilep = pf->pf_orvelfilep;
  cmop->cmo_ocmoparser_errdie = pf->pf_errdie_fcn;
  if (free_pfilep) {
    pf->pf_fn = nullptr;
    pf->pf_orvelfilep = nullptr;
    pf->pf_errdie_fcn = nullptr;
    pf->pf_in_use = 0;
  }
}

/* ---- standardized-variables string ---- */

/* Stand-ins for the deal-formula services the string needs, until the
   formula code for standardized variables lands. */
static std::string write_expr(CMO *cmop, const char *) {
  cm_errdie(cmop, 0, nullptr, "not yet supported: standardized-variables string", "", "");
  return {};
}
static double eval_stdvar(CMO *cmop, int) {
  cm_errdie(cmop, 0, nullptr, "not yet supported: standardized-variables string", "", "");
  return 0;
}

static bool goes_in_string(const STANDARDVAR *sv) {
  const int a = sv->standardvar_accept_override;
  return (a == 2 && sv->standardvar_active_expr) || (a != 0 && a != 2 && a != 3);
}

static double stdvar_value(CMO *cmop, const STANDARDVAR *sv) {
  if (sv->standardvar_accept_override != 2)
    return eval_stdvar(cmop, sv->standardvar_symvarno);
  const int k = sv->standardvar_symvarno;
  if (k < 0 || k >= cmop->cmo_n_symvars || !cmop->cmo_symvar_list || !cmop->cmo_symvar_list[k])
    return 0;
  return cmop->cmo_symvar_list[k]->symvar_val;
}

// A caller's string may hold nothing but DEFINE STANDARDIZE statements:
// it must not reach any other part of the deal.
static bool only_standardize_records(std::string_view text) {
  static constexpr std::string_view kRecord = "DEFINE STANDARDIZE ";
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '\r'))
      line.remove_prefix(1);
    if (line.empty())
      continue;
    if (line.substr(0, kRecord.size()) != kRecord)
      return false;
  }
  return true;
}

char *cm_calc_dummy_ocmop_string(CMO *cmop, int to_set, const char *in_str_buff) {
  if (to_set) {
    if (in_str_buff) {
      long len = 0;
      char *data = cryp_str2data(in_str_buff, &len);
      const bool ok = data && only_standardize_records(std::string_view(data, len > 0 ? (size_t)len : 0));
      orvelsys_free(data, 0, nullptr, nullptr);
      if (!ok)
        cm_errdie(cmop, 0, nullptr, "standardized-variables string holds more than DEFINE STANDARDIZE statements", "",
                  "");
    }
    cm_errdie(cmop, 0, nullptr, "not yet supported: standardized-variables string", "", "");
    return nullptr;
  }
  std::string text;
  text.reserve(32768);
  char entry[512];
  for (const STANDARDVAR *sv = cmop->cmo_standardvars; sv; sv = sv->standardvar_next) {
    if (!goes_in_string(sv))
      continue;
    text += "DEFINE STANDARDIZE UNKNOWN";
    if (sv->standardvar_active_expr)
      text += " ACTIVE_WHEN (" + write_expr(cmop, sv->standardvar_active_expr) + ");";
    snprintf(entry, sizeof entry, " %.400s = %.12g\n", sv->standardvar_name ? sv->standardvar_name : "",
             stdvar_value(cmop, sv));
    text += entry;
  }
  return cryp_data2str(text.data(), (long)text.size());
}

/* ---- an interface record on another deal ---- */

char *cmo_replace_matriarch_dealname_and_cmop(OCMO *ocmop, CMO *cmop, const char *new_dealname) {
  char *prev = ocmop->ocmo_dealname;
  ocmop->ocmo_dealname = orvelsys_cpymalloc(new_dealname ? new_dealname : "", sys_of(cmop), nullptr);
  ocmop->ocmo_cmop = cmop;
  return prev;
}

void cmo_restore_matriarch_dealname_and_cmop(OCMO *ocmop, CMO *prev_cmop, char *prev_dealname) {
  CMO *tmp_cmop = ocmop->ocmo_cmop;
  orvelsys_free(ocmop->ocmo_dealname, 0, sys_of(tmp_cmop), nullptr);
  ocmop->ocmo_dealname = prev_dealname;
  ocmop->ocmo_cmop = prev_cmop;
}

/* ---- small questions ---- */

int cm_name_is_real_tranche(CMO *cmop, const char *name) {
  for (const TRANCHE *trp = cmop->cmo_tranches; trp; trp = trp->t_next)
    if (trp->t_real && strcmp(trp->t_name, name) == 0)
      return 1;
  return 0;
}

long cm_get_quendra_cdu_date(CMO *cmop) {
  if (!cmop->cmo_with_historical_collat || !cmop->cmo_symvar_hash_table)
    return 0;
  static const char kName[] = "#_QUENDRA_YYYYMM";
  const int k = orvelsys_hash_lookup(kName, (int)strlen(kName), cmop->cmo_symvar_hash_table);
  if (k < 0 || k >= cmop->cmo_n_symvars || !cmop->cmo_symvar_list || !cmop->cmo_symvar_list[k])
    return 0;
  const double v = cmop->cmo_symvar_list[k]->symvar_val;
  if (!(v > 0))
    return (long)v;
  return (long)std::trunc(v) * 100 + 1;
}

int cm_deal_has_debug_rules(CMO *cmop) {
  return (cmop->cmo_deal_has_feature & 0x80) ? 1 : 0;
}

char *cm_alias_dealname(CMO *cmop) {
  for (ALIAS *a = cmop->cmo_alias_list; a; a = a->alias_next)
    if (a->alias_type == 0)
      return a->alias_string;
  return nullptr;
}
