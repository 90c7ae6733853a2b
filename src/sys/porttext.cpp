// Identifier check digits (CUSIP, ISIN) and the repair of Windows-1252 bytes
// in text that should be UTF-8.
#include <cctype>
#include <cstring>

#include "sys/commutil.h"

/* ---- identifier check digits ---- */

// Value of one identifier character, -1 when it has none.
static int identifier_char_value(char ch) {
  const int c = toupper((unsigned char)ch);
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'Z')
    return c - 'A' + 10;
  switch (c) {
    case '*':
      return 36;
    case '@':
    case '_':
      return 37;
    case '#':
      return 38;
    default:
      return -1;
  }
}

// Check digit of the first 8 characters, -2 for a character without a value.
static int cusip_digit_of(const char *cusip) {
  int sum = 0;
  for (int i = 0; i < 8; i++) {
    int v = identifier_char_value(cusip[i]);
    if (v < 0)
      return -2;
    if (i % 2 == 1)  // the even positions, counted from 1
      v *= 2;
    sum += v / 10 + v % 10;
  }
  return (10 - sum % 10) % 10;
}

int cusip_chk_digit_calc(const char *in_cusip) {
  const size_t len = strlen(in_cusip);
  if (len != 8 && len != 9)
    return -1;
  return cusip_digit_of(in_cusip);
}

int cusip_chk_digit_validate(const char *cusip) {
  const size_t len = strlen(cusip);
  if (len != 8 && len != 9)
    return 2;
  const int digit = cusip_digit_of(cusip);
  if (digit < 0 || (len == 9 && identifier_char_value(cusip[8]) < 0))
    return 2;
  if (len == 8)
    return 1;
  return cusip[8] == '0' + digit ? 0 : 1;
}

int isin_calc_check_digit(const char *identifier) {
  const size_t len = strlen(identifier);
  if (len != 11 && len != 12)
    return -1;
  // Expand every character into the decimal digits of its value; a letter
  // gives two.
  int digits[22];
  int nd = 0;
  for (int i = 0; i < 11; i++) {
    const int v = identifier_char_value(identifier[i]);
    if (v < 0)
      return -2;
    if (v >= 10)
      digits[nd++] = v / 10;
    digits[nd++] = v % 10;
  }
  // Luhn: double every other digit starting with the rightmost.
  int sum = 0;
  for (int k = 0; k < nd; k++) {
    int d = digits[nd - 1 - k];
    if (k % 2 == 0) {
      d *= 2;
      if (d > 9)
        d -= 9;
    }
    sum += d;
  }
  return (10 - sum % 10) % 10;
}

/* ---- text encodings ---- */

const unsigned char orvelsys_utf8_bitkey[7][2] = {
    {0x80, 0xC0}, {0x00, 0x80}, {0xC0, 0xE0}, {0xE0, 0xF0}, {0xF0, 0xF8}, {0xF8, 0xFC}, {0xFC, 0xFE},
};

