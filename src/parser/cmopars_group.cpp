// Collateral group declarations (GROUP and GROUP_MISCINFO): a group's kind
// and characteristics, the groups it is made of and the binding of strip
// groups to the pass-through bands of their parent; group links and the
// pricing units of a group.
#include <cstdio>
#include <cstring>
#include <vector>

#include "deal/cmoutil.h"
#include "formula/expr.h"
#include "parser/cmolex.h"
#include "payment/cmosymbl.h"

namespace {

enum GroupKind : signed char {
  KIND_ORDINARY = 0,
  KIND_SUBSET = 1,
  KIND_XRS_BAND = 2,
  KIND_XRS_IO = 3,
  KIND_PNOTE = 4,
  KIND_PNOTE_MAIN = 5,
  KIND_PNOTE_TRUST = 6,
  KIND_HMBS = 7
};

constexpr int XRS_IO_BAND = 99999;
constexpr int FULLY_ASSOCIATED = 999;

// Positions are the codes the characteristics are handled by.
const char *const groupchar_list[] = {"",          "ROOT",           "SUBSET",   "UNIQUE",    "NO_COLLAT_PREFIX",
                                      "ROOT_LIST", "BALANCE_TARGET", "FULLNAME", "CURRENCY",  "SYNTHETIC",
                                      "GROUND",    "COMPONENT",      "CREDIT_OCY_GROUPS", nullptr};
enum {
  GC_ROOT = 1,
  GC_SUBSET,
  GC_UNIQUE,
  GC_NO_COLLAT_PREFIX,
  GC_ROOT_LIST,
  GC_BALANCE_TARGET,
  GC_FULLNAME,
  GC_CURRENCY,
  GC_SYNTHETIC,
  GC_GROUND,
  GC_COMPONENT,
  GC_CREDIT_OCY_GROUPS
};

// Note types 1 to 3; their kinds are 4 to 6.
const char *const pnote_type_list[] = {"", "PNOTE", "PNOTE_MAIN", "PNOTE_TRUST", nullptr};
constexpr int PNOTE_MAIN_TYPE = 2;

[[noreturn]] void fatal(CMO *cmop, const char *msg) {
  cm_errdie(cmop, 0, nullptr, msg, "", "");
  // Going on would work on a group that is not what the record says.
  CMO_LONGJMP(cmop, CMO_JUMP_PARSE);
}

void check_at(CMO *cmop, int level, const char *msg) {
  if (cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level >= level)
    cm_errdie_checking(cmop, level, msg);
}

bool group_exists(CMO *cmop, int groupno) {
  return cmop->cmo_vgroupp && groupno >= 0 && groupno <= cmop->cmo_max_groupno && cmop->cmo_vgroupp[groupno];
}

CMO__GROUP *existing_group(CMO *cmop, int groupno) {
  if (group_exists(cmop, groupno))
    return cmop->cmo_vgroupp[groupno];
  char msg[64];
  snprintf(msg, sizeof msg, "can't find GROUP# %d ", groupno);
  fatal(cmop, msg);
}

const char *name_of(CMO__GROUP *g) { return cm_longname(g->group_name); }

bool is_subset(const CMO__GROUP *g) { return g->group_subset_toptkn != nullptr; }

void append_short(CMO *cmop, short **loc_v, short *loc_n, int value) {
  auto *v = (short *)orvelsys_extend_vect_loc((void **)loc_v, *loc_n, *loc_n + 1, sizeof(short), 4,
                                              &cmop->cmo_orvelsys, nullptr);
  if (!v)
    fatal(cmop, "Out of memory for the group's links");
  *loc_v = v;
  v[(*loc_n)++] = (short)value;
}

char *compile_formula(CMO *cmop) {
  char *h = cm_pars_expr_full(cmop, nullptr, nullptr, 1, !cmop->cmo_dont_optimize_rules, 1);
  cm_pars_end_expr(cmop);
  return h;
}

void replace_formula(char **loc, char *h) {
  if (*loc)
    free_expr_unlink(*loc);
  *loc = h;
}

// The quoted text at the cursor in the case it was written.
char *written_string(CMO *cmop) {
  char *p = cmop->cmo_pars_tknp;
  while (cm_lex_blank((unsigned char)*p))
    p++;
  char *s = pars_string2(cmop, '"');
  if (s && *p == '"')
    memcpy(s, cm_pars_rawp(cmop, p + 1), strlen(s));
  return s;
}

void read_fullname(CMO *cmop, CMO__GROUP *g) {
  if (g->group_fullname) {
    char msg[CMOERR_ERRBUFF_SIZE];
    snprintf(msg, sizeof msg, "Group %.200s already has FULLNAME defined as %.500s", name_of(g), g->group_fullname);
    check_at(cmop, 10, msg);
  }
  char *s = written_string(cmop);
  orvelsys_free(g->group_fullname, 0, &cmop->cmo_orvelsys, nullptr);
  g->group_fullname = s;
}

void read_currency(CMO *cmop, CMO__GROUP *g) {
  if (g->group_currencyp) {
    char msg[CMOERR_ERRBUFF_SIZE];
    snprintf(msg, sizeof msg, "Group %.200s already has currency defined as %.200s", name_of(g),
             g->group_currencyp->curr_name ? g->group_currencyp->curr_name : "");
    check_at(cmop, 10, msg);
  }
  g->group_currencyp = cm_pars_currency(cmop);
}

void read_ocy_groups(CMO *cmop, CMO__GROUP *g) {
  orvelsys_strv_free(&g->group_ocy_groups_strv, &cmop->cmo_orvelsys, nullptr);
  g->group_ocy_groups_strv = orvelsys_strv_init(10, &cmop->cmo_orvelsys, nullptr);
  do {
    CMO__GROUP *listed = existing_group(cmop, cm_pars_group(cmop));
    orvelsys_strv_add(g->group_ocy_groups_strv, (const char *)listed, &cmop->cmo_orvelsys, nullptr);
  } while (pars_maybe_char(cmop, ','));
}

void make_strip_record(CMO *cmop, CMO__GROUP *g, int band) {
  if (g->group_v_xrsp) {
    for (int i = 0; i < g->group_n_xrs; i++)
      cm_xrs_free(cmop, &g->group_v_xrsp[i]);
    orvelsys_free(g->group_v_xrsp, 0, &cmop->cmo_orvelsys, nullptr);
  }
  g->group_v_xrsp = (XRS **)orvelsys_sizemalloc_exact(sizeof(XRS *), &cmop->cmo_orvelsys, nullptr);
  g->group_v_xrsp[0] = (XRS *)orvelsys_sizemalloc_exact(sizeof(XRS), &cmop->cmo_orvelsys, nullptr);
  g->group_v_xrsp[0]->xrs_xrsno = band;
  g->group_n_xrs = 1;
}

void read_pnote_tags(CMO *cmop, CMO__GROUP *g) {
  if (!g->group_pnote_tag_strv)
    g->group_pnote_tag_strv = orvelsys_strv_init(3, &cmop->cmo_orvelsys, nullptr);
  do
    orvelsys_strv_add(g->group_pnote_tag_strv, pars_string2(cmop, '"'), &cmop->cmo_orvelsys, nullptr);
  while (pars_maybe_char(cmop, ','));
  // The tag array owns copies of its own.
  if (char **old = g->group_pnote_v_tags) {
    for (int i = 0; old[i]; i++) {
      if (old[i] == g->group_pnote_tag)
        g->group_pnote_tag = nullptr;
      orvelsys_free(old[i], 0, &cmop->cmo_orvelsys, nullptr);
    }
    orvelsys_free(old, 0, &cmop->cmo_orvelsys, nullptr);
  }
  const STRVECT *v = g->group_pnote_tag_strv;
  auto **tags = (char **)orvelsys_sizemalloc_exact((int64_t)(v->strv_n + 1) * (int64_t)sizeof(char *),
                                                   &cmop->cmo_orvelsys, nullptr);
  for (int i = 0; i < v->strv_n; i++)
    tags[i] = orvelsys_cpymalloc(v->strv_str[i], &cmop->cmo_orvelsys, nullptr);
  orvelsys_free(g->group_pnote_tag, 0, &cmop->cmo_orvelsys, nullptr);
  g->group_pnote_v_tags = tags;
  g->group_pnote_tag = tags[0];
}

void read_subset(CMO *cmop, CMO__GROUP *g) {
  if (!cmop->cmo_deal_with_losses)
    fatal(cmop, "SUBSET Group allowed only for whole loan deals");
  g->group_is_pseudo = KIND_SUBSET;
  if (pars_maybe_len(cmop, "PRIMARY"))
    g->group_is_subset_option |= 1;
  cmop->cmo_n_subset_groups++;
  if (pars_maybe_len(cmop, "XRS")) {
    cmop->cmo_xrs_status |= 4;
    int band;
    if (pars_maybe_len(cmop, "WACIO")) {
      g->group_is_pseudo = KIND_XRS_IO;
      g->group_is_pure_io = 2;
      band = -1;
    } else {
      band = (int)pars_longint(cmop);
      g->group_is_pseudo = KIND_XRS_BAND;
    }
    make_strip_record(cmop, g, band);
  } else if (pars_maybe_len(cmop, "HMBS")) {
    g->group_is_pseudo = KIND_HMBS;
    if (cmop->cmo_hmbs_groupp && cmop->cmo_hmbs_groupp != g)
      fatal(cmop, "Deal can have only one HMBS group");
    // Either order of the two declarations is refused.
    if (cmop->cmo_pnote_types & (1 << PNOTE_MAIN_TYPE))
      fatal(cmop, "Deal cannot have both PNOTE_MAIN and HMBS group");
    cmop->cmo_hmbs_groupp = g;
  }
  pars_maybe_len(cmop, "FORMULA");
  if (g->group_subset_toptkn)
    fatal(cmop, "Redefinition of SUBSET Group");
  const int note_type = pars_ith_name_from_list2(cmop, pnote_type_list, 4, 0, 2, 0);
  if (note_type > 0) {
    g->group_is_pseudo = (signed char)(KIND_PNOTE + note_type - 1);
    if (note_type != 1) {
      const int bit = 1 << note_type;
      if (cmop->cmo_pnote_types & bit) {
        char msg[128];
        snprintf(msg, sizeof msg, "multiple %s groups not allowed", pnote_type_list[note_type]);
        fatal(cmop, msg);
      }
      cmop->cmo_pnote_types |= bit;
      if ((cmop->cmo_pnote_types & (1 << PNOTE_MAIN_TYPE)) && cmop->cmo_hmbs_groupp)
        fatal(cmop, "Deal cannot have both PNOTE_MAIN and HMBS group");
    }
    read_pnote_tags(cmop, g);
    g->group_subset_toptkn = cm_pars_expr_str_full(cmop, "1", 0);
    if (pars_maybe_len(cmop, "FULLY_ASSOCIATED")) {
      g->group_pnote_assoc_ntrp = FULLY_ASSOCIATED;
      cmop->cmo_deal_has_fully_assoc_pnote_groups = 1;
    }
  } else if (((g->group_is_pseudo == KIND_XRS_BAND || g->group_is_pseudo == KIND_XRS_IO) &&
              pars_peek_char(cmop, '=')) ||
             g->group_is_pseudo == KIND_HMBS) {
    g->group_subset_toptkn = cm_pars_expr_str_full(cmop, "1", 0);
  } else {
    g->group_subset_toptkn = compile_formula(cmop);
  }
  if (pars_maybe_len(cmop, "EXCLUDE_WHEN")) {
    replace_formula(&g->group_subset_exclude_toptkn, compile_formula(cmop));
    cmop->cmo_deal_has_feature |= 0x400000;
  }
}

bool is_note_group(const CMO__GROUP *g) {
  return g->group_is_pseudo >= KIND_PNOTE && g->group_is_pseudo <= KIND_PNOTE_TRUST;
}

// A strip group takes its band's rate from the one group it is made of.
void bind_strip_group(CMO *cmop, CMO__GROUP *g) {
  char msg[CMOERR_ERRBUFF_SIZE];
  if (g->group_nsubgroups != 1) {
    snprintf(msg, sizeof msg, "XRS pseudo group %.200s must be defined relative to exactly one real group",
             name_of(g));
    fatal(cmop, msg);
  }
  XRS *own = g->group_v_xrsp[0];
  own->xrs_groupno = g->group_vsubgroups[0];
  CMO__GROUP *parent = existing_group(cmop, own->xrs_groupno);
  if (parent->group_n_xrs < 1 || !parent->group_v_xrsp)
    fatal(cmop, "XRS pseudogroup cannot be declared before PASS_THRU_RATE statement");
  int band;
  if (g->group_is_pseudo == KIND_XRS_BAND) {
    band = own->xrs_xrsno;
    if (band < 1 || band > parent->group_n_xrs)
      fatal(cmop, "XRS pseudogroup declaration references non-existent pass-thru band");
    XRS *pband = parent->group_v_xrsp[band - 1];
    const int other = pband->xrs_subset_groupno;
    if (other && other != g->group_groupno && group_exists(cmop, other)) {
      snprintf(msg, sizeof msg,
               "can't define \"%.200s\" as XRS group for %dth XRS band of group %d because it is already defined as "
               "\"%.200s\"",
               name_of(g), band, parent->group_groupno, name_of(cmop->cmo_vgroupp[other]));
      check_at(cmop, 10, msg);
    }
    pband->xrs_subset_groupno = g->group_groupno;
  } else {
    own->xrs_xrsno = XRS_IO_BAND;
    if (parent->group_xrs_io_groupp && parent->group_xrs_io_groupp != g) {
      snprintf(msg, sizeof msg,
               "can't define \"%.200s\" as XRS_IO group of group %d because it is already defined as \"%.200s\"",
               name_of(g), parent->group_groupno, name_of(parent->group_xrs_io_groupp));
      check_at(cmop, 10, msg);
    }
    parent->group_xrs_io_groupp = g;
    band = parent->group_v_xrsp[parent->group_n_xrs - 1]->xrs_xrsno;
    if (band < 1 || band > parent->group_n_xrs)
      fatal(cmop, "XRS pseudogroup declaration references non-existent pass-thru band");
  }
  own->xrs_pass_thru_rate = parent->group_v_xrsp[band - 1]->xrs_pass_thru_rate;
}

void check_constituents(CMO *cmop, CMO__GROUP *g) {
  char msg[CMOERR_ERRBUFF_SIZE];
  if (g->group_nsubgroups > 0) {
    const signed char first_kind = existing_group(cmop, g->group_vsubgroups[0])->group_is_pseudo;
    if (first_kind != KIND_ORDINARY) {
      g->group_is_pseudo = first_kind;
      for (int i = 1; i < g->group_nsubgroups; i++)
        if (existing_group(cmop, g->group_vsubgroups[i])->group_is_pseudo != first_kind) {
          snprintf(msg, sizeof msg, "All constituent groups of group %.200s must have the same pseudotype",
                   name_of(g));
          check_at(cmop, 12, msg);
          break;
        }
    }
  }
  // An empty list is no duplicate of anything.
  if (g->group_groupno == 0 || g->group_nsubgroups == 0 ||
      cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level < 12)
    return;
  for (int o = 0; o <= cmop->cmo_max_groupno; o++) {
    if (o == g->group_groupno || !group_exists(cmop, o))
      continue;
    CMO__GROUP *other = cmop->cmo_vgroupp[o];
    if (other->group_nsubgroups != g->group_nsubgroups)
      continue;
    bool all_in = true;
    for (int i = 0; i < g->group_nsubgroups && all_in; i++) {
      bool found = false;
      for (int j = 0; j < other->group_nsubgroups && !found; j++)
        found = other->group_vsubgroups[j] == g->group_vsubgroups[i];
      all_in = found;
    }
    if (all_in) {
      snprintf(msg, sizeof msg,
               "Group #%d (%.200s) and #%d (%.200s) are made up of the same constituent subgroups.  Please remove one "
               "of them.",
               g->group_groupno, name_of(g), o, name_of(other));
      check_at(cmop, 12, msg);
      return;
    }
  }
}

}  // namespace

