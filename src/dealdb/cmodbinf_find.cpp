// Record search with a search formula over the information file, the
// data-history files and the performance data.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "dealdb/cmodbinf_int.h"
#include "formula/expr.h"
#include "sys/commutil.h"
#include "sys/datecalc.h"

const char *const cmodb_symnames[103] = {"AD",
                                         "COM",
                                         "CPT",
                                         "LIQ",
                                         "NSJ",
                                         "PAC",
                                         "SCH",
                                         "SEQ",
                                         "SJ",
                                         "STP",
                                         "SUP",
                                         "TAC",
                                         "XAC",
                                         "PAC1",
                                         "PAC2",
                                         "ACC",
                                         "DLY",
                                         "FIX",
                                         "FLT",
                                         "INV",
                                         "IO",
                                         "PO",
                                         "NTL",
                                         "NPR",
                                         "PZ",
                                         "Z",
                                         "LIBOR_1MO",
                                         "LIBOR_3MO",
                                         "LIBOR_6MO",
                                         "LIBOR_1YR",
                                         "CMT_3MO",
                                         "CMT_1YR",
                                         "CMT_5YR",
                                         "CMT_7YR",
                                         "CMT_10YR",
                                         "COFI_11",
                                         "PRIME",
                                         "CMT_3YR",
                                         "CMT_2YR",
                                         "CMT_6MO",
                                         "YEN",
                                         "CMT_30YR",
                                         "CONTRACT",
                                         "COF",
                                         "CD_6MO",
                                         "MONEY_MKT",
                                         "LIBOR_2YR_SWAP",
                                         "LIBOR_10YR_SWAP",
                                         "RES",
                                         "WAL",
                                         "LOCKOUT",
                                         "MATURES",
                                         "PAC_LO",
                                         "PAC_HI",
                                         "PAC_WIDTH",
                                         "WAL_1YR",
                                         "WAL_2YR",
                                         "WAL_3YR",
                                         "WAL_4YR",
                                         "WAL_5YR",
                                         "WAL_7YR",
                                         "WAL_10YR",
                                         "NET",
                                         "WAC",
                                         "WAM",
                                         "WALA",
                                         "PSA",
                                         "FNMA_DEAL",
                                         "GNMA_DEAL",
                                         "FHLMC_DEAL",
                                         "FHLMCG_DEAL",
                                         "PRIVATE_DEAL",
                                         "WHOLE_LOAN_DEAL",
                                         "FNMA",
                                         "GNMA",
                                         "FHLMC",
                                         "FHLMCG",
                                         "WL",
                                         "PHM",
                                         "RFC",
                                         "RYL",
                                         "RYF",
                                         "ADV",
                                         "CWF",
                                         "CWC",
                                         "INM",
                                         "CMF",
                                         "CAP",
                                         "CMC",
                                         "GEC",
                                         "SMS",
                                         "NASC",
                                         "PNC",
                                         "CMS",
                                         "SASI",
                                         "GTMH",
                                         "ABS",
                                         "RTC",
                                         "BT",
                                         "FNMF",
                                         "CHEM",
                                         "TMS",
                                         nullptr};
const char *const cmodb_userfuncs[2] = {"huhwuzzat", nullptr};
const char *const cmodb_pd_userfuncs[3] = {"DEALNAME_SCOPE", "ENTITY_TYPE_SCOPE", nullptr};

static const double SELECTED_ABOVE = 1e-5;

/* ------------------------------------------------------------------ */
/* Evaluators                                                           */
/* ------------------------------------------------------------------ */

static bool type_has_piece_with(const char *tr_type, const char *name) {
  std::string t = tr_type;
  size_t start = 0;
  for (;;) {
    const size_t end = t.find('_', start);
    const std::string piece = t.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (piece.find(name) != std::string::npos)
      return true;
    if (end == std::string::npos)
      return false;
    start = end + 1;
  }
}

// Years from the database date to a YYMM month.
static double years_to_yymm(long dbdate, int yymm) {
  const int yy = yymm / 100, mm = yymm % 100;
  const long date = (long)(yy > 70 ? 1900 + yy : 2000 + yy) * 10000 + mm * 100 + 1;
  return modiff_yyyymmdd(date, dbdate) / 12.0;
}

static bool begins(const char *s, const char *prefix) {
  return strncmp(s, prefix, strlen(prefix)) == 0;
}

