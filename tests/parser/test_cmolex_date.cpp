// Integers, the classifier of mixed fields and dates in every written form,
// with the two-digit-year guard of recent deals.
#include <string>

#include "lex_fixture.h"

using lextest::Lex;
using namespace dealtest;

namespace {

TEST(Integers, ValuesTerminatorsAndErrors) {
  struct Case {
    const char *text;
    long value;
    const char *rest; /* nullptr: "Expecting an integer" at the token */
  } cases[] = {
      {" 25,", 25, ","},
      {"-7", -7, ""},
      {"-;", 0, ";"},
      {"12/5", 12, "/5"},
      {"3]", 3, "]"},
      {"9223372036854775807", 9223372036854775807L, ""},
      {"-(3)", 0, nullptr},
      {"12X", 0, nullptr},
      {"X", 0, nullptr},
      {";", 0, nullptr},
      {"9223372036854775808", 0, nullptr},
      {"123456789012345678901234567890", 0, nullptr},
      // A formula rounds half away from zero; a value no int holds is no integer.
      {"(2.5)", 3, ""},
      {"(-2.5)", -3, ""},
      {"(2147483647.4)", 2147483647L, ""},
      {"(-2147483647.4)", -2147483647L, ""},
      {"(2147483647.5)", 0, nullptr},
      {"(-2147483647.5)", 0, nullptr},
      {"(1E30)", 0, nullptr},
      {"(-1E30)", 0, nullptr},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.text);
    Lex x(k.text);
    long v = -1;
    const std::string stop = x.stops([&] { v = pars_longint(x.c); });
    if (k.rest) {
      EXPECT_EQ(stop, "");
      EXPECT_EQ(v, k.value);
      EXPECT_EQ(x.rest(), k.rest);
    } else {
      EXPECT_NE(stop.find("Expecting an integer"), std::string::npos) << stop;
      EXPECT_EQ(x.rest(), std::string(k.text).substr(k.text[0] == ' ' ? 1 : 0));
    }
  }
}

TEST(Integers, TheClassifierOfMixedFields) {
  struct Case {
    const char *text;
    int result;
    const char *rest;
  } cases[] = {
      {"25,", 25, ","},       {"20240115,", PARS_TYP_DATE, "20240115,"}, {"15-JAN-2024", PARS_TYP_DATE, "15-JAN-2024"},
      {"1.5", PARS_TYP_DOUBLE, "1.5"}, {"(A)", PARS_TYP_EXPR, "(A)"},   {"+3", PARS_TYP_EXPR, "+3"},
      {"7+", 7, "+"},         {"40000 ", 40000, " "},                     {"1/2/2024", PARS_TYP_DATE, "1/2/2024"},
      {"5-6", 5, "-6"},       {"-6", 0, "-6"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.text);
    Lex x(k.text);
    int v = -1;
    EXPECT_EQ(x.stops([&] { v = pars_typint(x.c, 0); }), "");
    EXPECT_EQ(v, k.result);
    EXPECT_EQ(x.rest(), k.rest);
  }
  Lex x(" X");
  EXPECT_NE(x.stops([&] { pars_typint(x.c, 0); }).find("Expecting an integer, date, double, or expr"),
            std::string::npos);
}

// A deal with a first payment block dated 20230601 and a payment day of 25.
void with_pay_day(CMO *c) {
  c->cmo_blocks = mk<PAYBLOCK>(c);
  c->cmo_blocks->pb_blockno = 1;
  c->cmo_blocks->pb_dated = 20230601;
  c->cmo_deal_paydd = 25;
}

