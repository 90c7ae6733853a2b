// Class support relations: the class matrix, next-junior chains, top
// prorata ancestors, support and senior support groups of every class tree,
// and the tranche relations copied across exchanges.
#include <unordered_set>
#include <vector>

#include "parser/cmolex.h"
#include "parser/cmopars_credit_int.h"
#include "payment/cmocsupp.h"

using namespace credit;

int cm_class_is_po(CLASS *c) {
  if (c->class_writedown_bal_limit != 2 && c->class_writedown_bal_limit != 3)
    return 0;
  const PAYBLOCK *b = first_block(c);
  if (!b)
    return 0;
  if (b->pb_is_xrs == -1)
    return 1;
  return class_is_pure_po(c) && b->pb_coupon == 0 && !b->pb_is_floater;
}

int cm_class_is_io_strip(CLASS *c) {
  if (c->class_writedown_bal_limit != 2 && c->class_writedown_bal_limit != 3)
    return 0;
  const PAYBLOCK *b = first_block(c);
  return b && (b->pb_is_xrs == -2 || (b->pb_is_notional && b->pb_is_xrs == 3));
}

unsigned char **allocate_matrix(CMO *cmop, int n) {
  if (n < 1)
    n = 1;
  auto **rows = orvelsys_alloc_n<unsigned char *>(n, &cmop->cmo_orvelsys);
  auto *cells = orvelsys_alloc_n<unsigned char>((int64_t)n * n, &cmop->cmo_orvelsys);
  for (int i = 0; i < n; i++)
    rows[i] = cells + (size_t)i * (size_t)n;
  return rows;
}

