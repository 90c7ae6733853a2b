// Text helpers shared by the whole library: keyword lists, comparisons,
// trimming, case, tokens, searches and the small text scrambler.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sys/commutil.h"

// Character classes are those of the default locale; the casts keep bytes
// above 127 away from the undefined negative arguments of <cctype>.
static bool is_space(char c) {
  return std::isspace((unsigned char)c) != 0;
}
static bool is_space_or_cntrl(char c) {
  return std::isspace((unsigned char)c) != 0 || std::iscntrl((unsigned char)c) != 0;
}
static bool is_digit(char c) {
  return std::isdigit((unsigned char)c) != 0;
}
static char to_upper(char c) {
  return (char)std::toupper((unsigned char)c);
}
static char to_lower(char c) {
  return (char)std::tolower((unsigned char)c);
}

/* ------------------------------------------------------------------ */
/* Keyword lists and searches                                           */
/* ------------------------------------------------------------------ */

int cmpclist(const char *word, const char *const *list) {
  if (!word || !list)
    return -1;
  for (int i = 0; list[i]; ++i) {
    const char *entry = list[i];
    if (entry[0] != word[0])
      continue;
    // The first characters agree; an empty word stops here, so nothing past
    // its terminator is read.
    if (word[0] == '\0' || strcmp(entry + 1, word + 1) == 0)
      return i;
  }
  return -1;
}

int cmpclist_nocase(const char *word, const char *const *list) {
  if (!word || !list)
    return -1;
  for (int i = 0; list[i]; ++i)
    if (orvel_samestr_nocase(list[i], word))
      return i;
  return -1;
}

int cmpmemclist(const char *text, const char *const *list) {
  if (!text || !list)
    return -1;
  for (int i = 0; list[i]; ++i) {
    const char *entry = list[i];
    if (entry[0] != text[0])
      continue;
    if (text[0] == '\0' || strcmp_upto_len2(text + 1, entry + 1) == 0)
      return i;
  }
  return -1;
}

int cmplelist(const char *word, const char *const *list) {
  if (!word || !list)
    return -1;
  int i = 0;
  for (; list[i]; ++i) {
    int c = strcmp(list[i], word);
    if (c == 0)
      return i;
    if (c > 0)
      return i - 1;
  }
  return i - 1;
}

int qcmpclist(const char *word, const char *const *list, int n_list) {
  if (!word || !list)
    return -1;
  int low = 0, high = n_list - 1;
  while (low <= high) {
    int mid = low + (high - low) / 2;
    int c = strcmp(word, list[mid]);
    if (c == 0)
      return mid;
    if (c < 0)
      high = mid - 1;
    else
      low = mid + 1;
  }
  return -1;
}

int qcmpintlist(int value, const int *list, int n_list) {
  if (!list)
    return -1;
  int low = 0, high = n_list - 1;
  while (low <= high) {
    int mid = low + (high - low) / 2;
    if (value == list[mid])
      return mid;
    if (value < list[mid])
      high = mid - 1;
    else
      low = mid + 1;
  }
  return -1;
}

int find_choice(const char *text, const char *const *choices, int n_choices) {
  static int return_choice = -1;
  if (text && choices)
    for (int i = 0; i < n_choices; ++i)
      if (choices[i] && strcmp(choices[i], text) == 0)
        return_choice = i;
  if (return_choice < 0)
    return_choice = 0;
  return return_choice;
}

/* ------------------------------------------------------------------ */
/* Comparisons                                                          */
/* ------------------------------------------------------------------ */

int orvel_samestr_nocase(const char *str1, const char *str2) {
  if (!str1 || !str2)
    return str1 == str2;
  for (; *str1 && *str2; ++str1, ++str2)
    if (to_upper(*str1) != to_upper(*str2))
      return 0;
  return *str1 == *str2;
}

int strcmp_upto_len2(const char *str1, const char *str2) {
  for (; *str2; ++str1, ++str2)
    if (*str1 != *str2)
      return 1;
  return 0;
}

int strcmp_upto_first_space(const char *str1, const char *str2) {
  for (; *str1 && *str1 != ' '; ++str1, ++str2)
    if (*str1 != *str2)
      return 1;
  return (*str2 == '\0' || *str2 == ' ') ? 0 : 1;
}

// Next character of a text read with leading and trailing blanks dropped and
// inner runs of blanks read as one; p must start past any leading blanks.
static int next_squeezed(const char *&p) {
  if (*p == '\0')
    return 0;
  if (*p == ' ') {
    while (*p == ' ')
      ++p;
    return *p ? ' ' : 0;
  }
  return (unsigned char)*p++;
}

