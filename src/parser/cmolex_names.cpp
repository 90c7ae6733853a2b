// Item names of deal records: plain names in their 20-character fields and
// long names behind a key made from their check value, the characters a name
// may hold, and copies of names with their long names.
#include <cstdio>
#include <cstring>
#include <string>

#include "parser/cmolex.h"

static constexpr int KEY_TEXT_LEN = 7;
/* '@', the key text, NUL, '@' and the 8-byte reference: the key length plus 11. */
static constexpr int KEY_OVERHEAD = 11;

void cm_crc_text7(unsigned long crc, char *out8) {
  // The value's bytes least significant first on every machine.
  const uint32_t v = (uint32_t)crc;
  for (int i = 0; i < KEY_TEXT_LEN; i++) {
    const unsigned g = (v >> (5 * i)) & 31u;
    out8[i] = (char)(g < 10 ? '0' + g : 'A' + (g - 10));
  }
  out8[KEY_TEXT_LEN] = 0;
}

int cm_recent_deal(CMO *cmop) {
  if (cmop->cmo_xinfo.xi_cdi_ctrlno)
    return cmop->cmo_cdi_create_date > 20060816;
  return cmop->cmo_deal_settle_date > (cmop->cmo_cdi_is_encrypted ? 20000430 : 19980430);
}

int cm_strict_check_level(CMO *cmop) { return cm_recent_deal(cmop) ? 12 : 999; }

int cm_embed_longname_in_shortname2(CMO *cmop, int method, char *shortname, int max_namelen, const char *longname,
                                    int longname_len, int accept_longname) {
  ORVELSYS *sysp = cmop ? &cmop->cmo_orvelsys : nullptr;
  auto *copy = (char *)orvelsys_sizemalloc_raw(longname_len + 1, sysp, nullptr);
  if (!copy)
    return 1;
  memcpy(copy, longname, longname_len);
  copy[longname_len] = 0;
  std::string key;
  if (method == 2) {
    key = shortname;
  } else {
    unsigned long crc = cryp_getcrc(longname, longname_len);
    if (method == 1) {
      key = shortname;
      crc ^= cryp_getcrc(shortname, (long)strlen(shortname));
    }
    char text[KEY_TEXT_LEN + 1];
    cm_crc_text7(crc, text);
    key += text;
  }
  for (char &c : key)
    if (c >= 'a' && c <= 'z')
      c = (char)(c - 'a' + 'A');
  if ((int)key.size() + KEY_OVERHEAD > max_namelen) {
    orvelsys_free(copy, 0, sysp, nullptr);
    return 1;
  }
  if (accept_longname != 1) {
    orvelsys_free(copy, 0, sysp, nullptr);
    copy = nullptr;
  }
  char *p = shortname;
  *p++ = '@';
  memcpy(p, key.data(), key.size());
  p += key.size();
  *p++ = 0;
  *p++ = '@';
  memcpy(p, &copy, sizeof copy);
  return 0;
}

int cm_glue_itemname(CMO *cmop, char *name, int max_namelen, int accept_longname, const char *part1,
                     const char *part2) {
  const size_t n1 = strlen(part1), n2 = strlen(part2);
  if ((int)(n1 + n2) <= max_namelen) {
    // The parts may overlap the field: join them aside first.
    std::string joined = std::string(part1) + part2;
    memcpy(name, joined.c_str(), joined.size() + 1);
    return 0;
  }
  if (!accept_longname)
    return 1;
  std::string joined = std::string(part1) + part2;
  return cm_embed_longname_in_shortname2(cmop, 0, name, max_namelen, joined.c_str(), (int)joined.size(),
                                         accept_longname);
}

int cm_not_allowed_char_in_item_name(CMO *, const char *name, int symvar) {
  for (const char *p = name; *p; p++) {
    const int c = (unsigned char)*p;
    if (cm_lex_wordchr(c) || c == '&' || c == '*' || c == '+' || c == '-' || c == '.' || c == '/')
      continue;
    if (symvar && (c == '[' || c == ']'))
      continue;
    return c;
  }
  return 0;
}

// Runs a check inside the begin-error-checking bracket.
static void checked_error(CMO *cmop, int errlevel, const char *msg) { cm_errdie_checking(cmop, errlevel, msg); }

static void convert_special(char *s) {
  for (; *s; s++)
    if (*s == '\\' || *s == '/' || *s == ':' || *s == ',' || *s == '.')
      *s = '_';
}

