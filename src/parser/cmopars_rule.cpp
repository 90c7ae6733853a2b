// Payment-rule sections: the records of a section turned into rule
// segments on a rule anchor, and each statement record into its rule.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "parser/cmolex.h"
#include "parser/cmopars_collat.h"
#include "parser/cmorule.h"
#include "formula/expr.h"
#include "payment/cmosymbl.h"

namespace {

[[noreturn]] void die(CMO *cmop, const char *msg) {
  cm_errdie(cmop, 0, nullptr, msg, "", "");
  abort();  // level 0 never returns
}

template <class... A>
[[noreturn]] void die_fmt(CMO *cmop, const char *fmt, A... args) {
  char *buf = cm_get_cur_cmoerrp(cmop)->cmoerr_errbuff;
  snprintf(buf, CMOERR_ERRBUFF_SIZE, fmt, args...);
  die(cmop, buf);
}

template <class... A>
void check_fmt(CMO *cmop, int level, const char *fmt, A... args) {
  if (!cm_rule_checks_at(cmop, level))
    return;
  char *buf = cm_get_cur_cmoerrp(cmop)->cmoerr_errbuff;
  snprintf(buf, CMOERR_ERRBUFF_SIZE, fmt, args...);
  cm_rule_check_fail(cmop, level, buf);
}

char *skip_blanks(CMO *cmop) {
  char *p = cmop->cmo_pars_tknp;
  while (cm_lex_blank((unsigned char)*p))
    p++;
  return cmop->cmo_pars_tknp = p;
}

char *copy_text(CMO *cmop, const char *s) { return orvelsys_cpymalloc(s, &cmop->cmo_orvelsys, nullptr); }

/* ---- statements ---- */

PAY_RULE *new_rule(CMO *cmop, PAY_RULE **list) {
  auto *r = orvelsys_alloc_n<PAY_RULE>(1, &cmop->cmo_orvelsys);
  while (*list)
    list = &(*list)->pr_next;
  *list = r;
  r->pr_line_num = cmop->cmo_pars_recnum;
  return r;
}

void empty_args(CMO *cmop, PAY_RULE *prp) {
  if (!prp->pr_argsects)
    prp->pr_argsects = orvelsys_alloc_n<PAY_RULE_ARG *>(1, &cmop->cmo_orvelsys);
}

// A formula that runs to the end of the record needs an end mark; it is
// added only where the record buffer has room for it.
void end_record_with_comma(CMO *cmop) {
  const size_t len = strlen(cmop->cmo_pars_rdrec);
  if (len + 1 < CMO_PARS_RDREC_SIZE) {
    cmop->cmo_pars_rdrec[len] = ',';
    cmop->cmo_pars_rdrec[len + 1] = 0;
  }
}

char *compile(CMO *cmop) { return cm_pars_expr_full(cmop, nullptr, nullptr, 1, !cmop->cmo_dont_optimize_rules, 1); }

void reduce_clause(CMO *cmop) {
  skip_blanks(cmop);
  if (pars_peek_len(cmop, "REDUCE_WHEN") || pars_peek_len(cmop, "REDUCE_SHIFT%_WHEN"))
    die(cmop, "not yet supported: shifting interest");
}

void calculate(CMO *cmop, PAY_RULE *prp) {
  const char c = *skip_blanks(cmop);
  if (c == 'D') {
    prp->pr_shiftint_pcttype = 'D';
  } else if (c == 'V' || c == '#') {
    prp->pr_shiftint_pcttype = 'V';
    char *index = nullptr;
    if (c == 'V') {
      prp->pr_calcvar = cm_pars_varname2(cmop, 1, cm_rule_checks_at(cmop, 10) ? 0 : 1, 1);
      pars_maybe_len(cmop, "= ");
    } else {
      cm_pars_varname_with_array_index(cmop, &prp->pr_calcvar, &index, 4);
      if (index)
        cm_addto_prcalcvar_list(cmop, prp, prp->pr_calcvar, index);
      if (!pars_maybe_char(cmop, '='))
        check_fmt(cmop, 1, "calculate: %.300s requires \"=\" ", cm_show_varname(cmop, prp->pr_calcvar));
    }
    const int v = prp->pr_calcvar;
    SYMVAR *sv = v >= 0 && v < cmop->cmo_n_symvars ? cmop->cmo_symvar_list[v] : nullptr;
    if (sv)
      sv->symvar_buckets_used_flag = 2;
    end_record_with_comma(cmop);
    prp->pr_toptkn = compile(cmop);
    cm_pars_end_expr(cmop);
    if (c == '#')
      cm_symbl_check_in_expr(cmop, SYMBL_CHECK_DEPS, prp->pr_toptkn);
    reduce_clause(cmop);
    cm_pars_end_expr(cmop);
    cm_pars_end_expr(cmop);
    if (pars_data_remains(cmop))
      die(cmop, "Extra info after CALCULATE vx = expr");
    if (c == '#' && sv && sv->symvar_definevarp) {
      const DEFINEVAR *dv = sv->symvar_definevarp;
      const bool array = dv->definevar_subtype == '[';
      const int t = dv->definevar_type;
      if (t == 7 && array)
        prp->pr_shiftint_pcttype = 'L';
      else if (array || (t != 0 && t != 1 && t != 5))
        die_fmt(cmop, "#var %.300s not allowed to be calculated in CALCULATE rule", cm_show_varname(cmop, v));
    }
  } else {
    die(cmop, "not yet supported: shifting interest");
  }
  empty_args(cmop, prp);
}

// The CDI vintage from which CONCURRENT rules must name ENFORCE or ASIS.
bool concurrent_vintage(CMO *cmop) {
  if (cmop->cmo_xinfo.xi_cdi_ctrlno)
    return cmop->cmo_cdi_create_date > 20020331;
  return cmop->cmo_deal_settle_date > (cmop->cmo_cdi_is_encrypted ? 20000430 : 19980430);
}

const PAYWHAT_DEF *paywhat_def(CMO *cmop, int pw) {
  for (int i = 0; cmop->cmo_paywhat_defp_strv && i < cmop->cmo_paywhat_defp_strv->strv_n; i++) {
    auto *d = (const PAYWHAT_DEF *)cmop->cmo_paywhat_defp_strv->strv_str[i];
    if (d && d->pwdef_paywhat == pw)
      return d;
  }
  return nullptr;
}

constexpr const char *pay_method_words[] = {"PAY", "CONCURRENT_PAY", "RATIO_PAY", nullptr};
constexpr int pay_method_codes[] = {PR_PAY_SEQUENTIAL, PR_PAY_CONCURRENT, PR_PAY_RATIO};

void pay(CMO *cmop, ALLOC_BLOCK *abp, PAY_RULE *prp, int match) {
  skip_blanks(cmop);
  if (pars_maybe_char(cmop, '(')) {
    // The index formulas are ours until they are on the rule's list.
    struct Vars {
      std::vector<std::pair<int, char *>> v;
      ~Vars() {
        for (auto &e : v)
          if (e.second)
            free_expr_unlink(e.second);
      }
    } vars;
    do {
      int varno = -1;
      char *index = nullptr;
      cm_pars_varname_with_array_index(cmop, &varno, &index, 1);
      vars.v.emplace_back(varno, index);
    } while (pars_maybe_char(cmop, ','));
    pars_exact_char(cmop, ')');
    pars_maybe_char(cmop, ':');
    prp->pr_calcvar = vars.v[0].first;
    if (vars.v.size() > 1 || vars.v.back().second)
      for (auto &e : vars.v) {
        cm_addto_prcalcvar_list(cmop, prp, e.first, e.second);
        e.second = nullptr;
      }
    const int v = prp->pr_calcvar;
    if (v >= 0 && v < cmop->cmo_n_symvars && cmop->cmo_symvar_list[v])
      cmop->cmo_symvar_list[v]->symvar_buckets_used_flag = 2;
    if (v == 0)
      die(cmop, "V0 not allowed to hold amount paid");
  }
  prp->pr_receive_flag = 0;
  skip_blanks(cmop);
  if (pars_maybe_len(cmop, "CLASS"))
    prp->pr_classrule = 1;
  const char *const *pwlist = cmop->cmo_paywhat_list_strv ? cmop->cmo_paywhat_list_strv->strv_str : paywhat_list;
  static const CmWordIndex paywhat_index(paywhat_list);
  int pw = pwlist == paywhat_list ? pars_ith_name_from_index(cmop, paywhat_index, 0, 2, -1)
                                  : pars_ith_name_from_list2(cmop, pwlist, 0, 0, 2, -1);
  const char *pw_word = pw >= 0 ? pwlist[pw] : nullptr;
  if (pw < 0 && match != 2 && (pw = pars_ith_name_from_index(cmop, paywhat_index, 0, 1, -1)) >= 0)
    pw_word = paywhat_list[pw];
  if (pw >= PR_N_BUILTIN_PAYWHATS) {
    const PAYWHAT_DEF *d = paywhat_def(cmop, pw);
    if (d && (d->pwdef_classrule != 0) != (prp->pr_classrule != 0))
      die_fmt(cmop, "can't use %.200s in %s payrule as it is defined as %s type", pw_word,
              prp->pr_classrule ? "CLASS" : "BLOCK", d->pwdef_classrule ? "CLASS" : "BLOCK");
  }
  if (pw < 0) {
    skip_blanks(cmop);
    if (pars_maybe_len(cmop, "LOSS")) {
      pw = PR_PW_BALANCE;
      prp->pr_pay_modifer = 1;
      pw_word = "LOSS";
    } else if (pars_maybe_len(cmop, "YM")) {
      pw = PR_PW_PREPAYPENALTY;
      pw_word = "YM";
    }
  }
  if (pw == PR_PW_WRITEDOWN || pw == PR_PW_WRITEUP || pw == PR_PW_WRITEUP_PRINCSHORT_LOSS || pw == PR_PW_LOSS_INTEREST) {
    abp->ab_pay_writedown = 1;
    if (!cmop->cmo_deal_with_losses)
      die(cmop, "pay:WRITEDOWN/WRITEUP/LOSS_INTEREST can only be used in Whole Loan deals");
  }
  if (pw == PR_PW_NOTIONAL_BALANCE)
    abp->ab_pay_notional_bal = 1;
  if (prp->pr_classrule && pw == PR_PW_INTEREST)
    cmop->cmo_rules_pay_coupon = 1;
  if (pw == PR_PW_INTSHORT) {
    skip_blanks(cmop);
    if (pars_maybe_len(cmop, "COMPOUND"))
      pw = PR_PW_INTSHORT_COMPOUND;
  }
  skip_blanks(cmop);
  if (pars_maybe_len(cmop, "ENFORCE"))
    prp->pr_rule_keyword = PR_KEY_ENFORCE;
  else if (pars_maybe_len(cmop, "ASIS"))
    prp->pr_rule_keyword = PR_KEY_ASIS;
  else if (pars_maybe_len(cmop, "EXCESS"))
    prp->pr_rule_keyword = PR_KEY_EXCESS;
  else if (pars_maybe_len(cmop, "REIMBURSE")) {
    skip_blanks(cmop);
    prp->pr_rule_keyword = pars_maybe_len(cmop, "PRO_RATA") ? PR_KEY_REIMBURSE_PRO_RATA : PR_KEY_REIMBURSE;
  } else if (pars_maybe_len(cmop, "NEGATIVE"))
    prp->pr_rule_keyword = PR_KEY_NEGATIVE;
  else if (pars_maybe_len(cmop, "GROUP")) {
    prp->pr_rule_keyword = PR_KEY_GROUP;
    skip_blanks(cmop);
    prp->pr_shiftint_groupno = cm_pars_group(cmop);
  } else if (pars_maybe_len(cmop, "INCLUDING_PAIDDOWN"))
    prp->pr_rule_keyword = PR_KEY_INCLUDING_PAIDDOWN;
  static const CmWordIndex pay_method_index(pay_method_words), pay_index(pay_list);
  const int w = pars_ith_name_from_index(cmop, pay_method_index, 0, 2, -1);
  const int f = w >= 0 ? pay_method_codes[w] : pars_ith_name_from_index(cmop, pay_index, 1, match, -1);
  prp->pr_funcnum = (unsigned char)f;
  switch (f) {
  case PR_PAY_COUPON:
  case PR_PAY_AS_INTEREST:
    pw = PR_PW_INTEREST;
    break;
  case PR_PAY_SERVFEE:
    pw = PR_PW_INTEREST;
    cmop->cmo_has_pay_servfee_rules = 1;
    break;
  case PR_PAY_NONSUP_INTSHORT:
    pw = PR_PW_NSINTSHORT;
    break;
  case PR_PAY_RECOLLAT:
  case PR_PAY_BUY_COLLAT:
  case PR_PAY_SELL_COLLAT:
    cmop->cmo_deal_must_conv2pmt |= 1;
    break;
  case PR_PAY_SCRIPT:
    die(cmop, "not yet supported: payment-rule scripts");
  case PR_PAY_EXPENSE:
    skip_blanks(cmop);
    if (pars_maybe_len(cmop, "PRO_RATA"))
      prp->pr_pay_modifer = 3;
    else if (pars_maybe_len(cmop, "SEQUENTIAL"))
      prp->pr_pay_modifer = 2;
    if (pw_word)
      die_fmt(cmop, "pay: %.200s %s is not allowed", pw_word, pay_list[f]);
    break;
  case PR_PAY_CONCURRENT:
    if (pw != PR_PW_INTSHORT_COMPOUND && prp->pr_rule_keyword != PR_KEY_ENFORCE &&
        prp->pr_rule_keyword != PR_KEY_ASIS && concurrent_vintage(cmop))
      check_fmt(cmop, 12, "%s", "pay: CONCURRENT rule must use ENFORCE or ASIS modifier");
    break;
  }
  prp->pr_pay_what = (short)(pw < 0 ? PR_PW_PRINCIPAL : pw);
}

void goto_rule(CMO *cmop, ALLOC_BLOCK *abp, char *loc_ignore_scheds) {
  skip_blanks(cmop);
  if (pars_peek_len(cmop, "RESPECT_SCHED")) {
    skip_past_end_of_tkn(cmop);
    skip_blanks(cmop);
  }
  if (pars_peek_len(cmop, "IGNORE_SCHED")) {
    skip_past_end_of_tkn(cmop);
    skip_blanks(cmop);
    abp->ab_ignore_scheds = 1;
    *loc_ignore_scheds = 1;
  }
  char label[80];
  pars_name_expand(cmop, label, ' ', 1, 79, "label");
  orvelsys_free(abp->ab_goto, 0, &cmop->cmo_orvelsys, nullptr);
  abp->ab_goto = copy_text(cmop, label);
}

void print_rule(CMO *cmop, PAY_RULE *prp) {
  prp->pr_shiftint_pcttype = '>';
  prp->pr_calcvar = -1;
  prp->pr_shiftint_calcprc = 15;
  prp->pr_shiftint_class = 2;
  skip_blanks(cmop);
  const bool pct = pars_maybe_char(cmop, '%');
  if (pct)
    prp->pr_shiftint_groupno = 1;
  // F starts a format only when a width follows; else it starts the formula.
  if (pct || (*cmop->cmo_pars_tknp == 'F' && cm_lex_digit((unsigned char)cmop->cmo_pars_tknp[1]) &&
              pars_maybe_char(cmop, 'F'))) {
    const double wd = pars_dbl(cmop);
    // The width is checked on the number read, before it becomes an integer.
    const bool in_range = wd + 0.0001 >= 1 && wd + 0.0001 < 31;
    const int width = in_range ? (int)(wd + 0.0001) : 0;
    const int decimals = in_range ? (int)((wd - width) * 10 + 0.0001) : 0;
    if (!in_range || decimals > width)
      die(cmop, "Bad \"print:\" format.  Examples:  \"9\"  \"9 4\"  \"9 4 %\"");
    prp->pr_shiftint_calcprc = (char)width;
    prp->pr_shiftint_class = decimals;
  }
  prp->pr_toptkn = compile(cmop);
  empty_args(cmop, prp);
}

void set_rule(CMO *cmop, ALLOC_BLOCK *abp, PAY_RULE *prp) {
  prp->pr_shiftint_pcttype = 'S';
  prp->pr_calcvar = -1;
  skip_blanks(cmop);
  prp->pr_toptkn = compile(cmop);
  cm_pars_end_expr(cmop);
  cm_process_set_payrule(cmop, abp, prp);
  if (pars_data_remains(cmop))
    die(cmop, "Extra info after SET: SYMBOL := expr");
  empty_args(cmop, prp);
}

// The function word of a statement, by whole word or by prefix.
int function_word(CMO *cmop, const CmWordIndex &list, int match) {
  return pars_ith_name_from_index(cmop, list, 1, match, -1);
}

// The statement words of each kind of rule.
const CmWordIndex when_index(when_list), from_index(from_list), subject_index(subject_list),
    action_index(action_list);

void args(CMO *cmop, CLASSIC_PAYRULE_ANCHOR *anchor, ALLOC_BLOCK *abp, PAY_RULE *prp, int mainrule_type, int parens,
          int may_be_empty) {
  if (!cm_pars_explicit_rule_args(cmop, anchor, abp, prp, mainrule_type))
    cm_pars_rule_arg_list(cmop, abp, prp, mainrule_type, parens, may_be_empty);
}

}  // namespace

