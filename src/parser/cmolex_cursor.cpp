// The token cursor of the record being parsed: blanks, exact and optional
// characters and words, keyword lookups, word scanning, the end of data, and
// the syntax-error report that every reader of deal text uses.
#include <cstdio>
#include <cstring>
#include <string>

#include "parser/cmolex.h"

static char *skip_blanks(CMO *cmop) {
  char *p = cmop->cmo_pars_tknp;
  while (cm_lex_blank((unsigned char)*p))
    p++;
  return cmop->cmo_pars_tknp = p;
}

// Length of the word at p: its first character whatever it is, then word
// characters.
static int word_len(const char *p) {
  if (!*p)
    return 0;
  int n = 1;
  while (cm_lex_wordchr((unsigned char)p[n]))
    n++;
  return n;
}

static bool ends_token(int c) {
  return c == 0 || c == '\t' || c == ' ' || c == '(' || c == ')' || c == '+' || c == ',' || c == ':' || c == ';';
}

static char *token_end(char *p) {
  if (!*p)
    return p;
  p++;
  while (!ends_token((unsigned char)*p))
    p++;
  return p;
}

// Whether text is a prefix of p (an empty text never is: the first
// characters must be equal).
static size_t prefix_len(const char *p, const char *text) {
  if (!text[0] || p[0] != text[0])
    return 0;
  size_t i = 1;
  while (text[i] && p[i] == text[i])
    i++;
  return text[i] ? 0 : i;
}

void cm_errdie_with_syntax_at_msg(CMO *cmop, char *pos, const char *expected) {
  cmop->cmo_pars_tknp = pos;
  size_t n = 0;
  while (pos[n] && !cm_lex_blank((unsigned char)pos[n]) && n < CMO_TMPBUFF - 1)
    n++;
  std::string msg;
  if (n) {
    char *buff = cm_alloc_tmpbuff(cmop);
    snprintf(buff, CMO_TMPBUFF, "Incorrect syntax at \"%.*s%s\". %s", (int)(n > 100 ? 100 : n), pos,
             n > 100 ? "..." : "", expected);
    msg = buff;
    cm_free_tmpbuff(cmop, &buff);
  } else {
    msg = std::string("Incorrect syntax at the end of line. ") + expected;
  }
  cm_errdie(cmop, 0, nullptr, msg.c_str(), "", "");
}

int pars_data_remains(CMO *cmop) {
  const char c = *skip_blanks(cmop);
  return c && c != '!';
}

int cm_scan_word(CMO *cmop) { return word_len(cmop->cmo_pars_tknp); }

char *cm_pars_word_malloc(CMO *cmop) {
  const int n = word_len(cmop->cmo_pars_tknp);
  auto *w = (char *)orvelsys_sizemalloc_raw(n + 1, &cmop->cmo_orvelsys, nullptr);
  memcpy(w, cmop->cmo_pars_tknp, n);
  w[n] = 0;
  cmop->cmo_pars_tknp += n;
  return w;
}

static int bsearch_word(const char *const *list, int n, const char *w, size_t wlen) {
  int lo = 0, hi = n - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const auto *e = (const unsigned char *)list[mid];
    const auto *s = (const unsigned char *)w;
    size_t i = 0;
    while (i < wlen && e[i] && e[i] == s[i])
      i++;
    // Compare as unsigned bytes; the word ends after wlen characters.
    const int ec = e[i], sc = i < wlen ? s[i] : 0;
    if (ec == sc)
      return mid;
    if (sc < ec)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return -1;
}

// The cursor after a keyword lookup: past the word found (to the token's end
// for a prefix match), or back at the word with the error shown when asked.
static int keyword_found(CMO *cmop, char *start, int found, size_t len, int show_err, int match_method,
                         int default_val) {
  if (found < 0) {
    cmop->cmo_pars_tknp = start;
    if (show_err) {
      cm_errdie_with_syntax_at_msg(cmop, start, "Not a valid keyword");
      cmop->cmo_pars_tknp = start;
    }
    return default_val;
  }
  cmop->cmo_pars_tknp = match_method == 1 ? token_end(start) : start + len;
  return found;
}

