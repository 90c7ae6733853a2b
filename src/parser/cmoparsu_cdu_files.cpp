// Which update file holds a month: file names, the history archive and its
// month headers, whether an update exists for a month and whether it is
// known at a date.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "deal/cmoclock.h"
#include "parser/cmocdu.h"
#include "parser/cmolex.h"
#include "sys/datecalc.h"

namespace {

// A file made the parse input for a moment: the previous input comes back
// and the file object goes, whichever way the lookup ends.
struct ParseFileBracket {
  CMO *cmop;
  ORVELFILE *filep = nullptr;
  PFILE *saved = nullptr;
  char *prev_fn = nullptr;
  bool started = false;
  ParseFileBracket(CMO *c, bool save_state) : cmop(c) {
    if (save_state)
      saved = cm_save_pars_status(cmop, nullptr);
  }
  void start(char *fn, ORVELFILE *f) {
    filep = f;
    cmo_pars_file_start(cmop, fn, f, 2, &prev_fn);
    started = true;
  }
  ~ParseFileBracket() {
    if (started)
      cm_pars_file_close(cmop, prev_fn);
    if (saved)
      cm_restore_pars_status(cmop, saved, 1);
    if (filep)
      cmo_orvelfile_free(cmop, &filep);
  }
  ParseFileBracket(const ParseFileBracket &) = delete;
  ParseFileBracket &operator=(const ParseFileBracket &) = delete;
};

// An owned file name, freed on every way out.
struct OwnedName {
  CMO *cmop;
  char *fn;
  ~OwnedName() {
    if (fn)
      cm_drop(cmop, fn);
  }
  char *take() {
    char *f = fn;
    fn = nullptr;
    return f;
  }
};

int yymm_of(long cdu_date) { return conv_yyyymmdd_to_yymm(cdu_date); }

}  // namespace

char *cm_get_pars_cdu_fn2(CMO *cmop, int cdu_yymm, int need_partial, int need_cdu) {
  const bool pricing = cmop->cmo_matriarch_at_pricing && !need_cdu;
  char **prefix = pricing ? &cmop->cmo_prefix_cdiname : &cmop->cmo_prefix_cduname;
  const char *sub = cdu_yymm == 0 ? "PD" : need_partial ? "PARTIAL" : nullptr;
  return orvelsys_make_filename(prefix, cmop->cmo_dealname, pricing ? "CDP" : "CDU", sub, cdu_yymm != 0, cdu_yymm,
                                &cmop->cmo_orvelsys, nullptr);
}

void cmo_build_cda_header(CMO *cmop, char *buff, int cdu_yymm) {
  const char *name = cmop->cmo_dealname ? cmop->cmo_dealname : "";
  if (cdu_yymm > 0)
    snprintf(buff, CM_CDA_HEADER_SIZE, "!!! %.100s CDA %4.4d", name, cdu_yymm);
  else
    snprintf(buff, CM_CDA_HEADER_SIZE, "!!! %.100s CDA ", name);
  upcasestr(buff);
}