ALLOC_BLOCK *pars_rule(CMO *cmop, CLASSIC_PAYRULE_ANCHOR *rule_anchor, int mainrule_type, const char *section_name,
                       int indep_groupno, int add_block, const char *lblbuff, char *loc_ignore_scheds) {
  skip_blanks(cmop);
  pars_maybe_char(cmop, ':');
  // The last segment: from the anchor's hint when it has one, so that a
  // long section is not walked once per statement.
  ALLOC_BLOCK *abp = rule_anchor->cpa_ab_list_last && rule_anchor->cpa_ab_list ? rule_anchor->cpa_ab_list_last
                                                                                  : rule_anchor->cpa_ab_list;
  while (abp && abp->ab_next)
    abp = abp->ab_next;
  if (add_block || !abp) {
    ALLOC_BLOCK **tail = abp ? &abp->ab_next : &rule_anchor->cpa_ab_list;
    abp = *tail = orvelsys_alloc_n<ALLOC_BLOCK>(1, &cmop->cmo_orvelsys);
    rule_anchor->cpa_ab_list_last = abp;
    if (lblbuff && *lblbuff) {
      abp->ab_v_labels = orvelsys_alloc_n<char *>(AB_N_LABELS, &cmop->cmo_orvelsys);
      abp->ab_v_labels[0] = copy_text(cmop, lblbuff);
    }
    if (section_name) {
      abp->ab_section_name = copy_text(cmop, section_name);
      if (cmop->cmo_last_payrule_section_name && strcmp(cmop->cmo_last_payrule_section_name, section_name) == 0)
        cmop->cmo_last_payrule_section_name_parsed = 1;
    }
    abp->ab_groupno = indep_groupno;
    if (*loc_ignore_scheds) {
      abp->ab_reset_ignore_scheds = 1;
      *loc_ignore_scheds = 0;
    }
  }
  const int match = cm_rule_checks_at(cmop, 10) && !cmop->cmo_to_ocmo_deal_paid_down_date ? 2 : 1;
  PAY_RULE *prp = nullptr;
  switch (mainrule_type) {
  case PR_MAIN_WHEN:
    for (;;) {
      prp = new_rule(cmop, &abp->ab_when);
      skip_blanks(cmop);
      if (!pars_peek_len(cmop, "NOT_") && pars_maybe_len(cmop, "NOT"))
        prp->pr_rule_keyword = PR_KEY_NOT;
      prp->pr_funcnum = (unsigned char)function_word(cmop, when_index, match);
      args(cmop, rule_anchor, abp, prp, mainrule_type, prp->pr_funcnum != PR_WHEN_IS_TRUE, 0);
      skip_blanks(cmop);
      if (pars_maybe_len(cmop, "AND"))
        continue;
      if (pars_maybe_len(cmop, "OR")) {
        prp->pr_when_or = 1;
        continue;
      }
      break;
    }
    break;
  case PR_MAIN_CALCULATE:
    calculate(cmop, new_rule(cmop, &abp->ab_calc));
    return abp;
  case PR_MAIN_FROM:
    if (abp->ab_calc)
      die(cmop, "CALCULATE must not precede a FROM");
    prp = new_rule(cmop, &abp->ab_from);
    prp->pr_funcnum = (unsigned char)function_word(cmop, from_index, match);
    if (prp->pr_funcnum == PR_FROM_CLASS)
      prp->pr_classrule = 1;
    args(cmop, rule_anchor, abp, prp, mainrule_type, 1, 0);
    break;
  case PR_MAIN_SUBJECT:
    skip_blanks(cmop);
    pars_maybe_len(cmop, "TO");
    skip_blanks(cmop);
    pars_maybe_char(cmop, ':');
    prp = new_rule(cmop, &abp->ab_subject);
    skip_blanks(cmop);
    if (pars_maybe_len(cmop, "PRINCPMT"))
      prp->pr_rule_keyword = PR_KEY_PRINCPMT;
    skip_blanks(cmop);
    if (pars_maybe_len(cmop, "CURRENT"))
      prp->pr_rule_keyword = PR_KEY_CURRENT;
    else if (pars_maybe_len(cmop, "ENFORCE"))
      prp->pr_rule_keyword = PR_KEY_ENFORCE;
    else if (pars_maybe_len(cmop, "ASIS"))
      prp->pr_rule_keyword = PR_KEY_ASIS;
    prp->pr_funcnum = (unsigned char)function_word(cmop, subject_index, match);
    args(cmop, rule_anchor, abp, prp, mainrule_type, 1, prp->pr_funcnum == PR_SUBJ_NON_MONTHLY);
    break;
  case PR_MAIN_PAY:
    prp = new_rule(cmop, &abp->ab_pay);
    pay(cmop, abp, prp, match);
    args(cmop, rule_anchor, abp, prp, mainrule_type, 1, 0);
    break;
  case PR_MAIN_GOTO:
    goto_rule(cmop, abp, loc_ignore_scheds);
    return abp;
  case PR_MAIN_RECEIVE:
    die(cmop, "RECEIVE: rule no longer used");
  case PR_MAIN_PRINT:
    print_rule(cmop, new_rule(cmop, &abp->ab_calc));
    return abp;
  case PR_MAIN_SET:
    set_rule(cmop, abp, new_rule(cmop, &abp->ab_calc));
    return abp;
  case PR_MAIN_SCRIPT:
    die(cmop, "not yet supported: payment-rule scripts");
  case PR_MAIN_ACTION:
    prp = new_rule(cmop, &abp->ab_calc);
    prp->pr_shiftint_pcttype = '!';
    prp->pr_funcnum = (unsigned char)function_word(cmop, action_index, 2);
    args(cmop, rule_anchor, abp, prp, mainrule_type, 1, 0);
    break;
  case PR_MAIN_LABEL:
    cm_pars_label_rule(cmop, abp);
    return abp;
  default:
    die(cmop, "Illegal PARS_RULE");
  }
  pars_rule_syntax_check(cmop, mainrule_type, abp, prp);
  return abp;
}