// Windows-1252 code points of the bytes 0x80-0xFF; the five bytes the code
// page leaves undefined read as '?'.
const unsigned short WinCP1252_translate[128] = {
    0x20AC, 0x003F, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152,
    0x003F, 0x017D, 0x003F, 0x003F, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
    0x0161, 0x203A, 0x0153, 0x003F, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0,
    0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD,
    0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA,
    0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4,
    0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// Plain-ASCII stand-ins for bytes whose Windows-1252 character is typographic
// or has no place in a deal file; "" drops the byte.
struct CODEPAGE_REPLACEMENT {
  unsigned char byte;
  const char *text;
};
static const CODEPAGE_REPLACEMENT codepage_replacements[] = {
    {0x81, ""},    {0x8D, ""},   {0x8F, ""},   {0x90, ""},   {0x9D, ""},   {0x82, ","},   {0x84, ",,"},
    {0x85, "..."}, {0x88, "^"},  {0x8B, "<"},  {0x8C, "OE"}, {0x91, "'"},  {0x92, "'"},   {0x93, "'"},
    {0x94, "'"},   {0x96, "-"},  {0x97, "-"},  {0x98, "~"},  {0x99, "tm"}, {0x9B, ">"},   {0x9C, "oe"},
    {0xA0, " "},   {0xA6, "|"},  {0xAB, "<<"}, {0xB1, "+-"}, {0xBB, ">>"}, {0xBC, "1/4"}, {0xBD, "1/2"},
    {0xBE, "3/4"}, {0xC6, "AE"}, {0xD7, "x"},  {0xE6, "ae"}, {0xF7, "/"},
};

int orvelsys_utf8_validate(const char *text) {
  const unsigned char *p = (const unsigned char *)text;
  if (p[0] < 0x80)
    return 1;
  for (int n = 2; n <= 6; n++) {
    const unsigned char lead = orvelsys_utf8_bitkey[n][0], mask = orvelsys_utf8_bitkey[n][1];
    if ((p[0] & mask) != lead)
      continue;
    // Stops at the first byte that is no continuation, so never reads past a NUL.
    for (int i = 1; i < n; i++)
      if ((p[i] & orvelsys_utf8_bitkey[0][1]) != orvelsys_utf8_bitkey[0][0])
        return 0;
    return n;
  }
  return 0;
}

int orvelsys_utf16_to_utf8(unsigned short code_point, char *out) {
  unsigned char *o = (unsigned char *)out;
  const unsigned cp = code_point;
  int n;
  if (cp < 0x80) {
    o[0] = (unsigned char)cp;
    n = 1;
  } else if (cp < 0x800) {
    o[0] = (unsigned char)(0xC0 | (cp >> 6));
    o[1] = (unsigned char)(0x80 | (cp & 0x3F));
    n = 2;
  } else {
    o[0] = (unsigned char)(0xE0 | (cp >> 12));
    o[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
    o[2] = (unsigned char)(0x80 | (cp & 0x3F));
    n = 3;
  }
  o[n] = 0;
  return n;
}

int orvelsys_codepage_to_utf8(unsigned char byte, char *out) {
  if (byte < 0x80)
    return orvelsys_utf16_to_utf8(byte, out);
  for (const CODEPAGE_REPLACEMENT &r : codepage_replacements)
    if (r.byte == byte) {
      const size_t n = strlen(r.text);
      memcpy(out, r.text, n + 1);
      return (int)n;
    }
  return orvelsys_utf16_to_utf8(WinCP1252_translate[byte - 0x80], out);
}

int orvelsys_codepage_translate(const char *c_string, char *out_buff, int out_buff_len, const char **loc_out_err_msg) {
  if (loc_out_err_msg)
    *loc_out_err_msg = nullptr;
  bool filling = out_buff != nullptr;
  bool overflow = false;
  bool needed = false;
  long total = 0;
  long out_pos = 0;
  const char *p = c_string;
  const char *pending = c_string;  // valid bytes not yet copied to the output

  auto add_to_total = [&](long n) {
    total += n;
    if (filling && total > out_buff_len) {
      filling = false;
      overflow = true;
      // A zero-length buffer has no first byte to clear.
      if (needed && out_buff_len > 0)
        out_buff[0] = 0;
    }
  };

  for (;;) {
    const int n = orvelsys_utf8_validate(p);
    if (n > 0) {
      add_to_total(n);
      if (*p == 0)
        break;
      p += n;
      continue;
    }
    needed = true;
    char repl[8];
    const int rlen = orvelsys_codepage_to_utf8((unsigned char)*p, repl);
    add_to_total(rlen);
    if (filling) {
      memcpy(out_buff + out_pos, pending, (size_t)(p - pending));
      out_pos += p - pending;
      memcpy(out_buff + out_pos, repl, (size_t)rlen);
      out_pos += rlen;
    }
    p++;
    pending = p;
  }
  if (filling && needed)
    memcpy(out_buff + out_pos, pending, (size_t)(p - pending) + 1);
  // An overflow that came before the first bad byte left the buffer as it
  // was; empty it so that a caller without a message pointer never takes
  // stale bytes for the translation.
  if (needed && overflow && out_buff_len > 0)
    out_buff[0] = 0;

  if (needed && loc_out_err_msg) {
    if (!out_buff)
      *loc_out_err_msg = "UTF8 translation required but NULL buffer passed.";
    else if (overflow)
      *loc_out_err_msg = "UTF8 translation required but insufficient buffer passed.";
  }
  return needed ? 1 : 0;
}
