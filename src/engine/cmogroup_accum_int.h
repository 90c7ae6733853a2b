// What one period of a pool's aggregation shares between its frame and the
// steps that add its amounts.
#ifndef OCMO_ENGINE_CMOGROUP_ACCUM_INT_H
#define OCMO_ENGINE_CMOGROUP_ACCUM_INT_H

#include "engine/cmogroup.h"

/* Sized for the highest group number of any run mode. */
constexpr int GROUP_LIST_MAX = 1152;

/* The pool's quantities of one period, worked out once before any group.
   Members without a zero are set on every path before they are read. */
struct Period {
  CMO *cmop;
  int ith_coup;
  POOL_INFO *pip;
  MB *pool_mbp;
  bool pseudo;     /* category 13 */
  bool child_pool; /* backed by a tranche of a child deal */
  CSF_ANCHOR *csfap{};
  double *pool_vbalance;
  double balance_basis;
  double bal_int_frac_inv_1200;
  double netrate{}, servrate, netrate_cf{}, servcash{};
  double netrate_um, netrate_cf_um;
  double bal_weighted_remterm;
  double netlifecap_cf;
  double optint{};
  int pool_ym_expire_per{};
  int cf_reinv_type_set{};
  double pool_mb_cftoreinv{};
  double pool_bal, pool_bondval;
  double pi_contrib_base_frac;
  double top_pt_rate{};
  double IOrate_cf{};
  double netrate_um_xrs; /* the net rate before modification the strips see */
  bool coherent_xrs;     /* strips split the rate the pool pays */
  double *xrs_vfrac;     /* the pool's strip fractions of the period */
  double cumulative_int_frac{}; /* interest already given to sequential bands */
  CMO__GROUP *pseudopool_recv_groupp{};
};

/* One group of the period's list and its factors: k the contribution,
   p the interest share, q the IO contribution of a WAC-IO group. */
struct GroupStep {
  CMO__GROUP *g;
  char flag; /* 1 member, 2 leaves at this period, 3 re-enters at it */
  double k, p, q;
  bool wacio;
};

/* The groups a pool feeds in a period; the three arrays stay aligned. */
struct GroupList {
  int n;
  CMO__GROUP *groups[GROUP_LIST_MAX];
  char flags[GROUP_LIST_MAX];
  double int_fracs[GROUP_LIST_MAX];
};

/* Cells of a strip-fraction vector: room for every band of a group. */
constexpr int XRS_FRAC_CELLS = 11;
inline int cm_xrs_frac_cells(int n_xrs) { return n_xrs > XRS_FRAC_CELLS ? n_xrs : XRS_FRAC_CELLS; }
/* The bands of the pool's own group, which its fraction vectors cover. */
inline int cm_xrs_pool_bands(const CMO *cmop, const POOL_INFO *pip) {
  const int no = pip->pi_groupno;
  const CMO__GROUP *g = cmop->cmo_vgroupp && no >= 0 && no <= cmop->cmo_max_groupno ? cmop->cmo_vgroupp[no] : nullptr;
  return g && g->group_v_xrsp && g->group_n_xrs > 0 ? g->group_n_xrs : 0;
}

/* The pool's strip fractions at a net rate, as cmo_calc_pip_xrs_fracs, with
   the period's list gaining or losing the pool's strip groups; an added
   group is a member (flag 1) and the flags and interest shares stay beside
   their groups. */
double cm_calc_pip_xrs_fracs_list(CMO *cmop, POOL_INFO *pip, double **loc_frac, double netrate, GroupList &list);

/* The amounts of one group (scaled: the factors and include flag apply),
   the end-of-run rate cells, and the step that closes the period. */
void cm_group_add_period(Period &per, const GroupStep &st, bool scaled);
void cm_group_add_end_cells(Period &per, const GroupStep &st, bool scaled);
void cm_group_close_period(Period &per, GroupList &list, int accum_mode);

#endif  // OCMO_ENGINE_CMOGROUP_ACCUM_INT_H
