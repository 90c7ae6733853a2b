// The deal's currency records: DEAL_CURRENCY and CURR_EXCHANGE_RATE.
#include "deal/cmocurr.h"
#include "deal/cmoerr.h"
#include "parser/cmolex.h"
#include "parser/cmoread.h"

void cm_pars_deal_currency(CMO *cmop) {
  OCMO_CURRENCY *c = cm_pars_currency(cmop);
  if (cmop->cmo_deal_currencyp && cmop->cmo_deal_currencyp->curr_num != c->curr_num && cm_checking(cmop, 12))
    cm_checkf(cmop, 12, "Deal %.200s CDI has duplicated DEAL_CURRENCY ", cmop->cmo_dealname ? cmop->cmo_dealname : "");
  cmop->cmo_deal_currencyp = c;
}

void cm_pars_curr_exchange_rate(CMO *cmop) {
  do {
    pars_exact_char(cmop, '[');
    OCMO_CURRENCY *to = cm_pars_currency(cmop);
    pars_exact_char(cmop, ',');
    OCMO_CURRENCY *from = cm_pars_currency(cmop);
    pars_exact_char(cmop, ']');
    pars_exact_char(cmop, '=');
    const double rate = pars_dbl(cmop);
    if (rate <= 0)
      cm_fatalf(cmop, "%s", "EXCHANGE_RATE must be greater than zero");
    long date;
    if (cmop->cmo_parsing_what == 1) {
      date = cmop->cmo_issue_cdu_date;
      if (!date)
        cm_fatalf(cmop, "%s", "CURR_EXCHANGE_RATE info must be placed after ISSUE_CDU_DATE");
    } else {
      date = cmop->cmo_current_cdu_date;
    }
    cm_forex_update_data(cmop, from, to, date, rate, 1, 4);
    if (cmop->cmo_parsing_what == 1) {
      cm_forex_update_data(cmop, from, to, date, rate, 1, 1);
      cm_forex_update_data(cmop, from, to, date, rate, 1, 2);
    } else if (date == cmop->cmo_base_cdu_date) {
      cm_forex_update_data(cmop, from, to, date, rate, 1, 2);
    }
  } while (pars_maybe_char(cmop, ';'));
  if (pars_data_remains(cmop))
    cm_fatalf(cmop, "%s", "unexpected info after CURR_EXCHANGE_RATE info");
}

OCMO_CURRENCY *cm_pars_currency(CMO *cmop) {
  if (!cmop->cmo_accept_currency)
    cm_errdie(cmop, 0, nullptr,
              "Deal contains CURRENCY references. You must set ocmomisc_accept_currency to TRUE before parsing", "",
              "");
  char code[5];
  if (cm_pars_word(cmop, code, 4, 0) != 3)
    cm_errdie(cmop, 0, nullptr, "Invalid currency code", "", "");
  OCMO_CURRENCY *c = cmo_get_currency(cmop, nullptr, code, 1, 1);
  if (!c)
    cm_fatalf(cmop, "Currency %s in %s not found in currency file(s).", code,
              cmop->cmo_dealname ? cmop->cmo_dealname : "");
  if (cmop->cmo_currency_referenced == 0)
    cmop->cmo_currency_referenced = c->curr_num;
  else if (cmop->cmo_currency_referenced != c->curr_num)
    cmop->cmo_currency_referenced = -1;
  cmo_add_int_to_vector(cmop, c->curr_num, &cmop->cmo_v_deal_currencies, &cmop->cmo_n_deal_currencies, 4);
  cmo_add_int_to_vector(cmop, c->curr_num, &cmop->cmo_v_deal_currencies_all, &cmop->cmo_n_deal_currencies_all, 4);
  return c;
}

void cm_pars_intrinsic_balratio(CMO *cmop, PAYBLOCK *blkp) {
  static const char *const types[] = {"none", "CONSTANT", "EXCHANGE_RATE", nullptr};
  if (blkp->pb_intrinsic_balratio_info)
    cm_fatalf(cmop, "INTRINSIC_BALANCE_RATIO already defined for block %d", blkp->pb_blockno);
  auto *r = (PB_INTRINSIC_BALRATIO *)orvelsys_sizemalloc_exact(sizeof(PB_INTRINSIC_BALRATIO), &cmop->cmo_orvelsys,
                                                                nullptr);
  blkp->pb_intrinsic_balratio_info = r;
  r->pbibr_type = pars_ith_name_from_list2(cmop, types, 3, 1, 2, 0);
  if (r->pbibr_type == 1) {
    r->pbibr_param.pbibr_param_constant.pbibr_param_constant = pars_dbl(cmop);
  } else if (r->pbibr_type == 2) {
    pars_exact_char(cmop, '[');
    r->pbibr_param.pbibr_param_exchange_rate.pbibr_param_to_currencyp = cm_pars_currency(cmop);
    pars_exact_char(cmop, ',');
    r->pbibr_param.pbibr_param_exchange_rate.pbibr_param_from_currencyp = cm_pars_currency(cmop);
    pars_exact_char(cmop, ']');
  }
}