double cmodb_eval_symnames(void *sysp, int symno, int) {
  CMODB *cmodbp = (CMODB *)sysp;
  const OCMODBREC_CMODBINF *r = &cmodbp->cmodb_dbinf_ocmodbrecp->ocmodbrec_cmodbinf;
  const int code = r->cmodbinf_collat_type;
  const double wal = r->cmodbinf_tr_recent_wal;
  const char *deal = r->cmodbinf_deal_name;
  if (symno >= 0 && symno <= 25)
    return type_has_piece_with(r->cmodbinf_tr_type, cmodb_symnames[symno]);
  if (symno >= 26 && symno <= 47)
    return r->cmodbinf_tr_indexdep == symno - 26;
  if (symno >= 79 && symno <= 98)
    return code == 11 + (symno - 79);
  switch (symno) {
    case 48:
      return r->cmodbinf_tr_name[0] == 'R';
    case 49:
      return wal;
    case 50:
      return years_to_yymm(cmodbp->cmodb_dbinf_date, r->cmodbinf_tr_recent_lockout);
    case 51:
      return years_to_yymm(cmodbp->cmodb_dbinf_date, r->cmodbinf_tr_recent_matures);
    case 52:
      return r->cmodbinf_tr_collar_lo;
    case 53:
      return r->cmodbinf_tr_collar_hi;
    case 54:
      if (r->cmodbinf_tr_collar_lo > 9990 && r->cmodbinf_tr_collar_hi > 9990)
        return 0;
      return r->cmodbinf_tr_collar_hi - r->cmodbinf_tr_collar_lo;
    case 55:
      return wal <= 1.5;
    case 56:
      return wal > 1.5 && wal <= 2.5;
    case 57:
      return wal > 2.5 && wal <= 3.5;
    case 58:
      return wal > 3.5 && wal <= 4.5;
    case 59:
      return wal > 4.5 && wal <= 6;
    case 60:
      return wal > 6 && wal <= 8.5;
    case 61:
      return wal > 8.5;
    case 62:
      return r->cmodbinf_collat_netrate;
    case 63:
      return r->cmodbinf_collat_wac;
    case 64:
      return r->cmodbinf_collat_wam;
    case 65:
      return r->cmodbinf_collat_wala;
    case 66:
      return r->cmodbinf_collat_recent_psa;
    case 67:
      return begins(deal, "FNM") || begins(deal, "FNW");
    case 68:
      return begins(deal, "GNM");
    case 69:
      return begins(deal, "FHL");
    case 70:
      return begins(deal, "FHL") && strlen(deal) == 7;
    case 71:
      return !begins(deal, "FHL") && !begins(deal, "FNM") && !begins(deal, "GNM") && code <= 9;
    case 72:
      return code > 9;
    case 73:
      return code == 1;
    case 74:
      return code == 0 || code == 7;
    case 75:
      return code == 2 || code == 8;
    case 76:
      return code == 8;
    case 77:
      return code > 9;
    case 78:
      return code == 31;
    case 99:
      return code == 32;
    case 100:
      return code == 33;
    case 101:
      return code == 34;
    default:
      cmodb_fatal("Bad Database Search symbol");
  }
}

double cmodb_eval_userfuncs(void *, int, double *, int) {
  return 0;
}

double cmodb_eval_symnames_new(void *tkn, int symno, int) {
  void *sysp = nullptr;
  double assigned = 0;
  const int assigning = parseval_assign_val((char *)tkn, &assigned, &sysp);
  CMODB *cmodbp = (CMODB *)sysp;
  if (assigning && cmodbp->cmodb_in_find_init) {
    if (cmodbp->cmodb_sorted_target_fldno < 0 || symno < cmodbp->cmodb_sorted_target_fldno) {
      cmodbp->cmodb_sorted_target_fldno = symno;
      cmodbp->cmodb_sorted_target_fldval = assigned;
    }
    return 1;
  }
  const int fldno = symno >= 0 && symno < cmodbp->cmodb_dbinf_n_fldno ? cmodbp->cmodb_dbinf_v_fldno[symno] : -1;
  DATAPIPE *dpp = cmodbp->cmodb_dbinf_datapipe;
  const double v = fldno >= 0 && dpp ? dp_fld_dblval(dpp, fldno, tkn) : DP_NA_DBL;
  if (assigning)
    return fabs(v - assigned) < 1e-32 ? 1 : 0;
  return v;
}

/* ------------------------------------------------------------------ */
/* Reading and selection                                                */
/* ------------------------------------------------------------------ */

