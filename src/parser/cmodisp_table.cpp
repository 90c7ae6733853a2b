// The section parsers of the record dispatcher, one entry per record kind.
// A unit that parses a section puts its parser in its kind's entry; an
// entry without one refuses its records as not yet supported. The entries
// of records that the dispatcher reads itself keep only their word.
//
// Who fills which entry: TRANCHE, GROUP, GROUP_MISCINFO, DEAL_CLOCK_INFO and
// the deal file's BLOCK lines come with tranches, payment blocks and groups;
// CLASS with the class tree;
// the old and update-file BLOCK records, ISSUE, SETTLEMENT, REVISED and
// TOLERANCE with block timing and updates; COLLATERAL with the collateral
// section; the payment rules with their parser.
#include "deal/cmoutil.h"
#include "parser/cmoread.h"
#include "engine/mbs.h"
#include "engine/cmogroup.h"
#include "parser/cmodefine.h"
#include "parser/cmopars_collat.h"
#include "parser/cmorule.h"
#include "parser/cmolex.h"
#include "parser/cmopars_post.h"

// DEFINE statements and the index dictionaries are reached here, and
// nowhere else.
void cm_define_step(CMO *cmop, int step) {
  CMOENV *envp = cmop->cmo_cmoenvp;
  switch (step) {
    case CM_DEFINE_STATEMENT:
      cm_pars_define(cmop);
      return;
    case CM_DEFINE_INDEXES_LIST:
      // Loaded once for the environment; every top deal adds its names.
      if (!envp->cmoenv_idl_indexes_names_list)
        cm_pars_indexes_idl_file_TS(envp, cmop);
      if (envp->cmoenv_idl_indexes_names_list)
        cm_add_indexes_idl_to_index_name_list(cmop, 0);
      return;
    case CM_DEFINE_PORTFOLIO_STR:
      if (!cmop->cmo_deal_portfolio_str_decode)
        cmop->cmo_deal_portfolio_str_decode = cm_dealportstr_decode(cmop, cmop->cmo_deal_portfolio_str);
      return;
  }
}

static int deal_related_to(CMO *cmop, int, int) {
  cm_pars_deal_related(cmop, 0, &cmop->cmo_v_related_deals, &cmop->cmo_n_related_deals);
  return CM_DISP_NEXT;
}

static int define_statement(CMO *cmop, int, int) {
  cm_define_step(cmop, CM_DEFINE_STATEMENT);
  return CM_DISP_NEXT;
}

static int group_declaration(CMO *cmop, int, int) {
  pars_group_declaration(cmop);
  return CM_DISP_NEXT;
}

static int group_miscinfo(CMO *cmop, int, int) {
  pars_group_basic_info(cmop, nullptr);
  return CM_DISP_NEXT;
}

static int pass_thru_rate(CMO *cmop, int, int) {
  cm_pars_passthru(cmop);
  return CM_DISP_NEXT;
}

static int class_record(CMO *cmop, int, int) {
  pars_class(cmop, nullptr, 0, nullptr, 0, nullptr);
  return CM_DISP_NEXT;
}

static int deal_clock_info(CMO *cmop, int, int) {
  cmo_pars_deal_clock_info(cmop, 0, 0);
  return CM_DISP_NEXT;
}

// The old BLOCK record of a deal file, or a block's section of an update
// file; an update-file section that was skipped does not count.
static int block_record(CMO *cmop, int, int ith_cdu_block) {
  if (ith_cdu_block > 0) {
    if (cm_cdu_pars_block(cmop, ith_cdu_block) >= 0)
      cmop->cmo_ith_cdu_block++;
  } else {
    cm_pars_block(cmop);
  }
  return CM_DISP_SAME;
}

static int settlement(CMO *cmop, int, int) {
  cmo_pars_settl(cmop, 0);
  return CM_DISP_NEXT;
}

