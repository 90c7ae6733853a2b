// Payment blocks of a tranche as the interface reports them: one BLOCK_INFO
// per block with its balances, coupon and floater terms, notional sources,
// caps and floors, later stages and pass-through strips; and the rewrite of
// coupon formulas for indices that have moved to others.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "deal/cmoutil.h"
#include "formula/expr.h"

static constexpr double kExplicitZero = 1e-20;
static constexpr double kScheduleBase = 10000000;
static constexpr int kNoLag = -999;
static constexpr int kDummyIndex = 9999;
static constexpr int kXrsPseudoGroup = 2;
static constexpr int kCouponCapKind = 4;  // COUPONCAP among the shortfall kinds

static const char *const kBusinessCenters[] = {"NYC", "LON", "TKB", "UNKNOWN", nullptr};

template <class T>
static T *alloc_zeroed(CMO *cmop, int64_t n = 1) {
  return orvelsys_alloc_n<T>(n, &cmop->cmo_orvelsys);
}

template <class T>
static void release(CMO *cmop, T **loc) {
  orvelsys_free((void *)*loc, 0, &cmop->cmo_orvelsys, nullptr);
  *loc = nullptr;
}

static double explicit_zero_as_zero(double v) {
  return v == kExplicitZero ? 0 : v;
}

static bool block_is_staged(const PAYBLOCK *blkp) {
  return blkp->pb_cdi_stages.pbs_next || blkp->pb_n_scen_stages > 0 || blkp->pb_v_scen_stages || blkp->pb_hist_stagep;
}

static PAYBLOCK_STAGE *current_stage(PAYBLOCK *blkp) {
  return blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &blkp->pb_cdi_stages;
}

static int payments_a_year(int paymos) {
  return paymos > 0 ? 12 / paymos : 0;
}

// A formatted deal error; the texts are data, never a format.
template <class... A>
static void raise_deal_error(CMO *cmop, int errlevel, const char *fmt, A... args) {
  char msg[CMOERR_ERRBUFF_SIZE];
  snprintf(msg, sizeof msg, fmt, args...);
  cm_errdie(cmop, errlevel, nullptr, msg, "", "");
}

static CMO__GROUP *group_by_number(CMO *cmop, int groupno) {
  if (!cmop->cmo_vgroupp || groupno < 0 || groupno > cmop->cmo_max_groupno || !cmop->cmo_vgroupp[groupno])
    return cm_group_errdieno(cmop, groupno);
  return cmop->cmo_vgroupp[groupno];
}

/* ---------------------------------------------------------------- */
/* Index transitions                                                  */
/* ---------------------------------------------------------------- */

CINDEX_TRANSITION *cm_latest_cdu_index_transitionp(CMO *cmop, int indextype, const char *index_subname) {
  if (!cmop->cmo_vindex_info || indextype < 0 || indextype > cmop->cmo_max_n_index_info)
    return nullptr;
  CMINDEX *cmip = cmop->cmo_vindex_info[indextype];
  if (!cmip || !cmip->cmi_transitionp)
    return nullptr;
  CINDEX_TRANSITION *t = cmo_find_index_transitionp(cmop, cmip, index_subname);
  if (!t)
    return nullptr;
  return cm_cdu_date_to_deal_paydate(cmop, cmop->cmo_latest_cdu_date) >= t->indtrans_transition_date ? t : nullptr;
}

static const char *index_name(CMO *cmop, int indextype) {
  CMOENV *envp = cm_get_cur_cmoenvp(cmop);
  if (envp && envp->cmoenv_vindex_names && indextype >= 0 && indextype <= envp->cmoenv_max_n_index_name &&
      envp->cmoenv_vindex_names[indextype])
    return envp->cmoenv_vindex_names[indextype];
  if (!cmop->cmo_vindex_info || indextype < 0 || indextype > cmop->cmo_max_n_index_info)
    return nullptr;
  const CMINDEX *cmip = cmop->cmo_vindex_info[indextype];
  return cmip ? cmip->cmi_name : nullptr;
}

static bool is_word_char(char c) {
  return isalnum((unsigned char)c) || is_other_symchr((unsigned char)c);
}

static size_t skip_blanks(const std::string &s, size_t i) {
  while (i < s.size() && isspace((unsigned char)s[i]))
    i++;
  return i;
}

// One name occurrence: where it ends, and its quoted sub-name when it is
// written as a call.
namespace {
struct Occurrence {
  size_t end = 0;
  bool call_form = false;
  char open = 0;
  std::string subname;
};
}  // namespace

static Occurrence read_occurrence(const std::string &s, size_t name_end) {
  Occurrence occ;
  occ.end = name_end;
  size_t i = skip_blanks(s, name_end);
  if (i >= s.size() || (s[i] != '(' && s[i] != ','))
    return occ;
  const char open = s[i];
  i = skip_blanks(s, i + 1);
  if (i >= s.size() || s[i] != '"')
    return occ;
  const size_t close_quote = s.find('"', i + 1);
  if (close_quote == std::string::npos)
    return occ;
  const size_t j = skip_blanks(s, close_quote + 1);
  if (j >= s.size() || s[j] != ')')
    return occ;
  occ.end = j + 1;
  occ.call_form = true;
  occ.open = open;
  occ.subname = s.substr(i + 1, close_quote - i - 1);
  return occ;
}