int cmodb_read_next_datapipe_rec(OCMODB *ocmodbp, CMODB *cmodbp, DATAPIPE *dpp) {
  if (cmodbp->cmodb_sorted_target_fldno >= 0 && ocmodbp->ocmodb_toptkn) {
    const int fldno = cmodbp->cmodb_dbinf_v_fldno[cmodbp->cmodb_sorted_target_fldno];
    if (fldno < 0)
      return 1;
    dp_set_fld_dblval(dpp, fldno, cmodbp->cmodb_sorted_target_fldval, ocmodbp->ocmodb_toptkn);
    if (dp_seek_datapipe(dpp, 4, fldno) != DP_NO_ERROR)
      return 1;
  }
  return dp_read_datapipe(dpp) == DP_NO_ERROR ? 0 : 1;
}

int ocmodb_find_rec_selected(OCMODB *ocmodbp, OCMODBREC *recp) {
  CMODB *cmodbp = cmodb_of(ocmodbp);
  if (ocmodbp->ocmodb_toptkn) {
    double v;
    if (cmodbp->cmodb_inf_type == CMODB_INF_DBINF) {
      if (recp->ocmodbrec_cmodbinf.cmodbinf_tr_pricing_lockout <= 0 && !ocmodbp->ocmodb_find_incl_paiddown)
        return 0;
      cmodbp->cmodb_dbinf_ocmodbrecp = recp;
      v = eval_expr_full(cmodbp, ocmodbp->ocmodb_toptkn, cmodb_eval_symnames, cmodb_eval_userfuncs, 0, nullptr, nullptr,
                         0);
      cmodbp->cmodb_dbinf_ocmodbrecp = nullptr;
    } else {
      v = eval_expr_full(cmodbp, ocmodbp->ocmodb_toptkn, cmodb_eval_symnames_new, cmodb_eval_userfuncs, 1, nullptr,
                         nullptr, 0);
    }
    return v > SELECTED_ABOVE;
  }
  if (cmodbp->cmodb_inf_type != CMODB_INF_DBINF)
    return 0;
  const OCMODBREC_CMODBINF *r = &recp->ocmodbrec_cmodbinf;
  bool candidate;
  if (cmodbp->cmodb_search_cusip)
    candidate = strncmp(r->cmodbinf_tr_cusip, cmodbp->cmodb_search_cusip, strlen(cmodbp->cmodb_search_cusip)) == 0;
  else
    candidate = cmodbp->cmodb_search_dealname && strcmp(cmodbp->cmodb_search_dealname, r->cmodbinf_deal_name) == 0;
  return candidate && (!cmodbp->cmodb_search_trname || strcmp(cmodbp->cmodb_search_trname, r->cmodbinf_tr_name) == 0);
}

int ocmodb_pd_find_rec_selected(OCMODB *ocmodbp, OCMODBREC_DATAHIST *recp) {
  CMODB *cmodbp = cmodb_of(ocmodbp);
  if (!ocmodbp->ocmodb_toptkn)
    return 0;
  cmodbp->cmodb_pdp->pd_ocmodb_now_at_dbrecp = (OCMODBREC *)recp;
  const double v = eval_expr_full(cmodbp, ocmodbp->ocmodb_toptkn, cmodb_pd_eval_symnames, cmodb_pd_eval_userfuncs, 1,
                                  nullptr, nullptr, 0);
  return v > SELECTED_ABOVE;
}

/* ------------------------------------------------------------------ */
/* The public search                                                    */
/* ------------------------------------------------------------------ */

static void put_msg(char *errbuff, const char *msg) {
  snprintf(errbuff, 201, "%.200s", msg ? msg : "");
}

static OCMODBREC *pd_list_head(CMODB_PD *pdp, int entity_pos) {
  if (!pdp->pd_rec_list_by_file_type || entity_pos >= pdp->pd_n_entity_types)
    return nullptr;
  const int ft = pdp->pd_v_entity_type_to_spec_file_type[entity_pos];
  return ft >= 0 ? pdp->pd_rec_list_by_file_type[ft] : nullptr;
}