static int deal_settlement_info(CMO *cmop, int, int) {
  cmo_pars_settl(cmop, 1);
  return CM_DISP_NEXT;
}

static int issue(CMO *cmop, int, int) {
  cm_pars_issue_date(cmop);
  return CM_DISP_NEXT;
}

static int revised(CMO *cmop, int, int) {
  cm_pars_revised(cmop);
  return CM_DISP_NEXT;
}

static int deal_currency(CMO *cmop, int, int) {
  cm_pars_deal_currency(cmop);
  return CM_DISP_NEXT;
}

// Rates of an update older than the settlement update, or of a simulated
// paid-down update, are passed over.
static int curr_exchange_rate(CMO *cmop, int, int) {
  if (cmop->cmo_current_cdu_date >= cmop->cmo_saved_settle_cdu_date && !cmop->cmo_simulated_paiddown_cdu)
    cm_pars_curr_exchange_rate(cmop);
  return CM_DISP_NEXT;
}

static int tolerance(CMO *cmop, int, int) {
  cm_pars_tolerance(cmop);
  return CM_DISP_NEXT;
}

static int cdu_variance(CMO *cmop, int, int) {
  cm_pars_cdu_variance(cmop);
  return CM_DISP_NEXT;
}

static int collars(CMO *cmop, int, int) {
  cm_pars_collars(cmop);
  return CM_DISP_NEXT;
}