namespace {

using PairSet = std::unordered_set<uint64_t>;

bool is_notional(const CLASS *c) { return c->class_is_notional != 0; }

// A pair already visited in this call is not walked again: shared and
// looping subtrees end there.
void set_relation(CMO *cmop, CLASS *l, CLASS *r, int relation, PairSet &seen) {
  CLASS *root = cmop->cmo_root_classp;
  if (rootlist_root(cmop, root) && l->class_up == root && r->class_up == root)
    return;
  if (l->class_support_bitflag & 0x0800)
    return;
  if (cmop->cmo_settings_credit_support_reporting != 1 &&
      ((l->class_support_bitflag | r->class_support_bitflag) & 0x0001))
    return;
  if ((relation == 2 && (r->class_support_bitflag & 0x0800)) || is_notional(r))
    return;
  const uint64_t key = (uint64_t)(uint32_t)l->class_classno << 32 | (uint32_t)r->class_classno;
  if (!seen.insert(key).second)
    return;
  unsigned char &lr = rel(cmop, l, r);
  unsigned char &rl = rel(cmop, r, l);
  if (lr == 1 || rl == 1)
    return;
  lr = (unsigned char)relation;
  rl = relation == 2 ? 2 : 0;
  for (int i = 0; i < l->class_nsubclasses; i++)
    set_relation(cmop, l->class_vsubclasses[i], r, relation, seen);
  for (int i = 0; i < r->class_nsubclasses; i++)
    set_relation(cmop, l, r->class_vsubclasses[i], relation, seen);
}

bool skipped_subclass(const CLASS *c) {
  for (int i = 0; i < c->class_nblocks; i++) {
    const PAYBLOCK *b = c->class_vblocks[i];
    if (!b->pb_is_notional && (b->pb_real || b->pb_pseudo_type == 9) && !(b->pb_support_bitflag & 0x0001))
      return false;
  }
  return true;
}

int senior_or_support(const CLASS *c) {
  return c->class_support_senior_groupno ? c->class_support_senior_groupno : c->class_support_groupno;
}

// Group h's association map marks g (bits 1 and 2); a group is associated
// with itself.
bool associated(CMO *cmop, int h, int g) {
  if (h == g)
    return true;
  CMO__GROUP *hp = group_at(cmop, h);
  return hp->group_association_map && g >= 0 && g <= cmop->cmo_max_groupno && (hp->group_association_map[g] & 3);
}

bool has_map_without(CMO *cmop, int h, int g) {
  CMO__GROUP *hp = group_at(cmop, h);
  return hp->group_association_map && g >= 0 && g <= cmop->cmo_max_groupno && !(hp->group_association_map[g] & 3);
}

double orig_coll_bal(CMO__GROUP *g) { return g->group_override_origbal_set ? g->group_override_origbal : g->group_origbal; }

void need_orig_coll_bal(CMO *cmop, int groupno) {
  if (cm_checking(cmop, 10) && !cm_check_exist_stdvar(cmop, 22, groupno))
    cm_checkf(cmop, 10, "PRORATA_BY_GROUP must have STANDARDVAR_ORIG_COLL_BAL %12.2f defined for group %s",
              orig_coll_bal(group_at(cmop, groupno)), cm_entity_name(cmop, CM_ENTITY_GROUP, groupno));
}

void prorata_by_group(CMO *cmop, CLASS *p) {
  bool above = false;
  for (CLASS *a = p->class_up; a; a = a->class_up)
    if (a->class_writedown_bal_type == kProrataByGroup) {
      a->class_support_bitflag |= 0x1000;
      above = true;
    }
  if (above)
    p->class_support_bitflag |= 0x1000;
  const unsigned basis = cmop->cmo_credit_basis;
  if (basis != 1 && basis != 2 && basis != 5 && basis != 6 && cm_checking(cmop, 10))
    cm_checkf(cmop, 10, "PRORATA_BY_GROUP must have CREDIT_SUPPORT_BASIS DEAL|GROUP_DEAL|COLL_AMB|GROUP_AMB (%d)",
              (int)basis);
  CMO__GROUP *g = group_at(cmop, p->class_support_groupno);
  int method = g->group_credit_support_methodology ? g->group_credit_support_methodology
                                                   : cmop->cmo_settings_credit_support_methodology;
  if (!method) {
    if (cm_checking(cmop, 10))
      cm_checkf(cmop, 10, "%s", "PRORATA_BY_GROUP without SETTINGS CREDIT_SUPPORT_OCY/CREDIT_SUPPORT_PRORATA_BY_GROUP_LOSS");
    method = -4;
  }
  if (method == -3 || method == -4)
    g->group_credit_support_methodology = (signed char)method;
  if (g->group_ocy_groups_strv && !cm_checking(cmop, 10))
    return;
  const bool creating = !g->group_ocy_groups_strv;
  need_orig_coll_bal(cmop, p->class_support_groupno);
  if (creating)
    g->group_ocy_groups_strv = orvelsys_strv_init(10, &cmop->cmo_orvelsys, nullptr);
  for (int i = 0; i < p->class_nsubclasses; i++) {
    CLASS *s = p->class_vsubclasses[i];
    if (skipped_subclass(s) || cm_xrs_class_promote_to_class(cmop, s, 0))
      continue;
    const int sg = s->class_support_senior_groupno;
    if (sg && sg != p->class_support_groupno) {
      if (creating)
        orvelsys_strv_add(g->group_ocy_groups_strv, (const char *)group_at(cmop, sg), &cmop->cmo_orvelsys, nullptr);
      need_orig_coll_bal(cmop, sg);
    } else if (cm_checking(cmop, 10)) {
      if (s->class_is_sub)
        cm_checkf(cmop, 10, "PRORATA_BY_GROUP subclass %s is incorrectly tagged as Junior/Sub class", cname(s));
      else
        cm_checkf(cmop, 10, "PRORATA_BY_GROUP subclass %s is incorrectly tagged with group %d", cname(s), sg);
    }
  }
  if (cm_checking(cmop, 10))
    cm_validate_ocy_groups_strv(cmop, p, g);
}

void senior_support_group(CMO *cmop, CLASS *p) {
  if (cmop->cmo_credit_basis & 8) {
    p->class_support_senior_groupno = (short)cm_get_support_groupno(cmop, p->class_groupno);
    return;
  }
  if (p->class_is_sub)
    return;
  CMO__GROUP *g = group_at(cmop, p->class_support_groupno);
  if (!g->group_credit_support_methodology && cmop->cmo_settings_credit_support_methodology)
    g->group_credit_support_methodology = cmop->cmo_settings_credit_support_methodology;
  if (!g->group_credit_support_methodology)
    return;
  p->class_support_senior_groupno = p->class_groupno;
  CLASS *n = p->class_next_junior;
  if (n && p->class_groupno != p->class_support_groupno && !xrs_block(first_block(p)) &&
      n->class_support_senior_groupno == n->class_support_groupno && !is_notional(n) && !xrs_block(first_block(n))) {
    n->class_is_sub = 1;
    for (int i = 0; i < n->class_nsubclasses; i++)
      n->class_vsubclasses[i]->class_is_sub = 1;
  }
}

void relate_siblings(CMO *cmop, CLASS *p) {
  CLASS *anchor = nullptr;
  const int r = prorata(p) ? 2 : 1;
  for (int i = 0; i < p->class_nsubclasses; i++) {
    CLASS *l = p->class_vsubclasses[i];
    if (l->class_nsupportclasses > 0) {
      for (int k = 0; k < l->class_nsupportclasses; k++) {
        CLASS *s = l->class_vsupportclasses[k];
        set_class_support_matrix_relation(cmop, l, s, 1);
        for (int m = 0; m < s->class_ncombineclasses; m++)
          for (int j = 1; j < p->class_nsubclasses; j++)
            if (p->class_vsubclasses[j] == s->class_vcombineclasses[m])
              set_class_support_matrix_relation(cmop, l, s->class_vcombineclasses[m], 1);
      }
    } else if (!cm_class_is_io_strip(l) && !cm_class_is_po(l) && !class_is_pure_notional(l)) {
      anchor = l;
    }
    if (!anchor)
      continue;
    for (int j = i + 1; j < p->class_nsubclasses; j++) {
      CLASS *a = p->class_vsubclasses[j];
      if (!cm_class_is_po(a))
        set_class_support_matrix_relation(cmop, l, a, r);
      else if (l == anchor || cm_class_is_po(l))
        set_class_support_matrix_relation(cmop, l, a, 2);
      else
        set_class_support_matrix_relation(cmop, a, l, r);
    }
  }
  if (p->class_nsupportclasses > 0) {
    for (int k = 0; k < p->class_nsupportclasses; k++)
      set_class_support_matrix_relation(cmop, p, p->class_vsupportclasses[k], 1);
    for (CLASS *q = p->class_next; q; q = q->class_next)
      if (q->class_nsupportclasses == p->class_nsupportclasses &&
          q->class_vsupportclasses[0] == p->class_vsupportclasses[0] && !rel(cmop, p, q) && !rel(cmop, q, p))
        set_class_support_matrix_relation(cmop, p, q, 2);
  }
  if ((p->class_nsupportclasses > 0 || p->class_nsupportcredits > 0) && cm_class_belongs_prorata_by_group(cmop, p)) {
    if (p->class_up && p->class_up->class_writedown_bal_type == kProrataByGroup && cm_checking(cmop, 12))
      cm_checkf(cmop, 12, "class %s under PRORATA_BY_GROUP may not have explicit SUPPORT_CLASSES or SUPPORT_CREDITS",
                cname(p));
    CLASS *gov = p;
    if (p->class_writedown_bal_type != kProrataByGroup) {
      CLASS *below = cm_class_find_prorata_by_group_class(cmop, p);
      gov = below ? below->class_up : nullptr;
    }
    if (gov)
      gov->class_support_bitflag |= 0x1000;
  }
}

// What a top class that combines classes shares with them: the main-tree
// flag, the junior its combined classes have in common, their ancestor
// types and the no-writedown flags.
void main_tree_flag(CLASS *t) {
  const int k = t->class_combineclass_type;
  if (k == 1 || k == 3 || k == 5)
    return;
  bool left_real = true, right_real = false;
  if (k != 6) {
    for (int i = 0; i < t->class_nsubclasses; i++)
      left_real = left_real && !t->class_vsubclasses[i]->class_is_modeling;
    right_real = true;
    for (int i = 0; left_real && i < t->class_ncombineclasses; i++)
      right_real = right_real && !t->class_vcombineclasses[i]->class_is_modeling;
  }
  if (!left_real || right_real)
    return;
  t->class_supports_main_tree = 1;
  for (int i = 0; i < t->class_ncombineclasses; i++)
    t->class_vcombineclasses[i]->class_supports_main_tree = 0;
  if (k != 6 && t->class_vcombineclasses[0])
    t->class_top_prorata_ancestor = t->class_vcombineclasses[0]->class_top_prorata_ancestor;
}

void combined_classes(CMO *cmop, CLASS *t) {
  int common_group = 0;
  CLASS *common_junior = nullptr;
  unsigned char common_types = 0;
  bool first = true, all_no_writedown = true;
  for (int i = 0; i < t->class_ncombineclasses; i++) {
    CLASS *k = t->class_vcombineclasses[i];
    if (is_notional(k))
      continue;
    t->class_support_bitflag |= k->class_support_bitflag & 0x0010;
    if (first) {
      common_group = k->class_support_groupno;
      common_types = k->class_writedown_bal_ancestor_types;
      common_junior = k->class_next_junior;
      first = false;
    } else if (k->class_support_groupno == common_group) {
      common_junior = common_junior == k || common_junior == k->class_next_junior ? k->class_next_junior : nullptr;
    } else {
      if (common_group != -1)
        common_junior = nullptr;
      common_group = -1;
    }
    common_types &= k->class_writedown_bal_ancestor_types;
    t->class_writedown_bal_ancestor_types |= common_types;
    for (int b = 0; b < k->class_nblocks; b++)
      all_no_writedown = all_no_writedown && k->class_vblocks[b]->pb_no_writedown;
  }
  if (!first && all_no_writedown)
    for (int i = 0; i < t->class_nblocks; i++) {
      PAYBLOCK *b = t->class_vblocks[i];
      if (b->pb_writedown_by_payrule & 1)
        continue;
      if (!b->pb_no_writedown) {
        b->pb_no_writedown = 1;
        cmop->cmo_have_t_no_writedown |= 2;
      }
      if (b->pb_trp && !b->pb_trp->t_no_writedown) {
        b->pb_trp->t_no_writedown = 1;
        cmop->cmo_have_t_no_writedown |= 1;
      }
    }
  for (int i = t->class_nsubclasses - 1; i >= 0; i--) {
    CLASS *s = t->class_vsubclasses[i];
    if (!s->class_next_junior && !(s->class_support_bitflag & 0x0a00))
      s->class_next_junior = common_junior;
    if (!s->class_top_prorata_ancestor)
      s->class_top_prorata_ancestor = t->class_top_prorata_ancestor;
    s->class_writedown_bal_ancestor_types |= t->class_writedown_bal_ancestor_types;
    if (subord(t))
      common_junior = s;
  }
  if (t->class_nsubclasses == 0)
    t->class_next_junior = common_junior;
}

void one_to_one(CMO *cmop, CLASS *t) {
  CLASS *k = t->class_vcombineclasses[0];
  if (t->class_ncombineclasses != 1 || t->class_nsubclasses > 1 || t->class_nblocks > 1 || !k ||
      k->class_nblocks > 1 || t->class_pseudo_type)
    return;
  PAYBLOCK *tb = first_block(t);
  TRANCHE *tt = tb ? tb->pb_trp : nullptr;
  if (!tt || (tt->t_support_bitflag & 0x0100))
    return;
  PAYBLOCK *kb = first_block(k);
  TRANCHE *kt = kb ? kb->pb_trp : nullptr;
  if (!kt || kt->t_trancheno < 1)
    cm_fatalf(cmop, "%s", "Internal error: improper reference to tranche in credit support calculation");
  tt->t_credsupp_trno = kt->t_trancheno;
  tt->t_support_bitflag |= kt->t_support_bitflag & 0x97;
}

}  // namespace

