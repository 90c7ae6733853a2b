// Names in deal formulas: function families, resolution of a name against
// the deal's tables, the old spellings of the deal language and their
// rewriting in place, the token map back to the text as written, and the
// rewrite primitive that keeps the raw copy of the record in step.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "payment/cmosymbl_int.h"

using namespace cmosymbl;

// clang-format off
const char *const old_sym_list[41] = {
    "AMB_COLLBAL", "AMB_LIQUIDATE", "AMB_PREPAY", "AMB_RECOVER", "AMB_SCHED", "AVG_BAL_1YR", "AVG_BAL_3MO", "AVG_BAL_6MO", "AVG_DELINQ_1YR", "AVG_DELINQ_3MO", "AVG_DELINQ_6MO", "AVG_PAYMENT_DUE_1YR", "AVG_PAYMENT_DUE_3MO", "AVG_PAYMENT_DUE_6MO", "COLL_BAL", "COLL_CF", "COLL_I", "COLL_NS_INTSHORT", "COLL_P", "COLL_PREV_BAL", "COLL_P_PART_FROM_DD", "COLL_P_PART_TO_DD", "COLL_P_PREPAY", "COLL_P_SCHED", "COLL_YM", "DELINQ_LIQUIDATE", "DELINQ_NET_LOSS", "DELINQ_RECOVER", "RESERVE", "SUB_LOCKOUT_RATIO", "XRS_IO_COLLBAL", "XRS_IO_LIQUIDATE", "XRS_IO_PREPAY", "XRS_IO_RECOVER", "XRS_IO_SCHED", "XRS_PO_COLLBAL", "XRS_PO_LIQUIDATE", "XRS_PO_PREPAY", "XRS_PO_RECOVER", "XRS_PO_SCHED", nullptr};
const char *const conv_sym_list[41] = {
    "XRS_FRAC(\"COLL_BAL\",2)", "XRS_FRAC(\"LIQUIDATED\",2)", "XRS_FRAC(\"PREPAID\",2)", "XRS_FRAC(\"RECOVERED\",2)", "XRS_FRAC(\"SCHEDULED\",2)", "AVG_COLL(\"BAL\",0,0,12)", "AVG_COLL(\"BAL\",0,0,3)", "AVG_COLL(\"BAL\",0,0,6)", "AVG_COLL(\"PMT\",0,2,12)", "AVG_COLL(\"BAL\",0,2,3)", "AVG_COLL(\"BAL\",0,2,6)", "AVG_COLL(\"PMT\",0,0,12)", "AVG_COLL(\"PMT\",0,0,3)", "AVG_COLL(\"PMT\",0,0,6)", "COLL(\"CURBAL\")", "COLL(\"CF\")", "COLL(\"INT\")", "COLL(\"NS_INTSHORT\")", "COLL(\"PRINC\")", "COLL(\"PREV_BAL\")", "COLL(\"P_PART_FROM_DD\")", "COLL(\"P_PART_TO_DD\")", "COLL(\"P_PREPAY\")", "COLL(\"P_SCHED\")", "COLL(\"PREPAYPENALTY\")", "COLL(\"DELINQ_LIQUIDATE\")", "COLL(\"DELINQ_NET_LOSS\")", "COLL(\"DELINQ_RECOVER\")", "CREDIT_ENHANCEMENT", "1.", "XRS_FRAC(\"COLL_BAL\",3)", "XRS_FRAC(\"LIQUIDATED\",3)", "XRS_FRAC(\"PREPAID\",3)", "XRS_FRAC(\"RECOVERED\",3)", "XRS_FRAC(\"SCHEDULED\",3)", "XRS_FRAC(\"COLL_BAL\",1)", "XRS_FRAC(\"LIQUIDATED\",1)", "XRS_FRAC(\"PREPAID\",1)", "XRS_FRAC(\"RECOVERED\",1)", "XRS_FRAC(\"SCHEDULED\",1)", nullptr};