static std::string csa_text(double csa) {
  char num[64];
  snprintf(num, sizeof num, "%.6f", csa);
  std::string t = num;
  if (t.find('.') != std::string::npos)
    while (!t.empty() && t.back() == '0')
      t.pop_back();
  return t;
}

// The text of one index's occurrences with the moved ones rewritten; false
// when nothing moved.
static bool rewrite_index(CMO *cmop, int indextype, const char *name, long apply_date, std::string &work) {
  const size_t len = strlen(name);
  if (len == 0)
    return false;
  std::string out;
  bool replaced = false;
  size_t copied = 0;  // start of the text still to be copied
  size_t from = 0;
  for (size_t hit; (hit = work.find(name, from)) != std::string::npos;) {
    const size_t name_end = hit + len;
    // Part of a longer word on either side: not this index.
    if ((hit > copied && is_word_char(work[hit - 1])) || (name_end < work.size() && is_word_char(work[name_end]))) {
      from = hit + 1;
      continue;
    }
    const Occurrence occ = read_occurrence(work, name_end);
    char sub[CMO_INDTRANS_SUBNAME_LEN] = "";
    if (occ.call_form)
      snprintf(sub, sizeof sub, "%s", occ.subname.c_str());
    double csa = 0;
    const int to = cm_get_transitioned_index(cmop, apply_date, indextype, occ.call_form ? sub : nullptr, &csa);
    const char *to_name = to != indextype ? index_name(cmop, to) : nullptr;
    if (!to_name) {
      from = name_end;
      continue;
    }
    std::string rep;
    if (csa != 0)
      rep += '(';
    rep += to_name;
    if (occ.call_form) {
      rep += occ.open;
      rep += '"';
      rep += sub[0] ? sub : occ.subname.c_str();
      rep += "\")";
    }
    if (csa != 0) {
      if (csa > 0)
        rep += '+';
      rep += csa_text(csa);
      rep += ')';
    }
    out.append(work, copied, hit - copied);
    out += rep;
    copied = from = occ.end;
    replaced = true;
  }
  if (!replaced)
    return false;
  out.append(work, copied, std::string::npos);
  work.swap(out);
  return true;
}

char *cm_replace_transitioned_index_in_formula(CMO *cmop, const char *orig_formula_toptkn, long apply_date) {
  if (!orig_formula_toptkn)
    return nullptr;
  if (!cmop->cmo_deal_has_amended_index_transition || !cmop->cmo_vindex_info)
    return orvelsys_cpymalloc(orig_formula_toptkn, &cmop->cmo_orvelsys, nullptr);
  std::string work = orig_formula_toptkn;
  for (int i = 0; i <= cmop->cmo_max_n_index_info; i++) {
    const CMINDEX *cmip = cmop->cmo_vindex_info[i];
    if (!cmip || !cmip->cmi_referenced || !cmip->cmi_transitionp)
      continue;
    if (const char *name = index_name(cmop, i))
      rewrite_index(cmop, i, name, apply_date, work);
  }
  return orvelsys_cpymalloc(work.c_str(), &cmop->cmo_orvelsys, nullptr);
}

/* ---------------------------------------------------------------- */
/* Field translators                                                  */
/* ---------------------------------------------------------------- */

void cm_businessdayp_to_blockinfo(CMO *cmop, BUSINESSDAY *businessdayp, BLOCK_INFO *bip) {
  bip->bi_businessday_info.ocmobd_method = businessdayp->bd_method;
  bip->bi_businessday_info.ocmobd_count = businessdayp->bd_count;
  bip->bi_businessday_info.ocmobd_bdcomb_list = businessdayp->bd_bdcomb_list;
  BDCENTER *centerp = businessdayp->bd_centerp;
  CMOENV *envp = cm_get_cur_cmoenvp(cmop);
  char *name = nullptr;
  if (centerp && centerp == cmop->cmo_deal_bd_centerp)
    name = cmop->cmo_deal_bd_center ? cmop->cmo_deal_bd_center : (char *)kBusinessCenters[0];
  else if (centerp && envp && envp->cmoenv_v_bd_center_names && centerp->bdcenter_bdcno >= 0 &&
           centerp->bdcenter_bdcno <= envp->cmoenv_n_bd_centers)
    name = envp->cmoenv_v_bd_center_names[centerp->bdcenter_bdcno];
  if (!name)
    return;
  bip->bi_bd_center_name = name;
  const int pos = cmpclist(name, kBusinessCenters);
  bip->bi_business_center = pos >= 0 ? pos : 3;
}