void set_class_support_matrix_relation(CMO *cmop, CLASS *left_classp, CLASS *right_classp, int relation) {
  PairSet seen;
  set_relation(cmop, left_classp, right_classp, relation, seen);
}

void cm_build_subtree_credit_model(CMO *cmop, CLASS *p) {
  if (rootlist_root(cmop, p)) {
    for (int i = 0; i < p->class_nsubclasses; i++)
      cm_build_subtree_credit_model(cmop, p->class_vsubclasses[i]);
    return;
  }
  CLASS *root = cmop->cmo_root_classp;
  int steps = 0;
  for (CLASS *a = p->class_up; a && a != root && steps <= cmop->cmo_nclasses; a = a->class_up, steps++)
    rel(cmop, p, a) = rel(cmop, a, p) = 2;
  rel(cmop, p, p) = 2;
  if (prorata(p) && !p->class_top_prorata_ancestor)
    p->class_top_prorata_ancestor = p;
  if (p->class_nsupportclasses > 0) {
    CLASS *s = p->class_vsupportclasses[p->class_nsupportclasses - 1];
    if (!s->class_next_junior)
      s = p->class_vsupportclasses[0];
    p->class_next_junior = s;
    p->class_support_bitflag |= s->class_support_bitflag & 0x0004;
    s->class_support_bitflag |= 0x0040;
  }
  if (!p->class_up)
    p->class_top_classp = p;

  CLASS *j = nullptr;
  for (int i = p->class_nsubclasses - 1; i >= 0; i--) {
    CLASS *s = p->class_vsubclasses[i];
    unsigned short &sf = s->class_support_bitflag;
    unsigned short &pf = p->class_support_bitflag;
    s->class_writedown_bal_ancestor_types |= p->class_writedown_bal_type | p->class_writedown_bal_ancestor_types;
    rel(cmop, p, s) = rel(cmop, s, p) = 2;
    if (p->class_supports_main_tree)
      s->class_supports_main_tree = 1;
    s->class_top_classp = p->class_top_classp;
    if ((sf & 0x0800) && (pf & 0x0004))
      s->class_top_prorata_ancestor = s;
    else if (pf & 0x0800)
      s->class_top_prorata_ancestor = prorata(p) ? p : s;
    else
      s->class_top_prorata_ancestor = p->class_top_prorata_ancestor;
    if (!(sf & 0x0001)) {
      if (prorata(p) || i == p->class_nsubclasses - 1)
        sf |= pf & 0x0204;
      sf |= pf & 0x0010;
      if ((pf & 0x0020) && !(sf & 0x0020)) {
        sf |= 0x0020;
        s->class_support_groupno = p->class_support_groupno;
      }
      if (!(sf & 0x0800) && (s->class_nsupportclasses == 0 || s->class_ncombineclasses > 0) &&
          s->class_nsupportcredits == 0) {
        if (j) {
          if (j->class_support_bitflag & 0x0001) {
            s->class_next_junior = nullptr;
          } else if (!s->class_next_junior) {
            s->class_next_junior = j;
            j->class_support_bitflag |= 0x0040;
          }
          sf |= j->class_support_bitflag & 0x0004;
        } else {
          if (!s->class_next_junior)
            s->class_next_junior = p->class_next_junior;
          if (s->class_next_junior)
            s->class_next_junior->class_support_bitflag |= 0x0040;
          pf |= sf & 0x0004;
          sf |= pf & 0x0004;
        }
      }
    }
    if (!prorata(p) && !cm_class_is_po(s) && !cm_class_is_io_strip(s) && !(sf & 0x0001))
      j = s;
    cm_build_subtree_credit_model(cmop, s);
    pf |= sf & 0x1000;
  }
  const int g = cm_get_source_vgroupno(cmop, p, 4, 0, nullptr);
  p->class_support_groupno = (short)(g < 0 ? 0 : g);
  if (p->class_writedown_bal_type == kProrataByGroup)
    prorata_by_group(cmop, p);
  senior_support_group(cmop, p);
  if (p->class_support_senior_groupno)
    group_at(cmop, p->class_support_senior_groupno)->group_is_support_group = 2;
}

