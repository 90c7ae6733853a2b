// The deal-definition file: its first line and keys, the set-up before its
// body, the body and the checks that need the whole file.
#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <string>

#include "formula/expr.h"
#include "parser/cmodefine.h"
#include "parser/cmolex.h"
#include "payment/cmosymbl.h"

const char *const cmo_category_list[12] = {"AGENCY", "PRIVATE", "WL", "MBSPOOL", "SWAP", "BOND", "DEBENTURE",
                                           "COVERED_BOND", "AGENCY_CREDIT", "AGENCY_CREDIT_INSURANCE",
                                           "AGENCY_REPERFORMING", nullptr};
const char *const cmo_assetkey_list[32] = {
    "WL",         "CREDITCARD",  "AUTOLOAN", "HOMEEQUITY", "MANUHOUSE",    "FLOORPLAN",       "EQUIPMENT",
    "STUDENTLOANS", "RECEIVABLES", "COMMERCIAL", "AGRICULTURE", "FRANCHISE", "RV",            "MARINE",
    "MOTORCYCLE", "AUTOLEASE",   "AIRPLANE", "CLO",        "HEALTHRECEIVABLES", "CLN",       "CDO",
    "SMALLBUSINESS", "CONSUMER", "TAXLIEN",  "PROJECT",    "JPMORTGAGE",   "TIMESHARE",       "STCD",
    "REVERSEMORTGAGE", "WHOLEBUSINESS", "ILS", nullptr};

