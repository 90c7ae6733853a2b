// Errors by object number, fixed deal errors and requested random errors.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "sys/commutil.h"
#include "deal/cmo.h"
#include "deal/cmoutil.h"

int cmo_random_seed = 0;

static constexpr int ARGKEY_LAST_CODE = CMO_ARGKEY_FIRST_CODE + 32;  // "DRF_SCHED"

// The begin-error-checking bracket around a guarded raise. The counts it
// changed are put back also when the raise leaves by a jump.
void cm_errdie_checking(CMO *cmop, int errlevel, const char *msg) {
  CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  CMOENV *envp = cm_get_cur_cmoenvp(cmop);
  struct Bracket {
    CMOERR *errp;
    CMOENV *envp;
    signed char kept;
    ~Bracket() {
      if (envp)
        envp->cmoenv_dont_set_sticky_per = kept;
      errp->cmoerr_begin_error_checking--;
    }
  } bracket{errp, envp, envp ? envp->cmoenv_dont_set_sticky_per : (signed char)0};
  errp->cmoerr_begin_error_checking++;
  if (envp)
    envp->cmoenv_dont_set_sticky_per = 3;
  cm_errdie(cmop, errlevel, nullptr, msg, "", "");
}

static void raise_checked(CMO *cmop, int errlevel) {
  cm_errdie_checking(cmop, errlevel, cm_get_cur_cmoerrp(cmop)->cmoerr_errbuff);
}

// Writes the message of a bad number and raises it unless checks are off.
template <class... A>
static void number_error(CMO *cmop, const char *fmt, A... args) {
  CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  snprintf(errp->cmoerr_errbuff, sizeof errp->cmoerr_errbuff, fmt, args...);
  if (errp->cmoerr_error_checking_level >= 0)
    raise_checked(cmop, 0);
}

TRANCHE *cm_tranche_errdieno(CMO *cmop, int trno) {
  number_error(cmop, "Bad tranche# %d ", trno);
  return nullptr;
}

PAYBLOCK *cm_block_errdieno(CMO *cmop, int blkno) {
  if (blkno >= CMO_ARGKEY_FIRST_CODE && blkno <= ARGKEY_LAST_CODE)
    number_error(cmop, "Bad use of %s keyword in a payment rule.", argkey_list[blkno - CMO_ARGKEY_FIRST_CODE]);
  else
    // The two codes past the last keyword have no name; they read as plain numbers.
    number_error(cmop, "Bad block# %d ", blkno);
  return nullptr;
}

CLASS *cm_class_errdieno(CMO *cmop, int classno) {
  number_error(cmop, "Bad class# %d ", classno);
  return nullptr;
}

SCHED_ANCHOR *cm_sched_errdieno(CMO *cmop, int schedno) {
  if (schedno > cmop->cmo_nschedules)
    number_error(cmop, "Bad schedule # %d.  Exceeds number of schedules parsed from CDI (%d).", schedno,
                 cmop->cmo_nschedules);
  else
    number_error(cmop, "Bad schedule # %d.", schedno);
  return nullptr;
}

PAY_RULE_ARG *cm_argsect_errdieno(CMO *cmop, PAY_RULE *prp, int argsectno) {
  if (prp && prp->pr_line_num != 0)
    number_error(cmop, "Bad arg sect# %d at line %d ", argsectno, prp->pr_line_num);
  else
    number_error(cmop, "Bad arg sect# %d", argsectno);
  return nullptr;
}

CMINDEX *cm_index_errdieno(CMO *cmop, int indexno) {
  number_error(cmop, "Bad index# %d ", indexno);
  return nullptr;
}

CMO__GROUP *cm_group_errdieno(CMO *cmop, int groupno) {
  number_error(cmop, "can't find GROUP# %d ", groupno);
  return nullptr;
}