const char *const old_fcn_list[46] = {
    "AMB_COLLBAL", "AMB_LIQUIDATE", "AMB_PREPAY", "AMB_RECOVER", "AMB_SCHED", "AVG_BALANCE", "AVG_BAL_1YR", "AVG_BAL_3MO", "AVG_BAL_6MO", "AVG_DELINQ_1YR", "AVG_DELINQ_3MO", "AVG_DELINQ_6MO", "AVG_DELINQ_BAL", "AVG_DELINQ_PMT", "AVG_DELINQ_RATE", "AVG_PAYMENT_DUE_1YR", "AVG_PAYMENT_DUE_3MO", "AVG_PAYMENT_DUE_6MO", "AVG_PMTDUE", "COLL_BAL", "COLL_CF", "COLL_I", "COLL_NS_INTSHORT", "COLL_P", "COLL_PREV_BAL", "COLL_P_PART_FROM_DD", "COLL_P_PART_TO_DD", "COLL_P_PREPAY", "COLL_P_SCHED", "COLL_YM", "DELINQ_LIQUIDATE", "DELINQ_NET_LOSS", "DELINQ_RECOVER", "RESERVE", "SUB_LOCKOUT_FRAC", "XRS_IO_COLLBAL", "XRS_IO_LIQUIDATE", "XRS_IO_PREPAY", "XRS_IO_RECOVER", "XRS_IO_SCHED", "XRS_PO_COLLBAL", "XRS_PO_LIQUIDATE", "XRS_PO_PREPAY", "XRS_PO_RECOVER", "XRS_PO_SCHED", nullptr};
const char *const conv_fcn_list[46] = {
    "XRS_FRAC(\"COLL_BAL\",2,", "XRS_FRAC(\"LIQUIDATED\",2,", "XRS_FRAC(\"PREPAID\",2,", "XRS_FRAC(\"RECOVERED\",2,", "XRS_FRAC(\"SCHEDULED\",2,", "AVG_COLL(\"BAL\",0,0,", "AVG_COLL(\"BAL\",0,0,12,", "AVG_COLL(\"BAL\",0,0,3,", "AVG_COLL(\"BAL\",0,0,6,", "AVG_COLL(\"PMT\",0,2,12,", "AVG_COLL(\"BAL\",0,2,3,", "AVG_COLL(\"BAL\",0,2,6,", "AVG_COLL(\"BAL\",0,", "AVG_COLL(\"PMT\",0,", "AVG_COLL(\"RATE\",0,", "AVG_COLL(\"PMT\",0,0,12,", "AVG_COLL(\"PMT\",0,0,3,", "AVG_COLL(\"PMT\",0,0,6,", "AVG_COLL(\"PMT\",0,0,", "COLL(\"CURBAL\",", "COLL(\"CF\",", "COLL(\"INT\",", "COLL(\"NS_INTSHORT\",", "COLL(\"PRINC\",", "COLL(\"PREV_BAL\",", "COLL(\"P_PART_FROM_DD\",", "COLL(\"P_PART_TO_DD\",", "COLL(\"P_PREPAY\",", "COLL(\"P_SCHED\",", "COLL(\"YM\",", "COLL(\"DELINQ_LIQUIDATE\",", "COLL(\"DELINQ_NET_LOSS\",", "COLL(\"DELINQ_RECOVER\",", "CREDIT_ENHANCEMENT(", "SUB_SHARE(", "XRS_FRAC(\"COLL_BAL\",3,", "XRS_FRAC(\"LIQUIDATED\",3,", "XRS_FRAC(\"PREPAID\",3,", "XRS_FRAC(\"RECOVERED\",3,", "XRS_FRAC(\"SCHEDULED\",3,", "XRS_FRAC(\"COLL_BAL\",1,", "XRS_FRAC(\"LIQUIDATED\",1,", "XRS_FRAC(\"PREPAID\",1,", "XRS_FRAC(\"RECOVERED\",1,", "XRS_FRAC(\"SCHEDULED\",1,", nullptr};
const unsigned char lcl_explicit_family_types[CMO_N_FCN_EXP + 1] = {
    32, 4, 28, 32, 5, 50, 103, 23, 18, 27, 4, 4, 45, 48, 47, 20, 43, 6, 6, 7, 34, 37, 38, 39, 40, 16, 31, 53, 55, 55, 57, 58, 59, 60, 61, 44, 63, 66, 69, 70, 71, 71, 128, 72, 87, 76, 78, 79, 82, 88, 89, 91, 93, 94, 77, 95, 96, 74, 74, 97, 100, 101, 102, 104, 105, 106, 107, 108, 109, 111, 112, 113, 114, 31, 116, 31, 0, 119, 119, 22, 123, 124, 126, 127, 31, 129, 31, 130, 131, 132, 133, 134, 135, 0};
// clang-format on