namespace {

enum { CAT_AGENCY = 0, CAT_PRIVATE, CAT_WL, CAT_MBSPOOL, CAT_SWAP, CAT_BOND, CAT_DEBENTURE, CAT_COVERED_BOND,
       CAT_AGENCY_CREDIT, CAT_AGENCY_CREDIT_INSURANCE, CAT_AGENCY_REPERFORMING };

const char *const firstkey_list[] = {"PRIVATE",
                                     "FHLMC",
                                     "WHOLE_LOAN",
                                     "GNMA_A",
                                     "GNMA_B",
                                     "GNMA_C",
                                     "FNMA",
                                     "FHLMG",
                                     "NO_SETTLE_COLLAT",
                                     "DEAL_PAID_DOWN",
                                     "POOL_MBS",
                                     "SWAP",
                                     "WARNING",
                                     "PORTFOLIO",
                                     "COMMERCIAL",
                                     "ASSET_BACKED",
                                     "REAL_COLLAT",
                                     "CDU_OFFSET",
                                     "#CMOVER_",
                                     "MAX_CF_VECTSIZE",
                                     "DEBENTURE",
                                     "COUNTRY_CODE",
                                     "RESTRICTED_05",
                                     "RESTRICTED",
                                     "CONTRIBUTED_CF",
                                     "ASSET_TYPE",
                                     "COVERED_BOND",
                                     "AGENCY_FNM",
                                     "AGENCY_FHL",
                                     "AGENCY_GNM",
                                     "AGENCY_CREDIT_INSURANCE",
                                     "AGENCY_REPERFORMING",
                                     "AGENCY_CREDIT",
                                     nullptr};
const char *const firstkey_comment_list[] = {"#CMOVER_",     "RESTRICTED_05", "RESTRICTED", "MAX_CF_VECTSIZE",
                                             "COUNTRY_CODE", "NO_SHIP",       "ASSET_TYPE", "AGENCY_FNM",
                                             "AGENCY_FHL",   "AGENCY_GNM",    nullptr};

const char LIBRARY_VERSION[] = "3.5f";

const char *category_word(int cat) { return cat >= 0 && cat <= CAT_AGENCY_REPERFORMING ? cmo_category_list[cat] : ""; }

void set_category(CMO *cmop, int cat) {
  const int cur = cmop->cmo_deal_category;
  if (cm_checking(cmop, 1) && cur != -1 && cur != cat && cur != CAT_MBSPOOL)
    cm_checkf(cmop, 1, "Incorrect setting of deal category as %s. Already set as %s", category_word(cat),
              category_word(cur));
  cmop->cmo_deal_category = (signed char)cat;
}

void imply_reinvestment(CMO *cmop) {
  if (cmop->cmo_cashflow_reinv_flag == 0)
    cmop->cmo_cashflow_reinv_flag = 2;
}

void set_primary_asset(CMO *cmop, int asset) {
  int &first = cmop->cmo_vasset_types[0];
  if (cm_checking(cmop, 1) && first != -1 && first != asset)
    cm_checkf(cmop, 1, "Incorrect setting first asset type as %s. Already set as %s", cmo_assetkey_list[asset],
              cmo_assetkey_list[first]);
  first = asset;
}

void as_swap(CMO *cmop) {
  cmop->cmo_is_swap_deal = 1;
  cmop->cmo_deal_clock_info.dci_payrulemos = 1;
  cmop->cmo_min_payrulemos = 1;
  cmop->cmo_max_payrulemos = 1;
}

void pars_country_code(CMO *cmop) {
  char code[31];
  pars_name_expand(cmop, code, ' ', 1, 30, "COUNTRY_CODE");
  if (strcmp(code, "USA") != 0) {
    cm_drop(cmop, cmop->cmo_deal_country_code);
    cmop->cmo_deal_country_code = orvelsys_cpymalloc(code, &cmop->cmo_orvelsys, nullptr);
  }
}

void pars_first_key(CMO *cmop, int key) {
  switch (key) {
  case 0:
    set_category(cmop, CAT_PRIVATE);
    imply_reinvestment(cmop);
    break;
  case 1:
    cmop->cmo_settltype = 1;
    break;
  case 2:
  case 14:
    set_primary_asset(cmop, key == 2 ? 0 : 9);
    set_category(cmop, CAT_WL);
    imply_reinvestment(cmop);
    cmop->cmo_deal_with_losses = 1;
    break;
  case 3:
  case 4:
  case 5:
    cmop->cmo_gnma_tape = (char)('A' + key - 3);
    break;
  case 6:
  case 8:
  case 12:
    break;
  case 7:
    cmop->cmo_settltype = 2;
    break;
  case 9: {
    pars_exact_char(cmop, '@');
    const long date = pars_date_chk_errlevel(cmop, 0);
    cmop->cmo_deal_paid_down_date = cmop->cmo_with_historical_collat ? date : 0;
    cmop->cmo_to_ocmo_deal_paid_down_date = date;
    break;
  }
  case 10:
    set_category(cmop, CAT_MBSPOOL);
    cmop->cmo_is_mbspool = 1;
    cmop->cmo_saved_for_generic_pool_nmonth_known_cf = 999;
    cmop->cmo_use_vindex0 = 1;
    if (cmop->cmo_mode == 0 || cmop->cmo_mode == 5)
      cm_fatalf(cmop, "POOL_MBS requires calling OCMO_DEAL in seasoned mode ");
    if (cmop->cmo_use_hist)
      cm_fatalf(cmop, "POOL_MBS requires OCMOMISC field ocmomisc_use_hist not to be set");
    if (cmop->cmo_dskio_include_collat == 0)
      cm_fatalf(cmop, "POOL_MBS requires OCMOMISC field ocmomisc_make_collat_tranche != OCMOCOLLAT_NONE");
    if (cmop->cmo_use_duebill)
      cm_fatalf(cmop, "POOL_MBS requires OCMOMISC field ocmomisc_use_due_bill = OCMODUEBILL_0DELAY, the default");
    break;
  case 11:
    set_category(cmop, CAT_SWAP);
    as_swap(cmop);
    break;
  case 13:
    // Deals below trading accuracy are refused or marked by the caller's rule.
    cm_not_yet(cmop, "PORTFOLIO level deals");
  case 15: {
    set_category(cmop, CAT_WL);
    imply_reinvestment(cmop);
    cmop->cmo_deal_with_losses = 1;
    pars_maybe_char(cmop, '_');
    const int i = pars_ith_name_from_list2(cmop, cmo_assetkey_list + 1, 30, 1, 1, -1);
    const int asset = i + 1;
    int &first = cmop->cmo_vasset_types[0];
    if (cm_checking(cmop, 1) && first != -1 && first != asset)
      cm_checkf(cmop, 1, "ASSET_BACKED_%s already set as asset type %s", cmo_assetkey_list[asset],
                cmo_assetkey_list[first]);
    first = asset;
    if (asset == 20 && cmop->cmo_deal_category == CAT_WL)
      cmop->cmo_settings_credit_support_reporting = 1;
    break;
  }
  case 16:
    cmop->cmo_real_collat_in_cdi = cmop->cmo_altercollatp && cmop->cmo_altercollatp->altc_ignore_real_collat ? 0 : 1;
    break;
  case 17:
  case 19:
    pars_longint(cmop);
    break;
  case 18:
    cm_test_deal_incompatible_with_old_subs(cmop);
    break;
  case 20:
    set_category(cmop, CAT_DEBENTURE);
    as_swap(cmop);
    break;
  case 21:
    pars_country_code(cmop);
    break;
  case 22:
    cmop->cmo_deal_restriction = 0;
    cmop->cmo_deal_restricted_05 = 1;
    break;
  case 23:
    cmop->cmo_deal_restriction = 1;
    break;
  case 24:
    cm_not_yet(cmop, "CONTRIBUTED_CF");
  case 25:
    cm_pars_asset_types(cmop);
    break;
  case 26:
    set_category(cmop, CAT_COVERED_BOND);
    cmop->cmo_deal_with_losses = 1;
    break;
  case 27:
  case 28:
  case 29:
    cmop->cmo_deal_agency_type = (char)(key - 26);
    break;
  case 30:
  case 31:
  case 32:
    set_category(cmop, key == 30 ? CAT_AGENCY_CREDIT_INSURANCE : key == 31 ? CAT_AGENCY_REPERFORMING : CAT_AGENCY_CREDIT);
    cmop->cmo_deal_with_losses = 1;
    break;
  default:
    cm_fatalf(cmop, "Invalid key on 1st line");
  }
}

void pars_trailing_key(CMO *cmop, int key) {
  switch (key) {
  case 0:
    cm_test_deal_incompatible_with_old_subs(cmop);
    break;
  case 1:
    pars_first_key(cmop, 22);
    skip_past_end_of_tkn(cmop);
    break;
  case 2:
  case 5:
    pars_first_key(cmop, 23);
    if (key == 2)
      skip_past_end_of_tkn(cmop);
    break;
  case 3:
    pars_longint(cmop);
    break;
  case 4:
    pars_country_code(cmop);
    break;
  case 6:
    cm_pars_asset_types(cmop);
    break;
  default:
    cmop->cmo_deal_agency_type = (char)(key - 6);
    break;
  }
}

char *skip_blanks(char *p) {
  while (cm_lex_blank((unsigned char)*p))
    p++;
  return p;
}

void pars_first_line(CMO *cmop, const char *deal_name) {
  CMO *mom = cmop->cmo_where_is_mommy;
  CMO *scf = cmop->cmo_poolscf_parent_cmop;
  if (!mom || (scf && !scf->cmo_where_is_mommy))
    cmop->cmo_ignore_info_only_cdu_as_latest_cdu = 1;
  cm_rdrec_v3(cmop, 1, 3, nullptr);
  pars_exact_char(cmop, '!');
  char *name = skip_blanks(cmop->cmo_pars_tknp);
  if (!*name)
    cm_fatalf(cmop, "First record of CDI must be of form: ! dealname.CDI  [PRIVATE] [FHLMC]");
  cmop->cmo_pars_tknp = name;
  cmop->cmo_settltype = 0;
  if (strncmp(name, "FHL", 3) == 0) {
    const char *r = name + 3;
    if (strlen(r) >= 4 && r[3] == '.')
      cmop->cmo_settltype = 1;
    else if (strlen(r) >= 5 && r[4] == '.')
      cmop->cmo_settltype = (r[0] == 'G' || r[1] == 'G') ? 3 : 2;
  }
  skip_past_end_of_tkn(cmop);
  cm_drop(cmop, cmop->cmo_vasset_types);
  cmop->cmo_vasset_types = (int *)orvelsys_sizemalloc_exact(sizeof(int), &cmop->cmo_orvelsys, nullptr);
  cmop->cmo_vasset_types[0] = -1;
  cmop->cmo_nasset_types = 1;

  while (pars_data_remains(cmop)) {
    const int key = pars_ith_name_from_list2(cmop, firstkey_list, 33, 0, 0, -1);
    if (key < 0)
      cm_fatalf(cmop, "Not a valid keyword: %.200s ", cmop->cmo_pars_tknp);
    pars_first_key(cmop, key);
  }
  if (cmop->cmo_deal_category == -1)
    cmop->cmo_deal_category = CAT_AGENCY;
  if (mom && mom->cmo_deal_category == CAT_BOND)
    cm_fatalf(cmop, "Invalid child deal %.200s used in parent deal %.200s. May not use BDC deal as collateral.",
          cmop->cmo_dealname, mom->cmo_dealname);
  const int cat = cmop->cmo_deal_category;
  cmop->cmo_deal_defaults_collateral_to_no_check = !(cat == CAT_AGENCY || cat == CAT_PRIVATE || cat == CAT_MBSPOOL);
  pars_maybe_char(cmop, '!');
  while (*skip_blanks(cmop->cmo_pars_tknp)) {
    const int key = pars_ith_name_from_list2(cmop, firstkey_comment_list, 10, 0, 0, -1);
    if (key < 0) {
      // Other words there are remarks.
      skip_next_name_tkn(cmop);
      continue;
    }
    pars_trailing_key(cmop, key);
  }
  if (cat == CAT_AGENCY && !cmop->cmo_deal_agency_type)
    cmop->cmo_deal_agency_type = strncmp(deal_name, "FNM", 3) == 0   ? 1
                                 : strncmp(deal_name, "FHL", 3) == 0 ? 2
                                 : strncmp(deal_name, "GNM", 3) == 0 ? 3
                                                                     : 0;
  if (cat != CAT_AGENCY && cmop->cmo_deal_agency_type)
    cm_fatalf(cmop, "AGENCY_xxx keyword can only be used on agency deals");
  if (mom && cm_checking(cmop, 10)) {
    CMO *top = cmop->cmo_where_is_matriarch;
    const char *mine = cmop->cmo_compatible_cmover;
    const char *theirs = top ? top->cmo_compatible_cmover : nullptr;
    const bool top_cdo = top && (top->cmo_vasset_types && (top->cmo_vasset_types[0] == 20 || top->cmo_vasset_types[0] == 19)) &&
                         top->cmo_deal_category == CAT_WL;
    if (mine && (!theirs || orvelsys_version_cmp(mine, theirs) > 0) && !top_cdo &&
        orvelsys_version_cmp(mine, "3.5c") >= 0)
      cm_checkf(cmop, 10, "Child CDI (%s) has #CMOVER_%s, please set parent CDI (%s) to #CMOVER_%s or higher",
                cmop->cmo_dealname, mine, top ? top->cmo_dealname : "", mine);
  }
}

void setup_before_body(CMO *cmop, const char *deal_name) {
  int *assets = cmop->cmo_vasset_types;
  if (assets[0] == -1)
    assets[0] = 0;
  for (int i = 0; i < cmop->cmo_nasset_types; i++)
    if (assets[i] == 3)
      cmop->cmo_deal_requires_parsetime_cf_run = 2;
  if (cmop->cmo_assoc_ocmop)
    cmop->cmo_assoc_ocmop->ocmo_assetback_type = assets[0];
  const bool wl = cmop->cmo_deal_category == CAT_WL;
  cmop->cmo_settings_cdu_use_asof_date = 0;
  if ((assets[0] == 20 || assets[0] == 19) && wl) {
    cmop->cmo_settings_cdu_use_asof_date = 1;
    cmop->cmo_child_deal_has_independent_groups = 1;
  }
  if (cmop->cmo_deal_with_losses) {
    CMO *top = cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
    top->cmo_deal_need_optimal_int = 1;
    cmop->cmo_deal_may_have_prepaypenalty = 1;
  }
  cmo_imalloc_vects(cmop);
  cm_setup_group(cmop, 0);
  const char *issuer = cmop->cmo_settltype != 0               ? "FREDDIE MAC"
                       : strncmp(deal_name, "FNM", 3) == 0 ? "FANNIE MAE"
                       : strncmp(deal_name, "GNM", 3) == 0 ? "GINNIE MAE"
                                                           : deal_name;
  if (cmop->cmo_deal_category == CAT_AGENCY) {
    if (cmop->cmo_deal_agency_type == 2)
      issuer = "FREDDIE MAC";
    else if (cmop->cmo_deal_agency_type == 3)
      issuer = "GINNIE MAE";
    else if (cmop->cmo_deal_agency_type == 1)
      issuer = "FANNIE MAE";
  }
  cm_set_deal_entity_legacy_current_value(cmop, 0, 13, issuer);
  cmop->cmo_default_balloon_sched = cmop->cmo_deal_category == CAT_AGENCY ? 4 : 3;
  if (cmop->cmo_is_mbspool)
    cmop->cmo_use_vindex0 = 1;
  else if (cmop->cmo_dskio_make_all_collat_tranches)
    cm_fatalf(cmop, "Making all collat tranches is only valid in POOL_MBS mode");
  cmop->cmo_ith_cdu_block = 0;
  TRANCHE *blank = (TRANCHE *)orvelsys_sizemalloc_exact(sizeof(TRANCHE), &cmop->cmo_orvelsys, nullptr);
  TRANCHE **tail = &cmop->cmo_tranches;
  while (*tail)
    tail = &(*tail)->t_next;
  *tail = blank;
  cmop->cmo_intercept_SOFR_NYF = 1;
  if (cmop->cmo_alterusep && cmop->cmo_alterusep->altu_predefined_vars)
    cm_not_yet(cmop, "predefined variables");
  if (!cmop->cmo_where_is_mommy && cmop->cmo_make_full_index_name_list)
    cm_define_step(cmop, CM_DEFINE_INDEXES_LIST);
  if (!cmop->cmo_where_is_mommy && cmop->cmo_abssum_idl_qa_mode)
    cm_not_yet(cmop, "ABS summary dictionaries");
  cmop->cmo_tranche_dist_provided = 0;
  cmop->cmo_tranche_dist_provided_for_latest_cdu = 0;
}

}  // namespace

