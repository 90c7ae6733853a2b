// The load driver: the road of every deal load, from the deal's name to the
// closed deal, with parse errors handed back to the loader.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "deal/cmocurr.h"
#include "deal/cmoclock.h"
#include "deal/cmoclock_reported.h"
#include "engine/cmogroup.h"
#include "parser/cmolex.h"
#include "parser/cmopars_collat.h"
#include "parser/cmopars_credit.h"
#include "parser/cmopars_post.h"
#include "parser/cmorule.h"
#include "datapipe/datapipe.h"
#include "formula/expr.h"
#include "parser/cmocdu.h"
#include "payment/cmoint.h"
#include "payment/cmosymbl.h"

namespace {

CMO *top_of_tree(CMO *cmop) {
  CMO *top = cm_thread_get_matriarch_cmop(cmop);
  return top ? top : cmop->cmo_where_is_matriarch;
}

struct MacroDef {
  const char *name;
  int nparams;
  int type;
  int not_for_a, not_for_b;  // application kinds that do not register it
};
const MacroDef system_macros[] = {{"#ENC", 3, 5, 6, 6},
                                  {"#DEC", 1, 6, 7, 7},
                                  {"#DES", 1, 7, 7, 7},
                                  {"#DCL", 3, 9, 7, 7},
                                  {"#DES2", 1, 10, 7, 7},
                                  {"#DERIVED_INDEX_REFERENCE_FOR_34H", 2, 11, 7, 7},
                                  {"#VERCOMP", 3, 8, 6, 7}};

// Stands in for the registration of the system macros until the deal keeps
// macros: the reader refuses every macro call meanwhile, so the names have
// nothing to answer.
void register_system_macros(CMO *cmop) {
  const char *names[8];
  cm_system_macro_names(cmop->cmo_orvel_app_spec, names, 8);
}

// The deal-file name of a deal name. Names become file-name parts: they may
// name no directory, drive or parent.
const char *formulate_deal_name(CMO *cmop) {
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  const char *given = cmop->cmo_dealname;
  while (*given == ' ')
    given++;
  std::string name = given;
  for (size_t i = name[0] == '%' ? 1 : 0; i < name.size(); i++)
    name[i] = (char)toupper((unsigned char)name[i]);
  cm_drop(cmop, cmop->cmo_dealname_orig);
  cmop->cmo_dealname_orig = cmop->cmo_dealname;
  cmop->cmo_dealname = orvelsys_cpymalloc(name.c_str(), sysp, nullptr);
  // Agency pools and series, master pools and inline instruments have names
  // of their own forms.
  const bool two_letter = name.size() >= 3 && name[2] == ' ';
  if (two_letter || name.find('#') != std::string::npos || name.compare(0, 4, "FNR ") == 0 ||
      name.compare(0, 4, "FHR ") == 0 || name.compare(0, 4, "GNR ") == 0)
    cm_not_yet(cmop, "agency and bond names");
  if (!cm_safe_file_name_part(cmop->cmo_dealname))
    cm_fatalf(cmop, "Invalid deal name %.200s", cmop->cmo_dealname);
  return cmop->cmo_dealname;
}

void set_requested_loandata(CMO *cmop) {
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  OCMOMISC_ALTERUSE *altu = cmop->cmo_alterusep;
  if (altu && altu->altu_addl_required_loandata) {
    std::string text = altu->altu_addl_required_loandata;
    std::vector<std::string> names;
    size_t i = 0;
    while (i < text.size() && names.size() < 1000) {
      while (i < text.size() && (text[i] == ' ' || text[i] == ','))
        i++;
      size_t j = i;
      while (j < text.size() && text[j] != ' ' && text[j] != ',')
        j++;
      if (j > i) {
        std::string w = text.substr(i, j - i);
        for (char &c : w)
          c = (char)toupper((unsigned char)c);
        names.push_back(w);
      }
      i = j;
    }
    orvelsys_strv_free_str(&cmop->cmo_requested_loandata, sysp, nullptr);
    cmop->cmo_requested_loandata = orvelsys_strv_init((int)names.size() + 1, sysp, nullptr);
    for (const std::string &w : names)
      orvelsys_strv_add(cmop->cmo_requested_loandata, orvelsys_cpymalloc(w.c_str(), sysp, nullptr), sysp, nullptr);
  }
  if (!cmop->cmo_where_is_mommy && altu && altu->altu_ppmdl_type == 59) {
    if (!cmop->cmo_requested_loandata)
      cmop->cmo_requested_loandata = orvelsys_strv_init(1, sysp, nullptr);
    orvelsys_strv_add(cmop->cmo_requested_loandata, orvelsys_cpymalloc("FICO", sysp, nullptr), sysp, nullptr);
  }
}

void close_cdi(CMO *cmop) {
  if (cmop->cmo_pars_orvelfilep == cmop->cmo_pars_cdi_orvelfilep)
    cmop->cmo_pars_orvelfilep = nullptr;
  cmo_orvelfile_free(cmop, &cmop->cmo_pars_cdi_orvelfilep);
}

void release_post_dealref_lock(CMO *cmop) {
  if (cmop->cmo_post_dealref_locked_by_self) {
    ORVEL_RELEASE_THLOCK_QA(cmop, &cmop->cmo_thlock_post_dealref);
    cmop->cmo_post_dealref_locked_by_self = 0;
  }
}

// The latest update is read once the deal file's structure is; older
// months are replayed after the post-parse steps.
void after_cdi(CMO *cmop) {
  if (cmop->cmo_with_historical_collat) {
    const long quendra = cm_get_quendra_cdu_date(cmop);
    if (quendra > 0)
      cm_apply_block_origbal_reduced_to(cmop, quendra, 2);
  }
  if (cmop->cmo_cmoda_list)
    cm_not_yet(cmop, "deal amendments");
  if (cmop->cmo_pars_cdu_exist) {
    if (cm_should_simulate_paiddown_cdu(cmop, cmop->cmo_current_cdu_date))
      cm_simulate_paiddown_cdu(cmop);
    else
      cm_pars_cdu(cmop, 1);
    cm_close_cdu_file(cmop);
    cmop->cmo_pars_orvelfilep = nullptr;
  }
  cm_free_qbuff(cmop, &cmop->cmo_qbuffer_anchor);
  cmop->cmo_pars_qbuffer = nullptr;
  if (cm_checking(cmop, 1) && cmop->cmo_deal_terminate_info.cmo_deal_terminate_date)
    cm_not_yet(cmop, "termination dates");
  if (cmop->cmo_is_mbspool > 1)
    cm_set_cmo_coll_has_balloons(cmop);
}

// Older updates than the latest are replayed month by month, newest first,
// after the latest month is saved: its snapshot is what a run starts from.
// A deal without an update saves its issue month the same way.
void replay_history(CMO *cmop) {
  // The update months are set up at the deal file's first rules section: a
  // deal file without rules has no month to save.
  if (!cmop->cmo_latest_cdu_date)
    return;
  while (cmo_parse_next_cdu_file(cmop)) {
    const long paid_down = cmop->cmo_deal_paid_down_cdu_date;
    if (paid_down && cmop->cmo_current_cdu_date > paid_down)
      cm_simulate_paiddown_cdu(cmop);
    else if (cmop->cmo_current_cdu_date == cmop->cmo_saved_paiddown_cdu_date)
      cm_save_restore_cdu_info(cmop, 0, 2);
    else
      cm_pars_cdu(cmop, 0);
  }
  if (cmop->cmo_pars_cdu_orvelfilep)
    cm_close_cdu_file(cmop);
  cmop->cmo_pars_orvelfilep = nullptr;
  if (cmop->cmo_v_cdu_sup_infos)
    cm_free_v_cdu_sup_infos(cmop);
}

void child_deal_phase(CMO *cmop) { cm_pars_all_dealref(cmop); }

void post_parse(CMO *cmop) {
  const bool top = !cmop->cmo_where_is_mommy;
  if (top && cmop->cmo_accept_currency == 2)
    cmo_get_currency(cmop, nullptr, "READ ALL", 1, 1);
  cm_refresh_class_trees(cmop, nullptr, 3);
  cm_validate_rules(cmop);
  if (top && cmop->cmo_alterusep && cmop->cmo_alterusep->altu_run_taxable_cf)
    cm_not_yet(cmop, "taxable cash flows");
  if (!cmop->cmo_poolscf_parent_cmop && !cmop->cmo_mpip)
    cm_fatalf(cmop, "%s", "No collateral (pools) information.");
  if (cmop->cmo_generic_instr_string)
    cm_not_yet(cmop, "generic instruments");
  cm_setup_idx_info(cmop);
  cmo_fill_cmih_vals(cmop);
  cm_pars_process_collat_info(cmop);
  cm_pars_process_cdi_info(cmop);
  if (cmop->cmo_deal_portfolio_str)
    cm_define_step(cmop, CM_DEFINE_PORTFOLIO_STR);
  if (cm_checking(cmop, 999)) {
    const bool info_only = cmop->cmo_deal_is_info_only == 1 || (cmop->cmo_deal_has_feature & 0x20);
    auto meaningful = [](const char *s) { return s && strlen(s) > 11; };
    if (info_only && (meaningful(cmop->cmo_deal_comment_str) || meaningful(cmop->cmo_deal_modeling_notes_str) ||
                      meaningful(cmop->cmo_deal_portfolio_str)))
      cm_checkf(cmop, 999, "Deal %.200s is INFO_ONLY, but with meaningful modeling_notes/portfolio_str",
                cmop->cmo_dealname);
  }
  if (cmop->cmo_evaluating_orig_not_bal & 2)
    cm_calc_tranche_orig_notional_bals(cmop, 1);
  if ((cmop->cmo_deal_use_coll_feature & 0x20) && cm_checking(cmop, 12))
    cm_validate_excess_capacity(cmop);
  // The blocks' XRS groups are known before the credit model reads them.
  if (cmop->cmo_xrs_status & 0x1)
    cm_setup_block_xrs_groupno(cmop);
  cm_build_generalized_exhanges(cmop);
  cm_build_credit_model(cmop);
  replay_history(cmop);
  if (cmop->cmo_deal_has_feature & 0x200000)
    cm_maybe_recalc_entitleper(cmop);
  cm_pars_process_deal_info(cmop);
  cm_update_mbs_pool_deal_full_name(cmop);
  if (cmop->cmo_have_t_no_writedown & 2)
    cm_refresh_t_no_writedown(cmop);
  // The environment's table takes every deal's current rates, the top
  // deal's standing against its children's.
  if (top)
    for (CMO *d = top_of_tree(cmop); d; d = d->cmo_next_cmop)
      for (int i = 0; d->cmo_forex_data_strv && i < d->cmo_forex_data_strv->strv_n; i++) {
        const auto *fd = (const FOREX_DATA *)d->cmo_forex_data_strv->strv_str[i];
        cm_forex_update_data(d, fd->forexdata_curr_from, fd->forexdata_curr_to, fd->forexdata_known_cdudate,
                             fd->forexdata_known_rate, 1, 0);
      }
}

void close_deal(CMO *cmop) {
  if (!cmop->cmo_where_is_mommy) {
    int n = 0;
    for (CMO *d = top_of_tree(cmop); d && n < 8; d = d->cmo_next_cmop)
      n++;
    cmop->cmo_suggested_n_threads = n < 1 ? 1 : n;
    cm_close_currdata(cmop);
  }
  const int need = cmop->cmo_nclasses + cmop->cmo_nblocks + 2;
  if (need > cmop->cmo_nratios) {
    ORVELSYS *sysp = &cmop->cmo_orvelsys;
    for (double **v : {&cmop->cmo_ratios_frac, &cmop->cmo_ratios_subjto}) {
      double *grown = (double *)orvelsys_sizemalloc_exact((int64_t)need * (int64_t)sizeof(double), sysp, nullptr);
      if (*v && cmop->cmo_nratios > 0)
        memcpy(grown, *v, (size_t)cmop->cmo_nratios * sizeof(double));
      cm_drop(cmop, *v);
      *v = grown;
    }
    cmop->cmo_nratios = need;
  }
  if (cmop->cmo_deal_has_feature & 0x100)
    cm_not_yet(cmop, "CDO tests");
  if (cmop->cmo_has_constant_EOP_definevars || cmop->cmo_have_export_definevars) {
    cm_eval_constant_EOP_definevars(cmop);
  }
  cmop->cmo_init_ntranches = cmop->cmo_ntranches;
  cmop->cmo_init_nblocks = cmop->cmo_nblocks;
  cmop->cmo_init_nclasses = cmop->cmo_nclasses;
  cmop->cmo_init_max_expno = cmop->cmo_max_expno;
  release_post_dealref_lock(cmop);
  cm_deal_close(cmop);
  cmop->cmo_parsing_what = 4;
}

// The body of a load inside the driver's trap; 1 when a top deal's deal file
// is missing.
int drive(CMO *cmop) {
  if (!cmop->cmo_altercollatp)
    cm_fatalf(cmop, "%s", "CM_DEAL_DRIVE: Null cmo_altercollatp");
  if (!cmop->cmo_alteroptp)
    cm_fatalf(cmop, "%s", "CM_DEAL_DRIVE: Null cmo_alteroptp");
  cm_init_cmosymbl(cmop);
  register_system_macros(cmop);
  if (!cmop->cmo_dealname)
    cm_fatalf(cmop, "%s", "NULL string passed as deal name to ocmo_deal ");
  cmop->cmo_deal_category = -1;
  const std::string name = formulate_deal_name(cmop);
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  if (OCMO *ocmop = cmop->cmo_assoc_ocmop) {
    CMO *top = top_of_tree(cmop);
    ocmop->ocmo_topmost_ocmop = top ? top->cmo_assoc_ocmop : nullptr;
    orvelsys_free(ocmop->ocmo_dealname, 0, sysp, nullptr);
    ocmop->ocmo_dealname = orvelsys_cpymalloc(cmop->cmo_dealname, sysp, nullptr);
  }
  orvelsys_errmsg_free(&cmop->cmo_pars_cdi_fn, sysp, nullptr);
  cmop->cmo_pars_cdi_fn = orvelsys_make_filename(&cmop->cmo_prefix_cdiname, name.c_str(), "CDI", nullptr, 0, 0, sysp, nullptr);
  cmop->cmo_pars_fn = cmop->cmo_pars_cdi_fn;
  cmop->cmo_parsing_what = 1;
  if (cmop->cmo_instruct_body_fcn)
    cm_not_yet(cmop, "INSTRUCT callbacks");
  cmop->cmo_pars_cdi_orvelfilep = cm_orvelfile_fopen(cmop, cmop->cmo_pars_cdi_fn, "rb", 65536);
  cmop->cmo_pars_orvelfilep = cmop->cmo_pars_cdi_orvelfilep;
  if (!cmop->cmo_pars_cdi_orvelfilep) {
    if (CMO *mom = cmop->cmo_where_is_mommy)
      cm_fatalf(cmop, "Couldn't find deal %.200s which backs %s. Looking for %s", cmop->cmo_dealname, mom->cmo_dealname,
            cmop->cmo_pars_cdi_fn);
    cmop->cmo_pars_errwhen = 1;
    for (char **m : {&cmop->cmo_pars_errmsg1, &cmop->cmo_pars_errmsg2, &cmop->cmo_pars_errmsg3})
      orvelsys_errmsg_free(m, sysp, nullptr);
    cmop->cmo_pars_errmsg1 = orvelsys_cpymalloc("CDI file not found", sysp, nullptr);
    cmop->cmo_pars_errmsg2 = orvelsys_cpymalloc(cmop->cmo_pars_cdi_fn, sysp, nullptr);
    cmop->cmo_pars_errmsg3 = orvelsys_cpymalloc("", sysp, nullptr);
    return 1;
  }
  cm_initialize_rdrec_from_body(cmop);
  cmop->cmo_pars_do_upcase = 1;
  cmop->cmo_pars_recnum = 0;
  cmop->cmo_deal_is_in_initial_state = 1;
  cm_set_tolerance_defvals(cmop);
  cmop->cmo_firstpay = 99999999;
  cmop->cmo_deal_clock_info.dci_idx_deal_offset = 1;
  cmop->cmo_bv_ndays_reinvest = -1;
  cmop->cmo_ease_partcdu_restrictions =
      cmop->cmo_alterusep && cmop->cmo_alterusep->altu_cleanup_accuracy_required ? 1 : 0;
  for (int &id : cmop->cmo_aggunion_id_default)
    id = -999;
  cm_define_system_symvar(cmop);
  if (!cmop->cmo_where_is_mommy)
    cm_init_currdata(cmop);
  set_requested_loandata(cmop);

  cm_pars_cdi(cmop, name.c_str());
  close_cdi(cmop);
  after_cdi(cmop);
  child_deal_phase(cmop);
  post_parse(cmop);
  close_deal(cmop);
  return 0;
}

}  // namespace