void cm_build_tree_credit_model(CMO *cmop, CLASS *t) {
  if (!t)
    return;
  if (t->class_ncombineclasses > 0)
    main_tree_flag(t);
  cm_build_subtree_credit_model(cmop, t);
  if (t->class_ncombineclasses > 0) {
    combined_classes(cmop, t);
    one_to_one(cmop, t);
  }
  for (CLASS *p = cmop->cmo_classes; p; p = p->class_next)
    relate_siblings(cmop, p);
}

void check_for_loop_in_class_next_junior(CMO *cmop) {
  if (!cm_checking(cmop, 1))
    return;
  for (CLASS *c = cmop->cmo_classes; c; c = c->class_next) {
    CLASS *n = c;
    for (int s = 0; n && s < cmop->cmo_nclasses; s++)
      n = n->class_next_junior;
    if (n)
      cm_checkf(cmop, 1, "Circular reference in class_next_junior chain (at class %s)", cname(c));
  }
}

int cm_check_exist_stdvar(CMO *cmop, int stdvar_type, int groupno) {
  for (STANDARDVAR *v = cmop->cmo_standardvars; v; v = v->standardvar_next)
    if (v->standardvar_type == stdvar_type && v->standardvar_grpno == groupno)
      return 1;
  return 0;
}

