// Calendar dates, clock, day counts, business days, payment and bond dates.
#ifndef OCMO_SYS_DATECALC_H
#define OCMO_SYS_DATECALC_H

#include "sys/portable.h"

/* ==== calendar dates and clock ==== */

#include <time.h>

/* A day number: 1 January 1900 is day 1, 31 December 1899 day 0. */
typedef long JUL;

struct DATE_STRUCT; /* sys/commutil.h */

#ifdef __cplusplus

extern const char *const orvel_month_names[13];      /* "???", "Jan" .. "Dec" */
extern const char *const orvel_month_names_caps[13]; /* "???", "JAN" .. "DEC" */
extern const char *const orvel_month_names_full[13]; /* "???", "January" .. "December" */

long addmo_yyyymmdd(long yyyymmdd, int add_mm);
long addmo_yyyymmdd_valid(long yyyymmdd, int add_mm);
long add_yyyymmdd_cal(long yyyymmdd, long add_dd);
void add_yyyy_mm_dd_cal(int *yyyyp, int *mmp, int *ddp, long add_dd);
long add_yyyymmdd_standard(long yyyymmdd, int add_dd, int psa_standard, int use_yyyymmdd, int *loc_yyyy, int *loc_mm,
                           int *loc_dd);
long add_yyyymmdd_valid(long yyyymmdd, int add_dd);
int diff_yyyymmdd(long yyyymmdd, long older_yyyymmdd);
int days_diff_yyyymmdd(long new_yyyymmdd, long old_yyyymmdd);
int modiff_yyyymmdd(long yyyymmdd, long older_yyyymmdd);
long conv_to_valid_yyyymmdd(long yyyymmdd);
void conv_yyyy_mm_dd_to_valid_yyyy_mm_dd(int *yyyyp, int *mmp, int *ddp);

int valid_yyyymmdd_format(long yyyymmdd);
int valid_yyyymmdd(long yyyymmdd);
int valid_yyyymmdd_with_31(long yyyymmdd);
int orvel_vaiddat(int m, int d, int y, const char *errmsg);
int orvel_endmont(int m, int d, int y);

int orvel_days_in_month(int m, int y);
int orvel_daysmon(int m, int d, int y);
int orvel_daysyr(int y, int calbasis);
int orvelsys_yymm_addmo(int yymm, int nmonths);
int orvelsys_yymm_diff(int yymm1, int yymm2);
long conv_yymm_to_yyyymmdd(int yymm);
int conv_yyyymmdd_to_yymm(long yyyymmdd);
long conv_y_m_d_to_yyyymmdd(int yyyy, int mm, int dd);
int month_calc(int mmyy);
int month_calc_yymm(int yymm);
int month_calc_mmddyy(long mmddyy);
int yyyymmdd_calc(long yyyymmdd);
long conv_yyyymmdd(int num_months);
int conv_mon_yymm(int num_months);

long orvelsys_date_convert(long date_inp, int form_inp, int form_oup);

JUL orvel_mdy2jul(int m, int d, int y);
void orvel_jul2mdy(JUL julian, int *loc_m, int *loc_d, int *loc_y);
int zday(int m);
int orvel_dayweek(JUL julian);
JUL conv_yyyymmdd_to_julian(long yyyymmdd);
int conv_vyyyymmdd_to_vjulian(int n, const long *yyyymmdd_vect, JUL *julian_vect);
long conv_julian_to_yyyymmdd(JUL julian);

int mbs_cmp_date(int m_begin, int d_begin, int y_begin, int m_end, int d_end, int y_end, int comp_rule,
                 const char *errmsg);
int orvelsys_datecmp_LT(int m_begin, int d_begin, int y_begin, int m_end, int d_end, int y_end);

int orvel_daydiff(int m_begin, int d_begin, int y_begin, int m_end, int d_end, int y_end, int cal_basis, int spec_case);
JUL orvel_adddays(int m_begin, int d_begin, int y_begin, int days_add, int cal_basis);
double mdy_conversion(double in_value, int in_unit, int cal_basis, int out_unit);