void cm_pars_item_name(CMO *cmop, char *name, int max_namelen, int accept_longname, const char *item_typename) {
  const bool loanid = item_typename == name;
  const char *type = loanid ? "LOANID" : item_typename ? item_typename : "";
  const int level = cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level;
  name[0] = 0;
  char *p = cmop->cmo_pars_tknp;
  while (cm_lex_blank((unsigned char)*p))
    p++;
  const bool quoted = *p == '"';
  if (quoted)
    p++;
  char *start = p;
  while (*p && *p != '"' && !cm_lex_blank((unsigned char)*p) && (loanid || (*p != '(' && *p != '!')))
    p++;
  const int n = (int)(p - start);
  const std::string text(start, (size_t)n);
  char *end = p;
  if (*p == '"') {
    cmop->cmo_pars_tknp = p + 1;
    if (!quoted && level > 0) {
      std::string msg = "\" expected before name (" + text + ")";
      checked_error(cmop, 1, msg.c_str());
    }
  } else {
    cmop->cmo_pars_tknp = p;
    if (quoted && level > 0) {
      char msg[CMOERR_ERRBUFF_SIZE];
      if (!*end)
        snprintf(msg, sizeof msg, "\" expected after name (%.1900s)", text.c_str());
      else
        snprintf(msg, sizeof msg, "Invalid character, '%c', in quoted name: %.*s", *end, n > 1900 ? 1900 : n,
                 text.c_str());
      checked_error(cmop, 1, msg);
    }
  }
  if (n == 0) {
    char msg[256];
    snprintf(msg, sizeof msg, "%.200s name missing", type);
    cm_errdie(cmop, 0, nullptr, msg, "", "");
    return;
  }
  const int copied = n > max_namelen ? max_namelen : n;
  memcpy(name, start, copied);
  name[copied] = 0;
  if (copied < max_namelen)
    name[copied + 1] = 0;
  const int strict = cm_strict_check_level(cmop);
  if (level >= strict) {
    bool symvar = loanid;
    if (!symvar) {
      char *after = cmop->cmo_pars_tknp;
      pars_maybe_word(cmop, "PSEUDO");
      symvar = pars_maybe_word(cmop, "SYMVAR") != 0;
      cmop->cmo_pars_tknp = after;
    }
    if (const int bad = cm_not_allowed_char_in_item_name(cmop, text.c_str(), symvar)) {
      char msg[CMOERR_ERRBUFF_SIZE];
      snprintf(msg, sizeof msg, " incorrect character \"%c\" in %.200s name \"%.1500s\" ", bad, type, text.c_str());
      checked_error(cmop, strict, msg);
    }
  }
  if (n > max_namelen &&
      (!accept_longname ||
       cm_embed_longname_in_shortname2(cmop, 0, name, max_namelen, text.c_str(), n, accept_longname))) {
    char msg[CMOERR_ERRBUFF_SIZE];
    snprintf(msg, sizeof msg, "%.200s name, %s, exceeds max length, %d", type, name, max_namelen);
    cm_errdie(cmop, 0, nullptr, msg, "", "");
    return;
  }
  if (cmop->cmo_convert_special_char_in_trname) {
    char *longname = cm_longname(name);
    if (longname != name)
      convert_special(longname);
    else
      convert_special(name);
  }
}

void cm_pars_trname(CMO *cmop, char *name) { cm_pars_item_name(cmop, name, 20, 2, "Tranche/Block/Class/Group"); }

void cm_trname_cpy(CMO *cmop, char *target, char *source, int dup_longname) {
  const size_t n = strnlen(source, 20);
  // A key is '@' and at most 9 characters, so a longer name is never one and
  // nothing past its field is read.
  const bool key = source[0] == '@' && n <= 10 && source[n + 1] == '@';
  if (!key) {
    memmove(target, source, n);
    target[n] = 0;
    return;
  }
  memmove(target, source, n + 10);
  char *longname;
  memcpy(&longname, target + n + 2, sizeof longname);
  if (dup_longname && longname) {
    char *copy = orvelsys_cpymalloc(longname, &cmop->cmo_orvelsys, nullptr);
    memcpy(target + n + 2, &copy, sizeof copy);
  }
}

void cm_pars_tmp_trname(CMO *cmop) {
  cmo_free_embed_longname(cmop, cmop->cmo_tmp_trname);
  cm_pars_item_name(cmop, cmop->cmo_tmp_trname, 20, 1, "Tranche");
}

void cm_pars_Xtrname(CMO *cmop, char *name) {
  cm_pars_tmp_trname(cmop);
  cm_trname_cpy(cmop, name, cmop->cmo_tmp_trname, 0);
}

void cm_pars_pra_trname(CMO *cmop, PAY_RULE_ARG *prap, const char *item_typename) {
  if (prap->pra_long_trname)
    orvelsys_free(prap->pra_long_trname, 0, &cmop->cmo_orvelsys, nullptr);
  prap->pra_long_trname = nullptr;
  cm_pars_item_name(cmop, prap->pra_trname, 20, 1, item_typename);
  char *longname = cm_longname(prap->pra_trname);
  if (longname != prap->pra_trname)
    prap->pra_long_trname = longname;
}

void cm_pra_trname_cpy(CMO *cmop, PAY_RULE_ARG *prap, char *source) {
  cm_trname_cpy(cmop, prap->pra_trname, source, 0);
  if (prap->pra_long_trname)
    orvelsys_free(prap->pra_long_trname, 0, &cmop->cmo_orvelsys, nullptr);
  prap->pra_long_trname = nullptr;
}
