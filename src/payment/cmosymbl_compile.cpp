// The deal formula compiler: the pre-processor walks a formula once,
// rewriting old syntax and the arguments of deal functions in place; the
// formula engine then builds the token tree from the rewritten text, and the
// compiled formula keeps the text as it was written.
#include <cstdio>
#include <cstring>
#include <vector>

#include "payment/cmosymbl_int.h"

using namespace cmosymbl;

namespace {

enum { RECORD_BUFF_SIZE = 16384, MAX_WORD_LEN = 100, FIRST_VECTOR_GROWTH = 1000 };

// Owned text of the deal's allocator, freed on every way out.
struct OwnedText {
  CMO *cmop;
  char *text = nullptr;
  ~OwnedText() {
    if (text)
      orvelsys_free(text, 0, &cmop->cmo_orvelsys, nullptr);
  }
};

struct OwnedMap {
  CMO *cmop;
  STRVECT *map = nullptr;
  ~OwnedMap() { cm_free_tkn_map(cmop, &map); }
};

char *require_char(CMO *cmop, char c) {
  char *p = skip_blanks(cmop->cmo_pars_tknp);
  if (*p != c) {
    char msg[32];
    snprintf(msg, sizeof msg, "Expecting: \"%c\"", c);
    cm_errdie_with_syntax_at_msg(cmop, p, msg);
  }
  cmop->cmo_pars_tknp = p + 1;
  return p;
}

// Runs of blanks and control characters become one blank; none at the ends.
void squeeze(char *text) {
  char *out = text;
  bool blank = false;
  for (const char *p = text; *p; p++) {
    if ((unsigned char)*p <= ' ' || *p == 0x7f) {
      blank = out != text;
      continue;
    }
    if (blank)
      *out++ = ' ';
    blank = false;
    *out++ = *p;
  }
  *out = 0;
}

// Does the "(" at text[0] close at text[last]?
bool outer_pair(const char *text, int last) {
  int depth = 0;
  bool quoted = false;
  for (int i = 0; i <= last; i++) {
    const char c = text[i];
    if (c == '"')
      quoted = !quoted;
    if (quoted)
      continue;
    if (c == '(')
      depth++;
    else if (c == ')' && --depth == 0)
      return i == last;
  }
  return false;
}

void string_literal(CMO *cmop, char *formula_start, char *written, STRVECT *tkn_map) {
  char *p = cmop->cmo_pars_tknp;
  const char *src = cm_pars_rawp(cmop, p);
  const bool from_raw = src != p;
  const char *close = strchr(src + 1, '"');
  if (!close) {
    char msg[300];
    snprintf(msg, sizeof msg, "For deal %.200s expression string has no closing '\"' ",
             cmop->cmo_dealname ? cmop->cmo_dealname : "");
    fatal(cmop, msg);
  }
  const int lit_len = (int)(close - src - 1);
  if (p[lit_len + 1] != '"')
    check_at_level(cmop, 1, "Misplaced quote in case-sensitive expr");
  if (from_raw && lit_len >= 1) {
    memcpy(p + 1, src + 1, (size_t)lit_len);
    if (tkn_map && written) {
      const int wlen = (int)strlen(written);
      const int pos =
          cm_get_orig_tkn_len(cmop, tkn_map, (int)strlen(formula_start), wlen, (int)(p - formula_start));
      if (pos >= 0 && pos + 1 + lit_len <= wlen)
        memcpy(written + pos + 1, src + 1, (size_t)lit_len);
    }
  }
  cmop->cmo_pars_tknp = p + lit_len + 2;
}

// A function call: its arguments go through the argument step by family.
void function_call(CMO *cmop, int fcnno, int *loc_level, char *formula_start, STRVECT *tkn_map) {
  cmop->cmo_ith_fcnnames = fcnno;
  int family = cm_get_fcn_family_type(cmop, fcnno);
  char *after_name = cmop->cmo_pars_tknp;
  const size_t len_before = strlen(after_name);
  require_char(cmop, '(');
  ++*loc_level;
  while (family != 30) {
    family = cm_pars_args(cmop, family, 1);
    char *p = skip_blanks(cmop->cmo_pars_tknp);
    if (*p == ')') {
      cmop->cmo_pars_tknp = p + 1;
      --*loc_level;
      break;
    }
    if (family == 0)
      require_char(cmop, ')');
    require_char(cmop, ',');
  }
  const int growth = (int)strlen(after_name) - (int)len_before;
  if (tkn_map && growth != 0)
    cm_updt_tkn_map_strv(cmop, tkn_map, (int)(after_name - formula_start), growth);
}

void name_at_cursor(CMO *cmop, char **symnames, char **fcnnames, int *loc_level, char *formula_start,
                    STRVECT *tkn_map) {
  char *start = cmop->cmo_pars_tknp;
  int kind = NAME_IS_UNDEFINED;
  if (symnames != cmop->cmo_symnames || fcnnames != cmop->cmo_userfuncs) {
    const int no = cm_pars_sym_fcn(cmop, symnames, 0, fcnnames, 0, &kind, 0);
    // A name that only the caller's lists know stays as it is.
    if ((kind == NAME_IS_SYMBOL && no >= cmop->cmo_total_sym_size) ||
        (kind == NAME_IS_FUNCTION && no >= cmop->cmo_total_fcn_size))
      return;
    cmop->cmo_pars_tknp = start;
  }
  const size_t len_before = strlen(start);
  cm_set_symbol_flags_and_conv_old_syntax(cmop);
  const int growth = (int)strlen(start) - (int)len_before;
  if (tkn_map && growth != 0)
    cm_updt_tkn_map_strv(cmop, tkn_map, (int)(start - formula_start), growth);

  const int no = cm_pars_sym_fcn(cmop, cmop->cmo_symnames, 0, cmop->cmo_userfuncs, 0, &kind, 0);
  if (no < 0) {
    const int len = word_len(start);
    if (len > MAX_WORD_LEN)
      fatal(cmop, " Exceeded maximum allowed word length ");
    cmop->cmo_pars_tknp = start + len;
    return;
  }
  switch (kind) {
    case NAME_IS_SYMBOL:
      return;
    case NAME_IS_FUNCTION:
      function_call(cmop, no, loc_level, formula_start, tkn_map);
      return;
    case NAME_IS_INDEX:
    case NAME_IS_INDEX_CALL:
      fatal(cmop, "Internal error CM_PARS_EXPR_PRE_PROCESS:  old index is not converted ");
    case NAME_IS_SYMVAR:
      fatal(cmop, "Internal error CM_PARS_EXPR_PRE_PROCESS:  old symvar is not converted ");
    default:
      fatal(cmop, "Internal error CM_PARS_EXPR_PRE_PROCESS:  NAME_IS_UNDEFINED");
  }
}

bool ends_walk_at_x(const char *p) {
  const size_t n = strnlen(p, 4);
  return strncmp(p, "XEND", n) == 0;
}

}  // namespace