/* ---- the driver's small steps ---- */

void cm_calc_tranche_orig_notional_bals(CMO *cmop, int after_collat_call) {
  // With the collateral read, balances go back to what they were.
  struct Kept {
    CMO *cmop;
    bool restore;
    std::vector<double> bals;
    double deal_curbal;
    ~Kept() {
      if (!restore)
        return;
      size_t i = 0;
      for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
        if (b->pb_blockno >= 0 && i < bals.size())
          b->pb_bal = bals[i++];
      cmop->cmo_deal_curbal = deal_curbal;
    }
  } kept{cmop, after_collat_call == 1, {}, cmop->cmo_deal_curbal};
  if (kept.restore)
    for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
      if (b->pb_blockno >= 0) {
        kept.bals.push_back(b->pb_bal);
        b->pb_bal = b->pb_orig_bal;
      }
  if (cmop->cmo_evaluating_orig_not_bal == 0 || (cmop->cmo_evaluating_orig_not_bal & 1))
    cmo_calc_bals(cmop, 8, 1, nullptr, nullptr);
  cmop->cmo_deal_curbal = cmop->cmo_deal_origbal;
  cm_update_notional_blkbals(cmop);
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next) {
    const int pt = t->t_pseudo_type;
    if (!(pt == 0 || pt == 9 || pt == 4 || pt == 14 || pt > 99))
      continue;
    double total = 0;
    for (BLOCKPCT *share = t->t_binfop; share; share = share->bpct_next) {
      PAYBLOCK *b = share->bpct_blkp;
      if (!b) {
        if (share->bpct_blockno < 1 || share->bpct_blockno > cmop->cmo_nblocks)
          b = cm_block_errdieno(cmop, share->bpct_blockno);
        else
          b = cm_blockno_to_blkp(cmop, share->bpct_blockno);
      }
      double orig_notional = b->pb_notional_bal;
      if (b->pb_orig_bal < 0.0005 && b->pb_is_notional == 1)
        orig_notional = cmop->cmo_deal_origbal;
      if (t->t_is_notional == 2 && b->pb_notional_bal == 0 && orig_notional == 0)
        orig_notional = b->pb_orig_bal;
      b->pb_orig_notional_bal = orig_notional;
      const double amount =
          t->t_py_basis_type == 2 && !b->pb_is_notional && !b->pb_is_couponbal_notional ? 0 : orig_notional;
      total += share->bpct_princ != 0 ? share->bpct_princ * amount : amount;
    }
    t->t_orignotbal = total < 0 ? 0 : total;
  }
}