// The collection of scopes and the first deal's load; 0 when ready.
static int pd_find_init(OCMODB *ocmodbp, CMODB *cmodbp, const char *criteria_str, char *errbuff, char *parse_msg) {
  CMODB_PD *pdp = cmodbp->cmodb_pdp;
  if (!pdp) {
    put_msg(errbuff, ocmodbp->ocmodb_errbuff ? ocmodbp->ocmodb_errbuff : "OCMODB_FIND_INIT: Invalid OCMODB pointer.");
    return 1;
  }
  cmodb_pd_free_scope(cmodbp);
  cmodb_strfree(&pdp->pd_error_msg);
  cmodb_set_errbuff(ocmodbp, nullptr);
  int endpos = 0;
  ocmodbp->ocmodb_toptkn = pars_expr_full(criteria_str, datahist_perfdata_fld_names, cmodb_pd_userfuncs, parse_msg,
                                          &endpos, criteria_str, cmodbinf_errdie, nullptr);
  if (!ocmodbp->ocmodb_toptkn) {
    strcpy(errbuff, parse_msg);
    return 1;
  }
  cmodbp->cmodb_in_find_init = 1;
  eval_expr_full(cmodbp, ocmodbp->ocmodb_toptkn, cmodb_pd_eval_symnames, cmodb_pd_eval_userfuncs, 1, nullptr, nullptr,
                 0);
  cmodbp->cmodb_in_find_init = 0;
  PERFDATA_SPEC *spec = pdp->pd_specp;
  if (pdp->pd_n_entity_types == -1) {
    pdp->pd_n_entity_types = 0;
    put_msg(errbuff, pdp->pd_error_msg ? pdp->pd_error_msg : "No valid entity types found in criteria_str.");
    return 1;
  }
  if (pdp->pd_n_entity_types == 0 && spec) {
    const int n = spec->pds_n_file_types;
    pdp->pd_v_entity_types = orvelsys_alloc_n<char *>(n + 1, nullptr, cmodbinf_errdie);
    pdp->pd_v_entity_type_to_spec_file_type = orvelsys_alloc_n<int>(n + 1, nullptr, cmodbinf_errdie);
    for (int i = 0; i < n; i++) {
      pdp->pd_v_entity_types[i] = cmodb_strdup(spec->pds_v_file_types[i] ? spec->pds_v_file_types[i] : "");
      pdp->pd_v_entity_type_to_spec_file_type[i] = i;
    }
    pdp->pd_n_entity_types = n;
  }
  if (pdp->pd_n_dealnames == 0) {
    put_msg(errbuff, "Must provide a dealname in DEALNAME_SCOPE(dealname_1,dealname_2,etc) or DEALNAME:=dealname");
    return 1;
  }
  pdp->pd_dealnames_cur_offset = 0;
  if (!cmodb_pd_load_deal_data(ocmodbp)) {
    char msg[300];
    if (pdp->pd_v_dealnames[0])
      snprintf(msg, sizeof msg, "Unable to load history for %.200s", pdp->pd_v_dealnames[0]);
    else
      snprintf(msg, sizeof msg, "Unknown dealname");
    put_msg(errbuff, msg);
    return 1;
  }
  if (ocmodbp->ocmodb_errbuff)
    put_msg(errbuff, ocmodbp->ocmodb_errbuff);
  if (pdp->pd_error_msg)
    put_msg(errbuff, pdp->pd_error_msg);
  pdp->pd_dealnames_cur_offset = 0;
  pdp->pd_entity_types_cur_offset = 0;
  pdp->pd_ocmodb_now_at_dbrecp = pd_list_head(pdp, 0);
  return 0;
}

extern "C" int ocmodb_find_init(OCMODB *ocmodbp, const char *criteria_str, char *errbuff) {
  if (!ocmodb_valid(ocmodbp))
    cmodb_fatal("OCMODB_FIND_INIT:  bad OCMODB pointer");
  if (ocmodbp->ocmodb_only_cusip)
    cmodb_fatal("OCMODB_FIND_INIT:  can't run due to only Cusips parsed");
  CMODB *cmodbp = cmodb_of(ocmodbp);
  char internal[512];
  if (!errbuff)
    errbuff = internal;
  free_expr_unlink(ocmodbp->ocmodb_toptkn);
  ocmodbp->ocmodb_toptkn = nullptr;
  errbuff[0] = 0;
  cmodbp->cmodb_sorted_target_fldno = -1;
  static thread_local char parse_msg[4096];
  parse_msg[0] = 0;

  if (cmodbp->cmodb_inf_type == CMODB_INF_PERFDATA) {
    if (!criteria_str)
      return 1;
    if (pd_find_init(ocmodbp, cmodbp, criteria_str, errbuff, parse_msg)) {
      // A search that could not be set up finds nothing.
      free_expr_unlink(ocmodbp->ocmodb_toptkn);
      ocmodbp->ocmodb_toptkn = nullptr;
      return 1;
    }
    return ocmodbp->ocmodb_toptkn ? 0 : 1;
  }
  if (criteria_str) {
    int endpos = 0;
    const char *const *syms =
        cmodbp->cmodb_inf_type == CMODB_INF_DBINF ? cmodb_symnames : cmodbp->cmodb_dbinf_fld_names;
    ocmodbp->ocmodb_toptkn =
        pars_expr_full(criteria_str, syms, cmodb_userfuncs, parse_msg, &endpos, criteria_str, cmodbinf_errdie, nullptr);
    if (!ocmodbp->ocmodb_toptkn) {
      strcpy(errbuff, parse_msg);
    } else if (cmodbp->cmodb_inf_type != CMODB_INF_DBINF) {
      cmodbp->cmodb_in_find_init = 1;
      eval_expr_full(cmodbp, ocmodbp->ocmodb_toptkn, cmodb_eval_symnames_new, cmodb_eval_userfuncs, 1, nullptr, nullptr,
                     0);
      cmodbp->cmodb_in_find_init = 0;
    }
  }
  if (ocmodbp->ocmodb_recanchor) {
    ocmodbp->ocmodb_now_at_dbrecp = ocmodbp->ocmodb_recanchor;
  } else {
    if (!cmodbp->cmodb_dbinf_datapipe)
      return 0;
    dp_seek_datapipe(cmodbp->cmodb_dbinf_datapipe, 0, 0);
  }
  return ocmodbp->ocmodb_toptkn ? 0 : 1;
}

