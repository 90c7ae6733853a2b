// Subname records of an index and the marking of indices and subnames as
// used by the deal.
#include <cstring>
#include <string_view>

#include "deal/cmoerr.h"
#include "deal/cmoindex.h"
#include "deal/cmoindex_int.h"
#include "parser/cmodefine.h"

namespace {

using cmoindex_int::InProgress;
using cmoindex_int::index_name;

constexpr int kDirectUse = 391;  // 1 + 2 + 4 + 128 + 256
constexpr int kChildOnly = 8 | 16 | 64;
const char *const kNoname = "NONAME";

bool is_noname(const char *s) { return !s || !*s || !strcmp(s, kNoname); }

void copy_subname(char (&dst)[CMI_SUBNAME_LEN], const char *src) { snprintf(dst, sizeof dst, "%s", src); }

// A subname or slot name longer than a record holds stops the load.
void check_subname_length(CMO *cmop, const char *name) {
  const size_t n = strlen(name);
  if (n > OCMO_MAX_INDEXSUBNAME_CHARS)
    cm_fatalf(cmop,
              "subname %s has %d characters and exceeds memory allocated for it (OCMO_MAX_INDEXSUBNAME_CHARS = %d) "
              "bytes.  You may need to shorten a deal or bond name.",
              name, (int)n, OCMO_MAX_INDEXSUBNAME_CHARS);
}

// Whether a missing subname history is worth a message; the message goes
// out at level 12.
void subname_to_cmihist_errdie(CMO *cmop, int ith_index, const char *msg) {
  if (!cm_checking(cmop, 12))
    return;
  CMINDEX *cmip = cmop->cmo_vindex_info[ith_index];
  const int bits = cmip->cmi_referenced_by_flag;
  if (cmop->cmo_use_vindex0 || cmip->cmi_newly_set_index || bits == 4 || bits == 16 || bits == 20 || bits == 32 ||
      bits == 64 || bits == 96 || cmop->cmo_mode == 0 || cmop->cmo_mode == 5 || cmop->cmo_running_debugger_eval_expr)
    return;
  if (cmop->cmo_where_is_mommy && cmop->cmo_matriarch_at_pricing)
    return;
  cm_checkf(cmop, 12, "%s", msg);
}

}  // namespace

CMINDEX *cm_index_no_to_cmip(CMO *cmop, int indextype) {
  CMOENV *e = cm_get_cur_cmoenvp(cmop);
  if (indextype > cmop->cmo_max_n_index_info && e && indextype < e->cmoenv_max_n_index_name)
    cm_fill_deal_extended_index_info(cmop);
  if (indextype < 0 || indextype > cmop->cmo_max_n_index_info || !cmop->cmo_vindex_info ||
      !cmop->cmo_vindex_info[indextype]) {
    cm_index_errdieno(cmop, indextype);
    cm_fatalf(cmop, "Bad index# %d ", indextype);
  }
  return cmop->cmo_vindex_info[indextype];
}

CMIHIST *cm_add_new_cmihist(CMO *cmop, CMINDEX *cmip, const char *subname, CMIHIST *save_noname_cmihp) {
  CMIHIST *h = save_noname_cmihp ? save_noname_cmihp : orvelsys_alloc_n<CMIHIST>(1, &cmop->cmo_orvelsys);
  copy_subname(h->cmih_subname, subname);
  CMIHIST **loc = &cmip->cmi_cmihistp;
  while (*loc && strcmp(h->cmih_subname, (*loc)->cmih_subname) >= 0)
    loc = &(*loc)->cmih_next;
  h->cmih_next = *loc;
  *loc = h;
  return h;
}

void cm_add_cmif_subname(CMO *cmop, CMINDEX *cmip, const char *subname) {
  if (!strcmp(subname, "*DELAY"))
    return;
  CMIFCAST **loc = &cmip->cmi_cmifcastp;
  for (; *loc; loc = &(*loc)->cmif_next)
    if (!strcmp((*loc)->cmif_subname, subname))
      return;
  CMIFCAST *f = orvelsys_alloc_n<CMIFCAST>(1, &cmop->cmo_orvelsys);
  copy_subname(f->cmif_subname, subname);
  *loc = f;
}

