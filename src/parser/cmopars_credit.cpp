// The credit model built after the parse: who absorbs losses for whom.
// Credit enhancements are attached to what they protect, PO classes are
// tied to their senior classes, blocks get their support groups and
// supporting-credit flags, and tranches their credit-support records.
#include <cmath>
#include <cstring>
#include <vector>

#include "parser/cmolex.h"
#include "parser/cmopars_credit_int.h"
#include "payment/cmocsupp.h"

using namespace credit;

namespace {

// The one deal whose prorata classes may hold both senior and junior
// tranche types; it is modelled that way on purpose.
const char *const kMezJunExemptDeals[] = {"MEZJUN01"};

char *flags_of(CMO *cmop, char **loc) {
  if (!*loc)
    *loc = orvelsys_alloc_n<char>((int64_t)cmop->cmo_n_credits + 1, &cmop->cmo_orvelsys);
  return *loc;
}

CLASS *class_at(CMO *cmop, int no) {
  if (no < 1 || no > cmop->cmo_nclasses)
    return cm_class_errdieno(cmop, no);
  CLASS *c = cmop->cmo_vclasses ? cmop->cmo_vclasses[no] : nullptr;
  return c ? c : cmo_classno_p(cmop, no);
}

PAYBLOCK *block_at(CMO *cmop, int no) {
  if (no < 1 || no > cmop->cmo_nblocks)
    return cm_block_errdieno(cmop, no);
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
    if (b->pb_blockno == no)
      return b;
  return cm_block_errdieno(cmop, no);
}

TRANCHE *tranche_in(CMO *dealp, int no) {
  for (TRANCHE *t = dealp->cmo_tranches; t; t = t->t_next)
    if (t->t_trancheno == no)
      return t;
  return nullptr;
}

PAYBLOCK *bpct_block(CMO *cmop, BLOCKPCT *bp) { return bp->bpct_blkp ? bp->bpct_blkp : block_at(cmop, bp->bpct_blockno); }

void mark_class(CMO *cmop, int c, CLASS *k) {
  char *f = flags_of(cmop, &k->class_supporting_credit_flags);
  if (f[c] == 3)
    return;  // its subclasses were marked with it
  f[c] = 3;
  for (int i = 0; i < k->class_nsubclasses; i++)
    mark_class(cmop, c, k->class_vsubclasses[i]);
}

bool rootlist_deal(const CMO *cmop) { return rootlist_root(cmop, cmop->cmo_root_classp); }

int set_group_enhanced(CMO *cmop, CMO__GROUP *g, int c, int depth) {
  if (g->group_supporting_credit_flags && g->group_supporting_credit_flags[c] == 1)
    return 1;
  if (g->group_nsubgroups == 0 || depth > cmop->cmo_max_groupno + 1)
    return 0;
  if (!g->group_subset_toptkn)
    for (int i = 0; i < g->group_nsubgroups; i++)
      if (!set_group_enhanced(cmop, group_at(cmop, g->group_vsubgroups[i]), c, depth + 1))
        return 0;
  if (g == cmop->cmo_root_groupp && rootlist_deal(cmop))
    return 0;  // separate ROOTLIST trees are not covered as one
  flags_of(cmop, (char **)&g->group_supporting_credit_flags)[c] = 1;
  for (int i = 0; i < g->group_nsubsetgroups; i++)
    cm_mark_entity_credit_enhanced(cmop, c, CRED_ITEM_GROUP, g->group_vsubsetgroups[i]);
  return 1;
}

void attach_credit(CMO *cmop, CREDIT *cr) {
  const int c = cr->cred_creditno;
  bool use_on = false;
  auto mark_blocks = [&](const int *v, int n) {
    for (int j = 0; j < n; j++)
      cm_mark_entity_credit_enhanced(cmop, c, CRED_ITEM_BLOCK, v[j]);
  };
  for (int k = 0; k < CRED_N_LOSS_KINDS; k++) {
    if (cr->cred_covers_losses[k] != 1)
      continue;
    if (!cr->cred_covers_losses_for_v_item_nums[k])
      use_on = true;
    else
      mark_blocks(cr->cred_covers_losses_for_v_item_nums[k], cr->cred_covers_losses_for_n_items[k]);
  }
  if (cr->cred_covers_maturity_bal & 1) {
    if (!cr->cred_covers_maturity_bal_for_v_item_nums)
      use_on = true;
    else
      mark_blocks(cr->cred_covers_maturity_bal_for_v_item_nums, cr->cred_covers_maturity_bal_for_n_items);
  }
  if (!use_on)
    return;
  bool any_group = false;
  for (int j = 0; j < cr->cred_on_n_items; j++) {
    cm_mark_entity_credit_enhanced(cmop, c, cr->cred_on_v_item_types[j], cr->cred_on_v_item_nums[j]);
    any_group = any_group || cr->cred_on_v_item_types[j] == CRED_ITEM_GROUP;
  }
  if (!any_group)
    return;
  for (int g = 0; g <= cmop->cmo_max_groupno && cmop->cmo_vgroupp; g++) {
    CMO__GROUP *gp = cmop->cmo_vgroupp[g];
    if (gp && gp->group_n_ups == 0 && !gp->group_subset_toptkn)
      cm_set_group_subgroup_enhanced(cmop, gp, c);
  }
}

void tie_po_classes(CMO *cmop) {
  const bool top = !cmop->cmo_where_is_mommy;
  for (CLASS *k = cmop->cmo_classes; k; k = k->class_next) {
    if (!cm_class_is_po(k) && !cm_class_is_io_strip(k))
      continue;
    if (k->class_support_bitflag & 0x1000)
      for (CLASS *x = cmop->cmo_classes; x; x = x->class_next)
        if (x->class_writedown_bal_type == kProrataByGroup)
          x->class_support_bitflag |= 0x1000;
    CLASS *p = k->class_up;
    if (p && (cm_class_is_po(p) || cm_class_is_io_strip(p)))
      continue;
    CLASS *s = cm_xrs_class_promote_to_class(cmop, k, 1);
    if (!s)
      continue;
    if (p && k->class_start < s->class_start && subord(p) && cm_checking(cmop, 12))
      cm_checkf(cmop, 12, "PO class %s cannot precede its associated senior class %s under parent class %s", cname(k),
                cname(s), cname(p));
    k->class_support_groupno = s->class_support_groupno;
    k->class_next_junior = s->class_next_junior;
    rel(cmop, k, s) = rel(cmop, s, k) = 2;
    for (int i = 1; i <= cmop->cmo_nclasses; i++) {
      CLASS *x = class_at(cmop, i);
      rel(cmop, k, x) = rel(cmop, s, x);
      rel(cmop, x, k) = rel(cmop, x, s);
    }
    set_class_support_matrix_relation(cmop, k, s, 2);
    if (top && subord(s) && cm_checking(cmop, 12))
      cm_checkf(cmop, 12,
                "Class %s which is associated with PO class %s cannot be WRITEDOWN_BAL SUBORD.  Add a new class above "
                "class %s which is WRITEDOWN_BAL PRORATA.",
                cname(s), cname(k), cname(s));
    cm_set_class_po_related_senior_subtree(cmop, k, s);
    ORVELSYS *sysp = &cmop->cmo_orvelsys;
    const int n = s->class_nrelated_po;
    s->class_vrelated_po = (CLASS **)orvelsys_realloc(s->class_vrelated_po, (int64_t)n * (int64_t)sizeof(CLASS *),
                                                      (int64_t)(n + 1) * (int64_t)sizeof(CLASS *), sysp, nullptr);
    s->class_vrelated_po[n] = k;
    s->class_nrelated_po = (short)(n + 1);
    cm_addto_class_writedown_bal_ancestor_types(cmop, s, 1);
  }
}

void set_basis_types(PAYBLOCK *b, int type) {
  b->pb_credit_support_orig.credsupp_basis_type = type;
  b->pb_credit_support_lastcdu.credsupp_basis_type = type;
  b->pb_credit_support_curper.credsupp_basis_type = type;
}

bool is_pnote_group(const CMO__GROUP *g) { return g->group_is_pseudo >= 4 && g->group_is_pseudo <= 6; }

// Support groups, basis types and supporting-credit flags of every block;
// true when some block is crossed.
bool set_up_blocks(CMO *cmop) {
  bool crossed = false;
  char *scratch = nullptr;
  auto drop_scratch = [&] {
    if (scratch)
      orvelsys_free(scratch, 0, &cmop->cmo_orvelsys, nullptr);
    scratch = nullptr;
  };
  const int ncred = cmop->cmo_n_credits;
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    CLASS *k = b->pb_classp;
    if (k) {
      if ((k->class_writedown_bal_ancestor_types & 2) && (k->class_writedown_bal_ancestor_types & 8))
        b->pb_writedown_by_payrule |= 2;
      if ((k->class_support_bitflag & 0x0010) && cmo_get_support_formula_source_class(cmop, k, 0)) {
        set_basis_types(b, -2);
        b->pb_support_bitflag |= 0x0010;
      }
    } else if (b->pb_pseudo_type != 9) {
      b->pb_support_bitflag |= 0x0001;
    }
    if (!(b->pb_support_bitflag & 0x0020)) {
      if (k) {
        group_at(cmop, k->class_support_groupno);
        b->pb_support_basis_groupno = k->class_support_groupno;
        b->pb_support_senior_groupno = k->class_support_senior_groupno;
      }
      if (b->pb_support_basis_groupno != b->pb_support_senior_groupno && b->pb_support_senior_groupno != 0)
        crossed = true;
      int method = cmop->cmo_settings_credit_support_methodology;
      if (k && group_at(cmop, k->class_support_groupno)->group_credit_support_methodology)
        method = group_at(cmop, k->class_support_groupno)->group_credit_support_methodology;
      if (method && (!k || !(k->class_support_bitflag & 0x0004) || k->class_support_super_balance_toptkn))
        set_basis_types(b, method);
    }
    CMO__GROUP *bg = group_at(cmop, b->pb_support_basis_groupno);
    if (is_pnote_group(bg) && bg->group_pnote_assoc_ntrp < 1 && cm_checking(cmop, 12)) {
      drop_scratch();
      cm_checkf(cmop, 12, "PNOTE group %s is not fully set up, and cannot be used as support basis group",
                cm_longname(bg->group_name));
    }
    if (ncred < 1)
      continue;
    char *v = b->pb_supporting_credit_flags;
    if (!v) {
      if (!scratch)
        scratch = orvelsys_alloc_n<char>((int64_t)ncred + 1, &cmop->cmo_orvelsys);
      v = scratch;
    }
    CLASS *first = k && k->class_ncombineclasses > 0 ? k->class_vcombineclasses[0] : nullptr;
    PAYBLOCK *first_of_first = first ? first_block(first) : nullptr;
    const int kind = k ? k->class_combineclass_type : 0;
    for (int i = 0; i < ncred; i++) {
      char val = 0;
      if (bg->group_supporting_credit_flags && bg->group_supporting_credit_flags[i]) {
        val = 1;
      } else if (k) {
        if (k->class_supporting_credit_flags && k->class_supporting_credit_flags[i] == 3)
          val = 3;
        else if (first && k->class_ncombineclasses == 1)
          val = first_of_first && first_of_first->pb_supporting_credit_flags ? first_of_first->pb_supporting_credit_flags[i] : 0;
        else if (first)
          val = first->class_supporting_credit_flags ? first->class_supporting_credit_flags[i] : 0;
        if (val && first_of_first && (kind == 2 || kind == 4 || kind == 7)) {
          char *ff = flags_of(cmop, &first_of_first->pb_supporting_credit_flags);
          if (!ff[i])
            ff[i] = val;
        }
      }
      if (val)
        v[i] = val;
    }
    bool any = false;
    for (int i = 0; i < ncred && !any; i++)
      any = v[i] != 0;
    if (v == scratch) {
      if (any) {
        b->pb_supporting_credit_flags = scratch;
        scratch = nullptr;
      } else {
        memset(scratch, 0, (size_t)ncred + 1);
      }
    }
  }
  drop_scratch();
  return crossed;
}