void cm_pars_label_rule(CMO *cmop, ALLOC_BLOCK *abp) {
  skip_blanks(cmop);
  pars_exact(cmop, "ACTION");
  pars_exact_char(cmop, '(');
  if (!abp->ab_v_labels)
    abp->ab_v_labels = orvelsys_alloc_n<char *>(AB_N_LABELS, &cmop->cmo_orvelsys);
  char **labels = abp->ab_v_labels;
  skip_blanks(cmop);
  if (pars_maybe_len(cmop, "NO_RECORD")) {
    for (int i : {1, 2}) {
      orvelsys_free(labels[i], 0, &cmop->cmo_orvelsys, nullptr);
      labels[i] = copy_text(cmop, "");
    }
    pars_exact_char(cmop, ')');
    return;
  }
  static constexpr const char *items[] = {"FROM", "TO", "WHAT", "AS"};
  int next = 0;
  for (;;) {
    skip_blanks(cmop);
    int k = -1;
    for (int i = next; i < 4 && k < 0; i++)
      if (pars_maybe_len(cmop, items[i]))
        k = i;
    if (k < 0)
      die(cmop, "label: ACTION must be in the order of FROM,TO,WHAT,AS");
    skip_blanks(cmop);
    cm_pars_quoted_string(cmop, &labels[k + 1], 1, 1, "LABEL ACTION", items[k]);
    next = k + 1;
    if (pars_maybe_char(cmop, ')'))
      return;
    if (k == 3 || !pars_maybe_char(cmop, ','))
      die(cmop, "label: ACTION must be in the order of FROM,TO,WHAT,AS");
  }
}