void cm_pars_expr_pre_process(CMO *cmop, char **symnames, char **fcnnames, char *written, STRVECT *tkn_map) {
  char *formula_start = cmop->cmo_pars_tknp;
  int level = 0;
  for (;;) {
    char *p = cmop->cmo_pars_tknp;
    const char c = *p;
    if (!c || c == ';')
      break;
    if (is_blank(c)) {
      cmop->cmo_pars_tknp++;
    } else if (c == '"') {
      string_literal(cmop, formula_start, written, tkn_map);
    } else if (c == '(' || c == '[') {
      level++;
      cmop->cmo_pars_tknp++;
    } else if (c == ')' || c == ']') {
      if (level == 0)
        break;
      level--;
      cmop->cmo_pars_tknp++;
    } else if (c == ',') {
      if (level == 0)
        break;
      cmop->cmo_pars_tknp++;
    } else if (c == 'X' && ends_walk_at_x(p)) {
      break;
    } else if (isalpha((unsigned char)c) || c == '#' || c == '$' || c == '%' || c == '@' || c == '_') {
      name_at_cursor(cmop, symnames, fcnnames, &level, formula_start, tkn_map);
    } else {
      cmop->cmo_pars_tknp++;
    }
  }
  cmop->cmo_pars_tknp = formula_start;
}

