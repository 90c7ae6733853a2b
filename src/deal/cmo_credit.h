// Credit enhancements: reserve funds, letters of credit and financial
// guaranties, their claim buckets, and the deal's list of them. Records are
// zeroed on allocation and freed with the deal.
#ifndef OCMO_DEAL_CMO_CREDIT_H
#define OCMO_DEAL_CMO_CREDIT_H

#include <stdint.h>

#include "deal/cmo_tranche.h"

typedef struct CRED_CLAIM_BUCKET {
  /* deferred claims: frozen and thawed as one image, up to END_cbt_VOLATILE */
  double cbt_deferclaim_old;
  double cbt_deferclaim_int;
  double cbt_deferclaim_new;
  double cbt_deferclaim_newint;
  double cbt_deferclaim_old_paid;
  double cbt_deferclaim_int_paid;
  char END_cbt_VOLATILE;
  struct CRED_CLAIM_BUCKET *cbt_next;
  char *cbt_name;
  int cbt_cbtno;
  int cbt_deferclaim_int_as_withd;
  INTRATE cbt_intrate;
  STRVECT *cbt_assocblk_strv;
  double cbt_lastcdu_deferclaim_old; /* 1e-20: none read */
  double cbt_lastcdu_deferclaim_int; /* 1e-20: none read */
} CRED_CLAIM_BUCKET;

#define CRED_N_SHORTFALL_KINDS 12
#define CRED_N_LOSS_KINDS 4
#define CRED_N_COLLECTION_KINDS 3
#define CRED_N_PAYWHAT 30

/* Credit types; 99 is a name declared by DEFINE ECE with no section yet. */
enum { CRED_RESERVE_FUND = 0, CRED_LETTER_OF_CREDIT = 1, CRED_FINANCIAL_GUARANTY = 2, CRED_DECLARED_ONLY = 99 };
/* Kinds of the items a credit protects. */
enum { CRED_ITEM_GROUP = 1, CRED_ITEM_BLOCK = 2, CRED_ITEM_CLASS = 3, CRED_ITEM_TRANCHE = 4 };
/* Pseudo blocks a credit funds from or releases excess to. */
enum { CRED_PSEUDO_COLLAT = 9890, CRED_PSEUDO_EXTERNAL = 9891, CRED_PSEUDO_CASH = 9892, CRED_PSEUDO_RULES = 9893 };

/* A credit enhancement of the deal. A value given as a number or a formula
   is kept in a pair; a formula that is set wins. */
typedef struct CREDIT {
  int32_t cred_creditno; /* position in cmo_credit_list, from 0 */
  int32_t cred_ignore;   /* 0 no, 1 for every purpose, 2 for purposes 1 and 2 */
  char *cred_by;
  char cred_name[21]; /* '@' starts an embedded long-name key */
  char *cred_full_name;
  char *cred_description;
  unsigned char cred_flavor; /* 1 NO_BUILD_TRANCHE */
  OCMO_CURRENCY *cred_currencyp; /* NULL: the deal's currency */
  unsigned char cred_type;
  signed char cred_subtype;
  int32_t cred_on_n_items;
  unsigned char *cred_on_v_item_types; /* CRED_ITEM_* */
  int32_t *cred_on_v_item_nums;
  int64_t cred_full_coverage_terminated; /* yyyymmdd, 0 none */
  unsigned char cred_fund_from_what[CRED_N_PAYWHAT];
  int16_t cred_trno;
  int16_t cred_groupno; /* below 1: no payment block of its own */
  int32_t cred_fund_from; /* block number or pseudo block */
  int32_t cred_excess_to; /* 0 and 9891 send the excess out of the deal */
  unsigned char cred_covers_by_rules;
  unsigned char cred_covers_collection[CRED_N_COLLECTION_KINDS];
  unsigned char cred_covers_maturity_bal; /* 1 MATURITY_BAL, 2 MATURITY_WRITEDOWNS */
  unsigned char cred_covers_maturity_int;
  unsigned char cred_covers_shortfalls[CRED_N_SHORTFALL_KINDS];
  unsigned char cred_covers_losses[CRED_N_LOSS_KINDS];
  unsigned char cred_have_fund_at;
  unsigned char cred_have_fund_amount;
  unsigned char cred_have_fund_bal;
  unsigned char cred_have_balance_cap;
  unsigned char cred_have_payment_cap;
  unsigned char cred_have_totpayout_cap;
  unsigned char cred_crossover_when_exh;
  unsigned char cred_used_as_support_credit;
  /* FOR block lists by kind; a count of 0 means every ON item */
  int32_t cred_covers_shortfalls_for_n_items[CRED_N_SHORTFALL_KINDS];
  int32_t *cred_covers_shortfalls_for_v_item_nums[CRED_N_SHORTFALL_KINDS];
  int32_t cred_covers_losses_for_n_items[CRED_N_LOSS_KINDS];
  int32_t *cred_covers_losses_for_v_item_nums[CRED_N_LOSS_KINDS];
  int32_t cred_covers_maturity_bal_for_n_items;
  int32_t *cred_covers_maturity_bal_for_v_item_nums;
  int32_t cred_covers_maturity_int_for_n_items;
  int32_t *cred_covers_maturity_int_for_v_item_nums;
  int32_t cred_reinv_as_collection_grpno_p1; /* 0 none, -1 without GROUP, g + 1 */
  int32_t cred_n_index_deps;
  int32_t *cred_v_index_deps;
  unsigned char cred_covers_roundings[CRED_N_PAYWHAT];
  double cred_rounding_bases[CRED_N_PAYWHAT];
  double cred_orig_bal;
  char *cred_fund_at_toptkn;
  double cred_fund_at; /* annual percent */
  double cred_fund_amount;
  char *cred_fund_amount_toptkn;
  char *cred_fund_bal_toptkn;
  double cred_fund_bal;
  double cred_balance_cap;
  char *cred_balance_cap_toptkn;
  char *cred_payment_cap_toptkn;
  double cred_payment_cap;
  double cred_totpayout_cap;
  char *cred_excess_release_when_toptkn;
  char *cred_reinv_rate_toptkn;
  INTRATE cred_reinv_intrate;
  struct PAYBLOCK *cred_reinv_pseudo_blkp; /* owned */
  double cred_per_reinv;
  double cred_payrule_reinv;
  double cred_payrule_reinv_as_collection;
  double cred_per_deposit;
  double cred_per_withdraw;
  double cred_per_withdraw_intshort;
  double cred_per_withdraw_loss;
  double cred_per_withdraw_excess;
  double cred_cdu_bal;
  double cred_lastcdu_bal;
  double cred_totpayout_cdu_accum;
  double cred_totpayout_lastcdu_accum;
  double cred_prev_bal;
  double cred_prev_accum;
  char *cred_totpayout_cap_toptkn;
  char *cred_payout_when_toptkn;
  unsigned char cred_covers_explicit;
  struct CMOWTR_ACTION **cred_impwtr_actions;
  struct PAYBLOCK *cred_blkp;
  CRED_CLAIM_BUCKET *cred_claim_bucket_list;
} CREDIT;

#ifdef __cplusplus
#include <type_traits>
static_assert(std::is_trivially_copyable_v<CREDIT>);
static_assert(std::is_trivially_copyable_v<CRED_CLAIM_BUCKET>);
#endif

#endif