void cm_set_cmo_coll_has_balloons(CMO *cmop) {
  if (cmop->cmo_coll_has_balloons)
    return;
  for (POOL_INFO *pip = cmop->cmo_mpip; pip; pip = pip->pi_next)
    if (pip->pi_balloon > 0 && pip->pi_factors[0] > 0) {
      cmop->cmo_coll_has_balloons = 1;
      return;
    }
}

void cm_update_mbs_pool_deal_full_name(CMO *cmop) {
  char name[100];
  const char *dealname = cmop->cmo_dealname ? cmop->cmo_dealname : "";
  if (cmop->cmo_deal_category == 3) {
    static const struct {
      const char *prefix, *agency;
    } agencies[] = {{"FNM#", "Fannie Mae"}, {"FHL#", "Freddie Mac"}, {"GNM#", "Ginnie Mae"}};
    const char *agency = nullptr;
    for (const auto &a : agencies)
      if (strncmp(dealname, a.prefix, 4) == 0)
        agency = a.agency;
    if (!agency) {
      snprintf(name, sizeof name, "%s", dealname);
    } else {
      int n = snprintf(name, sizeof name, "%s pool # %s", agency, dealname + 4);
      POOL_INFO *pip = cmop->cmo_mpip;
      if (pip && !pip->pi_next && n >= 0 && (size_t)n < sizeof name) {
        const int term = pip->pi_balloon != 0 ? pip->pi_balloon : pip->pi_origterm;
        snprintf(name + n, sizeof name - (size_t)n, "  %.2f%%  %dyr", pip->pi_servfee + pip->pi_netcoupon,
                 (term + 5) / 12);
      }
    }
  } else if (cmop->cmo_is_exploded_pool) {
    const char *current = cm_get_deal_entity_legacy_current_value(cmop, 0, 0, 99999999);
    snprintf(name, sizeof name, "%s", current ? current : "Agency");
    if (!strstr(name, "pool #")) {
      const size_t n = strlen(name);
      snprintf(name + n, sizeof name - n, " pool # %s", strlen(dealname) > 2 ? dealname + 2 : "");
    }
  } else {
    return;
  }
  cm_set_deal_entity_legacy_current_value(cmop, 0, 0, name);
}

