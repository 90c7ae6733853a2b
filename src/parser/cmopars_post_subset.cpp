// Which subset groups a pool belongs to: those defined on its own group and
// on every group above it, selected by their subset formulas.
#include <cmath>
#include <cstring>

#include "deal/cmoutil.h"
#include "engine/cmogroup.h"
#include "parser/cmopars_post.h"
#include "payment/cmosymbl.h"

namespace {

CMO__GROUP *group_no(CMO *cmop, int no) {
  if (cmop->cmo_vgroupp && no >= 0 && no <= cmop->cmo_max_groupno && cmop->cmo_vgroupp[no])
    return cmop->cmo_vgroupp[no];
  return cm_group_errdieno(cmop, no);
}

bool xrs_group_skipped(CMO *cmop, const CMO__GROUP *s) {
  return (s->group_is_pseudo == 2 || s->group_is_pseudo == 3) && !s->group_referenced_in_payrules &&
         cmop->cmo_alteroptp && (cmop->cmo_alteroptp->alto_ignore_descriptive_info & 0x10);
}

// XRS pseudo groups look only at pools that carry their strip.
bool xrs_group_considers(CMO *cmop, const CMO__GROUP *s, const POOL_INFO *pip) {
  if (s->group_is_pseudo == 2) {
    if (!pip->pi_xrs_frac || s->group_n_xrs < 1)
      return false;
    return pip->pi_xrs_frac[s->group_v_xrsp[0]->xrs_xrsno - 1] != 0;
  }
  if (s->group_is_pseudo == 3) {
    if (!pip->pi_xrs_frac)
      return false;
    const CMO__GROUP *own = group_no(cmop, pip->pi_groupno);
    return own->group_n_xrs >= 1 && pip->pi_xrs_frac[own->group_n_xrs - 1] == 1.0;
  }
  return true;
}

int join_subset_groups(CMO *cmop, CMO__GROUP *g, POOL_INFO *pip, int make_pi_internal, int skip_accum) {
  int joined = 0;
  for (int i = 0; i < g->group_nsubsetgroups; i++) {
    CMO__GROUP *s = group_no(cmop, g->group_vsubsetgroups[i]);
    if (xrs_group_skipped(cmop, s) || !xrs_group_considers(cmop, s, pip) || !s->group_subset_toptkn)
      continue;
    const double v = cm_eval_pool_expr_collatper(cmop, pip, nullptr, s->group_subset_toptkn, -1);
    if (v == 0)  // NaN selects the pool
      continue;
    joined = 1;
    if (!pip->pi_internalp && make_pi_internal)
      pip->pi_internalp = (char *)orvelsys_sizemalloc_exact(sizeof(PI_INTERNAL), &cmop->cmo_orvelsys, nullptr);
    cm_add_pip_to_subset_group(cmop, pip, s, 1);
    if (!skip_accum)
      cm_group_accum_at_parsing(cmop, s, pip);
  }
  for (int i = 0; i < g->group_n_ups; i++)
    joined |= join_subset_groups(cmop, group_no(cmop, g->group_v_ups[i]), pip, make_pi_internal, skip_accum);
  return joined;
}

const char *group_label(const CMO__GROUP *g, char *buf, size_t n) {
  if (g->group_name[0])
    return cm_longname(const_cast<char *>(g->group_name));
  snprintf(buf, n, "%d", g->group_groupno);
  return buf;
}

// XRS_INTEREST_SEQUENTIAL strips a pool into one XRS group at most.
void check_sequential_xrs(CMO *cmop, CMO__GROUP *g, POOL_INFO *pip) {
  PI_INTERNAL *temp = nullptr;
  if (!pip->pi_internalp) {
    join_subset_groups(cmop, g, pip, 1, 0);
    temp = (PI_INTERNAL *)pip->pi_internalp;
  }
  struct Drop {
    CMO *cmop;
    POOL_INFO *pip;
    PI_INTERNAL *temp;
    ~Drop() {
      if (temp) {
        cmopiinternal_free(cmop, pip, &temp);
        pip->pi_internalp = nullptr;
      }
    }
  } drop{cmop, pip, temp};
  if (!cm_pi_own_internal(pip))
    return;
  const PI_SUBSETG *t = ((PI_INTERNAL *)pip->pi_internalp)->piinternal_subsetgp;
  const CMO__GROUP *first = nullptr;
  for (int i = 1; t && i <= t->pisubsetg_nsubsetgroups; i++) {
    const CMO__GROUP *s = group_no(cmop, t->pisubsetg_vsubsetgroups[i]);
    if (s->group_is_pseudo != 2 || s->group_n_xrs < 1)
      continue;
    const CMO__GROUP *x = group_no(cmop, s->group_v_xrsp[0]->xrs_groupno);
    if (!first) {
      first = x;
    } else if (x != first) {
      char a[16], b[16];
      cm_checkf(cmop, 10, "XRS_INTEREST_SEQUENTIAL does not allow pool %s to be stripped into multiple groups %s and %s",
                pip->pi_pnum, group_label(first, a, sizeof a), group_label(x, b, sizeof b));
    }
  }
}

}  // namespace

int cmo_setup_pip_subset_groups(CMO *cmop, CMO__GROUP *groupp, POOL_INFO *pip, int make_pi_internal, int skip_accum) {
  const int joined = join_subset_groups(cmop, groupp, pip, make_pi_internal, skip_accum);
  if (groupp->group_groupno != pip->pi_groupno)
    return joined;
  if (!joined) {
    if (pip->pi_internalp == CMO_PI_INTERNAL_DUMMY_NOT_SETUP) {
      pip->pi_internalp = CMO_PI_INTERNAL_DUMMY_SUBSET_GROUPS_SETUP;
    } else if (cm_pi_own_internal(pip)) {
      auto *in = (PI_INTERNAL *)pip->pi_internalp;
      if (!in->piinternal_subsetgp)
        in->piinternal_subsetgp =
            (PI_SUBSETG *)orvelsys_sizemalloc_exact(sizeof(PI_SUBSETG), &cmop->cmo_orvelsys, nullptr);
    }
    return 0;
  }
  if (cmop->cmo_settings_xrs_interest_sequential && !cmop->cmo_where_is_mommy && cm_checking(cmop, 10) &&
      cmop->cmo_n_subset_groups > 0)
    check_sequential_xrs(cmop, groupp, pip);
  return 1;
}
