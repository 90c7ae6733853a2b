// Argument lists of payment rules: the generic list and its items, the
// typed items that the explicit forms are built from, and the explicit
// forms of WHEN IS_THERE and the ledger actions.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "parser/cmolex.h"
#include "parser/cmorule.h"
#include "payment/cmosymbl.h"

namespace {

const CmWordIndex &argkey_index() {
  static const CmWordIndex index(argkey_list);
  return index;
}

[[noreturn]] void die(CMO *cmop, const char *msg) {
  cm_errdie(cmop, 0, nullptr, msg, "", "");
  abort();  // level 0 never returns
}

[[noreturn]] void not_yet(CMO *cmop, const char *feature) {
  char msg[160];
  snprintf(msg, sizeof msg, "not yet supported: %s", feature);
  die(cmop, msg);
}

template <class... A>
[[noreturn]] void die_fmt(CMO *cmop, const char *fmt, A... args) {
  char *buf = cm_get_cur_cmoerrp(cmop)->cmoerr_errbuff;
  snprintf(buf, CMOERR_ERRBUFF_SIZE, fmt, args...);
  die(cmop, buf);
}

char *skip_blanks(CMO *cmop) {
  char *p = cmop->cmo_pars_tknp;
  while (cm_lex_blank((unsigned char)*p))
    p++;
  return cmop->cmo_pars_tknp = p;
}

const char *full_name(const PAY_RULE_ARG *a) {
  return a->pra_long_trname ? a->pra_long_trname : cm_longname((char *)a->pra_trname);
}

// A look-up by number ends the load also where the number checks are
// silent: an item never keeps a null object.
PAYBLOCK *must_block(CMO *cmop, int blkno) {
  if (blkno >= 1 && blkno <= cmop->cmo_nblocks) {
    if (cmop->cmo_vblocks && blkno < cmop->cmo_n_vblocks && cmop->cmo_vblocks[blkno])
      return cmop->cmo_vblocks[blkno];
    return cmo_blockno_p(cmop, blkno);
  }
  cm_block_errdieno(cmop, blkno);
  die_fmt(cmop, "Bad block# %d ", blkno);
}

CMO__GROUP *must_group(CMO *cmop, int groupno) {
  if (groupno >= 0 && groupno <= cmop->cmo_max_groupno && cmop->cmo_vgroupp && cmop->cmo_vgroupp[groupno])
    return cmop->cmo_vgroupp[groupno];
  cm_group_errdieno(cmop, groupno);
  die_fmt(cmop, "can't find GROUP# %d ", groupno);
}

// The quoted name of a typed item; without a quote the kind's message.
void quoted(CMO *cmop, PAY_RULE_ARG *prap, const char *label, const char *noquote) {
  char *p = skip_blanks(cmop);
  if (*p != '"')
    cm_errdie_with_syntax_at_msg(cmop, p, noquote);
  cm_pars_pra_trname(cmop, prap, label);
}

// The block a written name stands for, or -1; the noisy form reports and,
// inside a group bracket, checks the tranche against the bracket's group.
int resolve_block(CMO *cmop, const PAY_RULE_ARG *prap, bool noisy) {
  std::string name = full_name(prap);
  std::string work = name;
  const int blk = trblkname_trno_blockno1(cmop, work.data(), noisy ? 74 : -74, noisy ? 1 : 0);
  if (noisy && cmop->cmo_parsing_indep_groupno) {
    std::string cut = name;
    const int n = trblkname_ith_bpct(cmop, cut.data(), 1);
    if (TRANCHE *trp = get_tranche_trp_choice(cmop, cut.data()))
      cmo_start_group_rules_qa(cmop, trp, n < 0 ? 0 : n);
  }
  return blk;
}

void store_block(CMO *cmop, PAY_RULE_ARG *prap, int blk) {
  prap->pra_intval = blk;
  prap->pra_ptrval = must_block(cmop, blk);
}

bool known_varname(CMO *cmop) {
  char *keep = cmop->cmo_pars_tknp;
  const int v = cm_pars_varname2(cmop, 0, 0, 0);
  cmop->cmo_pars_tknp = keep;
  return v >= 0;
}

// A #variable at the cursor as its code, or false with nothing consumed.
bool maybe_var(CMO *cmop, PAY_RULE_ARG *prap) {
  char *keep = skip_blanks(cmop);
  const int v = cm_pars_varname2(cmop, 0, 0, 1);
  if (v < 0) {
    cmop->cmo_pars_tknp = keep;
    return false;
  }
  prap->pra_intval = PR_VAR_FIRST + v;
  return true;
}

bool is_number_code(CMO *cmop, long v) {
  return v == PR_ARG_NOLIMIT || (v >= PR_VAL_FORMULA && v <= PR_VAL_EMPTY) ||
         (v >= PR_VAR_FIRST && v < PR_VAR_FIRST + cmop->cmo_n_symvars);
}

// A value item: a number, a date or a formula. An integer that a reader of
// the item would take for a code is stored as a number. The generic reader
// walks a formula for its dependencies; the value kind does not.
void read_value(CMO *cmop, PAY_RULE_ARG *prap, bool int_as_number) {
  char *start = skip_blanks(cmop);
  const int t = pars_typint(cmop, 0);
  if (cmop->cmo_pars_tknp != start) {
    if (int_as_number || is_number_code(cmop, t)) {
      prap->pra_intval = PR_VAL_NUMBER;
      prap->pra_dblval = t;
    } else
      prap->pra_intval = t;
    return;
  }
  prap->pra_intval = t;
  if (t == PR_VAL_NUMBER)
    prap->pra_dblval = pars_dbl(cmop);
  else if (t == PR_VAL_DATE)
    prap->pra_dateval = pars_date_chk_errlevel(cmop, 0);
  else if (t == PR_VAL_FORMULA) {
    prap->pra_toptkn = cm_pars_expr_full(cmop, nullptr, nullptr, 1, !cmop->cmo_dont_optimize_rules, 1);
    if (prap->pra_toptkn && !int_as_number)
      cm_symbl_check_in_expr(cmop, SYMBL_CHECK_DEPS, prap->pra_toptkn);
  }
}

int comma(CMO *cmop) { return pars_maybe_char(cmop, ','); }

PAY_RULE_ARG *append_after(CMO *cmop, PAY_RULE_ARG *last) {
  while (last->pra_next)
    last = last->pra_next;
  auto *n = orvelsys_alloc_n<PAY_RULE_ARG>(1, &cmop->cmo_orvelsys);
  last->pra_next = n;
  return n;
}

int read_var13(CMO *cmop, PAY_RULE_ARG *prap) {
  skip_blanks(cmop);
  const int v = cm_pars_varname2(cmop, 1, 1, 1);
  prap->pra_intval = PR_VAR_FIRST + v;
  if (v >= 0 && v < cmop->cmo_n_symvars && cmop->cmo_symvar_list[v])
    cmop->cmo_symvar_list[v]->symvar_buckets_used_flag = 2;
  return comma(cmop);
}

}  // namespace

