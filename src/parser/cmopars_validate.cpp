// Checks of a parsed deal's original balances and names, with the
// per-tranche flags the payment run reads: coupon-cap rate, paid-down
// state, modelling kind and callability.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/cmogroup.h"
#include "parser/cmolex.h"
#include "parser/cmopars_post.h"
#include "payment/cmosymbl.h"

namespace {

constexpr int ORIG_COLL_BAL_TYPE = 22;
constexpr int ORIG_COLL_BAL_TOLERANCE = 14;
constexpr int DISTRIB_ROOTLIST = 4;
constexpr unsigned char OC_TRANCHE = 0x01, LEDGER_TRANCHE = 0x08;

bool collat_pseudo(const TRANCHE *t) { return t->t_pseudo_type == 4 || t->t_pseudo_type == 14 || t->t_pseudo_type >= 100; }

const char *tname(TRANCHE *t) { return cm_longname(t->t_name); }

bool new_enough(CMO *cmop, long cutoff) {
  if (!cmop->cmo_xinfo.xi_cdi_ctrlno)
    return cmop->cmo_deal_settle_date > (cmop->cmo_cdi_is_encrypted ? 20000430L : 19980430L);
  return cmop->cmo_cdi_create_date > cutoff;
}

// Texts equal without regard to case, leading blanks and run lengths of
// blanks; texts whose first characters differ and are both non-blank are
// unequal.
bool same_text(const char *a, const char *b) {
  if (a[0] != b[0] && !isspace((unsigned char)a[0]) && !isspace((unsigned char)b[0]))
    return false;
  return strcmp_mod_spaces(a, b, 1) == 0;
}

CMO__GROUP *group_of(CMO *cmop, int g) {
  if (g < 0 || g > cmop->cmo_max_groupno || !cmop->cmo_vgroupp || !cmop->cmo_vgroupp[g])
    return cm_group_errdieno(cmop, g);
  return cmop->cmo_vgroupp[g];
}

const STANDARDVAR *standardvar_of_bucket(CMO *cmop, int bucket) {
  for (const STANDARDVAR *sv = cmop->cmo_standardvars; sv; sv = sv->standardvar_next)
    if (sv->standardvar_symvarno == bucket && sv->standardvar_type >= 0)
      return sv;
  return nullptr;
}

bool same_cap(CMO *cmop, PAYBLOCK *a, PAYBLOCK *b) {
  (void)cmop;
  return a->pb_couponcap_toptkn && b->pb_couponcap_toptkn && same_text(a->pb_couponcap_toptkn, b->pb_couponcap_toptkn) &&
         a->pb_couponcap_businessday_method == b->pb_couponcap_businessday_method &&
         !diff_between_daycounts(a->pb_couponcap_daycountp, b->pb_couponcap_daycountp) && !diff_between_block_stages(a, b);
}

void explicit_group_check(CMO *cmop, TRANCHE *trp, PAYBLOCK *b) {
  const int level = new_enough(cmop, 20030430) ? 12 : 20;
  if (!cm_checking(cmop, level))
    return;
  const CLASS *c = b->pb_classp;
  if (b->pb_groupno > 0 || !b->pb_real || b->pb_bal == 0 || (b->pb_support_bitflag & 1) || trp->t_pseudo_type != 0 ||
      (trp->t_support_bitflag & 1) || !c)
    return;
  if (c->class_ncombineclasses > 0 || (c->class_up && c->class_up->class_ncombineclasses > 0))
    return;
  const CLASS *root = cmop->cmo_root_classp;
  const bool rootlist = root && root->class_distrib_type == DISTRIB_ROOTLIST;
  while (c->class_up && !(c->class_up == root && rootlist))
    c = c->class_up;
  const bool under_rootlist = rootlist && c->class_up == root;
  if ((cmop->cmo_nsupport_basis_groupnos > 1 || under_rootlist) && !(cmop->cmo_credit_basis & 0x08) &&
      !(c->class_support_bitflag & 0x10))
    cm_checkf(cmop, level,
              "Explicit group required for block %s in tranche %s because deal is ROOT_LIST or has explicit "
              "CREDIT_SUPPORT_BASIS groups.",
              dbgname_from_blkp(cmop, b), tname(trp));
}

void tranche_pass(CMO *cmop, TRANCHE *trp) {
  if (trp->t_origbal_match > 0 &&
      (trp->t_origbal_match < trp->t_origbal - 0.001 || trp->t_origbal_match > trp->t_origbal + 0.001))
    cm_fatalf(cmop, "Test balance %.3f <> actual balance %.3f for tranche %s", trp->t_origbal_match, trp->t_origbal,
              tname(trp));
  if (trp->t_pseudo_type == 8) {
    if (trp->t_symvar_bucketno < 0) {
      trp->t_symvar_bucketno =
          cmop->cmo_symvar_name_list ? cmpclist(trp->t_name, (const char *const *)cmop->cmo_symvar_name_list) : -1;
      if (trp->t_symvar_bucketno >= 0)
        if (const STANDARDVAR *sv = standardvar_of_bucket(cmop, trp->t_symvar_bucketno))
          if (sv->standardvar_full_name && !trp->t_full_name)
            trp->t_full_name = orvelsys_cpymalloc(sv->standardvar_full_name, &cmop->cmo_orvelsys, nullptr);
      if (trp->t_symvar_bucketno < 0)
        cm_fatalf(cmop, "Tranche name %s is not a known SYMVAR ", tname(trp));
    }
    if (trp->t_symvar_bucketno < cmop->cmo_n_symvars && cmop->cmo_symvar_list)
      if (SYMVAR *sv = cmop->cmo_symvar_list[trp->t_symvar_bucketno])
        if (!sv->symvar_buckets_used_flag)
          sv->symvar_buckets_used_flag = 2;
  }
  PAYBLOCK *cap = nullptr;
  bool first = true;
  for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
    PAYBLOCK *b = cm_blockpct_blkp(cmop, bp);
    if (first)
      cap = b->pb_couponcap_toptkn ? b : nullptr;
    else if (cap && cap != b && !same_cap(cmop, cap, b))
      cap = nullptr;
    first = false;
    if (b->pb_paid_as_int)
      trp->t_paid_as_int = 1;
    if (b->pb_paid_incr_decr)
      trp->t_paid_incr_decr = 1;
    CMO__GROUP *g = group_of(cmop, b->pb_groupno);
    explicit_group_check(cmop, trp, b);
    if (b->pb_paid_down_when_toptkn && cm_checking(cmop, 1))
      cm_eval_expr(cmop, b->pb_paid_down_when_toptkn);
    if (g->group_callable_flag > trp->t_callable_flag)
      trp->t_callable_flag = g->group_callable_flag;
  }
  if (cap) {
    trp->t_has_coupon_cap_rate = 1;
    cmop->cmo_deal_has_tranche_with_coupon_cap_rate = 1;
  }
  if (trp->t_trancheno == cmop->cmo_surplus_trancheno || trp->t_paid_incr_decr || trp->t_origbal < 0.0005 ||
      trp->t_credp || trp->t_expp || trp->t_irrp || trp->t_hdgp || trp->t_hlegp || trp->t_pseudo_type == 8 ||
      (trp->t_special_typename & (OC_TRANCHE | LEDGER_TRANCHE))) {
    trp->t_paid_down_with_balance = 0;
  } else if (collat_pseudo(trp)) {
    trp->t_paid_down_with_balance = cmop->cmo_coll_has_cmo ? 1 : 2;
  } else {
    trp->t_paid_down_with_balance = (char)cm_tr_paid_down_with_bal_from_blocks(cmop, trp, 0);
    trp->t_abpd_paid_down_with_balance = trp->t_paid_down_with_balance == 1
                                             ? (char)cm_tr_paid_down_with_bal_from_blocks(cmop, trp, 1)
                                             : trp->t_paid_down_with_balance;
  }
  if (!cmop->cmo_deal_paid_down_cdu_date || cmop->cmo_latest_cdu_date < cmop->cmo_deal_paid_down_cdu_date) {
    if (cmop->cmo_deal_has_exchange_refi)
      cm_not_yet(cmop, "refinanced tranches");
    if (trp->t_paid_down_with_balance == 0 || trp->t_paid_down_with_balance == 1)
      trp->t_lastcdu_paid_down = 0;
  }
  const signed char k = trp->t_pseudo_type;
  if (collat_pseudo(trp) || k == 5 || k == 6 || k == 7 || k == 10 || k == 12 || k == 13)
    trp->t_is_modeling = 1;
  else if (k == 3 || k == 11)
    trp->t_is_modeling = 4;
  if (cmop->cmo_deal_has_independent_groups && (!cmop->cmo_alteroptp || !cmop->cmo_alteroptp->alto_keep_independent_groups))
    cm_set_v_tr_assoc_groupnos(cmop, trp);
  if (trp->t_full_name && cm_checking(cmop, 10))
    for (TRANCHE *o = trp->t_next; o; o = o->t_next)
      if (o->t_full_name && same_text(trp->t_full_name, o->t_full_name) &&
          (trp->t_pseudo_type == 8) == (o->t_pseudo_type == 8))
        cm_checkf(cmop, 10, " For deal %.200s Tranche \"%s\" has duplicated FULL_NAME \"%s\" with tranche \"%s\"  ",
                  cmop->cmo_dealname, tname(trp), trp->t_full_name, tname(o));
}

