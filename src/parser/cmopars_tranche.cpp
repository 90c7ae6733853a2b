// The TRANCHE section: a tranche's declaration record with its keywords and
// type name, the residual tranche "R", REPLACE records, the classification by
// type name, and the deal's tranche list with its number-order chain and
// display order.
#include <cstring>
#include <string>

#include "parser/cmolex.h"
#include "parser/cmoread.h"
#include "parser/cmopars_tranche_int.h"
#include "datapipe/datapipe.h"
#include "payment/cmosymbl.h"

/* ---- the tranche list ---- */

void cm_add_to_v_tranches_display_order(CMO *cmop, int trno, int no_duplicate_check) {
  if (!no_duplicate_check)
    for (int i = 0; i < cmop->cmo_ntranches_display_order; i++)
      if (cmop->cmo_vtranches_display_order[i] == trno)
        return;
  const int n = cmop->cmo_ntranches_display_order;
  cmop->cmo_vtranches_display_order = static_cast<int *>(orvelsys_extend_vect_loc(
      (void **)&cmop->cmo_vtranches_display_order, n, n + 1, sizeof(int), 16, &cmop->cmo_orvelsys, nullptr));
  cmop->cmo_vtranches_display_order[n] = trno;
  cmop->cmo_ntranches_display_order = n + 1;
}

void cm_reset_t_reported(CMO *, TRANCHE *trp) {
  for (double &v : trp->t_reported)
    v = 8888888.0;
  trp->t_reported[5] = 0;
}

void cm_init_trigger(CMO *, TRIGGER_INFO *trigp, int reset_startval) {
  constexpr double NOT_SET = 8888888.0, NOT_REPORTED = 999999.0;
  TRIGGER_VAL *vals[] = {&trigp->trig_testval, &trigp->trig_targetval, &trigp->trig_trigval};
  if (!reset_startval) {
    for (TRIGGER_VAL *v : vals)
      v->trigv_origval = v->trigv_startval = v->trigv_curval = NOT_SET;
    return;
  }
  // A start value the update had is now one it has not reported.
  for (TRIGGER_VAL *v : vals)
    if (v->trigv_startval != NOT_SET)
      v->trigv_startval = NOT_REPORTED;
  for (TRIGMISCVAL *m = trigp->trig_miscval_list; m; m = m->trigmisc_next) {
    m->trigmisc_val.trigv_startval = NOT_SET;
    if (m->trigmisc_vmiscval)
      for (int i = 0; i < 36; i++)
        m->trigmisc_vmiscval[i] = NOT_SET;
  }
}

void cm_make_rtranches(CMO *cmop) {
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next) {
    if (t->t_trancheno < 1)
      continue;
    t->t_rnext = t->t_next;
    if (t->t_trancheno == 1)
      cmop->cmo_rtranches = t;
    if (t->t_trancheno == cmop->cmo_ntranches)
      t->t_rnext = cmop->cmo_tranches;
  }
}

// The residual slot heads the list from the start of the deal file.
static TRANCHE *residual_slot(CMO *cmop) {
  if (!cmop->cmo_tranches)
    cmop->cmo_tranches = orvelsys_alloc_n<TRANCHE>(1, &cmop->cmo_orvelsys);
  return cmop->cmo_tranches;
}

static TRANCHE *last_tranche(CMO *cmop) {
  TRANCHE *t = residual_slot(cmop);
  while (t->t_next)
    t = t->t_next;
  return t;
}

/* ---- keywords ---- */

static const char *const tranche_keys[] = {"!!",           "!",         "PSEUDO_CFCOMP",
                                           "PSEUDO",       "COMPONENT", "AGENT",
                                           "BALANCE",      "SYMVAR",    "BLOCK_BALANCE",
                                           "BLOCK_COUPON", "PAYDOWN_TOLERANCE",
                                           "PASS_THRU",    "NO_CLAMP",  "EXCHANGE",
                                           "INDEX_DEPS",   "NO_CUSIP_OK",
                                           "CURRENCY",     "PAID_DOWN_WHEN",
                                           "CAB_BASIS",    "SYMVARS",   "NO_INT_REWRITE",
                                           "MODELING",     "NO_WRITEDOWN",
                                           "SUGGESTED_DISC_MARGIN_INDEX", nullptr};
enum {
  TK_COMMENT, TK_BANG, TK_PSEUDO_CFCOMP, TK_PSEUDO, TK_COMPONENT, TK_AGENT, TK_BALANCE, TK_SYMVAR,
  TK_BLOCK_BALANCE, TK_BLOCK_COUPON, TK_PAYDOWN_TOLERANCE, TK_PASS_THRU, TK_NO_CLAMP, TK_EXCHANGE,
  TK_INDEX_DEPS, TK_NO_CUSIP_OK, TK_CURRENCY, TK_PAID_DOWN_WHEN, TK_CAB_BASIS, TK_SYMVARS,
  TK_NO_INT_REWRITE, TK_MODELING, TK_NO_WRITEDOWN, TK_SUGGESTED_DISC_MARGIN_INDEX
};