/* ---- typed items ---- */

int cm_pars_one_rule_arg(CMO *cmop, int parse_before_mainrule, PAY_RULE *prp, PAY_RULE_ARG **loc_prev_prap,
                         PAY_RULE_ARG **loc_prap, int argtype) {
  (void)parse_before_mainrule;
  (void)prp;
  PAY_RULE_ARG *prap = *loc_prap;
  cm_init_prap(cmop, prap);
  switch (argtype) {
  case 1:
  case 2:
    not_yet(cmop, "hedges");
  case 21:
    not_yet(cmop, "expenses");
  case 24:
    not_yet(cmop, "payment-rule scripts");
  case 3: {
    const int k = pars_ith_name_from_index(cmop, argkey_index(), 0, 2, -1);
    prap->pra_intval = k < 0 ? -1 : CMO_ARGKEY_FIRST_CODE + k;
    return k < 0 ? 1 : comma(cmop);
  }
  case 4: {
    char *p = skip_blanks(cmop);
    if (*p != '"')
      cm_errdie_with_syntax_at_msg(cmop, p,
                                   known_varname(cmop) ? "Name must start with quote. Perhaps missing 'HOLD' keyword"
                                                       : "Name must start with quote.");
    cm_pars_pra_trname(cmop, prap, "PayruleArg");
    prap->pra_ptrval = prap->pra_trname;
    return comma(cmop);
  }
  case 5: {
    quoted(cmop, prap, "Tranche", "TRANCHE name must start with quote");
    std::string name = full_name(prap);
    TRANCHE *trp = get_tranche_trp_choice(cmop, name.data());
    if (!trp)
      die_fmt(cmop, "Bad tranche name in pay rule argument: \"%.300s\" ", name.c_str());
    prap->pra_intval = trp->t_trancheno;
    prap->pra_ptrval = trp;
    prap->pra_argname_type = 2;
    return comma(cmop);
  }
  case 6:
    quoted(cmop, prap, "Block", "BLOCK name must start with quote");
    store_block(cmop, prap, resolve_block(cmop, prap, true));
    return comma(cmop);
  case 7:
    if (!maybe_var(cmop, prap))
      read_value(cmop, prap, true);
    return comma(cmop);
  case 8: {
    char *p = skip_blanks(cmop);
    if (*p != '"')
      cm_errdie_with_syntax_at_msg(cmop, p,
                                   known_varname(cmop)
                                       ? "Expecting a \"BLOCK\" name. Perhaps a preceding 'HOLD' keyword was intended?"
                                       : "BLOCK name must start with quote.");
    cm_pars_pra_trname(cmop, prap, "Block");
    std::string name = full_name(prap);
    int blk = resolve_block(cmop, prap, name.find('#') != std::string::npos);
    if (blk < 0) {
      TRANCHE *trp = get_tranche_trp_choice(cmop, name.data());
      if (!trp)
        blk = resolve_block(cmop, prap, true);
      else {
        PAY_RULE_ARG *cur = prap;
        expand_pra_trname_go(cmop, &cur, trp, nullptr, -1, 1, 0);
        if (cur != prap) {
          PAY_RULE_ARG *before = prap;
          while (before->pra_next != cur)
            before = before->pra_next;
          *loc_prev_prap = before;
          *loc_prap = cur;
        }
        return comma(cmop);
      }
    }
    store_block(cmop, prap, blk);
    return comma(cmop);
  }
  case 9: {
    quoted(cmop, prap, "Class", "CLASS name must start with quote");
    std::string name = full_name(prap);
    CLASS *c = get_class_classp_choice(cmop, name.c_str());
    if (!c)
      die_fmt(cmop, "Bad class name in pay rule argument: \"%.300s\" ", name.c_str());
    prap->pra_intval = c->class_classno;
    prap->pra_ptrval = c;
    return comma(cmop);
  }
  case 10:
  case 16: {
    if (argtype == 16 && *skip_blanks(cmop) != '"') {
      prap->pra_intval = (int)pars_longint(cmop);
      return comma(cmop);
    }
    quoted(cmop, prap, "Credit", "CREDIT ENHANCEMENT name must start with quote");
    std::string name = full_name(prap);
    CREDIT *cr = get_credit_credp_choice(cmop, name.c_str());
    if (!cr)
      die_fmt(cmop, "Bad credit enhancement name in pay rule argument: \"%.300s\" ", name.c_str());
    for (int i = 0; i < cmop->cmo_n_credits; i++)
      if (cmop->cmo_credit_list[i] == cr)
        prap->pra_intval = i + 1;
    prap->pra_ptrval = cr;
    return comma(cmop);
  }
  case 11:
    skip_blanks(cmop);
    prap->pra_intval = cm_pars_group(cmop);
    return comma(cmop);
  case 12: {
    quoted(cmop, prap, "Block", "BLOCK name must start with quote");
    store_block(cmop, prap, resolve_block(cmop, prap, true));
    skip_blanks(cmop);
    if (pars_maybe_len(cmop, "BALANCE_TO")) {
      PAY_RULE_ARG second{};
      cm_init_prap(cmop, &second);
      quoted(cmop, &second, "Block", "BLOCK name must start with quote");
      const int blk2 = resolve_block(cmop, &second, true);
      prap->pra_ptrval = must_block(cmop, blk2);
      cm_pra_trname_cpy(cmop, prap, second.pra_trname);
      if (second.pra_long_trname)
        orvelsys_free(second.pra_long_trname, 0, &cmop->cmo_orvelsys, nullptr);
    }
    return comma(cmop);
  }
  case 13:
    return read_var13(cmop, prap);
  case 14: {
    if (*skip_blanks(cmop) != '"') {
      if (!maybe_var(cmop, prap))
        read_value(cmop, prap, true);
      if (!comma(cmop))
        pars_exact_char(cmop, ',');
      PAY_RULE_ARG *n = append_after(cmop, prap);
      *loc_prev_prap = prap;
      *loc_prap = n;
      return cm_pars_one_rule_arg(cmop, parse_before_mainrule, prp, loc_prev_prap, loc_prap, 9);
    }
    return cm_pars_one_rule_arg(cmop, parse_before_mainrule, prp, loc_prev_prap, loc_prap, 9);
  }
  case 15:
    prap->pra_intval = pars_ith_name_from_list2(cmop, payrule_ok_list, 0, 1, 2, 0);
    return comma(cmop);
  case 17:
  case 25: {
    const int answer = cm_pars_one_rule_arg(cmop, parse_before_mainrule, prp, loc_prev_prap, loc_prap, 4);
    std::string name = full_name(prap);
    if (argtype == 17) {
      TRANCHE *trp = get_tranche_trp_choice(cmop, name.data());
      if (trp && trp->t_nblocks > 1) {
        prap->pra_intval = trp->t_trancheno;
        prap->pra_ptrval = trp;
        prap->pra_argname_type = 2;
      } else {
        store_block(cmop, prap, resolve_block(cmop, prap, true));
        prap->pra_argname_type = 255;
      }
      return answer;
    }
    for (int pass = 0; pass < 2; pass++) {
      const int blk = resolve_block(cmop, prap, false);
      if (blk >= 0) {
        store_block(cmop, prap, blk);
        prap->pra_argname_type = 1;
        return answer;
      }
      if (TRANCHE *trp = get_tranche_trp_choice(cmop, name.data())) {
        prap->pra_intval = trp->t_trancheno;
        prap->pra_ptrval = trp;
        prap->pra_argname_type = 2;
        return answer;
      }
      if (CLASS *c = get_class_classp_choice(cmop, name.c_str())) {
        prap->pra_intval = c->class_classno;
        prap->pra_ptrval = c;
        prap->pra_argname_type = 3;
        return answer;
      }
      // Old deal files call tranche M MEZZ and tranche B JUNIOR.
      const char *alias = name == "MEZZ" ? "M" : name == "JUNIOR" ? "B" : nullptr;
      if (pass > 0 || !alias || !get_tranche_trp_choice(cmop, (char *)alias))
        break;
      cm_pra_trname_cpy(cmop, prap, (char *)alias);
      name = std::string(alias);
    }
    store_block(cmop, prap, resolve_block(cmop, prap, true));
    return answer;
  }
  case 18:
  case 22: {
    char *keep = skip_blanks(cmop);
    const int k = pars_ith_name_from_index(cmop, argkey_index(), 0, 2, -1);
    const int code = k < 0 ? -1 : CMO_ARGKEY_FIRST_CODE + k;
    if (code >= PR_ARG_HOLD_PLUS && code <= PR_ARG_HOLD) {
      prap->pra_intval = code;
      if (argtype == 22)
        comma(cmop);
      PAY_RULE_ARG *n = append_after(cmop, prap);
      *loc_prev_prap = prap;
      *loc_prap = n;
      cm_init_prap(cmop, n);
      read_var13(cmop, n);
      if (argtype == 18)
        return 1;
      return pars_peek_char(cmop, ';') ? 0 : 1;
    }
    if (argtype == 18) {
      if (code >= 0) {
        cmop->cmo_pars_tknp = keep;
        die_fmt(cmop, "Bad ARGKEY in pay rule argument: \"%s\" ", argkey_list[k]);
      }
      return cm_pars_one_rule_arg(cmop, parse_before_mainrule, prp, loc_prev_prap, loc_prap, 17);
    }
    if (code == PR_ARG_ORIGINAL_RATIO || code == PR_ARG_PRO_RATA) {
      prap->pra_intval = code;
      comma(cmop);
      return 1;
    }
    if (code == PR_ARG_SCH) {
      cm_pars_one_rule_arg(cmop, parse_before_mainrule, prp, loc_prev_prap, loc_prap, 23);
      return 1;
    }
    return cm_pars_one_rule_arg(cmop, parse_before_mainrule, prp, loc_prev_prap, loc_prap, 8);
  }
  case 19:
    skip_blanks(cmop);
    prap->pra_intval = PR_VAR_FIRST + cm_pars_varname2(cmop, 1, 0, 1);
    return comma(cmop);
  case 20: {
    PAY_RULE_ARG *prev = *loc_prev_prap;
    CREDIT *cr = prev ? (CREDIT *)prev->pra_ptrval : nullptr;
    if (!cr && prev) {
      if (prev->pra_intval < 1 || prev->pra_intval > cmop->cmo_n_credits)
        cm_errdieno(cmop, "Bad credit_enhancement #", prev->pra_intval);
      cr = cmop->cmo_credit_list[prev->pra_intval - 1];
    }
    prap->pra_intval = pars_ith_name_from_list2(cmop, cm_cred_claim_bucket_ruletype_list, 0, 1, 2, 0);
    quoted(cmop, prap, "Credit claim bucket", "CLAIM BUCKET name must start with quote");
    std::string name = full_name(prap);
    CRED_CLAIM_BUCKET *b = cr ? cm_get_cred_cbtp(cmop, cr, name.c_str(), 0) : nullptr;
    if (!b)
      die_fmt(cmop, "Unknown CLAIM BUCKET name \"%.300s\" in payrule", name.c_str());
    prap->pra_ptrval = b;
    return comma(cmop);
  }
  case 23:
    if (*skip_blanks(cmop) == '"') {
      cm_pars_pra_trname(cmop, prap, "Schedule");
      prap->pra_trname_sch = 1;
    } else
      prap->pra_intval = (int)pars_longint(cmop);
    return comma(cmop);
  default:
    die(cmop, "CM_PARS_ONE_RULE_ARG: bad argtype");
  }
}

