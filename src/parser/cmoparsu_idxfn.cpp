// Which IDX index-history file a deal reads, and the text that names the
// indices a new deal still lacks an INITIAL INDEX value for.
#include <cctype>
#include <cstring>
#include <string>

#include "deal/cmo.h"
#include "deal/cmoutil.h"
#include "parser/cmodefine.h"

namespace {

struct PrefixRow {
  const char *prefixes[5];
  const char *base;
};

// Whole-loan deals of whole-loan assets: issuer prefixes of their shelves.
const PrefixRow wl_rows[] = {
    {{"PHM", "NMB", "SASI", nullptr}, "PHM"}, {{"RFC", nullptr}, "RFC"},
    {{"CWF", "CWC", "RAS", "INM", nullptr}, "CWF"}, {{"GEC", nullptr}, "GEC"},
    {{"CMF", nullptr}, "CMF"}, {{"SMS", "PNC", nullptr}, "SMS"},
    {{"RYL", "SAX", "PWM", "SMA", nullptr}, "RYL"}, {{"CAP", "LMF", "CMC", nullptr}, "CAP"},
};

const PrefixRow other_rows[] = {
    {{"GTMH", "MLMH", nullptr}, "GTMH"},
    {{"FNM", nullptr}, "FNM"},
    {{"GNM", nullptr}, "GNM"},
};

constexpr int CAT_WL = 2, CAT_SWAP = 4, CAT_DEBENTURE = 6;
constexpr int ASSET_WL = 0, ASSET_REVERSEMORTGAGE = 28;

template <size_t N>
const char *by_prefix(const PrefixRow (&rows)[N], const std::string &name) {
  for (const PrefixRow &row : rows)
    for (int i = 0; row.prefixes[i]; i++)
      if (name.compare(0, strlen(row.prefixes[i]), row.prefixes[i]) == 0)
        return row.base;
  return nullptr;
}

// Reverse-mortgage whole-loan deals: HMBS collateral takes the Ginnie Mae file.
const char *reverse_mortgage_fn(CMO *cmop) {
  CMO__GROUP *g = cmop->cmo_max_groupno >= 0 && cmop->cmo_vgroupp ? cmop->cmo_vgroupp[0] : nullptr;
  if (!g)
    g = cm_group_errdieno(cmop, 0);
  if (!g || !g->group_collat_type_str)
    return "POR";
  std::string type = g->group_collat_type_str;
  for (char &c : type)
    c = (char)toupper((unsigned char)c);
  while (!type.empty() && isspace((unsigned char)type.back()))
    type.pop_back();
  if (type != "HMBS")
    return "POR";
  if (cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level >= 12)
    // The check reads the deal's ISSUER entity, which comes with the deal
    // entities.
    cm_errdie(cmop, 0, nullptr, "not yet supported: deal entities", "", "");
  return "GNM";
}

}  // namespace

char *cm_default_idx_fn(CMO *cmop) {
  const int cat = cmop->cmo_deal_category;
  if (cat == CAT_SWAP || cat == CAT_DEBENTURE)
    return cmop->cmo_dealname;
  if (cmop->cmo_settltype == 1 || cmop->cmo_settltype == 2)
    return (char *)"FHL";
  if (cmop->cmo_settltype == 3)
    return (char *)"FHLG";
  std::string name = cmop->cmo_dealname ? cmop->cmo_dealname : "";
  for (char &c : name)
    c = (char)toupper((unsigned char)c);
  const int asset = cmop->cmo_vasset_types ? cmop->cmo_vasset_types[0] : ASSET_WL;
  if (cat == CAT_WL && asset == ASSET_WL) {
    const char *base = by_prefix(wl_rows, name);
    return (char *)(base ? base : "POR");
  }
  if (const char *base = by_prefix(other_rows, name))
    return (char *)base;
  if (cat == CAT_WL && asset == ASSET_REVERSEMORTGAGE)
    return (char *)reverse_mortgage_fn(cmop);
  return (char *)"POR";
}

int cm_idx_basename_is_safe(const char *name) {
  if (!name || !name[0] || strlen(name) > CM_IDX_BASENAME_MAX)
    return 0;
  if (strchr(name, '/') || strchr(name, '\\') || strchr(name, ':') || strstr(name, ".."))
    return 0;
  for (const char *p = name; *p; p++)
    if ((unsigned char)*p < ' ')
      return 0;
  return 1;
}

char *cm_get_idx_fn(CMO *cmop) {
  if (cmop->cmo_idx_filename)
    return cmop->cmo_idx_filename;
  if (cmop->cmo_def_idx_filename)
    return cmop->cmo_def_idx_filename;
  return cm_default_idx_fn(cmop);
}

char *cmo_missed_init_indexes_msg(CMO *cmop, int regular_index) {
  CMO *top = cm_thread_get_matriarch_cmop(cmop);
  if (!top)
    top = cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
  std::string text;
  bool offer_unknown = false;
  char **names = cmop->cmo_cmoenvp ? cmop->cmo_cmoenvp->cmoenv_vindex_names : nullptr;
  for (int i = 0; i <= cmop->cmo_max_n_index_info && cmop->cmo_vindex_info; i++) {
    const CMINDEX *cmi = cmop->cmo_vindex_info[i];
    if (!cmi)
      continue;
    const bool sofr_avg = (cmi->cmi_sofr_avg_flag & 3) != 0;
    if (regular_index ? sofr_avg : !sofr_avg)
      continue;
    if (!cmi->cmi_referenced)
      continue;
    const int by = cmi->cmi_referenced_by_flag;
    if (by == 32 || by == 64 || by == 96)
      continue;
    const CMINDEX *top_cmi = i <= top->cmo_max_n_index_info && top->cmo_vindex_info ? top->cmo_vindex_info[i] : nullptr;
    if (!top_cmi || top_cmi->cmi_n_init_index || top_cmi->cmi_source_derived_from)
      continue;
    text += text.empty() ? " For DEAL_NEW mode need INITIAL INDEX for " : ", ";
    text += names && i <= cmop->cmo_cmoenvp->cmoenv_max_n_index_name && names[i] ? names[i]
            : cmi->cmi_name                                                        ? cmi->cmi_name
                                                                                   : "";
    if (top_cmi->cmi_child_misc_index)
      offer_unknown = true;
  }
  if (!text.empty()) {
    if (offer_unknown)
      text += " and INITIAL INDEX UNKNOWN";
    text += " in topmost deal ";
    text += top->cmo_dealname ? top->cmo_dealname : "";
  }
  auto *msg = (char *)orvelsys_sizemalloc_exact((int64_t)text.size() + 1, &cmop->cmo_orvelsys, nullptr);
  memcpy(msg, text.data(), text.size());
  return msg;
}
