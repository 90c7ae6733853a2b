// Dates as std::chrono values, and holiday calendars laid out as the holiday
// reader leaves them, for tests of day counts and business days.
#ifndef OCMO_TESTS_SYS_CALENDAR_FIXTURE_H
#define OCMO_TESTS_SYS_CALENDAR_FIXTURE_H

#include <chrono>
#include <set>

#include "sys/commutil.h"
#include "sys/datecalc.h"

namespace calendar_fixture {

using namespace std::chrono;

inline year_month_day ymd_of(long yyyymmdd) {
  return year{(int)(yyyymmdd / 10000)} / month{(unsigned)(yyyymmdd / 100 % 100)} / day{(unsigned)(yyyymmdd % 100)};
}
inline long yyyymmdd_of(sys_days d) {
  const year_month_day y{d};
  return (long)(int)y.year() * 10000 + (long)(unsigned)y.month() * 100 + (long)(unsigned)y.day();
}
inline sys_days sd_of(long yyyymmdd) {
  return sys_days{ymd_of(yyyymmdd)};
}

// A date list laid out as the holiday reader leaves it: exactly the dates and
// the end marker, so a read outside the list is caught.
struct OwnedList {
  BDCLIST list{};
  explicit OwnedList(const std::set<long> &dates) {
    const int n = (int)dates.size();
    list.bdclist_v_days =
        static_cast<long *>(orvelsys_sizemalloc_exact((n + 1) * (int64_t)sizeof(long), nullptr, nullptr));
    int i = 0;
    for (long d : dates) {
      list.bdclist_v_days[i++] = d;
      list.bdclist_days_hash[d / 100 % 100 * 32 + d % 100] |= (unsigned char)(1u << (d / 10000 % 8));
    }
    list.bdclist_v_days[n] = BDCLIST_END_DAY;
    list.bdclist_n_days = n;
  }
  ~OwnedList() {
    orvelsys_free(list.bdclist_v_days, (list.bdclist_n_days + 1) * (int64_t)sizeof(long), nullptr, nullptr);
  }
  OwnedList(const OwnedList &) = delete;
  OwnedList &operator=(const OwnedList &) = delete;
};

// A holiday calendar and the same calendar as plain sets.
struct Calendar {
  std::set<long> holidays, workdays;
  OwnedList hol, work;
  BDCENTER center{};
  Calendar(const std::set<long> &h, const std::set<long> &w) : holidays(h), workdays(w), hol(h), work(w) {
    center.bdcenter_v_bdclistp[0] = &hol.list;
    center.bdcenter_v_bdclistp[1] = w.empty() ? nullptr : &work.list;
  }
  bool is_bday(sys_days d) const {
    const unsigned wd = weekday{d}.c_encoding();
    const long x = yyyymmdd_of(d);
    return (wd == 0 || wd == 6) ? workdays.count(x) > 0 : holidays.count(x) == 0;
  }
};

}  // namespace calendar_fixture

#endif