TEST(Dates, EveryWrittenForm) {
  struct Case {
    const char *text;
    long date;
    const char *rest;
  } cases[] = {
      {"20240115", 20240115, ""},
      {" 20240231 X", 20240231, " X"},
      {"1/15/71", 19710115, ""},
      {"1/15/70", 20700115, ""},
      {"1/15/24;", 20240115, ";"},
      {"2024/1/15", 20240115, ""},
      {"12/2024", 20241201, ""},
      {"13/1/2024 X", 0, "13/1/2024 X"},
      {"1/32/2024", 0, "1/32/2024"},
      {"1/1/1969", 0, "1/1/1969"},
      {"1/1/2200", 0, "1/1/2200"},
      {"15-JAN-2024", 20240115, ""},
      {"15-JANUARY-2024", 20240115, ""},
      {"15-DEC-99", 19991215, ""},
      {"-JAN-2024", 20240125, ""},
      {"\"JAN-2024 X", 20240125, " X"},
      {"-INITIAL", 20230601, ""},
      {"0 20240115", 20240115, ""},
      {"20240115,", 20240115, ","},
      {"2024011 X", 2024011, " X"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.text);
    Lex x(k.text);
    with_pay_day(x.c);
    long d = -1;
    EXPECT_EQ(x.stops([&] { d = pars_date_chk_errlevel(x.c, 999); }), "");
    EXPECT_EQ(d, k.date);
    EXPECT_EQ(x.rest(), k.rest);
  }
}

TEST(Dates, ReportsAtTheCallersLevel) {
  struct Case {
    const char *text;
    bool pay_day;
    const char *message;
  } cases[] = {
      {"19691231", true, "Incorrect syntax at \"19691231\". Expecting a date value"},
      {"JAN-2024", true, "Expecting a date value:  dd-MON-YY style date has bad Month"},
      {"-JAN-2024", false, "Expecting a date value:  JAN-2024"},
      {"15-XYZ-2024", true, "Expecting a date value:  dd-MON-YY style date has bad Month"},
      {"15-JAN", true, "Expecting a date value:  dd-MON-YY style is missing year"},
      {"15-JAN-1800", true, "Expecting a date value:  dd-MON-YY style strange year"},
      {"2024011", true, "Incorrect syntax at \"2024011\". Expecting a date value"},
      {"12#", true, "Incorrect syntax at \"12#\". Expecting a date value"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.text);
    Lex x(k.text);
    if (k.pay_day)
      with_pay_day(x.c);
    const std::string stop = x.stops([&] { pars_date_chk_errlevel(x.c, 0); });
    EXPECT_EQ(stop.substr(0, strlen(k.message)), k.message);
    // The same text stays silent for a caller that asks for no report.
    x.set(k.text);
    EXPECT_EQ(x.stops([&] { pars_date_chk_errlevel(x.c, 999); }), "");
  }
}

TEST(Dates, TwoDigitYearsInRecentDeals) {
  struct Case {
    const char *what;
    unsigned long ctrlno;
    char encrypted;
    long settle, created;
    bool raised;
  } cases[] = {
      {"plain CDI settled after 19980430", 0, 0, 19980501, 0, true},
      {"plain CDI settled before", 0, 0, 19980430, 0, false},
      {"coded CDI settled between", 0, 1, 19990101, 0, false},
      {"coded CDI settled after 20000430", 0, 1, 20000501, 0, true},
      {"CDI with a control number created after 19990414", 7, 0, 19900101, 19990415, true},
      {"CDI with a control number created before", 7, 0, 20240101, 19990414, false},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    Lex x("1/15/24");
    x.c->cmo_xinfo.xi_cdi_ctrlno = k.ctrlno;
    x.c->cmo_cdi_is_encrypted = k.encrypted;
    x.c->cmo_deal_settle_date = k.settle;
    x.c->cmo_cdi_create_date = k.created;
    x.checking_level(1);
    const std::string stop = x.stops([&] { pars_date_chk_errlevel(x.c, 999); });
    EXPECT_EQ(stop.find("Bad YYYY year value (Y2K consideration)") == 0, k.raised) << stop;
    // At checking level 0 no deal is asked about.
    x.set("1/15/24");
    x.checking_level(0);
    long d = 0;
    EXPECT_EQ(x.stops([&] { d = pars_date_chk_errlevel(x.c, 999); }), "");
    EXPECT_EQ(d, 20240115);
  }
}

}  // namespace