void group_pass(CMO *cmop) {
  for (int g = 0; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno; g++) {
    CMO__GROUP *gp = cmop->cmo_vgroupp[g];
    if (!gp)
      continue;
    if (cm_checking(cmop, 12)) {
      STANDARDVAR *var = cmop->cmo_standardvars;
      while (var && !(var->standardvar_type == ORIG_COLL_BAL_TYPE && var->standardvar_grpno == g))
        var = var->standardvar_next;
      cmo_validate_standardvar_orig_coll_bal(cmop, var, g, nullptr);
    }
    if (gp->group_origbal == 0)
      gp->group_origbal = cm_group_orig_bal(cmop, g);
    if (gp->group_curbal == 0)
      gp->group_curbal = cm_coll_bal_lagmon(cmop, g, 0);
  }
}

void notional_on_group_pass(CMO *cmop) {
  const int level = new_enough(cmop, 20050916) ? 10 : 999;
  if (!cm_checking(cmop, level))
    return;
  if (!(cmop->cmo_mode == 0 || cmop->cmo_mode == 5 || cmop->cmo_cdu_warncode == 1) ||
      cmop->cmo_to_ocmo_deal_paid_down_date || (cmop->cmo_altercollatp && cmop->cmo_altercollatp->altc_prepricing_reremic))
    return;
  const CMO_TOLERANCE *tolp = cmop->cmo_v_tolerancep[ORIG_COLL_BAL_TOLERANCE];
  const double tol = tolp ? cm_tolerance_val(cmop, const_cast<CMO_TOLERANCE *>(tolp), 0)
                          : cmop->cmo_v_tolerance_defvals[ORIG_COLL_BAL_TOLERANCE];
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    if (b->pb_is_notional < 7)
      continue;
    const double bal = b->pb_orig_bal * b->pb_start_factor;
    const int g = b->pb_is_notional - 7;
    const CMO__GROUP *gp = group_of(cmop, g);
    if (bal - gp->group_origbal < -tol || bal - gp->group_origbal > tol)
      cm_checkf(cmop, level, "Block %s has original notional balance %.2f not equal to the corresponding group %d balance %.2f",
                dbgname_from_blkp(cmop, b), bal, g, gp->group_origbal);
  }
}

