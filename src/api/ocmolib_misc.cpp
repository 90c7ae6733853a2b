// The options record: its private area, its set-up and the check that a
// load runs before it reads anything from it.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "api/ocmolib_int.h"

// The private view lies at the start of internal_info_buff, aligned as the
// public record promises, and fits in it.
static_assert(offsetof(MISC_INTERNAL_INFO, internal_info_buff) % alignof(CMO_OCMOMISC_INTERNAL_INFO) == 0);
static_assert(sizeof(CMO_OCMOMISC_INTERNAL_INFO) <= sizeof(((MISC_INTERNAL_INFO *)nullptr)->internal_info_buff));
static_assert(offsetof(CMO_OCMOMISC_INTERNAL_INFO, internal_info_align) == 0);
static_assert(offsetof(CMO_OCMOMISC_INTERNAL_INFO, misc_orig_ocmomiscp) == 8);
static_assert(offsetof(CMO_OCMOMISC_INTERNAL_INFO, misc_setup_mode) == 16);

CMO_OCMOMISC_INTERNAL_INFO ocmoy_misc_internal(const OCMOMISC *ocmomiscp) {
  CMO_OCMOMISC_INTERNAL_INFO info;
  memcpy(&info, ocmomiscp->ocmomisc_internal_info.internal_info_buff, sizeof info);
  return info;
}

void ocmoy_set_misc_internal(OCMOMISC *ocmomiscp, const CMO_OCMOMISC_INTERNAL_INFO &info) {
  memcpy(ocmomiscp->ocmomisc_internal_info.internal_info_buff, &info, sizeof info);
}

// The load's error outputs; the texts are the record's own.
static void free_error_outputs(OCMOMISC *m) {
  orvelsys_errmsg_free(&m->ocmomisc_pars_errmsg1, nullptr, nullptr);
  orvelsys_errmsg_free(&m->ocmomisc_pars_errmsg2, nullptr, nullptr);
  orvelsys_errmsg_free(&m->ocmomisc_pars_errmsg3, nullptr, nullptr);
  orvelsys_errmsg_free(&m->ocmomisc_pars_errrec, nullptr, nullptr);
  orvelsys_errmsg_free(&m->ocmomisc_pars_fn, nullptr, nullptr);
}

void ocmoy_free_misc_error_outputs(OCMOMISC *ocmomiscp) {
  free_error_outputs(ocmomiscp);
}

static const char *const setup_names[] = {"", "MINIMAL", "TYPICAL", nullptr};

extern "C" OCMOMISC *ocmo_setup_ocmomiscp(OCMOMISC *ocmomiscp, int ocmomisc_setup_mode) {
  if (!ocmomiscp) {
    if (ocmomisc_setup_mode < 0 || ocmomisc_setup_mode > 2)
      return nullptr;
    return (OCMOMISC *)ocmo_make_struct(nullptr, 0, setup_names[ocmomisc_setup_mode], nullptr);
  }
  CMO_OCMOMISC_INTERNAL_INFO info = ocmoy_misc_internal(ocmomiscp);
  const bool made = info.misc_orig_ocmomiscp == ocmomiscp;
  // Clearing the record must not lose an earlier load's messages.
  free_error_outputs(ocmomiscp);
  memset((void *)ocmomiscp, 0, sizeof *ocmomiscp);
  info = {};
  if (made)
    info.misc_orig_ocmomiscp = ocmomiscp;
  info.misc_setup_mode = ocmomisc_setup_mode;
  ocmoy_set_misc_internal(ocmomiscp, info);

  ocmomiscp->ocmomisc_alteropt.alto_explode_contribution_min = 500.0;
  ocmomiscp->ocmomisc_alteruse.altu_limit_hist_lookback = 999;
  ocmomiscp->ocmomisc_altercollat.altc_use_raw_opinfo = 1;
  if (ocmomisc_setup_mode == 2) {
    ocmomiscp->ocmomisc_make_collat_tranche = 1;
    ocmomiscp->ocmomisc_use_hist = 999;
    ocmomiscp->ocmomisc_hide_errmsgs = 1;
    ocmomiscp->ocmomisc_alteropt.alto_optimize_allpool_cfspeed = 1;
    ocmomiscp->ocmomisc_alteropt.alto_ignore_paiddown_collat = 1;
    ocmomiscp->ocmomisc_alteropt.alto_ignore_descriptive_info |= 0x10;
    ocmomiscp->ocmomisc_alteruse.altu_accept_partial_cdu = 1;
    ocmomiscp->ocmomisc_cluster.cluster_with_amort_sched = 1;
    ocmomiscp->ocmomisc_cluster.cluster_arm_reset_detail = 1;
    ocmomiscp->ocmomisc_cluster.cluster_pct_detail = 1;
    ocmomiscp->ocmomisc_index_forecast_resolution = 32;
  }
  return ocmomiscp;
}

