// Bond information: deal strings turned into deal and tranche names, and the
// information record of a bond named by CUSIP or by deal and tranche.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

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
