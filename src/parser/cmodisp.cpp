// The record dispatcher: the body loop of every deal text. Each record is
// typed and handed to the parser of its kind; a few short records are read
// here.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "deal/cmoclock.h"
#include "engine/cmogroup.h"
#include "parser/cmolex.h"
#include "parser/cmocdu.h"
#include "payment/cmosymbl.h"

namespace {

// Records of a gated kind in an update older than the settlement update, or
// in a simulated paid-down update, are passed over.
bool date_gate(CMO *cmop) {
  return cmop->cmo_current_cdu_date >= cmop->cmo_saved_settle_cdu_date;
}
bool settle_gate(CMO *cmop) {
  return date_gate(cmop) && cmop->cmo_simulated_paiddown_cdu != 1;
}

char *skip_blanks(char *p) {
  while (cm_lex_blank((unsigned char)*p))
    p++;
  return p;
}

[[noreturn]] void die(CMO *cmop, const char *msg) {
  cm_errdie(cmop, 0, nullptr, msg, "", "");
  abort();  // level 0 never returns
}

/* ---- records read here ---- */

void pars_upsize(CMO *cmop) {
  pars_dbl(cmop);
  if (pars_data_remains(cmop)) {
    // Outside text may ask for any size: the sum stops at the field's range.
    const long long sum = (long long)cmop->cmo_add_to_max_cf_vectsize + (long long)pars_longint(cmop);
    cmop->cmo_add_to_max_cf_vectsize = (int)std::clamp<long long>(sum, INT_MIN, INT_MAX);
    return;
  }
  if (cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level >= 10)
    cm_errdie_checking(cmop, 10, "UPSIZE - not supported keyword");
}

void pars_record_date(CMO *cmop) {
  pars_maybe_len(cmop, "DELAY");
  pars_maybe_char(cmop, ':');
  cmop->cmo_recdate_delay = (int)pars_longint(cmop);
}

void pars_deal_size(CMO *cmop) {
  pars_maybe_char(cmop, ':');
  const double size = pars_dbl(cmop);
  if (cmop->cmo_parsing_what == 1 || size > 0)
    cmop->cmo_deal_origsize = size;
}

void pars_issuer(CMO *cmop) {
  char *text = pars_cpymalloc_str(cmop);
  cm_set_deal_entity_legacy_current_value(cmop, 0, 13, text);
  cm_drop(cmop, text);
}

void pars_collat_origbal(CMO *cmop) {
  const int groupno = cm_pars_maybe_group(cmop);
  const double bal = pars_dbl(cmop);
  CMO__GROUP *g = cm_group_of(cmop, groupno);
  if (g && g->group_origbal == 0)
    g->group_origbal = bal;
}

// OUTSTANDING COLLATERAL BALANCE [GROUP g] = amount; other forms are passed
// over. While an older update's collateral is skipped, the amount is also
// the balance of the tranche that stands for the group's collateral.
void pars_outstanding(CMO *cmop) {
  if (!pars_maybe_len(cmop, "COLLATERAL") || !pars_maybe_len(cmop, "BALANCE"))
    return;
  const int groupno = cm_pars_maybe_group(cmop);
  if (groupno < 0 || !pars_maybe_char(cmop, '='))
    return;
  const double amount = pars_dbl(cmop);
  CMO__GROUP *g = cm_group_of(cmop, groupno);
  if (!g)
    return;
  // A balance reported as zero differs from none.
  g->group_outstanding_coll_bal = amount <= 0 ? 1e-20 : amount;
  if (!cmop->cmo_pars_skip_cdu_collat)
    return;
  char name[sizeof(TRANCHE::t_name)] = "COLLAT";
  if (groupno != 0) {
    if (g->group_name[0])
      cm_glue_itemname(cmop, name, (int)sizeof name - 1, 2, "COLLAT_",
                       g->group_name[0] == '@' ? cm_longname(g->group_name) : g->group_name);
    else
      snprintf(name, sizeof name, "COLLAT_%d", groupno);
  }
  TRANCHE *trp = get_tranche_trp_choice(cmop, name);
  if (trp && !trp->t_tranche_dist_provided) {
    trp->t_cdu_dist_vector[6] = amount;
    trp->t_curbal_provided = 1;
  }
}

/* ---- the payment-rule section ---- */

// Merged texts come with the MERGE_INTO_CDI records; a deal without them
// reads on.
int start_merge_into_cdi(CMO *cmop, int which) {
  if (cmop->cmo_v_merge_into_cdi[which])
    die(cmop, "not yet supported: MERGE_INTO_CDI");
  return 0;
}

void first_payrule_section(CMO *cmop) {
  if (cmop->cmo_root_classp)
    die(cmop, "not yet supported: class pseudo tranches");
  if (!cmop->cmo_blocks)
    die(cmop, "Need at least one tranche/block before CMO Block Payment Rules ");
  const long first = cmop->cmo_deal_clock_info.dci_bond_first_paydate ? cmop->cmo_deal_clock_info.dci_bond_first_paydate
                                                                       : cmop->cmo_blocks->pb_cdi_stages.pbs_firstpay;
  cmop->cmo_deal_paydd = (char)(first % 100);
  if (cmop->cmo_deal_has_block_stages)
    cm_finalize_nextstage_start_dates(cmop);
  if (cmop->cmo_deal_has_independent_groups_for_qa)
    cm_finalize_independent_groups(cmop);
  if (!cmop->cmo_where_is_mommy && cmop->cmo_single_tranche_only)
    die(cmop, "not yet supported: single-tranche loading");
  // Without a tranche selection the whole deal is loaded.
  if (!cmop->cmo_dealpart_status && !cmop->cmo_single_tranche_only)
    cmop->cmo_dealpart_status = 2;
  PFILE *saved = cm_save_pars_status(cmop, nullptr);
  {
    // The parse state comes back also when the opening stops the load.
    struct Back {
      CMO *c;
      PFILE *saved;
      ~Back() { cm_restore_pars_status(c, saved, 1); }
    } back{cmop, saved};
    cm_open_cdu_file(cmop);
  }
  cmop->cmo_payrule_parsed = 1;
}

int payrule_section(CMO *cmop, int parsing_what) {
  if (!cmop->cmo_payrule_parsed) {
    if (start_merge_into_cdi(cmop, 0))
      return CM_DISP_NEXT;
    first_payrule_section(cmop);
  }
  cm_call_section_parser(cmop, 1, parsing_what, 0);
  return start_merge_into_cdi(cmop, 2) ? CM_DISP_NEXT : CM_DISP_SAME;
}

/* ---- the tranche record ---- */

int tranche_record(CMO *cmop, int parsing_what) {
  // The update-file identity check comes with update files.
  return cm_call_section_parser(cmop, 2, parsing_what, 0);
}

/* ---- the collateral section ---- */

int collateral_section(CMO *cmop, int parsing_what) {
  if (!cmop->cmo_payrules && cmop->cmo_trading_accuracy_not_required == 66)
    die(cmop, "not yet supported: typical payment rules");
  if (parsing_what == 2) {
    if (cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level >= 12 && cmop->cmo_parsing_what == 1 &&
        cmop->cmo_cdi_collateral_qa_mode && !pars_peek_len(cmop, "END"))
      cmop->cmo_cdi_collateral_section_parsed = 1;
    if (!cmop->cmo_cdi_collateral_section_parsed)
      return CM_DISP_STOP;
  }
  switch (cmop->cmo_mode) {
  case 0:
  case 5:
    cmo_orvelfile_free(cmop, &cmop->cmo_pars_cdu_orvelfilep);
    if (cmop->cmo_parsing_what == 2)
      cmop->cmo_parsing_what = 0;
    if (maybe_skip_to_ok_collat_section(cmop))
      return CM_DISP_SAME;
    break;
  case 1:
  case 2:
  case 3:
  case 4:
  case 6:
  case 7:
    if (maybe_skip_to_ok_collat_section(cmop))
      return CM_DISP_SAME;
    if (!cmop->cmo_pars_cdu_exist)
      cmop->cmo_cdu_warncode = 1;
    break;
  default:
    die(cmop, "PARS_COLLAT: bad deal_mode");
  }
  if (cmop->cmo_ith_cdu_block > 0) {
    if (cmop->cmo_pars_skip_cdu_collat) {
      cm_pars_skip_cdu_collat(cmop, parsing_what);
      return CM_DISP_STOP;
    }
    cm_call_section_parser(cmop, 11, parsing_what, CM_COLLAT_PARSE_UPD);
    return CM_DISP_STOP;
  }
  cm_call_section_parser(cmop, 11, parsing_what, CM_COLLAT_SETUP);
  if (cmop->cmo_xrs_status & 1)
    cm_setup_default_xrs(cmop);
  if (cmop->cmo_real_collat_in_cdi) {
    cm_call_section_parser(cmop, 11, parsing_what, CM_COLLAT_PARSE);
  } else if (!cmop->cmo_pars_cdu_exist) {
    if (cmop->cmo_instruct_body_fcn && !cmop->cmo_instruct_collat_fcn)
      die(cmop, "If using INSTRUCT_BODY_FCN you are required to provide INSTRUCT_COLLAT_FCN in DEAL_NEW mode");
    if (cmop->cmo_is_mbspool > 1)
      die(cmop, "not yet supported: agency pool deals");
    cm_call_section_parser(cmop, 11, parsing_what, CM_COLLAT_PARSE);
  } else if (cmop->cmo_simulated_paiddown_cdu_date <= 0 &&
             cm_should_simulate_paiddown_cdu(cmop, cmop->cmo_current_cdu_date)) {
    cm_call_section_parser(cmop, 11, parsing_what, CM_COLLAT_PARSE);
  }
  // Otherwise the latest update's collateral replaces the deal file's,
  // which is left unread.
  cm_call_section_parser(cmop, 11, parsing_what, CM_COLLAT_FINISH);
  return CM_DISP_STOP;
}

/* ---- one record ---- */

int dispatch(CMO *cmop, int kind, int parsing_what, SCHED_ANCHOR **prior_sched) {
  switch (kind) {
  case 9:
    // An update file's schedules amend the deal file's.
    if (cmop->cmo_ith_cdu_block)
      return cm_call_section_parser(cmop, 9, parsing_what, 0);
    if (!cm_pars_sched_fcn)
      die(cmop, "not yet supported: SCHEDULE");
    *prior_sched = cm_pars_sched_fcn(cmop, *prior_sched);
    return CM_DISP_NEXT;
  case 0:
    return cm_call_section_parser(cmop, 0, parsing_what, cmop->cmo_ith_cdu_block);
  case 1:
    return payrule_section(cmop, parsing_what);
  case 2:
    return tranche_record(cmop, parsing_what);
  case 3:
  case 29:
  case 31:
  case 32:
  case 33:
  case 34:
  case 35:
  case 36:
  case 37:
  case 50:
  case 52:
  case 54:
  case 80:
  case 98:
  case 113:
    if (!settle_gate(cmop))
      return CM_DISP_NEXT;
    if (kind == 29) {
      cmop->cmo_cdu_auto = 2;
      return CM_DISP_NEXT;
    }
    return cm_call_section_parser(cmop, kind, parsing_what, 0);
  case 53:
    if (!settle_gate(cmop) || cmop->cmo_pars_skip_cdu_collat)
      return CM_DISP_NEXT;
    return cm_call_section_parser(cmop, kind, parsing_what, 0);
  case 13:
    if (!pars_peek_len(cmop, "PY_BASIS") && !settle_gate(cmop))
      return CM_DISP_NEXT;
    return cm_call_section_parser(cmop, kind, parsing_what, 0);
  case 62:
    if (!date_gate(cmop))
      return CM_DISP_NEXT;
    return cm_call_section_parser(cmop, kind, parsing_what, 0);
  case 11:
    return collateral_section(cmop, parsing_what);
  case 14:
    pars_upsize(cmop);
    return CM_DISP_NEXT;
  case 15:
    pars_record_date(cmop);
    return CM_DISP_NEXT;
  case 22:
    pars_deal_size(cmop);
    return CM_DISP_NEXT;
  case 26:
    pars_issuer(cmop);
    return CM_DISP_NEXT;
  case 27:
    if (cm_get_deal_entity_legacy_current_value(cmop, 0, 12, 99999999))
      return CM_DISP_NEXT;
    return cm_call_section_parser(cmop, kind, parsing_what, 0);
  case 40:
  case 41: {
    const int r = cm_call_section_parser(cmop, kind, parsing_what, 0);
    (kind == 40 ? cmop->cmo_have_mastserv_fee : cmop->cmo_have_trustee_fee) = 1;
    return r;
  }
  case 55:
  case 59:
  case 38:
  case 61:
    if (!settle_gate(cmop))
      return CM_DISP_NEXT;
    die(cmop, kind == 55 ? "not yet supported: DEAL_USERSTR"
              : kind == 59 ? "not yet supported: PORTFOLIO_STRING"
              : kind == 38 ? "not yet supported: HISTORICAL_PREPAYMENT"
                           : "not yet supported: HISTORICAL_1MO_PREPAYMENT");
  case 60:
    if (!date_gate(cmop))
      return CM_DISP_NEXT;
    die(cmop, "not yet supported: CDU_PORT_STR");
  case 65:
    cmop->cmo_pars_tknp = cmop->cmo_pars_rdrec;
    return CM_DISP_STOP;
  case 66:
    cm_pars_include(cmop, parsing_what);
    return CM_DISP_NEXT;
  case 77:
    cm_pars_cdiu_ctrlno(cmop);
    return CM_DISP_NEXT;
  case 78:
    cmop->cmo_child_deal_has_independent_groups = 1;
    return CM_DISP_NEXT;
  case 84:
    if (parsing_what == 0 || (parsing_what == 1 && cmop->cmo_current_cdu_date == cmop->cmo_latest_cdu_date))
      return cm_call_section_parser(cmop, kind, parsing_what, 0);
    return CM_DISP_NEXT;
  case 86:
    cmop->cmo_deal_is_wavg_mega = 1;
    return CM_DISP_NEXT;
  case 91:
    if (cmop->cmo_pars_skip_cdu_collat) {
      cm_pars_skip_cdu_collat(cmop, parsing_what);
      return CM_DISP_STOP;
    }
    return cm_call_section_parser(cmop, kind, parsing_what, 0);
  case 101:
    pars_exact_char(cmop, ':');
    return CM_DISP_STOP;
  case 103:
    pars_collat_origbal(cmop);
    return CM_DISP_NEXT;
  case 105:
    pars_outstanding(cmop);
    return parsing_what == 3 ? CM_DISP_STOP : CM_DISP_NEXT;
  case 106:
    pars_exact_char(cmop, ':');
    return CM_DISP_NEXT;
  case 115:
    cm_force_calc_latest_cdu_date(cmop, 0);
    return CM_DISP_NEXT;
  case 118:
    cmop->cmo_deal_is_master_trust = 1;
    return CM_DISP_NEXT;
  case 120:
    cmop->cmo_parsing_forecasted_cdu = 1;
    return CM_DISP_NEXT;
  case 23:
  case 24:
  case 25:
  case 47:
  case 69:
  case 79:
  case 82:
  case 83:
  case 85:
  case 90:
  case 96:
  case 100:
  case 107:
  case 114:
  case 124:
  case 125:
  case 131: {
    char msg[120];
    snprintf(msg, sizeof msg, "not yet supported: %s", cm_section_parsers[kind].sp_word);
    die(cmop, msg);
  }
  default:
    return cm_call_section_parser(cmop, kind, parsing_what, 0);
  }
}

bool passed_over(int kind) {
  return kind == CM_RECTYPE_NONE || kind == CM_RECTYPE_EMPTY || kind == 19 || kind == 20 || kind == 56 ||
         kind == 58 || kind == 97 || kind < 0 || kind >= CM_N_RECTYPES;
}

}  // namespace

void cm_pars_cdiu_events(CMO *cmop, int parsing_what, int new_record) {
  if (new_record && cm_rdrec_v3(cmop, 1, 3, nullptr))
    return;
  // Formula parsers set their own sub-name; it is the caller's again after.
  struct KeepSubname {
    CMO *c;
    char *kept;
    ~KeepSubname() { c->cmo_eval_expr_subname = kept; }
  } keep{cmop, cmop->cmo_eval_expr_subname};
  SCHED_ANCHOR *prior_sched = nullptr;
  for (;;) {
    if (!*skip_blanks(cmop->cmo_pars_tknp)) {
      if (*cmop->cmo_pars_rdrec || parsing_what == 3)
        return;
      if (cm_rdrec_v3(cmop, 1, 3, nullptr))
        return;
      continue;
    }
    const int kind = cm_rectype(cmop);
    int then = CM_DISP_NEXT;
    if (!passed_over(kind))
      then = dispatch(cmop, kind, parsing_what, &prior_sched);
    if (then == CM_DISP_STOP)
      return;
    if (then == CM_DISP_NEXT && cm_rdrec_v3(cmop, 1, 3, nullptr))
      return;
  }
}
