// Teardown of a deal tree: the deal part of every deal (children first),
// the environment link, then what the top deal owns for the whole tree.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "deal/cmoutil.h"
#include "formula/expr.h"

static void free_ptr(CMO *cmop, void *loc) {
  void **p = (void **)loc;
  if (*p)
    orvelsys_free(*p, 0, cmop ? &cmop->cmo_orvelsys : nullptr, nullptr);
  *p = nullptr;
}

void cmo_clear_deal_specific(CMO *cmop) {
  memset((void *)cmop, 0, offsetof(CMO, cmo_dont_free_from_this_down));
}

/* ---- stand-ins for destructors of neighbouring Parts, until they land ---- */

static void free_vindex_info(CMO *cmop) {
  if (!cmop->cmo_vindex_info)
    return;
  for (int i = 0; i <= cmop->cmo_max_n_index_info; i++) {
    CMINDEX *cmi = cmop->cmo_vindex_info[i];
    if (!cmi)
      continue;
    free_ptr(cmop, &cmi->cmi_name);
    free_ptr(cmop, &cmi->cmi_fullname);
    cmo_free_cmi_transitionp(cmop, cmi);
    cm_free_cmi_derivedp(cmop, cmi);
    cmo_index_reset(cmop, cmi);
    free_ptr(cmop, &cmop->cmo_vindex_info[i]);
  }
  free_ptr(cmop, &cmop->cmo_vindex_info);
}

/* ---- the deal part ---- */

static void free_deal_members(CMO *cmop, bool top) {
  // 12-15: merge texts taken over from the caller are not the deal's.
  for (CMO_MERGE *&m : cmop->cmo_v_merge_into_cdi) {
    if (!m)
      continue;
    if (m->cmomerge_str_length)
      free_ptr(cmop, &m->cmomerge_string);
    free_ptr(cmop, &m);
  }
  // 12: scenario result stores with their block stages.
  cm_free_all_scen_dskio(cmop);
  for (char **t : {&cmop->cmo_dealname, &cmop->cmo_prefix_cdiname, &cmop->cmo_prefix_cduname, &cmop->cmo_idx_directory})
    free_ptr(cmop, t);
  free_ptr(cmop, &cmop->cmo_trans_setp);
  // 16-17: parse-error texts and file names; they may hold the fixed
  // out-of-memory text, which is never freed.
  for (char **t : {&cmop->cmo_pars_errmsg1, &cmop->cmo_pars_errmsg2, &cmop->cmo_pars_errmsg3, &cmop->cmo_pars_errrec,
                   &cmop->cmo_pars_cdi_fn})
    orvelsys_errmsg_free(t, &cmop->cmo_orvelsys, nullptr);
  // 24-25: side buffers; 26: forced rules.
  cm_free_addl_cmop(cmop);
  cmo_free_daycountp(cmop, &cmop->cmo_cashflows_force_daycountp);
  cmo_free_daycountp(cmop, &cmop->cmo_stats_force_daycountp);
  cmo_free_businessdayp(cmop, &cmop->cmo_cashflows_force_businessdayp);
  cmo_free_businessdayp(cmop, &cmop->cmo_stats_force_businessdayp);
  // 29: block stages and blocks.
  cm_free_all_pb_v_scen_stages(cmop);
  while (PAYBLOCK *b = cmop->cmo_blocks) {
    cmop->cmo_blocks = b->pb_next;
    cmo_free_blkp(cmop, &b);
  }
  // 30: ratio vectors.
  free_ptr(cmop, &cmop->cmo_ratios_frac);
  free_ptr(cmop, &cmop->cmo_ratios_subjto);
  // 31: tranches, each freed once through the chain; the lookup vector holds no tranche of its own.
  while (TRANCHE *t = cmop->cmo_tranches) {
    cmop->cmo_tranches = t->t_next;
    cmo_free_tranche(cmop, &t);
  }
  free_ptr(cmop, &cmop->cmo_vtranches);
  // 33: rating agencies, aggregation unions.
  cmo_free_rating_agencies(cmop);
  cmo_free_aggunions_lists(cmop);
  // 35: pools, before the option copies of row 50 whose callbacks release their
  // user data; transactions also when no transaction set was ever made.
  cm_free_wavg_mpip(cmop);
  cm_free_mpip(cmop);
  cm_free_vpips_reinv_collat(cmop);
  if (cmop->cmo_v_collat_transact_sets || cmop->cmo_transact_list)
    cm_free_collat_transact_sets(cmop);
  // 39: groups, names, DEFINE variables, credits, classes, exchanges, aliases.
  cmo_groups_free(cmop);
  cmo_varnames_free(cmop);
  cmo_definevars_free(cmop);
  cm_free_credit_list(cmop);
  cm_free_classes(cmop, &cmop->cmo_classes);
  cmo_exchange_free(cmop);
  cmo_alias_free(cmop);
  // 41: child contexts, house-price index.
  cm_free_childcontexts(cmop);
  cmo_free_hpi(cmop);
  // 43: lookup vectors, per-deal vectors of the shared part.
  free_ptr(cmop, &cmop->cmo_vblocks);
  free_ptr(cmop, &cmop->cmo_util_vpayment_dates);
  free_ptr(cmop, &cmop->cmo_util_vaddl_pmt_info);
  // 49: tables, re-parse records and the alter-option copy.
  cm_free_cmotables(cmop);
  cm_free_v_reparse_params(cmop, &cmop->cmo_n_reparse_params, &cmop->cmo_v_reparse_params);
  free_ptr(cmop, &cmop->cmo_alteroptp);
  // 50: the top deal's option copies and recording file name.
  if (top) {
    free_ptr(cmop, &cmop->cmo_altercollatp);
    if (cmop->cmo_alterusep)
      free_ptr(cmop, &cmop->cmo_alterusep->altu_ppmdl_dirpath);
    free_ptr(cmop, &cmop->cmo_alterusep);
  }
  free_ptr(cmop, &cmop->cmo_isr_fn);
  // 51: temporary MB work areas and the parser's index references.
  cmo_misc_mbp_free(cmop);
  cm_free_temp_zone_indrefp(cmop);
  // 52-53: index information, single-tranche names.
  free_vindex_info(cmop);
  free_ptr(cmop, &cmop->cmo_single_tranche_only);
  cm_free_loanval_anchor(cmop, &cmop->cmo_definevar_loanval_anchor);
  cmo_free_businessdayp(cmop, &cmop->cmo_deal_clock_info.dci_deal_paydd_businessdayp);
  // 54: deal clock, suspension anchors.
  cm_free_deal_clock_info(cmop);
  cm_free_cmo_csfap_list(cmop);
  cm_free_csfap(cmop, &cmop->cmo_tmp_csfap);
}

