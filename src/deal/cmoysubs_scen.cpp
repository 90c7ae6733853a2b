// Preparation of a cash-flow run of the top deal: the caller's result-vector
// choice, where tranche cash flows are kept, and the scenario made current.
#include <cstdio>

#include "deal/cmoutil.h"

static constexpr int TRAVERSE_RENORM_ABOVE = 30000;
static const char MEMSTORE_NAME[] = "MemStore";
static const char FAKE_MEMSTORE_NAME[] = "FakeMemStore";

static CMO *top_deal(CMO *cmop) {
  return cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
}

static OCMO *top_ocmo(CMO *cmop) {
  return top_deal(cmop)->cmo_assoc_ocmop;
}

static int top_ith_scenario(CMO *cmop) {
  OCMO *o = top_ocmo(cmop);
  return o ? o->ocmo_ith_scenario : 0;
}

int cm_debt_service_code(CMO *cmop) {
  const OCMOMISC_ALTERUSE *u = cmop->cmo_alterusep;
  return u && u->altu_debt_service_code ? u->altu_debt_service_code : ALTU_DEBT_SERVICE_CODE_DEFAULT;
}

int cm_debt_service_report_asked(CMO *cmop) {
  return cmop->cmo_debt_service_password != 0 && cmop->cmo_debt_service_password == cm_debt_service_code(cmop) &&
         cmop->cmo_dskio_ith_scenario == 0;
}

void set_pay_tranches_where_to_diskio(CMO *cmop) {
  cmop->cmo_pay_tranches_where = -1;
  cmop->cmo_fn_dskio = MEMSTORE_NAME;
}

void cm_setup_pay_tranches_where(CMO *cmop, int type) {
  cmop->cmo_pay_tranches_only_collat = 0;
  cmop->cmo_pay_tranches_skip_collat = 0;
  const OCMOMISC_ALTERUSE *u = cmop->cmo_alterusep;
  const int cleanup = u ? u->altu_cleanup_accuracy_required : 0;
  if (cmop->cmo_use_class_pvcf || cmop->cmo_deal_has_fully_assoc_pnote_groups ||
      cmop->cmo_deal_must_run_ocmocfs_memstore ||
      (cleanup && cmop->cmo_deal_has_cleanup_optr && (!cmop->cmo_where_is_mommy || cleanup == 990)))
    type = OCMOCFS_MEMSTORE;
  switch (type) {
    case OCMOCFS_ONLYTRANCHES:
      if (cmop->cmo_allow_scen_cf_access && top_ith_scenario(cmop) != 0)
        cm_errdie(cmop, 0, nullptr, "OCMO_CASHFLOWS:  multiple scenarios not allow for OCMOCFS_ONLYTRANCHES mode", "",
                  "");
      if (!cmop->cmo_fn_dskio)
        cm_errdie(cmop, 0, nullptr,
                  "OCMO_CASHFLOWS with OCMOCFS_ONLYTRANCHES could be called only for reuse previously calculated "
                  "cashflows ",
                  "", "");
      cmop->cmo_pay_tranches_skip_collat = 1;
      break;
    case OCMOCFS_ONLYCOLLAT:
      set_pay_tranches_where_to_diskio(cmop);
      cmop->cmo_pay_tranches_only_collat = cmop->cmo_deal_has_fully_assoc_pnote_groups ? 0 : 1;
      break;
    case OCMOCFS_MEMSTORE:
      set_pay_tranches_where_to_diskio(cmop);
      break;
    case -1:
      cmop->cmo_pay_tranches_where = -3;
      cmop->cmo_fn_dskio = FAKE_MEMSTORE_NAME;
      break;
    default:
      cmop->cmo_pay_tranches_where = -2;
      cmop->cmo_fn_dskio = FAKE_MEMSTORE_NAME;
      break;
  }
  if (!cmop->cmo_pay_tranches_skip_collat)
    cmop->cmo_pay_util_trancheno = type;
}

void cmoy_check_ith_scenario(CMO *cmop, int n) {
  char msg[200];
  if (n < 0) {
    if (n == OCMO_CASHFLOWS_PPMDL_BASE_CASE_SCENARIO) {
      if (cmop->cmo_alterusep && cmop->cmo_alterusep->altu_ppmdl_type)
        return;
      cm_errdie(cmop, 0, nullptr,
                "For cashflows run ocmo_ith_scenario=OCMO_CASHFLOWS_PPMDL_BASE_CASE_SCENARIO could be used only if "
                "ocmomisc_alteruse.altu_ppmdl_type is set",
                "", "");
      return;
    }
    snprintf(msg, sizeof msg, "for cashflows run ocmo_ith_scenario(%d) must be >=0", n);
    cm_errdie(cmop, 0, nullptr, msg, "", "");
    return;
  }
  if (n > 0 && !cmop->cmo_v_scen_dskiop) {
    snprintf(msg, sizeof msg, "for first cashflows run ocmo_ith_scenario(%d) must be 0", n);
    cm_errdie(cmop, 0, nullptr, msg, "", "");
  }
}