long cm_position_cda(CMO *cmop, FILE *cda_fp, int in_parser, long cdu_date, int show_err, int *loc_cdu_exist) {
  char header[CM_CDA_HEADER_SIZE];
  cmo_build_cda_header(cmop, header, cdu_date > 0 ? yymm_of(cdu_date) : 0);
  const size_t hlen = strlen(header);
  if (cmop->cmo_pars_recnum < 0)
    cmop->cmo_pars_recnum = -cmop->cmo_pars_recnum;
  static char empty_text[1];
  if (in_parser == 2 && !cmop->cmo_pars_tknp)
    cmop->cmo_pars_tknp = empty_text;
  if (loc_cdu_exist)
    *loc_cdu_exist = 1;
  auto non_positive_count = [&] {
    if (cmop->cmo_pars_recnum > 0)
      cmop->cmo_pars_recnum = -cmop->cmo_pars_recnum;
  };
  auto matched = [&](const char *line) {
    long found = cdu_date;
    if (cdu_date <= 0) {
      char digits[5] = {0};
      strncpy(digits, line + hlen, 4);
      found = conv_yymm_to_yyyymmdd(atoi(digits));
    }
    if (loc_cdu_exist && strstr(line, "EMPTY_CDU"))
      *loc_cdu_exist = 3;
    non_positive_count();
    return found;
  };
  if (in_parser == 0) {
    char line[2000];
    while (cda_fp && fgets(line, sizeof line, cda_fp))
      if (strncmp(line, header, hlen) == 0)
        return matched(line);
  } else {
    if (in_parser == 2 && strncmp(cmop->cmo_pars_tknp, header, hlen) == 0)
      return matched(cmop->cmo_pars_tknp);
    while (!cm_rdrec_v3(cmop, 1, 3, nullptr))
      if (strncmp(cmop->cmo_pars_tknp, header, hlen) == 0)
        return matched(cmop->cmo_pars_tknp);
  }
  if (cmop->cmo_current_cdu_date < cmop->cmo_base_cdu_date && cmop->cmo_nmonth_allow_addl_known_cf > 0 &&
      cmop->cmo_issue_cdu_date < cdu_date && !cm_is_payrule_cdu_date(cmop, cdu_date)) {
    if (loc_cdu_exist)
      *loc_cdu_exist = 3;
    non_positive_count();
    return cdu_date;
  }
  if (show_err) {
    non_positive_count();
    cm_fatalf(cmop, "CM_POSITION_CDA: %04d CDU not found in %.200s CDA file", yymm_of(cdu_date), cmop->cmo_dealname);
  }
  non_positive_count();
  return 0;
}

int cm_get_cda_dates(CMO *cmop, long base_cdu_date, long *loc_latest_cda_date, long *loc_earliest_cda_date) {
  if (cmop->cmo_is_mbspool || cmop->cmo_is_exploded_pool)
    return 0;
  if (loc_latest_cda_date)
    *loc_latest_cda_date = 0;
  if (loc_earliest_cda_date)
    *loc_earliest_cda_date = 0;
  if (cmop->cmo_pars_cda_fn)
    cm_drop(cmop, cmop->cmo_pars_cda_fn);
  cmop->cmo_pars_cda_fn = orvelsys_make_filename(&cmop->cmo_prefix_cduname, cmop->cmo_dealname, "CDA", "HISTORY", 0, 0,
                                                 &cmop->cmo_orvelsys, nullptr);
  ORVELFILE *f = cm_orvelfile_fopen(cmop, cmop->cmo_pars_cda_fn, "rb", 65536);
  if (!f)
    return 0;
  ParseFileBracket bracket(cmop, false);
  bracket.start(cmop->cmo_pars_cda_fn, f);
  const long latest = cm_position_cda(cmop, nullptr, 1, 0, 0, nullptr);
  if (loc_latest_cda_date)
    *loc_latest_cda_date = latest;
  if (loc_earliest_cda_date) {
    long earliest = latest;
    for (long m = addmo_yyyymmdd(latest, -1); latest > 0; m = addmo_yyyymmdd(m, -1)) {
      int code = 1;
      if (!cm_position_cda(cmop, nullptr, 1, m, 0, &code))
        break;
      if (code != 3)
        earliest = m;
    }
    *loc_earliest_cda_date = earliest;
    if (base_cdu_date <= 0)
      return 1;
    return base_cdu_date >= earliest && base_cdu_date <= latest && latest > 0 ? 1 : 0;
  }
  if (base_cdu_date <= 0 || base_cdu_date == latest)
    return 1;
  if (base_cdu_date > latest)
    return 0;
  long m = base_cdu_date > cmop->cmo_issue_cdu_date ? base_cdu_date : addmo_yyyymmdd(base_cdu_date, 1);
  for (;;) {
    int code = 1;
    const long found = cm_position_cda(cmop, nullptr, 1, m, 0, &code);
    if (!found && m != cmop->cmo_issue_cdu_date)
      return 0;
    if (code != 3)
      return 1;
    if (!found)
      return 0;
    m = addmo_yyyymmdd(m, -1);
  }
}

long cm_latest_cda_date(CMO *cmop, long base_cdu_date) {
  long latest = 0;
  const int in_archive = cm_get_cda_dates(cmop, base_cdu_date, &latest, nullptr);
  const OCMOMISC_ALTERUSE *altu = cmop->cmo_alterusep;
  if (altu && altu->altu_allow_access_known_cf_nmon > 0 && !cmop->cmo_to_ocmo_deal_paid_down_date &&
      latest > 0 && latest < base_cdu_date)
    cmop->cmo_latest_cda_date = latest;
  return in_archive ? latest : 0;
}

