// Record typing: the kind of every record of a deal text, with the
// conditional keys that make the reader skip sections.
#include <cstdlib>
#include <cstring>

#include "parser/cmolex.h"
#include "payment/cmosymbl.h"

namespace {

// The environment's hash table built from the "!" keywords.
constexpr int OLD_RECTYPES_HASH_SLOT = 2;

// Kinds of the "!" keywords, in the order of the environment's list.
const int old_rectypes_retval_list[75] = {
    0,  25, 39, 47, 40, 41, 26, 27, 28, 34, 35,  36,  37,  30,  42,  43, 44, 49, 50, 45, 45, 46, 52, 51, 29,
    29, 55, 79, 59, 60, 57, 1,  2,  4,  5,  8,   9,   56,  10,  11,  11, 64, 12, 53, 13, 14, 15, 16, 17, 18,
    62, 19, 38, 61, 20, 22, 23, 24, 31, 32, 33,  48,  21,  54,  58,  63, 65, 77, 77, 105, 106, 107, 110, 120, 131};

const char *const new_rectypes_list[] = {"DELINQ_AVAIL_CODE",
                                         "TRIGGER",
                                         "COLLAT_ORIGBAL",
                                         "HEDGE",
                                         "EXPENSE",
                                         "INCLUDE",
                                         "TAXINFO",
                                         "SERVICER_ADVANCE",
                                         "PARTITION_OF",
                                         "TRUSTEE_DEAL",
                                         "TRUSTEE_INDENTURE",
                                         "TRUSTEE_OWNER",
                                         "SERVICER_SUB",
                                         "SERVICER_SPECIAL",
                                         "SERVICER_MASTER",
                                         "FULL_DEALNAME",
                                         "CHILD_HAS_INDEPENDENT_GROUP",
                                         "MODELING_NOTES",
                                         "DEAL_CURRENCY",
                                         "COLLAT_TYPE",
                                         "RATING_AGENCY",
                                         "MEGA_IS_WAVG",
                                         "PREVIOUS_SERVICER_MASTER",
                                         "PREVIOUS_SERVICER_SPECIAL",
                                         "PREVIOUS_TRUSTEE_DEAL",
                                         "MANAGER_COLLATERAL",
                                         "REINV_COLLATERAL",
                                         "REINV_END_DATE",
                                         "CDOSTATS",
                                         "EXPENSE_DISTRIBUTIONS",
                                         "IRR",
                                         "PAYMENT_RULES",
                                         "DEALSTATS",
                                         "DEAL_BUSINESS_CENTER",
                                         "ADVISOR_COLLATERAL",
                                         "CDU_START",
                                         "CDU_END",
                                         "INTERNAL_IDX_INFO",
                                         "PREVIOUS_MANAGER_COLLATERAL",
                                         "CHILD",
                                         "PRICING_DRAW_RATE",
                                         "GROUP_MISCINFO",
                                         "CREATE_PSEUDO_TRANCHES",
                                         "CURR_EXCHANGE_RATE",
                                         "MERGE_INTO_CDI",
                                         "CALC_LATEST_CDU_DATE",
                                         "STL_BENEFIT_PROGRAM",
                                         "SPECIAL_SERVICING_FEE",
                                         "MASTER_TRUST",
                                         "CDU_SUP_INFO",
                                         "BENEFIT_PROGRAM",
                                         "FINANCIAL_ADVISOR",
                                         "DEAL_SETTLEMENT_INFO",
                                         "DEALER_REFI",
                                         "DEALER_REFI_DATE",
                                         "TRANCHE_ADDLPMT_INFO",
                                         "PREVIOUS_FULL_DEALNAME",
                                         "DEAL_AMENDED_ON",
                                         "DEAL_RELATED_TO",
                                         "MAKE_WHOLE_AMT",
                                         "DEAL_ENTITY",
                                         nullptr};
const int new_rectypes_retval_list[61] = {80,  84,  103, 98,  94,  66,  67,  68,  69,  71,  72,  73,  74,  76,  75, 70,
                                          78,  83,  81,  82,  85,  86,  87,  88,  89,  90,  91,  92,  3,   93,  95, 1,
                                          3,   96,  99,  100, 101, 102, 104, 108, 109, 111, 112, 113, 114, 115, 116, 117,
                                          118, 119, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 132};

const char *const context_key_list[] = {"IFDEF", "IFNDEF", "PRICING", "CLOSING", "SKIPTO",
                                        "IFEVAL", "TAX",    "NOT_TAX", "ENDSKIP", nullptr};
enum { KEY_IFDEF, KEY_IFNDEF, KEY_PRICING, KEY_CLOSING, KEY_SKIPTO, KEY_IFEVAL, KEY_TAX, KEY_NOT_TAX, KEY_ENDSKIP };

// Continuation words of the "!" keywords that need them.
const char *const brules_rest_list[] = {"BLOCK", "PAYMENT", "RULES", nullptr};
const char *const bvinfo_rest_list[] = {"VALUE", "INFORMATION", nullptr};
const char *const bvoptions_rest_list[] = {"VALUE", "OPTIONS", nullptr};
const char *const bvreinv_rest_list[] = {"VALUE", "REINVESTMENT", "RATES", nullptr};
const char *const rfinfo_rest_list[] = {"FUND", "INFORMATION", nullptr};
const char *const init_index_rest_list[] = {"INDEX", nullptr};
const char *const recorddate_rest_list[] = {"DATE", nullptr};
const char *const excess_rest_list[] = {"INTEREST", nullptr};
const char *const cduvariance_rest_list[] = {"VARIANCE", "=", nullptr};
const char *const optredeem_rest_list[] = {"REDEMPTION", nullptr};
const char *const pricingspd_rest_list[] = {"SPEED", nullptr};
const char *const dealsize_rest_list[] = {"SIZE", nullptr};
const char *const gic_rest_list[] = {"REINVESTMENT", nullptr};
const char *const termination_rest_list[] = {"TERMINATION", nullptr};
const char *const update_rules_rest_list[] = {":", nullptr};

const char *const *rest_list_of(int kind) {
  switch (kind) {
  case 8:
    return rfinfo_rest_list;
  case 10:
    return init_index_rest_list;
  case 15:
    return recorddate_rest_list;
  case 16:
    return excess_rest_list;
  case 17:
    return cduvariance_rest_list;
  case 18:
    return optredeem_rest_list;
  case 21:
    return pricingspd_rest_list;
  case 22:
    return dealsize_rest_list;
  case 24:
    return gic_rest_list;
  case 31:
  case 32:
  case 33:
    return termination_rest_list;
  case 63:
    return update_rules_rest_list;
  default:
    return nullptr;
  }
}

char *skip_blanks(char *p) {
  while (cm_lex_blank((unsigned char)*p))
    p++;
  return p;
}

[[noreturn]] void die_line(CMO *cmop, const char *fmt) {
  char msg[200];
  snprintf(msg, sizeof msg, fmt, cmop->cmo_pars_recnum);
  cm_errdie(cmop, 0, nullptr, msg, "", "");
  abort();  // cm_errdie at level 0 never returns
}

const char MODELER_PHRASE[] = "MODELED IN THE ORVEL CMO MODELING LANGUAGE";

// A "!" record that matched nothing is a comment; one kind of comment keeps
// the modeler's words.
void note_modeler_comment(CMO *cmop, const char *p) {
  const OCMOMISC *misc = cmop->cmo_ocmomiscp;
  if (!misc || misc->ocmomisc_closing_sched_case != 4)
    return;
  const size_t n = sizeof MODELER_PHRASE - 1;
  if (strncmp(p, MODELER_PHRASE, n) != 0)
    return;
  cm_drop(cmop, cmop->cmo_modeler_initial);
  cmop->cmo_modeler_initial = orvelsys_cpymalloc(cm_pars_rawp(cmop, p + n), &cmop->cmo_orvelsys, nullptr);
}

bool has_dealer_entity(CMO *cmop) {
  return cm_get_deal_entity_legacy_current_value(cmop, 0, 12, 99999999) != nullptr;
}

}  // namespace