void cm_coupon_index_to_blockinfo(CMO *cmop, PAYBLOCK *blkp, PAYBLOCK_STAGE *stagep, BLOCK_INFO *bip,
                                  long date_for_subname) {
  release(cmop, &bip->bi_flt_index_subname);
  if (stagep->pbs_coupon_index == kDummyIndex) {
    bip->bi_flt_indextype = -1;
    bip->bi_flt_slope = 0;
    bip->bi_flt_index_subname = orvelsys_cpymalloc("NONAME", &cmop->cmo_orvelsys, nullptr);
    return;
  }
  int indextype = stagep->pbs_coupon_index;
  bip->bi_flt_slope = explicit_zero_as_zero(stagep->pbs_coupon_multiplier);
  const char *subname = stagep->pbs_coupon_indexsubname;
  char moved[CMO_INDTRANS_SUBNAME_LEN] = "";
  if (cmop->cmo_deal_has_amended_index_transition) {
    if (subname)
      snprintf(moved, sizeof moved, "%s", subname);
    double csa = 0;
    indextype = cm_get_transitioned_index(cmop, blkp->pb_nxtpay, indextype, subname ? moved : nullptr, &csa);
    if (subname || moved[0])
      subname = moved;
  }
  if (date_for_subname > 0 && current_stage(blkp)->pbs_use_indexsubname_pmt_cd)
    subname =
        cmo_get_indexsubname_pmt_cd(cmop, blkp, cm_blk_paydate_to_idx_need_date(cmop, blkp, date_for_subname, 1, 0));
  bip->bi_flt_indextype = indextype;
  if (!subname && indextype < 0)
    subname = "NONAME";
  bip->bi_flt_index_subname = orvelsys_cpymalloc(subname, &cmop->cmo_orvelsys, nullptr);
}

void cm_coupon_margin_to_blockinfo(CMO *cmop, PAYBLOCK *blkp, PAYBLOCK_STAGE *stagep, BLOCK_INFO *bip) {
  const double margin = stagep->pbs_coupon_margin_exprdbl.exprdbl_dblval;
  if (margin > kScheduleBase) {
    bip->bi_flt_const = 0;
    bip->bi_flt_const_schedule_no = (int)(margin - kScheduleBase);
    return;
  }
  bip->bi_flt_const = margin;
  bip->bi_flt_const_schedule_no = 0;
  const int indextype = stagep->pbs_coupon_index;
  if (cmop->cmo_deal_has_amended_index_transition && indextype >= 0 && indextype != kDummyIndex) {
    char subname[CMO_INDTRANS_SUBNAME_LEN] = "";
    const char *sub = stagep->pbs_coupon_indexsubname;
    if (sub)
      snprintf(subname, sizeof subname, "%s", sub);
    double csa = 0;
    cm_get_transitioned_index(cmop, blkp->pb_nxtpay, indextype, sub ? subname : nullptr, &csa);
    bip->bi_flt_const += csa * explicit_zero_as_zero(stagep->pbs_coupon_multiplier);
  }
}

void cm_coupon_index_ceiling_to_blockinfo(CMO * /*cmop*/, PAYBLOCK_STAGE *stagep, BLOCK_INFO *bip) {
  const double ceiling = stagep->pbs_coupon_index_ceiling;
  if (ceiling > kScheduleBase) {
    bip->bi_flt_index_ceiling = 0;
    bip->bi_flt_index_ceiling_schedule_no = (int)(ceiling - kScheduleBase);
  } else {
    bip->bi_flt_index_ceiling = ceiling;
    bip->bi_flt_index_ceiling_schedule_no = 0;
  }
}

void cm_coupon_index_floor_to_blockinfo(CMO * /*cmop*/, PAYBLOCK * /*blkp*/, PAYBLOCK_STAGE *stagep, BLOCK_INFO *bip) {
  const double floor = stagep->pbs_coupon_index_floor;
  if (floor == 0)
    bip->bi_flt_index_floor = BI_FLT_NO_INDEX_FLOOR;
  else if (floor == kExplicitZero)
    bip->bi_flt_index_floor = 0;
  else
    bip->bi_flt_index_floor = floor;
}

void cm_coupon_index_formula_to_blockinfo(CMO *cmop, PAYBLOCK *blkp, PAYBLOCK_STAGE *stagep, BLOCK_INFO *bip) {
  release(cmop, &bip->bi_flt_string);
  bip->bi_flt_string =
      cm_replace_transitioned_index_in_formula(cmop, stagep->pbs_coupon_formula_toptkn, blkp->pb_nxtpay);
}

int cmo_block_index_lag_to_report(CMO *cmop, PAYBLOCK *blkp, int adjust_for_index_derived) {
  const PAYBLOCK_STAGE *stagep = current_stage(blkp);
  const int indextype = stagep->pbs_coupon_index;
  bool derived = false;
  if (cmop->cmo_deal_has_define_index_derived && cmop->cmo_vindex_info && indextype >= 0 &&
      indextype <= cmop->cmo_max_n_index_info && cmop->cmo_vindex_info[indextype])
    derived = cmop->cmo_vindex_info[indextype]->cmi_derivedp != nullptr;
  int lag = stagep->pbs_coupon_explicit_index_lag;
  if (lag == kNoLag) {
    lag = derived ? 0 : 1;
    const int first_ref_lag = stagep->pbs_coupon_first_ref_explicit_index_lag;
    // A first reference without a lag of its own leaves the default.
    if (stagep->pbs_coupon_first_ref_indexno == indextype && first_ref_lag != 0 && first_ref_lag != kNoLag)
      lag = first_ref_lag;
  }
  const int paymos = stagep->pbs_paymos;
  if (lag >= 8800) {
    lag -= 10000;
    if (!derived || adjust_for_index_derived)
      lag -= paymos;
  } else if (!derived) {
    lag -= 1;
  } else if (adjust_for_index_derived) {
    lag -= paymos;
  }
  if (!derived)
    lag += cm_get_deal_clock_info(cmop, cmop->cmo_curper, 1)->dci_idx_deal_offset - 1;
  return lag;
}

/* ---------------------------------------------------------------- */
/* Pass-through strips                                                */
/* ---------------------------------------------------------------- */

