// What the rule prompt shows and switches: the one-line display of a rule,
// the current prepayment rate of the trace lines, the debugger's predefined
// switches, and the prompt's command and watch hooks.
#include <cmath>
#include <cstring>
#include <string>

#include "deal/cmoerr.h"
#include "parser/cmolex.h"
#include "payment/cmodbg.h"
#include "payment/cmorule_codes.h"
#include "payment/cmosymbl.h"

namespace {

const char *const rulekey_words[] = {"NOT",    "PRINCPMT", "CURRENT",  "ENFORCE",   "ASIS",
                                     "EXCESS", "GROUP",    "REIMBURSE", "NEGATIVE", "SHORTFALL",
                                     "REIMBURSE PRO_RATA", "INCLUDING_PAIDDOWN"};
constexpr int n_rulekey_words = (int)(sizeof rulekey_words / sizeof rulekey_words[0]);

enum { WHEN_JUMP = 13, WHEN_INDEX = 14, PAY_XDRF_ADDLX = 25 };

template <int N>
const char *word_at(const char *const (&list)[N], int i) {
  return i >= 0 && i < N - 1 ? list[i] : "?";
}

const char *paywhat_word(CMO *cmop, int pw) {
  if (const STRVECT *v = cmop->cmo_paywhat_list_strv)
    return pw >= 0 && pw < v->strv_n && v->strv_str[pw] ? v->strv_str[pw] : "?";
  return word_at(paywhat_list, pw);
}

const char *shown_name(char *name) { return name[0] == '@' ? cm_longname(name) : name; }

// One argument without a name, by its code.
void show_coded_arg(CMO *cmop, PAY_RULE *prp, const char *const *list, PAY_RULE_ARG *a, bool comparison) {
  const int v = a->pra_intval;
  if (comparison) {
    cm_dbg_out(cmop, " %s", word_at(bool_list, v));
  } else if (v >= CMO_ARGKEY_FIRST_CODE && v <= 9699) {
    cm_dbg_out(cmop, " %s", v - CMO_ARGKEY_FIRST_CODE < cm_list_len(argkey_list) ? argkey_list[v - CMO_ARGKEY_FIRST_CODE] : "?");
  } else if (v >= PR_VAR_FIRST && v < PR_VAR_FIRST + cmop->cmo_n_symvars) {
    cm_dbg_out(cmop, " %s", cm_show_varname(cmop, v - PR_VAR_FIRST));
  } else if (v == PR_VAL_FORMULA) {
    if (list == pay_list && prp->pr_funcnum == PR_PAY_SELL_COLLAT)
      cm_dbg_out(cmop, " %s", a->pra_toptkn ? a->pra_toptkn : "");
    else
      cm_dbg_out(cmop, " expr =>  %f", a->pra_toptkn ? cm_eval_expr(cmop, a->pra_toptkn) : 0.0);
  } else if (v == PR_VAL_DATE) {
    cm_dbg_out(cmop, " %ld", a->pra_dateval);
  } else if (v == PR_VAL_NUMBER) {
    if (a->pra_dblval == 1e20)
      cm_dbg_out(cmop, " %s", "NOLIMIT");
    else
      cm_dbg_out(cmop, " %f", a->pra_dblval);
  } else if (v != PR_VAL_EMPTY) {
    cm_dbg_out(cmop, " %d", v);
  }
}

}  // namespace