namespace {
// The environment link is dropped under the link-count mutex while threads run.
struct EnvLinkLock {
  pthread_mutex_t *m = nullptr;
  explicit EnvLinkLock(CMO *cmop) {
    CMOTH_CTRL *ctrl = cmop->cmo_thread_ctrlp;
    if (ctrl && ctrl->cmoth_ctrl_active) {
      m = &ctrl->cmoth_ctrl_mutex_cmoenv_n_links;
      cm_thread_mutex_lock(cmop, m);
    }
  }
  ~EnvLinkLock() {
    if (m)
      pthread_mutex_unlock(m);
  }
};
}  // namespace

void cm_free(CMO *cmop, int free_dealref_child) {
  if (!cmop)
    return;
  const bool top = cmop->cmo_where_is_mommy == nullptr;
  if (top) {
    CMOTH_CTRL *ctrl = cmop->cmo_thread_ctrlp;
    CMO *matriarch =
        ctrl && ctrl->cmoth_ctrl_active ? cm_thread_get_matriarch_cmop(cmop) : cmop->cmo_where_is_matriarch;
    for (CMO *d = matriarch; d; d = d->cmo_next_cmop)
      d->cmo_in_progress = 0;
    cmop->cmo_in_progress = 1;
  }
  // 4: a child's own cluster; afterwards it holds the top deal's.
  CMO *matriarch = cmop->cmo_where_is_matriarch;
  if (!top && matriarch && cmop->cmo_clusterp != matriarch->cmo_clusterp) {
    free_ptr(cmop, &cmop->cmo_clusterp);
    cmop->cmo_clusterp = matriarch->cmo_clusterp;
  }
  cm_free_dealref_list(cmop, free_dealref_child);
  if (top) {
    cm_remove_transfer_parents_links(cmop, nullptr, 0);
    while (cmop->cmo_next_cmop) {
      CMO *child = cmop->cmo_next_cmop;
      cm_free_pi_cmop(cmop, child, 1);
      // A child already being freed further up skips itself; it must still leave the chain.
      if (cmop->cmo_next_cmop == child)
        cmop->cmo_next_cmop = child->cmo_next_cmop;
    }
    cm_free_cmo_recursive_bullet_list(cmop);
  } else {
    cm_remove_transfer_parents_links(cmop, nullptr, 1);
  }
  free_deal_members(cmop, top);
  {
    EnvLinkLock lock(cmop);
    if (CMOENV *envp = cmop->cmo_cmoenvp) {
      const int before = envp->cmoenv_n_links--;
      cmop->cmo_cmoenvp = nullptr;
      if (before == 1)
        cmo_free_cmoenvp(cmop, envp);
    }
  }
  cmo_clear_deal_specific(cmop);
}

void cm_free_pi_cmop(CMO *cmop, CMO *child_cmop, int free_dealref_child) {
  if (!child_cmop || child_cmop->cmo_in_progress)
    return;
  // A stand-alone top record handed over as a child owns its shared part too.
  if (!child_cmop->cmo_where_is_mommy && child_cmop->cmo_where_is_matriarch == child_cmop) {
    cmo_ifini(&child_cmop);
    return;
  }
  child_cmop->cmo_in_progress = 1;
  cm_free(child_cmop, free_dealref_child);
  orvelsys_free(child_cmop, 0, cmop ? &cmop->cmo_orvelsys : nullptr, nullptr);
}