bool protected_from_delinq(CMO *cmop, const PAYBLOCK *b) {
  if (!b->pb_supporting_credit_flags)
    return false;
  for (int i = 0; i < cmop->cmo_n_credits && cmop->cmo_credit_list[i]; i++)
    if (cmop->cmo_credit_list[i]->cred_covers_losses[0] == 1 && b->pb_supporting_credit_flags[i])
      return true;
  return false;
}

void fill_tranche_matrix(CMO *cmop) {
  unsigned char **m = cmop->cmo_tranche_support_matrix;
  const int n = tranche_dim(cmop);
  const int from = cmop->cmo_r_is_residual == 1 ? 0 : 1;
  std::vector<CLASS *> cls((size_t)n, nullptr);
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next) {
    const int no = t->t_trancheno;
    if (no < from || no > cmop->cmo_ntranches || no >= n)
      continue;
    if (t->t_pseudo_type != 0 && t->t_pseudo_type != 9)
      continue;
    if (cmop->cmo_settings_credit_support_reporting != 1 && (t->t_support_bitflag & 0x0001))
      continue;
    cls[(size_t)no] = cm_get_class_of_tranche(cmop, t, 0);
  }
  for (int a = from; a < n; a++)
    for (int b = from; b < n; b++)
      if (a != b && cls[(size_t)a] && cls[(size_t)b])
        m[a][b] = rel(cmop, cls[(size_t)a], cls[(size_t)b]);
  for (EXCHANGE **v = cmop->cmo_vexchanges; v && *v; v++)
    set_tranche_support_matrix_from_exchange(cmop, *v);
}