int cm_rectype_resolve_new(CMO *cmop) {
  const int i = pars_ith_name_from_list2(cmop, new_rectypes_list, 61, 0, 2, -1);
  return i < 0 ? CM_RECTYPE_UNKNOWN : new_rectypes_retval_list[i];
}

int cm_rectype_resolve(CMO *cmop) {
  // Text typed again after a condition starts behind blanks.
  char *p = skip_blanks(cmop->cmo_pars_tknp);
  bool exclaim = false;
  if (*p == '!') {
    if (p[1] == '0')
      return CM_RECTYPE_NONE;
    exclaim = true;
    p++;
  }
  p = skip_blanks(p);
  cmop->cmo_pars_tknp = p;
  if (*p == '!')
    return CM_RECTYPE_NONE;
  if (!exclaim && (cm_lex_digit((unsigned char)p[0]) || (p[0] && p[1] == ' ')))
    return CM_RECTYPE_UNKNOWN;
  if (!*p)
    return CM_RECTYPE_UNKNOWN;

  CMOENV *envp = cmop->cmo_cmoenvp;
  const HASH_TABLE *table = envp && envp->cmoenv_hash_tables ? envp->cmoenv_hash_tables[OLD_RECTYPES_HASH_SLOT] : nullptr;
  const int i = pars_name_from_hash(cmop, table, 0, -1);
  if (i >= 0 && i < 75) {
    const int kind = old_rectypes_retval_list[i];
    bool matched;
    if (kind == 1) {
      if (!*cmop->cmo_pars_tknp && !has_dealer_entity(cmop)) {
        // An old header line: it and the next two records say nothing.
        cm_rdrec_v3(cmop, 1, 3, nullptr);
        cm_rdrec_v3(cmop, 1, 3, nullptr);
        return CM_RECTYPE_NONE;
      }
      matched = cm_pars_pattern_matches(cmop, brules_rest_list);
    } else if (kind == 5) {
      if (cm_pars_pattern_matches(cmop, bvinfo_rest_list))
        return 5;
      if (cm_pars_pattern_matches(cmop, bvoptions_rest_list))
        return 6;
      if (cm_pars_pattern_matches(cmop, bvreinv_rest_list))
        return 7;
      matched = false;
    } else if (const char *const *rest = rest_list_of(kind)) {
      matched = cm_pars_pattern_matches(cmop, rest);
    } else {
      matched = true;
    }
    if (matched)
      return kind;
    cmop->cmo_pars_tknp = p;
  }

  int skip = 0;
  if (cm_have_context_sens_key(cmop, &skip))
    return skip ? CM_RECTYPE_COND_FALSE : CM_RECTYPE_COND_TRUE;
  if (!exclaim)
    return cm_rectype_resolve_new(cmop);
  note_modeler_comment(cmop, p);
  return CM_RECTYPE_NONE;
}

