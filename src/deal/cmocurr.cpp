// The currencies a deal family knows: the environment's list, filled from
// the currency data files and the built-in table.
#include <algorithm>
#include <cstring>
#include <vector>

#include "datapipe/datapipe.h"
#include "deal/cmocurr.h"
#include "deal/cmoerr.h"
#include "parser/cmoread.h"

namespace {

struct DefaultCurrency {
  const char *code, *name;
  int num;
  const char *symb_local, *symb_intl;
  char symb_precedes;
};
const DefaultCurrency kDefaults[] = {{"USD", "Dollars", 840, "$", "US$", 1}};

const char *const kCurrOptions[] = {"READ ALL", "GET FIRST", "SET_FIRST_TO_USD"};
enum { kReadAll = 0, kGetFirst = 1, kSetFirstToUsd = 2 };

int option_of(const char *code) {
  for (int i = 0; i < 3; i++)
    if (!strcmp(code, kCurrOptions[i]))
      return i;
  return -1;
}

CMOENV *env_of(CMO *cmop, CMOENV *cmoenvp) { return cmoenvp ? cmoenvp : cm_get_cur_cmoenvp(cmop); }

// A currency chain that an error frees unless it was handed on.
struct OwnedChain {
  CMO *cmop;
  OCMO_CURRENCY *head = nullptr;
  ~OwnedChain() {
    if (head)
      cm_free_currency_list(cmop, &head);
  }
};

char *copy(CMO *cmop, const char *s) { return s ? orvelsys_cpymalloc(s, &cmop->cmo_orvelsys, nullptr) : nullptr; }

OCMO_CURRENCY *from_default(CMO *cmop, const DefaultCurrency &d) {
  OCMO_CURRENCY *c = orvelsys_alloc_n<OCMO_CURRENCY>(1, &cmop->cmo_orvelsys);
  c->curr_code = copy(cmop, d.code);
  c->curr_name = copy(cmop, d.name);
  c->curr_num = d.num;
  c->curr_symb_local = copy(cmop, d.symb_local);
  c->curr_symb_intl = copy(cmop, d.symb_intl);
  c->curr_symb_precedes = d.symb_precedes;
  return c;
}

}  // namespace

int cm_qwiksort_currencyp(void *, const void *test1p, const void *test2p) {
  return strcmp(static_cast<const OCMO_CURRENCY *>(test1p)->curr_code,
                static_cast<const OCMO_CURRENCY *>(test2p)->curr_code);
}

OCMO_CURRENCY *cm_create_currency_from_dp(CMO *cmop, CURRDATA *d, DATAPIPE *dpp) {
  OwnedChain made{cmop};
  OCMO_CURRENCY *c = made.head = orvelsys_alloc_n<OCMO_CURRENCY>(1, &cmop->cmo_orvelsys);
  const DATAVALUE *v = dpp->datapipe_v_dataval;
  auto str = [&](int fldno) -> char * {
    return fldno >= 0 && v[fldno].dataval_datatype == DP_DATATYPE_STR && v[fldno].dataval_value_set
               ? copy(cmop, v[fldno].dataval_value.strval)
               : nullptr;
  };
  auto num = [&](int fldno) { return fldno >= 0 && v[fldno].dataval_value_set ? v[fldno].dataval_value.intval : 0; };
  c->curr_code = str(d->currdata_curr_code_fldno);
  if (d->currdata_curr_num_fldno >= 0)
    c->curr_num = num(d->currdata_curr_num_fldno);
  if (d->currdata_curr_name_fldno >= 0)
    c->curr_name = str(d->currdata_curr_name_fldno);
  if (d->currdata_curr_symb_local_fldno >= 0)
    c->curr_symb_local = str(d->currdata_curr_symb_local_fldno);
  if (d->currdata_curr_symb_intl_fldno >= 0)
    c->curr_symb_intl = str(d->currdata_curr_symb_intl_fldno);
  if (d->currdata_curr_symb_precedes_fldno >= 0)
    c->curr_symb_precedes = (char)(num(d->currdata_curr_symb_precedes_fldno) & 0xff);
  made.head = nullptr;
  return c;
}