void cm_test_deal_incompatible_with_old_subs(CMO *cmop) {
  char version[21];
  pars_name_expand(cmop, version, ' ', 1, 20, " incorrect #CMOVER_ in deal's 1st line");
  char *&kept = cmop->cmo_compatible_cmover;
  if (!kept || orvelsys_version_cmp(kept, version) < 0) {
    cm_drop(cmop, kept);
    kept = orvelsys_cpymalloc(version, &cmop->cmo_orvelsys, nullptr);
  }
  if (orvelsys_version_cmp(LIBRARY_VERSION, version) >= 0)
    return;
  if (cmop->cmo_where_is_mommy) {
    CMO *top = cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
    cm_fatalf(cmop,
          "#CMOVER: For deal %.200s child deal %.200s is incompatible with your version of the Orvel Tessaline.  You "
          "are using version %s.  Child deal %.200s requires version %s or later",
          top->cmo_dealname, cmop->cmo_dealname, LIBRARY_VERSION, cmop->cmo_dealname, version);
  }
  cm_fatalf(cmop,
        "#CMOVER: Deal %.200s is incompatible with your version of the Orvel Tessaline. You are using version %s.  "
        "The deal requires version %s or later",
        cmop->cmo_dealname, LIBRARY_VERSION, version);
}

