// Tranche identifiers of a loaded deal from the alternate-identifier tables;
// bond information: deal strings turned into deal and tranche names, and the
// information record of a bond named by CUSIP or by deal and tranche.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include <vector>

#include "deal/cmoutil.h"
#include "dealdb/cmodbinf_int.h"
#include "sys/commutil.h"

// Stands in for the deal-file reader's deal-name formulation until it is
// there: the words of the deal string, upper-cased and joined.
static std::string formulate_deal_name(const std::string &deal_part) {
  std::string out;
  for (char c : deal_part)
    if (!isspace((unsigned char)c))
      out.push_back((char)toupper((unsigned char)c));
  return out;
}

static bool tranche_char(char c) {
  return isalnum((unsigned char)c) || c == '_' || c == '#' || c == '-';
}

extern "C" int ocmodb_dealstr_to_bond(OCMODB *ocmodbp, char *cdu_dir, char *inp_dealstr, char *dealname, char *trname) {
  dealname[0] = 0;
  trname[0] = 0;
  if (!inp_dealstr)
    return 0;
  std::string s = inp_dealstr;
  size_t b = 0;
  while (b < s.size() && isspace((unsigned char)s[b]))
    b++;
  s.erase(0, b);
  while (!s.empty() && isspace((unsigned char)s.back()))
    s.pop_back();
  if (s.empty())
    return 0;
  size_t sep = s.find(',');
  if (sep == std::string::npos) {
    const size_t first = s.find(' ');
    if (first != std::string::npos) {
      size_t k = first;
      while (k < s.size() && s[k] == ' ')
        k++;
      sep = s.find(' ', k);
    }
  }
  std::string deal = s;
  if (sep != std::string::npos) {
    deal = s.substr(0, sep);
    while (!deal.empty() && isspace((unsigned char)deal.back()))
      deal.pop_back();
    size_t e = sep + 1;
    while (e < s.size() && tranche_char(s[e]) && e - sep - 1 < 20)
      e++;
    snprintf(trname, 21, "%s", s.substr(sep + 1, e - sep - 1).c_str());
  }
  if (!deal.empty() && isdigit((unsigned char)deal[0])) {
    OCMODB *h = ocmodbp ? ocmodbp : ocmodb_init(cdu_dir, 1, 1);
    if (!h)
      return 0;
    const int found = ocmodb_cusip_to_bond(h, deal.data(), dealname, trname);
    if (h != ocmodbp)
      ocmodb_free(&h);
    return found;
  }
  // The deal name may become part of a file name.
  const std::string formulated = formulate_deal_name(deal);
  if (!cmodb_safe_name(formulated.c_str())) {
    trname[0] = 0;
    return 0;
  }
  snprintf(dealname, 21, "%s", formulated.c_str());
  return 1;
}

extern "C" int ocmodb_bond_info(OCMODB *ocmodbp, char *in_cusip, char *in_dealnamep, char *in_trnamep,
                                OCMODBREC *out_ocmodbrecp) {
  if (!ocmodb_valid(ocmodbp))
    cmodb_fatal("OCMODB_BOND_INFO:  bad OCMODB pointer");
  if (!out_ocmodbrecp)
    cmodb_fatal("OCMODB_BOND_INFO:  ocmodbrecp is NULL");
  if (in_cusip && (strlen(in_cusip) < 8 || strlen(in_cusip) > 9))
    return 0;
  auto key = [](const char *text) -> char * {
    if (!text)
      return nullptr;
    char *c = cmodb_strdup(text);
    upcasestr(c);
    truncstr(c);
    return c;
  };
  char *cusip = key(in_cusip);
  char *deal = key(in_dealnamep);
  char *tr = key(in_trnamep);
  CMODB *cmodbp = cmodb_of(ocmodbp);
  if (cmodbp->cmodb_inf_type != CMODB_INF_DBINF)
    cmodb_fatal("OCMODB_BOND_INFO: not initialized for CMODBINF");
  char *saved_tkn = ocmodbp->ocmodb_toptkn;
  const int saved_fldno = cmodbp->cmodb_sorted_target_fldno;
  const double saved_fldval = cmodbp->cmodb_sorted_target_fldval;
  ocmodbp->ocmodb_toptkn = nullptr;
  cmodbp->cmodb_search_cusip = cusip;
  cmodbp->cmodb_search_dealname = deal;
  cmodbp->cmodb_search_trname = tr;
  ocmodb_find_init(ocmodbp, nullptr, nullptr);
  const int found = ocmodb_find(ocmodbp, out_ocmodbrecp);
  ocmodbp->ocmodb_toptkn = saved_tkn;
  cmodbp->cmodb_sorted_target_fldno = saved_fldno;
  cmodbp->cmodb_sorted_target_fldval = saved_fldval;
  cmodbp->cmodb_search_cusip = nullptr;
  cmodbp->cmodb_search_dealname = nullptr;
  cmodbp->cmodb_search_trname = nullptr;
  cmodb_strfree(&cusip);
  cmodb_strfree(&deal);
  cmodb_strfree(&tr);
  return found;
}