CMIFCAST *cm_subname_to_cmifcast(CMO *cmop, int ith_index, const char *index_subname) {
  if (!index_subname)
    return nullptr;
  for (CMIFCAST *f = cm_index_no_to_cmip(cmop, ith_index)->cmi_cmifcastp; f; f = f->cmif_next)
    if (!strcmp(f->cmif_subname, index_subname))
      return f;
  return nullptr;
}

int cmo_index_has_subname(CMO *cmop, int ith_index, const char *index_subname) {
  for (CMIHIST *h = cm_index_no_to_cmip(cmop, ith_index)->cmi_cmihistp; h; h = h->cmih_next) {
    if (is_noname(h->cmih_subname))
      continue;
    if (!index_subname || !strcmp(h->cmih_subname, index_subname))
      return 1;
  }
  return 0;
}

char *cmo_index_no_to_subname(CMO *cmop, int indextype, int subname_no) {
  for (CMIHIST *h = cm_index_no_to_cmip(cmop, indextype)->cmi_cmihistp; h; h = h->cmih_next)
    if (h->cmih_subname_no == subname_no)
      return h->cmih_subname;
  return nullptr;
}

CMIHIST *cm_subname_to_cmihist(CMO *cmop, int ith_index, const char *index_subname) {
  CMINDEX *cmip = cm_index_no_to_cmip(cmop, ith_index);
  const int bits = cmip->cmi_referenced_by_flag;
  if (bits == 32 || bits == 64 || bits == 96)
    return nullptr;
  char msg[600];
  if (!cmip->cmi_referenced || !cmip->cmi_cmihistp) {
    snprintf(msg, sizeof msg, "CM_SUBNAME_TO_CMIHIST: Index %s required but not set", index_name(cmop, ith_index));
    subname_to_cmihist_errdie(cmop, ith_index, msg);
    return nullptr;
  }
  if (index_subname)
    for (CMIHIST *h = cmip->cmi_cmihistp; h; h = h->cmih_next)
      if (!strcmp(h->cmih_subname, index_subname))
        return h;
  auto own_use = [](const CMIHIST *h) {
    return !(h->cmih_referenced_by_flag & kChildOnly) || (h->cmih_referenced_by_flag & kDirectUse);
  };
  CMIHIST *pref = nullptr;
  for (CMIHIST *h = cmip->cmi_cmihistp; h && !pref; h = h->cmih_next)
    if (own_use(h) && !h->cmih_need_warn)
      pref = h;
  for (CMIHIST *h = cmip->cmi_cmihistp; h && !pref; h = h->cmih_next)
    if (own_use(h))
      pref = h;
  if (!pref)
    pref = cmip->cmi_cmihistp;
  if (is_noname(index_subname) || cmip->cmi_source_derived_from || cmop->cmo_eval_expr_subname)
    return pref;
  const char *n = index_name(cmop, ith_index);
  snprintf(msg, sizeof msg,
           "Index %s(\"%s\") required but not set.If %s used in #define variable put there explicit %s(\"%s\")", n,
           index_subname, n, n, index_subname);
  subname_to_cmihist_errdie(cmop, ith_index, msg);
  return nullptr;
}