CREDIT_SUPPORT *new_support(CMO *cmop, CREDIT_SUPPORT **loc) {
  if (!*loc)
    *loc = orvelsys_alloc_n<CREDIT_SUPPORT>(1, &cmop->cmo_orvelsys);
  return *loc;
}

void group_directed_records(CMO *cmop, TRANCHE *t) {
  new_support(cmop, &t->t_credit_support_orig_group_directed);
  new_support(cmop, &t->t_credit_support_start_group_directed);
  new_support(cmop, &t->t_credit_support_curper_group_directed);
}

void prepare_tranche(CMO *cmop, TRANCHE *t) {
  CREDIT_SUPPORT *recs[3] = {new_support(cmop, &t->t_credit_support_orig), new_support(cmop, &t->t_credit_support_start),
                             new_support(cmop, &t->t_credit_support_curper)};
  int basis = 999, tgroup = -1;
  bool directed = false;
  for (BLOCKPCT *bp = t->t_binfop; bp; bp = bp->bpct_next) {
    PAYBLOCK *b = bpct_block(cmop, bp);
    if (!(b->pb_real || b->pb_pseudo_type == 9) || (b->pb_support_bitflag & 0x0001))
      continue;
    if (b->pb_support_senior_groupno && b->pb_support_basis_groupno != b->pb_support_senior_groupno)
      directed = true;
    const int type = b->pb_credit_support_orig.credsupp_basis_type;
    if (basis == 999) {
      basis = type;
      tgroup = b->pb_support_basis_groupno;
    } else if ((basis == 0 && b->pb_support_basis_groupno != tgroup) || type != basis) {
      basis = -1;
    }
    t->t_writedown_by_payrule |= b->pb_writedown_by_payrule;
  }
  if ((basis == -3 || basis == -4) && t->t_pseudo_type == 3) {
    CLASS *c = t->t_classno >= 1 && t->t_classno <= cmop->cmo_nclasses ? class_at(cmop, t->t_classno) : nullptr;
    if (!c || (c->class_support_groupno == c->class_support_senior_groupno && c->class_is_homogeneous))
      basis = 0;
  }
  for (CREDIT_SUPPORT *r : recs)
    r->credsupp_basis_type = basis;
  if (directed && !t->t_credit_support_curper_group_directed) {
    group_directed_records(cmop, t);
    for (CREDIT_SUPPORT *r : {t->t_credit_support_orig_group_directed, t->t_credit_support_start_group_directed,
                              t->t_credit_support_curper_group_directed})
      r->credsupp_basis_type = basis;
  }
  TRANCHE *src = nullptr;
  if (t->t_credsupp_dealrefp) {
    CMO *child = t->t_credsupp_dealrefp->dealref_cmop;
    if (!child)
      return;
    if (t->t_credsupp_trno) {
      src = tranche_in(child, t->t_credsupp_trno);
    } else {
      src = t->t_credsupp_tname ? get_tranche_trp_choice(child, t->t_credsupp_tname) : nullptr;
      if (!src || src->t_trancheno < 1)
        cm_fatalf(cmop, "%s", "Improper reference to tranche in credit support calculation");
      t->t_credsupp_trno = src->t_trancheno;
    }
  } else if (t->t_credsupp_trno) {
    src = tranche_in(cmop, t->t_credsupp_trno);
  }
  if (t->t_credsupp_trno && !src)
    cm_fatalf(cmop, "%s", "Improper reference to tranche in credit support calculation");
  CLASS *c = cm_get_class_of_tranche(cmop, t, 0);
  if (src) {
    t->t_support_bitflag |= src->t_support_bitflag & 0x97;
    t->t_writedown_by_payrule = src->t_writedown_by_payrule;
    if (c)
      c->class_support_bitflag |= t->t_support_bitflag;
    if (src->t_credit_support_start_group_directed && !t->t_credit_support_start_group_directed)
      group_directed_records(cmop, t);
  }
  if (c)
    t->t_support_bitflag |= c->class_support_bitflag & 0x0014;
  else if (t->t_pseudo_type != 9)
    t->t_support_bitflag |= 0x0003;
}