OCMO_CURRENCY *cm_currdata_search(CMO *cmop, CURRDATA *d, const char *curr_code, int keep_dp_cache) {
  if (!d || !d->currdata_fn)
    return nullptr;
  if (!d->currdata_datapipe) {
    DATAPIPE *dpp = cmo_open_datapipe(cmop, d->currdata_fn);
    if (!dpp)
      return nullptr;
    d->currdata_datapipe = dpp;
    dp_load_all_data_in_cache(dpp);
    d->currdata_curr_code_fldno = dp_fldname_to_fldno(dpp, "CURR_CODE");
    if (d->currdata_curr_code_fldno < 0) {
      dp_close_datapipe(&d->currdata_datapipe);
      return nullptr;
    }
    d->currdata_curr_num_fldno = dp_fldname_to_fldno(dpp, "CURR_NUM");
    d->currdata_curr_name_fldno = dp_fldname_to_fldno(dpp, "CURR_NAME");
    d->currdata_curr_symb_local_fldno = dp_fldname_to_fldno(dpp, "CURR_SYMB_LOCAL");
    d->currdata_curr_symb_intl_fldno = dp_fldname_to_fldno(dpp, "CURR_SYMB_INTL");
    d->currdata_curr_symb_precedes_fldno = dp_fldname_to_fldno(dpp, "CURR_SYMB_PRECEDES");
  }
  DATAPIPE *dpp = d->currdata_datapipe;
  struct Close {
    CURRDATA *d;
    int keep;
    ~Close() {
      if (!keep && d->currdata_datapipe)
        dp_close_datapipe(&d->currdata_datapipe);
    }
  } close{d, keep_dp_cache};
  dp_seek_datapipe(dpp, 0, 0);
  OwnedChain chain{cmop};
  if (!strcmp(curr_code, kCurrOptions[kReadAll])) {
    OCMO_CURRENCY **tail = &chain.head;
    while (dp_read_datapipe(dpp) == DP_NO_ERROR) {
      *tail = cm_create_currency_from_dp(cmop, d, dpp);
      tail = &(*tail)->curr_next;
    }
  } else {
    if (!dpp->datapipe_v_dataval)
      dp_seek_datapipe(dpp, 0, 0);
    DATAVALUE *key = dpp->datapipe_v_dataval ? &dpp->datapipe_v_dataval[d->currdata_curr_code_fldno] : nullptr;
    if (!key)
      return nullptr;
    dp_clear_dataval_fld(dpp, key);
    if (key->dataval_datatype == DP_DATATYPE_STR) {
      key->dataval_value.strval = orvelsys_cpymalloc(curr_code, &dpp->datapipe_orvelsys, nullptr);
      key->dataval_malloced_strval = 1;
      key->dataval_value_set = 1;
    } else if (dpp->datapipe_msg_fcn) {
      dpp->datapipe_msg_fcn(dpp->datapipe_userp, "ERROR: DP_SET_DATAVAL: data type mismatch");
    }
    if (dp_seek_datapipe(dpp, 4, d->currdata_curr_code_fldno) == DP_NO_ERROR && dp_read_datapipe(dpp) == DP_NO_ERROR)
      chain.head = cm_create_currency_from_dp(cmop, d, dpp);
  }
  OCMO_CURRENCY *r = chain.head;
  chain.head = nullptr;
  return r;
}

void cmo_merge_currency_list(CMO *cmop, OCMO_CURRENCY **loc_currencyp) {
  if (!loc_currencyp || !*loc_currencyp)
    return;
  CMOENV *e = cmop->cmo_cmoenvp;
  if (!e->cmoenv_currency_list) {
    int i = 0;
    for (OCMO_CURRENCY *c = *loc_currencyp; c; c = c->curr_next)
      c->curr_index = i++;
    e->cmoenv_currency_list = *loc_currencyp;
    e->cmoenv_n_currencies = i;
    *loc_currencyp = nullptr;
    return;
  }
  std::vector<OCMO_CURRENCY *> fresh, have;
  for (OCMO_CURRENCY *c = *loc_currencyp; c; c = c->curr_next)
    fresh.push_back(c);
  OCMO_CURRENCY *tail = nullptr;
  for (OCMO_CURRENCY *c = e->cmoenv_currency_list; c && c->curr_index < e->cmoenv_n_currencies; c = c->curr_next) {
    have.push_back(c);
    tail = c;
  }
  auto less = [](const OCMO_CURRENCY *a, const OCMO_CURRENCY *b) { return cm_qwiksort_currencyp(nullptr, a, b) < 0; };
  std::stable_sort(fresh.begin(), fresh.end(), less);
  std::stable_sort(have.begin(), have.end(), less);
  size_t i = 0, j = 0;
  int appended = 0;
  std::vector<OCMO_CURRENCY *> duplicates;
  while (j < fresh.size()) {
    const int cmp = i < have.size() ? cm_qwiksort_currencyp(nullptr, have[i], fresh[j]) : 1;
    if (cmp < 0) {
      i++;
    } else if (cmp == 0) {
      duplicates.push_back(fresh[j]);
      i++, j++;
    } else {
      OCMO_CURRENCY *c = fresh[j++];
      c->curr_next = nullptr;
      c->curr_index = tail->curr_index + 1;
      tail->curr_next = c;
      tail = c;
      e->cmoenv_n_currencies++;
      appended++;
    }
  }
  for (OCMO_CURRENCY *c : duplicates) {
    c->curr_next = nullptr;
    cm_free_currencyp(cmop, &c);
  }
  if (e->cmoenv_forexp && appended)
    cmo_build_forex(cmop);
}