void cm_pars_asset_types(CMO *cmop) {
  set_category(cmop, CAT_WL);
  imply_reinvestment(cmop);
  cmop->cmo_deal_with_losses = 1;
  bool first = true;
  for (;;) {
    if (!*skip_blanks(cmop->cmo_pars_tknp))
      break;
    int asset = pars_maybe_word(cmop, "WHOLE_LOAN") ? 0 : pars_ith_name_from_list2(cmop, cmo_assetkey_list, 31, 0, 1, -1);
    if (asset < 0)
      cm_fatalf(cmop, "Not a valid ASSET_TYPE: %.200s ", cmop->cmo_pars_tknp);
    if (first) {
      int &primary = cmop->cmo_vasset_types[0];
      if (cm_checking(cmop, 1) && primary != -1 && primary != asset)
        cm_checkf(cmop, 1, "First explicit ASSET_TYPE in the list should be %s ( should match primary ASSET_BACKED type) ",
                  primary == 0 ? "WHOLE_LOAN" : cmo_assetkey_list[primary]);
      primary = asset;
      first = false;
    } else {
      const int n = cmop->cmo_nasset_types;
      int *v = (int *)orvelsys_sizemalloc_exact((int64_t)(n + 1) * (int64_t)sizeof(int), &cmop->cmo_orvelsys, nullptr);
      memcpy(v, cmop->cmo_vasset_types, (size_t)n * sizeof(int));
      v[n] = asset;
      cm_drop(cmop, cmop->cmo_vasset_types);
      cmop->cmo_vasset_types = v;
      cmop->cmo_nasset_types = n + 1;
    }
    if (!pars_maybe_char(cmop, ','))
      break;
  }
}