/* ---- the generic item ---- */

int pars_rule_arg(CMO *cmop, ALLOC_BLOCK *abp, PAY_RULE *prp, PAY_RULE_ARG *prap, int mainrule_type,
                  int rulearg_type) {
  cm_init_prap(cmop, prap);
  if (rulearg_type != -1) {
    if (rulearg_type != 13)
      die(cmop, "PARS_RULE_ARG: bad rulearg_type");
    return read_var13(cmop, prap) ? -1 : 0;
  }
  static const CmWordIndex bool_index(bool_list), index2_index(index2_list), jumpt_index(jumpt_list),
      jumps_index(jumps_list);
  char *p = skip_blanks(cmop);
  if (pars_maybe_len(cmop, "SCH")) {
    if (*skip_blanks(cmop) == '"') {
      cm_pars_pra_trname(cmop, prap, "Schedule");
      prap->pra_trname_sch = 1;
    } else
      prap->pra_intval = (int)pars_longint(cmop);
    return 0;
  }
  if (pars_maybe_len(cmop, "BLK")) {
    prap->pra_intval = (int)pars_longint(cmop);
    return 0;
  }
  if (*p == '"') {
    cm_pars_pra_trname(cmop, prap, "Tranche/Class/Expense");
    return 0;
  }
  // Which lists can match is told by the first character: no keyword or
  // operator word starts with a digit, and only operators with < > =.
  const unsigned char first = (unsigned char)*p;
  const bool letter = cm_lex_alpha(first);
  int k = -1;
  if (letter)
    k = pars_ith_name_from_index(cmop, bool_index, 0, 1, -1);
  else if (first == '<' || first == '>' || first == '=')
    k = pars_ith_name_from_list2(cmop, bool2_list, 0, 0, 1, -1);
  if (k >= 0) {
    prap->pra_intval = k;
    comma(cmop);
    return -1;
  }
  if (letter || cm_lex_digit(first)) {
    bool index = pars_ith_name_from_index(cmop, index2_index, 0, 2, -1) >= 0;
    if (CMOENV *envp = cm_get_cur_cmoenvp(cmop); !index && envp && envp->cmoenv_vindex_names) {
      int len = 1;
      while (cm_lex_wordchr((unsigned char)p[len]))
        len++;
      for (int i = 0; i <= envp->cmoenv_max_n_index_name && !index; i++) {
        const char *name = envp->cmoenv_vindex_names[i];
        index = name && name[0] == p[0] && strncmp(name, p, len) == 0 && name[len] == 0;
      }
    }
    if (index)
      not_yet(cmop, "indices in payment rules");
  }
  // A #variable, else a value; SERVFEE values are group numbers.
  auto var_or_value = [&] {
    if (maybe_var(cmop, prap))
      return 0;
    read_value(cmop, prap, false);
    if (mainrule_type == PR_MAIN_PAY && prp->pr_funcnum == PR_PAY_SERVFEE)
      must_group(cmop, prap->pra_intval)->group_paid_serv_fee_in_rules = 1;
    return 0;
  };
  if (!letter)
    return var_or_value();
  if ((k = pars_ith_name_from_index(cmop, jumpt_index, 0, 1, -1)) >= 0) {
    prap->pra_intval = PR_JUMPT_FIRST + k;
    return 0;
  }
  if (mainrule_type == PR_MAIN_WHEN && (k = pars_ith_name_from_index(cmop, jumps_index, 0, 1, -1)) >= 0) {
    prap->pra_intval = PR_JUMPS_FIRST + k;
    return 0;
  }
  if ((k = pars_ith_name_from_index(cmop, argkey_index(), 0, 1, -1)) >= 0) {
    const int code = CMO_ARGKEY_FIRST_CODE + k;
    prap->pra_intval = code;
    if (code == PR_ARG_HOLD_PLUS)
      pars_maybe_char(cmop, '+');
    int answer = code == PR_ARG_CROSSOVER || code == PR_ARG_NOLIMIT ? 0 : -1;
    if (code == PR_ARG_PRO_RATA && mainrule_type == PR_MAIN_PAY && prp->pr_funcnum == PR_PAY_SEQUENTIAL)
      cm_prap_errdie(cmop, prap, "no PRO_RATA payrule allowed in SEQUENTIAL pay statement");
    if (code == PR_ARG_CREDIT_ENHANCEMENT)
      prp->pr_credit_enhancement_rule = 1;
    if (code == PR_ARG_NOLIMIT) {
      prap->pra_intval = PR_VAL_NUMBER;
      prap->pra_dblval = 1e20;
    }
    if (code == PR_ARG_CLASS)
      prp->pr_classrule = 1;
    if (code == PR_ARG_HOLD && mainrule_type == PR_MAIN_PAY) {
      abp->ab_pay_has_hold = 1;
      answer = 13;
    }
    if (answer)
      comma(cmop);
    return answer;
  }
  return var_or_value();
}