OCMO_CURRENCY *cmo_get_currency(CMO *cmop, CMOENV *cmoenvp, const char *curr_code, int read_datapipe,
                                int use_defaults) {
  CMOENV *e = env_of(cmop, cmoenvp);
  const int option = option_of(curr_code);
  if (option == kGetFirst)
    return e->cmoenv_currency_list;
  const char *code = curr_code;
  if (option == kSetFirstToUsd) {
    code = "USD";
    if (e->cmoenv_currency_list)
      cm_fatalf(cmop, "%s", "Internal error: cmo_get_currency");
  }
  OCMO_CURRENCY *tail = nullptr;
  if (option != kReadAll)
    for (OCMO_CURRENCY *c = e->cmoenv_currency_list; c && c->curr_index < e->cmoenv_n_currencies; c = c->curr_next) {
      if (!strcmp(c->curr_code, code))
        return c;
      tail = c;
    }
  if ((cmop->cmo_accept_currency == 2 && cmop->cmo_parsing_what == 4) || (!read_datapipe && !use_defaults))
    return option == kReadAll ? e->cmoenv_currency_list : nullptr;
  if (e != cmop->cmo_cmoenvp)
    cm_not_yet(cmop, "currencies on worker threads");

  OwnedChain found{cmop};
  // After READ ALL: whether the last file's currencies were left to the
  // caller; the merge clears them only when they started the list.
  bool read_all_left = false;
  if (read_datapipe) {
    const int keep = cmop->cmo_parsing_what >= 0 && cmop->cmo_parsing_what <= 3;
    for (CURRDATA *d = e->cmoenv_currdata_list; d; d = d->currdata_next) {
      if (option == kReadAll) {
        OCMO_CURRENCY *got = cm_currdata_search(cmop, d, code, keep);
        cmo_merge_currency_list(cmop, &got);
        read_all_left = got != nullptr;  // owned by the environment or freed: never read again
        continue;
      }
      if ((found.head = cm_currdata_search(cmop, d, code, keep)))
        break;
    }
  }
  if (use_defaults && !found.head && !read_all_left) {
    OCMO_CURRENCY **tailp = &found.head;
    for (const DefaultCurrency &d : kDefaults) {
      if (option != kReadAll && strcmp(d.code, code))
        continue;
      *tailp = from_default(cmop, d);
      tailp = &(*tailp)->curr_next;
      if (option != kReadAll)
        break;
    }
    if (option == kReadAll) {
      OCMO_CURRENCY *chain = found.head;
      found.head = nullptr;
      cmo_merge_currency_list(cmop, &chain);
    }
  }
  if (option == kReadAll)
    return e->cmoenv_currency_list;
  OCMO_CURRENCY *c = found.head;
  if (!c)
    return nullptr;
  found.head = nullptr;
  if (!tail && cmop->cmo_where_is_mommy && strcmp(code, "USD") && option != kSetFirstToUsd) {
    OwnedChain hold{cmop, c};
    tail = cmo_get_currency(cmop, cmoenvp, kCurrOptions[kSetFirstToUsd], 0, 1);
    hold.head = nullptr;
  }
  if (tail) {
    c->curr_index = tail->curr_index + 1;
    tail->curr_next = c;
  } else {
    c->curr_index = 0;
    e->cmoenv_currency_list = c;
  }
  e->cmoenv_n_currencies++;
  if (e->cmoenv_forexp)
    cmo_build_forex(cmop);
  return c;
}

OCMO_CURRENCY *cm_currencyno_p(CMO *cmop, int curr__indexno, int to_errdie) {
  CMOENV *e = cm_get_cur_cmoenvp(cmop);
  if (curr__indexno >= 0 && curr__indexno < e->cmoenv_n_currencies)
    for (OCMO_CURRENCY *c = e->cmoenv_currency_list; c && c->curr_index < e->cmoenv_n_currencies; c = c->curr_next)
      if (c->curr_index == curr__indexno)
        return c;
  if (to_errdie)
    cm_fatalf(cmop, "%s", "CM_CURRENCYNO_P: bad curr_index");
  return nullptr;
}