/* ---- after the body ---- */

namespace {

constexpr double kNoMiscValue = -1e20;

CMO *matriarch(CMO *cmop) {
  CMO *top = cm_thread_get_matriarch_cmop(cmop);
  if (!top)
    top = cmop->cmo_where_is_matriarch;
  return top ? top : cmop;
}

// Recent(T): a deal file without a control number settled after the dates
// the checks began with, or one with a control number created after T.
bool recent(CMO *cmop, long t) {
  if (!cmop->cmo_xinfo.xi_cdi_ctrlno)
    return cmop->cmo_deal_settle_date > (cmop->cmo_cdi_is_encrypted ? 20000430 : 19980430);
  return cmop->cmo_cdi_create_date > t;
}

const char *entity(CMO *cmop, int type) { return cm_get_deal_entity_legacy_current_value(cmop, 0, type, 99999999); }

void check_cn(CMO *cmop, const char *what, const char *value) {
  if (cmop->cmo_settings_lang_use != 1)
    return;
  if (!value || strlen(value) <= 14 || strncmp(value, "{#DCL}{LANG_CN}", 15) != 0)
    cm_checkf(cmop, 12, "%s line missing CN language portion", what);
}

bool contains(const char *text, const char *part) { return text && strstr(text, part); }

// The deal file's content, at checking level 12.
void content_checks(CMO *cmop) {
  const int cat = cmop->cmo_deal_category;
  const char *country = cmop->cmo_deal_country_code;
  const bool chn = country && strcmp(country, "CHN") == 0;
  CMO__GROUP *g0 = cmop->cmo_vgroupp && cmop->cmo_max_groupno >= 0 ? cmop->cmo_vgroupp[0] : nullptr;
  if (!entity(cmop, 0) && recent(cmop, 19990101))
    cm_checkf(cmop, 12, "%s", "CDI missing FULL_DEALNAME line");
  if (cmop->cmo_cdi_revised_date > today_yyyymmdd(0))
    cm_checkf(cmop, 12, "%s", "CDI Revised date is in the future");
  if (recent(cmop, 20070312) && cat != CAT_AGENCY && cat != CAT_DEBENTURE &&
      (cmop->cmo_cashflow_reinv_flag == 0 || cmop->cmo_cashflow_reinv_flag == 2))
    cm_checkf(cmop, 12, "%s", "CDI requires DEFINE SETTINGS CASHFLOW_REINVESTMENT_ALLOWED YES|NO");
  if (chn) {
    if (!g0 || !g0->group_collat_type_str)
      cm_checkf(cmop, 12, "%s", "CDI missing COLLAT_TYPE line");
    static const struct {
      int type;
      const char *word;
    } named[] = {{0, "FULL_DEALNAME"}, {1, "TRUSTEE_DEAL"}, {4, "SERVICER_MASTER"}, {12, "DEALER"}};
    for (const auto &n : named) {
      const char *v = entity(cmop, n.type);
      if (!v)
        cm_checkf(cmop, 12, "CDI missing %s line", n.word);
      else
        check_cn(cmop, n.word, v);
    }
    const char *issuer = entity(cmop, 13);
    if (!issuer || (cmop->cmo_dealname && strcmp(issuer, cmop->cmo_dealname) == 0))
      cm_checkf(cmop, 12, "%s", "CDI missing ISSUER line");
    else
      check_cn(cmop, "ISSUER", issuer);
    if (cmop->cmo_deal_portfolio_str)
      check_cn(cmop, "PORTFOLIO_STRING", cmop->cmo_deal_portfolio_str);
    if (cmop->cmo_deal_modeling_notes_str)
      check_cn(cmop, "MODELING_NOTES", cmop->cmo_deal_modeling_notes_str);
  }
  if (!cmop->cmo_where_is_mommy && country)
    cm_not_yet(cmop, "dictionary checks");
  if (cmop->cmo_prepayscript_required && !cmop->cmo_prepayscriptp)
    cm_checkf(cmop, 12, "%s", "CDI requires definition of PRIMARY PREPAY SCRIPT");
  if ((cat == CAT_WL || cat == CAT_MBSPOOL || cat == CAT_SWAP || cat == CAT_BOND) && recent(cmop, 19990901) &&
      !contains(cmop->cmo_deal_portfolio_str, "RED PROSPECTUS") && !cmop->cmo_cdi_has_rating_info) {
    std::string type = g0 && g0->group_collat_type_str ? g0->group_collat_type_str : "";
    for (char &c : type)
      c = (char)toupper((unsigned char)c);
    bool unrated = false;
    for (TRANCHE *t = cmop->cmo_tranches; t && !unrated; t = t->t_next)
      unrated = !t->t_typename || (!strstr(t->t_typename, "_PP") && !strstr(t->t_typename, "_NO"));
    if (type.find("AGENCY MULTIFAMILY") == std::string::npos && unrated)
      cm_checkf(cmop, 12, "%s", "CDI missing Rating info");
  }
}

// Tranches that should carry a CUSIP, at checking level 12.
void cusip_checks(CMO *cmop) {
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next) {
    if (t->t_cusip[0] || t->t_no_cusip_ok || !(t->t_origbal > 1.0))
      continue;
    const char *name = t->t_name[0] == '@' ? cm_longname(t->t_name) : t->t_name;
    const char *type = t->t_typename ? t->t_typename : "";
    if (t->t_real && !t->t_is_funding_from && !contains(type, "FND_") && !contains(type, "_FND") &&
        !contains(type, "_NO") && !contains(type, "_FEE"))
      cm_checkf(cmop, 12,
                "Real tranche \"%s\" (%s) missing CUSIP. If should have no CUSIP, put NO_CUSIP_OK at tranche "
                "declaration line",
                name, type);
    if (t->t_pseudo_type == 9 && t->t_is_modeling != 3 && !contains(type, "MODELING"))
      cm_checkf(cmop, 12,
                "Exchange tranche \"%s\" (%s) missing CUSIP. If should have no CUSIP, put NO_CUSIP_OK at tranche "
                "declaration line",
                name, type);
  }
}