// Whether the len characters at w are the whole of entry e.
static bool whole_word_is(const char *e, const char *w, size_t len) {
  size_t i = 0;
  while (i < len && e[i] == w[i])
    i++;
  return i == len && !e[len];
}

int pars_ith_name_from_list2(CMO *cmop, const char *const *list, int list_len, int show_err, int match_method,
                             int default_val) {
  char *start = skip_blanks(cmop);
  int found = -1;
  size_t len = 0;
  if (match_method == 2 || match_method == 3) {
    // The word is compared in place, without a copy.
    len = (size_t)word_len(start);
    if (match_method == 2) {
      for (int i = 0; list[i] && found < 0; i++)
        if (list[i][0] == start[0] && whole_word_is(list[i], start, len))
          found = i;
    } else {
      int n = list_len;
      if (n <= 0)
        for (n = 0; list[n]; n++) {
        }
      found = bsearch_word(list, n, start, len);
    }
  } else {
    for (int i = 0; list[i] && found < 0; i++)
      if ((len = prefix_len(start, list[i])) != 0)
        found = i;
  }
  return keyword_found(cmop, start, found, len, show_err, match_method, default_val);
}

CmWordIndex::CmWordIndex(const char *const *list) : list_(list) {
  int n = 0;
  while (list[n])
    n++;
  // Counting sort by first character keeps list order within each one.
  for (int i = 0; i < n; i++)
    first_[(unsigned char)list[i][0] + 1]++;
  for (int c = 0; c < 256; c++)
    first_[c + 1] += first_[c];
  order_.resize((size_t)n);
  int fill[257];
  memcpy(fill, first_, sizeof fill);
  for (int i = 0; i < n; i++)
    order_[(size_t)fill[(unsigned char)list[i][0]]++] = i;
}

int pars_ith_name_from_index(CMO *cmop, const CmWordIndex &index, int show_err, int match_method, int default_val) {
  char *start = skip_blanks(cmop);
  const char *const *list = index.list_;
  const unsigned char c = (unsigned char)start[0];
  int found = -1;
  size_t len = 0;
  // Only the entries that start with the word's first character can match.
  for (int k = index.first_[c], end = index.first_[c + 1]; k < end && found < 0; k++) {
    const int i = index.order_[(size_t)k];
    if (match_method == 2) {
      if (!len)
        len = (size_t)word_len(start);
      if (whole_word_is(list[i], start, len))
        found = i;
    } else if ((len = prefix_len(start, list[i])) != 0) {
      found = i;
    }
  }
  return keyword_found(cmop, start, found, len, show_err, match_method, default_val);
}

int pars_name_from_hash(CMO *cmop, const HASH_TABLE *hash_tablep, int show_err, int default_val) {
  char *start = skip_blanks(cmop);
  const int len = word_len(start);
  const int v = len && hash_tablep ? orvelsys_hash_lookup_by_len(start, len, hash_tablep) : -1;
  if (v < 0) {
    if (show_err) {
      cm_errdie_with_syntax_at_msg(cmop, start, "Not a valid keyword");
      cmop->cmo_pars_tknp = start;
    }
    return default_val;
  }
  cmop->cmo_pars_tknp = start + len;
  return v;
}

int pars_exact_char(CMO *cmop, int chr) {
  char *p = skip_blanks(cmop);
  if (*p && (unsigned char)*p == (unsigned char)chr) {
    cmop->cmo_pars_tknp = p + 1;
    return 1;
  }
  char expect[32];
  snprintf(expect, sizeof expect, "Expecting: \"%c\"", chr);
  cm_errdie_with_syntax_at_msg(cmop, p, expect);
  cmop->cmo_pars_tknp = p;
  return 1;
}

int pars_exact(CMO *cmop, const char *text) {
  char *p = skip_blanks(cmop);
  size_t i = 0;
  while (text[i] && p[i] == text[i])
    i++;
  if (!text[i]) {
    cmop->cmo_pars_tknp = p + i;
    return 1;
  }
  std::string expect = std::string("Expecting: \"") + text + "\"";
  cm_errdie_with_syntax_at_msg(cmop, p, expect.c_str());
  cmop->cmo_pars_tknp = p + i;
  return 1;
}