void prepare_tranches(CMO *cmop) {
  for (int pass = 0; pass < 2; pass++)
    for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next) {
      const bool borrows = t->t_support_bitflag & 0x0100;
      const int pt = t->t_pseudo_type;
      if (borrows != (pass == 0) || !t->t_binfop || (pt != 0 && pt != 2 && pt != 3 && pt != 9))
        continue;
      prepare_tranche(cmop, t);
    }
}

void check_mez_jun_if_due(CMO *cmop) {
  if (!cmop->cmo_where_is_mommy && !cmop->cmo_to_ocmo_deal_paid_down_date && cm_checking(cmop, 12))
    check_for_inconsistent_mez_jun_tranche_type(cmop);
}

void check_basis_groups(CMO *cmop) {
  if (cmop->cmo_to_ocmo_deal_paid_down_date)
    return;
  std::vector<int> basis((size_t)cmop->cmo_max_groupno + (size_t)cmop->cmo_nsupport_basis_groupnos + 2);
  int n = 0;
  cmo_get_support_basis_groups(cmop, &n, basis.data(), 0);
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    if (!b->pb_real || b->pb_is_resid || b->pb_is_notional || b->pb_no_support_coupon || b->pb_outside_of_deal)
      continue;
    CLASS *k = b->pb_classp;
    TRANCHE *t = b->pb_trp;
    if ((k && (cm_class_is_po(k) || (k->class_support_bitflag & 0x0014))) || (t && t->t_is_modeling))
      continue;
    const int g = b->pb_support_basis_groupno;
    bool listed = false;
    for (int i = 0; i < n && !listed; i++)
      listed = basis[(size_t)i] == g;
    if (g <= 0 || listed || (b->pb_support_bitflag & 0x0020) || (t && (t->t_special_typename & 2)) || b->pb_orig_bal <= 0)
      continue;
    CMO__GROUP *gp = group_at(cmop, g);
    char gname[32];
    if (gp->group_name[0])
      snprintf(gname, sizeof gname, "%s", gp->group_name);
    const char *label = gp->group_name[0] ? cm_longname(gname) : nullptr;
    char num[16];
    snprintf(num, sizeof num, "%d", g);
    cm_checkf(cmop, 12,
              "Support basis group %s for tranche %s is inconsistent with the list of support basis groups, probably "
              "due to incorrect list of support groups",
              label ? label : num, t ? cm_longname(t->t_name) : "");
  }
}

