// Pass-through strips of a group while a deal is loaded: the PASS_THRU_RATE
// record, one strip, the default strips, the strips a parent takes over from
// its subgroups, the generated strip groups, and the strip group each
// payment block draws from.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "deal/cmoutil.h"
#include "engine/cmogroup.h"
#include "parser/cmolex.h"

namespace {

constexpr int MAX_XRS = OCMO_MAX_GROUP_XRS;
constexpr int WACIO_XRSNO = 99999;
constexpr int VECT_EXTRA_CELLS = 21;
constexpr signed char PSEUDO_XRS_BAND = 2, PSEUDO_XRS_IO = 3;

// A fatal deal-load error; the caller goes on only when the error callback
// lets the run continue.
void die(CMO *cmop, const char *msg) { cm_errdie(cmop, 0, nullptr, msg, "", ""); }

CMO__GROUP *group_or_null(CMO *cmop, int groupno) {
  if (!cmop->cmo_vgroupp || groupno < 0 || groupno > cmop->cmo_max_groupno)
    return nullptr;
  return cmop->cmo_vgroupp[groupno];
}

CMO__GROUP *group_or_die(CMO *cmop, int groupno) {
  CMO__GROUP *g = group_or_null(cmop, groupno);
  return g ? g : cm_group_errdieno(cmop, groupno);
}

std::string entity(CMO *cmop, int groupno) {
  const char *s = cm_entity_name(cmop, CM_ENTITY_GROUP, groupno);
  return s ? s : "";
}

int n_strips(const CMO__GROUP *g) { return g->group_v_xrsp && g->group_n_xrs > 0 ? g->group_n_xrs : 0; }

double *sum_vector(CMO *cmop) {
  const int64_t n = (int64_t)cmop->cmo_max_cf_vectsize + VECT_EXTRA_CELLS;
  return (double *)orvelsys_sizemalloc_exact(n * (int64_t)sizeof(double), &cmop->cmo_orvelsys, nullptr);
}

void drop_strips(CMO *cmop, CMO__GROUP *g) {
  if (g->group_v_xrsp) {
    for (int i = 0; i < n_strips(g); i++)
      cm_xrs_free(cmop, &g->group_v_xrsp[i]);
    orvelsys_free(g->group_v_xrsp, 0, &cmop->cmo_orvelsys, nullptr);
    g->group_v_xrsp = nullptr;
  }
  g->group_n_xrs = 0;
}

bool rates_allow_wacio(const CMO__GROUP *g) {
  const int n = n_strips(g);
  return g->group_pass_thru_rate <= 20 && g->group_xrsio_rate <= 20 && n > 0 &&
         g->group_v_xrsp[n - 1]->xrs_pass_thru_rate <= 20;
}

bool ignores_descriptive_info(CMO *cmop) {
  return cmop->cmo_alteroptp && (cmop->cmo_alteroptp->alto_ignore_descriptive_info & 0x10);
}

// Resets what a group the walk below marks; the marks live in the groups.
struct MidGroupWalk {
  CMO *cmop;
  void visit(int groupno);
};

void MidGroupWalk::visit(int groupno) {
  CMO__GROUP *g = group_or_die(cmop, groupno);
  if (!g)
    return;
  if (g->group_is_ground_group || g->group_is_pseudo || n_strips(g) > 0) {
    g->group_refresh_flag = 2;
    return;
  }
  std::vector<short> subgroups(g->group_vsubgroups, g->group_vsubgroups + (g->group_vsubgroups ? g->group_nsubgroups : 0));
  if (subgroups.empty()) {
    if (groupno != 0 || cmop->cmo_max_groupno < 1)
      return;
    for (int i = 1; i <= cmop->cmo_max_groupno; i++) {
      const CMO__GROUP *leaf = group_or_null(cmop, i);
      if (leaf && !leaf->group_subset_toptkn && leaf->group_nsubgroups <= 0)
        subgroups.push_back((short)i);
    }
  }
  g->group_refresh_flag = 1;
  bool first = true;
  for (short sub : subgroups) {
    CMO__GROUP *s = group_or_die(cmop, sub);
    if (!s)
      continue;
    if (s->group_refresh_flag == 0) {
      visit(sub);
    } else if (s->group_refresh_flag == 1) {
      // A group is its own ancestor; it is never entered again.
      if (cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level >= 0) {
        char msg[CMOERR_ERRBUFF_SIZE];
        snprintf(msg, sizeof msg, "%s is dependent directly/indirectly on itself", entity(cmop, sub).c_str());
        die(cmop, msg);
      }
    }
    if (first) {
      first = false;
      for (int i = 0; i < n_strips(s); i++)
        cm_setup_xrs(cmop, g, s->group_v_xrsp[i]->xrs_pass_thru_rate, 0);
      continue;
    }
    if (s->group_has_xrs == 0 && (g->group_has_xrs == 1 || g->group_has_xrs == 2))
      g->group_has_xrs = 3;
    if (n_strips(g) > 0 && !cm_matching_xrs(cmop, g, s)) {
      if (g->group_has_xrs == 1)
        g->group_has_xrs = 2;
      drop_strips(cmop, g);
    }
  }
  g->group_refresh_flag = 2;
}

// Combines a group into the block's result: the first one found, then the
// smallest group holding both.
void combine(CMO *cmop, int *result, int groupno) {
  if (*result == -1) {
    *result = groupno;
    return;
  }
  const int both[2] = {*result, groupno};
  *result = cm_find_smallest_supergroup(cmop, both, 2, 0);
}

bool is_strip_group(CMO *cmop, int groupno) {
  const CMO__GROUP *g = group_or_null(cmop, groupno);
  return g && (g->group_is_pseudo == PSEUDO_XRS_BAND || g->group_is_pseudo == PSEUDO_XRS_IO);
}

int block_strip_group_by_group(CMO *cmop, const PAYBLOCK *b) {
  const CMO__GROUP *g = group_or_null(cmop, b->pb_groupno);
  if (!g)
    return -1;
  const int n = n_strips(g);
  if (b->pb_is_xrs == -1)
    return n > 0 ? g->group_v_xrsp[0]->xrs_subset_groupno : -1;
  if (b->pb_is_wac_io)
    return g->group_xrs_io_groupp ? g->group_xrs_io_groupp->group_groupno : -1;
  if (b->pb_is_xrs == -2)
    return n > 0 ? g->group_v_xrsp[n - 1]->xrs_subset_groupno : -1;
  if ((b->pb_real || b->pb_pseudo_type == 9) && n == 2)
    return g->group_v_xrsp[1]->xrs_subset_groupno;
  return -1;
}

}  // namespace