CMO__GROUP *pars_group_basic_info(CMO *cmop, int *loc_require_equal_sign) {
  // Which groups exist now tells whether the reference below made its group.
  std::vector<bool> existed((size_t)(cmop->cmo_vgroupp ? cmop->cmo_max_groupno + 1 : 0));
  for (size_t i = 0; i < existed.size(); i++)
    existed[i] = cmop->cmo_vgroupp[i] != nullptr;
  const int groupno = cm_pars_group(cmop);
  CMO__GROUP *g = existing_group(cmop, groupno);
  if ((size_t)groupno >= existed.size() || !existed[(size_t)groupno])
    g->group_referenced_in_payrules = 0;
  int require_equal = 0;
  bool has_balance_target = g->group_QA_balance_target_toptkn != nullptr;
  for (;;) {
    const int code = pars_ith_name_from_list2(cmop, groupchar_list, 13, 0, 2, -1);
    if (code <= 0 || code == GC_UNIQUE)
      break;
    switch (code) {
      case GC_ROOT:
      case GC_ROOT_LIST:
        if (cmop->cmo_root_group_type)
          fatal(cmop, "Root GROUP already defined");
        cmop->cmo_root_group_type = code == GC_ROOT ? 1 : 5;
        cmop->cmo_root_groupp = g;
        require_equal = 1;
        break;
      case GC_SUBSET:
        read_subset(cmop, g);
        require_equal = 1;
        break;
      case GC_NO_COLLAT_PREFIX:
        g->group_name_no_collat_prefix = 1;
        break;
      case GC_BALANCE_TARGET:
        replace_formula(&g->group_QA_balance_target_toptkn, compile_formula(cmop));
        cmop->cmo_has_group_QA_balance = 1;
        has_balance_target = true;
        break;
      case GC_FULLNAME:
        read_fullname(cmop, g);
        break;
      case GC_CURRENCY:
        read_currency(cmop, g);
        break;
      case GC_SYNTHETIC:
        g->group_has_feature |= 1;
        break;
      case GC_GROUND:
        g->group_is_ground_group |= 2;
        break;
      case GC_COMPONENT:
        g->group_is_ground_group |= 2 | 4;
        cmop->cmo_deal_has_feature |= 0x2;
        break;
      case GC_CREDIT_OCY_GROUPS:
        read_ocy_groups(cmop, g);
        break;
    }
  }
  if (is_note_group(g) && !has_balance_target)
    check_at(cmop, 12, "PNOTE group missing BALANCE_TARGET");
  if (loc_require_equal_sign)
    *loc_require_equal_sign = require_equal;
  return g;
}

