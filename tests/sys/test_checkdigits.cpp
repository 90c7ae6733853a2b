// CUSIP and ISIN check digits.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "sys/commutil.h"

namespace {
// Identifiers as issued (CUSIP with its check digit, and the ISIN).
struct Published {
  const char *cusip;
  const char *isin;
};
const Published published[] = {
    {"037833100", "US0378331005"},  // Apple
    {"594918104", "US5949181045"},  // Microsoft
    {"17275R102", "US17275R1023"},  // Cisco
    {"38259P508", "US38259P5089"},  // Google
    {"68389X105", "US68389X1054"},  // Oracle
    {nullptr, "GB0002634946"},      // BAE Systems
    {nullptr, "AU0000XVGZA3"},      // Treasury Corporation of Victoria
};
}  // namespace

TEST(CusipCheckDigit, Computed) {
  struct Case {
    const char *cusip;
    int digit;
  };
  const Case cases[] = {
      {"12345678", 2},  {"A1B2C3D4", 0}, {"Z9*@#012", 7},    {"a1b2c3d4", 0}, {"z9*@#012", 7},  {"Z9*_#012", 7},
      {"123456782", 2}, {"1234567", -1}, {"1234567890", -1}, {"", -1},        {"1234!678", -2}, {"1234 678", -2},
  };
  for (const Case &c : cases)
    EXPECT_EQ(cusip_chk_digit_calc(c.cusip), c.digit) << c.cusip;
  for (const Published &p : published) {
    if (p.cusip) {
      EXPECT_EQ(cusip_chk_digit_calc(p.cusip), p.cusip[8] - '0') << p.cusip;
    }
  }
}

TEST(CusipCheckDigit, Validated) {
  struct Case {
    const char *cusip;
    int result;
  };
  const Case cases[] = {
      {"123456782", 0}, {"123456789", 1}, {"12345678", 1},  {"1234567", 2},   {"1234567890", 2},
      {"12345!782", 2}, {"12345678!", 2}, {"12345678A", 1}, {"a1b2c3d40", 0}, {"037833100", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(cusip_chk_digit_validate(c.cusip), c.result) << c.cusip;
}

TEST(CusipCheckDigit, AlteredPublishedCusipsAreRejected) {
  for (const Published &p : published) {
    if (!p.cusip)
      continue;
    ASSERT_EQ(cusip_chk_digit_validate(p.cusip), 0) << p.cusip;
    // Every other digit in a digit's place, the check digit included.
    for (int pos = 0; pos < 9; pos++) {
      if (!isdigit((unsigned char)p.cusip[pos]))
        continue;
      for (char d = '0'; d <= '9'; d++) {
        if (d == p.cusip[pos])
          continue;
        std::string altered = p.cusip;
        altered[pos] = d;
        EXPECT_EQ(cusip_chk_digit_validate(altered.c_str()), 1) << altered;
      }
    }
  }
}

TEST(IsinCheckDigit, Computed) {
  struct Case {
    const char *isin;
    int digit;
  };
  const Case cases[] = {
      {"XS123456789", 6}, {"AB12345678C", 3}, {"QQ0000000A1", 6},    {"XS1234567896", 6},
      {"xs123456789", 6}, {"XS12345678", -1}, {"XS12345678961", -1}, {"XS1234!6789", -2},
  };
  for (const Case &c : cases)
    EXPECT_EQ(isin_calc_check_digit(c.isin), c.digit) << c.isin;
  for (const Published &p : published) {
    EXPECT_EQ(isin_calc_check_digit(p.isin), p.isin[11] - '0') << p.isin;
    // The ISIN of a US security is "US", the CUSIP and a check digit.
    if (p.cusip) {
      EXPECT_EQ(isin_calc_check_digit(("US" + std::string(p.cusip)).c_str()), p.isin[11] - '0') << p.cusip;
    }
  }
}

TEST(IsinCheckDigit, AlteredPublishedIsinsAreRejected) {
  for (const Published &p : published) {
    const int digit = p.isin[11] - '0';
    for (int pos = 0; pos < 11; pos++) {
      if (!isdigit((unsigned char)p.isin[pos]))
        continue;
      for (char d = '0'; d <= '9'; d++) {
        if (d == p.isin[pos])
          continue;
        std::string altered = p.isin;
        altered[pos] = d;
        EXPECT_NE(isin_calc_check_digit(altered.c_str()), digit) << altered;
      }
    }
  }
}