/* ---- sections ---- */

namespace {

enum SegState { NEW_SEGMENT, SAME_SEGMENT, CLOSED_BY_SCRIPT, CLOSED_BY_ACTION };

void examine_segment(CMO *cmop, ALLOC_BLOCK *abp) {
  if (!abp || !cm_rule_checks_at(cmop, 10))
    return;
  if (abp->ab_from && !abp->ab_pay)
    cm_rule_check_fail(cmop, 10, "FROM rule without PAY rule");
  if (abp->ab_v_labels && !abp->ab_pay && !abp->ab_calc && !abp->ab_goto && !abp->ab_scrhdlp)
    cm_rule_check_fail(cmop, 10, "Label on empty rule block");
}

bool obsolete_section(CMO *cmop, const char *name) {
  const STRVECT *v = cmop->cmo_obsolete_payrule_section_strv;
  for (int i = 0; name && v && i < v->strv_n; i++)
    if (v->strv_str[i] && strcmp(v->strv_str[i], name) == 0)
      return true;
  return false;
}

CMO__GROUP *bracket_group(CMO *cmop, int g) {
  if (g < 0 || g > cmop->cmo_max_groupno || !cmop->cmo_vgroupp || !cmop->cmo_vgroupp[g]) {
    cm_group_errdieno(cmop, g);
    die_fmt(cmop, "can't find GROUP# %d ", g);
  }
  return cmop->cmo_vgroupp[g];
}

// The rest of a separator record: a section name, a group bracket, a label.
void separator_text(CMO *cmop, int inside_script, const char *forced, char **loc_section, int *loc_bracket,
                    char *label) {
  skip_blanks(cmop);
  if (pars_maybe_len(cmop, "SECTION:")) {
    if (*loc_bracket)
      die_fmt(cmop, "END_GROUP_RULES: %d required before SECTION: ", *loc_bracket);
    skip_blanks(cmop);
    char *name = pars_string2(cmop, '"');
    fastupcasestr(name);
    struct Owned {
      CMO *cmop;
      char *p;
      ~Owned() { orvelsys_free(p, 0, &cmop->cmo_orvelsys, nullptr); }
    } owned{cmop, name};
    if (forced && strcmp(name, forced) != 0)
      die_fmt(cmop, "SECTION name must be \"%.300s\"", forced);
    orvelsys_free(*loc_section, 0, &cmop->cmo_orvelsys, nullptr);
    *loc_section = nullptr;
    if (inside_script) {
      if (cm_rule_checks_at(cmop, 10))
        cm_rule_check_fail(cmop, 10, "SECTION name not allowed inside a payrule script");
    } else {
      *loc_section = name;
      owned.p = nullptr;
    }
    return;
  }
  char *const mark = cmop->cmo_pars_tknp;
  if (pars_maybe_len(cmop, "START_GROUP_RULES:")) {
    cmop->cmo_deal_has_start_group_rules = 1;
    if (*loc_bracket)
      die_fmt(cmop, "END_GROUP_RULES: %d required before new START_GROUP_RULES: ", *loc_bracket);
    skip_blanks(cmop);
    const int g = cm_pars_group(cmop);
    *loc_bracket = g;
    cmop->cmo_parsing_indep_groupno = g;
    if (g > 0) {
      CMO__GROUP *gp = bracket_group(cmop, g);
      gp->group_has_start_group_rules = 1;
      cm_setup_group_start_group_rules_groupp(cmop, gp, gp);
    }
    if (pars_data_remains(cmop))
      die_fmt(cmop, "Unrecognized character(s) - \"%.200s\" - at the end of START_GROUP_RULES:", cmop->cmo_pars_tknp);
  } else if (pars_maybe_len(cmop, "END_GROUP_RULES:")) {
    skip_blanks(cmop);
    const int g = cm_pars_group(cmop);
    if (pars_data_remains(cmop))
      die_fmt(cmop, "Unrecognized character(s) - \"%.200s\" - at the end of END_GROUP_RULES:", cmop->cmo_pars_tknp);
    if (g != *loc_bracket)
      die_fmt(cmop, "END_GROUP_RULES: %d does not match previous START_GROUP_RULES: %d", g, *loc_bracket);
    *loc_bracket = 0;
    cmop->cmo_parsing_indep_groupno = 0;
  }
  cmop->cmo_pars_tknp = mark;
  // The label: its first word, then as much of the rest as fits in 79.
  char word[80];
  const int n = pars_name_expand(cmop, word, ' ', 1, 79, " LABEL: ");
  const char *rest = skip_blanks(cmop);
  std::string text = word;
  if (*rest && n + 1 < 79)
    text.append(" ").append(rest, strnlen(rest, (size_t)(79 - n - 1)));
  memcpy(label, text.c_str(), text.size() + 1);
}

}  // namespace