int mixed_level(CMO *cmop) {
  if (cmop->cmo_xinfo.xi_cdi_ctrlno)
    return cmop->cmo_cdi_create_date > 20180912 ? 12 : 20;
  return cmop->cmo_deal_settle_date > (cmop->cmo_cdi_is_encrypted ? 20000430 : 19980430) ? 12 : 20;
}

void check_macr_order(CMO *cmop, CLASS *t) {
  std::vector<CLASS *> items;
  for (int i = 0; i < t->class_ncombineclasses; i++)
    if (!t->class_vcombineclasses[i]->class_is_notional)
      items.push_back(t->class_vcombineclasses[i]);
  int type = 0;
  for (size_t i = 0; i + 1 < items.size(); i++) {
    CLASS *a = items[i], *b = items[i + 1];
    if (rel(cmop, b, a) == 1) {
      cm_checkf(cmop, 12,
                "Exchange classes must be ordered by increasing subordination on right hand side of MACR exchange "
                "defined by class %s.",
                cname(t));
      return;
    }
    const int ab = rel(cmop, a, b);
    if (!ab && cm_checking(cmop, 20))
      cm_checkf(cmop, 20,
                "Unknown relation between classes %s and %s on right hand side of MACR exchange defined by class %s.",
                cname(a), cname(b), cname(t));
    if (i == 0) {
      type = ab;
    } else if (ab && type && ab != type) {
      const int level = mixed_level(cmop);
      if (cm_checking(cmop, level))
        cm_checkf(cmop, level,
                  "Mixed subordination types on right hand side of MACR exchange defined by class %s.  Remodel in "
                  "terms of higher level classes if necessary. ",
                  cname(t));
    }
  }
}

