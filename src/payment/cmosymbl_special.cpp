// Special arguments of deal functions that the argument step hands on: loan
// identifiers compared in formulas, the coupon index of a block, index
// subnames, the period clause of INDEX_DERIVED, state codes and the default
// make-whole amount a MAKE_WHOLE_AMT call implies.
#include <cstdio>
#include <cstring>

#include "payment/cmosymbl_int.h"

using namespace cmosymbl;

namespace {

enum { ITEM_NAME_LEN = 20, ALL_TRANCHES_SUBNAME_NO = 200, TO_INDEX_DETERMINATION_DATE = 10000, TO_LOOKBACK_DATE = 10001 };

// Puts the token cursor back however the look-ahead ends.
struct KeepCursor {
  CMO *cmop;
  char *saved;
  explicit KeepCursor(CMO *c) : cmop(c), saved(c->cmo_pars_tknp) {}
  ~KeepCursor() { cmop->cmo_pars_tknp = saved; }
  KeepCursor(const KeepCursor &) = delete;
  KeepCursor &operator=(const KeepCursor &) = delete;
};

bool word_is(const char *p, const char *word) {
  const int n = (int)strlen(word);
  return word_len(p) == n && strncmp(p, word, (size_t)n) == 0;
}

const char *deal_name(CMO *cmop) { return cmop->cmo_dealname ? cmop->cmo_dealname : ""; }

PAYBLOCK_STAGE *stage_of(CMO *cmop, PAYBLOCK *blkp) {
  return cmop->cmo_eval_expr_stagep ? cmop->cmo_eval_expr_stagep : &blkp->pb_cdi_stages;
}

void replace_text(CMO *cmop, char **loc, const char *text) {
  char *copy = orvelsys_cpymalloc(text, &cmop->cmo_orvelsys, nullptr);
  if (*loc)
    orvelsys_free(*loc, 0, &cmop->cmo_orvelsys, nullptr);
  *loc = copy;
}

const char *const idd_word[] = {"INDEX_DETERMINATION_DATE", nullptr};
const char *const lookback_word[] = {"LOOKBACK_DATE", nullptr};
const char *const idxlag_word[] = {"IDXLAG", nullptr};

bool starts_period_keyword(const char *p) {
  return strncmp(p, "NDAYS", 5) == 0 || strncmp(p, "FROM", 4) == 0 || strncmp(p, "TO", 2) == 0;
}

// A #variable (errors on, an array index allowed) or a number or formula.
void period_value(CMO *cmop, int *loc_varno, EXPRDBL *exprdblp) {
  cmop->cmo_pars_tknp = skip_blanks(cmop->cmo_pars_tknp);
  if (*cmop->cmo_pars_tknp == '#')
    *loc_varno = cm_pars_varname2(cmop, 1, 0, 1);
  else
    cm_pars_exprdbl(cmop, exprdblp, 0);
}

char *formula_of_slot(CMO *cmop, long n) {
  if (n < 1 || n > cmop->cmo_nexprs || !cmop->cmo_vexprs_tkn || !cmop->cmo_vexprs_tkn[n]) {
    cm_errdieno(cmop, "Bad formula argument number", (int)n);
    return nullptr;
  }
  return cmop->cmo_vexprs_tkn[n];
}

}  // namespace

/* ---- loan identifiers ---- */