void cm_setup_xrs(CMO *cmop, CMO__GROUP *groupp, double rate, int create_group) {
  cmop->cmo_xrs_status |= 1;
  groupp->group_has_xrs = 1;
  if (!groupp->group_v_xrsp) {
    groupp->group_n_xrs = 0;
    groupp->group_v_xrsp =
        (XRS **)orvelsys_sizemalloc_exact((MAX_XRS + 1) * (int64_t)sizeof(XRS *), &cmop->cmo_orvelsys, nullptr);
  }
  const int n = n_strips(groupp);
  if (n >= MAX_XRS) {
    die(cmop, "Exceeds max# of GROUP XRSes");
    return;
  }
  for (int i = 0; i < n; i++)
    if (rate <= groupp->group_v_xrsp[i]->xrs_pass_thru_rate) {
      die(cmop, "XRS must be declared in the order of pass_thru_rate");
      return;
    }
  auto *x = (XRS *)orvelsys_sizemalloc_exact(sizeof(XRS), &cmop->cmo_orvelsys, nullptr);
  groupp->group_v_xrsp[n] = x;
  groupp->group_n_xrs = n + 1;
  x->xrs_groupno = groupp->group_groupno;
  x->xrs_xrsno = n + 1;
  x->xrs_pass_thru_rate = rate;
  for (double *&v : x->xrs_vwtsum)
    v = sum_vector(cmop);
  if (groupp->group_has_xrs_vdelinq)
    x->xrs_vdelinq = sum_vector(cmop);
  if (cmop->cmo_settings_create_xrs_groups && create_group)
    cm_init_xrs_subset_group(cmop, groupp, n + 1);
}

