// A pool's cash-flow type code: what kind of cash flow it pays, by its
// records, balloon, term and rate index.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "deal/cmoerr.h"
#include "deal/cmoutil.h"
#include "parser/cmodefine.h"

namespace {

enum {
  CF_FIX_10YR = 1,
  CF_BLN_5YR = 8,
  CF_BLN_7YR = 9,
  CF_GPM = 30,
  CF_TPM = 31,
  CF_REMIC = 32,
  CF_TREAS_BOND = 33,
  CF_BLN_10YR = 39,
  CF_BLN_15YR = 40,
  CF_BLN_OTHER = 41,
  CF_CASH = 42,
  CF_ARM_UNDEFINED = 45,
  CF_SWAP = 46,
  CF_ARM_MTA_1YR = 47,
  CF_STUDENT_LOAN = 48,
  CF_WHOLE_BUSINESS = 49
};
constexpr int CATEGORY_SWAP = 8, CATEGORY_CASH = 9;
constexpr int AGENCY_GNMA = 0, AGENCY_FNMA = 1, AGENCY_FHLMC = 2, AGENCY_GNM2 = 7;

// Code of an ARM by its index number 0 to 25; -1 is a step-up.
constexpr int arm_cftype_by_index[26] = {10, 11, 12, 13, 14, 16, 19, 20, 21, 23, 24, 18, 17,
                                         15, 26, 22, 25, 36, 37, 38, 43, 44, 27, 28, 29, 45};
constexpr int CF_STEPUP = 34;

const char *const fnma_arm_types[] = {"AS", "AC", "AM", "A1", "A2", "AF", "AJ", "AK", "LB", "PA", "W1", "W2", "W3",
                                      "W5", "W7", "WA", "WC", "WD", "WE", "WF", "WG", "WH", "WJ", "WK", "WN", "WP",
                                      "WQ", "WS", "WT", "WU", "WX", "AM", "AG", "AU", "AX", "GA", "MB", "GR", "HA",
                                      "HR", "LA", "2R", "LD", "S1", "S2", "WZ", "XA", "XM", "Z1", "ZB"};
const char *const gnma_arm_types[] = {"AF", "AP", "AQ", "AR", "AS", "AT", "AW", "AX", "AZ", "FB", "TL", "FT"};
const char *const fhlmc_arm_types[] = {"0E", "31", "34", "35", "37", "39", "40", "41", "42", "5A", "60", "61",
                                       "63", "64", "71", "72", "74", "75", "76", "77", "78", "79", "84", "86",
                                       "87", "94", "96", "97", "1B", "1C", "1D", "1E", "1F", "12", "1H", "1A",
                                       "1G", "1L", "1K", "1J", "1M", "1N", "1P", "1Q", "1R", "2B"};

template <size_t N>
bool in_types(const char *const (&list)[N], std::string_view v) {
  for (const char *t : list)
    if (v == t)
      return true;
  return false;
}

// Pool-file loop mode knows agency ARM pools by their type or number.
bool arm_by_pool_type(CMO *cmop, const POOL_INFO *pip) {
  if (!cmop->cmo_mbspool_loop_mode)
    return false;
  switch (pip->pi_agency) {
    case AGENCY_FNMA:
      return in_types(fnma_arm_types, std::string_view(pip->pi_type));
    case AGENCY_GNMA:
    case AGENCY_GNM2:
      return in_types(gnma_arm_types, std::string_view(pip->pi_type));
    case AGENCY_FHLMC:
      return strlen(pip->pi_pnum) >= 2 && in_types(fhlmc_arm_types, std::string_view(pip->pi_pnum, 2));
    default:
      return false;
  }
}

bool index_is_mta_1yr(CMO *cmop, int index) {
  if (index < 0)
    return false;
  if (index >= cmop->cmo_max_n_index_info)
    cm_fill_deal_extended_index_info(cmop);
  if (index >= cmop->cmo_max_n_index_info || !cmop->cmo_vindex_info)
    return cm_index_errdieno(cmop, index), false;
  const CMINDEX *ix = cmop->cmo_vindex_info[index];
  return ix && ix->cmi_name && strcmp(ix->cmi_name, "MTA_1YR") == 0;
}

}  // namespace