void cm_setup_group_start_group_rules_groupp(CMO *cmop, CMO__GROUP *this_groupp, CMO__GROUP *start_group_rules_groupp) {
  CMO__GROUP *had = this_groupp->group_start_group_rules_groupp;
  if (had && had != start_group_rules_groupp) {
    if (cm_rule_checks_at(cmop, 1)) {
      char a[300], b[300];
      snprintf(a, sizeof a, "%s", cm_entity_name(cmop, CM_ENTITY_GROUP, start_group_rules_groupp->group_groupno));
      snprintf(b, sizeof b, "%s", cm_entity_name(cmop, CM_ENTITY_GROUP, had->group_groupno));
      char *buf = cm_get_cur_cmoerrp(cmop)->cmoerr_errbuff;
      snprintf(buf, CMOERR_ERRBUFF_SIZE, "START_GROUP_RULES: %s  conflicts with START_GROUP_RULES: %s", a, b);
      cm_rule_check_fail(cmop, 1, buf);
    }
    return;
  }
  this_groupp->group_start_group_rules_groupp = start_group_rules_groupp;
  if (this_groupp->group_subset_toptkn)
    return;
  for (int i = 0; i < this_groupp->group_nsubgroups; i++)
    cm_setup_group_start_group_rules_groupp(cmop, bracket_group(cmop, this_groupp->group_vsubgroups[i]),
                                            start_group_rules_groupp);
}