CMINDEX *index_or_extended(CMO *cmop, int i) {
  if (i < 0)
    return nullptr;
  const CMOENV *envp = cmop->cmo_cmoenvp;
  if (i > cmop->cmo_max_n_index_info && envp && envp->cmoenv_max_n_index_name > cmop->cmo_max_n_index_info)
    cm_fill_deal_extended_index_info(cmop);
  return cmop->cmo_vindex_info && i <= cmop->cmo_max_n_index_info ? cmop->cmo_vindex_info[i] : nullptr;
}

// Whether the deal's floaters start from initial indices, and the first
// coupon determination dates of its blocks and indices.
void initial_index_decision(CMO *cmop) {
  CMO *top = matriarch(cmop);
  if ((top->cmo_matriarch_at_pricing || !top->cmo_cdu_active) && !cmop->cmo_is_mbspool &&
      !cmop->cmo_with_historical_collat)
    cmop->cmo_use_initial_index = 1;
  else if (modiff_yyyymmdd(cmop->cmo_latest_cdu_date, cmop->cmo_deal_clock_info.dci_bond_first_paydate) <= 12)
    cmop->cmo_use_initial_index = 2;
  if (!cmop->cmo_use_initial_index)
    return;
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    const int pt = b->pb_pseudo_type;
    if (b->pb_creation_date || !(pt == 0 || pt == 1 || pt == 9 || pt == 12))
      continue;
    if (!cmop->cmo_bond_first_coupon_determ_date || b->pb_dated < cmop->cmo_bond_first_coupon_determ_date)
      cmop->cmo_bond_first_coupon_determ_date = b->pb_dated;
    const long first = b->pb_cdi_stages.pbs_firstpay;
    const long determ = first / 100 == b->pb_dated / 100 ? addmo_yyyymmdd(first, -1) : b->pb_dated;
    for (int k = 0; k < b->pb_n_index_deps && b->pb_v_index_deps; k++) {
      CMINDEX *cmip = index_or_extended(cmop, b->pb_v_index_deps[k]);
      if (cmip && (!cmip->cmi_bond_first_coupon_determ_date || determ < cmip->cmi_bond_first_coupon_determ_date))
        cmip->cmi_bond_first_coupon_determ_date = determ;
    }
  }
  if (cmop->cmo_use_initial_index != 1)
    return;
  if (cmop->cmo_where_is_mommy) {
    cmop->cmo_startindexper = cm_deal_paydate_to_curper(cmop, cm_curper_to_deal_paydate(top, top->cmo_startindexper));
  } else {
    cmop->cmo_startindexper = 2;
    if (cmop->cmo_max_floaters_intdelay > 0)
      cmop->cmo_startindexper -= cmop->cmo_max_floaters_intdelay / 30;
  }
}

