// Exchange rates: the environment's table of currency pairs, the deals'
// own known rates, the caller's dated rates and the conversions.
#include <cstring>

#include "deal/cmocallbk.h"
#include "deal/cmocurr.h"
#include "deal/cmoerr.h"
#include "sys/datecalc.h"

namespace {

CMO *top_of(CMO *cmop) { return cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop; }

bool checking_off(CMO *cmop) { return cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level < 0; }

OCMO_FOREX_FCN forex_fcn(CMO *cmop) {
  const OCMO *o = top_of(cmop)->cmo_assoc_ocmop;
  return o ? o->ocmo_forex_fcn : nullptr;
}

STRVECT **deal_list(CMO *cmop, int when) {
  return when == 1 ? &cmop->cmo_forex_data_cdi_strv : when == 2 ? &cmop->cmo_forex_data_cdu_strv : &cmop->cmo_forex_data_strv;
}

FOREX_DATA *find_in(STRVECT *v, const OCMO_CURRENCY *from, const OCMO_CURRENCY *to) {
  for (int i = 0; v && i < v->strv_n; i++) {
    auto *fd = (FOREX_DATA *)v->strv_str[i];
    if (fd->forexdata_curr_from == from && fd->forexdata_curr_to == to)
      return fd;
  }
  return nullptr;
}

FOREX_DATA *&cell(OCMO_FOREX *fx, const OCMO_CURRENCY *from, const OCMO_CURRENCY *to) {
  return fx->forex_table[from->curr_index][to->curr_index];
}

bool in_table(const OCMO_FOREX *fx, const OCMO_CURRENCY *from, const OCMO_CURRENCY *to) {
  return fx && from->curr_index < fx->forex_n_currencies && to->curr_index < fx->forex_n_currencies;
}

}  // namespace

FOREX_DATA *cm_alloc_forex_data(CMO *cmop, OCMO_CURRENCY *from_currencyp, OCMO_CURRENCY *to_currencyp) {
  FOREX_DATA *fd = orvelsys_alloc_n<FOREX_DATA>(1, &cmop->cmo_orvelsys);
  fd->forexdata_curr_from = from_currencyp;
  fd->forexdata_curr_to = to_currencyp;
  return fd;
}

OCMO_FOREX *cmo_build_forex(CMO *cmop) {
  CMOENV *e = cmop->cmo_cmoenvp;
  OCMO_FOREX *old = e->cmoenv_forexp;
  const int n = e->cmoenv_n_currencies;
  if (old && old->forex_n_currencies > n && !checking_off(cmop))
    cm_fatalf(cmop, "%s", "CM_BUILD_FOREX: Attempt to resize FOREX table to a smaller size");
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  OCMO_FOREX *fx = orvelsys_alloc_n<OCMO_FOREX>(1, sysp);
  fx->forex_n_currencies = n;
  fx->forex_table = orvelsys_alloc_n<FOREX_DATA **>(n > 0 ? n : 1, sysp);
  for (int i = 0; i < n; i++) {
    fx->forex_table[i] = orvelsys_alloc_n<FOREX_DATA *>(n, sysp);
    if (old && i < old->forex_n_currencies && old->forex_table && old->forex_table[i])
      memcpy(fx->forex_table[i], old->forex_table[i], sizeof(FOREX_DATA *) * (size_t)old->forex_n_currencies);
  }
  if (old) {
    fx->forex_max_forexno = old->forex_max_forexno;
    cm_free_forex_table(cmop, old, 0);  // the pair records live on in the new table
    orvelsys_free(old, 0, sysp, nullptr);
  }
  e->cmoenv_forexp = fx;
  return fx;
}