static int pd_find(OCMODB *ocmodbp, CMODB *cmodbp, OCMODBREC *out) {
  CMODB_PD *pdp = cmodbp->cmodb_pdp;
  cmodb_set_errbuff(ocmodbp, nullptr);
  if (!pdp || !ocmodbp->ocmodb_toptkn)
    return 0;
  for (;;) {
    // The current record is the one the symbols read while it is tested.
    while (OCMODBREC *cur = pdp->pd_ocmodb_now_at_dbrecp) {
      const int selected = ocmodb_pd_find_rec_selected(ocmodbp, &cur->ocmodbrec_datahist);
      pdp->pd_ocmodb_now_at_dbrecp = cur->ocmodbrec_datahist.datahist_next;
      if (selected) {
        cmodb_pd_copy_ocmodbrecp(&cur->ocmodbrec_datahist, &out->ocmodbrec_datahist);
        return 1;
      }
    }
    // Next entity type of the scope, then the next deal.
    if (pdp->pd_entity_types_cur_offset + 1 < pdp->pd_n_entity_types) {
      pdp->pd_entity_types_cur_offset++;
      pdp->pd_ocmodb_now_at_dbrecp = pd_list_head(pdp, pdp->pd_entity_types_cur_offset);
      continue;
    }
    int next = pdp->pd_dealnames_cur_offset + 1;
    while (next < pdp->pd_n_dealnames && !pdp->pd_v_dealnames[next])
      next++;
    if (next >= pdp->pd_n_dealnames) {
      pdp->pd_dealnames_cur_offset = pdp->pd_n_dealnames;
      pdp->pd_entity_types_cur_offset = pdp->pd_n_entity_types;
      return 0;
    }
    pdp->pd_dealnames_cur_offset = next;
    if (!cmodb_pd_load_deal_data(ocmodbp) || !pdp->pd_rec_list_by_file_type)
      return 0;
    pdp->pd_entity_types_cur_offset = 0;
    pdp->pd_ocmodb_now_at_dbrecp = pd_list_head(pdp, 0);
  }
}

extern "C" int ocmodb_find(OCMODB *ocmodbp, OCMODBREC *out) {
  if (!ocmodb_valid(ocmodbp))
    cmodb_fatal("OCMODB_FIND:  bad OCMODB pointer");
  CMODB *cmodbp = cmodb_of(ocmodbp);
  if (cmodbp->cmodb_inf_type == CMODB_INF_PERFDATA)
    return pd_find(ocmodbp, cmodbp, out);
  if (ocmodbp->ocmodb_recanchor) {
    while (OCMODBREC *cur = ocmodbp->ocmodb_now_at_dbrecp) {
      ocmodbp->ocmodb_now_at_dbrecp = cur->ocmodbrec_cmodbinf.cmodbinf_next;
      if (ocmodb_find_rec_selected(ocmodbp, cur)) {
        *out = *cur;
        return 1;
      }
    }
    return 0;
  }
  DATAPIPE *dpp = cmodbp->cmodb_dbinf_datapipe;
  if (!dpp)
    return 0;
  while (cmodb_read_next_datapipe_rec(ocmodbp, cmodbp, dpp) == 0) {
    ocmodb_fill_ocmodbrecp(ocmodbp, dpp, out);
    if (ocmodb_find_rec_selected(ocmodbp, out))
      return 1;
  }
  return 0;
}