// Bits of altc_include_prepaypenalty a caller may set.
static constexpr int PREPAYPENALTY_VALID_BITS = 0x3BF;

// The refusal of a record, or null when it may be loaded. msg is filled
// with a formatted refusal when one needs it.
static const char *refusal(OCMOMISC *m, const OCMOMISC *passed, char *msg, size_t cap) {
  const CMO_OCMOMISC_INTERNAL_INFO info = ocmoy_misc_internal(m);
  if (info.misc_orig_ocmomiscp && info.misc_orig_ocmomiscp != passed)
    return "OCMOMISC structure has been a)copied after setup by Orvel utility or b)was not setup by Orvel utility "
           "and was not zeroed out initially. ";
  const OCMOMISC_ALTERUSE &alt = m->ocmomisc_alteruse;
  if (!info.misc_orig_ocmomiscp && info.misc_setup_mode == 0) {
    const double contribution_min = m->ocmomisc_alteropt.alto_explode_contribution_min;
    if (contribution_min != 0 || std::isnan(contribution_min) || alt.altu_accept_partial_cdu ||
        alt.altu_limit_hist_lookback)
      return "You must setup OCMOMISC structure by Orvel utility to use new fields in OCMOMISC "
             "structure(alto_explode_contribution_min, altu_accept_partial_cdu or altu_limit_hist_lookback)";
    if (alt.altu_override_cdu_paths)
      return "You must setup OCMOMISC structure by Orvel utility to use (altu_override_cdu_paths) in OCMOMISC "
             "structure";
    if (alt.altu_parallel_mode == 1)
      return "OCMOMISC structure must be set up by Orvel utility in order to use MPI";
  }
  const int penalty = m->ocmomisc_altercollat.altc_include_prepaypenalty;
  if (penalty < 0 || (penalty & ~PREPAYPENALTY_VALID_BITS)) {
    snprintf(msg, cap, "Invalid value %d of ocmomisc_altercollat.altc_include_prepaypenalty ", penalty);
    return msg;
  }
  if (alt.altu_parallel_mode == 1 &&
      (m->ocmomisc_seek_cdi_collat_assumption == 2 || m->ocmomisc_seek_cdi_collat_assumption == 3))
    return "MPI incompatible with parsing tax collateral.  Please disable MPI if you want to run tax.";
  if (alt.altu_override_cdu_paths) {
    for (int i = 0; alt.altu_override_cdu_paths[i]; i++) {
      const char *p = alt.altu_override_cdu_paths[i];
      if (strncmp(p, "A=", 2) != 0 && strncmp(p, "R=", 2) != 0) {
        snprintf(msg, cap,
                 "Invalid ocmomisc_alteruse.altu_override_cdu_paths[%d]: must start with \"A=\" or \"R=\"", i);
        return msg;
      }
    }
  }
  return nullptr;
}

extern "C" OCMOMISC *ocmo_check_ocmomiscp(OCMOMISC *ocmomiscp) {
  OCMOMISC *m = ocmomiscp;
  if (m) {
    free_error_outputs(m);
    m->ocmomisc_pars_errwhen = 0;
  } else {
    m = (OCMOMISC *)orvelsys_sizemalloc_exact(sizeof(OCMOMISC), nullptr, nullptr);
    if (!m)
      return nullptr;
  }
  char msg[200];
  const char *refused = refusal(m, ocmomiscp, msg, sizeof msg);
  if (!refused)
    return m;
  if (ocmomiscp) {
    ocmomiscp->ocmomisc_pars_errmsg1 = try_cpymalloc(refused);
    ocmomiscp->ocmomisc_pars_errmsg2 = try_cpymalloc("");
    ocmomiscp->ocmomisc_pars_errmsg3 = try_cpymalloc("");
    ocmomiscp->ocmomisc_pars_errwhen = 5;
  } else {
    orvelsys_free(m, sizeof(OCMOMISC), nullptr, nullptr);
  }
  return nullptr;
}