static const char *const py_basis_list[] = {"", "PRINC_BAL", "NOTIONAL_BAL", "GROUP_BAL", "TRANCHE_BAL", "FORMULA",
                                            nullptr};

static char *compile_formula(CMO *cmop) {
  char *f = cm_pars_expr_full(cmop, nullptr, nullptr, 1, !cmop->cmo_dont_optimize_rules, 1);
  cm_pars_end_expr(cmop);
  return f;
}

static void release_py_basis_formula(TRANCHE *trp) {
  if (trp->t_py_basis_formula_toptkn)
    free_expr_unlink(trp->t_py_basis_formula_toptkn);
  trp->t_py_basis_formula_toptkn = nullptr;
}

void pars_internal_py_basis_formula(CMO *cmop, TRANCHE *trp, char *text) {
  KeepValue keep_tknp(cmop->cmo_pars_tknp);
  cmop->cmo_pars_tknp = text;
  release_py_basis_formula(trp);
  trp->t_py_basis_formula_toptkn = cm_pars_expr_full(cmop, nullptr, nullptr, 1, !cmop->cmo_dont_optimize_rules, 1);
  trp->t_py_basis_type = 5;
  cmop->cmo_deal_has_tranche_with_py_basis_bal = 1;
}

// Compiles the basis formula from text built here, in a scratch buffer.
static void internal_py_basis(CMO *cmop, TRANCHE *trp, const std::string &text) {
  char *buff = cm_alloc_tmpbuff(cmop);
  struct GiveBack {
    CMO *cmop;
    char *buff;
    ~GiveBack() { cm_free_tmpbuff(cmop, &buff); }
  } give_back{cmop, buff};
  snprintf(buff, CMO_TMPBUFF, "%s", text.c_str());
  pars_internal_py_basis_formula(cmop, trp, buff);
}

// A name pasted into a formula text stays one quoted string.
static bool quotable(const char *name) { return !strpbrk(name, "\"\\\n\r"); }

static void cm_py_basis_group_bal(CMO *cmop, TRANCHE *trp, int groupno) {
  trp->t_py_basis_formula_type = 3;
  trp->t_py_basis_formula_trgrp = (unsigned short)groupno;
  CMO__GROUP *groupp = cm_setup_group(cmop, groupno);
  char text[128];
  const char *gname = groupp ? groupp->group_name : nullptr;
  if (gname && gname[0] && quotable(gname) && strlen(gname) < 90)
    snprintf(text, sizeof text, "(PY_BASIS_GROUP_BAL(\"%s\"))", gname);
  else
    snprintf(text, sizeof text, "(PY_BASIS_GROUP_BAL(%d))", groupno);
  internal_py_basis(cmop, trp, text);
}

int cm_pars_maybe_py_basis_info(CMO *cmop, TRANCHE *trp, int) {
  if (pars_maybe_word(cmop, "ORIG_PY_BAL")) {
    trp->t_py_basis_formula_origbal = pars_dbl(cmop);
    trp->t_py_basis_formula_origbal_exists = 1;
    return 1;
  }
  if (!pars_maybe_word(cmop, "PY_BASIS"))
    return 0;
  if (trp->t_py_basis_type) {
    cm_trpars_raisef(cmop, 10, "For deal %.200s tranche \"%s\" duplicated PY_BASIS ", cm_trpars_dealname(cmop),
                     cm_trpars_trname(trp));
    release_py_basis_formula(trp);
  }
  const int basis = pars_ith_name_from_list2(cmop, py_basis_list, 6, 1, 1, 0);
  trp->t_py_basis_type = (char)basis;
  switch (basis) {
  case 2:
    cmop->cmo_deal_has_tranche_with_py_basis_notional_bal = 1;
    break;
  case 3:
    cm_py_basis_group_bal(cmop, trp, cm_pars_group(cmop));
    break;
  case 4: {
    cm_pars_tmp_trname(cmop);
    const int trno = trblkname_trno_blockno1(cmop, cmop->cmo_tmp_trname, 2, 1);
    trp->t_py_basis_formula_type = 4;
    trp->t_py_basis_formula_trgrp = (unsigned short)trno;
    const char *name = cm_longname(cmop->cmo_tmp_trname);
    if (!quotable(name))
      cm_trpars_raisef(cmop, 0, "Bad tranche name for PY_BASIS: %.200s", name);
    internal_py_basis(cmop, trp, std::string("(TBAL(\"") + name + "\"))");
    break;
  }
  case 5:
    trp->t_py_basis_formula_type = 5;
    release_py_basis_formula(trp);
    trp->t_py_basis_formula_toptkn = compile_formula(cmop);
    cmop->cmo_deal_has_tranche_with_py_basis_bal = 1;
    break;
  default:
    break;
  }
  return 1;
}