int cm_is_payrule_cdu_date(CMO *cmop, long cdu_date) {
  return cm_is_payrule_per(cmop, cm_cdu_date_to_curper(cmop, cdu_date), nullptr) ? 1 : 0;
}

int cm_check_cdu_asof_date_after(CMO *cmop, char *pars_cdu_fn, long cdu_date, long asof_date,
                                 int check_against_determ_date) {
  const long default_asof = cm_default_cdu_asofdate(cmop, cdu_date);
  if (!pars_cdu_fn)
    return default_asof > asof_date ? 1 : 0;
  ORVELFILE *f = cm_orvelfile_fopen(cmop, pars_cdu_fn, "rb", 65536);
  if (!f)
    cm_fatalf(cmop, "CM_CHECK_CDU_ASOF_DATE_AFTER: File %.400s exists but can't be opened. Check file protection.",
              pars_cdu_fn);
  ParseFileBracket bracket(cmop, true);
  bracket.start(pars_cdu_fn, f);
  auto asof_of_line = [&] {
    long date = 0, asof = 0, determ = 0;
    cm_pars_cdu_asof_line_info(cmop, &date, &asof, &determ);
    if (check_against_determ_date && asof >= determ)
      asof = determ;
    return asof;
  };
  cm_rdrec_v3(cmop, 1, 3, nullptr);
  if (cm_rdrec_v3(cmop, 1, 3, nullptr))
    return default_asof > asof_date ? 1 : 0;
  const long asof = asof_of_line();
  if (asof == 0)
    return default_asof > asof_date ? 1 : 0;
  if (asof <= asof_date)
    return 0;
  bool skipping = false, cdu_start_met = false;
  while (!cm_rdrec_v3(cmop, 1, 3, nullptr)) {
    for (;;) {
      const int kind = cm_rectype_resolve(cmop);
      if (kind == CM_RECTYPE_COND_TRUE || kind == CM_RECTYPE_COND_FALSE) {
        if (cmop->cmo_skipto_label)
          skipping = true;
        if (pars_data_remains(cmop))
          continue;
        break;
      }
      if (kind == 2 || kind == 22) {
        if (!cdu_start_met)
          return 1;
      } else if (kind == 100) {
        cdu_start_met = true;
        pars_exact_char(cmop, ':');
        const long a = asof_of_line();
        if (a != 0 && a <= asof_date)
          return 0;
        if (!skipping)
          return 1;
      }
      break;
    }
  }
  return 1;
}