double *cmoy_ith_scenario(CMO *cmop, int n, double **loc_vsurplus_abs) {
  cmoy_check_ith_scenario(cmop, n);
  if (n == OCMO_CASHFLOWS_PPMDL_BASE_CASE_SCENARIO)
    return nullptr;
  if (cmop->cmo_active_scenario < 0) {
    cmop->cmo_dskio_ith_scenario = n;
    cm_save_restore_cmo_scenario_info(cmop, n, 0);
    cmop->cmo_active_scenario = n;
  }
  if (n == cmop->cmo_dskio_ith_scenario) {
    cm_restore_scen_bdcenter_scen_info(cmop, n);
  } else {
    cm_save_restore_cmo_scenario_info(cmop, cmop->cmo_dskio_ith_scenario, 1);
    cmop->cmo_dskio_ith_scenario = n;
    cm_save_restore_cmo_scenario_info(cmop, n, 0);
  }
  cmop->cmo_vsurplus = nullptr;
  if (loc_vsurplus_abs)
    *loc_vsurplus_abs = CMO_ZEROVECT;
  if (!cmop->cmo_v_scen_dskiop || n >= cmop->cmo_n_scen_dskiop)
    return nullptr;
  SCEN_DSKIO *s = cmop->cmo_v_scen_dskiop[n];
  if (!s)
    return nullptr;
  if (cmop->cmo_util_vsurplus) {
    bool surplus = cmop->cmo_pay_tranches_where != -2 || cmop->cmo_pay_util_trancheno == cmop->cmo_surplus_trancheno;
    if (!surplus) {
      const int u = cmop->cmo_pay_util_trancheno;
      TRANCHE *trp = u > cmop->cmo_ntranches ? cm_tranche_errdieno(cmop, u) : nullptr;
      if (!trp && u >= 0 && u <= cmop->cmo_ntranches)
        for (TRANCHE *t = cmop->cmo_tranches; t && !trp; t = t->t_next)
          if (t->t_trancheno == u)
            trp = t;
      surplus = trp && (trp->t_pseudo_type == 4 || trp->t_pseudo_type == 14 || trp->t_pseudo_type >= 100);
    }
    if (surplus) {
      cmop->cmo_vsurplus = s->scen_vsurplus;
      if (s->scen_vsurplus && loc_vsurplus_abs)
        *loc_vsurplus_abs = s->scen_vsurplus + cmop->cmo_init_start_uservect_per;
    }
  }
  DSKIOFMT *f = s->scen_dskiofmt_list;
  if (!f || !f->dskiofmt_vmemstores)
    return nullptr;
  return f->dskiofmt_vmemstores + (int64_t)f->dskiofmt_coup_ndbl * cmop->cmo_init_start_uservect_per;
}

// Traversal numbers only grow; past the mark every deal of the tree is
// renumbered down so that counters never overflow and a deal never visited
// stays below every later number.
static void renorm_traverse_nums(CMO *top) {
  CMOENV *e = top->cmo_cmoenvp;
  if (!e)
    return;
  int nslots = e->cmoenv_traverse_recursion_n_slots;
  if (nslots > CMOENV_N_TRAVERSE_SLOTS)
    nslots = CMOENV_N_TRAVERSE_SLOTS;
  for (int k = 0; k < nslots; k++) {
    const int t = e->cmoenv_traverse_num[k];
    if (t <= TRAVERSE_RENORM_ABOVE)
      continue;
    e->cmoenv_traverse_num[k] = 0;
    auto lower = [&](CMO *d) {
      int &v = d->cmo_deal_traverse_num[k];
      v -= t;
      if (v < 0)
        v = -1;
    };
    for (CMO *d = top; d; d = d->cmo_next_cmop) {
      lower(d);
      for (CMOTH_POOLSCF *p = d->cmo_poolscf_list; p; p = p->cmoth_poolscf_next)
        if (p->cmoth_poolscf_cmop)
          lower(p->cmoth_poolscf_cmop);
    }
  }
}

void cm_ocmoio_set(OCMO *ocmop, int type) {
  CMO *cmop = ocmop ? ocmop->ocmo_cmop : nullptr;
  if (!cmop) {
    cm_errdie(nullptr, 0, nullptr, "CM_OCMOIO_SET: interface record without a deal", "", "");
    return;
  }
  // A run is prepared on the top deal only; anything else is the caller's error, not a reason to stop.
  if (cmop->cmo_where_is_mommy || cmop->cmo_assoc_ocmop != ocmop || top_deal(cmop) != cmop) {
    cm_errdie(cmop, 0, nullptr, "CM_OCMOIO_SET: interface record is not the top deal's", "", "");
    return;
  }
  renorm_traverse_nums(cmop);
  if (!(cmop->cmo_v_scen_dskiop && (ocmop->ocmo_ith_scenario || ocmop->ocmo_retain_scenarios))) {
    const int value = ocmop->ocmo_select_ocmot_vect_default;
    const int code = cm_debt_service_code(cmop);
    if (value >= -1 && value <= 2) {
      cmop->cmo_dskio_make_vect_default = value;
      cmop->cmo_debt_service_password = 0;
    } else if (value == code) {
      cmop->cmo_dskio_make_vect_default = 1;
      cmop->cmo_debt_service_password = code;
    } else if (value == -code) {
      cmop->cmo_dskio_make_vect_default = 1;
      cmop->cmo_debt_service_password = 0;
    } else {
      cm_errdie(cmop, 0, nullptr, "bad ocmo_select_ocmot_vect_default value", "", "");
      return;
    }
    for (int i = 0; i < CMO_N_DSKIO_VECTORS; i++)
      cmop->cmo_dskio_make_vectors[i] = ocmop->ocmo_select_ocmot_vectors[i] ? 3 : 0;
  }
  cm_setup_pay_tranches_where(cmop, type);
  cmoy_ith_scenario(cmop, cmop->cmo_allow_scen_cf_access ? ocmop->ocmo_ith_scenario : 0, nullptr);
}
