// Collateral readers and the loan sub-records they fill: business-day rules,
// day counts, interest rates and business-day centres, holiday files, the
// servicing record and loan formulas, quoted strings, loan attributes, loan
// dates and payment delays, the positional fields of a collateral line, the
// collateral line and its section.
#ifndef OCMO_PARSER_CMOPARS_COLLAT_H
#define OCMO_PARSER_CMOPARS_COLLAT_H

#include "deal/cmo.h"
#include "deal/cmoutil.h"

/* ---- business-day rules ---- */
extern const char *const blk_businessday_list[15];
extern const char *const businessday_comb_list[4];
enum { BD_METHOD_COMBINATION = 13, BD_COMB_NUMBER_BASE = 13000 };
BUSINESSDAY *cmo_pars_businessday(CMO *cmop, int show_err, int *parsed_or_omitted);
/* Registers a combined rule; the environment keeps a copy of its own, so the
   owner of the parsed rule may free it. Returns the rule's index. */
int cm_addto_env_v_comb_bdp(CMO *cmop, CMOENV *cmoenvp, BUSINESSDAY *businessdayp);
BUSINESSDAY *cm_findin_env_v_comb_bdp(CMO *cmop, int index_n);
/* A deep copy of a rule and its components. */
BUSINESSDAY *cm_cpymalloc_businessday(CMO *cmop, const BUSINESSDAY *source);

/* ---- day counts, interest rates, business-day centres ---- */
extern const char *const blk_daycount_list[9];
extern const int blk_daycount_vals[8];
extern const char *const daycount_coupon_method_namelist[4];
DAYCOUNT *cm_pars_daycount(CMO *cmop, POOL_INFO *pip, PAYBLOCK *blkp, int show_err, int *parsed_daycount);
DAYCOUNT *cm_cpymalloc_daycount(CMO *cmop, const DAYCOUNT *source);
char *cm_pars_intrate(CMO *cmop, INTRATE *intratep, int pars_num_or_expr);
void cm_pars_full_intrate(CMO *cmop, INTRATE *intratep);

enum {
  SETUP_BDCENTER_ALLOW_NEW_NO = 0,
  SETUP_BDCENTER_ALLOW_NEW_LOAD = 1,
  SETUP_BDCENTER_ALLOW_NEW_EMPTY = 2,
  SETUP_BDCENTER_ALLOW_NEW_UNCOUNTED = 3,
  SETUP_BDCENTER_ALLOW_NEW_LOOKUP = 4
};
#define CMO_N_BD_CENTER_SLOTS 257
#define CMO_MAX_BD_CENTERS 255
/* The name that stands for the deal's combined centre; no deal word spells it. */
inline constexpr const char *CMO_DEAL_BDC_NAME = "\nDEAL_BDC\n";
int cm_bdcno_from_bdcname(CMO *cmop, CMOENV *cmoenvp, const char *bd_center_name);
BDCENTER *cm_setup_bdcenter_TS(CMOENV *cmoenvp, CMO *cmop, const char *bd_center_name, int allow_new_name);
/* The holiday file name of a centre: the deal directory prefix, "HOL_", the
   centre name and ".IDL"; 0 when the name cannot name a file safely. */
int cm_hol_idl_file_name(CMO *cmop, const char *bd_center_name, char *buff, int buff_size);

/* ---- holiday files ---- */
#define CMO_HOL_MAX_DATES 2000
/* Fills the centre's lists from its file bdcenter_fn: 0, -1 no file, -2 bad
   content; the message goes to errbuff (CMOERR_ERRBUFF_SIZE bytes) when given. */
int cm_pars_hol_idl_file(CMO *cmop, BDCENTER *bd_centerp, char *errbuff);

#endif /* OCMO_PARSER_CMOPARS_COLLAT_H */