void cm_pars_trkey_pseudo_cfcomp(CMO *cmop, TRANCHE *trp) {
  pars_exact(cmop, "OF");
  cm_pars_tmp_trname(cmop);
  const int blockno = trblkname_trno_blockno1(cmop, cmop->cmo_tmp_trname, 1, 1);
  PAYBLOCK *blkp = nullptr;
  for (PAYBLOCK *b = cmop->cmo_blocks; b && !blkp && blockno >= 1; b = b->pb_next)
    if (b->pb_blockno == blockno)
      blkp = b;
  TRANCHE *parent = blkp ? blkp->pb_trp : nullptr;
  if (!parent)
    cm_trpars_raisef(cmop, 0, "TRANCHE \"%s\" not defined", cm_longname(cmop->cmo_tmp_trname));
  if (trp->t_trcfcomp_strv)
    cm_trpars_raisef(cmop, 0, "TRANCHE \"%s\" PSEUDO_CFCOMP keyword duplicated", cm_trpars_trname(trp));
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  TR_CFCOMP_INFO *info = orvelsys_alloc_n<TR_CFCOMP_INFO>(1, sysp);
  info->trcfcomp_trp = trp;
  info->trcfcomp_parent_trp = parent;
  info->trcfcomp_parent_blkp = blkp;
  TR_CFCOMP_INFO **loc = &cmop->cmo_trcfcomp_list;
  while (*loc)
    loc = &(*loc)->trcfcomp_next;
  *loc = info;
  trp->t_trcfcomp_strv = orvelsys_strv_init(1, sysp, nullptr);
  orvelsys_strv_add(trp->t_trcfcomp_strv, reinterpret_cast<const char *>(info), sysp, nullptr);
  if (!parent->t_trcfcomp_strv)
    parent->t_trcfcomp_strv = orvelsys_strv_init(4, sysp, nullptr);
  orvelsys_strv_add(parent->t_trcfcomp_strv, reinterpret_cast<const char *>(info), sysp, nullptr);
  trp->t_pseudo_type = 16;
  trp->t_real = 0;
  trp->t_is_modeling = 5;
}

// The one block of a tranche that a BLOCK_ keyword replaces in place.
static PAYBLOCK *only_block(CMO *cmop, TRANCHE *trp) {
  if (trp->t_nblocks != 1 || !trp->t_binfop)
    cm_trpars_raisef(cmop, 0, "Can't REPLACE tranche BLOCK_xxx if multiple blocks: %s", cm_trpars_trname(trp));
  PAYBLOCK *blkp = trp->t_binfop ? trp->t_binfop->bpct_blkp : nullptr;
  if (!blkp && trp->t_binfop)
    blkp = cmo_blockno_p(cmop, trp->t_binfop->bpct_blockno);
  if (!blkp)
    cm_trpars_raisef(cmop, 0, "Can't REPLACE tranche BLOCK_xxx if multiple blocks: %s", cm_trpars_trname(trp));
  return blkp;
}

// Strict mode (checking level 1 and above) wants whole keywords; the
// tolerant mode takes the first keyword that begins the word, except that
// MODELING must be whole.
static int match_tranche_key(CMO *cmop, bool tolerant, bool *bad_prefix) {
  *bad_prefix = false;
  char *start = cmop->cmo_pars_tknp;
  const int whole = pars_ith_name_from_list2(cmop, tranche_keys, 0, 0, 2, -1);
  if (whole >= 0) {
    // "!" and "!!" are not words: the matcher takes their first character.
    if (whole == TK_BANG && start[0] != 0 && cmop->cmo_pars_tknp[0] == '!') {
      cmop->cmo_pars_tknp++;
      return TK_COMMENT;
    }
    return whole;
  }
  cmop->cmo_pars_tknp = start;
  const int prefix = pars_ith_name_from_list2(cmop, tranche_keys, 0, 0, tolerant ? 1 : 0, -1);
  cmop->cmo_pars_tknp = start;
  if (prefix < 0 || prefix == TK_MODELING)
    return -1;
  if (!tolerant) {
    *bad_prefix = true;
    return -1;
  }
  pars_ith_name_from_list2(cmop, tranche_keys, 0, 0, 1, -1);
  return prefix;
}

