// Clustering of a deal's pools after the parse and the initial state of
// its pools and groups, on which every collateral run starts.
#ifndef OCMO_ENGINE_CMOCLUST_H
#define OCMO_ENGINE_CMOCLUST_H

#include "deal/cmoutil.h"

/* The driver: weighted-average pools (make_wavg_pips), clustering by mode
   (-1 none) and the starting terms and initial group state. */
void cm_cluster_collat(CMO *cmop, int cluster_mode, int make_wavg_pips);
/* 1 when the collateral is plain enough for the optimal pool list. */
int cm_plain_collat_deal(CMO *cmop);
/* The optimal settings of a cluster request. */
void cm_setup_optimal_clusterp(CMO *cmop, CLUSTER *clusterp);
void cm_set_req_loandata_clustering_flags(CMO *cmop);
void cm_make_opt_mpip(CMO *cmop);

/* The groups' weighted-average pools: of group m_groupp or of all groups,
   from the NULL-ended v_pips or the deal's pools. */
void cm_make_wavg_pips(CMO *cmop, CMO__GROUP *m_groupp, POOL_INFO **v_pips);
/* a / b rounded half down to an int; 0 for b 0 or out of range. */
int int_dbldiv(double a, double b);

/* Pool counts, starting terms, bond-value factors and collateral flags. */
void cm_setup_start_collat_remterms(CMO *cmop);
/* The deal's four collateral flags made consistent with one pool. */
void cm_check_cmo_coll_flags(CMO *cmop, POOL_INFO *pip);
/* Every group's period-0 state from its pools. */
void cm_set_init_group_info(CMO *cmop);
/* One pool's period-0 entries in its filled loan record. */
void cm_set_init_pool_info(CMO *cmop, POOL_INFO *pip, MB *pool_mbp);
/* Tree-refresh callbacks: a parent is interest-only when all its members are. */
void pureio_group_reset_fcn(CMO *cmop, int groupno, int allper, int n_coup);
void pureio_group_collect_fcn(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int allper, int n_coup);

#endif  // OCMO_ENGINE_CMOCLUST_H