namespace {

enum { N_INDEX2_LIST = 17, N_STANDARD_INDEX = 26, ENV_OLD_SYM_SLOT = 3, ENV_OLD_FCN_SLOT = 4, ENV_INDEX_SLOT = 6 };
enum { RECORD_LIMIT = 16382 };

// Index number of a whole word among the environment's index names, or -1.
int env_index_no(CMO *cmop, const char *p, int len) {
  CMOENV *e = cm_get_cur_cmoenvp(cmop);
  if (!e)
    return -1;
  if (e->cmoenv_hash_tables) {
    const int i = orvelsys_hash_lookup_by_len(p, len, e->cmoenv_hash_tables[ENV_INDEX_SLOT]);
    if (i >= 0)
      return i;
  }
  // Index names the deal adds later follow the standard ones.
  for (int i = 0; e->cmoenv_vindex_names && i <= e->cmoenv_max_n_index_name; i++)
    if (const char *n = e->cmoenv_vindex_names[i]; n && (int)strlen(n) == len && memcmp(n, p, (size_t)len) == 0)
      return i;
  return -1;
}

const char *env_index_name(CMO *cmop, int no) {
  CMOENV *e = cm_get_cur_cmoenvp(cmop);
  if (e && e->cmoenv_vindex_names && no >= 0 && no <= e->cmoenv_max_n_index_name && e->cmoenv_vindex_names[no])
    return e->cmoenv_vindex_names[no];
  return no >= 0 && no < N_STANDARD_INDEX ? index_list[no] : "";
}

// An index name at p (old spelling first, then the environment's names),
// as name resolution and the old-syntax step both read it; -1 if none. The
// cursor moves past the name, and past a "(" that follows (kind INDEX_CALL).
int resolve_index(CMO *cmop, int *loc_name_type) {
  char *start = cmop->cmo_pars_tknp;
  const int len = word_len(start);
  int no = find_word(start, len, const_cast<char *const *>(index2_list), N_INDEX2_LIST);
  char *after = start + len;
  if (no < 0) {
    no = env_index_no(cmop, start, len);
    // Names a deal adds are seen only from a child deal.
    if (no > N_STANDARD_INDEX - 1 && !cmop->cmo_where_is_mommy)
      no = -1;
  }
  if (no < 0 && strncmp(start, "TREASURY_10YR", 13) == 0) {
    no = env_index_no(cmop, "CMT_10YR", 8);
    after = start + 13;
  }
  if (no < 0)
    return -1;
  char *p = skip_blanks(after);
  if (*p == '(') {
    *loc_name_type = NAME_IS_INDEX_CALL;
    cmop->cmo_pars_tknp = p + 1;
  } else {
    *loc_name_type = NAME_IS_INDEX;
    cmop->cmo_pars_tknp = after;
  }
  return no;
}

// A #variable at the cursor, looked up only; -1 with the cursor back.
int resolve_symvar(CMO *cmop, char *start, int *loc_name_type) {
  const int bucket = cm_pars_varname2(cmop, 0, 0, 0);
  if (bucket >= 0) {
    *loc_name_type = NAME_IS_SYMVAR;
    return bucket;
  }
  cmop->cmo_pars_tknp = start;
  return -1;
}

bool followed_by_paren(const char *p) { return *skip_blanks(const_cast<char *>(p)) == '('; }

}  // namespace

int cm_get_fcn_family_type(CMO *cmop, int fcnno) {
  const auto in = [&](int base, int size) { return fcnno >= base && fcnno < base + size; };
  if (in(cmop->cmo_fcn_base_num, cmop->cmo_fcn_size_num))
    return 30;
  if (in(cmop->cmo_fcn_base_tr, cmop->cmo_fcn_size_tr))
    return 2;
  if (in(cmop->cmo_fcn_base_blk, cmop->cmo_fcn_size_blk))
    return 1;
  if (in(cmop->cmo_fcn_base_grp, cmop->cmo_fcn_size_grp))
    return 3;
  if (in(cmop->cmo_fcn_base_exp, cmop->cmo_fcn_size_exp))
    return lcl_explicit_family_types[fcnno - cmop->cmo_fcn_base_exp];
  char msg[100];
  snprintf(msg, sizeof msg, "Bad fcn name (%d) in expression", fcnno);
  fatal(cmop, msg);
}