void cm_fill_cftype(CMO *cmop, POOL_INFO *pip, int unusual_term, int do_pars_errdie) {
  const CMO_PISERV_INFO *s = pip->pi_servp;
  if (pip->pi_endpad && pip->pi_endpad != static_cast<void *>(pip->pi_pnum)) {
    pip->pi_cftype = CF_REMIC;
    return;
  }
  if (pip->pi_pibondp || pip->pi_category == CATEGORY_CASH || pip->pi_category == CATEGORY_SWAP ||
      (s && (s->cmpiserv_stlp || s->cmpiserv_wbp))) {
    pip->pi_cftype = pip->pi_pibondp                        ? CF_TREAS_BOND
                     : pip->pi_category == CATEGORY_CASH    ? CF_CASH
                     : pip->pi_category == CATEGORY_SWAP    ? CF_SWAP
                     : s->cmpiserv_stlp                     ? CF_STUDENT_LOAN
                                                            : CF_WHOLE_BUSINESS;
    return;
  }
  const ARM_INFO *armp = pip->pi_armp;
  if (pip->pi_balloon > 0) {
    switch ((pip->pi_balloon + 6) / 12) {
      case 5: pip->pi_cftype = CF_BLN_5YR; break;
      case 7: pip->pi_cftype = CF_BLN_7YR; break;
      case 10: pip->pi_cftype = CF_BLN_10YR; break;
      case 15: pip->pi_cftype = CF_BLN_15YR; break;
      default: pip->pi_cftype = CF_BLN_OTHER; break;
    }
    if (!armp)
      return;
  }
  int term = pip->pi_origterm;
  if (pip->pi_gtpm_flag == 1 || pip->pi_gtpm_flag == 2) {
    pip->pi_cftype = pip->pi_gtpm_flag == 1 ? CF_GPM : CF_TPM;
    return;
  }
  if (pip->pi_gtpm_flag == 4)
    term = pip->pi_origterm - pip->pi_gtpm_term;
  const bool arm_type = arm_by_pool_type(cmop, pip);
  char detail[64] = "";
  int code = -1;
  if (!armp && !arm_type) {
    if (!unusual_term && (term % 60 != 0 || term == 60 || term > 480)) {
      snprintf(detail, sizeof detail, "Original term = %d months", pip->pi_origterm);
    } else {
      const int k = ((term + 6) / 12 + 4) / 5;
      code = k <= 2 ? CF_FIX_10YR : k >= 8 ? CF_FIX_10YR + 6 : CF_FIX_10YR + k - 2;
    }
  } else if (!armp || armp->armi_index > 25) {
    code = CF_ARM_UNDEFINED;
    if (armp && index_is_mta_1yr(cmop, armp->armi_index))
      code = CF_ARM_MTA_1YR;
  } else if (index_is_mta_1yr(cmop, armp->armi_index)) {
    code = CF_ARM_MTA_1YR;
  } else if (armp->armi_index >= 0) {
    code = arm_cftype_by_index[armp->armi_index];
  } else if (armp->armi_index == -1) {
    code = CF_STEPUP;
  } else if (armp->armi_index == -999) {
    code = CF_ARM_UNDEFINED;
  } else {
    snprintf(detail, sizeof detail, "ARM index = #%d ", armp->armi_index);
  }
  if (code >= 0) {
    pip->pi_cftype = code;
    return;
  }
  if (!(pip->pi_curbal > 0))
    return;  // a pool without balance keeps its type
  char msg[CMOERR_ERRBUFF_SIZE];
  snprintf(msg, sizeof msg, "Pool# %s in deal %.200s has an unknown cashflow type (pi_cftype).", pip->pi_pnum,
           cmop->cmo_dealname);
  if (do_pars_errdie)
    cm_fatalf(cmop, "%.1800s %.63s %s", msg, detail, "The NO_CHECK keyword overrides this error check.");
  cm_fatalf(cmop, "%s", msg);
}