void cm_normalizes_expr_str(CMO *, char *text) {
  if (!text)
    return;
  squeeze(text);
  char *s = text;
  int len = (int)strlen(s);
  for (;;) {
    if (len < 4 || s[0] != '(' || s[len - 1] != ')')
      break;
    const int open2 = s[1] == '(' ? 1 : (s[1] == ' ' && s[2] == '(' ? 2 : 0);
    const int close2 = s[len - 2] == ')' ? len - 2 : (s[len - 2] == ' ' && s[len - 3] == ')' ? len - 3 : 0);
    if (!open2 || !close2 || close2 <= open2 || !outer_pair(s, len - 1))
      break;
    // Drop the outer "(" with its blank and the outer ")" with its blank.
    const int skip_front = open2;
    const int keep_end = close2 + 1;
    s += skip_front;
    len = keep_end - skip_front;
    s[len] = 0;
  }
  if (s != text)
    memmove(text, s, (size_t)len + 1);
}

void cm_setup_exprnoise_check(CMO *cmop, char *handle, int forced) {
  const bool on = forced || cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level >= 50;
  expr_set_info(handle, -1.0, on ? cm_expr_noisechk_fcn : nullptr, cm_expr_errdie);
}

void cm_expr_noisechk_fcn(void *handle, const char *message) {
  CMO *cmop = (CMO *)parseval_ufcn_sysp((char *)handle);
  char msg[CMOERR_ERRBUFF_SIZE];
  snprintf(msg, sizeof msg, "EXPRNOISE: %s", message ? message : "");
  snprintf(cm_get_cur_cmoerrp(cmop)->cmoerr_errbuff, CMOERR_ERRBUFF_SIZE, "%s", msg);
  check_at_level(cmop, 50, msg);
}

char *cm_pars_expr_full(CMO *cmop, char **symnames, char **fcnnames, int do_pre_process, int optimize_rules,
                        int do_end_chk) {
  cmop->cmo_pars_tknp = skip_blanks(cmop->cmo_pars_tknp);
  char *start = cmop->cmo_pars_tknp;
  OwnedText written{cmop, orvelsys_cpymalloc(start, &cmop->cmo_orvelsys, nullptr)};
  OwnedMap tkn_map{cmop};
  char *handle = nullptr;
  const int code = CMO_SETUP_LONGJMP(cmop, [&] {
    if (!symnames)
      symnames = cmop->cmo_symnames;
    if (!fcnnames)
      fcnnames = cmop->cmo_userfuncs;
    if (do_pre_process) {
      tkn_map.map = orvelsys_strv_init(20, &cmop->cmo_orvelsys, nullptr);
      cm_pars_expr_pre_process(cmop, symnames, fcnnames, written.text, tkn_map.map);
    }
    char msg[CMOERR_ERRBUFF_SIZE] = "";
    int endpos = 0;
    handle = pars_expr_full(start, symnames, fcnnames, msg, &endpos, written.text, nullptr, &cmop->cmo_orvelsys);
    if (!handle) {
      const char *open = strstr(written.text, "{#");
      const char *close = open ? strchr(open, '}') : nullptr;
      if (close)
        snprintf(msg + strlen(msg), sizeof msg - strlen(msg), ". Macro is not defined: %.*s", (int)(close - open + 1),
                 open);
      strcpy(start, written.text);
      fatal(cmop, msg);
    }
    const int rewritten_len = (int)strlen(start);
    const int written_len = (int)strlen(written.text);
    if (endpos == -1) {
      cmop->cmo_pars_tknp = start + rewritten_len;
    } else if (endpos > 0) {
      cmop->cmo_pars_tknp = start + endpos - 1;
      const int pos = cm_get_orig_tkn_len(cmop, tkn_map.map, rewritten_len, written_len, endpos - 1);
      if (pos >= 0 && pos <= written_len) {
        if (tkn_map.map)
          strcpy(cmop->cmo_pars_tknp, written.text + pos);
        written.text[pos] = 0;
      }
    }
    squeeze(written.text);
    // The engine sized the record for the text it kept itself.
    if (strcmp(handle, written.text) != 0)
      handle = expr_set_orig_in_string(handle, written.text);
    if (endpos > 0 && do_end_chk && cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level > 0) {
      const char *p = skip_blanks(cmop->cmo_pars_tknp);
      if (!(*p == 0 || *p == ';' || *p == ',' || *p == ')' || strncmp(p, "XEND", 4) == 0 || strncmp(p, "OF", 2) == 0))
        cm_errdie_checking(cmop, 1, "\";\" required after a formula");
    }
    cm_normalizes_expr_str(cmop, handle);
    EXPR *e = expr_from_handle(handle);
    e->expr_parse_sysp = cmop;
    e->expr_pars_recnum = cmop->cmo_pars_recnum;
    if (fcnnames == cmop->cmo_userfuncs && cmop->cmo_fcn_parseval_errchk > 0)
      e->expr_errchk_fcn_num = cmop->cmo_fcn_parseval_errchk;
    cm_setup_exprnoise_check(cmop, handle, 0);
    if (optimize_rules)
      optimize_expr2(cmop, handle, cmop->cmo_optimizable_userfuncs, cmo_optimizable_check_userfuncs,
                     cmo_eval_userfuncs);
  });
  if (code) {
    if (handle)
      free_expr_unlink(handle);
    CMO_LONGJMP(cmop, code);
  }
  return handle;
}

