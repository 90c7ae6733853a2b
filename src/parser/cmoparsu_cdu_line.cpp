// The two fixed lines of an update file or archived update: the first line
// names the deal and may declare a version, a partial update for some
// collateral groups and a portfolio-level update; the AS OF line dates the
// update and may carry a collateral as-of date and a determination date.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "deal/cmoclock.h"
#include "parser/cmocdu.h"
#include "parser/cmolex.h"
#include "sys/datecalc.h"

namespace {

const char *or_empty(const char *s) { return s ? s : ""; }

void check_file_name(CMO *cmop) {
  while (cm_lex_blank((unsigned char)*cmop->cmo_pars_tknp))
    cmop->cmo_pars_tknp++;
  const char *start = cmop->cmo_pars_tknp;
  skip_past_end_of_tkn(cmop);
  const std::string_view name(start, (size_t)(cmop->cmo_pars_tknp - start));
  if (!cm_checking(cmop, 1))
    return;
  char cdu[256], cda[256];
  snprintf(cdu, sizeof cdu, "%s.CDU", or_empty(cmop->cmo_dealname));
  snprintf(cda, sizeof cda, "%s.CDA", or_empty(cmop->cmo_dealname));
  if (name != cdu && name != cda)
    cm_checkf(cmop, 1, "%s expected at first line of CDU", cdu);
}

// The list ends at GROUPS; each group is kept once.
void pars_partial_groups(CMO *cmop, short *&vec, short &n) {
  pars_exact(cmop, "FOR");
  bool closed = false;
  while (pars_data_remains(cmop)) {
    if (pars_maybe_len(cmop, "GROUPS")) {
      closed = true;
      break;
    }
    const int groupno = cm_pars_group(cmop);
    bool seen = false;
    for (int i = 0; i < n && !seen; i++)
      seen = vec[i] == groupno;
    if (seen)
      continue;
    if (groupno > OCMO_MAX_CDI_GROUPS)
      cm_fatalf(cmop, "# of groups for PARTIAL CDU exceeds allowed max OCMO_MAX_CDI_GROUPS (%d): %s ", OCMO_MAX_CDI_GROUPS,
            or_empty(cmop->cmo_pars_fn));
    vec = (short *)orvelsys_extend_vect_loc((void **)&vec, n, n + 1, sizeof *vec, 4, &cmop->cmo_orvelsys, nullptr);
    vec[n++] = (short)groupno;
  }
  if (!closed)
    cm_fatalf(cmop, "List of groups for PARTIAL CDU should be closed by GROUPS keyword in: %s ",
          or_empty(cmop->cmo_pars_fn));
  if (n == 0)
    cm_fatalf(cmop, "List of groups for PARTIAL CDU should have at least one group: %s ", or_empty(cmop->cmo_pars_fn));
}

// The copy of the AS OF line lives only while the line is checked, also
// when a check stops the load.
struct IdentGuard {
  CMO *cmop;
  ~IdentGuard() {
    if (cmop->cmo_cdu_ident)
      cm_drop(cmop, cmop->cmo_cdu_ident);
  }
};

}  // namespace

void cmo_pars_cdu_1st_line(CMO *cmop, short **loc_partial_cdu_vgroupnos, short *loc_partial_cdu_ngroupnos) {
  cm_rdrec_v3(cmop, 1, 3, nullptr);
  pars_exact_char(cmop, '!');
  check_file_name(cmop);
  if (pars_maybe_len(cmop, "VERSION"))
    cmop->cmo_cdu_version = (signed char)pars_longint(cmop);
  short *vec = *loc_partial_cdu_vgroupnos;
  short n = *loc_partial_cdu_ngroupnos;
  if (pars_maybe_len(cmop, "PARTIAL")) {
    // The vector goes back to the caller even when the list is refused.
    struct HandBack {
      short *&vec;
      short &n;
      short **loc_v;
      short *loc_n;
      ~HandBack() {
        *loc_v = vec;
        *loc_n = n;
      }
    } back{vec, n, loc_partial_cdu_vgroupnos, loc_partial_cdu_ngroupnos};
    pars_partial_groups(cmop, vec, n);
  }
  if (pars_maybe_len(cmop, "PORTFOLIO"))
    cmop->cmo_port_at_cdu_line1 = 1;
}