int cm_pars_sym_fcn(CMO *cmop, char **symnames, int nsym, char **fcnnames, int nfcn, int *loc_name_type,
                    int sorted) {
  *loc_name_type = NAME_IS_UNDEFINED;
  char *start = skip_blanks(cmop->cmo_pars_tknp);
  cmop->cmo_pars_tknp = start;
  if (*start == '#')
    return resolve_symvar(cmop, start, loc_name_type);
  const int len = word_len(start);
  const auto find = [&](char **list, int count) {
    return sorted ? find_word_sorted(start, len, list, count) : find_word(start, len, list, count);
  };

  int sym;
  if (symnames == cmop->cmo_symnames && cmop->cmo_symname_hash_table) {
    sym = orvelsys_hash_lookup_by_len(start, len, cmop->cmo_symname_hash_table);
    if (sym >= 0 && sym < cmop->cmo_total_sym_size && cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level >= 12)
      cmop->cmo_symnames_used[sym] = 1;
  } else {
    sym = find(symnames, nsym);
  }
  if (sym >= 0 && !followed_by_paren(start + len)) {
    *loc_name_type = NAME_IS_SYMBOL;
    cmop->cmo_pars_tknp = start + len;
    return sym;
  }

  const int fcn = find(fcnnames, nfcn);
  if (fcn >= 0) {
    *loc_name_type = NAME_IS_FUNCTION;
    cmop->cmo_pars_tknp = start + len;
    return fcn;
  }

  const int index = resolve_index(cmop, loc_name_type);
  if (index >= 0)
    return index;
  return resolve_symvar(cmop, start, loc_name_type);
}

int cm_pars_old_sym_fcn(CMO *cmop, int *loc_name_type) {
  *loc_name_type = NAME_IS_UNDEFINED;
  char *start = skip_blanks(cmop->cmo_pars_tknp);
  cmop->cmo_pars_tknp = start;
  if (*start == '#')
    return resolve_symvar(cmop, start, loc_name_type);
  const int len = word_len(start);
  CMOENV *e = cm_get_cur_cmoenvp(cmop);
  HASH_TABLE **h = e ? e->cmoenv_hash_tables : nullptr;
  const int sym = h ? orvelsys_hash_lookup_by_len(start, len, h[ENV_OLD_SYM_SLOT])
                    : find_word(start, len, const_cast<char *const *>(old_sym_list), 0);
  if (sym >= 0 && !followed_by_paren(start + len)) {
    *loc_name_type = NAME_IS_SYMBOL;
    cmop->cmo_pars_tknp = start + len;
    return sym;
  }
  const int fcn = h ? orvelsys_hash_lookup_by_len(start, len, h[ENV_OLD_FCN_SLOT])
                    : find_word(start, len, const_cast<char *const *>(old_fcn_list), 0);
  if (fcn >= 0) {
    *loc_name_type = NAME_IS_FUNCTION;
    cmop->cmo_pars_tknp = start + len;
    return fcn;
  }
  const int index = resolve_index(cmop, loc_name_type);
  if (index >= 0)
    return index;
  return resolve_symvar(cmop, start, loc_name_type);
}

/* ---- flags and conversion ---- */

static bool starts_with(const char *p, const char *prefix) { return strncmp(p, prefix, strlen(prefix)) == 0; }

// A deal counts as recent for the LOOKUP advice by its settlement or its
// creation date, as the reader's checks do.
static bool recent_for_lookup_advice(CMO *cmop) {
  if (cmop->cmo_xinfo.xi_cdi_ctrlno == 0)
    return cmop->cmo_deal_settle_date > (cmop->cmo_cdi_is_encrypted ? 20000430 : 19980430);
  return cmop->cmo_cdi_create_date > 20040401;
}

static void set_coll_feature(CMO *cmop, uint64_t bit, bool setup_groups) {
  const bool had = (cmop->cmo_deal_use_coll_feature & bit) != 0;
  cmop->cmo_deal_use_coll_feature |= bit;
  if (setup_groups && !had && cmop->cmo_vgroupp)
    for (int g = 0; g <= cmop->cmo_max_groupno; g++)
      if (cmop->cmo_vgroupp[g])
        cm_setup_group(cmop, g);
}