/* ---- the generic list ---- */

namespace {

void add_argsect(CMO *cmop, PAY_RULE *prp) {
  const int64_t n = prp->pr_nargsects;
  prp->pr_argsects = (PAY_RULE_ARG **)orvelsys_realloc(prp->pr_argsects, (n ? n : 1) * (int64_t)sizeof(void *),
                                                        (n + 1) * (int64_t)sizeof(void *), &cmop->cmo_orvelsys, nullptr);
  prp->pr_argsects[n] = nullptr;
}

void first_argsect(CMO *cmop, PAY_RULE *prp) {
  if (!prp->pr_argsects)
    prp->pr_argsects = orvelsys_alloc_n<PAY_RULE_ARG *>(1, &cmop->cmo_orvelsys);
}

PAY_RULE_ARG *append_item(CMO *cmop, PAY_RULE_ARG **slot) {
  while (*slot)
    slot = &(*slot)->pra_next;
  return *slot = orvelsys_alloc_n<PAY_RULE_ARG>(1, &cmop->cmo_orvelsys);
}

void count_argsect(CMO *cmop, PAY_RULE *prp) {
  if (++prp->pr_nargsects > 200)
    die(cmop, "Too many argument segments");
  cm_grow_ratios(cmop, prp->pr_nargsects);
}

}  // namespace

