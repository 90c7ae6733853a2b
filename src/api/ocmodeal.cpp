// Loading a deal's files into a new interface record. A load never ends
// the process: every failure gives null and leaves its reason in the
// caller's options record.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/ocmolib_int.h"
#include "parser/cmoread.h"
#include "payment/cmocsupp.h"

enum { OCMODEAL_NEW = 0, OCMODEAL_SEASONED_SCHED = 5 };
// Set by the tranche keyword CREDIT_SUPPORT_FROM_CHILD_DEAL.
static constexpr uint64_t FEATURE_CREDIT_SUPPORT_FROM_CHILD = 32768;

namespace {

// What one load works with. caller is the record the caller passed (or
// null), misc the one the load reads: the caller's, or the check's default.
struct Load {
  OCMOMISC *caller;
  OCMOMISC *misc;
  OCMO *ocmop;
  CMO *cmop;
};

// Every deal of the family: the chain from the top deal, each deal followed
// by its pool-partition deals.
template <class F>
void for_each_family_deal(CMO *cmop, F &&fn) {
  for (CMO *d = cm_thread_get_matriarch_cmop(cmop); d; d = d->cmo_next_cmop) {
    fn(d);
    for (CMOTH_POOLSCF *p = d->cmo_poolscf_list; p; p = p->cmoth_poolscf_next)
      if (p->cmoth_poolscf_cmop)
        fn(p->cmoth_poolscf_cmop);
  }
}

void complete_parsed_deal(const Load &l) {
  OCMO *ocmop = l.ocmop;
  CMO *cmop = l.cmop;
  const bool topmost = !cmop->cmo_where_is_mommy;
  if (topmost &&
      (cmop->cmo_deal_has_pb_creation_date || (cmop->cmo_deal_has_feature & FEATURE_CREDIT_SUPPORT_FROM_CHILD)))
    cm_not_yet(cmop, "tranche-creation snapshots");
  if (cmop->cmo_collat_did_explode > cmop->cmo_collat_need_explode)
    cm_fatalf(cmop, "Internal error: OCMO_DEAL: %d pools exploded, %d needed", cmop->cmo_collat_did_explode,
              cmop->cmo_collat_need_explode);
  if (l.caller && l.caller->ocmomisc_alteruse.altu_use_mbspool_cache && cmop->cmo_alterusep)
    l.caller->ocmomisc_alteruse.altu_mbspool_cache = cmop->cmo_alterusep->altu_mbspool_cache;

  ocmo_deal_fill_ocmop(ocmop, cmop);
  int ith = 0;
  for (auto *o = ocmop; o; o = static_cast<OCMO *>(o->ocmo_next_ocmop))
    o->ocmo_deal_ith_next = ith++;
  if (l.caller)
    ocmop->ocmo_cfassum.cfa_include_prepaypenalty = l.caller->ocmomisc_altercollat.altc_include_prepaypenalty;
  ocmop->ocmo_prefund_loan_payint = 1;
  ocmop->ocmo_cfassum.cfa_loss_servicer_advance_p_frac = 1.0;
  ocmop->ocmo_cfassum.cfa_loss_servicer_advance_i_frac = 1.0;
  // The curve stays the deal's: the record only looks at it.
  const RATE_CURVE *curve = cmop->cmo_rate_curvep;
  ocmop->ocmo_yldcrv_n_nodes = curve ? curve->ratecrv_n_nodes : 0;
  ocmop->ocmo_yldcrv_nodes = curve ? curve->ratecrv_v_nodes_vals : nullptr;

  if ((cmop->cmo_deal_requires_parsetime_cf_run == 2 || cmop->cmo_child_requires_parsetime_cf_run == 2) && topmost &&
      !ocmop->ocmo_no_payrules_modeled && !cmop->cmo_xinfo.xi_deal_with_contr_cf &&
      !cmop->cmo_applied_pars_topdeal_only)
    cm_not_yet(cmop, "first-period cash flows at load");
  if (topmost)
    for_each_family_deal(cmop, [](CMO *d) {
      cm_set_tranche_credit_support(d, 1);
      cm_set_tranche_credit_support(d, 4);
    });
  if (topmost && cmop->cmo_settings_calc_hpi_ltv)
    cm_not_yet(cmop, "HPI-updated loan-to-value at load");
  if (l.caller) {
    OCMOMISC_ALTERUSE *alt = &l.caller->ocmomisc_alteruse;
    if (alt->altu_mbspool_cache && !alt->altu_use_mbspool_cache) {
      auto *cache = static_cast<char *>(alt->altu_mbspool_cache);
      ocmo_free_mbspool_cache(&cache);
      alt->altu_mbspool_cache = cache;
    }
  }
}

// Steps inside the load's trap: set-up, parse and completion. Gives 1 when
// the parse driver reported a parse error.
int load_deal(const Load &l, char *dir_prefix, char *dealname, int deal_mode, long settle_date, int ngrossrates,
              int nremterms, double *vgrossrates, int *vremterms) {
  OCMO *ocmop = l.ocmop;
  CMO *cmop = l.cmop;
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  ocmop->ocmo_addl_infop = orvelsys_alloc_n<OCMOADDLINFO>(1, sysp);
  ocmop->ocmo_index_fcastp = orvelsys_alloc_n<OCMO_INDEX_FCAST>(1, sysp);
  ocmop->ocmo_xinfop = &cmop->cmo_xinfo;
  cm_init_cfassum_ratemodp(cmop, &ocmop->ocmo_cfassum.cfa_ratemod);

  cm_setup_cmop(ocmop, l.misc, ngrossrates, nremterms, vgrossrates, vremterms, dir_prefix, dealname, deal_mode,
                settle_date);
  if (cmop->cmo_isr_fn) {
    // Cleared before the refusal, so that the failure records nothing.
    orvelsys_free(cmop->cmo_isr_fn, 0, sysp, nullptr);
    cmop->cmo_isr_fn = nullptr;
    cm_not_yet(cmop, "call recording");
  }
  cmop->cmo_where_is_matriarch = cmop;
  cmop->cmo_domain_parent = cmop;
  cmop->cmo_mpi_root = cmop;

  // The dummy name is known by its address: the same text elsewhere is a deal name.
  if (dealname == ocmo_dummy_dealname(0)) {
    cmo_imalloc_vects(cmop);
    ocmo_setup_ocmo_defaults(ocmop, cmop);
    orvelsys_free(ocmop->ocmo_dealname, 0, sysp, nullptr);
    ocmop->ocmo_dealname = orvelsys_cpymalloc(dealname, sysp, nullptr);
    return 0;
  }
  if (cm_deal_drive(cmop) != 0)
    return 1;
  complete_parsed_deal(l);
  return 0;
}

void copy_parse_outputs(OCMOMISC *m, CMO *cmop) {
  cmoy_parserr_info(cmop, &m->ocmomisc_pars_recnum, &m->ocmomisc_pars_reccol, &m->ocmomisc_pars_errwhen,
                    &m->ocmomisc_pars_fn, &m->ocmomisc_pars_errmsg1, &m->ocmomisc_pars_errmsg2,
                    &m->ocmomisc_pars_errmsg3, &m->ocmomisc_pars_errrec, &m->ocmomisc_deal_settle_date,
                    &m->ocmomisc_tranche_fdate);
}

// The options record the check made for a caller who passed none lives
// only as long as the load; the deal then refers to no options record.
void free_default_misc(Load &l) {
  if (l.misc == l.caller)
    return;
  if (l.cmop && l.cmop->cmo_ocmomiscp == l.misc)
    l.cmop->cmo_ocmomiscp = l.caller;
  orvelsys_free(l.misc, sizeof(OCMOMISC), nullptr, nullptr);
  l.misc = nullptr;
}

void out_of_memory(Load &l) {
  free_default_misc(l);
  if (l.caller) {
    OCMOMISC *m = l.caller;
    m->ocmomisc_pars_errmsg1 = try_cpymalloc("out of memory");
    m->ocmomisc_pars_errmsg2 = try_cpymalloc("");
    m->ocmomisc_pars_errmsg3 = try_cpymalloc("");
    orvelsys_errmsg_free(&m->ocmomisc_pars_fn, nullptr, nullptr);
    m->ocmomisc_pars_err_ocmop = nullptr;
  }
}

}  // namespace