// Entry 0 is the root class; until the deal lists its top classes, the
// root is the only one.
std::vector<CLASS *> top_classes(CMO *cmop) {
  std::vector<CLASS *> v;
  if (cmop->cmo_vtop_classes) {
    for (int i = 0; i < cmop->cmo_ntop_classes && cmop->cmo_vtop_classes[i]; i++)
      v.push_back(cmop->cmo_vtop_classes[i]);
  } else if (cmop->cmo_root_classp) {
    v.push_back(cmop->cmo_root_classp);
  }
  return v;
}

}  // namespace

void cm_mark_entity_credit_enhanced(CMO *cmop, int credit_no, int entity_type, int entity_no) {
  if (credit_no < 0 || credit_no >= cmop->cmo_n_credits) {
    cm_errdieno(cmop, "Bad credit# ", credit_no);
    return;
  }
  switch (entity_type) {
    case CRED_ITEM_GROUP: {
      CMO__GROUP *g = group_at(cmop, entity_no);
      char *f = flags_of(cmop, (char **)&g->group_supporting_credit_flags);
      if (f[credit_no] == 1)
        return;
      f[credit_no] = 1;
      for (int i = 0; i < g->group_nsubgroups; i++)
        cm_mark_entity_credit_enhanced(cmop, credit_no, CRED_ITEM_GROUP, g->group_vsubgroups[i]);
      for (int i = 0; i < g->group_nsubsetgroups; i++)
        cm_mark_entity_credit_enhanced(cmop, credit_no, CRED_ITEM_GROUP, g->group_vsubsetgroups[i]);
      return;
    }
    case CRED_ITEM_BLOCK:
      if (entity_no >= CRED_PSEUDO_COLLAT)
        return;  // pseudo blocks are not blocks of the deal
      flags_of(cmop, &block_at(cmop, entity_no)->pb_supporting_credit_flags)[credit_no] = 2;
      return;
    case CRED_ITEM_CLASS:
      mark_class(cmop, credit_no, class_at(cmop, entity_no));
      return;
    case CRED_ITEM_TRANCHE: {
      TRANCHE *t = tranche_in(cmop, entity_no);
      if (!t)
        t = cm_tranche_errdieno(cmop, entity_no);
      flags_of(cmop, &t->t_supporting_credit_flags)[credit_no] = 4;
      for (BLOCKPCT *bp = t->t_binfop; bp; bp = bp->bpct_next)
        flags_of(cmop, &bpct_block(cmop, bp)->pb_supporting_credit_flags)[credit_no] = 2;
      return;
    }
    default:
      return;
  }
}

int cm_set_group_subgroup_enhanced(CMO *cmop, CMO__GROUP *groupp, int credit_no) {
  return set_group_enhanced(cmop, groupp, credit_no, 0);
}