void cm_pars_rule_arg_list(CMO *cmop, ALLOC_BLOCK *abp, PAY_RULE *prp, int mainrule_type, int parens,
                           int may_be_empty) {
  if (parens)
    pars_exact_char(cmop, '(');
  first_argsect(cmop, prp);
  for (;;) {
    PAY_RULE_ARG *item = append_item(cmop, &prp->pr_argsects[prp->pr_nargsects]);
    count_argsect(cmop, prp);
    if (prp->pr_argsects[prp->pr_nargsects - 1] != item)
      die(cmop, "Argument segment pointer bad");
    skip_blanks(cmop);
    const bool super = pars_maybe_len(cmop, "SUPER") != 0;
    int answer;
    if (may_be_empty && pars_peek_char(cmop, ')')) {
      cm_init_prap(cmop, item);
      item->pra_intval = PR_VAL_EMPTY;
      answer = 0;
    } else
      answer = pars_rule_arg(cmop, abp, prp, item, mainrule_type, -1);
    item->pra_super = super;
    while (answer != 0 || pars_maybe_char(cmop, ',')) {
      PAY_RULE_ARG *next = append_item(cmop, &item->pra_next);
      item = next;
      answer = pars_rule_arg(cmop, abp, prp, item, mainrule_type, answer ? answer : -1);
    }
    if (pars_maybe_char(cmop, ';')) {
      add_argsect(cmop, prp);
      continue;
    }
    skip_blanks(cmop);
    if (pars_maybe_len(cmop, "OVER")) {
      if ((mainrule_type == PR_MAIN_PAY && prp->pr_funcnum == PR_PAY_CONSTANT_RATIO) ||
          (mainrule_type == PR_MAIN_SUBJECT && prp->pr_funcnum == PR_SUBJ_ORIGINAL_PROPORTION)) {
        add_argsect(cmop, prp);
        continue;
      }
      die(cmop, "OVER valid only in CONSTANT_RATIO");
    }
    break;
  }
  if (parens)
    pars_exact_char(cmop, ')');
}