void cm_eval_constant_EOP_definevars(CMO *cmop) {
  struct KeepPeriod {
    CMO *c;
    long paydate;
    int curper;
    ~KeepPeriod() {
      c->cmo_cur_paydate = paydate;
      c->cmo_curper = curper;
    }
  } keep{cmop, cmop->cmo_cur_paydate, cmop->cmo_curper};
  cmop->cmo_cur_paydate = cmop->cmo_latest_cdu_date;
  cmop->cmo_curper = cm_deal_paydate_to_curper(cmop, cmop->cmo_latest_cdu_date);
  for (DEFINEVAR *dv = cmop->cmo_definevars; dv; dv = dv->definevar_next) {
    if (!dv->definevar_toptkn)
      continue;
    if (dv->definevar_type == 4) {
      dv->definevar_constant = cm_eval_expr(cmop, dv->definevar_toptkn);
      // Never evaluated again.
      free_expr_unlink(dv->definevar_toptkn);
      dv->definevar_toptkn = nullptr;
    } else if (dv->definevar_type == 5) {
      // Values kept per update date come with the EXPORT variables' store.
      cm_not_yet(cmop, "EXPORT variables");
    }
  }
}

int cm_system_macro_names(int app_spec, const char **names, int max_names) {
  int n = 0;
  for (const MacroDef &m : system_macros)
    if (app_spec != m.not_for_a && app_spec != m.not_for_b && n < max_names - 1)
      names[n++] = m.name;
  names[n] = nullptr;
  return n;
}