void single_tranche_pass(CMO *cmop) {
  const char *list = cmop->cmo_single_tranche_only;
  if (!list || cmop->cmo_where_is_mommy || !strcmp(list, "*") || !cm_checking(cmop, 1))
    return;
  char *copy = orvelsys_cpymalloc(list, &cmop->cmo_orvelsys, nullptr);
  char *buff = cm_alloc_tmpbuff(cmop);
  char *at = copy;
  while (Strtok(&at, " ,", buff)) {
    if (get_tranche_int_choice(cmop, buff) >= 0)
      continue;
    // The name outlives the scratch buffer, which goes back before the raise.
    const std::string name = buff;
    orvelsys_free(copy, 0, &cmop->cmo_orvelsys, nullptr);
    cm_free_tmpbuff(cmop, &buff);
    cm_checkf(cmop, 1, "Tranche \"%s\" in single tranches only list \"%s\" does not exist in the deal %.200s ",
              name.c_str(), list, cmop->cmo_dealname);
    return;
  }
  orvelsys_free(copy, 0, &cmop->cmo_orvelsys, nullptr);
  cm_free_tmpbuff(cmop, &buff);
}

}  // namespace

char diff_between_daycounts(DAYCOUNT *daycount1, DAYCOUNT *daycount2) {
  if (daycount1 == daycount2)
    return 0;
  if (!daycount1 || !daycount2 || daycount1->dc_method != daycount2->dc_method ||
      daycount1->dc_coupon_method != daycount2->dc_coupon_method)
    return 1;
  if (daycount1->dc_method != 7)
    return 0;
  const int top = std::max(daycount1->dc_n_methods, daycount2->dc_n_methods);
  auto method = [](const DAYCOUNT *d, int i) {
    if (!d->dc_vmethods)
      return -1;
    return d->dc_vmethods[std::min(i, std::max(d->dc_n_methods, 0))];
  };
  for (int i = 0; i <= top; i++)
    if (method(daycount1, i) != method(daycount2, i))
      return 1;
  return 0;
}

char diff_between_businessday(BUSINESSDAY *bd1, BUSINESSDAY *bd2) {
  if (bd1 == bd2)
    return 0;
  if (!bd1 || !bd2)
    return 1;
  return bd1->bd_method == bd2->bd_method && bd1->bd_count == bd2->bd_count && bd1->bd_centerp == bd2->bd_centerp ? 0 : 1;
}

char diff_between_block_stages(PAYBLOCK *blkp1, PAYBLOCK *blkp2) {
  if (diff_between_daycounts(blkp1->pb_cdi_stages.pbs_intrate.ir_daycountp, blkp2->pb_cdi_stages.pbs_intrate.ir_daycountp) ||
      diff_between_businessday(blkp1->pb_cdi_stages.pbs_businessdayp, blkp2->pb_cdi_stages.pbs_businessdayp))
    return 1;
  for (const PAYBLOCK *b : {blkp1, blkp2})
    if (b->pb_cdi_stages.pbs_next || b->pb_v_scen_stages || b->pb_hist_stagep)
      return 1;
  return 0;
}

void cm_validate_orig_bals(CMO *cmop) {
  for (TRANCHE *trp = cmop->cmo_tranches; trp; trp = trp->t_next)
    tranche_pass(cmop, trp);
  group_pass(cmop);
  notional_on_group_pass(cmop);
  single_tranche_pass(cmop);
}

void cm_validate_pricing_speed(CMO *cmop) { (void)cmop; }