int pars_any_tranche_keywords(CMO *cmop, TRANCHE *trp, int replace_mode, int err_if_not_key) {
  int block_keys = 0;
  const bool tolerant = cm_trpars_level(cmop) <= 0;
  bool err_on_word = err_if_not_key != 0;
  while (*cmop->cmo_pars_tknp) {
    while (cm_lex_blank((unsigned char)*cmop->cmo_pars_tknp))
      cmop->cmo_pars_tknp++;
    if (!*cmop->cmo_pars_tknp)
      break;
    if (cm_pars_maybe_py_basis_info(cmop, trp, err_if_not_key))
      continue;
    bool bad_prefix;
    const int key = match_tranche_key(cmop, tolerant, &bad_prefix);
    if (key < 0) {
      if (bad_prefix || err_on_word)
        cm_errdie_with_syntax_at_msg(cmop, cmop->cmo_pars_tknp, "Not a valid keyword");
      break;
    }
    switch (key) {
    case TK_COMMENT:
      cmop->cmo_pars_tknp += strlen(cmop->cmo_pars_tknp);
      break;
    case TK_BANG:
      err_on_word = false;
      break;
    case TK_PSEUDO_CFCOMP:
      cm_pars_trkey_pseudo_cfcomp(cmop, trp);
      break;
    case TK_PSEUDO:
      trp->t_pseudo_type = 1;
      trp->t_real = 0;
      break;
    case TK_COMPONENT:
      trp->t_is_component = 1;
      break;
    case TK_AGENT:
      cm_pars_item_name(cmop, trp->t_agent, 20, 0, "Agent");
      break;
    case TK_BALANCE:
      trp->t_origbal_match = pars_dbl(cmop);
      break;
    case TK_SYMVAR:
    case TK_SYMVARS:
      cm_trpars_not_yet(cmop, "SYMVAR tranches");
      break;
    case TK_BLOCK_BALANCE: {
      const double v = pars_dbl(cmop);
      PAYBLOCK *blkp = only_block(cmop, trp);
      blkp->pb_bal = blkp->pb_orig_bal = v;
      block_keys = 1;
      break;
    }
    case TK_BLOCK_COUPON: {
      const double v = pars_dbl(cmop);
      PAYBLOCK *blkp = only_block(cmop, trp);
      if (blkp->pb_ncapflrs > 0)
        cm_trpars_raisef(cmop, 0, "Can't REPLACE tranche BLOCK_COUPON if step caps: %s", cm_trpars_trname(trp));
      blkp->pb_coupon = blkp->pb_prevcoupon = blkp->pb_start_prevcoupon = blkp->pb_cdi_coupon = v;
      block_keys = 1;
      break;
    }
    case TK_PAYDOWN_TOLERANCE:
      trp->t_paydown_tolerance = pars_dbl(cmop);
      break;
    case TK_PASS_THRU:
      trp->t_is_pass_thru = 1;
      cmop->cmo_deal_has_pass_thru_tranche = 1;
      break;
    case TK_NO_CLAMP:
      trp->t_noclamp = 1;
      break;
    case TK_EXCHANGE:
      trp->t_pseudo_type = 9;
      trp->t_real = 0;
      cmop->cmo_deal_has_exchanges = 1;
      break;
    case TK_INDEX_DEPS:
    case TK_SUGGESTED_DISC_MARGIN_INDEX:
      cm_trpars_not_yet(cmop, "floating coupons");
      break;
    case TK_NO_CUSIP_OK:
      trp->t_no_cusip_ok = 1;
      break;
    case TK_CURRENCY:
      trp->t_currencyp = cm_pars_currency(cmop);
      break;
    case TK_PAID_DOWN_WHEN:
      if (trp->t_paid_down_when_toptkn) {
        cm_trpars_raisef(cmop, 10, "For deal %.200s tranche \"%s\" duplicated PAID_DOWN_WHEN formula ",
                         cm_trpars_dealname(cmop), cm_trpars_trname(trp));
        free_expr_unlink(trp->t_paid_down_when_toptkn);
        trp->t_paid_down_when_toptkn = nullptr;
      }
      trp->t_paid_down_when_toptkn = compile_formula(cmop);
      break;
    case TK_CAB_BASIS:
      trp->t_cab_basis = pars_dbl(cmop);
      break;
    case TK_NO_INT_REWRITE:
      trp->t_no_int_rewrite = 1;
      break;
    case TK_MODELING:
      trp->t_is_modeling = 2;
      break;
    case TK_NO_WRITEDOWN:
      trp->t_no_writedown = 2;
      cmop->cmo_have_t_no_writedown |= 1;
      break;
    }
    (void)replace_mode;
  }
  return block_keys;
}

/* ---- classification by type name ---- */

static bool has(const char *s, const char *part) { return strstr(s, part) != nullptr; }