int pars_group_declaration(CMO *cmop) {
  struct Head {
    CMO *cmop;
    ~Head() { cmop->cmo_parsing_group_declaration = 0; }
  } head{cmop};
  cmop->cmo_parsing_group_declaration = 1;
  int require_equal = 0;
  CMO__GROUP *g = pars_group_basic_info(cmop, &require_equal);
  const int groupno = g->group_groupno;
  if (require_equal) {
    pars_exact_char(cmop, '=');
  } else if (!pars_maybe_char(cmop, '=')) {
    if (!pars_data_remains(cmop))
      return groupno;
    char msg[CMOERR_ERRBUFF_SIZE];
    snprintf(msg, sizeof msg, "Unrecognized characters - %.200s - we are not expecting any other keywords",
             cmop->cmo_pars_tknp);
    fatal(cmop, msg);
  }
  if (g->group_nsubgroups > 0)
    fatal(cmop, "Invalid redefinition of group dependent");
  g->group_nsubgroups = 0;
  cmop->cmo_parsing_group_declaration = 0;
  while (pars_data_remains(cmop))
    cm_add_subgroup(cmop, g, existing_group(cmop, cm_pars_group(cmop)));
  if (g->group_is_pseudo == KIND_HMBS && (g->group_nsubgroups != 1 || g->group_vsubgroups[0] != 0))
    fatal(cmop, "Illegal group list in declaration of HMBS group");
  if (!g->group_is_ground_group && !is_subset(g))
    check_constituents(cmop, g);
  if (is_subset(g) && (g->group_is_pseudo == KIND_XRS_BAND || g->group_is_pseudo == KIND_XRS_IO))
    bind_strip_group(cmop, g);
  return groupno;
}