bool has_miscvals(CMO *cmop) {
  for (EXPENSE *e = cmop->cmo_expense_list; e; e = e->exp_next)
    if (e->exp_miscval_list)
      return true;
  for (OPTREDEEM *o = cmop->cmo_cmoptredeems ? &cmop->cmo_cmoptredeems->cmoptr_optredeem : nullptr; o;
       o = o->optr_next)
    if (o->optr_miscval_list)
      return true;
  return false;
}

// Misc values as of the deal's issue: evaluated at the pay date of period 0.
// A deal without them needs no pay date (nor a clock).
void miscvals_at_issue(CMO *cmop) {
  if (!has_miscvals(cmop) && !cmop->cmo_v_tolerancep[11])
    return;
  struct KeepDates {
    CMO *c;
    long start, cur;
    ~KeepDates() {
      c->cmo_start_paydate = start;
      c->cmo_cur_paydate = cur;
    }
  } keep{cmop, cmop->cmo_start_paydate, cmop->cmo_cur_paydate};
  cmop->cmo_start_paydate = cmop->cmo_cur_paydate = cm_curper_to_deal_paydate(cmop, 0);
  cm_update_miscvals(cmop, 1);
  if (CMO_TOLERANCE *tol = cmop->cmo_v_tolerancep[11])
    tol->tol_val_at_issue = cm_tolerance_val(cmop, tol, 0);
}