void cm_propagate_support_credits(CMO *cmop, CLASS *classp) {
  for (int i = 0; i < classp->class_nsupportcredits; i++)
    if (classp->class_vsupportcredits[i])
      cm_mark_entity_credit_enhanced(cmop, classp->class_vsupportcredits[i]->cred_creditno, CRED_ITEM_CLASS,
                                     classp->class_classno);
  for (int i = 0; i < classp->class_nsubclasses; i++)
    cm_propagate_support_credits(cmop, classp->class_vsubclasses[i]);
}

void cm_set_class_po_related_senior_subtree(CMO *cmop, CLASS *classp, CLASS *senior_classp) {
  if (classp->class_po_related_senior && classp->class_po_related_senior != senior_classp && cm_checking(cmop, 1))
    cm_checkf(cmop, 1, "promoting PO class %s to class %s, but it is already promoted to class %s", cname(classp),
              cname(senior_classp), cname(classp->class_po_related_senior));
  classp->class_po_related_senior = senior_classp;
  for (int i = 0; i < classp->class_nsubclasses; i++)
    cm_set_class_po_related_senior_subtree(cmop, classp->class_vsubclasses[i], senior_classp);
}

void cm_addto_class_writedown_bal_ancestor_types(CMO *cmop, CLASS *classp, int flag) {
  if (classp->class_writedown_bal_ancestor_types & flag)
    return;
  classp->class_writedown_bal_ancestor_types |= (unsigned char)flag;
  for (int i = 0; i < classp->class_nsubclasses; i++)
    cm_addto_class_writedown_bal_ancestor_types(cmop, classp->class_vsubclasses[i], flag);
}

void check_for_inconsistent_mez_jun_tranche_type(CMO *cmop) {
  if (!cm_checking(cmop, 12))
    return;
  for (const char *name : kMezJunExemptDeals)
    if (cmop->cmo_dealname && strcmp(cmop->cmo_dealname, name) == 0)
      return;
  for (CLASS *p = cmop->cmo_classes; p; p = p->class_next) {
    if (!(p->class_writedown_bal_type & 1) || p->class_is_sub || p->class_is_modeling)
      continue;
    CLASS *j = nullptr;
    bool modeling = false;
    for (int i = 0; i < p->class_nsubclasses; i++) {
      modeling = modeling || p->class_vsubclasses[i]->class_is_modeling;
      if (p->class_vsubclasses[i]->class_is_sub)
        j = p->class_vsubclasses[i];
    }
    if (modeling || !j)
      continue;
    for (int i = 0; i < p->class_nblocks; i++) {
      PAYBLOCK *b = p->class_vblocks[i];
      if (b->pb_is_senior && !protected_from_delinq(cmop, b)) {
        cm_checkf(cmop, 12, "Prorata class %s has both subordinate (\"%s\")(MEZ/JUN) and senior subclass tranche types %s(SEN)",
                  cname(p), cname(j), dbgname_from_blockno(cmop, b->pb_blockno));
        break;
      }
    }
  }
}

void cm_build_generalized_exhanges(CMO *cmop) {
  int n = cmop->cmo_ntop_classes;
  for (EXCHANGE *e = cmop->cmo_exchanges; e; e = e->eg_next)
    if (e->eg_type != 11)
      n++;
  if (n == 0)
    return;
  EXCHANGE **v = orvelsys_alloc_n<EXCHANGE *>(n + 1, &cmop->cmo_orvelsys);
  int k = 0;
  for (EXCHANGE *e = cmop->cmo_exchanges; e; e = e->eg_next)
    if (e->eg_type != 11)
      v[k++] = e;
  for (int i = 1; i < cmop->cmo_ntop_classes && cmop->cmo_vtop_classes && cmop->cmo_vtop_classes[i]; i++) {
    CLASS *t = cmop->cmo_vtop_classes[i];
    if (!t->class_combineclasses_exchangep) {
      orvelsys_free(v, 0, &cmop->cmo_orvelsys, nullptr);
      cm_not_yet(cmop, "exchanges of combination classes");
    }
    v[k++] = t->class_combineclasses_exchangep;
  }
  if (cmop->cmo_vexchanges)
    orvelsys_free(cmop->cmo_vexchanges, 0, &cmop->cmo_orvelsys, nullptr);
  cmop->cmo_vexchanges = v;
}