// A strip group whose tree holds anything but strip groups cannot be walked;
// it is a deal error, not a reason to stop the process.
static CMO__GROUP *strip_subgroup(CMO *cmop, CMO__GROUP *groupp, int i) {
  const int sub = groupp->group_vsubgroups ? groupp->group_vsubgroups[i] : -1;
  CMO__GROUP *subp = group_by_number(cmop, sub);
  if (subp && subp->group_is_pseudo != kXrsPseudoGroup) {
    raise_deal_error(cmop, 0, "Internal error: group %d under strip group %d is not a strip group", sub,
                     groupp->group_groupno);
    return nullptr;
  }
  return subp;
}

static int count_leaves(CMO *cmop, CMO__GROUP *groupp, int depth) {
  if (groupp->group_is_pseudo != kXrsPseudoGroup) {
    raise_deal_error(cmop, 0, "Internal error: group %d is not a strip group", groupp->group_groupno);
    return 0;
  }
  if (groupp->group_subset_toptkn)
    return 1;
  if (depth > cmop->cmo_max_groupno) {
    raise_deal_error(cmop, 0, "Internal error: strip group %d holds itself", groupp->group_groupno);
    return 0;
  }
  int n = 0;
  for (int i = 0; i < groupp->group_nsubgroups; i++)
    if (CMO__GROUP *subp = strip_subgroup(cmop, groupp, i))
      n += count_leaves(cmop, subp, depth + 1);
  return n;
}

static void append_leaves(CMO *cmop, CMO__GROUP *groupp, int *loc_n_xrs, OCMOXRS **v_xrs, int capacity, int depth) {
  if (groupp->group_is_pseudo != kXrsPseudoGroup) {
    raise_deal_error(cmop, 0, "Internal error: group %d is not a strip group", groupp->group_groupno);
    return;
  }
  if (groupp->group_subset_toptkn) {
    if (groupp->group_n_xrs < 1 || !groupp->group_v_xrsp || !groupp->group_v_xrsp[0]) {
      raise_deal_error(cmop, 0, "Internal error: strip group %d has no strip", groupp->group_groupno);
      return;
    }
    if (*loc_n_xrs >= capacity) {
      cm_errdie(cmop, 0, nullptr, "Internal error: number of OCMOXRS pointers exceeds number counted.", "", "");
      return;
    }
    v_xrs[(*loc_n_xrs)++] = (OCMOXRS *)groupp->group_v_xrsp[0];
    return;
  }
  if (depth > cmop->cmo_max_groupno) {
    raise_deal_error(cmop, 0, "Internal error: strip group %d holds itself", groupp->group_groupno);
    return;
  }
  for (int i = 0; i < groupp->group_nsubgroups; i++)
    if (CMO__GROUP *subp = strip_subgroup(cmop, groupp, i))
      append_leaves(cmop, subp, loc_n_xrs, v_xrs, capacity, depth + 1);
}

int count_xrs_ground_groups(CMO *cmop, CMO__GROUP *groupp) {
  return count_leaves(cmop, groupp, 0);
}

void fill_xrs_pointer_vec(CMO *cmop, CMO__GROUP *groupp, int *loc_n_xrs, OCMOXRS **v_xrs) {
  // The vector was sized by count_xrs_ground_groups.
  append_leaves(cmop, groupp, loc_n_xrs, v_xrs, count_leaves(cmop, groupp, 0) + *loc_n_xrs, 0);
}

void fill_payblock_xrs_info(CMO *cmop, PAYBLOCK *blkp, BLOCK_INFO *bip) {
  bip->bi_n_ocmoxrsp = 0;
  release(cmop, &bip->bi_v_ocmoxrsp);
  bip->bi_xrs_groupno = blkp->pb_xrs_groupno;
  if (const STRVECT *strvp = blkp->pb_xrsp_strv; strvp && strvp->strv_n > 0) {
    bip->bi_v_ocmoxrsp = alloc_zeroed<OCMOXRS *>(cmop, strvp->strv_n);
    for (int i = 0; i < strvp->strv_n; i++)
      bip->bi_v_ocmoxrsp[i] = (OCMOXRS *)strvp->strv_str[i];
    bip->bi_n_ocmoxrsp = strvp->strv_n;
    return;
  }
  if (!cmop->cmo_vgroupp || blkp->pb_groupno < 0 || blkp->pb_groupno > cmop->cmo_max_groupno)
    return;
  CMO__GROUP *groupp = cmop->cmo_vgroupp[blkp->pb_groupno];
  if (!groupp || groupp->group_is_pseudo != kXrsPseudoGroup)
    return;
  const int n = count_xrs_ground_groups(cmop, groupp);
  if (n <= 0)
    return;
  bip->bi_v_ocmoxrsp = alloc_zeroed<OCMOXRS *>(cmop, n);
  int filled = 0;
  append_leaves(cmop, groupp, &filled, bip->bi_v_ocmoxrsp, n, 0);
  bip->bi_n_ocmoxrsp = filled;
  if (filled != n)
    cm_errdie(cmop, 0, nullptr, "Internal error: number of OCMOXRS pointers exceeds number counted.", "", "");
}

/* ---------------------------------------------------------------- */
/* One block                                                          */
/* ---------------------------------------------------------------- */