int cm_init_xrs_subset_group(CMO *cmop, CMO__GROUP *groupp, int xrsno) {
  if (xrsno < 1) {
    die(cmop, "Internal error: Negative index for XRS");
    return -1;
  }
  const std::string label = xrsno < WACIO_XRSNO ? std::to_string(xrsno) : "WACIO";
  const char *parent = groupp->group_name[0] ? cm_longname(groupp->group_name) : nullptr;
  // Names are data: they are copied in, never used as a format.
  std::string name = "XRS_" + label + "_" + (parent ? std::string(parent) : std::to_string(groupp->group_groupno));
  if (get_group_int_choice(cmop, name.c_str()) >= 0) {
    std::string msg = "XRS pseudo group \"" + name + "\" used in CDI/CDU " +
                      (cmop->cmo_settings_create_xrs_groups ? "before declaration"
                                                            : "without CREATE_XRS_GROUPS setting in CDI");
    die(cmop, msg.c_str());
    return -1;
  }
  std::string decl = "\"" + name + "\" SUBSET XRS " + label + " = ";
  if (parent)
    decl.append("\"").append(parent).append("\"");
  else
    decl += std::to_string(groupp->group_groupno);
  std::vector<char> text(decl.begin(), decl.end());
  text.push_back(0);
  // The cursor comes back also when the declaration fails.
  struct Cursor {
    CMO *cmop;
    char *kept;
    ~Cursor() { cmop->cmo_pars_tknp = kept; }
  } cursor{cmop, cmop->cmo_pars_tknp};
  cmop->cmo_pars_tknp = text.data();
  return pars_group_declaration(cmop);
}

void cm_pars_passthru(CMO *cmop) {
  int groupno = 0;
  if (pars_maybe_len(cmop, "GROUP"))
    groupno = cm_pars_group(cmop);
  CMO__GROUP *g = cm_setup_group(cmop, groupno);
  g->group_have_pass_thru_rate = 1;
  g->group_pass_thru_rate = pars_dbl(cmop);
  bool old_syntax = false;
  while (pars_data_remains(cmop)) {
    if (pars_maybe_len(cmop, "XRS_IO_RATE")) {
      g->group_xrsio_rate = pars_dbl(cmop);
      old_syntax = true;
    } else if (pars_maybe_len(cmop, "XRS_COLL_STRIP")) {
      g->group_xrs_strip = pars_dbl(cmop);
      if (!g->group_have_pass_thru_rate)
        break;
      old_syntax = true;
    } else {
      if (old_syntax)
        break;
      const double rate = pars_dbl(cmop);
      if (g->group_have_pass_thru_rate)
        cm_setup_xrs(cmop, g, g->group_pass_thru_rate, 1);
      g->group_have_pass_thru_rate = 0;
      g->group_pass_thru_rate = 0;
      cm_setup_xrs(cmop, g, rate, 1);
    }
  }
  if (cmop->cmo_settings_create_xrs_groups && rates_allow_wacio(g))
    cm_init_xrs_subset_group(cmop, g, WACIO_XRSNO);
  if (old_syntax) {
    if (!g->group_have_pass_thru_rate) {
      die(cmop, "XRS_IO_RATE not allowed because multiple pass_thru_rates defined");
      return;
    }
    g->group_n_xrs = -999;
    cmop->cmo_xrs_status |= 2;
  }
}

void cm_setup_default_xrs_1grp(CMO *cmop, CMO__GROUP *groupp) {
  if (groupp->group_n_xrs > 0)
    return;
  double rate = 0;
  const CMO__GROUP *g0 = group_or_null(cmop, 0);
  if (groupp->group_have_pass_thru_rate) {
    rate = groupp->group_pass_thru_rate;
  } else if (g0 && g0->group_have_pass_thru_rate) {
    rate = g0->group_pass_thru_rate;
  } else {
    char msg[CMOERR_ERRBUFF_SIZE];
    snprintf(msg, sizeof msg, "Pass_thru_rate required for %s", entity(cmop, groupp->group_groupno).c_str());
    die(cmop, msg);
  }
  cm_setup_xrs(cmop, groupp, 0, 1);
  if (rate > 0)
    cm_setup_xrs(cmop, groupp, rate, 1);
  if (groupp->group_xrsio_rate > 0)
    cm_setup_xrs(cmop, groupp, groupp->group_xrsio_rate, 1);
  if (cmop->cmo_settings_create_xrs_groups && groupp->group_pass_thru_rate != 0 && groupp->group_pass_thru_rate <= 20)
    cm_init_xrs_subset_group(cmop, groupp, WACIO_XRSNO);
}