int pars_exact_word(CMO *cmop, const char *text) {
  char *before = cmop->cmo_pars_tknp;
  pars_exact(cmop, text);
  const unsigned char c = (unsigned char)*cmop->cmo_pars_tknp;
  if (c && !cm_lex_blank(c)) {
    // The message quotes the word, not the blanks before it.
    char *word = before;
    while (cm_lex_blank((unsigned char)*word))
      word++;
    std::string expect = std::string("Expecting: whole word of \"") + text + "\"";
    cm_errdie_with_syntax_at_msg(cmop, word, expect.c_str());
    cmop->cmo_pars_tknp = before;
    return 0;
  }
  return 1;
}

int pars_maybe_char(CMO *cmop, int chr) {
  char *p = skip_blanks(cmop);
  if (*p && (unsigned char)*p == (unsigned char)chr) {
    cmop->cmo_pars_tknp = p + 1;
    return 1;
  }
  return 0;
}

int pars_peek_len(CMO *cmop, const char *text) {
  return (int)prefix_len(skip_blanks(cmop), text);
}

int pars_maybe_len(CMO *cmop, const char *text) {
  const int n = pars_peek_len(cmop, text);
  cmop->cmo_pars_tknp += n;
  return n;
}

int pars_peek_char(CMO *cmop, int chr) {
  const char *p = skip_blanks(cmop);
  return *p && (unsigned char)*p == (unsigned char)chr;
}

int pars_maybe_word(CMO *cmop, const char *text) {
  char *before = cmop->cmo_pars_tknp;
  const int n = pars_maybe_len(cmop, text);
  if (!n)
    return 0;
  const unsigned char c = (unsigned char)*cmop->cmo_pars_tknp;
  if (c && !cm_lex_blank(c)) {
    cmop->cmo_pars_tknp = before;
    return 0;
  }
  return n;
}

int cm_pars_starting_expr(CMO *cmop) { return *skip_blanks(cmop) == '('; }

int cm_next_absi_token_is_num_or_expr(CMO *cmop) {
  char *start = skip_blanks(cmop);
  char word[101];
  const int n = pars_name_expand(cmop, word, ' ', 0, 100, "ABS_SUMMARY_INFO");
  cmop->cmo_pars_tknp = start;
  if (n <= 0)
    return 0;
  for (int i = 0; word[i]; i++)
    if (cm_lex_alpha((unsigned char)word[i]))
      return 0;
  return 1;
}

int cm_pars_pattern_matches(CMO *cmop, const char *const *patterns) {
  char *before = cmop->cmo_pars_tknp;
  for (const char *const *pp = patterns; *pp; pp++) {
    char *p = skip_blanks(cmop);
    if (!prefix_len(p, *pp)) {
      cmop->cmo_pars_tknp = before;
      return 0;
    }
    cmop->cmo_pars_tknp = token_end(p);
  }
  return 1;
}

void skip_past_end_of_tkn(CMO *cmop) {
  char *p = cmop->cmo_pars_tknp;
  if (!*p || cm_lex_blank((unsigned char)*p))
    return;
  cmop->cmo_pars_tknp = token_end(p);
}

void skip_next_name_tkn(CMO *cmop) {
  char *p = skip_blanks(cmop);
  if (!*p)
    return;
  p++;
  while (*p && !cm_lex_blank((unsigned char)*p) && *p != ';')
    p++;
  cmop->cmo_pars_tknp = p;
}

int cm_pars_end_expr(CMO *cmop) {
  return pars_maybe_char(cmop, ',') || pars_maybe_char(cmop, ';') || pars_maybe_len(cmop, "XEND") ? 1 : 0;
}

int pars_yes_no(CMO *cmop) {
  static const char *const yes_no[] = {"NO", "YES", nullptr};
  return pars_ith_name_from_list2(cmop, yes_no, 2, 1, 2, 0);
}