static bool stage_triggered(const PAYBLOCK *blkp, const PAYBLOCK_STAGE *stagep) {
  if (stagep->pbs_cdi_condition_triggered_init == 1)
    return true;
  if (!stagep->pbs_when_toptkn)
    return false;
  for (const PAYBLOCK_STAGE *h = blkp->pb_hist_stagep; h; h = h->pbs_next)
    if (h->pbs_assoc_cdi_stagep == stagep && h->pbs_cdi_condition_triggered == 3)
      return true;
  return false;
}

// What one later stage sets through the keys written for it.
static void fill_stage_keys(CMO *cmop, PAYBLOCK *blkp, PAYBLOCK_STAGE *stagep, BLKSTAGE_TRANSITION_INFO *t) {
  BLOCK_INFO *sub = t->bst_info_bip;
  for (int key = 1; key < BLKSTAGE_N_KEYS; key++) {
    if (!stagep->pbs_explicit_key[key])
      continue;
    char &flags = t->bst_apply_flags[key];
    flags |= BLKSTAGE_KEY_GIVEN;
    switch (key) {
      case 1:
        sub->bi_daycount_method = stagep->pbs_intrate.ir_daycountp ? stagep->pbs_intrate.ir_daycountp->dc_method : 0;
        flags |= BLKSTAGE_KEY_VALUE;
        break;
      case 2: {
        BUSINESSDAY *bdp = blkp->pb_has_delay_businessday ? blkp->pb_delay_businessdayp : stagep->pbs_businessdayp;
        if (bdp && bdp->bd_method > 0)
          cm_businessdayp_to_blockinfo(cmop, bdp, sub);
        flags |= BLKSTAGE_KEY_VALUE;
        break;
      }
      case 3:
        if (stagep->pbs_paymos) {
          sub->bi_intfreq = sub->bi_princfreq = payments_a_year(stagep->pbs_paymos);
          flags |= BLKSTAGE_KEY_VALUE;
        }
        break;
      case 4:
        if (stagep->pbs_coupon_formula_toptkn)
          cm_coupon_index_formula_to_blockinfo(cmop, blkp, stagep, sub);
        cm_coupon_index_to_blockinfo(cmop, blkp, stagep, sub, 0);
        flags |= BLKSTAGE_KEY_FORMULA;
        break;
      case 5:
        cm_coupon_index_to_blockinfo(cmop, blkp, stagep, sub, 0);
        if (stagep->pbs_coupon_index != -1)
          flags |= BLKSTAGE_KEY_VALUE;
        break;
      case 6:
        sub->bi_flt_slope = explicit_zero_as_zero(stagep->pbs_coupon_multiplier);
        flags |= BLKSTAGE_KEY_VALUE;
        break;
      case 7: {
        const EXPRDBL &m = stagep->pbs_coupon_margin_exprdbl;
        cm_coupon_margin_to_blockinfo(cmop, blkp, stagep, sub);
        flags |= (m.exprdbl_toptkn || m.exprdbl_dblval > kScheduleBase) ? BLKSTAGE_KEY_FORMULA : BLKSTAGE_KEY_VALUE;
        break;
      }
      case 8:
        sub->bi_flt_cap = stagep->pbs_coupon_ceiling_exprdbl.exprdbl_dblval;
        sub->bi_flt_cap_expr = stagep->pbs_coupon_ceiling_exprdbl.exprdbl_toptkn;
        flags |= sub->bi_flt_cap_expr ? BLKSTAGE_KEY_FORMULA : BLKSTAGE_KEY_VALUE;
        break;
      case 9:
        sub->bi_flt_floor = stagep->pbs_coupon_floor_exprdbl.exprdbl_dblval;
        sub->bi_flt_floor_expr = stagep->pbs_coupon_floor_exprdbl.exprdbl_toptkn;
        flags |= sub->bi_flt_floor_expr ? BLKSTAGE_KEY_FORMULA : BLKSTAGE_KEY_VALUE;
        break;
      case 10:
        cm_coupon_index_ceiling_to_blockinfo(cmop, stagep, sub);
        flags |= BLKSTAGE_KEY_VALUE;
        break;
      case 11:
        cm_coupon_index_floor_to_blockinfo(cmop, blkp, stagep, sub);
        flags |= BLKSTAGE_KEY_VALUE;
        break;
      case 12:
        flags |= BLKSTAGE_KEY_VALUE;
        break;
      default:
        cm_errdie(cmop, 0, nullptr, "Internal error CM_PAYBLOCK_TO_BLOCKINFO: incorrect stage transition type", "", "");
    }
  }
}

static void fill_stage_transitions(CMO *cmop, PAYBLOCK *blkp, BLOCK_INFO *bip) {
  cmo_free_v_blkstage_transitionp(cmop, bip);
  int n = 0;
  for (const PAYBLOCK_STAGE *s = blkp->pb_cdi_stages.pbs_next; s; s = s->pbs_next)
    n++;
  if (n == 0)
    return;
  bip->bi_v_blkstage_transitionp = alloc_zeroed<BLKSTAGE_TRANSITION_INFO *>(cmop, n + 1);
  for (PAYBLOCK_STAGE *s = blkp->pb_cdi_stages.pbs_next; s; s = s->pbs_next) {
    auto *t = alloc_zeroed<BLKSTAGE_TRANSITION_INFO>(cmop);
    // Counted before it is filled, so an error part-way leaves it to the list.
    bip->bi_v_blkstage_transitionp[bip->bi_n_blkstage_transitionp++] = t;
    t->bst_name = s->pbs_name;
    t->bst_date = s->pbs_raw_stage_start_date;
    t->bst_when_expr = s->pbs_when_toptkn;
    t->bst_triggered = stage_triggered(blkp, s) ? 1 : 0;
    t->bst_info_bip = alloc_zeroed<BLOCK_INFO>(cmop);
    fill_stage_keys(cmop, blkp, s, t);
  }
}