void cm_add_to_vref_loan_ids(CMO *cmop) {
  KeepCursor keep(cmop);
  for (int i = 0; i < 2; i++)
    pars_maybe_char(cmop, ')');
  char *p = skip_blanks(cmop->cmo_pars_tknp);
  if (*p == '+' && next_nonblank(p + 1) == '"')
    return;
  if (word_is(p, "EQ") || word_is(p, "NE")) {
    cmop->cmo_pars_tknp = p + 2;
    pars_maybe_char(cmop, '(');
    char id[64] = "";
    cm_pars_item_name(cmop, id, ITEM_NAME_LEN, 1, "Loan ID");
    // An identifier longer than an item name comes as a key to its own copy;
    // the identifier itself is what loans are compared with.
    struct LongName {
      CMO *cmop;
      char *text, *key;
      ~LongName() {
        if (text != key)
          orvelsys_free(text, 0, &cmop->cmo_orvelsys, nullptr);
      }
    } full{cmop, cm_longname(id), id};
    for (int i = 0; i < cmop->cmo_nref_loan_ids; i++)
      if (strcmp(cmop->cmo_vref_loan_ids[i], full.text) == 0)
        return;
    const int n = cmop->cmo_nref_loan_ids;
    cmop->cmo_vref_loan_ids = (char **)orvelsys_realloc(cmop->cmo_vref_loan_ids, (int64_t)n * (int64_t)sizeof(char *),
                                                        (int64_t)(n + 1) * (int64_t)sizeof(char *),
                                                        &cmop->cmo_orvelsys, nullptr);
    cmop->cmo_vref_loan_ids[n] = orvelsys_cpymalloc(full.text, &cmop->cmo_orvelsys, nullptr);
    cmop->cmo_nref_loan_ids = n + 1;
    return;
  }
  if (cmop->cmo_eval_expr_definevarp && *p == 0) {
    cmop->cmo_eval_expr_definevarp->definevar_is_loan_id = 1;
    return;
  }
  char msg[300];
  snprintf(msg, sizeof msg, "For deal %.200s LOAN(\"ID\") must be followed by \"EQ\" or \"NE\" ", deal_name(cmop));
  check_at_level(cmop, 12, msg);
}

/* ---- index of a block's coupon formula, index subnames ---- */

void cmo_add_int_to_vector(CMO *cmop, int value, int **loc_vect, int *loc_n, int start_size) {
  for (int i = 0; i < *loc_n; i++)
    if ((*loc_vect)[i] == value)
      return;
  const int n = *loc_n;
  // The room of a vector is not kept: it grows to the start size first, then
  // one by one through the allocation layer.
  if (!*loc_vect || n >= start_size) {
    const int64_t old_room = !*loc_vect ? 0 : n > start_size ? n : start_size;
    const int64_t room = n < start_size ? start_size : n + 1;
    *loc_vect = (int *)orvelsys_realloc(*loc_vect, old_room * (int64_t)sizeof(int), room * (int64_t)sizeof(int),
                                        &cmop->cmo_orvelsys, nullptr);
  }
  (*loc_vect)[n] = value;
  *loc_n = n + 1;
}

void cm_set_block_coupon_formula_indextype(CMO *cmop, PAYBLOCK *blkp, int indextype, const char *subname) {
  if (!blkp)
    return;
  PAYBLOCK_STAGE *st = stage_of(cmop, blkp);
  if (st->pbs_coupon_index < 0) {
    st->pbs_coupon_index = indextype;
    if (subname)
      replace_text(cmop, &st->pbs_coupon_indexsubname, subname);
  } else if (st->pbs_coupon_index != indextype) {
    st->pbs_coupon_index = -2;
    replace_text(cmop, &st->pbs_coupon_indexsubname, "NONAME");
  }
  if (indextype >= 0)
    cmo_add_int_to_vector(cmop, indextype, &blkp->pb_v_index_deps, &blkp->pb_n_index_deps, 4);
}

int cm_pars_family_index_subname(CMO *cmop, PAYBLOCK *blkp, int indextype, char *subname) {
  cm_pars_item_name(cmop, subname, ITEM_NAME_LEN, 0, "Index subname");
  CMOENV *envp = cm_get_cur_cmoenvp(cmop);
  if (envp && envp->cmoenv_user_1period_info_mode && strcmp(subname, "**TRANCHES") == 0) {
    if (indextype > cmop->cmo_max_n_index_info)
      fatal(cmop, "not yet supported: extended index information");
    CMINDEX *cmip = indextype >= 0 && cmop->cmo_vindex_info ? cmop->cmo_vindex_info[indextype] : nullptr;
    if (!cmip) {
      cm_index_errdieno(cmop, indextype);
      return 0;
    }
    if (!cmip->cmi_referenced) {
      char msg[300];
      snprintf(msg, sizeof msg, "Index %.200s requested in user 1period info function is not referenced in deal.",
               cmip->cmi_name ? cmip->cmi_name : "");
      fatal(cmop, msg);
    }
    return ALL_TRANCHES_SUBNAME_NO;
  }
  cmop->cmo_has_explicit_index_subnames = 1;
  if (blkp) {
    PAYBLOCK_STAGE *st = stage_of(cmop, blkp);
    if (strcmp(subname, "PMT_CD") == 0) {
      st->pbs_coupon_index = indextype;
      fatal(cmop, "not yet supported: pay-calendar index subnames");
    }
    st->pbs_use_indexsubname_pmt_cd = 0;
  }
  fatal(cmop, "not yet supported: index subname numbers");
}