int cm_rectype(CMO *cmop) {
  // A condition that holds, or a skipped section that stopped at a "!"
  // record, leaves text to type again: a loop, however long the chain.
  for (;;) {
    int kind = cm_rectype_resolve(cmop);
    if (kind == 58)
      die_line(cmop, "COLLAT_CONTEXSEN can only be used in collat section. If a comment, start the record with ! Line %d");
    if (kind == CM_RECTYPE_UNKNOWN) {
      cmop->cmo_pars_tknp = skip_blanks(cmop->cmo_pars_tknp);
      if (!*cmop->cmo_pars_tknp)
        return CM_RECTYPE_EMPTY;
      die_line(cmop, "Unknown CDI/CDU record. If a comment, start the record with ! Line %d");
    }
    if (kind == CM_RECTYPE_COND_FALSE && cm_skip_contexsen_section(cmop) == 1)
      return CM_RECTYPE_NONE;
    if (kind != CM_RECTYPE_COND_FALSE && kind != CM_RECTYPE_COND_TRUE)
      return kind;
    if (!*skip_blanks(cmop->cmo_pars_tknp))
      return CM_RECTYPE_NONE;
  }
}

int cm_test_rectype(CMO *cmop) {
  char *keep = cmop->cmo_pars_tknp;
  const int kind = cm_rectype_resolve(cmop);
  cmop->cmo_pars_tknp = keep;
  return kind;
}

int cmo_test_end_of_collat(CMO *cmop, int rectype) {
  if (rectype == CM_RECTYPE_UNKNOWN)
    rectype = cm_test_rectype(cmop);
  switch (rectype) {
  case CM_RECTYPE_UNKNOWN:
  case CM_RECTYPE_NONE:
  case 9:
  case 19:
  case 20:
  case 58:
    return 0;
  default:
    return 1;
  }
}