static void fill_notional(CMO *cmop, PAYBLOCK *blkp, BLOCK_INFO *bip) {
  int kind = blkp->pb_is_notional & 0x7f;
  if (kind > 7)
    kind = 7;
  bip->bi_is_notional = kind;
  bip->bi_ntl_formula_begin = blkp->pb_notional_beg_toptkn;
  bip->bi_ntl_formula_end = blkp->pb_notional_end_toptkn;
  bip->bi_ntl_frac = 1;
  bip->bi_ntl_n_ref_items = 0;
  bip->bi_ntl_v_ref_itemnos = nullptr;
  switch (kind) {
    case 1:
      bip->bi_ntl_frac = cmop->cmo_deal_origsize > 0 ? blkp->pb_orig_bal / cmop->cmo_deal_origsize : 0;
      break;
    case 2:
    case 3: {
      if (blkp->pb_notional_trblk < 0) {
        bip->bi_ntl_v_ref_itemnos = blkp->pb_notional_trblks;
        while (blkp->pb_notional_trblks && blkp->pb_notional_trblks[bip->bi_ntl_n_ref_items] >= 0)
          bip->bi_ntl_n_ref_items++;
      } else {
        bip->bi_ntl_v_ref_itemnos = &blkp->pb_notional_trblk;
        bip->bi_ntl_n_ref_items = 1;
      }
      double sum = 0;
      for (int i = 0; i < bip->bi_ntl_n_ref_items; i++) {
        double cur = 0, orig = 0;
        if (kind == 2)
          cm_notional_tranche_blkbal(cmop, blkp, bip->bi_ntl_v_ref_itemnos[i], &cur, &orig);
        else
          cm_notional_block_blkbal(cmop, blkp, bip->bi_ntl_v_ref_itemnos[i], &cur, &orig);
        sum += orig;
      }
      bip->bi_ntl_frac = sum > 0 ? blkp->pb_orig_bal / sum : 0;
      break;
    }
    case 6:
      bip->bi_ntl_v_ref_itemnos = &blkp->pb_notional_schedno;
      bip->bi_ntl_n_ref_items = 1;
      break;
    case 7:
      bip->bi_ntl_v_ref_itemnos = &blkp->pb_notional_trblk;
      bip->bi_ntl_n_ref_items = 1;
      break;
    default:
      break;
  }
  bip->bi_schedule_no = blkp->pb_notional_schedno;
  if (blkp->pb_notional_schedno > 0)
    bip->bi_notional_with_schedule = blkp->pb_use_notional_sched_begin ? 1 : 2;
}

static void fill_linear_netrate_coupon(CMO *cmop, PAYBLOCK *blkp, PAYBLOCK_STAGE *stagep, BLOCK_INFO *bip) {
  int groupno = -1;
  double a = 0, b = 0;
  if (!blkp->pb_is_floater || !stagep->pbs_coupon_formula_toptkn ||
      !cm_is_linear_coll_netrate_expr(cmop, stagep->pbs_coupon_formula_toptkn, &groupno, &a, &b))
    return;
  if (cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level > 19 && cmop->cmo_deal_paid_down_date == 0 &&
      groupno >= 0 && blkp->pb_groupno >= 1 && !cm_group_is_in_groupX(cmop, groupno, blkp->pb_groupno, 0)) {
    char trname[64] = "";
    if (blkp->pb_trp)
      snprintf(trname, sizeof trname, "%s", cm_longname(blkp->pb_trp->t_name));
    raise_deal_error(cmop, 20,
                     "Deal %s, group %d from tranche %s's formula, %s, seems inconsistent with block group # %d",
                     cmop->cmo_dealname ? cmop->cmo_dealname : "", groupno, trname, stagep->pbs_coupon_formula_toptkn,
                     (int)blkp->pb_groupno);
  }
  bip->bi_flt_indextype = BI_FLT_INDEX_COLL_NETRATE;
  bip->bi_flt_slope = a;
  bip->bi_flt_const = b;
}