CMIHIST *cm_get_derived_subname_cmihp(CMO *, CMINDEX *cmip, const char *subname) {
  if (!cmip || !subname)
    return nullptr;
  for (CMIHIST *h = cmip->cmi_cmihistp; h; h = h->cmih_next)
    if (strncmp(h->cmih_subname, subname, CMI_SUBNAME_LEN) == 0)
      return h->cmih_derived_subname_idfcnp ? h : nullptr;
  return nullptr;
}

/* ---- the period clause of INDEX_DERIVED ---- */

void cm_pars_index_derived_period(CMO *cmop, int indextype, INDEX_DERIVED_PERIOD *periodp) {
  (void)indextype;  // the index only matters to a business-day rule's centre
  static const char *const keywords[] = {"NDAYS", "FROM", "TO", nullptr};
  int nparams = 0;
  while (starts_period_keyword(skip_blanks(cmop->cmo_pars_tknp))) {
    const int k = pars_ith_name_from_list2(cmop, keywords, 3, 1, 2, -1);
    nparams++;
    if (k == 0) {
      period_value(cmop, &periodp->idp_ndays_varno, &periodp->idp_ndays_exprdbl);
    } else if (k == 1) {
      period_value(cmop, &periodp->idp_from_varno, &periodp->idp_from_exprdbl);
    } else if (pars_ith_name_from_list2(cmop, idd_word, 1, 0, 2,
                                        -1) == 0) {
      periodp->idp_to_varno = TO_INDEX_DETERMINATION_DATE;
    } else if (pars_ith_name_from_list2(cmop, lookback_word, 1, 0, 2, -1) == 0) {
      periodp->idp_to_varno = TO_LOOKBACK_DATE;
      // A business-day rule may follow; what ends the clause or starts its
      // next keyword says there is none.
      const char *p = skip_blanks(cmop->cmo_pars_tknp);
      if (*p && *p != ',' && *p != ')' && *p != ';' && !starts_period_keyword(p))
        fatal(cmop, "not yet supported: business-day rules");
    } else {
      period_value(cmop, &periodp->idp_to_varno, &periodp->idp_to_exprdbl);
    }
  }
  if (nparams != 2) {
    char msg[300];
    snprintf(msg, sizeof msg, "For deal %.200s INDEX_DERIVED need two parameters from this group: NDAYS|FROM|TO ",
             deal_name(cmop));
    fatal(cmop, msg);
  }
  if (!pars_maybe_char(cmop, ','))
    return;
  if (pars_ith_name_from_list2(cmop, idxlag_word, 1, 0, 2, -1) == 0) {
    periodp->idp_idxlag = (int)pars_longint(cmop);
    return;
  }
  pars_longint(cmop);
  char msg[400];
  snprintf(msg, sizeof msg,
           "For deal %.200s  INDEX_DERIVED with FROM|TO|NDAYS is not allowed to be used with a lag argument. Only "
           "IDXLAG allowed",
           deal_name(cmop));
  check_at_level(cmop, 10, msg);
}

/* ---- state codes ---- */

int cm_state_chars_to_int(const char *text) {
  if (!text || !text[0] || !text[1])
    return 0;
  return (text[0] - 'A') * 26 + (text[1] - 'A');
}