FOREX_DATA *cmo_forex_get_data(CMO *cmop, CMOENV *cmoenvp, OCMO_CURRENCY *from, OCMO_CURRENCY *to, int alloc_mode) {
  if (from == to)
    return nullptr;
  CMOENV *e = cmoenvp ? cmoenvp : cm_get_cur_cmoenvp(cmop);
  if (OCMO_FOREX *fx = e->cmoenv_forexp; in_table(fx, from, to)) {
    if (FOREX_DATA *fd = cell(fx, from, to)) {
      if (!fd->forexdata_stale)
        return fd;
      if (!forex_fcn(cmop)) {
        orvelsys_free(fd->forexdata_v_dates, 0, &cmop->cmo_orvelsys, nullptr);
        orvelsys_free(fd->forexdata_v_rates, 0, &cmop->cmo_orvelsys, nullptr);
        fd->forexdata_v_dates = nullptr;
        fd->forexdata_v_rates = nullptr;
        fd->forexdata_stale = 0;
        return fd;
      }
    }
  }
  if (e != cmop->cmo_cmoenvp)
    cm_not_yet(cmop, "exchange rates on worker threads");
  OCMO_FOREX *fx = e->cmoenv_forexp;
  if (!fx || !in_table(fx, from, to))
    fx = cmo_build_forex(cmop);
  FOREX_DATA *fd = cell(fx, from, to);
  if (alloc_mode) {
    if (!fd) {
      fd = cell(fx, from, to) = cm_alloc_forex_data(cmop, from, to);
      fd->forexdata_stale = 1;
      fd->forexdata_forexno = fx->forex_max_forexno++;
    } else if (!cmop->cmo_where_is_mommy && cmop->cmo_parsing_what == 1 && !checking_off(cmop)) {
      cm_fatalf(cmop, "CURR_EXCHANGE_RATE[%s,%s] or its inverse is already defined.  Remove duplicate definition.",
                from->curr_code, to->curr_code);
    }
  }
  if (!fd || fd->forexdata_stale) {
    OCMO_FOREX_FCN fcn = forex_fcn(cmop);
    if (!checking_off(cmop) && !fcn && !fd)
      cm_fatalf(cmop,
                "CM_FOREX_GET_DATA: Deal requires foreign exchange conversion between %.100s and %.100s, but no forex "
                "function is registered",
                from->curr_code, to->curr_code);
    if (fcn) {
      CMO *top = top_of(cmop);
      top->cmo_currency_set_ok = 1;
      cm_user_callbk(cmop, [&] { fcn(top->cmo_assoc_ocmop, from, to); });
      if (top->cmo_currency_set_ok) {
        top->cmo_currency_set_ok = 0;
        if (!fd && !checking_off(cmop))
          cm_fatalf(cmop, "%s",
                    "CM_FOREX_GET_DATA: You must call ocmo_currency_set() within your exchange rate forecasting "
                    "function");
      }
      fx = e->cmoenv_forexp;
      fd = in_table(fx, from, to) ? cell(fx, from, to) : nullptr;
    }
  }
  return fd;
}