void after_body(CMO *cmop) {
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
    if (b->pb_coupon_index_initvalp)
      cm_calc_param_pb_coupon_index_initvalp(cmop, b);
  if (cmop->cmo_collat_cf_suspend_forecast & 1)
    cm_not_yet(cmop, "collateral cash-flow suspension");
  if (cm_checking(cmop, 10))
    cm_QA_miscvar_accounts(cmop, 10);
  if (cm_checking(cmop, 1)) {
    bool real = false;
    for (PAYBLOCK *b = cmop->cmo_blocks; b && !real; b = b->pb_next)
      real = b->pb_real != 0;
    if (!real)
      cm_checkf(cmop, 1, "%s", "CDI must have at least one real block");
  }
  if (cm_checking(cmop, 12))
    content_checks(cmop);
  if (cmop->cmo_classes)
    cm_not_yet(cmop, "CLASS");
  if (!cmop->cmo_payrules)
    cmop->cmo_deal_has_feature |= 0x20;
  else
    cmop->cmo_deal_has_feature &= ~(uint64_t)0x20;
  for (int g = 0; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno; g++) {
    BVINFO *bvi = cmop->cmo_vgroupp[g] ? cmop->cmo_vgroupp[g]->group_bvip : nullptr;
    if (!bvi)
      continue;
    if (bvi->bvi_pvn + bvi->bvi_pvf + bvi->bvi_ctoc + bvi->bvi_bvcap + bvi->bvi_dbv == 0)
      bvi->bvi_bvcap = 1;
    if (bvi->bvi_pvf_sr)
      cmop->cmo_special_redemption = 1;
  }
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next)
    t->t_actual_factor = cmop->cmo_cdu_active ? 0 : 1;
  initial_index_decision(cmop);
  if (cmop->cmo_evaluating_orig_not_bal & 1) {
    cm_calc_tranche_orig_notional_bals(cmop, 0);
    cmop->cmo_evaluating_orig_not_bal &= ~1;
  }
  if (cm_checking(cmop, 12))
    cusip_checks(cmop);
  miscvals_at_issue(cmop);
  cmo_reset_definevar_flags(cmop, 4);
  if (cmop->cmo_deal_has_feature & 0x40000)
    cm_process_stdvar_active_when(cmop);
  if (cmop->cmo_deal_has_dealstats_info & 2)
    cm_not_yet(cmop, "deal statistics");
}

}  // namespace

void cm_QA_miscvar_accounts(CMO *cmop, int errlevel) {
  const double *acc = cmop->cmo_cdu_init_accounts;
  const bool cdo = cmop->cmo_vasset_types && cmop->cmo_vasset_types[0] == 20 && cmop->cmo_deal_category == CAT_WL;
  if (acc[1] == 0 && acc[2] == 0 && !cdo)
    return;
  const double total = std::max(acc[0], 0.0), interest = std::max(acc[1], 0.0), princ = std::max(acc[2], 0.0);
  if (std::fabs(total - (interest + princ)) <= 0.05)
    return;
  if (cmop->cmo_parsing_what == 1)
    cm_checkf(cmop, errlevel, "INT account $%.2f + PRINC account $%.2f does not match TOTAL account $%.2f in CDI",
              interest, princ, total);
  else
    cm_checkf(cmop, errlevel,
              "INT account $%.2f + PRINC account $%.2f does not match TOTAL account $%.2f in (%ld) CDU", interest,
              princ, total, cmop->cmo_current_cdu_date);
}

void cm_update_one_miscval(CMO *cmop, MISCVAL *mvp, int update_asof) {
  if (!mvp->mv_expr)
    return;
  bool evaluated = false;
  double val = 0;
  auto value = [&] {
    if (!evaluated) {
      val = cm_eval_expr(cmop, mvp->mv_expr);
      evaluated = true;
    }
    return val;
  };
  if ((update_asof & 1) && mvp->mv_cdi_val == kNoMiscValue)
    mvp->mv_cdi_val = value();
  if ((update_asof & 2) && mvp->mv_base_cdu_val == kNoMiscValue)
    mvp->mv_base_cdu_val = value();
  if ((update_asof & 4) && mvp->mv_latest_cdu_val == kNoMiscValue)
    mvp->mv_latest_cdu_val = value();
}

void cm_update_miscvals(CMO *cmop, int update_asof) {
  for (EXPENSE *e = cmop->cmo_expense_list; e; e = e->exp_next)
    for (MISCVAL *mv = e->exp_miscval_list; mv; mv = mv->mv_next)
      cm_update_one_miscval(cmop, mv, update_asof);
  if (!cmop->cmo_cmoptredeems)
    return;
  for (OPTREDEEM *o = &cmop->cmo_cmoptredeems->cmoptr_optredeem; o; o = o->optr_next)
    for (MISCVAL *mv = o->optr_miscval_list; mv; mv = mv->mv_next)
      cm_update_one_miscval(cmop, mv, update_asof);
}

void cm_process_stdvar_active_when(CMO *cmop) {
  for (STANDARDVAR *sv = cmop->cmo_standardvars; sv; sv = sv->standardvar_next)
    if (sv->standardvar_active_expr)
      optimize_expr2(cmop, sv->standardvar_active_expr, nullptr, cmo_stdvar_when_optimizable_check_userfuncs,
                     cmo_eval_userfuncs);
}

void cm_pars_cdi(CMO *cmop, const char *deal_name) {
  pars_first_line(cmop, deal_name);
  setup_before_body(cmop, deal_name);
  cm_pars_cdiu_events(cmop, 0, 1);
  after_body(cmop);
}