void cm_pars_state_arg(CMO *cmop) {
  pars_exact_char(cmop, '"');
  char *start = cmop->cmo_pars_tknp - 1;
  char state[3] = {0, 0, 0};
  for (int i = 0; i < 2 && *cmop->cmo_pars_tknp; i++)
    state[i] = *cmop->cmo_pars_tknp++;
  pars_exact_char(cmop, '"');
  if (!isalpha((unsigned char)state[0]) || !isalpha((unsigned char)state[1]))
    fatal(cmop, "LOAN( \"STATE\", arg ) problem: arg isn't a 2-char state, e.g. \"CA\"");
  char *end = cmop->cmo_pars_tknp;
  cm_replace_arg(cmop, start, &end, cm_state_chars_to_int(state));
  cmop->cmo_pars_tknp = end;
}

/* ---- the default make-whole amount ---- */

void cm_derive_info_mwap(CMO *cmop, char *args_start) {
  long blockno, cf_type, term_no, disc_no;
  {
    KeepCursor keep(cmop);
    cmop->cmo_pars_tknp = args_start;
    blockno = pars_longint(cmop);
    pars_exact_char(cmop, ',');
    cf_type = pars_longint(cmop);
    pars_exact_char(cmop, ',');
    term_no = pars_longint(cmop);
    pars_exact_char(cmop, ',');
    disc_no = pars_longint(cmop);
  }
  char *term = formula_of_slot(cmop, term_no);
  char *disc = formula_of_slot(cmop, disc_no);
  if (!term || !disc)
    return;
  for (MAKE_WHOLE_AMT *m = cmop->cmo_mwa_list; m; m = m->mwa_next)
    if (m->mwa_blockno == blockno)
      return;
  long test_date = cmop->cmo_deal_clock_info.dci_bond_first_paydate;
  if (test_date <= 0)
    test_date = cmop->cmo_deal_first_paydate;
  if (test_date <= 0)
    return;

  long end1 = 0, end2 = 0;
  {
    // The dates and the DEFINE variables' state are given back however the
    // evaluations end.
    struct Restore {
      CMO *cmop;
      long start_paydate, cur_paydate;
      ~Restore() {
        cmo_reset_definevar_flags(cmop, 4);
        cmop->cmo_start_paydate = start_paydate;
        cmop->cmo_cur_paydate = cur_paydate;
      }
    } restore{cmop, cmop->cmo_start_paydate, cmop->cmo_cur_paydate};
    cmop->cmo_start_paydate = cmop->cmo_cur_paydate = test_date;
    cmo_reset_definevar_flags(cmop, 4);
    // A term that is no sensible number of months makes no end date.
    const auto term_months = [&](int *loc_months) {
      const double v = cm_eval_expr(cmop, term);
      if (!(v > -100000 && v < 100000))
        return false;
      *loc_months = (int)v;
      return true;
    };
    int months = 0;
    if (!term_months(&months))
      return;
    end1 = addmo_yyyymmdd(cmop->cmo_cur_paydate, months);
    cmop->cmo_cur_paydate = addmo_yyyymmdd(cmop->cmo_cur_paydate, 1);
    cmo_reset_definevar_flags(cmop, 4);
    if (!term_months(&months))
      return;
    end2 = addmo_yyyymmdd(cmop->cmo_cur_paydate, months);
  }
  // Only a term that counts down to one fixed date makes a default.
  if (end1 != end2 || end1 <= 20010100)
    return;
  char name[40];
  snprintf(name, sizeof name, "DEFAULT_MWA_%ld", blockno);
  int is_new = 0;
  MAKE_WHOLE_AMT *m = cm_name_mwap(cmop, name, 1, &is_new);
  if (!m || !is_new)
    return;
  m->mwa_blockno = (int)blockno;
  m->mwa_end_date = end1;
  m->mwa_cf_type = (int)cf_type;
  m->mwa_disc_type = 1;
  m->mwa_disc_param.mwa_disc_flat.mwadisc_flat_exprdbl.exprdbl_toptkn = cm_pars_expr_str_full(cmop, disc, 0);
}