int cm_cdu_exist2(CMO *cmop, long cdu_date, int need_pars_cdu_fn, char **loc_pars_cdu_fn, int info_only_as_empty,
                  int check_for_physical_cdu) {
  const bool top = !cmop->cmo_where_is_mommy;
  const int yymm = yymm_of(cdu_date);
  OwnedName name{cmop, nullptr};
  int code = 0;
  auto asof_cut = [&] {
    if (code != 0 && top && cmop->cmo_ignore_cdu_asofdate && cmop->cmo_settings_cdu_use_asof_date &&
        cm_check_cdu_asof_date_after(cmop, name.fn, cdu_date, cmop->cmo_ignore_cdu_asofdate, 0)) {
      code = 0;
      return true;
    }
    return false;
  };
  if (cmop->cmo_is_mbspool)
    cm_not_yet(cmop, "agency pool deals");
  if (cmop->cmo_instruct_trblk_updt_fcn)
    cm_not_yet(cmop, "INSTRUCT callbacks");
  const long paid_down = cmop->cmo_deal_paid_down_cdu_date;
  if (!check_for_physical_cdu && cm_should_simulate_paiddown_cdu(cmop, cdu_date)) {
    code = 1;
    asof_cut();
  } else if ((paid_down && paid_down < cdu_date) || cmop->cmo_has_no_cdu) {
    code = 0;
  } else if (cmop->cmo_paiddown_cdu_PD_date > 0 && cdu_date == cmop->cmo_paiddown_cdu_PD_date) {
    name.fn = cm_get_pars_cdu_fn2(cmop, 0, 0, 1);
    code = 1;
    asof_cut();
  } else {
    const bool need_cdu = cmop->cmo_matriarch_at_pricing && cmop->cmo_cdp_date_when_missing_cdu > 0 &&
                          cmop->cmo_cdp_date_when_missing_cdu < cdu_date;
    name.fn = cm_get_pars_cdu_fn2(cmop, yymm, 0, need_cdu);
    bool cut = false;
    if (cmo_access(cmop, name.fn) == 0) {
      code = 1;
      cut = asof_cut();
      if (info_only_as_empty && code != 0 && cm_is_info_only_cdu(cmop, name.fn) == 1)
        code = 3;
    } else {
      cm_drop(cmop, name.fn);
      if (cm_is_payrule_cdu_date(cmop, cdu_date)) {
        code = 0;
      } else {
        code = 3;
        cmop->cmo_has_empty_cdu = 1;
      }
    }
    const OCMOMISC_ALTERUSE *altu = cmop->cmo_alterusep;
    const bool keep_indep = cmop->cmo_alteroptp && cmop->cmo_alteroptp->alto_keep_independent_groups;
    if ((cmop->cmo_deal_has_independent_groups || cmop->cmo_child_deal_has_independent_groups) && !keep_indep &&
        !cut && (code == 0 || (altu && altu->altu_accept_partial_cdu == 2)) && !cmop->cmo_is_exploded_pool) {
      const int before = code;
      OwnedName partial{cmop, cm_get_pars_cdu_fn2(cmop, yymm, 1, 0)};
      if (cm_partial_cdu_ok(cmop, partial.fn, yymm, 0)) {
        code = 2;
        cm_drop(cmop, name.fn);
        name.fn = partial.take();
        if (before == 0)
          asof_cut();
      } else if (altu && altu->altu_accept_partial_cdu == 2) {
        cm_drop(cmop, name.fn);
        name.fn = cm_get_pars_cdu_fn2(cmop, yymm, 0, 0);
      }
    }
  }
  if (code != 0 && need_pars_cdu_fn && loc_pars_cdu_fn) {
    if (*loc_pars_cdu_fn)
      cm_drop(cmop, *loc_pars_cdu_fn);
    *loc_pars_cdu_fn = name.take();
  }
  return code;
}

/* ---- partial updates ---- */

int cm_group_in_partial_groups_list(CMO *cmop, short groupno, const short *vgroupnos, short ngroupnos) {
  for (int i = 0; i < ngroupnos; i++)
    if (vgroupnos[i] == groupno)
      return 1;
  CMO__GROUP *g = cmop->cmo_vgroupp && groupno >= 0 && groupno <= cmop->cmo_max_groupno ? cmop->cmo_vgroupp[groupno]
                                                                                         : nullptr;
  if (!g && !(g = cm_group_errdieno(cmop, groupno)))
    return 0;
  if (g->group_nsubgroups <= 0)
    return 0;
  if (g->group_subset_toptkn)
    return 1;
  for (int i = 0; i < g->group_nsubgroups; i++)
    if (!cm_group_in_partial_groups_list(cmop, g->group_vsubgroups[i], vgroupnos, ngroupnos))
      return 0;
  return 1;
}

int cm_partial_cdu_has_all_groups(CMO *cmop) {
  bool only_group0 = true;
  for (int g = 1; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno && only_group0; g++)
    if (cmop->cmo_vgroupp[g])
      only_group0 = false;
  const bool indep_not_kept = cmop->cmo_deal_has_independent_groups &&
                              !(cmop->cmo_alteroptp && cmop->cmo_alteroptp->alto_keep_independent_groups);
  int counted = 0;
  for (int g = 0; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno; g++) {
    const CMO__GROUP *gp = cmop->cmo_vgroupp[g];
    if (!gp || !((g != 0 && gp->group_nsubgroups <= 0) || only_group0))
      continue;
    counted++;
    if (!cm_group_in_partial_groups_list(cmop, (short)g, cmop->cmo_partcdu_vgroupnos, cmop->cmo_partcdu_ngroupnos)) {
      if (!indep_not_kept && cm_checking(cmop, 1))
        cm_checkf(cmop, 1, "For deal %.200s without independent groups incorrect partial CDU: group %d is not listed "
                           "in partial CDU ",
                  cmop->cmo_dealname ? cmop->cmo_dealname : "", g);
      return 0;
    }
  }
  return counted > 0 ? 1 : 0;
}