void cm_define_system_symvar(CMO *cmop) {
  static const char *const kind1[] = {"#_QUENDRA", "#QUENDRA", "#_MKABS_NPREP", nullptr};
  static const char *const kind2[] = {"#_QNDRAGG", "#_QUENDRA", "#QUENDRA", "#_MKABS_NPREP", nullptr};
  static const char *const kind3[] = {"#_MKABS_NPREP", nullptr};
  static const char *const kind5[] = {"#_QUENDRA_REMITDATA", "#_QUENDRA", "#QUENDRA", "#_MKABS_NPREP", nullptr};
  const char *const *names = nullptr;
  if (!cmop->cmo_where_is_mommy) {
    switch (cmop->cmo_orvel_app_spec) {
    case 1:
      names = kind1;
      break;
    case 2:
      names = kind2;
      break;
    case 3:
      names = kind3;
      break;
    case 5:
      names = kind5;
      break;
    default:
      break;
    }
  }
  auto declare = [cmop](const char *name) {
    if (cmop->cmo_symvar_hash_table && orvelsys_hash_lookup(name, (int)strlen(name), cmop->cmo_symvar_hash_table) >= 0)
      return;
    cm_addnew_symvar(cmop, name, 0.0);
  };
  for (const char *const *n = names; n && *n; n++)
    declare(*n);
  if (cmop->cmo_cdi_user_fcn)
    declare("#_CDI_UFCN");
}