CLASS *cm_xrs_class_promote_to_class(CMO *cmop, CLASS *k, int issue_error) {
  if (k->class_po_related_senior)
    return k->class_po_related_senior;
  CLASS *p = k->class_up;
  if (!p)
    return nullptr;
  if (cm_class_is_po(p) || cm_class_is_io_strip(p))
    return cm_xrs_class_promote_to_class(cmop, p, issue_error);
  const bool io = cm_class_is_io_strip(k);
  if ((!io && !cm_class_is_po(k)) || (k->class_support_bitflag & 0x0800) || k->class_nsupportclasses > 0)
    return nullptr;
  const bool pbg = p->class_writedown_bal_type == kProrataByGroup;
  if ((prorata(p) && !pbg) || (pbg && io) || (k->class_support_bitflag & 0x0001))
    return nullptr;
  const int g = senior_or_support(k);
  CLASS *result = nullptr, *candidate = nullptr;
  for (int i = 0; i < p->class_nsubclasses && !result; i++) {
    CLASS *s = p->class_vsubclasses[i];
    if (cm_class_is_io_strip(s) || cm_class_is_po(s) || class_is_pure_notional(s) || (s->class_support_bitflag & 0x0001))
      continue;
    if (candidate && has_map_without(cmop, s->class_support_senior_groupno, g))
      continue;
    if (p == cmop->cmo_root_classp && g == 0) {
      result = s;
    } else if (g != 0 && senior_or_support(s) == g) {
      result = s;
    } else if (s->class_writedown_bal_type == kProrataByGroup) {
      result = s;
      for (int m = 0; m < s->class_nsubclasses; m++) {
        CLASS *sub = s->class_vsubclasses[m];
        if (!is_notional(sub) && associated(cmop, senior_or_support(sub), g)) {
          result = sub;
          break;
        }
      }
    } else {
      candidate = s;
      if (associated(cmop, senior_or_support(s), g))
        result = s;
    }
  }
  if (!result)
    result = candidate;
  if (pbg && result && !associated(cmop, senior_or_support(result), g))
    result = p;
  if (!result && issue_error && cm_checking(cmop, 12))
    cm_checkf(cmop, 12, "Could not find matching senior class for PO class %s", cname(k));
  return result;
}

