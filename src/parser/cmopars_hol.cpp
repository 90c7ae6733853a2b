// Holiday list files: the dates of a business-day centre's holidays and of
// the weekend days it works.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "datapipe/datapipe.h"
#include "parser/cmopars_collat.h"

namespace {

constexpr int HOL_LIST_HOLIDAYS = 0, HOL_LIST_WORKDATES = 1;

// The text of a field of the current record, or nullptr when it has none.
const char *field_text(DATAPIPE *dpp, int fldno, char *buff, size_t size) {
  if (fldno < 0)
    return nullptr;
  const DATAVALUE *v = &dpp->datapipe_v_dataval[fldno];
  if (!v->dataval_value_set)
    return nullptr;
  switch (v->dataval_datatype) {
    case DP_DATATYPE_STR:
      return v->dataval_value.strval && *v->dataval_value.strval ? v->dataval_value.strval : nullptr;
    case DP_DATATYPE_CHR:
      if (!v->dataval_value.chrval)
        return nullptr;
      snprintf(buff, size, "%c", v->dataval_value.chrval);
      return buff;
    case DP_DATATYPE_INT:
    case DP_DATATYPE_DATE:
    case DP_DATATYPE_DBL: {
      const double d = dp_fld_dblval(dpp, fldno, nullptr);
      if (d == DP_NA_DBL)
        return nullptr;
      snprintf(buff, size, "%.0f", d);
      return buff;
    }
    default:
      return nullptr;
  }
}

void put_msg(char *errbuff, const char *fmt, const char *a, const char *b) {
  if (errbuff)
    snprintf(errbuff, CMOERR_ERRBUFF_SIZE, fmt, a, b);
}

BDCLIST *make_list(CMO *cmop) {
  ORVELSYS *sysp = cmop ? &cmop->cmo_orvelsys : nullptr;
  return static_cast<BDCLIST *>(orvelsys_sizemalloc_exact(sizeof(BDCLIST), sysp, nullptr));
}

// Closes a file opened here however the reading ends.
struct PipeHold {
  DATAPIPE *dpp;
  ~PipeHold() {
    if (dpp)
      dp_close_datapipe(&dpp);
  }
};

}  // namespace

int cm_pars_hol_idl_file(CMO *cmop, BDCENTER *bd_centerp, char *errbuff) {
  const char *fn = bd_centerp->bdcenter_fn ? bd_centerp->bdcenter_fn : "";
  // Until the deal's reference-file cache exists the file is read directly,
  // through the deal's own file look-up when there is a deal.
  PipeHold hold{cmop ? cmo_open_datapipe(cmop, fn)
                     : (*fn ? dp_open_datapipe_orvelsysp(fn, 0, fn, 1, nullptr, nullptr, nullptr) : nullptr)};
  DATAPIPE *dpp = hold.dpp;
  if (!dpp) {
    put_msg(errbuff, "Holiday file %s not found or could not be opened.", fn, "");
    return -1;
  }
  const int f_hol = dp_fldname_to_fldno(dpp, "HOLDATE");
  const int f_soft = dp_fldname_to_fldno(dpp, "SOFTHOL");
  const int f_work = dp_fldname_to_fldno(dpp, "WORKDATE");
  if (f_hol < 0) {
    put_msg(errbuff, "Holiday file %s doesn't have mandatory fields.", fn, "");
    return -2;
  }
  if (!bd_centerp->bdcenter_v_bdclistp[HOL_LIST_HOLIDAYS])
    bd_centerp->bdcenter_v_bdclistp[HOL_LIST_HOLIDAYS] = make_list(cmop);
  dp_seek_datapipe(dpp, 0, 0);

  std::vector<long> dates[2];
  long prev = 0;
  char buff[64], sbuff[64];
  while (dp_read_datapipe(dpp) == DP_NO_ERROR) {
    const char *text = field_text(dpp, f_hol, buff, sizeof buff);
    if (!text || text[0] == '!')
      continue;
    const long date = strtol(text, nullptr, 10);
    if (!valid_yyyymmdd(date)) {
      put_msg(errbuff, "Incorrect date %s in Holiday file %s.", text, fn);
      return -2;
    }
    if (f_soft >= 0 && field_text(dpp, f_soft, sbuff, sizeof sbuff))
      continue;
    const int which = f_work >= 0 && field_text(dpp, f_work, sbuff, sizeof sbuff) ? HOL_LIST_WORKDATES
                                                                                    : HOL_LIST_HOLIDAYS;
    BDCLIST *&list = bd_centerp->bdcenter_v_bdclistp[which];
    if (!list)
      list = make_list(cmop);
    if (date <= prev) {
      if (errbuff)
        snprintf(errbuff, CMOERR_ERRBUFF_SIZE,
                 "Holidays loaded from file %s are not in increasing order.  Current(%ld) and previous(%ld)", fn, date,
                 prev);
      return -2;
    }
    if ((int)dates[which].size() >= CMO_HOL_MAX_DATES) {
      if (errbuff)
        snprintf(errbuff, CMOERR_ERRBUFF_SIZE, "Holidays file %s exceeds maximum size %d. ", fn, CMO_HOL_MAX_DATES);
      return -2;
    }
    const int mm = (int)(date / 100 % 100), dd = (int)(date % 100);
    list->bdclist_days_hash[mm * 32 + dd] |= (unsigned char)(1u << (date / 10000 % 8));
    dates[which].push_back(date);
    prev = date;
  }
  ORVELSYS *sysp = cmop ? &cmop->cmo_orvelsys : nullptr;
  for (int which = 0; which < 2; which++) {
    BDCLIST *list = bd_centerp->bdcenter_v_bdclistp[which];
    if (!list)
      continue;
    const int n = (int)dates[which].size();
    long *v = static_cast<long *>(orvelsys_sizemalloc_exact((int64_t)(n + 5) * sizeof(long), sysp, nullptr));
    if (n)
      memcpy(v, dates[which].data(), (size_t)n * sizeof(long));
    v[n] = BDCLIST_END_DAY;
    if (list->bdclist_v_days)
      orvelsys_free(list->bdclist_v_days, 0, sysp, nullptr);
    list->bdclist_v_days = v;
    list->bdclist_n_days = n;
  }
  return 0;
}