void cm_init_currdata(CMO *cmop) {
  CMOENV *envp = cmop->cmo_cmoenvp;
  if (!envp || envp->cmoenv_currdata_list)
    return;
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  CURRDATA **tail = &envp->cmoenv_currdata_list;
  auto add = [&](char *fn) {
    auto *d = (CURRDATA *)orvelsys_sizemalloc_exact(sizeof(CURRDATA), sysp, nullptr);
    d->currdata_fn = fn;
    *tail = d;
    tail = &d->currdata_next;
  };
  add(orvelsys_make_filename(&cmop->cmo_prefix_cdiname, "CURRENCY", "IDL", nullptr, 0, 0, sysp, nullptr));
  if (cmop->cmo_alterusep && cmop->cmo_alterusep->altu_addl_currency_files)
    for (char **f = cmop->cmo_alterusep->altu_addl_currency_files; *f; f++)
      add(orvelsys_cpymalloc(*f, sysp, nullptr));
}

void cm_close_currdata(CMO *cmop) {
  CMOENV *envp = cm_get_cur_cmoenvp(cmop);
  for (CURRDATA *d = envp ? envp->cmoenv_currdata_list : nullptr; d; d = d->currdata_next)
    if (d->currdata_datapipe)
      dp_close_datapipe(&d->currdata_datapipe);
}

int cm_deal_drive(CMO *cmop) {
  if (!cmop)
    cm_errdie(nullptr, 0, nullptr, "CM_DEAL_DRIVE: Null CMOP", "", "");
  int result = 0;
  const int code = CMO_SETUP_LONGJMP(cmop, [&] { result = drive(cmop); });
  if (code == 0)
    return result;
  close_cdi(cmop);
  release_post_dealref_lock(cmop);
  if (code == CMO_JUMP_PARSE)
    return 1;
  CMO_LONGJMP(cmop, code);
}