char *cm_pars_stdvar_active_when_expr(CMO *cmop) {
  return cm_pars_expr_full(cmop, cmop->cmo_symnames_stdvar_active_when, cmop->cmo_userfuncs_stdvar_active_when, 1,
                           !cmop->cmo_dont_optimize_rules, 1);
}

/* ---- formula arguments ---- */

int cm_pars_args(CMO *cmop, int family_type, int show_err) {
  (void)show_err;
  if (family_type < 1 || family_type == 30 || family_type > 135) {
    cm_errdieno(cmop, "CM_PARS_ARGS: bad family type", family_type);
    CMO_LONGJMP(cmop, CMO_JUMP_PARSE);
  }
  if (family_type != 31) {
    const int f = cmop->cmo_ith_fcnnames;
    char msg[200];
    snprintf(msg, sizeof msg, "not yet supported: arguments of %s",
             f >= 0 && f < cmop->cmo_total_fcn_size ? cmop->cmo_userfuncs[f] : "");
    fatal(cmop, msg);
  }
  char *start = skip_blanks(cmop->cmo_pars_tknp);
  if (cmop->cmo_nexprs >= cmop->cmo_max_nexprs - 1) {
    const int cap = 2 * cmop->cmo_max_nexprs + FIRST_VECTOR_GROWTH;
    auto *v = orvelsys_alloc_n<char *>(cap + 1, &cmop->cmo_orvelsys);
    for (int i = 0; i <= cmop->cmo_nexprs && cmop->cmo_vexprs_tkn; i++)
      v[i] = cmop->cmo_vexprs_tkn[i];
    orvelsys_free(cmop->cmo_vexprs_tkn, 0, &cmop->cmo_orvelsys, nullptr);
    cmop->cmo_vexprs_tkn = v;
    cmop->cmo_max_nexprs = cap;
  }
  const int n = ++cmop->cmo_nexprs;
  cmop->cmo_pars_tknp = start;
  cmop->cmo_vexprs_tkn[n] = cm_pars_expr_full(cmop, nullptr, nullptr, 1, !cmop->cmo_dont_optimize_rules, 1);
  cm_replace_arg(cmop, start, &cmop->cmo_pars_tknp, n);
  return 31;
}

char *cm_arg_expr(CMO *cmop, char *tknarg, int n) {
  CMO *host = cmop;
  if (tknarg && expr_from_handle(tknarg)->expr_parse_sysp)
    host = (CMO *)expr_from_handle(tknarg)->expr_parse_sysp;
  if (n < 1 || n > host->cmo_nexprs || !host->cmo_vexprs_tkn) {
    cm_errdieno(cmop, "Bad formula argument number", n);
    return nullptr;
  }
  return host->cmo_vexprs_tkn[n];
}

int cm_round_half_away(double v) { return v > 0 ? (int)(v + 0.5) : -(int)(0.5 - v); }

/* ---- formulas given as texts ---- */