static void fill_caps_floors(PAYBLOCK *blkp, PAYBLOCK_STAGE *stagep, BLOCK_INFO *bip) {
  auto *table = blkp->pb_capflr;
  if (table && blkp->pb_ncapflrs > 0) {
    const CAPFLR &last = table[blkp->pb_ncapflrs - 1];
    bip->bi_flt_cap = last.capflr_cap_prev ? -1 : last.capflr_cap;
    bip->bi_flt_floor = last.capflr_floor_prev ? -1 : last.capflr_floor;
    bip->bi_ncapflrs = blkp->pb_ncapflrs;
    bip->bi_vcapflrs = table;
    return;
  }
  const double coupon_cap = stagep->pbs_coupon_ceiling_exprdbl.exprdbl_dblval;
  const double coupon_floor = stagep->pbs_coupon_floor_exprdbl.exprdbl_dblval;
  double cap = coupon_cap, floor = coupon_floor;
  const double mult = explicit_zero_as_zero(stagep->pbs_coupon_multiplier);
  const EXPRDBL &margin = stagep->pbs_coupon_margin_exprdbl;
  if (mult != 0 && !margin.exprdbl_toptkn && margin.exprdbl_dblval <= kScheduleBase) {
    if (bip->bi_flt_index_floor != BI_FLT_NO_INDEX_FLOOR) {
      floor = margin.exprdbl_dblval + mult * bip->bi_flt_index_floor;
      if (coupon_floor != 0 && floor < coupon_floor)
        floor = coupon_floor;
    }
    if (bip->bi_flt_index_ceiling != 0) {
      cap = margin.exprdbl_dblval + mult * bip->bi_flt_index_ceiling;
      // 0 is no coupon cap at all, so it does not lower the cap.
      if (coupon_cap != 9999 && coupon_cap != 0 && cap > coupon_cap)
        cap = coupon_cap;
    }
  }
  bip->bi_flt_cap = cap;
  bip->bi_flt_floor = floor;
  if (blkp->pb_capflr_for_reporting) {
    auto *rep = blkp->pb_capflr_for_reporting;
    rep->capflr_cap = cap;
    rep->capflr_floor = floor;
    bip->bi_ncapflrs = 1;
    bip->bi_vcapflrs = rep;
  }
}

static int couponcap_shortfall_payback(const PAYBLOCK *blkp) {
  if (!blkp->pb_couponcap_toptkn || !blkp->pb_classp)
    return 0;
  const int payback = blkp->pb_classp->class_shortfalls_payback[kCouponCapKind];
  if (payback == 2)  // FALSE
    return 1;
  if (payback == 1 || payback == 3)                                                 // TRUE, PORTION
    return blkp->pb_classp->class_shortfalls_earnint[kCouponCapKind] == 3 ? 3 : 2;  // NO_ACCUM
  return 0;
}

void cmo_payblock_to_blockinfo(CMO *cmop, PAYBLOCK *blkp, int expand_bi_flt_info, int need_current_stage,
                               BLOCK_INFO *bip) {
  PAYBLOCK_STAGE *cdi = &blkp->pb_cdi_stages;
  const bool staged = block_is_staged(blkp);
  const long report_date = need_current_stage ? blkp->pb_nxtpay : cdi->pbs_firstpay;
  if (staged) {
    cmo_set_current_stagep(cmop, blkp, report_date, 1);
    fill_stage_transitions(cmop, blkp, bip);
  }

  bip->bi_groupno = blkp->pb_groupno;
  if (cmop->cmo_xrs_status & 1)
    bip->bi_xrs_groupno = blkp->pb_xrs_groupno;
  bip->bi_classp = (struct DEAL_CLASS *)blkp->pb_classp;
  bip->bi_orig_bal = blkp->pb_orig_bal;
  if (blkp->pb_latestcdu_pbbrp && blkp->pb_latestcdu_pbbrp->pbbr_origbal <= 0)
    bip->bi_orig_bal = 0;
  bip->bi_start_factor = blkp->pb_start_factor;
  bip->bi_prev_start_factor = blkp->pb_prev_factor;
  bip->bi_accruedint_factor = blkp->pb_accruedint_factor;

  // Frequencies are those at settlement (or at the dated date); the coupon
  // fields below are those of the reporting stage.
  PAYBLOCK_STAGE *report_stagep = current_stage(blkp);
  if (staged)
    cmo_set_current_stagep(cmop, blkp, need_current_stage ? cmop->cmo_real_bond_settle_date : blkp->pb_dated, 1);
  const PAYBLOCK_STAGE *freq_stagep = current_stage(blkp);
  bip->bi_princfreq = bip->bi_intfreq = payments_a_year(freq_stagep->pbs_paymos);
  bip->bi_intoffset = freq_stagep->pbs_firstpay_period - freq_stagep->pbs_paymos;
  bip->bi_intresetfreq = blkp->pb_has_var_freq       ? bip->bi_princfreq
                         : blkp->pb_intresetmos >= 1 ? 12 / blkp->pb_intresetmos
                                                     : 0;
  if (staged)
    cm_restore_stagep(cmop, blkp, report_stagep);

  bip->bi_intdelay = blkp->pb_intdelay;
  bip->bi_in_blackout = blkp->pb_in_blackout;
  bip->bi_in_coupon_blackout = blkp->pb_in_coupon_blackout;
  bip->bi_use_factor = blkp->pb_use_factor;
  bip->bi_use_coupon = blkp->pb_use_coupon;
  bip->bi_curcoupon = blkp->pb_coupon;
  bip->bi_cdu_couponcap_rate = blkp->pb_cdu_couponcap_rate;
  bip->bi_accrues = blkp->pb_can_accrue;
  bip->bi_floater = blkp->pb_is_floater && report_stagep->pbs_coupon_type != 1 ? 1 : 0;

  if (report_stagep->pbs_coupon_formula_toptkn)
    cm_coupon_index_formula_to_blockinfo(cmop, blkp, report_stagep, bip);
  cm_coupon_index_to_blockinfo(cmop, blkp, report_stagep, bip, report_date);
  bip->bi_flt_index_lag = cmo_block_index_lag_to_report(cmop, blkp, 1);
  if (!bip->bi_flt_string) {
    cm_coupon_margin_to_blockinfo(cmop, blkp, report_stagep, bip);
    cm_coupon_index_ceiling_to_blockinfo(cmop, report_stagep, bip);
  }
  cm_coupon_index_floor_to_blockinfo(cmop, blkp, report_stagep, bip);
  bip->bi_flt_cap_expr = report_stagep->pbs_coupon_ceiling_exprdbl.exprdbl_toptkn;
  bip->bi_flt_floor_expr = report_stagep->pbs_coupon_floor_exprdbl.exprdbl_toptkn;
  bip->bi_flt_index_curval = blkp->pb_index_curval;

  if (blkp->pb_is_notional)
    fill_notional(cmop, blkp, bip);
  if (expand_bi_flt_info)
    fill_linear_netrate_coupon(cmop, blkp, report_stagep, bip);
  fill_caps_floors(blkp, report_stagep, bip);

  bip->bi_couponcap_string = blkp->pb_couponcap_toptkn;
  bip->bi_couponcap_daycount_method =
      blkp->pb_couponcap_toptkn && blkp->pb_couponcap_daycountp ? blkp->pb_couponcap_daycountp->dc_method : 0;
  bip->bi_couponcap_businessday_method = blkp->pb_couponcap_businessday_method;
  bip->bi_couponcap_shortfall_payback = couponcap_shortfall_payback(blkp);
  bip->bi_days_accrued = blkp->pb_ndays_accrue_int_1st;
  bip->bi_delaydays = blkp->pb_delaydays;
  bip->bi_entitled_to_nxtpmt = blkp->pb_entitled_to_nxtpmt;
  bip->bi_support_basis_groupno =
      blkp->pb_credit_support_curper.credsupp_basis_type == -2 ? -2 : blkp->pb_support_basis_groupno;
  bip->bi_support_basis_senior_groupno = blkp->pb_support_senior_groupno;
  bip->bi_how_int_paid_in_payrules = blkp->pb_how_int_paid_in_payrules;
  bip->bi_cap_exceeded = blkp->pb_cap_exceeded;
  bip->bi_flr_exceeded = blkp->pb_flr_exceeded;
  bip->bi_dated = blkp->pb_dated;
  bip->bi_firstdate = cdi->pbs_firstpay;
  bip->bi_accrudate = blkp->pb_accrudate;
  bip->bi_nxtdate = blkp->pb_nxtpay;
  bip->bi_idxdate = blkp->pb_idxdate;
  bip->bi_settledate = blkp->pb_settle_date;
  bip->bi_creation_date = blkp->pb_creation_date;
  bip->bi_info_flags = (blkp->pb_support_bitflag & 2) ? 1 : 0;
  bip->bi_first_intreset_period = blkp->pb_first_intreset_period;
  bip->bi_daycount_method = blkp->pb_init_daycount_method;

  memset(&bip->bi_businessday_info, 0, sizeof bip->bi_businessday_info);
  bip->bi_business_center = 0;
  bip->bi_bd_center_name = nullptr;
  BUSINESSDAY *bdp = blkp->pb_has_delay_businessday ? blkp->pb_delay_businessdayp : blkp->pb_cur_businessdayp;
  if (bdp && bdp->bd_method > 0)
    cm_businessdayp_to_blockinfo(cmop, bdp, bip);

  if (cmop->cmo_xrs_status & 1)
    fill_payblock_xrs_info(cmop, blkp, bip);
}