CM_SECTION_PARSER cm_section_parsers[CM_N_RECTYPES] = {
    /*   0 */ {"BLOCK", block_record},
    /*   1 */ {"CMO BLOCK PAYMENT RULES", cm_pars_main_payrule_section},
    /*   2 */ {"TRANCHE", cm_disp_tranche},
    /*   3 */ {"DEALSTATS", nullptr},
    /*   4 */ {"EXPENSES", nullptr},
    /*   5 */ {"BOND VALUE INFORMATION", nullptr},
    /*   6 */ {"BOND VALUE OPTIONS", nullptr},
    /*   7 */ {"BOND VALUE REINVESTMENT RATES", nullptr},
    /*   8 */ {"RESERVE FUND INFORMATION", nullptr},
    /*   9 */ {"SCHEDULE", nullptr},
    /*  10 */ {"INITIAL INDEX", nullptr},
    /*  11 */ {"COLLATERAL", cm_collat_section_entry},
    /*  12 */ {"SETTLEMENT", settlement},
    /*  13 */ {"MISCVARS", nullptr},
    /*  14 */ {"UPSIZE", nullptr},
    /*  15 */ {"RECORD DATE", nullptr},
    /*  16 */ {"EXCESS INTEREST", nullptr},
    /*  17 */ {"CDU VARIANCE", cdu_variance},
    /*  18 */ {"OPTIONAL REDEMPTION", nullptr},
    /*  19 */ {"CPR", nullptr},
    /*  20 */ {"STATE", nullptr},
    /*  21 */ {"PRICING SPEED", nullptr},
    /*  22 */ {"DEAL SIZE", nullptr},
    /*  23 */ {"CROSSOVER", nullptr},
    /*  24 */ {"CASHFLOW REINVESTMENT", nullptr},
    /*  25 */ {"INTEREST_SHORTFALL", nullptr},
    /*  26 */ {"ISSUER", nullptr},
    /*  27 */ {"DEALER", nullptr},
    /*  28 */ {"REVISED", revised},
    /*  29 */ {"FLASH", nullptr},
    /*  30 */ {"DELINQUENCY_LOSS", nullptr},
    /*  31 */ {"SPECIAL_HAZARD TERMINATION", nullptr},
    /*  32 */ {"BANKRUPTCY TERMINATION", nullptr},
    /*  33 */ {"FRAUD TERMINATION", nullptr},
    /*  34 */ {"RESERVE_FUND", nullptr},
    /*  35 */ {"LETTER_OF_CREDIT", nullptr},
    /*  36 */ {"FINANCIAL_GUARANTY", nullptr},
    /*  37 */ {"SHIFTING_INTEREST", nullptr},
    /*  38 */ {"HISTORICAL_PREPAYMENT", nullptr},
    /*  39 */ {"PASS_THRU_RATE", pass_thru_rate},
    /*  40 */ {"MASTER_SERVICE_FEE", nullptr},
    /*  41 */ {"TRUSTEE_FEE", nullptr},
    /*  42 */ {"TRANCHE_DISTRIBUTIONS", nullptr},
    /*  43 */ {"COLLATERAL_DISTRIBUTIONS", nullptr},
    /*  44 */ {"CREDIT_DISTRIBUTIONS", nullptr},
    /*  45 */ {"TOLERANCE", tolerance},
    /*  46 */ {"CLASS", class_record},
    /*  47 */ {"CREDIT_SUPPORT_BASIS", nullptr},
    /*  48 */ {"TAX_INDEX", nullptr},
    /*  49 */ {"DEFINE", define_statement},
    /*  50 */ {"COLLAT_GROUPS", nullptr},
    /*  51 */ {"GROUP", group_declaration},
    /*  52 */ {"GRP_LOANSTAT", nullptr},
    /*  53 */ {"COLLARS", collars},
    /*  54 */ {"ABS_SUMMARY_INFO", nullptr},
    /*  55 */ {"DEAL_USERSTR", nullptr},
    /*  56 */ {"GENERATE_SCHEDULE", nullptr},
    /*  57 */ {"DEAL_CLOCK_INFO", deal_clock_info},
    /*  58 */ {"COLLAT_CONTEXSEN", nullptr},
    /*  59 */ {"PORTFOLIO_STRING", nullptr},
    /*  60 */ {"CDU_PORT_STR", nullptr},
    /*  61 */ {"HISTORICAL_1MO_PREPAYMENT", nullptr},
    /*  62 */ {"OPTREDEEM", nullptr},
    /*  63 */ {"UPDATE_RULES", nullptr},
    /*  64 */ {"ISSUE", issue},
    /*  65 */ {"INTERNAL_DEAL", nullptr},
    /*  66 */ {"INCLUDE", nullptr},
    /*  67 */ {"TAXINFO", nullptr},
    /*  68 */ {"SERVICER_ADVANCE", nullptr},
    /*  69 */ {"PARTITION_OF", nullptr},
    /*  70 */ {"FULL_DEALNAME", nullptr},
    /*  71 */ {"TRUSTEE_DEAL", nullptr},
    /*  72 */ {"TRUSTEE_INDENTURE", nullptr},
    /*  73 */ {"TRUSTEE_OWNER", nullptr},
    /*  74 */ {"SERVICER_SUB", nullptr},
    /*  75 */ {"SERVICER_MASTER", nullptr},
    /*  76 */ {"SERVICER_SPECIAL", nullptr},
    /*  77 */ {"CTRLNO", nullptr},
    /*  78 */ {"CHILD_HAS_INDEPENDENT_GROUP", nullptr},
    /*  79 */ {"DEAL_COMMENT", nullptr},
    /*  80 */ {"DELINQ_AVAIL_CODE", nullptr},
    /*  81 */ {"DEAL_CURRENCY", deal_currency},
    /*  82 */ {"COLLAT_TYPE", nullptr},
    /*  83 */ {"MODELING_NOTES", nullptr},
    /*  84 */ {"TRIGGER", nullptr},
    /*  85 */ {"RATING_AGENCY", nullptr},
    /*  86 */ {"MEGA_IS_WAVG", nullptr},
    /*  87 */ {"PREVIOUS_SERVICER_MASTER", nullptr},
    /*  88 */ {"PREVIOUS_SERVICER_SPECIAL", nullptr},
    /*  89 */ {"PREVIOUS_TRUSTEE_DEAL", nullptr},
    /*  90 */ {"MANAGER_COLLATERAL", nullptr},
    /*  91 */ {"REINV_COLLATERAL", nullptr},
    /*  92 */ {"REINV_END_DATE", nullptr},
    /*  93 */ {"EXPENSE_DISTRIBUTIONS", nullptr},
    /*  94 */ {"EXPENSE", nullptr},
    /*  95 */ {"IRR", nullptr},
    /*  96 */ {"DEAL_BUSINESS_CENTER", nullptr},
    /*  97 */ {"", nullptr},
    /*  98 */ {"HEDGE", nullptr},
    /*  99 */ {"ADVISOR_COLLATERAL", nullptr},
    /* 100 */ {"CDU_START", nullptr},
    /* 101 */ {"CDU_END", nullptr},
    /* 102 */ {"INTERNAL_IDX_INFO", nullptr},
    /* 103 */ {"COLLAT_ORIGBAL", nullptr},
    /* 104 */ {"PREVIOUS_MANAGER_COLLATERAL", nullptr},
    /* 105 */ {"OUTSTANDING", nullptr},
    /* 106 */ {"END_COLLAT", nullptr},
    /* 107 */ {"START_COLLAT", nullptr},
    /* 108 */ {"CHILD", nullptr},
    /* 109 */ {"PRICING_DRAW_RATE", nullptr},
    /* 110 */ {"HEDGE_DISTRIBUTIONS", nullptr},
    /* 111 */ {"GROUP_MISCINFO", group_miscinfo},
    /* 112 */ {"CREATE_PSEUDO_TRANCHES", nullptr},
    /* 113 */ {"CURR_EXCHANGE_RATE", curr_exchange_rate},
    /* 114 */ {"MERGE_INTO_CDI", nullptr},
    /* 115 */ {"CALC_LATEST_CDU_DATE", nullptr},
    /* 116 */ {"STL_BENEFIT_PROGRAM", nullptr},
    /* 117 */ {"SPECIAL_SERVICING_FEE", nullptr},
    /* 118 */ {"MASTER_TRUST", nullptr},
    /* 119 */ {"CDU_SUP_INFO", nullptr},
    /* 120 */ {"FORECASTED_CDU", nullptr},
    /* 121 */ {"BENEFIT_PROGRAM", nullptr},
    /* 122 */ {"FINANCIAL_ADVISOR", nullptr},
    /* 123 */ {"DEAL_SETTLEMENT_INFO", deal_settlement_info},
    /* 124 */ {"DEALER_REFI", nullptr},
    /* 125 */ {"DEALER_REFI_DATE", nullptr},
    /* 126 */ {"TRANCHE_ADDLPMT_INFO", nullptr},
    /* 127 */ {"PREVIOUS_FULL_DEALNAME", nullptr},
    /* 128 */ {"DEAL_AMENDED_ON", nullptr},
    /* 129 */ {"DEAL_RELATED_TO", deal_related_to},
    /* 130 */ {"MAKE_WHOLE_AMT", nullptr},
    /* 131 */ {"START_COLLAT_HEADER", nullptr},
    /* 132 */ {"DEAL_ENTITY", nullptr},
};

CM_SCHED_PARSER_FCN cm_pars_sched_fcn = nullptr;

int cm_call_section_parser(CMO *cmop, int kind, int parsing_what, int arg) {
  const CM_SECTION_PARSER *sp = kind >= 0 && kind < CM_N_RECTYPES ? &cm_section_parsers[kind] : nullptr;
  if (!sp || !sp->sp_fcn) {
    char msg[120];
    snprintf(msg, sizeof msg, "not yet supported: %s", sp ? sp->sp_word : "record");
    cm_errdie(cmop, 0, nullptr, msg, "", "");
    return CM_DISP_STOP;
  }
  return sp->sp_fcn(cmop, parsing_what, arg);
}