void cm_set_symbol_flags_and_conv_old_syntax(CMO *cmop) {
  char *start = cmop->cmo_pars_tknp;
  if (starts_with(start, "PREPAY_SPEED"))
    cmop->cmo_has_prepay_symbol = 1;
  if (starts_with(start, "TBAL(\"SENIOR\")") && !cmop->cmo_root_classp) {
    memcpy(start, "BBAL(-1)      ", 14);
    cmop->cmo_parser_did_senior_classno = 1;
    return;
  }
  if (starts_with(start, "COLL_") && !cmop->cmo_running_debugger_eval_expr) {
    CMOENV *e = cm_get_cur_cmoenvp(cmop);
    if (!(e && e->cmoenv_user_1period_info_mode)) {
      if (starts_with(start, "COLL_GROSS"))
        cmop->cmo_coll_gross_rate_used = 1;
      else if (starts_with(start, "COLL_NETRATE_MTGDUE"))
        cmop->cmo_has_coll_netrate_mtgdue = 1;
      else if (starts_with(start, "COLL_NET_LIFECAP"))
        set_coll_feature(cmop, 1, true);
      else if (starts_with(start, "COLL_REMTERM"))
        set_coll_feature(cmop, 2, true);
      else if (starts_with(start, "COLL_END_NETRATE"))
        set_coll_feature(cmop, 8, false);
    }
  }
  if (cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level >= 12 && cmop->cmo_parsing_what == 1 &&
      recent_for_lookup_advice(cmop) && starts_with(start, "LOOKUP") && start[6] != '_')
    cm_errdie_checking(cmop, 12, "Instead of using LOOKUP, please use LOOKUP_TBL, which has better QA");

  int kind = NAME_IS_UNDEFINED;
  const int no = cm_pars_old_sym_fcn(cmop, &kind);
  if (no < 0) {
    cmop->cmo_pars_tknp = start;
    return;
  }
  char buff[200];
  const char *text = buff;
  switch (kind) {
    case NAME_IS_SYMBOL:
      text = conv_sym_list[no];
      break;
    case NAME_IS_FUNCTION: {
      char *p = skip_blanks(cmop->cmo_pars_tknp);
      if (*p != '(')
        cm_errdie_with_syntax_at_msg(cmop, p, "Expecting: \"(\"");
      cmop->cmo_pars_tknp = p + 1;
      text = conv_fcn_list[no];
      break;
    }
    case NAME_IS_INDEX:
    case NAME_IS_INDEX_CALL:
      snprintf(buff, sizeof buff, "INDEX(%s%c", env_index_name(cmop, no), kind == NAME_IS_INDEX ? ')' : ',');
      break;
    case NAME_IS_SYMVAR: {
      SYMVAR *sv = cmop->cmo_symvar_list[no];
      DEFINEVAR *dv = sv->symvar_definevarp;
      if (dv && dv->definevar_is_loan_id && cmop->cmo_eval_expr_definevarp)
        fatal(cmop, "not yet supported: loan-identifier #variables");
      const bool constant = dv && !dv->definevar_standardvar.standardvar_name && dv->definevar_type == 4 &&
                            !dv->definevar_toptkn;
      snprintf(buff, sizeof buff, constant ? "CONST_SYMVAR(%s)" : "SYMVAR(%s)", cmop->cmo_symvar_name_list[no]);
      break;
    }
    default:
      fatal(cmop, "Internal error CM_SET_SYMBOL_FLAGS_AND_CONV_OLD_SYNTAX:  NAME_IS_UNDEFINED");
  }
  cm_pars_replace_tknp(cmop, start, cmop->cmo_pars_tknp, text, (int)strlen(text));
  cmop->cmo_pars_tknp = start;
}

/* ---- token map ---- */

static TKN_MAP *map_entry(STRVECT *m, int i) { return reinterpret_cast<TKN_MAP *>(m->strv_str[i]); }