void cm_errdieno(CMO *cmop, const char *text, int number) {
  CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  char msg[CMOERR_ERRBUFF_SIZE];
  snprintf(msg, sizeof msg, "%s (%d)", text ? text : "", number);
  memcpy(errp->cmoerr_errbuff, msg, sizeof msg);
  cm_errdie(cmop, 0, nullptr, errp->cmoerr_errbuff, "", "");
}

void cm_prap_errdie(CMO *cmop, PAY_RULE_ARG *prap, const char *text) {
  if (!prap) {
    cm_errdie(cmop, 0, nullptr, text, "", "");
    return;
  }
  CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  char *eb = errp->cmoerr_errbuff;
  if (text != eb)
    snprintf(eb, sizeof errp->cmoerr_errbuff, "%s", text ? text : "");
  const size_t len = strlen(eb);
  snprintf(eb + len, sizeof errp->cmoerr_errbuff - len, ", %s.CDI line# %d",
           cmop->cmo_dealname ? cmop->cmo_dealname : "", prap->pra_recnum);
  cm_errdie(cmop, 0, nullptr, eb, "", "");
}

void cm_deal_currency_errdie(CMO *cmop) {
  char msg[300];
  snprintf(msg, sizeof msg, "Deal %.200s referenced a currency without specifying a DEAL_CURRENCY",
           cmop->cmo_dealname ? cmop->cmo_dealname : "");
  cm_errdie(cmop, 0, nullptr, msg, "", "");
}

DEALREF *cm_errdie_wild_cmo_parent_dealrefp(CMO *cmop, const char *where) {
  if (cmop->cmo_orvel_app_spec != 4)
    return nullptr;
  const bool threaded = cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active;
  CMO *top = threaded ? cm_thread_get_matriarch_cmop(cmop) : cmop->cmo_where_is_matriarch;
  if (!top || !cm_has_definedvar(top, "#_QA_WILD_CMO_PARENT_DEALREFP"))
    return nullptr;
  CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  if (errp->cmoerr_error_checking_level <= 0)
    return nullptr;
  snprintf(errp->cmoerr_errbuff, sizeof errp->cmoerr_errbuff,
           "Deal %s had (before 3.4e_p1) wild cmo_parent_dealrefp at (%s)",
           cmop->cmo_dealname ? cmop->cmo_dealname : "", where ? where : "");
  raise_checked(cmop, 1);
  return nullptr;
}

int cmo_set_random_seed(int seed) {
  if (seed == 0)
    seed = (int)time(nullptr);
  srand((unsigned)seed);
  cmo_random_seed = seed;
  return seed;
}

int cmo_random_sample(CMO *cmop, char *message_buff, int inverse_probability) {
  if (cmop->cmo_random_error_off)
    return 0;
  const OCMOMISC_ALTERUSE *alt = cmop->cmo_alterusep;
  if (!alt || inverse_probability <= 0)
    return 0;
  const bool parsing = cmop->cmo_parsing_what == 7 || (cmop->cmo_pars_fn && cmop->cmo_parsing_what != 4);
  if (alt->altu_ppmdl_type == 2 && parsing)
    return 0;
  if (cmo_random_seed == 0)
    return 0;
  const int r = rand();
  const int k = ++cmop->cmo_random_error_count;
  const char *name = cmop->cmo_dealname ? cmop->cmo_dealname : "";
  if (alt->altu_ppmdl_finetune) {
    if (strcmp(alt->altu_ppmdl_finetune, name) == 0 && k == alt->altu_ppmdl_ratetype) {
      sprintf(message_buff, " ERROR REQUESTED BY RANDOM_COUNT: deal %.200s err_count %d ", name, k);
      return 1;
    }
    return 0;
  }
  if (r % inverse_probability == 0) {
    sprintf(message_buff, " RANDOM ERROR: deal %.200s err_count %d seed %u ", name, k, (unsigned)cmo_random_seed);
    return 1;
  }
  return 0;
}