/* ---- explicit forms ---- */

namespace {

// The reading state of one explicit list.
struct Explicit {
  CMO *cmop;
  PAY_RULE *prp;
  int pbm;
  int seg = 0;
  PAY_RULE_ARG *prev = nullptr, *cur = nullptr;
  int next_follows = 0;

  void append() {
    PAY_RULE_ARG **slot = &prp->pr_argsects[seg];
    cur = prev = append_item(cmop, slot);
  }
  void read_into(int kind) { next_follows = cm_pars_one_rule_arg(cmop, pbm, prp, &prev, &cur, kind); }
  void read(int kind) {
    append();
    read_into(kind);
  }
  void open(int kind, const char *before_first = nullptr) {
    pars_exact_char(cmop, '(');
    first_argsect(cmop, prp);
    seg = 0;
    append();
    prp->pr_nargsects = 1;
    cm_grow_ratios(cmop, 1);
    next_follows = 1;
    if (before_first)
      pars_exact(cmop, before_first);
    read_into(kind);
  }
  bool new_segment() {
    if (!pars_maybe_char(cmop, ';'))
      return false;
    add_argsect(cmop, prp);
    count_argsect(cmop, prp);
    seg = prp->pr_nargsects - 1;
    next_follows = 1;
    return true;
  }
  void close() { pars_exact_char(cmop, ')'); }
};

// Blocks paid pro rata by these pay-what kinds.
bool paywhat_block_prorata(int pw) {
  return (pw >= 3 && pw <= 10) || (pw >= 15 && pw <= 18) || (pw >= 24 && pw <= 27) || pw == 29 || pw >= 30;
}

void tipped_check(CMO *cmop, ALLOC_BLOCK *abp, const char *msg) {
  if (cm_rule_checks_at(cmop, 12) && cmop->cmo_deal_has_tipbucket && !abp->ab_section_name &&
      !cm_is_payrule_ok(cmop, abp, 0))
    cm_rule_check_fail(cmop, 12, msg);
}

[[noreturn]] void form_not_yet(CMO *cmop, const char *stmt, const char *method) {
  char msg[120];
  snprintf(msg, sizeof msg, "%s %s rules", stmt, method);
  not_yet(cmop, msg);
}

}  // namespace