// Sets the special-type bits, the whole-loan kinds and the modelling code;
// true for a reversing tranche.
static bool classify(CMO *cmop, TRANCHE *trp, bool modeling_key) {
  const char *ty = trp->t_typename ? trp->t_typename : "";
  const bool is_resid = trp == cmop->cmo_tranches;
  if (has(ty, "_OC") || has(ty, "OC_") || !strcmp(ty, "OC"))
    trp->t_special_typename |= 1;
  else if (has(ty, "_PEN") || has(ty, "PEN_") || !strcmp(ty, "PEN"))
    trp->t_special_typename |= 2;
  if (has(ty, "WAC_IO"))
    trp->t_is_wac_io = 1;
  if (has(ty, "_LEDGER") || has(ty, "LEDGER_") || !strcmp(ty, "LEDGER"))
    trp->t_special_typename |= 8;
  bool reversing = false, modeling_type = false;
  const int pt = trp->t_pseudo_type;
  if (cmop->cmo_deal_category == 2 /* whole loans */ && (pt == 0 || pt == 9 || pt == 2)) {
    if (has(ty, "SPR"))
      trp->t_is_super = 1;
    if (pt == 0) {
      if (const char *x = strstr(ty, "XRS_")) {
        cmop->cmo_xrs_status |= 1;
        trp->t_is_xrs = has(x, "PO") ? -1 : has(x, "IO") ? -2 : 0;
      } else {
        for (const char *n = strstr(ty, "NIM"); n; n = strstr(n + 1, "NIM"))
          if (n[3] == '_' || (n > ty && n[-1] == '_'))
            trp->t_special_typename |= 4;
      }
      if (is_resid || has(ty, "NPR") || has(ty, "RES"))
        trp->t_is_resid = 1;
      if (trp->t_special_typename & (1 | 2 | 4 | 8))
        trp->t_support_bitflag |= 1 | 2;
    }
    if (has(ty, "MODELING") && strcmp(ty, "MODELING"))
      modeling_type = true;
    if (has(ty, "SEN")) {
      trp->t_is_senior = 1;
    } else if (has(ty, "MEZ")) {
      trp->t_is_mezz = trp->t_is_sub = 1;
    } else if (has(ty, "JUN")) {
      trp->t_is_junior = trp->t_is_sub = 1;
    } else if (pt == 0 && !trp->t_is_resid && !cmop->cmo_has_no_cdu && !cmop->cmo_is_exploded_pool) {
      cm_trpars_raisef(cmop, 0, "Invalid whole loan tranche type. Good examples are: %s",
                       "eg: \"FIX_SEN\" \"FIX_MEZ_STP\" \"FLT_JUN\" \"FIX_RES\" \"NPR_NPR\"");
    }
    if (has(ty, "REV"))
      reversing = true;
  }
  switch (pt) {
  case 0:
    if (modeling_key || modeling_type)
      trp->t_is_modeling = 2;
    else if (has(ty, "SUBLOAN_NO") || has(ty, "_FEE") || has(ty, "FEE_") || has(ty, "_RSV") || has(ty, "RSV_") ||
             !strcmp(ty, "FEE") || !strcmp(ty, "RSV"))
      trp->t_is_modeling = 1;
    else
      trp->t_is_modeling = 0;
    break;
  case 4: case 5: case 6: case 7: case 10: case 12: case 13:
    trp->t_is_modeling = 1;
    break;
  case 9:
    trp->t_is_modeling = modeling_key ? 3 : 0;
    break;
  case 16:
    break;
  default:
    trp->t_is_modeling = 4;
    break;
  }
  return reversing;
}

// The message of a failed load stays in the deal's error buffer.
template <class... A>
static int load_failed(CMO *cmop, const char *fmt, A... args) {
  CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  snprintf(errp->cmoerr_errbuff, sizeof errp->cmoerr_errbuff, fmt, args...);
  return 1;
}

