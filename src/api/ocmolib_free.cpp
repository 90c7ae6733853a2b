// Freeing a loaded deal with its interface record.
#include "api/ocmolib_int.h"

// Identity of a portfolio's dummy record, freed by the portfolio code.
static constexpr int OCMO_PORTF_DUMMY_ID = 65125;
static constexpr int ISR_STEP_OCMO_FREE = 13;

// The loan cash-flow members point into pool state: cleared, never freed.
static void clear_loancf_views(OCMO *o) {
  o->ocmoloancf_timeseries_actual_remterm = 0;
  for (double **v : {&o->ocmoloancf_vprincipal, &o->ocmoloancf_vinterest, &o->ocmoloancf_vcashflow,
                     &o->ocmoloancf_vbalance, &o->ocmoloancf_vservfeeamt, &o->ocmoloancf_vschedprincipal,
                     &o->ocmoloancf_vliquidated, &o->ocmoloancf_vrecovered, &o->ocmoloancf_vnotional_bal,
                     &o->ocmoloancf_vcontrib_frac, &o->ocmoloancf_vunrealized_writedownaccum,
                     &o->ocmoloancf_vimplied_writedown, &o->ocmoloancf_vgrossrate, &o->ocmoloancf_vgrossmargin,
                     &o->ocmoloancf_days_accrued, &o->ocmoloancf_deferint, &o->ocmoloancf_accumdeferint})
    *v = nullptr;
  o->ocmoloancf_forb_resolv_vectors = nullptr;
  o->ocmoloancf_forb_recov_vectors = nullptr;
}

static bool records_this_call(OCMO *ocmop, CMO *cmop) {
  return cmop->cmo_isr_fn && !cmop->cmo_cmoisrp && !ocmop->ocmo_up_ocmop;
}

extern "C" void ocmo_free(OCMO **loc_ocmop) {
  if (!loc_ocmop || !*loc_ocmop)
    return;
  OCMO *ocmop = *loc_ocmop;
  if (ocmop->ocmo_id == OCMO_PORTF_DUMMY_ID) {
    portf_free_dummy_ocmop(loc_ocmop);
    return;
  }
  CMO *deal = nullptr;
  OUTSRC_FREE_FCN outsourced_free = nullptr;
  bool released = false;
  ocmoy_frame_void(ocmop, "OCMO_FREE", [&](CMO *cmop) {
    if (ocmop->ocmo_use_outsrc) {
      // The caller's table releases its own record; the deal shell the
      // library added to it is the library's to free once the trap is closed.
      outsourced_free = ocmoy_outsrc_slot(ocmop, &OUTSRC_FCNS::outsrc_ocmo_free, "ocmo_free");
      deal = cmop;
      return;
    }
    if (ocmop->ocmo_up_ocmop)
      cm_errdie(cmop, 0, nullptr, "OCMO_FREE: attempt to free \"rump\" ocmo;  you only may free topmost deal.", "",
                "");
    if (records_this_call(ocmop, cmop))
      isr_fmt_fcn_call(ocmop, ISR_STEP_OCMO_FREE);
    if (cmop->cmo_alterusep && cmop->cmo_alterusep->altu_call_start_fcn)
      ocmo_invoke_call_start(nullptr, ocmop, OCMO_FCNID_OCMO_FREE);
    CMOERR *own = cmop->cmo_cmoerrp;
    if (own->cmoerr_begin_error_checking) {
      own->cmoerr_begin_error_checking = 0;
      // Reported as every error is; freeing goes on.
      CMO_SETUP_LONGJMP(cmop, [&] {
        cm_errdie(cmop, 0, nullptr, "Internal error: BEGIN_ERROR_CHECKING without END_ERROR_CHECKING ", "", "");
      });
    }
    ocmo_parser_close(ocmop, -999);
    ocmo_deal_free_ocmop(ocmop);
    clear_loancf_views(ocmop);
    ORVELSYS *sysp = &cmop->cmo_orvelsys;
    for (void **v : {&ocmop->ocmo_outsrcp, (void **)&ocmop->ocmot_vtaxqsi, (void **)&ocmop->ocmot_vtaxoid,
                     (void **)&ocmop->ocmot_vtaxcf}) {
      if (*v)
        orvelsys_free(*v, 0, v == &ocmop->ocmo_outsrcp ? nullptr : sysp, nullptr);
      *v = nullptr;
    }
    if (cmop->cmo_isr_fn)
      isr_finish_recording(ocmop);
    released = true;
  });
  if (outsourced_free) {
    outsourced_free(loc_ocmop);
    *loc_ocmop = nullptr;
    deal->cmo_assoc_ocmop = nullptr;
    cmo_ifini(&deal);
    return;
  }
  if (!released)
    return;
  cmo_ifini(&ocmop->ocmo_cmop);
  ocmop->ocmo_id = -OCMO_VALID_ID;
  orvelsys_free(ocmop, sizeof *ocmop, nullptr, nullptr);
  *loc_ocmop = nullptr;
}