int cm_partial_cdu_ok_for_vgroupnos(CMO *cmop, const short *vgroupnos, short ngroupnos) {
  int ground = 0;
  for (int i = 0; i < ngroupnos; i++) {
    const short g = vgroupnos[i];
    CMO__GROUP *gp = cmop->cmo_vgroupp && g >= 0 && g <= cmop->cmo_max_groupno ? cmop->cmo_vgroupp[g] : nullptr;
    if (!gp) {
      cm_group_errdieno(cmop, g);
      continue;
    }
    if (gp->group_nsubgroups > 0)
      continue;
    ground++;
    if (!cm_group_in_partial_groups_list(cmop, g, cmop->cmo_partcdu_vgroupnos, cmop->cmo_partcdu_ngroupnos))
      return 0;
  }
  return ground > 0 ? 1 : 0;
}

int cm_partial_cdu_ok(CMO *cmop, char *pars_cdu_fn, int, int convert_use_all_partcdu) {
  if (!pars_cdu_fn || cmo_access(cmop, pars_cdu_fn) != 0)
    return 0;
  ORVELFILE *f = cm_orvelfile_fopen(cmop, pars_cdu_fn, "rb", 65536);
  if (!f)
    cm_fatalf(cmop, "CM_PARTIAL_CDU: File %.400s exists but can't be opened. Check file protection.", pars_cdu_fn);
  const short max_before = cmop->cmo_max_groupno;
  bool usable = true;
  int all_groups = -1;
  {
    ParseFileBracket bracket(cmop, true);
    bracket.start(pars_cdu_fn, f);
    cmo_pars_cdu_1st_line(cmop, &cmop->cmo_partcdu_vgroupnos, &cmop->cmo_partcdu_ngroupnos);
    if (cm_checking(cmop, 1)) {
      if (cmop->cmo_partcdu_ngroupnos == 0) {
        cm_checkf(cmop, 1, "Non-partial CDU is under \"partial\" directory: %.400s", pars_cdu_fn);
        usable = false;
      } else if (cmop->cmo_max_groupno > max_before) {
        cm_checkf(cmop, 1,
                  "Partial CDU %.400s has more groups(%d) than declared in CDI(%d). Probably CDI need explicit "
                  "COLLAT_GROUPS line ",
                  pars_cdu_fn, cmop->cmo_max_groupno, max_before);
        usable = false;
      }
    }
    if (usable) {
      switch (cmop->cmo_dealpart_status) {
      case 2:
        all_groups = cm_partial_cdu_has_all_groups(cmop);
        usable = all_groups == 1;
        break;
      case 1:
        // A part of the deal is asked for only by a tranche selection.
        if (cmop->cmo_single_tranche_only && strcmp(cmop->cmo_single_tranche_only, "*") != 0)
          cm_not_yet(cmop, "single-tranche loading");
        break;
      case 3:
        if (convert_use_all_partcdu)
          cm_not_yet(cmop, "single-tranche loading");
        break;
      default:
        if (cm_checking(cmop, 1))
          cm_checkf(cmop, 1, "%s", "CM_PARTIAL_CDU_OK: internal error: incorrect cmo_dealpart_status");
        usable = false;
      }
    }
  }
  if (usable && !cmop->cmo_where_is_mommy && (!cmop->cmo_alterusep || cmop->cmo_alterusep->altu_accept_partial_cdu == 0)) {
    if (all_groups < 0)
      all_groups = cm_partial_cdu_has_all_groups(cmop);
    usable = all_groups == 1;
  }
  if (usable)
    cmop->cmo_accessed_partial_cdu_qa = 1;
  return usable ? 1 : 0;
}

void cm_close_cdu_file(CMO *cmop) {
  if (cmop->cmo_pars_orvelfilep == cmop->cmo_pars_cdu_orvelfilep)
    cmop->cmo_pars_orvelfilep = nullptr;
  cmo_orvelfile_free(cmop, &cmop->cmo_pars_cdu_orvelfilep);
}