int cm_load_trtypes_idl(CMOENV *cmoenvp, CMO *cmop) {
  if (!cmoenvp)
    cmoenvp = cm_get_cur_cmoenvp(cmop);
  if (cmoenvp->cmoenv_valid_tranche_types)
    return 0;
  // A worker's copy is filled from the shared environment, loaded there once.
  if (cmoenvp != cmop->cmo_cmoenvp && cmop->cmo_thread_ctrlp)
    return cm_thread_load_trtypes_idl(cmoenvp, cmop);
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  char *dir = cmop->cmo_prefix_cdiname ? orvelsys_cpymalloc(cmop->cmo_prefix_cdiname, sysp, nullptr) : nullptr;
  char *fn = orvelsys_make_filename(&dir, "TRTYPES", "IDL", nullptr, 0, 0, sysp, nullptr);
  DATAPIPE *dpp = nullptr;
  struct Release {
    CMO *cmop;
    char *&dir, *&fn;
    DATAPIPE *&dpp;
    ~Release() {
      if (dpp)
        dp_close_datapipe(&dpp);
      for (char *p : {dir, fn})
        if (p)
          orvelsys_free(p, 0, &cmop->cmo_orvelsys, nullptr);
    }
  } release{cmop, dir, fn, dpp};
  dpp = cmo_open_datapipe(cmop, fn);
  if (!dpp)
    return load_failed(cmop, "Missing or bad file: %s", fn);
  const int fldno = dp_fldname_to_fldno(dpp, "TYPENAME");
  if (fldno < 0)
    return load_failed(cmop, "Missing field %s in file: %s", "TYPENAME", fn);
  if (dpp->datapipe_min_reclen <= 0)
    return load_failed(cmop, "Missing =MIN_RECORD_LENGTH in file: %s", fn);
  const int64_t max_n = dpp->datapipe_end_filepos / dpp->datapipe_min_reclen + 2;
  char **types = orvelsys_alloc_n<char *>(max_n + 1, sysp);
  int64_t n = 0;
  while (dp_read_datapipe(dpp) == DP_NO_ERROR) {
    if (n >= max_n) {
      for (int64_t i = 0; i < n; i++)
        orvelsys_free(types[i], 0, sysp, nullptr);
      orvelsys_free(types, 0, sysp, nullptr);
      return load_failed(cmop, "%s", "max_n_valid_tranche_types reached!");
    }
    const DATAVALUE *v = &dpp->datapipe_v_dataval[fldno];
    char one[2] = {v->dataval_value.chrval, 0};
    const char *text = v->dataval_datatype == DP_DATATYPE_STR ? v->dataval_value.strval
                       : v->dataval_datatype == DP_DATATYPE_CHR ? one
                                                                 : nullptr;
    types[n++] = orvelsys_cpymalloc(text ? text : "", sysp, nullptr);
  }
  cmoenvp->cmoenv_valid_tranche_types = types;
  return 0;
}

int cm_thread_load_trtypes_idl(CMOENV *cmoenvp, CMO *cmop) {
  CMOTH_CTRL *ctrl = cmop->cmo_thread_ctrlp;
  CMOENV *shared = cmop->cmo_cmoenvp;
  cm_thread_mutex_lock(cmop, &ctrl->cmoth_ctrl_mutex_cmoenv_trtypes_idl);
  int result = 1;
  const int code = CMO_SETUP_LONGJMP(cmop, [&] {
    result = cm_load_trtypes_idl(shared, cmop);
    // A failed load leaves the copy as it was; its message is in the buffer.
    if (result == 0)
      cmoenvp->cmoenv_valid_tranche_types = shared->cmoenv_valid_tranche_types;
  });
  cm_thread_mutex_unlock(cmop, &ctrl->cmoth_ctrl_mutex_cmoenv_trtypes_idl);
  if (code)
    CMO_LONGJMP(cmop, code);
  return result;
}

void cm_validate_tranche_types(CMO *cmop, TRANCHE *trp, EXPENSE *expp) {
  const int pt = trp ? trp->t_pseudo_type : 0;
  if (trp && pt != 0 && pt != 9)
    return;
  if (!trp && !(expp && expp->exp_typename))
    return;
  if (!cm_trpars_checks_at(cmop, 12))
    return;
  const char *kind = trp ? "tranche" : "expense";
  const char *name = trp ? cm_trpars_trname(trp) : cm_longname(expp->exp_name);
  const char *type = trp ? trp->t_typename : expp->exp_typename;
  if (!type || !type[0]) {
    cm_trpars_raisef(cmop, 12, "%s %s missing %s type", kind, name, kind);
    return;
  }
  if (cm_load_trtypes_idl(nullptr, cmop)) {
    char msg[CMOERR_ERRBUFF_SIZE];
    snprintf(msg, sizeof msg, "%s", cm_get_cur_cmoerrp(cmop)->cmoerr_errbuff);
    cm_trpars_raise(cmop, 12, msg);
    return;
  }
  char *const *valid = cm_get_cur_cmoenvp(cmop)->cmoenv_valid_tranche_types;
  const std::string whole = type;
  size_t from = 0;
  for (;;) {
    const size_t to = whole.find('_', from);
    const std::string part = whole.substr(from, to == std::string::npos ? std::string::npos : to - from);
    bool ok = false;
    for (int i = 0; valid[i] && !ok; i++)
      ok = part == valid[i];
    if (!ok) {
      cm_trpars_raisef(cmop, 12, "%s %s has bad %s type %s", kind, name, kind, part.c_str());
      return;
    }
    if (to == std::string::npos)
      break;
    from = to + 1;
  }
}

/* ---- the declaration record ---- */

static char *copy_text(CMO *cmop, const char *s) { return orvelsys_cpymalloc(s, &cmop->cmo_orvelsys, nullptr); }

static void free_text(CMO *cmop, char **loc) {
  if (*loc)
    orvelsys_free(*loc, (int64_t)strlen(*loc) + 1, &cmop->cmo_orvelsys, nullptr);
  *loc = nullptr;
}