int strcmp_mod_spaces(const char *str1, const char *str2, int nocase) {
  while (*str1 == ' ')
    ++str1;
  while (*str2 == ' ')
    ++str2;
  for (;;) {
    int a = next_squeezed(str1), b = next_squeezed(str2);
    if (nocase) {
      a = std::toupper(a);
      b = std::toupper(b);
    }
    if (a != b)
      return 1;
    if (a == 0)
      return 0;
  }
}

static int match_from(const char *p, const char *t) {
  while (*p && *t) {
    if (*p == '*') {
      while (*p == '*')
        ++p;
      for (const char *s = t;; ++s) {
        if (match_from(p, s))
          return 1;
        if (*s == '\0')
          return 0;
      }
    }
    if (*p != '?' && *p != *t)
      return 0;
    ++p;
    ++t;
  }
  while (*p == '*')
    ++p;
  return *p == '\0' && *t == '\0';
}

int str_match(const char *pattern, const char *text) {
  if (pattern == text)
    return 1;
  if (!pattern || !text)
    return 0;
  return match_from(pattern, text);
}

int time_cmp(const DATE_STRUCT *t1, const DATE_STRUCT *t2) {
  const int a[3] = {t1->year, t1->month, t1->day};
  const int b[3] = {t2->year, t2->month, t2->day};
  for (int i = 0; i < 3; ++i) {
    if (a[i] < b[i])
      return -1;
    if (a[i] > b[i])
      return 1;
  }
  return 0;
}

/* ------------------------------------------------------------------ */
/* Trimming and squeezing                                               */
/* ------------------------------------------------------------------ */

void truncstr(char *str) {
  if (str)
    truncstr_len(str, 0);
}

int truncstr_len(char *str, int length) {
  if (!str || !*str)
    return 0;
  // A fixed-width field may be terminated before its width; never look past
  // the terminator.
  size_t n = length > 0 ? strnlen(str, (size_t)length) : strlen(str);
  while (n > 0 && is_space_or_cntrl(str[n - 1]))
    --n;
  str[n] = '\0';
  return (int)n;
}

char *ltrncstr(char *buff) {
  if (!buff)
    return nullptr;
  while (*buff && is_space_or_cntrl(*buff))
    ++buff;
  return buff;
}