void cm_setup_default_xrs(CMO *cmop) {
  if (!(cmop->cmo_xrs_status & 1))
    return;
  if ((cmop->cmo_xrs_status & 2) || !(cmop->cmo_xrs_status & 4)) {
    const int kept = cmop->cmo_xrs_status;
    for (int i = 0; i <= cmop->cmo_max_groupno; i++) {
      CMO__GROUP *g = group_or_null(cmop, i);
      if (!g)
        continue;
      if (g->group_n_xrs == -999)
        cm_setup_default_xrs_1grp(cmop, g);
      if (g->group_is_pseudo || n_strips(g) == 0 || cmop->cmo_settings_create_xrs_groups || (kept & 4) ||
          ignores_descriptive_info(cmop))
        continue;
      for (int k = 1; k <= n_strips(g); k++)
        cm_init_xrs_subset_group(cmop, g, k);
      if (rates_allow_wacio(g))
        cm_init_xrs_subset_group(cmop, g, WACIO_XRSNO);
    }
    cmop->cmo_xrs_status = kept;
  }
  cm_setup_xrs_mid_groups(cmop);
}

void cm_setup_xrs_mid_groups(CMO *cmop) {
  for (int i = 0; i <= cmop->cmo_max_groupno; i++)
    if (CMO__GROUP *g = group_or_null(cmop, i); g && !g->group_subset_toptkn)
      g->group_refresh_flag = 0;
  for (int i = 0; i <= cmop->cmo_max_groupno; i++)
    if (CMO__GROUP *g = group_or_null(cmop, i); g && !g->group_subset_toptkn && g->group_refresh_flag == 0)
      cm_setup_xrs_1mid_group(cmop, (short)i);
}

void cm_setup_xrs_1mid_group(CMO *cmop, short groupno) { MidGroupWalk{cmop}.visit(groupno); }

int cm_matching_xrs(CMO *cmop, CMO__GROUP *groupp1, CMO__GROUP *groupp2) {
  (void)cmop;
  if (groupp1->group_n_xrs != groupp2->group_n_xrs)
    return 0;
  for (int i = 0; i < n_strips(groupp1); i++)
    if (groupp1->group_v_xrsp[i]->xrs_pass_thru_rate != groupp2->group_v_xrsp[i]->xrs_pass_thru_rate)
      return 0;
  return 1;
}

void cm_validate_xrs(CMO *cmop, CMO__GROUP *groupp) {
  if (groupp->group_subset_toptkn)
    return;
  for (int i = 0; groupp->group_vsubgroups && i < groupp->group_nsubgroups; i++) {
    CMO__GROUP *s = group_or_die(cmop, groupp->group_vsubgroups[i]);
    if (!s || cm_matching_xrs(cmop, groupp, s))
      continue;
    char msg[CMOERR_ERRBUFF_SIZE];
    snprintf(msg, sizeof msg, "XRS in group (%s) is different from its subgroup %s",
             entity(cmop, groupp->group_groupno).c_str(), entity(cmop, s->group_groupno).c_str());
    die(cmop, msg);
  }
}

void cm_setup_block_xrs_groupno(CMO *cmop) {
  for (int pass = 0; pass < 2; pass++)
    for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
      if (b->pb_xrs_groupno != -999)
        continue;
      int result = -1;
      if (b->pb_xrsp_strv) {
        for (int i = 0; i < b->pb_xrsp_strv->strv_n; i++) {
          const XRS *x = (const XRS *)b->pb_xrsp_strv->strv_str[i];
          if (x && result != b->pb_groupno)
            combine(cmop, &result, x->xrs_subset_groupno);
        }
        if (result == -1 || !is_strip_group(cmop, result))
          result = 0;
      } else if (b->pb_pseudo_type == 9 && !b->pb_classp) {
        if (pass == 1 && b->pb_trp)
          cm_errdie(cmop, 0, nullptr, "not yet supported: strip groups of exchanged blocks", "", "");
        continue;
      } else {
        result = block_strip_group_by_group(cmop, b);
      }
      if (result >= 0)
        b->pb_xrs_groupno = (short)result;
    }
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    // Blocks left over take their class tree's group.
    if (b->pb_xrs_groupno == -999 && b->pb_classp)
      cm_errdie(cmop, 0, nullptr, "not yet supported: strip groups of class trees", "", "");
    if (b->pb_xrs_groupno < 1 || !is_strip_group(cmop, b->pb_xrs_groupno))
      b->pb_xrs_groupno = 0;
  }
}