CMINDEX *cm_set_index_used2(CMO *cmop, int indextype, const char *index_subname, const char *trname,
                            int referenced_by_flag, void *, CMIHIST **loc_cmihp) {
  CMOENV *e = cm_get_cur_cmoenvp(cmop);
  if (indextype > cmop->cmo_max_n_index_info && e && indextype < e->cmoenv_max_n_index_name)
    cm_fill_deal_extended_index_info(cmop);
  if (indextype < 0 || indextype > cmop->cmo_max_n_index_info || !cmop->cmo_vindex_info ||
      !cmop->cmo_vindex_info[indextype])
    cm_errdieno(cmop, "CM_SET_INDEX_USED: bad index#", indextype);
  CMINDEX *cmip = cmop->cmo_vindex_info[indextype];
  if (loc_cmihp)
    *loc_cmihp = nullptr;
  if (cmop->cmo_running_debugger_eval_expr)
    return cmip;
  InProgress mark(cmop, cmip, indextype);
  const bool info_mode = e && e->cmoenv_user_1period_info_mode;
  const char *name = index_name(cmop, indextype);

  if (!cmip->cmi_referenced && cmop->cmo_parsing_what != 7 && (!cmop->cmo_pars_fn || cmop->cmo_parsing_what == 4))
    cmip->cmi_newly_set_index = 1;
  const bool was_referenced = cmip->cmi_referenced != 0;
  if (cmop->cmo_pscript_or_ppmdl == 1)
    cmip->cmi_referenced_by_flag |= 32;
  else if (!info_mode)
    cmip->cmi_referenced_by_flag |= referenced_by_flag;
  else if (!was_referenced)
    cm_fatalf(cmop, "Index %s requested in user 1period info function is not referenced in deal.", name);

  // The subname is tested before it is kept anywhere.
  const char *sub = index_subname ? index_subname : "";
  if (cm_checking(cmop, 1) && !strcmp(sub, "PMT_CD"))
    cm_checkf(cmop, 1,
              "For deal %.200s special index subname \"PMT_CD\" supported only when directly referenced in block's "
              "COUPON_INDEX or COUPON_FORMULA ",
              cmop->cmo_dealname);
  const bool proxy_ref = trname && !strcmp(trname, "*PROXY*");
  if (proxy_ref)
    trname = nullptr;

  if (referenced_by_flag && !(cmip->cmi_referenced == 3 && cmop->cmo_parsing_exp_str_when_copy)) {
    cmop->cmo_index_referenced = 1;
    if (proxy_ref)
      cmip->cmi_referenced = cmip->cmi_referenced == 0 ? 2 : cmip->cmi_referenced;
    else if (cmop->cmo_parsing_definevar_static)
      cmip->cmi_referenced = cmip->cmi_referenced == 0 ? 3 : cmip->cmi_referenced;
    else
      cmip->cmi_referenced = 1;
    if (cmip->cmi_proxyp && cmip->cmi_proxyp->proxy_indextype != -999)
      cm_set_index_used2(cmop, cmip->cmi_proxyp->proxy_indextype, index_subname, "*PROXY*", referenced_by_flag,
                         nullptr, nullptr);
    if (CINDEX_DERIVED *d = cmip->cmi_derivedp) {
      cmip->cmi_referenced = 4;
      if (d->derived_method == 2) {
        for (int i = 0; i < d->derived_n_indextypes; i++)
          cm_set_index_used2(cmop, d->derived_v_indextypes[i], nullptr, nullptr, referenced_by_flag, nullptr, nullptr);
      } else {
        cm_set_index_used2(cmop, d->derived_indextype, nullptr, nullptr, referenced_by_flag, nullptr, nullptr);
      }
    }
    if (cmip->cmi_sofr_avg_flag & 3)
      cm_not_yet(cmop, "SOFR averages");
  }

  const bool per_subname_fcast = (cmip->cmi_sofr_avg_flag & 3) || (cmop->cmo_index_forecast_resolution & 1) ||
                                 ((cmop->cmo_index_forecast_resolution & 2) && !trname);
  CMIHIST *chosen = nullptr;
  bool noname_plain = false;
  if (is_noname(sub)) {
    if (cmip->cmi_cmihistp) {
      chosen = cmip->cmi_cmihistp;
      noname_plain = true;
    }
    sub = kNoname;
  } else {
    check_subname_length(cmop, sub);
  }
  if (!noname_plain) {
    const bool inheritance = referenced_by_flag == 8;
    const bool old_update = cmop->cmo_parsing_what == 2 && cmop->cmo_current_cdu_date != cmop->cmo_latest_cdu_date &&
                            !cmop->cmo_internal_idx_info;
    if (!(old_update && cmip->cmi_n_subnames > 0)) {
      CMIHIST *reuse = nullptr;
      for (CMIHIST **loc = &cmip->cmi_cmihistp; *loc; loc = &(*loc)->cmih_next) {
        CMIHIST *h = *loc;
        if (!strcmp(h->cmih_subname, sub)) {
          chosen = h;
          break;
        }
        if (!inheritance && !strcmp(h->cmih_subname, kNoname)) {
          *loc = h->cmih_next;
          h->cmih_next = nullptr;
          reuse = h;
          if (per_subname_fcast)
            for (CMIFCAST *f = cmip->cmi_cmifcastp; f; f = f->cmif_next)
              if (!strcmp(f->cmif_subname, kNoname))
                copy_subname(f->cmif_subname, sub);
          break;
        }
      }
      if (!chosen) {
        if (info_mode && !reuse)
          cm_fatalf(cmop, "Subname %s for index %s requested in user 1period info function is not referenced in deal.",
                    sub, name);
        chosen = cm_add_new_cmihist(cmop, cmip, sub, reuse);
        if (cmip->cmi_derivedp && !cmop->cmo_parsing_define_index_derived && !cmop->cmo_parsing_initial_index &&
            !cmop->cmo_parsing_define_define_index_determination_day)
          chosen->cmih_derived_subname_used = 1;
        const std::string_view sv(sub);
        const bool implicit = sv == kNoname || sv == "0DELAY" || sv == "RDELAY" || sv == "IAC" ||
                              (sv.size() >= 7 && sv.substr(0, 6) == "LOOKBK");
        chosen->cmih_explicit_subname = implicit ? 0 : 1;
        if (!implicit && e && e->cmoenv_vindex_datas && indextype < e->cmoenv_max_n_index_name &&
            e->cmoenv_vindex_datas[indextype]) {
          if (const char *variants = e->cmoenv_vindex_datas[indextype]->indexidl_variant_str) {
            bool variant = variants[0] == '*';
            std::string_view rest(variants);
            for (int words = 0; !variant && !rest.empty() && words < 100;) {
              const size_t start = rest.find_first_not_of(" ,");
              if (start == std::string_view::npos)
                break;
              rest.remove_prefix(start);
              const size_t end = rest.find_first_of(" ,");
              variant = rest.substr(0, end) == sv;
              words++;
              rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
            }
            if (variant)
              chosen->cmih_attribs |= 1;
          }
        }
        if (!reuse) {
          chosen->cmih_subname_no = ++cmip->cmi_n_subnames;
          chosen->cmih_idx_offset = -999;
          chosen->cmih_need_warn = (cmip->cmi_referenced_by_flag & kDirectUse) ? 1 : 0;
          chosen->cmih_init_index = -1007;
          if (per_subname_fcast && !inheritance)
            cm_add_cmif_subname(cmop, cmip, sub);
        }
      }
    }
    if (chosen) {
      if (cmop->cmo_pscript_or_ppmdl == 1)
        chosen->cmih_referenced_by_flag |= 32;
      else if (!info_mode)
        chosen->cmih_referenced_by_flag |= referenced_by_flag;
      else if (!was_referenced)
        cm_fatalf(cmop, "Index %s requested in user 1period info function is not referenced in deal.", name);
    }
  }

  if ((cmop->cmo_index_forecast_resolution & 2) && trname) {
    const std::string_view t(trname);
    const bool as_is = t.find(':') != std::string_view::npos || t == "IAC" || (t.size() >= 6 && t.substr(0, 6) == "LOOKBK");
    if (as_is) {
      check_subname_length(cmop, trname);
      cm_add_cmif_subname(cmop, cmip, trname);
    } else {
      // Both parts are measured before the slot name is made.
      const size_t n = strlen(cmop->cmo_dealname ? cmop->cmo_dealname : "") + 1 + t.size();
      if (n > OCMO_MAX_INDEXSUBNAME_CHARS) {
        char shown[256];
        snprintf(shown, sizeof shown, "%s:%s", cmop->cmo_dealname ? cmop->cmo_dealname : "", trname);
        cm_fatalf(cmop,
                  "subname %s has %d characters and exceeds memory allocated for it (OCMO_MAX_INDEXSUBNAME_CHARS = %d) "
                  "bytes.  You may need to shorten a deal or bond name.",
                  shown, (int)n, OCMO_MAX_INDEXSUBNAME_CHARS);
      }
      char slot[CMI_SUBNAME_LEN];
      snprintf(slot, sizeof slot, "%s:%s", cmop->cmo_dealname ? cmop->cmo_dealname : "", trname);
      cm_add_cmif_subname(cmop, cmip, slot);
    }
  }
  if (loc_cmihp)
    *loc_cmihp = chosen;
  return cmip;
}

int cmo_index_subname_to_no(CMO *cmop, int indextype, const char *subname) {
  cm_set_index_used2(cmop, indextype, subname, cmop->cmo_eval_expr_trname, 0, nullptr, nullptr);
  for (CMIHIST *h = cmop->cmo_vindex_info[indextype]->cmi_cmihistp; h; h = h->cmih_next)
    if (subname && !strcmp(h->cmih_subname, subname))
      return h->cmih_subname_no;
  return 0;
}