int cm_forex_search_date(const long *d, int n_dates, long search_date) {
  if (search_date >= d[n_dates])
    return n_dates;
  if (search_date < d[0])
    return -1;
  int lo = 0, hi = n_dates;  // d[lo] <= search_date < d[hi]
  while (hi - lo > 1) {
    const int mid = lo + (hi - lo) / 2;
    if (d[mid] <= search_date)
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

double cm_deal_forex_exchange_rate_known(CMO *cmop, OCMO_CURRENCY *from, OCMO_CURRENCY *to, int when) {
  STRVECT *v = *deal_list(cmop, when);
  if (const FOREX_DATA *fd = find_in(v, from, to); fd && fd->forexdata_known_cdudate > 0)
    return fd->forexdata_known_rate;
  if (const FOREX_DATA *inv = find_in(v, to, from); inv && inv->forexdata_known_cdudate > 0)
    return 1 / inv->forexdata_known_rate;
  return 0;
}

double cm_forex_exchange_rate_known(CMO *cmop, FOREX_DATA *fd, int to_errdie) {
  double rate = 0;
  if ((cmop->cmo_pars_fn && cmop->cmo_parsing_what != 4) || cmop->cmo_parsing_what == 7) {
    rate = cm_deal_forex_exchange_rate_known(cmop, fd->forexdata_curr_from, fd->forexdata_curr_to, 4);
  } else if (fd->forexdata_known_cdudate > 0) {
    rate = fd->forexdata_known_rate;
  }
  if (rate > 0)
    return rate;
  if (to_errdie)
    cm_fatalf(cmop, "%s", "CM_FOREX_EXCHANGE_RATE: conversion rates not provided in CDI/CDU");
  return 0;
}

double cm_forex_exchange_rate(CMO *cmop, FOREX_DATA *fd, long asof_date, int to_errdie) {
  if (!fd->forexdata_v_rates)
    return cm_forex_exchange_rate_known(cmop, fd, to_errdie);
  const int i = cm_forex_search_date(fd->forexdata_v_dates, fd->forexdata_n_rates, asof_date);
  if (i < 0) {
    if (to_errdie && cm_checking(cmop, 1))
      cm_checkf(cmop, 1, "CM_FOREX_EXCHANGE_RATE: asof date %ld earlier than any date for which conversion rates are provided",
                asof_date);
    return fd->forexdata_v_rates[0];
  }
  return fd->forexdata_v_rates[i];
}

double cm_forex_exchange_rate_collatper(CMO *cmop, FOREX_DATA *fd, int collatper) {
  return cm_forex_exchange_rate(cmop, fd, addmo_yyyymmdd(cmop->cmo_start_paydate, collatper - 1), 1);
}

double cm_forex_exchange(CMO *cmop, double amount, OCMO_CURRENCY *from, OCMO_CURRENCY *to, long asof_date) {
  FOREX_DATA *fd = cmo_forex_get_data(cmop, nullptr, from, to, 0);
  return fd ? amount * cm_forex_exchange_rate(cmop, fd, asof_date, 1) : amount;
}

double cm_group_currency_convert_frac_collatper(CMO *cmop, CMO__GROUP *from_groupp, CMO__GROUP *to_groupp,
                                                int collatper) {
  auto currency = [&](const CMO__GROUP *g) -> OCMO_CURRENCY * {
    if (g && g->group_currencyp && !(cmop->cmo_currency_subset_grp_info_only && g->group_subset_toptkn))
      return g->group_currencyp;
    if (cmop->cmo_deal_currencyp)
      return cmop->cmo_deal_currencyp;
    if (cmop->cmo_currency_referenced)
      cm_deal_currency_errdie(cmop);
    return nullptr;
  };
  OCMO_CURRENCY *from = currency(from_groupp), *to = currency(to_groupp);
  if (from == to)
    return 1;
  if (!from || !to)
    cm_deal_currency_errdie(cmop);
  FOREX_DATA *fd = cmo_forex_get_data(cmop, nullptr, from, to, 0);
  if (!fd)
    return 1;  // only with checking off: the amount stays as it is
  return collatper < 0 ? cm_forex_exchange_rate_known(cmop, fd, 1) : cm_forex_exchange_rate_collatper(cmop, fd, collatper);
}

FOREX_DATA *cm_forex_get_dealdata(CMO *cmop, OCMO_CURRENCY *from, OCMO_CURRENCY *to, int alloc_mode, int when) {
  if (from == to)
    return nullptr;
  STRVECT **v = deal_list(cmop, when);
  if (FOREX_DATA *fd = find_in(*v, from, to))
    return fd;
  if (!alloc_mode)
    return nullptr;
  FOREX_DATA *fd = cm_alloc_forex_data(cmop, from, to);
  if (!*v)
    *v = orvelsys_strv_init(4, &cmop->cmo_orvelsys, nullptr);
  orvelsys_strv_add(*v, (const char *)fd, &cmop->cmo_orvelsys, nullptr);
  return fd;
}

void cm_forex_update_data(CMO *cmop, OCMO_CURRENCY *from, OCMO_CURRENCY *to, long curr_cdudate, double rate,
                          int n_sum, int update_dealdata) {
  if (n_sum == 0)
    return;
  if (to->curr_num > from->curr_num) {
    std::swap(from, to);
    rate = 1 / rate;
  }
  // The deal-file and base-update lists follow the current list of the same
  // statement, which has made the environment's pair already: asking for it
  // again would read as a duplicate statement.
  const bool ensure_env = update_dealdata != 1 && update_dealdata != 2;
  FOREX_DATA *target, *inverse;
  if (update_dealdata) {
    if (ensure_env)
      cmo_forex_get_data(cmop, nullptr, from, to, 1);
    target = cm_forex_get_dealdata(cmop, from, to, 1, update_dealdata);
    inverse = nullptr;
  } else {
    target = cmo_forex_get_data(cmop, nullptr, from, to, 1);
  }
  if (!target || target->forexdata_known_cdudate > curr_cdudate ||
      (cmop->cmo_where_is_mommy && target->forexdata_is_from_matriarch))
    return;
  if (update_dealdata && ensure_env)
    cmo_forex_get_data(cmop, nullptr, to, from, 1);
  else
    inverse = cmo_forex_get_data(cmop, nullptr, to, from, 1);
  if (target->forexdata_known_cdudate < curr_cdudate || (update_dealdata && target->forexdata_known_cdudate == curr_cdudate)) {
    target->forexdata_n_sum = 0;
    if (inverse)
      inverse->forexdata_n_sum = 0;
  }
  const int count = target->forexdata_n_sum;
  target->forexdata_known_rate = (n_sum * rate + count * target->forexdata_known_rate) / (n_sum + count);
  target->forexdata_known_cdudate = curr_cdudate;
  if (!cmop->cmo_where_is_mommy)
    target->forexdata_is_from_matriarch = 1;
  target->forexdata_n_sum += n_sum;
  if (inverse) {
    inverse->forexdata_n_sum = target->forexdata_n_sum;
    inverse->forexdata_known_rate = 1 / target->forexdata_known_rate;
    inverse->forexdata_known_cdudate = curr_cdudate;
    if (!cmop->cmo_where_is_mommy)
      inverse->forexdata_is_from_matriarch = 1;
  }
}

const char *cm_currency_set(CMO *cmop, OCMO_CURRENCY *from, OCMO_CURRENCY *to, int n_rates, const long *v_dates,
                            const double *v_rates) {
  CMOENV *e = cmop->cmo_cmoenvp;
  // Only currencies of this environment name a row and column of its table.
  auto known = [&](const OCMO_CURRENCY *c) {
    for (const OCMO_CURRENCY *k = e->cmoenv_currency_list; k && k->curr_index < e->cmoenv_n_currencies; k = k->curr_next)
      if (k == c)
        return true;
    return false;
  };
  if (!from || !to || !known(from) || !known(to) || from == to)
    return "OCMO_CURRENCY_SET: currencies are not this deal's";
  if (n_rates < 0 || !v_dates || !v_rates || v_dates[0] != 0)
    return "OCMO_CURRENCY_SET: dates must start with 0";
  for (int i = 1; i <= n_rates; i++)
    if (v_dates[i] <= v_dates[i - 1])
      return "OCMO_CURRENCY_SET: dates must be ascending";
  OCMO_FOREX *fx = e->cmoenv_forexp;
  if (!in_table(fx, from, to))
    fx = cmo_build_forex(cmop);
  FOREX_DATA *&slot = cell(fx, from, to);
  if (!slot) {
    slot = cm_alloc_forex_data(cmop, from, to);
    slot->forexdata_forexno = fx->forex_max_forexno++;
  }
  FOREX_DATA *fd = slot;
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  long *dates = orvelsys_alloc_n<long>(n_rates + 1, sysp);
  double *rates = orvelsys_alloc_n<double>(n_rates + 1, sysp);
  memcpy(dates, v_dates, sizeof(long) * (size_t)(n_rates + 1));
  memcpy(rates, v_rates, sizeof(double) * (size_t)(n_rates + 1));
  orvelsys_free(fd->forexdata_v_dates, 0, sysp, nullptr);
  orvelsys_free(fd->forexdata_v_rates, 0, sysp, nullptr);
  fd->forexdata_v_dates = dates;
  fd->forexdata_v_rates = rates;
  fd->forexdata_n_rates = n_rates;
  fd->forexdata_stale = 0;
  top_of(cmop)->cmo_currency_set_ok = 0;
  return nullptr;
}