void cm_build_credit_model(CMO *cmop) {
  if (!cmop->cmo_deal_with_losses)
    return;
  const bool top = !cmop->cmo_where_is_mommy;
  cm_validate_credit_support_basis(cmop);
  if (!cmop->cmo_class_support_matrix) {
    cmop->cmo_class_support_matrix = allocate_matrix(cmop, class_dim(cmop));
    cmop->cmo_tranche_support_matrix = allocate_matrix(cmop, tranche_dim(cmop));
  }
  const std::vector<CLASS *> tops = top_classes(cmop);
  for (CLASS *t : tops)
    cm_build_tree_credit_model(cmop, t);
  for (int i = 0; i < cmop->cmo_n_pseudo_classes && cmop->cmo_v_pseudo_classes && cmop->cmo_v_pseudo_classes[i]; i++)
    cm_build_tree_credit_model(cmop, cmop->cmo_v_pseudo_classes[i]);
  if (top)
    check_for_loop_in_class_next_junior(cmop);
  if (cmop->cmo_n_credits > 0 && cmop->cmo_credit_list) {
    for (int i = 0; i < cmop->cmo_n_credits && cmop->cmo_credit_list[i]; i++)
      attach_credit(cmop, cmop->cmo_credit_list[i]);
    if (cmop->cmo_root_classp)
      cm_propagate_support_credits(cmop, cmop->cmo_root_classp);
  }
  tie_po_classes(cmop);
  const bool crossed_blocks = set_up_blocks(cmop);
  check_mez_jun_if_due(cmop);
  for (size_t i = 1; i < tops.size(); i++)
    if (tops[i]->class_combineclass_type != 6)
      set_class_support_matrix_from_combine_class(cmop, tops[i]);
  if (cmop->cmo_tranche_support_matrix)
    fill_tranche_matrix(cmop);
  if ((cmop->cmo_credit_basis & 8) && cm_checking(cmop, 12)) {
    if (top && !cmop->cmo_to_ocmo_deal_paid_down_date && !crossed_blocks)
      cm_checkf(cmop, 12, "%s", "Deal has GROUP_CROSSED or similar support basis, but no crossed blocks detected.");
    if (!rootlist_deal(cmop))
      cm_checkf(cmop, 12, "Deal has GROUP_CROSSED %s", "NONE");
  }
  prepare_tranches(cmop);
  if (!cm_checking(cmop, 12))
    return;
  if (top)
    check_basis_groups(cmop);
  for (CLASS *t : tops)
    if (t->class_combineclass_type == 1)
      check_macr_order(cmop, t);
}

void cm_validate_excess_capacity(CMO *cmop) {
  constexpr int TOLERANCE_ORIG_EXCESS_CAPACITY = 16;
  // Only a whole deal loaded at issue states what it has at pricing.
  const OCMOMISC_ALTERCOLLAT *alt = cmop->cmo_altercollatp;
  if ((cmop->cmo_mode && cmop->cmo_mode != 5) || cmop->cmo_cdu_warncode == 1 || cmop->cmo_where_is_mommy ||
      cmop->cmo_applied_pars_topdeal_only || cmop->cmo_dskio_include_collat == 0 ||
      (alt && alt->altc_prepricing_reremic) || cmop->cmo_deal_is_info_only == 1)
    return;
  const double at_issue = cm_get_excess_capacity(cmop, 1), at_pricing = cm_get_excess_capacity(cmop, 4);
  CMO_TOLERANCE *t = cmop->cmo_v_tolerancep[TOLERANCE_ORIG_EXCESS_CAPACITY];
  const double tolerance = t ? cm_tolerance_val(cmop, t, 0) : cmop->cmo_v_tolerance_defvals[TOLERANCE_ORIG_EXCESS_CAPACITY];
  if (std::fabs(at_issue - at_pricing) > tolerance && cm_checking(cmop, 12))
    cm_checkf(cmop, 12, "Value of ORIG_EXCESS_CAPACITY (%f) does not match EXCESS_CAPACITY (%f) at pricing", at_issue,
              at_pricing);
}