extern "C" OCMO *ocmo_deal(OCMOMISC *ocmomiscp, char *dir_prefix, char *dealname, int deal_mode, long settle_date,
                           int ngrossrates, int nremterms, double *vgrossrates, int *vremterms) {
  if (deal_mode != OCMODEAL_NEW && deal_mode != OCMODEAL_SEASONED_SCHED && !valid_yyyymmdd_format(settle_date)) {
    if (ocmomiscp) {
      // An earlier load's outputs are the record's own: freed, not overwritten.
      ocmoy_free_misc_error_outputs(ocmomiscp);
      char msg[120];
      snprintf(msg, sizeof msg, "OCMO_DEAL: invalid settlement date format (%ld).  Must be YYYYMMDD", settle_date);
      ocmomiscp->ocmomisc_pars_errmsg1 = try_cpymalloc(msg);
    }
    return nullptr;
  }
  Load l{ocmomiscp, ocmo_check_ocmomiscp(ocmomiscp), nullptr, nullptr};
  if (!l.misc)
    return nullptr;
  if (getenv("ORVELSTRUCTHOME") && l.misc->ocmomisc_outsrcp) {
    free_default_misc(l);
    if (ocmomiscp)
      ocmomiscp->ocmomisc_pars_errmsg1 = try_cpymalloc("not yet supported: outsourced deal load");
    return nullptr;
  }
  if (l.misc->ocmomisc_alteruse.altu_call_start_fcn)
    ocmo_invoke_call_start(l.misc, nullptr, OCMO_FCNID_OCMO_DEAL);

  l.ocmop = static_cast<OCMO *>(orvelsys_sizemalloc_exact(sizeof(OCMO), nullptr, nullptr));
  if (!l.ocmop) {
    out_of_memory(l);
    return nullptr;
  }
  OCMO *ocmop = l.ocmop;
  ocmop->ocmo_id = OCMO_VALID_ID;
  ocmop->ocmo_ocmomiscp = ocmomiscp;
  if (ocmomiscp)
    ocmomiscp->ocmomisc_pars_err_ocmop = ocmop;
  ocmop->ocmo_deal_mode = deal_mode;
  l.cmop = ocmop->ocmo_cmop = cmo_allocate_cmop();
  if (!l.cmop) {
    // Without its deal the record is not one ocmo_free accepts.
    out_of_memory(l);
    ocmop->ocmo_id = -OCMO_VALID_ID;
    orvelsys_free(ocmop, sizeof *ocmop, nullptr, nullptr);
    return nullptr;
  }
  CMO *cmop = l.cmop;

  int parse_failed = 0;
  const int code = CMO_SETUP_LONGJMP(cmop, [&] {
    parse_failed =
        load_deal(l, dir_prefix, dealname, deal_mode, settle_date, ngrossrates, nremterms, vgrossrates, vremterms);
  });
  if (code == 0 && !parse_failed) {
    free_default_misc(l);
    if (ocmomiscp)
      ocmomiscp->ocmomisc_pars_err_ocmop = nullptr;
    return ocmop;
  }
  if (code != 0 && code != CMO_JUMP_PARSE) {
    // Any other error becomes the load's parse-error message.
    const std::string text = cm_get_cur_cmoerrp(cmop)->cmoerr_errbuff;
    pars_errdie_msg(cmop, nullptr, text.c_str(), nullptr, nullptr);
  }
  if (ocmomiscp) {
    copy_parse_outputs(ocmomiscp, cmop);
    ocmomiscp->ocmomisc_pars_err_ocmop = nullptr;
  }
  free_default_misc(l);
  // Freeing a failed load must not end the process either.
  ocmop->ocmo_return_if_error = 1;
  ocmo_free(&l.ocmop);
  return nullptr;
}

extern "C" OCMO *ocmo_parse(char *dir_prefix, char *dealname, int deal_mode, int ngrossrates, int nremterms,
                            double *vgrossrates, int *vremterms) {
  return ocmo_deal(nullptr, dir_prefix, dealname, deal_mode, 0, ngrossrates, nremterms, vgrossrates, vremterms);
}