/* ---------------------------------------------------------------- */
/* The list of a tranche                                              */
/* ---------------------------------------------------------------- */

int cmo_make_tranche_block_list(CMO *cmop, int ith_tr, int inp_mode, int expand_bi_flt_info,
                                BLOCK_INFO **loc_tranche_block_list) {
  TRANCHE *trp = cm_trancheno_to_trp(cmop, ith_tr);
  cmo_free_tranche_block_list(cmop, loc_tranche_block_list);
  if (!trp)
    return 0;
  BLOCK_INFO *tail = nullptr;
  // Linked in before it is filled, so an error part-way leaves it to the list.
  const auto append = [&](PAYBLOCK *blkp, int need_current_stage, double princfrac, double intfrac) {
    auto *bip = alloc_zeroed<BLOCK_INFO>(cmop);
    (tail ? tail->bi_next : *loc_tranche_block_list) = bip;
    tail = bip;
    bip->bi_blockno = blkp->pb_blockno;
    cmo_payblock_to_blockinfo(cmop, blkp, expand_bi_flt_info, need_current_stage, bip);
    bip->bi_princfrac = princfrac;
    bip->bi_intfrac = intfrac;
  };
  switch (inp_mode) {
    case 0:
    case 1: {
      int i = 0;
      for (BLOCKPCT *b = trp->t_binfop; b && i < trp->t_nblocks; b = b->bpct_next, i++)
        if (PAYBLOCK *blkp = cm_blockno_to_blkp(cmop, b->bpct_blockno))
          append(blkp, inp_mode == 0, b->bpct_princ, b->bpct_int);
      return trp->t_nblocks;
    }
    case 2: {
      IRR *irrp = trp->t_irrp;
      if (!irrp)
        return 0;
      for (int i = 0; i < irrp->irr_nassoc_blkp && i < IRR_MAX_ASSOC_BLKP; i++)
        if (irrp->irr_vassoc_blkp[i])
          append(irrp->irr_vassoc_blkp[i], 1, 1.0, 1.0);
      return irrp->irr_nassoc_blkp;
    }
    default:
      return 0;
  }
}