void cm_free_cmo_stltsf_v_pool_mbps(CMO *cmop) {
  if (!cmop || !cmop->cmo_stltsf_v_pool_mbps)
    return;
  if (cmop != cmop->cmo_where_is_matriarch) {
    cmop->cmo_stltsf_v_pool_mbps = nullptr;
    return;
  }
  for (int i = 0; i < 4; i++) {
    cmo_mb_free(cmop, cmop->cmo_stltsf_v_pool_mbps[i], 0);
    free_ptr(cmop, &cmop->cmo_stltsf_v_pool_mbps[i]);
  }
  free_ptr(cmop, &cmop->cmo_stltsf_v_pool_mbps);
}

static void free_mb(CMO *cmop, MB **loc_mbp) {
  if (!*loc_mbp)
    return;
  cmo_mb_free(cmop, *loc_mbp, 0);
  free_ptr(cmop, loc_mbp);
}

/* The top deal's teardown. Each step runs under a trap of its own: a step
   that raises (a missing group 0, a failed lock) must not leave the rest of
   the tree allocated. The first error comes back as the result once the
   teardown is done, or ends the process as an untrapped error would when
   the caller had no trap open. */
int cmo_ifini(CMO **loc_ch_cmop) {
  CMO *cmop = loc_ch_cmop ? *loc_ch_cmop : nullptr;
  if (!cmop)
    return 0;
  CMOERR *errp = cmop->cmo_cmoerrp;
  const bool caller_trapped = errp && errp->cmoerr_setup_longjmp_level > 0;
  int first_code = 0;
  char first_msg[CMOERR_ERRBUFF_SIZE] = "";
  auto step = [&](auto &&body) {
    if (!errp) {
      body();
      return;
    }
    const int code = CMO_SETUP_LONGJMP(cmop, [&] { body(); });
    if (code && !first_code) {
      first_code = code;
      snprintf(first_msg, sizeof first_msg, "%s", cm_get_cur_cmoerrp(cmop)->cmoerr_errbuff);
    }
  };

  step([&] {
    if (!cmop->cmo_vgroupp)
      return;
    CMO__GROUP *g0 = cmop->cmo_max_groupno >= 0 ? cmop->cmo_vgroupp[0] : nullptr;
    if (!g0)
      g0 = cm_group_errdieno(cmop, 0);
    if (g0)
      cmo_mb_free(cmop, &g0->group_mb, 0);
  });
  for (PREPCURVE *&ramp : cmop->cmo_default_ramps) {
    cmo_free_prepcurve(cmop, ramp);
    ramp = nullptr;
  }
  const int before = first_code;
  step([&] { cm_free(cmop, 1); });
  // What is already freed reads NULL, so a second pass frees only what the first left.
  if (first_code != before)
    step([&] { cm_free(cmop, 1); });
  step([&] {
    free_mb(cmop, &cmop->cmo_pool_mbp);
    free_mb(cmop, &cmop->cmo_shifted_pool_mbp);
    free_mb(cmop, &cmop->cmo_freq_sm_pool_mbp);
    cm_free_cmo_stltsf_v_pool_mbps(cmop);
    free_mb(cmop, &cmop->cmo_util_mbp);
    free_ptr(cmop, &cmop->cmo_util_vsurplus);
    free_ptr(cmop, &cmop->cmo_prefix_dealname);
    free_ptr(cmop, &cmop->cmo_idx_filename);
    cm_cfassum_free(cmop, &cmop->cmo_save_cfassump);
    if (cmop->cmo_pool_bdp) {
      cmobd_free(cmop, &cmop->cmo_pool_bdp);
      free_ptr(cmop, &cmop->cmo_pool_bdp);
    }
    free_ptr(cmop, &cmop->cmo_clusterp);
    chkfclose(&cmop->cmo_instruct_out_fp);
    if (char **v = cmop->cmo_override_full_cdu_paths) {
      for (int i = 0; v[i]; i++)
        free_ptr(cmop, &v[i]);
      free_ptr(cmop, &cmop->cmo_override_full_cdu_paths);
    }
    Orvelsys_alt_path_free(&cmop->cmo_override_paths_handle, &cmop->cmo_orvelsys, nullptr);
  });
  if (errp) {
    cm_free_cmoerr_pars_fn(cmop, errp);
    cmop->cmo_cmoerrp = nullptr;
    orvelsys_free(errp, 0, &cmop->cmo_orvelsys, nullptr);
  }
  cm_thread_free_cmoth_ctrlp(cmop);
  orvelsys_free(cmop, 0, nullptr, nullptr);
  *loc_ch_cmop = nullptr;
  if (first_code && !caller_trapped)
    cm_dead_errdie(first_msg);
  return first_code;
}