void cm_validate_ocy_groups_strv(CMO *cmop, CLASS *p, CMO__GROUP *groupp) {
  STRVECT *list = groupp->group_ocy_groups_strv;
  if (!list)
    return;
  auto tagged = [&](int g, CLASS *other) -> CLASS * {
    for (int i = 0; i < p->class_nsubclasses; i++) {
      CLASS *s = p->class_vsubclasses[i];
      if (s != other && !skipped_subclass(s) && !cm_xrs_class_promote_to_class(cmop, s, 0) &&
          s->class_support_senior_groupno == g)
        return s;
    }
    return nullptr;
  };
  for (int a = 0; a < list->strv_n; a++)
    for (int b = 0; b < list->strv_n; b++) {
      const auto *g1 = (const CMO__GROUP *)list->strv_str[a];
      const auto *g2 = (const CMO__GROUP *)list->strv_str[b];
      if (a == b || g1 == g2 || !g1->group_association_map || g2->group_groupno < 0 ||
          g2->group_groupno > cmop->cmo_max_groupno || !(g1->group_association_map[g2->group_groupno] & 3))
        continue;
      CLASS *s1 = tagged(g1->group_groupno, nullptr);
      CLASS *s2 = s1 ? tagged(g2->group_groupno, s1) : nullptr;
      if (s1 && s2)
        cm_checkf(cmop, 10, "PRORATA_BY_GROUP (class %s) has overlapping group tags for subclass %s (group %d) and subclass %s (group %d)",
                  cname(p), cname(s1), g1->group_groupno, cname(s2), g2->group_groupno);
      else
        cm_checkf(cmop, 10, "PRORATA_BY_GROUP has overlapping group tags for (group %d) and (group %d)",
                  g1->group_groupno, g2->group_groupno);
    }
}