void cm_updt_tkn_map_strv(CMO *cmop, STRVECT *tkn_map, int pos, int growth) {
  int prev_expand = 0;
  int insert_at = tkn_map->strv_n;
  bool found = false;
  for (int i = 0; i < tkn_map->strv_n; i++) {
    TKN_MAP *t = map_entry(tkn_map, i);
    if (t->tkn_map_pos < pos) {
      prev_expand = t->tkn_map_expand;
      continue;
    }
    if (t->tkn_map_pos == pos) {
      t->tkn_map_expand += growth;
      found = true;
      continue;
    }
    if (insert_at == tkn_map->strv_n)
      insert_at = i;
    t->tkn_map_pos += growth;
    t->tkn_map_expand += growth;
    if (t->tkn_map_pos <= pos) {
      check_at_level(cmop, 1, "Internal error: bad TKN_MAP update");
      t->tkn_map_pos = pos;
    }
  }
  if (found)
    return;
  auto *entry = orvelsys_alloc_n<TKN_MAP>(1, &cmop->cmo_orvelsys);
  entry->tkn_map_pos = pos;
  entry->tkn_map_expand = prev_expand + growth;
  orvelsys_strv_add(tkn_map, reinterpret_cast<const char *>(entry), &cmop->cmo_orvelsys, nullptr);
  for (int i = tkn_map->strv_n - 1; i > insert_at; i--)
    tkn_map->strv_str[i] = tkn_map->strv_str[i - 1];
  tkn_map->strv_str[insert_at] = reinterpret_cast<char *>(entry);
}

int cm_get_orig_tkn_len(CMO *cmop, STRVECT *tkn_map, int rewritten_len, int written_len, int pos) {
  int expand = rewritten_len - written_len;
  if (tkn_map) {
    expand = 0;
    for (int i = 0; i < tkn_map->strv_n && map_entry(tkn_map, i)->tkn_map_pos < pos; i++)
      expand = map_entry(tkn_map, i)->tkn_map_expand;
  }
  const int orig = pos - expand;
  if (orig >= 0 && orig <= written_len)
    return orig;
  check_at_level(cmop, 1, "Internal error: bad TKN_MAP update");
  return pos - (rewritten_len - written_len);
}

void cm_free_tkn_map(CMO *cmop, STRVECT **loc_tkn_map) {
  if (*loc_tkn_map)
    orvelsys_strv_free_str(loc_tkn_map, &cmop->cmo_orvelsys, nullptr);
}

/* ---- rewriting in place ---- */

namespace {
thread_local char *outside_buff = nullptr;
thread_local size_t outside_buff_size = 0;
}  // namespace

void cm_set_expr_outside_buff(char *buff, size_t size) {
  outside_buff = buff;
  outside_buff_size = size;
}

// The record buffer holds cmo_pars_rdrec_size + 1 bytes; a reader that hands
// over a buffer gives its size, so no record is taken for larger than it is.
static bool in_record(CMO *cmop, const char *p) {
  const char *rec = cmop->cmo_pars_rdrec;
  return rec && cmop->cmo_pars_rdrec_size > 0 && p >= rec && p <= rec + cmop->cmo_pars_rdrec_size;
}

// Longest text a rewrite may leave in the record: two bytes short of its
// size, as for the reader's own buffer.
static size_t record_limit(CMO *cmop) {
  return (size_t)std::max(0, std::min<int>(RECORD_LIMIT, cmop->cmo_pars_rdrec_size - 2));
}

static void replace_in(char *start, char *end, const char *text, int len) {
  const int growth = len - (int)(end - start);
  if (growth > 0)
    memmove(end + growth, end, strlen(end) + 1);
  memcpy(start, text, (size_t)len);
  if (growth < 0)
    memset(start + len, ' ', (size_t)-growth);
}

void cm_pars_replace_tknp(CMO *cmop, char *start, char *end, const char *text, int len) {
  const int growth = len - (int)(end - start);
  const bool rec = in_record(cmop, start);
  if (growth > 0) {
    const size_t need = (size_t)len + strlen(end);
    bool too_long;
    if (rec)
      too_long = (size_t)(start - cmop->cmo_pars_rdrec) + need > record_limit(cmop);
    else if (outside_buff && start >= outside_buff && start < outside_buff + outside_buff_size)
      too_long = (size_t)(start - outside_buff) + need + 1 > outside_buff_size;
    else
      too_long = true;  // a text of unknown room cannot grow
    if (too_long)
      fatal(cmop, "Record too long for expression replacement");
  }
  if (rec && cmop->cmo_pars_rdrec_raw) {
    char *raw = cmop->cmo_pars_rdrec_raw + (start - cmop->cmo_pars_rdrec);
    replace_in(raw, raw + (end - start), text, len);
  }
  replace_in(start, end, text, len);
}

void cm_replace_arg(CMO *cmop, char *start, char **loc_end, int number) {
  char buff[24];
  const int len = snprintf(buff, sizeof buff, "%d", number);
  cm_pars_replace_tknp(cmop, start, *loc_end, buff, len);
  *loc_end = start + len;
}