static void set_defaults(CMO *cmop, TRANCHE *trp, bool symvar) {
  trp->t_recdate_delay = cmop->cmo_recdate_delay;
  trp->t_real = symvar ? 0 : 1;
  trp->t_dm_indexno = -1;
  trp->t_actual_factor = 1;
  trp->t_issue_price = -1;
  trp->t_issue_yield = 9999999;
  trp->t_collars_lo = trp->t_collars_hi = 8888888;
  trp->t_closing_bal = trp->t_closing_coupon = -1e20;
  cm_reset_t_reported(cmop, trp);
}

static TRANCHE *append_tranche(CMO *cmop) {
  TRANCHE *last = last_tranche(cmop);
  TRANCHE *trp = orvelsys_alloc_n<TRANCHE>(1, &cmop->cmo_orvelsys);
  last->t_next = trp;
  trp->t_trancheno = (short)++cmop->cmo_ntranches;
  cm_add_to_v_tranches_display_order(cmop, trp->t_trancheno, 1);
  return trp;
}

// The old form takes the name from the record after the declaration; "R"
// there is the residual slot, and the record just made goes again.
static TRANCHE *old_form_name(CMO *cmop, TRANCHE *trp) {
  cm_rdrec_v3(cmop, 1, 3, nullptr);
  char name[24];
  cm_pars_item_name(cmop, name, 20, 0, "Tranche");
  if (strcmp(name, "R") != 0) {
    cm_trname_cpy(cmop, trp->t_name, name, 0);
    return trp;
  }
  cmop->cmo_r_is_residual = 1;
  TRANCHE *prev = nullptr;
  for (TRANCHE *t = cmop->cmo_tranches; t && t != trp; t = t->t_next)
    prev = t;
  if (!prev)
    cm_trpars_raisef(cmop, 0, "Ancient syntax, NULL last_trp: %s", name);
  prev->t_next = nullptr;
  TRANCHE *slot = cmop->cmo_tranches;
  snprintf(slot->t_name, sizeof slot->t_name, "R");
  slot->t_recdate_delay = cmop->cmo_recdate_delay;
  slot->t_real = trp->t_real;
  free_text(cmop, &slot->t_typename);
  slot->t_typename = trp->t_typename;
  trp->t_typename = nullptr;
  for (int i = cmop->cmo_ntranches_display_order - 1; i >= 0; i--)
    if (cmop->cmo_vtranches_display_order[i] == trp->t_trancheno) {
      memmove(&cmop->cmo_vtranches_display_order[i], &cmop->cmo_vtranches_display_order[i + 1],
              sizeof(int) * (size_t)(cmop->cmo_ntranches_display_order - i - 1));
      cmop->cmo_ntranches_display_order--;
      break;
    }
  cmo_free_tranche(cmop, &trp);
  cmop->cmo_ntranches--;
  return slot;
}