void cm_preprocess_expr_str_to_cmo(CMO *cmop, const char *text) {
  const size_t len = strlen(text);
  if (len > RECORD_BUFF_SIZE)
    fatal(cmop, "Formula text too long for the record buffer");
  if (!cmop->cmo_pars_rdrec) {
    cmop->cmo_pars_rdrec = orvelsys_alloc_n<char>(RECORD_BUFF_SIZE + 1, &cmop->cmo_orvelsys);
    cmop->cmo_pars_rdrec_size = RECORD_BUFF_SIZE;
  }
  // A record buffer handed over by a reader may be shorter than the text.
  if (cmop->cmo_pars_rdrec_size <= 0 || len > (size_t)cmop->cmo_pars_rdrec_size)
    fatal(cmop, "Formula text too long for the record buffer");
  cmop->cmo_pars_rdrec_raw_buff = (char *)orvelsys_realloc(cmop->cmo_pars_rdrec_raw_buff, 0, RECORD_BUFF_SIZE + 1,
                                                           &cmop->cmo_orvelsys, nullptr);
  cmop->cmo_pars_rdrec_raw = cmop->cmo_pars_rdrec_raw_buff;
  memcpy(cmop->cmo_pars_rdrec_raw, text, len + 1);
  for (size_t i = 0; i <= len; i++)
    cmop->cmo_pars_rdrec[i] = (char)toupper((unsigned char)text[i]);
  cmop->cmo_pars_tknp = cmop->cmo_pars_rdrec;
}

char *cm_pars_expr_str_full(CMO *cmop, const char *text, int preprocess) {
  const size_t len = strlen(text);
  if (len >= CMO_TMPBUFF)
    fatal(cmop, "Formula text too long for the scratch buffer");
  // The cursor and the scratch buffer are given back however the compile ends.
  struct Restore {
    CMO *cmop;
    char *tknp;
    char *buff;
    ~Restore() {
      cmop->cmo_pars_tknp = tknp;
      cm_set_expr_outside_buff(nullptr, 0);
      cm_free_tmpbuff(cmop, &buff);
    }
  } restore{cmop, cmop->cmo_pars_tknp, cm_alloc_tmpbuff(cmop)};
  memcpy(restore.buff, text, len + 1);
  cmop->cmo_pars_tknp = restore.buff;
  if (preprocess)
    cm_preprocess_expr_str_to_cmo(cmop, restore.buff);
  else
    cm_set_expr_outside_buff(restore.buff, CMO_TMPBUFF);
  return cm_pars_expr_full(cmop, nullptr, nullptr, 1, !cmop->cmo_dont_optimize_rules, 1);
}

char *cm_pars_expr_as_str(CMO *cmop) {
  // Old names are accepted as they stand: they follow the deal's own names.
  std::vector<char *> syms, fcns;
  for (int i = 0; cmop->cmo_symnames && i < cmop->cmo_total_sym_size; i++)
    syms.push_back(cmop->cmo_symnames[i]);
  for (const char *const *l = old_sym_list; *l; l++)
    syms.push_back(const_cast<char *>(*l));
  syms.push_back(nullptr);
  for (int i = 0; cmop->cmo_userfuncs && i < cmop->cmo_total_fcn_size; i++)
    fcns.push_back(cmop->cmo_userfuncs[i]);
  for (const char *const *l = old_fcn_list; *l; l++)
    fcns.push_back(const_cast<char *>(*l));
  fcns.push_back(nullptr);
  struct Release {
    char *handle;
    ~Release() {
      if (handle)
        free_expr_unlink(handle);
    }
  } h{cm_pars_expr_full(cmop, syms.data(), fcns.data(), 0, 0, 1)};
  return orvelsys_cpymalloc(h.handle, &cmop->cmo_orvelsys, nullptr);
}

double cm_pars_eval_free_expr(CMO *cmop) {
  struct Release {
    char *handle;
    ~Release() {
      if (handle)
        free_expr_unlink(handle);
    }
  } h{cm_pars_expr_full(cmop, nullptr, nullptr, 1, !cmop->cmo_dont_optimize_rules, 1)};
  double value = 0;
  const int code = CMO_SETUP_LONGJMP(cmop, [&] {
    if (cmop->cmo_parsing_expr_by_pars_dbl && cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level >= 12) {
      optimize_expr2(cmop, h.handle, nullptr, cmo_pars_dbl_optimizable_check_userfuncs, cmo_eval_userfuncs);
      if (!expr_is_constant(h.handle)) {
        char msg[CMOERR_ERRBUFF_SIZE];
        snprintf(msg, sizeof msg, "Constant expected, however \"%s\" is not a constant expr", h.handle);
        cm_errdie_checking(cmop, 12, msg);
      }
    }
    value = cm_eval_expr(cmop, h.handle);
  });
  if (code)
    CMO_LONGJMP(cmop, code);
  return value;
}