void cm_display_payrule(CMO *cmop, PAY_RULE *prp, const char *const *list, const char *label) {
  const bool is_pay = list == pay_list;
  const bool is_when = list == when_list;
  if (!prp || (is_pay && prp->pr_funcnum == PAY_XDRF_ADDLX))
    return;
  const DBG_INFO *dbg = cmop->cmo_dbginfop;
  if (dbg->dbg_show_line_numbers) {
    if (prp->pr_linenum_buff)
      cm_dbg_out(cmop, " (%s) %s : ", prp->pr_linenum_buff, label);
    else if (prp->pr_line_num < 0)
      cm_dbg_out(cmop, " %s : ", label);
    else
      cm_dbg_out(cmop, " (%4d) %s : ", prp->pr_line_num, label);
  } else {
    cm_dbg_out(cmop, "  %s : ", label);
  }
  if (prp->pr_classrule) {
    cm_dbg_out(cmop, "CLASS ");
    if (prp->pr_pay_modifer == 1)
      cm_dbg_out(cmop, "LOSS ");
  }
  if (is_pay && prp->pr_pay_what != PR_PW_PRINCIPAL)
    cm_dbg_out(cmop, "%s ", paywhat_word(cmop, prp->pr_pay_what));
  if (prp->pr_rule_keyword >= 9501 && prp->pr_rule_keyword <= 9600)
    cm_dbg_out(cmop, "%s ",
               prp->pr_rule_keyword - 9501 < n_rulekey_words ? rulekey_words[prp->pr_rule_keyword - 9501] : "?");
  int n_words = 0;
  while (list[n_words])
    n_words++;
  cm_dbg_out(cmop, "%s ", prp->pr_funcnum < n_words ? list[prp->pr_funcnum] : "?");
  if (prp->pr_pay_modifer == PR_MOD_SEQUENTIAL)
    cm_dbg_out(cmop, "SEQUENTIAL ");
  else if (prp->pr_pay_modifer == PR_MOD_PRO_RATA)
    cm_dbg_out(cmop, "PRO_RATA ");
  cm_dbg_out(cmop, "(");
  const bool over = (list == subject_list && prp->pr_funcnum == PR_SUBJ_ORIGINAL_PROPORTION) ||
                    (is_pay && prp->pr_funcnum == PR_PAY_CONSTANT_RATIO);
  for (int s = 0; prp->pr_argsects && s < prp->pr_nargsects; s++) {
    int pos = 0;
    for (PAY_RULE_ARG *a = prp->pr_argsects[s]; a; a = a->pra_next, pos++) {
      if (a->pra_super)
        cm_dbg_out(cmop, " SUPER");
      if (a->pra_argname_type == 0 && a->pra_trname[0])
        continue;  // expanded from a name written once
      if (is_pay && prp->pr_funcnum == PR_PAY_SCRIPT) {
        const STRVECT *v = cmop->cmo_prscript_defp_strv;
        const auto *def = v && a->pra_intval >= 0 && a->pra_intval < v->strv_n
                              ? (const PAYRULE_SCRIPT_DEF *)v->strv_str[a->pra_intval]
                              : nullptr;
        cm_dbg_out(cmop, " \"%s\"", def && def->prsdef_name ? def->prsdef_name : "");
      } else if (a->pra_trname[0]) {
        if (a->pra_trname_sch)
          cm_dbg_out(cmop, " SCH\"%s\"", shown_name(a->pra_trname));
        else
          cm_dbg_out(cmop, " \"%s\"", shown_name(a->pra_trname));
        if (is_pay && prp->pr_pay_what == PR_PW_NEGAM && !prp->pr_classrule && a->pra_ptrval) {
          const auto *to = (const PAYBLOCK *)a->pra_ptrval;
          if (to->pb_blockno != a->pra_intval)
            cm_dbg_out(cmop, " BALANCE_TO %s", dbgname_from_blockno(cmop, to->pb_blockno));
        }
      } else {
        const bool comparison = is_when && ((s == 0 && pos == 0 && (prp->pr_funcnum == PR_WHEN_DATE ||
                                                                     prp->pr_funcnum == WHEN_JUMP)) ||
                                            (s == 0 && pos == 1 && prp->pr_funcnum == WHEN_INDEX));
        show_coded_arg(cmop, prp, list, a, comparison);
      }
      if (a->pra_next)
        cm_dbg_out(cmop, ",");
    }
    if (s + 1 < prp->pr_nargsects)
      cm_dbg_out(cmop, over ? " OVER" : " ;");
  }
  cm_dbg_out(cmop, " )");
  if (prp->pr_when_or)
    cm_dbg_out(cmop, " OR ");
  cm_dbg_out(cmop, "\n");
}

double dbg_cur_preprate(CMO *cmop) {
  const bool threads = cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active;
  const MB *mbp = threads ? cm_thread_get_pool_mbp(cmop) : cmop->cmo_pool_mbp;
  if (!mbp)
    return 0;
  const int n = mbp->mb_npreprates;
  if (n <= 0 || !mbp->mb_vpreprates)
    return mbp->mb_preprate;
  const int off = mbp->mb_assum_vect_offset;
  const int p = cmop->cmo_collatper;
  const MB *up = mbp->mb_up_mbp && mbp->mb_up_mbp->mb_vpreprates && mbp->mb_up_mbp->mb_npreprates > 0
                     ? mbp->mb_up_mbp
                     : nullptr;
  // The vectors count from 1; an index beyond a vector reads its last cell.
  auto cell = [](const MB *m, int i) {
    return m->mb_vpreprates[std::max(1, std::min(i, m->mb_npreprates))];
  };
  if (n - off < p)
    return up ? cell(up, (n + 1) / 2) : mbp->mb_vpreprates[n];
  if (!up)
    return cell(mbp, p + off);
  return cell(up, (p + 1) / 2 + up->mb_assum_vect_offset);
}

int cm_dbg_predefined_switch(CMO *cmop, const char *item) {
  DBG_INFO *dbg = cmop->cmo_dbginfop;
  const std::string s = item ? item : "";
  if (s.rfind("$_DBG_ON=IO_FCN=", 0) == 0) {
    // An address read from text would be called as code: the callback is
    // the calling program's to set, never the deal's.
    cm_fatalf(cmop, "For deal %.200s the debug callback cannot be set by \"$_DBG_ON=IO_FCN=\"; the calling program sets it",
              cmop->cmo_dealname ? cmop->cmo_dealname : "");
  }
  if (s == "$_DBG_ON") {
    dbg->dbg_on = 1;
  } else if (s == "$_DBG_ON=META") {
    dbg->dbg_on = 1;
    dbg->dbg_show_meta = 1;
  } else if (s == "$_DBG_ON=NOSTOP") {
    dbg->dbg_on = 1;
    dbg->dbg_no_pause = 1;
  } else if (s == "$_DBG_ON=TOPDEAL") {
    dbg->dbg_topdeal_only = 1;
    dbg->dbg_on = cmop->cmo_where_is_mommy == nullptr;
  } else if (s == "$_DBG_OFF") {
    dbg->dbg_on = 0;
  } else {
    return 0;
  }
  return 1;
}

// Stand-in until the rule debugger's commands: no line is a command, so the
// prompt evaluates every line as a formula.
int cm_handle_cmodbg_command(CMO *) { return 0; }

// Stand-in until the rule debugger's watches: no watch fires.
int cm_handle_cmodbg_watch(CMO *) { return 0; }