void cm_add_subgroup(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp) {
  if (groupp == subgroupp) {
    char msg[CMOERR_ERRBUFF_SIZE];
    snprintf(msg, sizeof msg, "Group %.200s cannot be a subgroup of itself", name_of(groupp));
    fatal(cmop, msg);
  }
  append_short(cmop, &groupp->group_vsubgroups, &groupp->group_nsubgroups, subgroupp->group_groupno);
  if (groupp->group_subset_toptkn)
    cm_addto_vsubsetgroups(cmop, subgroupp, (short)groupp->group_groupno);
  else
    append_short(cmop, &subgroupp->group_v_ups, &subgroupp->group_n_ups, groupp->group_groupno);
}

void cm_addto_vsubsetgroups(CMO *cmop, CMO__GROUP *parent_groupp, short subset_groupno) {
  if (!parent_groupp->group_vsubsetgroups)
    parent_groupp->group_nsubsetgroups = 0;
  append_short(cmop, &parent_groupp->group_vsubsetgroups, &parent_groupp->group_nsubsetgroups, subset_groupno);
}

static int pricing_units(CMO *cmop, CMO__GROUP *g, int depth) {
  if (g->group_pricing_units > 0)
    return g->group_pricing_units;
  if (g->group_is_ground_group || is_subset(g))
    return existing_group(cmop, 0)->group_pricing_units;
  // Groups made of each other would never end the walk.
  if (depth > cmop->cmo_max_groupno + 1)
    return existing_group(cmop, 0)->group_pricing_units;
  for (int i = 0; i < g->group_nsubgroups; i++)
    if (group_exists(cmop, g->group_vsubgroups[i])) {
      const int u = pricing_units(cmop, cmop->cmo_vgroupp[g->group_vsubgroups[i]], depth + 1);
      if (u > 0)
        return u;
    }
  if (g->group_groupno == 0)
    for (int n = 1; n <= cmop->cmo_max_groupno; n++)
      if (group_exists(cmop, n) && cmop->cmo_vgroupp[n]->group_is_ground_group) {
        const int u = pricing_units(cmop, cmop->cmo_vgroupp[n], depth + 1);
        if (u > 0)
          return u;
      }
  return existing_group(cmop, 0)->group_pricing_units;
}

int cm_group_pricing_units(CMO *cmop, CMO__GROUP *groupp) { return pricing_units(cmop, groupp, 0); }