long orvelsys_cdate(const char *cdate, ORVELSYS *orvelsysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
void buff2date(const char *fe_buffer, struct DATE_STRUCT *dateptr);
char *fmt_yyyymmdd(char *buff, long yyyymmdd, int datefmt_style);

/* The one clock of the library: the system clock, or the time a test pinned
   (NULL returns to the system clock). */
time_t orvelsys_clock_now(void);
void orvelsys_clock_set(const time_t *fixed_time);

char *time_msg(int just_date, char *into_buff);
void time_use(int *mo, int *day, int *year);
long today_yyyymmdd(int days_offset);
struct tm *orvel_localtime(const time_t *input_time, struct tm *output_time);
char *orvel_ctime(const time_t *input_timep, char *output_buffp, int size_output_buff);
int randomize_init(int do_random_seed, int seed);

int orvelsys_version_cmp(const char *version1, const char *version2);

#endif /* __cplusplus */

/* ==== day counts, business days and payment dates ==== */

struct PAYBLOCK;

/* A day-count convention. dc_method: 0 30/360, 1 actual/360, 2 actual/365,
   3 actual/actual, 4 30/365, 5 and 6 actual days without 29 February over 360
   and 365, 7 a method per period (dc_vmethods[0..dc_n_methods]); -1 in a
   forcing record means not forced. */
typedef struct DAYCOUNT {
  signed char dc_method;
  char dc_coupon_method;
  int dc_n_methods;
  int *dc_vmethods;
  struct PAYBLOCK *dc_icma_blkp;
} DAYCOUNT;

/* One sorted date list of a holiday calendar, ended by 99999999. Byte
   month * 32 + day of the quick filter has bit (year % 8) set for each date. */
#define BDCLIST_DAYS_HASH_SIZE 416
#define BDCLIST_END_DAY 99999999L
typedef struct BDCLIST {
  long *bdclist_v_days;
  int bdclist_n_days;
  unsigned char bdclist_days_hash[BDCLIST_DAYS_HASH_SIZE];
} BDCLIST;

struct BDCENTER;

/* The component of a composite calendar chosen at each change date. */
typedef struct BDCSCEN {
  int bdcscen_n_links;
  int bdcscen_n_curdate;
  long *bdcscen_v_curdate;
  struct BDCENTER **bdcscen_v_bdcenter;
} BDCSCEN;

/* A holiday calendar: [0] holidays of Monday to Friday, [1] weekend days
   that are working days (may be NULL). */
typedef struct BDCENTER {
  int bdcenter_bdcno;
  char *bdcenter_fn;
  BDCLIST *bdcenter_v_bdclistp[2];
  struct BDCENTER **bdcenter_v_comp_bdcenter;
  char **bdcenter_v_comp_whenexpr;
  struct BDCENTER *bdcenter_init_comp_bdp;
  BDCSCEN *bdcenter_scen_info;
  char bdcenter_defined_in_matriarch;
} BDCENTER;

struct BUSINESSDAY;

/* One rule of a rule-13 combination: apply type 0 to the running result,
   1 keep the later, 2 keep the earlier. */
typedef struct OCMO_BDCOMB {
  struct OCMO_BDCOMB *ocmobdcomb_next;
  struct BUSINESSDAY *ocmobdcomb_bdp;
  int ocmobdcomb_apply_type;
} OCMO_BDCOMB;

/* A business-day rule (bd_method 0-13) against a calendar (NULL: weekends only). */
typedef struct BUSINESSDAY {
  signed char bd_method;
  int bd_count;
  OCMO_BDCOMB *bd_bdcomb_list;
  BDCENTER *bd_centerp;
  int bd_last_holiday_list_pos;
} BUSINESSDAY;

#ifdef __cplusplus

int cmo_daycount_orig(int daycount_method, long yyyymmdd, long older_yyyymmdd);
int cm_daycount(DAYCOUNT *daycountp, DAYCOUNT *force_daycountp, int curper, long yyyymmdd, long older_yyyymmdd);
/* The method in force: a forcing record unless it says -1, then the record,
   else 30/360; a per-period method resolved for curper. */
int cm_daycount_method(const DAYCOUNT *daycountp, const DAYCOUNT *force_daycountp, int curper);

int check_business_day(int yyyy, int mm, int dd, BDCENTER *bd_centerp, int *loc_last_holiday_list_pos);
int check_bdclist(int yyyy, int mm, int dd, BDCLIST *bdclistp, int *loc_last_daylist_pos);
long adjust_bday(long yyyymmdd, BUSINESSDAY *businessdayp, BDCENTER *bd_centerp, int force_bd_method);

#endif /* __cplusplus */

/* ==== bond date helpers ==== */

#ifdef __cplusplus

JUL date_of_next_bday(int m, int d, int y, int n_holydays, const JUL *vholydays, int sat_is_bday);
JUL date_of_prev_bday(int m, int d, int y, int n_holydays, const JUL *vholydays, int sat_is_bday);
int first_bday_of_month(int m, int y, int n_holydays, const JUL *vholydays, int sat_is_bday);
JUL add_n_bdays_date(int m1, int d1, int y1, int n_bdays, int n_holydays, const JUL *vholydays, int sat_is_bday);
void orvel_inccoup(int *loc_m_coup, int *loc_d_coup, int *loc_y_coup, int freq, int end_of_mo_rule, int d_matur);
void orvel_deccoup(int *loc_m_coup, int *loc_d_coup, int *loc_y_coup, int freq, int end_of_mo_rule, int d_matur);
double std_coup_length(int freq, int cal_basis, int m_begin, int d_begin, int y_begin, int m_end, int d_end, int y_end,
                       int std_or_actual);
double orvel_fracann(int m_begin, int d_begin, int y_begin, int m_end, int d_end, int y_end, int cal_basis);
int orvel_day31fx(int m, int d, int y, int cal_basis);
char *price_format(double inputnum, int desired_units, char *out_buff);
double win_fabs(double x);
double wtavg(int items_in_vector, const double *valvector, const double *wtvector1, const double *wtvector2);
double tot_return__eq(double in_ret, int in_type, int out_type, int freq, int in_calbasis, int out_calbasis,
                      int m_begin, int d_begin, int y_begin, int m_redeem, int d_redeem, int y_redeem);

#endif /* __cplusplus */

#endif /* OCMO_SYS_DATECALC_H */
