// Calendar dates, clock, day counts, business days, payment and bond dates.
#ifndef OCMO_SYS_DATECALC_H
#define OCMO_SYS_DATECALC_H

#include "sys/portable.h"

/* ==== calendar dates and clock ==== */

#include <time.h>

/* A day number: 1 January 1900 is day 1, 31 December 1899 day 0. */
typedef long JUL;

typedef struct DATE_STRUCT {
  int month;
  int day;
  int year;
} DATE_STRUCT;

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
void buff2date(const char *fe_buffer, DATE_STRUCT *dateptr);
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

/* ==== bond date helpers ==== */

#endif /* OCMO_SYS_DATECALC_H */