int cm_have_context_sens_key(CMO *cmop, int *loc_skip_ahead_to_exclaim_rec) {
  *loc_skip_ahead_to_exclaim_rec = 0;
  char *p = skip_blanks(cmop->cmo_pars_tknp);
  cmop->cmo_pars_tknp = p;
  if (cmop->cmo_skipto_label) {
    // Inside a SKIPTO range only its ENDSKIP counts.
    if (*p != 'E' || strncmp(p, "ENDSKIP", 7) != 0)
      return 0;
    cmop->cmo_pars_tknp = p + 7;
    char *label = pars_string2(cmop, '"');
    if (strcmp(label, cmop->cmo_skipto_label) == 0)
      cm_drop(cmop, cmop->cmo_skipto_label);
    cm_drop(cmop, label);
    return 1;
  }
  if (!*p || !strchr("CEINPST", *p))
    return 0;
  const int key = pars_ith_name_from_list2(cmop, context_key_list, 9, 0, 2, -1);
  if (key < 0)
    return 0;
  int skip = 0;
  bool qa = true;
  switch (key) {
  case KEY_IFDEF:
  case KEY_IFNDEF: {
    char *name = skip_blanks(cmop->cmo_pars_tknp);
    cmop->cmo_pars_tknp = name;
    const bool known = cm_pars_varname2(cmop, 0, 0, 1) >= 0;
    if (!known && cmop->cmo_pars_tknp == name)
      skip_next_name_tkn(cmop);
    skip = (key == KEY_IFDEF) != known;
    break;
  }
  case KEY_PRICING:
    skip = cmop->cmo_mode != 0;
    break;
  case KEY_CLOSING:
    skip = cmop->cmo_mode == 0;
    break;
  case KEY_SKIPTO: {
    char *label = pars_string2(cmop, '"');
    cm_drop(cmop, cmop->cmo_skipto_label);
    cmop->cmo_skipto_label = label;
    if (cmop->cmo_pars_cdu_two_in_one == 1 && strlen(label) > 10 && strncmp(label, "CDU_START_", 10) == 0)
      cmop->cmo_pars_cdu_two_in_one = 2;
    skip = 1;
    qa = false;
    break;
  }
  case KEY_IFEVAL: {
    const double v = cm_pars_eval_free_expr(cmop);
    cm_pars_end_expr(cmop);
    // Truncated toward zero the value is 0; a value past every integer is not.
    skip = v > -1.0 && v < 1.0;
    break;
  }
  case KEY_TAX:
  case KEY_NOT_TAX: {
    const bool tax = cmop->cmo_seek_cdi_collat_assumption == 2 || cmop->cmo_seek_cdi_collat_assumption == 3;
    skip = (key == KEY_TAX) != tax;
    break;
  }
  case KEY_ENDSKIP: {
    char *label = pars_string2(cmop, '"');
    cm_drop(cmop, label);
    qa = false;
    break;
  }
  }
  *loc_skip_ahead_to_exclaim_rec = skip;
  if (qa && cmop->cmo_do_contexsen_qa)
    cm_QA_contexsen_section(cmop);
  return 1;
}

int cm_skip_contexsen_section(CMO *cmop) {
  if (!cmop->cmo_skipto_label) {
    for (;;) {
      if (cm_rdrec_v3(cmop, 1, 2, nullptr))
        return 1;
      char *p = skip_blanks(cmop->cmo_pars_tknp);
      if (*p == '!') {
        cmop->cmo_pars_tknp = p;
        return 0;
      }
    }
  }
  for (;;) {
    if (cm_rdrec_v3(cmop, 1, 2, nullptr)) {
      char msg[CMOERR_ERRBUFF_SIZE];
      snprintf(msg, sizeof msg, "SKIP label not found: %s", cmop->cmo_skipto_label);
      cm_errdie(cmop, 0, nullptr, msg, "", "");
    }
    char *p = skip_blanks(cmop->cmo_pars_tknp);
    if (*p == '!')
      p = skip_blanks(p + 1);
    cmop->cmo_pars_tknp = p;
    pars_maybe_word(cmop, "COLLAT_CONTEXSEN");
    int ignored = 0;
    cm_have_context_sens_key(cmop, &ignored);
    if (!cmop->cmo_skipto_label)
      return 1;
  }
}

void cm_QA_contexsen_section(CMO *cmop) {
  // The check replays each section through a macro of its own.
  cm_errdie(cmop, 0, nullptr, "not yet supported: macros", "", "");
}