void cm_pars_cdu_asof_line_info(CMO *cmop, long *loc_cdu_date, long *loc_cdu_asofdate, long *loc_cdu_determ_date) {
  *loc_cdu_date = *loc_cdu_asofdate = *loc_cdu_determ_date = 0;
  pars_exact(cmop, "AS OF");
  *loc_cdu_date = pars_date_chk_errlevel(cmop, 0);
  if (pars_maybe_char(cmop, '(')) {
    *loc_cdu_asofdate = pars_date_chk_errlevel(cmop, 0);
    pars_exact_char(cmop, ')');
  }
  if (pars_maybe_len(cmop, "DETERMINATION")) {
    *loc_cdu_determ_date = pars_date_chk_errlevel(cmop, 0);
    if (cm_checking(cmop, 1) && *loc_cdu_asofdate > 0 && *loc_cdu_determ_date > *loc_cdu_asofdate)
      cm_checkf(cmop, 1, "collat asof date (%ld) is inconsistent with Determination date (%ld)", *loc_cdu_asofdate,
                *loc_cdu_determ_date);
  }
}

void cm_pars_cdu_asof_line(CMO *cmop, int opening_latest_cdu) {
  long cdu_date = 0, asof = 0, determ = 0;
  {
    IdentGuard guard{cmop};
    if (cmop->cmo_cdu_ident)
      cm_drop(cmop, cmop->cmo_cdu_ident);
    cmop->cmo_cdu_ident = orvelsys_cpymalloc(cmop->cmo_pars_tknp, &cmop->cmo_orvelsys, nullptr);
    cm_pars_cdu_asof_line_info(cmop, &cdu_date, &asof, &determ);
    if (cdu_date / 100 % 10000 != cmop->cmo_current_cdu_date / 100 % 10000)
      cm_fatalf(cmop, "For deal %.200s line %s CDU/CDA date conflicts with directory %s", or_empty(cmop->cmo_dealname),
            cmop->cmo_cdu_ident, or_empty(cmop->cmo_pars_cdu_fn));
  }
  if (!opening_latest_cdu)
    return;
  // Amended deals re-read their amendments and deal clocks as of the update.
  if (cmop->cmo_cmoda_list && cmop->cmo_deal_has_amended_impacting_cdu_search)
    cm_not_yet(cmop, "deal amendments");
  if (cmop->cmo_deal_has_amended_deal_clock_info)
    cm_not_yet(cmop, "amended deal clocks");
  long determ_cdi = cm_determ_date_with_dci(cmop, cmop->cmo_current_cdu_date);
  if (determ && determ != determ_cdi) {
    if (cm_checking(cmop, 12))
      cm_checkf(cmop, 12, "determination date in CDU (%ld) does not match CDI (%ld)", determ, determ_cdi);
    determ_cdi = determ;  // the update's date wins
  }
  cmop->cmo_cdu_asofdate = determ_cdi;
  if (asof) {
    cmop->cmo_xinfo.xi_collat_cutoff_date = asof;
    cmop->cmo_cdu_asofdate = asof;
    if (cm_checking(cmop, 1)) {
      long p = determ_cdi;
      while (p < asof)
        p = addmo_yyyymmdd(p, 1);
      while (p > asof)
        p = addmo_yyyymmdd(p, -1);
      if (p != determ_cdi)
        cm_checkf(cmop, 1, "collat asof date (%ld) is inconsistent with CDU date (%ld) - should be in CDU (%ld)", asof,
                  cmop->cmo_current_cdu_date, cm_coll_paydate_to_cdu_date(cmop, p));
    }
  }
}