int cm_pars_explicit_rule_args(CMO *cmop, CLASSIC_PAYRULE_ANCHOR *rule_anchor, ALLOC_BLOCK *abp, PAY_RULE *prp,
                               int mainrule_type) {
  Explicit x{cmop, prp, rule_anchor ? rule_anchor->cpa_parse_before_mainrule : 0};
  const int f = prp->pr_funcnum;
  switch (mainrule_type) {
  case PR_MAIN_FROM:
    if (f == PR_FROM_HEDGE || f == PR_FROM_ACCRUAL || f == PR_FROM_SUBACCOUNT || f == PR_FROM_BLOCK ||
        f == PR_FROM_CLASS || f == PR_FROM_CREDIT_ENHANCEMENT)
      form_not_yet(cmop, "FROM", from_list[f]);
    if (f == PR_FROM_CASH_ACCOUNT)
      tipped_check(cmop, abp, "FROM: CASH_ACCOUNT( ... ) statement useless because it occurs after bucket has been tipped");
    return 0;
  case PR_MAIN_SUBJECT:
    if (f == PR_SUBJ_SUBACCOUNT || f == PR_SUBJ_PAYRULE_OK || f == PR_SUBJ_PAYOUT_PCT)
      form_not_yet(cmop, "SUBJECT TO", subject_list[f]);
    return 0;
  case PR_MAIN_PAY: {
    const int pw = prp->pr_pay_what;
    if (pw == PR_PW_NEGAM && !prp->pr_classrule)
      form_not_yet(cmop, "PAY", "NEGAM");
    const bool taken = ((f == PR_PAY_ACCRUE || f == PR_PAY_SEQUENTIAL) && prp->pr_classrule) ||
                       (f == PR_PAY_PRO_RATA && (prp->pr_classrule || paywhat_block_prorata(pw))) ||
                       f == PR_PAY_CONCURRENT || f == PR_PAY_CREDIT_ENHANCEMENT || f == PR_PAY_AS_INTEREST ||
                       f == PR_PAY_EXPENSE || f == PR_PAY_DECREMENT || f == PR_PAY_INCREMENT || f == PR_PAY_SAMEAS ||
                       f == PR_PAY_RECOLLAT || f == PR_PAY_BUY_COLLAT || f == PR_PAY_HEDGE || f == PR_PAY_SELL_COLLAT;
    if (f == PR_PAY_SCRIPT)
      not_yet(cmop, "payment-rule scripts");
    if (taken)
      form_not_yet(cmop, "PAY", pay_list[f]);
    if (f == PR_PAY_CASH_ACCOUNT)
      tipped_check(cmop, abp, "PAY: CASH_ACCOUNT( ... ) statement useless because it occurs after bucket has been tipped");
    return 0;
  }
  case PR_MAIN_WHEN:
    if (f != PR_WHEN_IS_THERE)
      return 0;
    x.open(25);
    for (;;) {
      while (x.next_follows)
        x.read(25);
      if (!x.new_segment())
        break;
      if (cm_rule_checks_at(cmop, 10))
        cm_rule_check_fail(cmop, 10, "Incorrect syntax at \";\". Expecting: \",\" or \")\"");
      x.append();
      x.read_into(25);
    }
    x.close();
    return 1;
  case PR_MAIN_ACTION:
    if (f == PR_ACTION_LEDGER_TRANSFER) {
      x.open(13, "FROM");
      if (!x.next_follows)
        pars_exact_char(cmop, ',');
      pars_exact(cmop, "TO");
      x.read(13);
      if (!x.next_follows)
        pars_exact_char(cmop, ',');
      x.read(7);
    } else if (f == PR_ACTION_LEDGER_INITIALIZE)
      x.open(13);
    else if (f <= 4)
      x.open(9);
    else
      return 0;
    x.close();
    return 1;
  default:
    return 0;
  }
}