int cm_pars_tranche(CMO *cmop, TRANCHE **loc_parsed_trp) {
  cmop->cmo_parse_first_tranche_declared = 1;
  if (cmop->cmo_instruct_trblk_fcn && cmop->cmo_rdrec_from == 0)
    cm_trpars_not_yet(cmop, "tranche and block instruction callbacks");
  residual_slot(cmop);
  int replace_mode = pars_maybe_word(cmop, "REPLACE") ? 1 : 0;
  char name[24] = "";
  bool named = false;
  if (pars_peek_char(cmop, '"')) {
    cm_pars_item_name(cmop, name, 20, 1, "Tranche");
    named = true;
  }
  // The tranche keeps its own copy of a long name; this one goes on every way out.
  struct DropName {
    CMO *cmop;
    char *name;
    ~DropName() { cmo_free_embed_longname(cmop, name); }
  } drop_name{cmop, name};
  TRANCHE *trp = nullptr;
  if (named && !replace_mode) {
    if (TRANCHE *t = get_tranche_trp_choice(cmop, cm_longname(name))) {
      if (t->t_real == 99) {
        replace_mode = 1;
      } else if (t->t_pseudo_type == 8) {
        cm_trpars_not_yet(cmop, "SYMVAR tranches");
      } else if (t != cmop->cmo_tranches || cmop->cmo_r_is_residual == 1) {
        cm_trpars_raisef(cmop, 0, "Tranche declared twice: %s", cm_longname(name));
      }
    }
  }
  if (named && !strcmp(name, "R") && cmop->cmo_r_is_residual != 2) {
    cmop->cmo_r_is_residual = 1;
    trp = cmop->cmo_tranches;
    if (!trp->t_name[0])
      snprintf(trp->t_name, sizeof trp->t_name, "R");
    cm_add_to_v_tranches_display_order(cmop, trp->t_trancheno, 1);
  } else if (replace_mode) {
    trp = named ? get_tranche_trp_choice(cmop, cm_longname(name)) : nullptr;
    if (!trp)
      cm_trpars_raisef(cmop, 0, "Can't REPLACE unknown tranche: %s", cm_longname(name));
    cm_add_to_v_tranches_display_order(cmop, trp->t_trancheno, 0);
  } else {
    trp = append_tranche(cmop);
    if (named)
      cm_trname_cpy(cmop, trp->t_name, name, 1);
    else
      pars_longint(cmop);
  }
  if (!named && replace_mode)
    cm_trpars_raisef(cmop, 0, "Can't REPLACE unknown tranche: %s", "");
  set_defaults(cmop, trp, false);
  trp->t_is_modeling = 0;
  pars_any_tranche_keywords(cmop, trp, replace_mode, 0);
  free_text(cmop, &trp->t_typename);
  if (pars_data_remains(cmop)) {
    char *p = cmop->cmo_pars_tknp;
    char *e = p;
    while (*e && !cm_lex_blank((unsigned char)*e))
      e++;
    trp->t_typename = copy_text(cmop, std::string(p, (size_t)(e - p)).c_str());
    cmop->cmo_pars_tknp = e;
    if (e - p >= 3 && !strncmp(p, "CAB", 3))
      trp->t_cab_basis = -1;
    pars_any_tranche_keywords(cmop, trp, replace_mode, 1);
  }
  const bool modeling_key = trp->t_is_modeling == 2;
  if (!trp->t_typename)
    trp->t_typename = copy_text(cmop, modeling_key                                        ? "MODELING"
                                      : trp->t_pseudo_type == 0 || trp->t_pseudo_type == 9 ? ""
                                                                                           : "PSEUDO");
  if (trp->t_cab_basis < 0)
    cm_trpars_raise(cmop, 0, "CAB bonds must have CAB_BASIS after tranche type");
  if (trp->t_cab_basis > 0) {
    if (trp->t_py_basis_type) {
      cm_trpars_raisef(cmop, 12, "Incompatible tranche keywords: PY_BASIS and CAB_BASIS for deal %.200s tranche %s",
                       cm_trpars_dealname(cmop), cm_trpars_trname(trp));
      release_py_basis_formula(trp);
    }
    trp->t_py_basis_type = 1;
  }
  if (trp->t_py_basis_formula_type == 5) {
    if (trp->t_py_basis_formula_origbal_exists)
      trp->t_py_basis_formula_settle_bal = trp->t_py_basis_formula_origbal;
    else
      cm_trpars_raisef(cmop, 12, "For deal %.200s tranche \"%s\" ORIG_PY_BAL is required when the PY_BASIS is FORMULA",
                       cm_trpars_dealname(cmop), cm_trpars_trname(trp));
  }
  if (trp->t_is_component && !trp->t_real)
    trp->t_pseudo_type = 2;
  if (!trp->t_name[0])
    trp = old_form_name(cmop, trp);
  const bool reversing = classify(cmop, trp, modeling_key);
  cm_validate_tranche_types(cmop, trp, nullptr);
  if (cmop->cmo_tranches_paid_down_when_default_toptkn && (trp->t_pseudo_type == 0 || trp->t_pseudo_type == 9) &&
      !trp->t_paid_down_when_toptkn)
    trp->t_paid_down_when_toptkn = expr_add_link(cmop->cmo_tranches_paid_down_when_default_toptkn);
  const int result = cm_pars_tranche_blocks(cmop, trp, replace_mode);
  if (trp->t_pseudo_type == 16)
    cm_validate_tr_pseudo_cfcomp(cmop, trp);
  if (reversing)
    for (BLOCKPCT *b = trp->t_binfop; b; b = b->bpct_next)
      if (b->bpct_blkp)
        b->bpct_blkp->pb_support_bitflag &= (unsigned short)~3u;
  if (loc_parsed_trp)
    *loc_parsed_trp = trp;
  return result;
}

/* ---- the dispatcher's TRANCHE entry ---- */

static const char *const tranche_line_words[] = {"CUSIP", "FACTOR", "MISCINFO", "DISTRIBUTION", nullptr};

int cm_disp_tranche(CMO *cmop, int, int) {
  char *at = cmop->cmo_pars_tknp;
  const int w = pars_ith_name_from_list2(cmop, tranche_line_words, 4, 0, 2, -1);
  cmop->cmo_pars_tknp = at;
  if (w == 3)
    cm_trpars_not_yet(cmop, "tranche distribution lines");
  if (w >= 0)
    cm_trpars_not_yet(cmop, "tranche identifier lines");
  const int in_hand = cm_pars_tranche(cmop, nullptr);
  // At the end of the input no record follows the blocks.
  return in_hand && cmop->cmo_pars_rdrec && cmop->cmo_pars_rdrec[0] ? CM_DISP_SAME : CM_DISP_NEXT;
}