void str_compress(char *str) {
  if (!str)
    return;
  char *out = str;
  const char *in = str;
  while (*in && is_space_or_cntrl(*in))
    ++in;
  while (*in) {
    if (is_space_or_cntrl(*in)) {
      while (*in && is_space_or_cntrl(*in))
        ++in;
      if (*in)
        *out++ = ' ';
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
}

void str_collapse(char *str) {
  if (!str)
    return;
  char *out = str;
  for (const char *in = str; *in; ++in)
    if (!is_space_or_cntrl(*in))
      *out++ = *in;
  *out = '\0';
}

void str_strip(char *str, const char *charlist) {
  if (!str || !charlist)
    return;
  char *out = str;
  for (const char *in = str; *in; ++in)
    if (!strchr(charlist, *in))
      *out++ = *in;
  *out = '\0';
}

void str_strip_substr(char *str, const char *const *substr_list) {
  if (!str || !substr_list)
    return;
  for (int i = 0; substr_list[i]; ++i) {
    const char *sub = substr_list[i];
    size_t len = strlen(sub);
    if (len == 0)
      continue;
    char *out = str;
    const char *in = str;
    while (*in) {
      if (strncmp(in, sub, len) == 0)
        in += len;
      else
        *out++ = *in++;
    }
    *out = '\0';
  }
}

void blank_string(char *str, int num) {
  if (!str)
    return;
  if (num < 0)
    num = 0;
  memset(str, ' ', (size_t)num);
  str[num] = '\0';
}

/* ------------------------------------------------------------------ */
/* Case                                                                 */
/* ------------------------------------------------------------------ */

void upcasestr(char *str) {
  if (str)
    upcasestr_len(str);
}

int upcasestr_len(char *str) {
  if (!str)
    return 0;
  char *p = str;
  for (; *p; ++p)
    *p = to_upper(*p);
  return (int)(p - str);
}

void upcasecpy(char *tgt, const char *str) {
  if (!str || !tgt)
    return;
  while ((*tgt++ = to_upper(*str++)) != '\0') {
  }
}

char *orvelsys_upcase_maybe_cpymalloc(const char *str, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  (void)old_errdie_fcn;  // the copy reports through the context alone
  if (!str)
    return nullptr;
  const char *p = str;
  while (*p && !(*p >= 'a' && *p <= 'z'))
    ++p;
  if (!*p)
    return const_cast<char *>(str);
  char *copy = orvelsys_cpymalloc(str, sysp, nullptr);
  upcasestr(copy);
  return copy;
}

void locasestr(char *str) {
  if (!str)
    return;
  for (; *str; ++str)
    *str = to_lower(*str);
}

void propcasestr(char *str) {
  if (!str)
    return;
  bool word_start = true;
  for (; *str; ++str) {
    if (is_space(*str)) {
      word_start = true;
      continue;
    }
    *str = word_start ? to_upper(*str) : to_lower(*str);
    word_start = false;
  }
}

/* ------------------------------------------------------------------ */
/* Tests, lengths and copies                                            */
/* ------------------------------------------------------------------ */

int isdigit_str(const char *str) {
  if (!str)
    return 1;
  for (; *str; ++str)
    if (!is_digit(*str))
      return 0;
  return 1;
}

int digitstr(const char *str) {
  return (str && *str && isdigit_str(str)) ? 1 : 0;
}

size_t generic_strlen(const char *string) {
  return strlen(string);
}

size_t orvelsys_safe_strlen(const char *string) {
  return string ? strlen(string) : 0;
}

char *orvel_strcpy(char *dest, const char *src) {
  memmove(dest, src, strlen(src) + 1);
  return dest;
}

char *orvel_strncpy(char *dest, const char *src, size_t len, int null_terminate) {
  if (!(dest != ((void *)0) && src != ((void *)0))) {
    fprintf(stderr, "Assertion `dest != ((void *)0) && src != ((void *)0)' failed.\n");
    abort();
  }
  if (len == 0)
    return dest;
  size_t n = strnlen(src, len);
  memmove(dest, src, n);
  if (n < len)
    memset(dest + n, 0, len - n);
  else if (null_terminate)
    dest[len - 1] = '\0';
  return dest;
}

/* ------------------------------------------------------------------ */
/* Searching                                                            */
/* ------------------------------------------------------------------ */

char *strstr_last(const char *str, const char *substr) {
  if (!str || !substr || !*substr)
    return nullptr;
  size_t len = strlen(substr);
  const char *last = nullptr;
  for (const char *p = strstr(str, substr); p; p = strstr(p + len, substr))
    last = p;
  return const_cast<char *>(last);
}

char *orvelsys_strstr_offset(const char *str, const char *substr, int offset, int substr_len, int *loc_reverse_offset) {
  if (!str || !substr)
    return nullptr;
  const char *first = strstr(str, substr);
  if (offset == 0)
    return const_cast<char *>(first);
  if (!first) {
    if (offset < 0 && loc_reverse_offset)
      *loc_reverse_offset = 0;
    return nullptr;
  }
  // A step of 0 would find the same occurrence for ever; an empty text has
  // no countable occurrences.
  if (substr_len <= 0)
    substr_len = (int)strlen(substr);
  if (substr_len == 0) {
    if (offset < 0 && loc_reverse_offset)
      *loc_reverse_offset = 0;
    return nullptr;
  }
  auto next = [&](const char *p) { return strstr(p + substr_len, substr); };
  if (offset > 0) {
    const char *p = first;
    for (int i = 0; p && i < offset; ++i)
      p = next(p);
    return const_cast<char *>(p);
  }
  int total = 0;
  for (const char *p = first; p; p = next(p))
    ++total;
  const int wanted = -(int64_t)offset <= total ? total + offset : -1;
  if (wanted < 0) {
    if (loc_reverse_offset)
      *loc_reverse_offset = total;
    return nullptr;
  }
  const char *p = first;
  for (int i = 0; i < wanted; ++i)
    p = next(p);
  return const_cast<char *>(p);
}

/* ------------------------------------------------------------------ */
/* Tokens and splitting                                                 */
/* ------------------------------------------------------------------ */

char *orvel_strtok(char **loc_inp_str, const char *delim_str, char *oup_buff, int skip_extr_delim) {
  oup_buff[0] = '\0';
  const char *p = *loc_inp_str;
  if (!p)
    return nullptr;
  auto is_delim = [delim_str](char c) { return c != '\0' && strchr(delim_str, c) != nullptr; };
  if (skip_extr_delim) {
    while (is_delim(*p))
      ++p;
  } else if (is_delim(*p)) {
    ++p;
  }
  if (*p == '\0')
    return nullptr;
  char *out = oup_buff;
  while (*p && !is_delim(*p))
    *out++ = *p++;
  *out = '\0';
  *loc_inp_str = const_cast<char *>(p);
  return oup_buff;
}

char *Strtok(char **loc_inp_str, const char *delim_str, char *oup_buff) {
  return orvel_strtok(loc_inp_str, delim_str, oup_buff, 1);
}

char **orvelsys_split_string2(const char *delim_str, const char *in_str, int max_ntokens, int *ntokens, ORVELSYS *sysp,
                              ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  (void)old_errdie_fcn;  // helpers that allocate for a caller report through the context alone
  if (ntokens)
    *ntokens = 0;
  if (!in_str)
    return nullptr;
  if (max_ntokens < 0)
    max_ntokens = 0;
  const int64_t in_len = (int64_t)strlen(in_str);
  char *work = orvelsys_cpymalloc(in_str, sysp, nullptr);
  char *token = (char *)orvelsys_sizemalloc_raw(in_len + 1, sysp, nullptr);
  char **vect = (char **)orvelsys_sizemalloc_exact(((int64_t)max_ntokens + 1) * (int64_t)sizeof(char *), sysp, nullptr);
  int n = 0;
  if (work && token && vect) {
    char *cursor = work;
    while (n < max_ntokens && Strtok(&cursor, delim_str, token)) {
      truncstr(token);
      const char *start = token;
      while (is_space(*start))
        ++start;
      char *copy = orvelsys_cpymalloc(start, sysp, nullptr);
      if (!copy)
        break;
      vect[n++] = copy;
    }
  }
  orvelsys_free(work, 0, sysp, nullptr);
  orvelsys_free(token, 0, sysp, nullptr);
  if (ntokens)
    *ntokens = n;
  return vect;
}

void Orvelsys_free_vector_of_strings(char ***loc_vstrings, int nstrings, ORVELSYS *sysp,
                                     ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  if (!loc_vstrings || !*loc_vstrings)
    return;
  char **v = *loc_vstrings;
  for (int i = 0; i < nstrings; ++i)
    if (v[i])
      orvelsys_free(v[i], 0, sysp, old_errdie_fcn);
  orvelsys_free(v, 0, sysp, old_errdie_fcn);
  *loc_vstrings = nullptr;
}

/* ------------------------------------------------------------------ */
/* Output                                                               */
/* ------------------------------------------------------------------ */

void orvelsys_fm_printf(FILE *fp, char **loc_mp, const char *msg, ORVELSYS *sysp,
                        ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  if (!msg)
    return;
  if (fp) {
    fputs(msg, fp);
    fflush(fp);
    if (ferror(fp))
      orvelsys_errdie("fail to write to a file", sysp, old_errdie_fcn);
  }
  if (loc_mp && *loc_mp) {
    size_t len = strlen(msg);
    memcpy(*loc_mp, msg, len + 1);
    *loc_mp += len;
  }
}

const char *str_quote_delimiter(const char *in_str, const char *delim_str, char *oupbuff) {
  if (!oupbuff || !in_str)
    return nullptr;
  if (delim_str && strstr(in_str, delim_str)) {
    // Written from the back so that an input that is the output buffer
    // itself is read before it is overwritten.
    size_t len = strlen(in_str), quotes = 0;
    for (size_t i = 0; i < len; ++i)
      quotes += in_str[i] == '"';
    size_t out_len = len + quotes + 2;
    char *out = oupbuff + out_len;
    *out-- = '\0';
    *out-- = '"';
    for (size_t i = len; i-- > 0;) {
      *out-- = in_str[i];
      if (in_str[i] == '"')
        *out-- = '"';
    }
    *out = '"';
    return oupbuff;
  }
  memmove(oupbuff, in_str, strlen(in_str) + 1);
  return in_str;
}

void jet_print_mode(int type, FILE *fp) {
  (void)type;
  (void)fp;
}

/* ------------------------------------------------------------------ */
/* Scrambler                                                            */
/* ------------------------------------------------------------------ */

// Each class is mirrored onto itself, so scrambling twice restores the text.
static const char CODER_PUNCT[] = "!#%&()*+-/";

void coder(char *str) {
  if (!str)
    return;
  for (; *str; ++str) {
    char c = to_upper(*str);
    if (c >= 'A' && c <= 'Z') {
      c = (char)('A' + ('Z' - c));
    } else if (c >= '0' && c <= '9') {
      c = (char)('0' + ('9' - c));
    } else if (c != '\0') {
      if (const char *q = strchr(CODER_PUNCT, c))
        c = CODER_PUNCT[9 - (q - CODER_PUNCT)];
    }
    *str = c;
  }
}

int uncoder(char *str) {
  if (str && str[0] == '$' && str[1] == '$') {
    str[0] = ' ';
    str[1] = ' ';
    coder(str + 2);
  }
  return 0;
}

int ifcoder(const char *str) {
  if (!str)
    return 0;
  if (str[0] == '$' && str[1] == '$')
    return 1;
  if (str[0] == '@' && str[1] == '@')
    return 2;
  return 0;
}