void set_class_support_matrix_from_combine_class(CMO *cmop, CLASS *t) {
  if (!t || t->class_combineclass_type == 6)
    return;
  rel(cmop, t, t) = 2;
  for (int i = 0; i < t->class_ncombineclasses; i++) {
    CLASS *k = t->class_vcombineclasses[i];
    rel(cmop, t, k) = rel(cmop, k, t) = 2;
    set_class_support_matrix_relation(cmop, t, k, 2);
  }
  for (int no = 1; no <= cmop->cmo_nclasses; no++) {
    CLASS *r = cmop->cmo_vclasses ? cmop->cmo_vclasses[no] : cmo_classno_p(cmop, no);
    if (!r || cm_class_is_io_strip(r) || class_is_pure_notional(r) || r->class_top_classp == t)
      continue;
    CLASS *ref = cm_class_is_po(r) && r->class_po_related_senior ? r->class_po_related_senior : r;
    int relation = 0, inverse = 0;
    bool first = true;
    for (int i = 0; i < t->class_ncombineclasses; i++) {
      CLASS *k = t->class_vcombineclasses[i];
      if (cm_class_is_io_strip(k) || class_is_pure_notional(k))
        continue;
      if (k == r) {
        relation = inverse = 2;
        break;
      }
      const int v = rel(cmop, k, ref), w = rel(cmop, ref, k);
      if (first) {
        relation = v;
        inverse = w;
        first = false;
      } else {
        relation = (relation | (v & 2)) & (v | ~1);
        inverse = (inverse | (w & 2)) & (w | ~1);
      }
    }
    if (!relation && !inverse)
      continue;
    if (relation == 2 && subord(r)) {
      if (!rel(cmop, r, t) && !rel(cmop, t, r))
        rel(cmop, r, t) = rel(cmop, t, r) = 2;
      continue;
    }
    if (rel(cmop, t, r) != 1) {
      if (relation == 1 || (relation == 2 && prorata(r)))
        set_class_support_matrix_relation(cmop, t, r, relation);
      else if (relation == 2)
        rel(cmop, t, r) = 2;
    }
    if (rel(cmop, r, t) != 1) {
      if (inverse == 1)
        set_class_support_matrix_relation(cmop, r, t, 1);
      else if (inverse == 2)
        rel(cmop, r, t) = 2;
    }
  }
}

void set_tranche_support_matrix_from_exchange(CMO *cmop, EXCHANGE *egp) {
  unsigned char **m = cmop->cmo_tranche_support_matrix;
  if (!m || !egp || egp->eg_n_orig < 1 || !egp->eg_orig_vtrnum)
    return;
  const int n = tranche_dim(cmop);
  std::vector<int> sources;
  for (int i = 0; i < egp->eg_n_orig; i++) {
    const int no = egp->eg_orig_vtrnum[i];
    if (no < 0 || no >= n)
      continue;
    for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next)
      if (t->t_trancheno == no) {
        const int pt = t->t_pseudo_type;
        if (t->t_binfop && (pt == 0 || pt == 2 || pt == 3 || pt == 9))
          sources.push_back(no);
        break;
      }
  }
  if (sources.empty())
    return;
  for (int i = 0; i < egp->eg_n_alt; i++)
    if (egp->eg_alt_vtrnum[i] < 0 || egp->eg_alt_vtrnum[i] >= n)
      cm_tranche_errdieno(cmop, egp->eg_alt_vtrnum[i]);
  const int from = cmop->cmo_r_is_residual == 1 ? 0 : 1;
  for (int k = from; k <= cmop->cmo_ntranches && k < n; k++) {
    const unsigned char v = m[sources[0]][k];
    if (!v)
      continue;
    bool agree = true;
    for (int s : sources)
      agree = agree && m[s][k] == v;
    if (!agree)
      continue;
    for (int i = 0; i < egp->eg_n_alt; i++)
      if (!m[egp->eg_alt_vtrnum[i]][k])
        m[egp->eg_alt_vtrnum[i]][k] = v;
  }
}