/* ------------------------------------------------------------------ */
/* Alternate identifiers of a deal's tranches                           */
/* ------------------------------------------------------------------ */

// Source of the identifiers: 0 Bloomberg, 1 ISIN, 2 CUSIP.
static const int altid_table_kind[TR_N_ALTID_KINDS] = {CSPTB_CMOBBGID, CSPTB_CMOISIN, CSPTB_CMOCUSIP};

static char *deal_copy(CMO *cmop, const char *text) {
  return orvelsys_cpymalloc(text, &cmop->cmo_orvelsys, nullptr);
}

static bool has_value(const char *v) {
  return v && *v;
}

int cmo_get_tr_altid(CMO *cmop, int source_id) {
  OCMODBMISC misc{};
  misc.ocmodbmisc_mode = OCMODB_INIT_CMODBID;
  misc.ocmodbmisc_dirpath_or_fn = cmop->cmo_prefix_cduname;
  if (cmop->cmo_ocmomiscp) {
    const OCMOMISC_ALTERUSE &altu = cmop->cmo_ocmomiscp->ocmomisc_alteruse;
    misc.ocmodbmisc_altfile_fcn =
        reinterpret_cast<OCMODB_ALTFILE_FCN>(reinterpret_cast<void (*)(void)>(altu.altu_altfile_fcn));
    misc.ocmodbmisc_altfile_userp = altu.altu_altfile_userp;
  }
  OCMODB *h = ocmodb_init(reinterpret_cast<char *>(&misc), 0, OCMODB_INIT_MISC);
  if (!h)
    return 3;
  CMODB *cmodbp = cmodb_of(h);
  // Files are opened and errors reported on behalf of the caller's deal.
  CMO *inner = cmodbp->cmodb_cmop;
  inner->cmo_assoc_ocmop = cmop->cmo_assoc_ocmop;
  inner->cmo_where_is_matriarch = cmop->cmo_where_is_matriarch;
  auto release = [&] {
    inner->cmo_assoc_ocmop = nullptr;
    inner->cmo_where_is_matriarch = nullptr;
    ocmodb_free(&h);
  };

  CSPTB *tb = source_id >= 0 && source_id < TR_N_ALTID_KINDS
                  ? cmodb_load_inf_file(cmodbp, -1, altid_table_kind[source_id])
                  : nullptr;
  if (!tb || !tb->csptb_datapipe || tb->csptb_dealname_fldno < 0 || tb->csptb_trname_fldno < 0 ||
      (source_id == 0 && tb->csptb_primary_fldno < 0) || (source_id != 0 && tb->csptb_id_type_fldno < 0)) {
    release();
    return 3;
  }
  DATAPIPE *dpp = tb->csptb_datapipe;
  const int deal_fld = tb->csptb_dealname_fldno;
  std::vector<char> primary_seen(cmop->cmo_ntranches + 1, 0);
  int result = 2;
  bool failed = false;

  const int code = CMO_SETUP_LONGJMP(cmop, [&] {
    if (dp_seek_datapipe(dpp, 0, 0) != DP_NO_ERROR) {
      failed = true;
      return;
    }
    bool deal_id_from_primary = false;
    for (;;) {
      DATAVALUE *key = &dpp->datapipe_v_dataval[deal_fld];
      if (key->dataval_datatype != DP_DATATYPE_STR) {
        failed = true;
        return;
      }
      dp_clear_dataval_fld(dpp, key);
      key->dataval_value.strval =
          orvelsys_cpymalloc(cmop->cmo_dealname ? cmop->cmo_dealname : "", &dpp->datapipe_orvelsys, nullptr);
      key->dataval_malloced_strval = 1;
      key->dataval_value_set = 1;
      const int seek = dp_seek_datapipe(dpp, 4, deal_fld);
      if (seek != DP_NO_ERROR) {
        failed = seek != 1;
        return;
      }
      if (dp_read_datapipe(dpp) != DP_NO_ERROR) {
        failed = true;
        return;
      }
      const char *trname = cmodb_fld_text(dpp, tb->csptb_trname_fldno);
      if (!trname || strlen(trname) > 200)
        continue;
      char name[201];
      snprintf(name, sizeof name, "%s", trname);
      const int trno = get_tranche_int_choice(cmop, name);
      TRANCHE *trp = trno >= 0 && trno <= cmop->cmo_ntranches ? cm_trancheno_find(cmop, trno) : nullptr;
      if (!trp)
        continue;
      result = 1;

      bool primary = tb->csptb_primary_fldno < 0;
      if (!primary) {
        const char *p = cmodb_fld_text(dpp, tb->csptb_primary_fldno);
        primary = p && strcmp(p, "Y") == 0;
      }
      if (primary && primary_seen[trno])
        primary = false;

      auto *link = orvelsys_alloc_n<CM_TR_ALTID_INFO>(1, &cmop->cmo_orvelsys, nullptr);
      link->cm_tr_altidp = orvelsys_alloc_n<OCMO_TR_ALTID_INFO>(1, &cmop->cmo_orvelsys, nullptr);
      CM_TR_ALTID_INFO **head = &trp->t_list_altid_infop[source_id];
      if (primary) {
        link->cm_tr_altid_next = *head;
        *head = link;
      } else {
        CM_TR_ALTID_INFO **tail = head;
        while (*tail)
          tail = &(*tail)->cm_tr_altid_next;
        *tail = link;
      }

      OCMO_TR_ALTID_INFO *&deal_rec = cmop->cmo_altidp[source_id];
      if (!deal_rec)
        deal_rec = orvelsys_alloc_n<OCMO_TR_ALTID_INFO>(1, &cmop->cmo_orvelsys, nullptr);
      else if (primary && !deal_id_from_primary && deal_rec->tr_altid_deal) {
        // An id taken from a row that was not primary gives way.
        orvelsys_free(deal_rec->tr_altid_deal, 0, &cmop->cmo_orvelsys, nullptr);
        deal_rec->tr_altid_deal = nullptr;
      }
      if (primary) {
        primary_seen[trno] = 1;
        link->cm_tr_altid_primary = 1;
      }

      OCMO_TR_ALTID_INFO *idp = link->cm_tr_altidp;
      if (source_id == 0) {
        const char *id = cmodb_fld_text(dpp, tb->csptb_bbgid_fldno);
        const char *tk = cmodb_fld_text(dpp, tb->csptb_bbgtk_fldno);
        const char *deal = cmodb_fld_text(dpp, tb->csptb_bbgdeal_fldno);
        if (has_value(id))
          idp->tr_altid_val = deal_copy(cmop, id);
        if (has_value(tk))
          idp->tr_altid_tk = deal_copy(cmop, tk);
        if (has_value(deal)) {
          idp->tr_altid_deal = deal_copy(cmop, deal);
          if (!deal_rec->tr_altid_deal) {
            deal_rec->tr_altid_deal = deal_copy(cmop, deal);
            deal_id_from_primary = primary;
          }
        }
      } else {
        const char *id = cmodb_fld_text(dpp, tb->csptb_cusip_fldno);
        if (has_value(id))
          idp->tr_altid_val = deal_copy(cmop, id);
      }
      const char *type = cmodb_fld_text(dpp, tb->csptb_id_type_fldno);
      if (has_value(type))
        idp->tr_altid_type = deal_copy(cmop, type);
    }
  });
  release();
  if (code)
    CMO_LONGJMP(cmop, code);
  return failed ? 3 : result;
}