void cm_pars_rules(CMO *cmop, CLASSIC_PAYRULE_ANCHOR *rule_anchor, int inside_payrule_script,
                   const char *forced_section_name) {
  static char iac[] = "IAC";
  struct Section {
    CMO *cmop;
    char *name;
    char *saved_subname;
    INDREF *saved_indrefs;
    char saved_checking;
    int bracket = 0;
    ~Section() {
      orvelsys_free(name, 0, &cmop->cmo_orvelsys, nullptr);
      cmop->cmo_eval_expr_subname = saved_subname;
      cm_free_temp_zone_indrefp(cmop);
      cmop->cmo_temp_zone_indrefp = saved_indrefs;
      cmop->cmo_checking_zone_index_dependency = saved_checking;
      cmop->cmo_parsing_indep_groupno = 0;
    }
  } s{cmop,
      forced_section_name ? copy_text(cmop, forced_section_name) : nullptr,
      cmop->cmo_eval_expr_subname,
      cmop->cmo_temp_zone_indrefp,
      cmop->cmo_checking_zone_index_dependency};
  cmop->cmo_eval_expr_subname = iac;
  cmop->cmo_temp_zone_indrefp = nullptr;
  cmop->cmo_checking_zone_index_dependency = 1;
  cmop->cmo_parsing_indep_groupno = 0;

  SegState state = NEW_SEGMENT;
  ALLOC_BLOCK *cur = nullptr;
  char label[80] = "";
  char ignore_scheds = 0;
  bool obsolete = obsolete_section(cmop, s.name);
  bool after_label = false, reread = false;
  for (;;) {
    if (!reread && cm_rdrec_v3(cmop, 1, 3, nullptr)) {
      // Nothing is left for the caller to type.
      cmop->cmo_pars_rdrec[0] = 0;
      cmop->cmo_pars_tknp = cmop->cmo_pars_rdrec;
      break;
    }
    reread = false;
    const bool label_before = after_label;
    after_label = false;
    char *const start = skip_blanks(cmop);
    int skip = 0;
    if (cm_have_context_sens_key(cmop, &skip)) {
      if (skip) {
        reread = cm_skip_contexsen_section(cmop) == 0;
        continue;
      }
    } else
      cmop->cmo_pars_tknp = start;
    char *const word = skip_blanks(cmop);
    static const CmWordIndex mainrule_index(mainrule_list);
    int kind = pars_ith_name_from_index(cmop, mainrule_index, 0, 0, PR_MAIN_OTHER);
    if (kind != PR_MAIN_SEP && kind != PR_MAIN_SEP_BANG && kind != PR_MAIN_OTHER) {
      // The word must end where the statement word ends.
      char *at = --cmop->cmo_pars_tknp;
      skip_past_end_of_tkn(cmop);
      if (cmop->cmo_pars_tknp != at + 1)
        check_fmt(cmop, 10, "unknown info after keyword: %s", mainrule_list[kind == PR_MAIN_ALLOCATE ? PR_MAIN_PAY : kind]);
      else
        cmop->cmo_pars_tknp = at + 1;
    }
    if (kind == PR_MAIN_SEP || kind == PR_MAIN_SEP_BANG) {
      while (*cmop->cmo_pars_tknp == '-')
        cmop->cmo_pars_tknp++;
      examine_segment(cmop, cur);
      cur = nullptr;
      state = NEW_SEGMENT;
      if (pars_data_remains(cmop))
        separator_text(cmop, inside_payrule_script, forced_section_name, &s.name, &s.bracket, label);
      obsolete = obsolete_section(cmop, s.name);
      continue;
    }
    if (kind == PR_MAIN_OTHER) {
      cmop->cmo_pars_tknp = word;
      const int rectype = cm_rectype(cmop);
      if (rectype < 0)
        continue;
      cmop->cmo_pars_tknp = start;
      examine_segment(cmop, cur);
      break;
    }
    if (obsolete)
      continue;
    if (kind == PR_MAIN_END) {
      cmop->cmo_pars_tknp = start;
      examine_segment(cmop, cur);
      cur = nullptr;
      break;
    }
    const bool data_kind = kind == PR_MAIN_WHEN || kind == PR_MAIN_CALCULATE || kind == PR_MAIN_FROM ||
                           kind == PR_MAIN_SUBJECT || kind == PR_MAIN_PAY || kind == PR_MAIN_ALLOCATE ||
                           kind == PR_MAIN_RECEIVE || kind == PR_MAIN_SET;
    if (data_kind && cur && cur->ab_pay_has_hold && cm_rule_checks_at(cmop, 10))
      cm_rule_check_fail(cmop, 10, "Payrule segment must terminate immediately after a pay-as-hold statement");
    if (state == CLOSED_BY_SCRIPT)
      die(cmop, "---------- record needed after ending a script style payrule section");
    if (state == CLOSED_BY_ACTION)
      die(cmop, "---------- record needed after ending an ACTION rule");
    if (kind == PR_MAIN_SCRIPT && state != NEW_SEGMENT)
      die(cmop, "---------- record needed before starting a script style payrule section");
    if (kind == PR_MAIN_ACTION && state != NEW_SEGMENT && !label_before)
      die(cmop, "---------- record needed before starting an ACTION rule");
    if (kind == PR_MAIN_LABEL && state != NEW_SEGMENT)
      die(cmop, "---------- record needed before starting a LABEL rule");
    if (kind == PR_MAIN_PRINT)
      cmop->cmo_deal_has_feature |= 0x80;
    const int mt = kind == PR_MAIN_ALLOCATE ? PR_MAIN_PAY : kind;
    ALLOC_BLOCK *abp =
        pars_rule(cmop, rule_anchor, mt, s.name, s.bracket, state != SAME_SEGMENT, label, &ignore_scheds);
    label[0] = 0;
    if (kind == PR_MAIN_SCRIPT) {
      cur = nullptr;
      state = CLOSED_BY_SCRIPT;
      continue;
    }
    if (kind == PR_MAIN_ACTION) {
      cur = nullptr;
      state = CLOSED_BY_ACTION;
      continue;
    }
    cur = abp;
    state = SAME_SEGMENT;
    after_label = kind == PR_MAIN_LABEL;
    if (data_kind || kind == PR_MAIN_GOTO) {
      if (cm_rule_checks_at(cmop, 10)) {
        skip_blanks(cmop);
        pars_maybe_char(cmop, ';');
        skip_blanks(cmop);
        pars_maybe_len(cmop, "XEND");
        if (pars_data_remains(cmop))
          check_fmt(cmop, 10, "Unrecognized character(s) - \"%.200s\" - at the end of payment rule",
                    cmop->cmo_pars_tknp);
      }
    }
  }
  if (s.bracket)
    die_fmt(cmop, "Missing END_GROUP_RULES: %d in payment rules ", s.bracket);
  if (cmop->cmo_temp_zone_indrefp)
    die(cmop, "not yet supported: indices in payment rules");
}

int cm_pars_main_payrule_section(CMO *cmop, int, int) {
  if (!cmop->cmo_payrules)
    cmop->cmo_payrules = orvelsys_alloc_n<CLASSIC_PAYRULE_ANCHOR>(1, &cmop->cmo_orvelsys);
  cm_pars_rules(cmop, cmop->cmo_payrules, 0, nullptr);
  if (!cmop->cmo_payrules->cpa_ab_list) {
    cm_free_payrules(cmop, &cmop->cmo_payrules);
  } else if (cmop->cmo_temp_section_payrules) {
    cm_post_errchk_payrules(cmop, nullptr, cmop->cmo_temp_section_payrules, 1);
    cm_merge_payrules(cmop, &cmop->cmo_payrules, &cmop->cmo_temp_section_payrules);
  }
  return CM_DISP_SAME;
}
