// Date entries of the public interface.
#include "api/ocmo.h"
#include "sys/datecalc.h"

extern "C" long ocmo_YyyyMmDd_today(void) {
  return today_yyyymmdd(0);
}

extern "C" long ocmo_YyyyMmDd_addmo(long date, int nmonths, int) {
  return conv_to_valid_yyyymmdd(addmo_yyyymmdd(date, nmonths));
}
