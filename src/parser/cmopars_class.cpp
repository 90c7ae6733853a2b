// The CLASS record: one node of the deal's class tree, with its keywords and
// its members (blocks, or classes defined before it). Classes are defined
// bottom-up; the last regular class is the root.
#include <cstring>
#include <string>

#include "parser/cmolex.h"
#include "parser/cmopars_tranche_int.h"
#include "payment/cmosymbl.h"

namespace {

const char *const class_keys[] = {"WRITEDOWN_BAL",
                                  "WRITEDOWN_LIMIT",
                                  "DISTRIB_INT",
                                  "DISTRIB_PRINC",
                                  "DISTRIB_CLASS",
                                  "ROOT_LIST",
                                  "WATERFALL",
                                  "DISTRIB_WATERFALL",
                                  "SHORTFALL_PAYBACK",
                                  "PSEUDO",
                                  "PRORATA_INTSHORT_BASE_EXP",
                                  "ALLOCATION",
                                  "WRITEUP_BAL",
                                  "NO_BUILD_TRANCHE",
                                  "SHORTFALL_EARN_INT",
                                  "PSHORT_ALLOC",
                                  "CREDIT_SUPPORT_PCT_ROUNDING",
                                  "NO_EXCESS_SUB",
                                  "PRORATA_INTSHORT_BASE",
                                  "CALC_WDBALINT",
                                  "WRITEDOWN_TARGET_BALANCE",
                                  "NOTIONAL_WITH_RULES",
                                  "WRITEDOWN_PRORATA_BASIS",
                                  "BALPAY_PRORATA_BASIS",
                                  "PROPAGATE_SCHED_UNSCHED",
                                  "PROPAGATE_PAYMENT",
                                  "NON_MODELING_CLASS_FOR_CS",
                                  nullptr};

enum {
  CK_WRITEDOWN_BAL,
  CK_WRITEDOWN_LIMIT,
  CK_DISTRIB_INT,
  CK_DISTRIB_PRINC,
  CK_DISTRIB_CLASS,
  CK_ROOT_LIST,
  CK_WATERFALL,
  CK_DISTRIB_WATERFALL,
  CK_SHORTFALL_PAYBACK,
  CK_PSEUDO,
  CK_PRORATA_INTSHORT_BASE_EXP,
  CK_ALLOCATION,
  CK_WRITEUP_BAL,
  CK_NO_BUILD_TRANCHE,
  CK_SHORTFALL_EARN_INT,
  CK_PSHORT_ALLOC,
  CK_CREDIT_SUPPORT_PCT_ROUNDING,
  CK_NO_EXCESS_SUB,
  CK_PRORATA_INTSHORT_BASE,
  CK_CALC_WDBALINT,
  CK_WRITEDOWN_TARGET_BALANCE,
  CK_NOTIONAL_WITH_RULES,
  CK_WRITEDOWN_PRORATA_BASIS,
  CK_BALPAY_PRORATA_BASIS,
  CK_PROPAGATE_SCHED_UNSCHED,
  CK_PROPAGATE_PAYMENT,
  CK_NON_MODELING_CLASS_FOR_CS
};

const char *const writedown_bal_list[] = {"PRORATA",          "SUBORD",           "ROOTLIST", "RULES",
                                          "PRORATA_BY_GROUP", "PRORATA_BY_RULES", nullptr};
const unsigned char writedown_bal_codes[] = {1, 2, 4, 10, 17, 33};
const char *const writedown_limit_list[] = {"NONE", "OPTIMAL", "BALANCE", nullptr};
const char *const distrib_list[] = {"PRORATA", "SUBORD", "RULES", "ROOTLIST", "AUTO", nullptr};
const char *const waterfall_list[] = {"SUBORD", "SHARE", "UP", "RULES", "ROOTLIST", "PRORATA", nullptr};
const char *const wtf_distrib_list[] = {"PRINCIPAL", "BALANCE", nullptr};
const char *const true_false_list[] = {"TRUE", "FALSE", nullptr};
const char *const pshort_alloc_list[] = {"UNSCHED", "PRORATA", nullptr};
const char *const propagate_payment_list[] = {"TRUE", "FALSE", "CLASSIC", nullptr};
const char *const prbasis_list[] = {"CURBAL", "BEGBAL", "MIN_CURBAL_ORIGBAL", "MIN_BEGBAL_ORIGBAL", nullptr};
const char *const nsint_type_list[] = {"FULL_PREPAY", "PARTIAL_PREPAY", "LOSS", "SSRA", nullptr};
const char *const nsint_base_list[] = {"BALANCE", "ACCRUAL", "REVERSE_SEQUENTIAL", "EXPLICIT", nullptr};
const char *const shortfall_kind_list[] = {
    "INTEREST_LOSS",    "INTEREST",         "PRINCIPAL_LOSS", "PRINCIPAL",  "COUPONCAP",
    "NSINT_FULLPREPAY", "NSINT_PARTPREPAY", "NSINT_LOSS",     "NSINT_SSRA", "NSINT",
    "WDBALINT",         "ALLOCATION",       nullptr};
// Modes are stored as their position plus one; the empty first entries
// print as the word of a mode not yet set.
const char *const payback_mode_list[] = {
    "", "TRUE", "FALSE", "PORTION", "AS_INTEREST_INCLUDING_CURRENT_LOSS", "AS_INTEREST", nullptr};
const char *const earnint_mode_list[] = {"", "TRUE", "FALSE", "NO_ACCUM", "AS_BALANCE", nullptr};
const char *const clause_words[] = {"SUPPORT_CLASSES",
                                    "SUPPORT_CREDITS",
                                    "SUPPORT_BALANCE",
                                    "SUPER_SUPPORT_BALANCE",
                                    "SUPPORT_BASIS",
                                    "COMBINE_CLASSES",
                                    nullptr};

enum { SK_PRINCIPAL_LOSS = 2, SK_PRINCIPAL = 3, SK_NSINT_FULLPREPAY = 5, SK_NSINT = 9 };
enum { PAYBACK_PORTION = 3, PAYBACK_AS_INTEREST_INCL = 4, PAYBACK_AS_INTEREST = 5 };

// A value word of a keyword: the first list entry the text begins with
// (whole words where asked); another word is the reader's syntax error.
int value_word(CMO *cmop, const char *const *list, bool whole_word = false) {
  int n = 0;
  while (list[n])
    n++;
  return pars_ith_name_from_list2(cmop, list, n, 1, whole_word ? 2 : 1, -1);
}

// The same over a list whose entry 0 is empty: the stored code.
int mode_word(CMO *cmop, const char *const *list) {
  return value_word(cmop, list + 1) + 1;
}

int optional_mode_word(CMO *cmop, const char *const *list) {
  int n = 0;
  while (list[n + 1])
    n++;
  const int k = pars_ith_name_from_list2(cmop, list + 1, n, 0, 1, -1);
  return k < 0 ? 0 : k + 1;
}

char *class_formula(CMO *cmop) {
  char *f = cm_pars_expr_full(cmop, nullptr, nullptr, 1, !cmop->cmo_dont_optimize_rules, 1);
  cm_pars_end_expr(cmop);
  return f;
}

void replace_formula(char **loc, char *f) {
  if (*loc)
    free_expr_unlink(*loc);
  *loc = f;
}

const char *class_name(CLASS *classp) {
  return cm_longname(classp->class_name);
}

template <class T>
T *alloc_vector(CMO *cmop, int n) {
  return orvelsys_alloc_n<T>(n, &cmop->cmo_orvelsys);
}

// Appends a formula to the deal's formula table (numbers from 1) and gives
// its number.
int add_deal_formula(CMO *cmop, char *f) {
  if (cmop->cmo_nexprs + 1 >= cmop->cmo_max_nexprs) {
    const int room = 2 * cmop->cmo_max_nexprs + 1000;
    char **v = alloc_vector<char *>(cmop, room);
    if (cmop->cmo_vexprs_tkn) {
      memcpy(v, cmop->cmo_vexprs_tkn, sizeof(char *) * (size_t)(cmop->cmo_nexprs + 1));
      orvelsys_free(cmop->cmo_vexprs_tkn, 0, &cmop->cmo_orvelsys, nullptr);
    }
    cmop->cmo_vexprs_tkn = v;
    cmop->cmo_max_nexprs = room;
  }
  cmop->cmo_vexprs_tkn[++cmop->cmo_nexprs] = f;
  return cmop->cmo_nexprs;
}

struct ClassParser {
  CMO *cmop;
  CLASS *c;
  bool record;  // the class comes from the current record
  bool rootlist = false;
  bool explicit_key = false;
  bool allocation = false;
  bool notional_with_rules = false;
  bool non_modeling = false;
  int default_nsint_base = 0;

  const char *deal() const { return cm_trpars_dealname(cmop); }
  void keywords();
  void shortfall_payback();
  void shortfall_earn_int();
  void check_duplicated(signed char current, const char *keyword, int kind, int mode, const char *const *modes);
};

}  // namespace

int cm_get_max_class_vectsize(CMO *cmop) {
  if (cmop->cmo_max_class_vectsize <= 0)
    cmop->cmo_max_class_vectsize = 200;
  return cmop->cmo_max_class_vectsize + cmop->cmo_max_n_addl_trs;
}

void cm_check_duplicated_class_shortfall(CMO *cmop, CLASS *classp, int class_shortfall_type,
                                         const char *class_shortfall_type_name, const char *shortfall_name,
                                         int parsed_shortfall_mode, const char *const *shortfall_mode_list) {
  if (!cm_trpars_checks_at(cmop, 10) || !class_shortfall_type || class_shortfall_type == parsed_shortfall_mode)
    return;
  cm_trpars_raisef(cmop, 10, "For deal %.200s class \"%s\" %s %s %s is conflicting with already set value %s ",
                   cm_trpars_dealname(cmop), class_name(classp), class_shortfall_type_name, shortfall_name,
                   shortfall_mode_list[parsed_shortfall_mode], shortfall_mode_list[class_shortfall_type]);
}

void cm_set_class_is_dummy(CMO *cmop, CLASS *classp) {
  if (classp->class_attributes & 1)
    return;
  classp->class_attributes |= 1;
  for (int i = 0; i < classp->class_nsubclasses; i++)
    cm_set_class_is_dummy(cmop, classp->class_vsubclasses[i]);
}

void cm_pars_class_add_one_subclass(CMO *cmop, CLASS *classp, CLASS *subclassp) {
  const int size = cm_get_max_class_vectsize(cmop);
  if (classp->class_nsubclasses + 1 > size)
    cm_trpars_raisef(cmop, 0, "too many subclasses under class %s", class_name(classp));
  classp->class_vsubclasses[classp->class_nsubclasses++] = subclassp;
  classp->class_origbal += subclassp->class_origbal;
  const int total = classp->class_nblocks + subclassp->class_nblocks;
  if (total > size)
    cm_trpars_raisef(cmop, 0,
                     "too many (%d) blocks under class %s, use (3.1e and later) DEFINE SETTINGS MAX_CLASS_VECTSIZE %d",
                     total, class_name(classp), total);
  for (int i = 0; i < subclassp->class_nblocks; i++)
    classp->class_vblocks[classp->class_nblocks + i] = subclassp->class_vblocks[i];
  classp->class_nblocks = (short)total;
}

int get_classblk(CMO *cmop, char *name, CLASS **loc_classp, PAYBLOCK **loc_blkp, int block_if_both, int issue_err) {
  *loc_classp = nullptr;
  *loc_blkp = nullptr;
  char *full = cm_longname(name);
  CLASS *classp = get_class_classp_choice(cmop, full);
  std::string copy(full);
  const int blockno = trblkname_trno_blockno1(cmop, copy.data(), -1, 0);
  PAYBLOCK *blkp = nullptr;
  if (blockno >= 1) {
    for (PAYBLOCK *b = cmop->cmo_blocks; b && !blkp; b = b->pb_next)
      if (b->pb_blockno == blockno)
        blkp = b;
    if (!blkp)
      cm_errdieno(cmop, "CM_GET_CLASSBLK:  block# not found", blockno);
  }
  if (blkp && (!classp || block_if_both)) {
    *loc_blkp = blkp;
    return 2;
  }
  if (classp) {
    *loc_classp = classp;
    return 3;
  }
  if (issue_err)
    cm_trpars_raisef(cmop, 0, "Not a previously declared Class or Block: %s", full);
  return 0;
}

void ClassParser::check_duplicated(signed char current, const char *keyword, int kind, int mode,
                                   const char *const *modes) {
  cm_check_duplicated_class_shortfall(cmop, c, current, keyword, shortfall_kind_list[kind], mode, modes);
}

void ClassParser::shortfall_payback() {
  const int kind = value_word(cmop, shortfall_kind_list);
  const int mode = mode_word(cmop, payback_mode_list);
  if (mode == PAYBACK_AS_INTEREST || mode == PAYBACK_AS_INTEREST_INCL) {
    if (kind != SK_PRINCIPAL_LOSS)
      cm_trpars_raisef(cmop, 0, "SHORTFALL_PAYBACK AS_INTEREST/AS_INTEREST_INCLUDING_CURRENT_LOSS not allowed on %s",
                       shortfall_kind_list[kind]);
    cmop->cmo_deal_has_princ_shortfall_payback_as_int = 1;
  }
  check_duplicated(c->class_shortfalls_payback[kind], "SHORTFALL_PAYBACK", kind, mode, payback_mode_list);
  const int first = kind == SK_NSINT ? SK_NSINT_FULLPREPAY : kind;
  const int last = kind == SK_NSINT ? SK_NSINT : kind;
  for (int k = first; k <= last; k++) {
    c->class_shortfalls_payback[k] = (signed char)mode;
    c->class_shortfalls_payback_explicit[k] = 1;
  }
  if (mode == PAYBACK_PORTION) {
    const int no = add_deal_formula(cmop, class_formula(cmop));
    // The class keeps formula numbers in a signed byte.
    if (no > 127)
      cm_trpars_raisef(cmop, 0, "For deal %.200s class \"%s\" too many SHORTFALL_PAYBACK PORTION formulas (%d)", deal(),
                       class_name(c), no);
    for (int k = first; k <= last; k++)
      c->class_shortfalls_portion_exprno[k] = (signed char)no;
  }
  const int earn = optional_mode_word(cmop, earnint_mode_list);
  if (!earn)
    return;
  if (kind == SK_PRINCIPAL_LOSS || kind == SK_PRINCIPAL)
    cm_trpars_raisef(
        cmop, 10, "For deal %.200s class \"%s\" second parameter is not allowed for SHORTFALL_PAYBACK %s %s %s ",
        deal(), class_name(c), shortfall_kind_list[kind], payback_mode_list[mode], earnint_mode_list[earn]);
  else if (c->class_shortfalls_earnint[kind] && c->class_shortfalls_earnint[kind] != earn)
    cm_trpars_raisef(
        cmop, 10,
        "For deal %.200s class \"%s\" last parameter of SHORTFALL_PAYBACK %s %s %s conflicts with the value %s "
        "already set by SHORTFALL_EARN_INT %s ",
        deal(), class_name(c), shortfall_kind_list[kind], payback_mode_list[mode], earnint_mode_list[earn],
        earnint_mode_list[(int)c->class_shortfalls_earnint[kind]], shortfall_kind_list[kind]);
  for (int k = first; k <= last; k++)
    c->class_shortfalls_earnint[k] = (signed char)earn;
}

void ClassParser::shortfall_earn_int() {
  const int kind = value_word(cmop, shortfall_kind_list);
  const int mode = mode_word(cmop, earnint_mode_list);
  check_duplicated(c->class_shortfalls_earnint[kind], "SHORTFALL_EARN_INT", kind, mode, earnint_mode_list);
  const int first = kind == SK_NSINT ? SK_NSINT_FULLPREPAY : kind;
  const int last = kind == SK_NSINT ? SK_NSINT : kind;
  for (int k = first; k <= last; k++) {
    c->class_shortfalls_earnint[k] = (signed char)mode;
    c->class_shortfalls_earnint_explicit[k] = 1;
  }
}

void ClassParser::keywords() {
  for (;;) {
    const int key = pars_ith_name_from_list2(cmop, class_keys, 27, 0, 1, -1);
    if (key < 0)
      return;
    if (key != CK_ROOT_LIST)
      explicit_key = true;
    switch (key) {
      case CK_WRITEDOWN_BAL:
        c->class_writedown_bal_type = writedown_bal_codes[value_word(cmop, writedown_bal_list, true)];
        if (c->class_writedown_bal_type == 17 && pars_maybe_word(cmop, "EXCEPT"))
          c->class_support_bitflag |= 0x1000;
        break;
      case CK_WRITEDOWN_LIMIT:
        c->class_writedown_bal_limit = (char)(value_word(cmop, writedown_limit_list) + 1);
        if (c->class_writedown_bal_limit == 3)
          replace_formula(&c->class_wdown_limit_toptkn, class_formula(cmop));
        break;
      case CK_DISTRIB_INT:
        c->class_distrib_int_type = (char)(value_word(cmop, distrib_list) + 1);
        break;
      case CK_DISTRIB_PRINC:
        c->class_distrib_princ_type = (char)(value_word(cmop, distrib_list) + 1);
        break;
      case CK_DISTRIB_CLASS:
        c->class_distrib_type = (char)(value_word(cmop, distrib_list) + 1);
        break;
      case CK_ROOT_LIST:
        rootlist = true;
        c->class_distrib_type = 4;
        c->class_writedown_bal_type = 4;
        c->class_waterfall_type = 5;
        break;
      case CK_WATERFALL: {
        const int w = value_word(cmop, waterfall_list) + 1;
        c->class_waterfall_type = (char)(w == 6 ? 3 : w);
        break;
      }
      case CK_DISTRIB_WATERFALL:
        c->class_wtf_distrib_type = (char)(value_word(cmop, wtf_distrib_list) + 1);
        break;
      case CK_SHORTFALL_PAYBACK:
        shortfall_payback();
        break;
      case CK_PSEUDO:
        c->class_pseudo_type = pars_maybe_len(cmop, "INFO ") ? 2 : pars_maybe_len(cmop, "DRF ") ? 3 : 1;
        if (c->class_pseudo_type != 3) {
          c->class_attributes |= 2;
          const int n = cmop->cmo_n_pseudo_classes;
          CLASS **v = alloc_vector<CLASS *>(cmop, n + 1);
          if (n)
            memcpy(v, cmop->cmo_v_pseudo_classes, sizeof(CLASS *) * (size_t)n);
          if (cmop->cmo_v_pseudo_classes)
            orvelsys_free(cmop->cmo_v_pseudo_classes, 0, &cmop->cmo_orvelsys, nullptr);
          v[n] = c;
          cmop->cmo_v_pseudo_classes = v;
          cmop->cmo_n_pseudo_classes = n + 1;
        }
        break;
      case CK_PRORATA_INTSHORT_BASE_EXP:
        if (c->class_nsint_base_toptkn)
          cm_trpars_raise(cmop, 0, "Can't repeat class keyword PRORATA_INTSHORT_BASE_EXP");
        c->class_nsint_base_toptkn = class_formula(cmop);
        break;
      case CK_ALLOCATION:
        allocation = true;
        break;
      case CK_WRITEUP_BAL:
        c->class_writeup_bal_type = (char)(value_word(cmop, true_false_list) + 1);
        break;
      case CK_NO_BUILD_TRANCHE:
        c->class_no_build_tranche = 1;
        break;
      case CK_SHORTFALL_EARN_INT:
        shortfall_earn_int();
        break;
      case CK_PSHORT_ALLOC:
        c->class_princ_short_alloc = (char)(value_word(cmop, pshort_alloc_list) + 1);
        break;
      case CK_CREDIT_SUPPORT_PCT_ROUNDING:
        c->class_credpct_roundto = pars_dbl(cmop);
        break;
      case CK_NO_EXCESS_SUB:
        c->class_contribute_no_excess_sub_amt = 1;
        break;
      case CK_PRORATA_INTSHORT_BASE: {
        const int type = pars_ith_name_from_list2(cmop, nsint_type_list, 4, 0, 2, -1);
        const int base = value_word(cmop, nsint_base_list) + 1;
        if (type >= 0)
          c->class_ns_intshort_bases[type] = (signed char)base;
        else
          default_nsint_base = base;
        break;
      }
      case CK_CALC_WDBALINT:
        c->class_calc_wdbalint = 1;
        break;
      case CK_WRITEDOWN_TARGET_BALANCE:
        replace_formula(&c->class_writedown_target_bal_toptkn, class_formula(cmop));
        break;
      case CK_NOTIONAL_WITH_RULES:
        notional_with_rules = true;
        break;
      case CK_WRITEDOWN_PRORATA_BASIS:
        c->class_writedown_prbasis = (char)(value_word(cmop, prbasis_list) + 1);
        break;
      case CK_BALPAY_PRORATA_BASIS:
        c->class_balpay_prbasis = (char)(value_word(cmop, prbasis_list) + 1);
        break;
      case CK_PROPAGATE_SCHED_UNSCHED:
        c->class_propagate_sched_unsched = (char)(value_word(cmop, true_false_list) + 1);
        break;
      case CK_PROPAGATE_PAYMENT:
        c->class_propagate_payment = (char)(value_word(cmop, propagate_payment_list) + 1);
        break;
      case CK_NON_MODELING_CLASS_FOR_CS:
        c->class_non_modeling_class_for_cs = 1;
        non_modeling = true;
        break;
    }
  }
}

namespace {

// A member name's long form is scratch: it goes when the member is read,
// also when an error passes.
struct ScratchName {
  CMO *cmop;
  char name[24] = "";
  ~ScratchName() { release(); }
  void release() {
    cmo_free_embed_longname(cmop, name);
    name[0] = 0;
  }
};

std::string unquoted(const char *s) {
  std::string out;
  for (; *s; s++)
    if (*s != '"')
      out += *s;
  return out;
}

void set_name(CMO *cmop, char *target, const std::string &full) {
  memset(target, 0, 21);
  if (full.size() <= 20) {
    memcpy(target, full.c_str(), full.size());
    return;
  }
  if (cm_embed_longname_in_shortname2(cmop, 0, target, 20, full.c_str(), (int)full.size(), 1))
    cm_trpars_raisef(cmop, 0, "Class name, %s, exceeds max length, %d", full.c_str(), 20);
}

CLASS *append_class(CMO *cmop) {
  CLASS **loc = &cmop->cmo_classes;
  while (*loc)
    loc = &(*loc)->class_next;
  *loc = orvelsys_alloc_n<CLASS>(1, &cmop->cmo_orvelsys);
  cmop->cmo_nclasses++;
  return *loc;
}

// The class record named, or a new one; explicit numbers fill placeholders.
CLASS *class_for_name(CMO *cmop, char *name, long explicit_no) {
  const char *full = cm_longname(name);
  CLASS *c = get_class_classp_choice(cmop, full);
  if (c) {
    if (c->class_vblocks)
      cm_trpars_raisef(cmop, 0, "Duplicated CLASS \"%s\" declaration", full);
    if (explicit_no > 0 && explicit_no != c->class_classno)
      cm_trpars_raisef(cmop, 0, "explicit classno %d mismatch with class definition order for CLASS \"%s\" (%d)",
                       (int)explicit_no, full, c->class_classno);
    return c;
  }
  if (explicit_no < 1) {
    c = append_class(cmop);
    c->class_classno = cmop->cmo_nclasses;
    return c;
  }
  // Every number makes records up to it: a number past any class count the
  // deal can use is refused before they are made.
  if (explicit_no > 32767)
    cm_trpars_raisef(cmop, 0, "Bad class# %ld for CLASS \"%s\"", explicit_no, full);
  while (cmop->cmo_nclasses < explicit_no)
    append_class(cmop);
  c = cmop->cmo_classes;
  for (long i = 1; i < explicit_no; i++)
    c = c->class_next;
  if (c->class_name[0])
    cm_trpars_raisef(cmop, 0, "Class # used twice %s", full);
  c->class_classno = (int)explicit_no;
  return c;
}

void set_vblock_flag(CMO *cmop, CLASS *c, int ith, char flag, int size) {
  if (!c->class_vblocks_negflag) {
    if (!flag)
      return;
    c->class_vblocks_negflag = orvelsys_alloc_n<char>(size + 1, &cmop->cmo_orvelsys);
  }
  c->class_vblocks_negflag[ith] = flag;
}

bool is_macr(const CLASS *c) {
  return c->class_combineclass_macrtype == 1;
}

}  // namespace

CLASS *pars_class(CMO *cmop, char *xclassname, int xdep_nclasses, char **xdep_classlist, int xdep_nblocks,
                  int *xdep_blocklist) {
  const bool record = xclassname == nullptr;
  long explicit_no = -1;
  char name[24];
  if (record) {
    if (cmop->cmo_did_auto_class_tree)
      cm_trpars_raise(cmop, 0, "Class tree already automatically declared. Use  ! CLASS  earlier in CDI file.");
    if (pars_maybe_char(cmop, '#'))
      explicit_no = pars_longint(cmop);
    cm_pars_item_name(cmop, name, 20, 1, "Class");
  } else {
    set_name(cmop, name, unquoted(xclassname));
  }
  const int nclasses_before = cmop->cmo_nclasses;
  CLASS *c;
  {
    ScratchName scratch{cmop};
    memcpy(scratch.name, name, sizeof name);
    c = class_for_name(cmop, name, explicit_no);
    memset(scratch.name, 0, sizeof scratch.name);  // the class takes the name
  }
  if (cmop->cmo_nclasses != nclasses_before && cmop->cmo_vclasses) {
    orvelsys_free(cmop->cmo_vclasses, 0, &cmop->cmo_orvelsys, nullptr);
    cmop->cmo_vclasses = nullptr;
  }
  cmo_free_embed_longname(cmop, c->class_name);
  cm_trname_cpy(cmop, c->class_name, name, 0);
  CLASS *gcl;
  PAYBLOCK *ground = nullptr;
  get_classblk(cmop, c->class_name, &gcl, &ground, 1, 0);
  const int size = cm_get_max_class_vectsize(cmop);
  c->class_vblocks = orvelsys_alloc_n<PAYBLOCK *>(size, &cmop->cmo_orvelsys);
  c->class_credpct_roundto = -1;
  ClassParser p{cmop, c, record};
  if (record) {
    p.keywords();
    pars_exact_char(cmop, '=');
    if (p.default_nsint_base) {
      if (p.default_nsint_base == 4)
        cm_trpars_not_yet(cmop, "interest-shortfall allocation reports");
      for (signed char &b : c->class_ns_intshort_bases)
        if (!b)
          b = (signed char)p.default_nsint_base;
    }
    if (p.rootlist && p.explicit_key) {
      cm_trpars_raise(cmop, 1, "ROOTLIST deal may not have other classchar on ROOT. Must use them on each ROOTLIST");
      c->class_distrib_type = 4;
      c->class_writedown_bal_type = 4;
      c->class_waterfall_type = 5;
    }
  }
  if (c->class_pseudo_type == 0)
    cmop->cmo_root_classp = c;

  // The members.
  const bool info_pseudo = c->class_pseudo_type == 2;
  const bool dummy = (c->class_attributes & 1) != 0;
  c->class_is_notional = -1;
  c->class_is_sub = 1;
  c->class_is_modeling = p.non_modeling ? 0 : 1;
  int next_arg = 0, nmembers = 0;
  bool range = false, have_blocks = false, have_classes = false;
  PAYBLOCK *prev_blk = nullptr, *range_end = nullptr;
  ScratchName member{cmop}, range_name{cmop};
  for (;;) {
    bool neg = false;
    double frac = 1.0;
    bool has_frac = false;
    CLASS *cl = nullptr;
    PAYBLOCK *blk = nullptr;
    member.release();
    if (!record) {
      if (xdep_classlist ? next_arg >= xdep_nclasses : next_arg >= xdep_nblocks)
        break;
      if (xdep_classlist) {
        set_name(cmop, member.name, unquoted(xdep_classlist[next_arg]));
      } else {
        char bname[256];
        cm_sprintf_block_name(cmop, xdep_blocklist[next_arg], bname, (int)sizeof bname);
        set_name(cmop, member.name, bname);
      }
      next_arg++;
      get_classblk(cmop, member.name, &cl, &blk, ground ? 1 : 0, 0);
    } else if (range) {
      blk = prev_blk ? prev_blk->pb_next : nullptr;
      if (!blk)
        cm_trpars_raisef(cmop, 0, "PARS_CLASS could not find  .. block: %s %s", cm_longname(range_name.name),
                         "Maybe a multi-block tranche, or earlier block");
    } else {
      if (!pars_data_remains(cmop) || pars_peek_char(cmop, ','))
        break;
      if (cmop->cmo_is_swap_deal && pars_maybe_char(cmop, '-'))
        neg = true;
      if (pars_maybe_len(cmop, "..")) {
        range_name.release();
        cm_pars_item_name(cmop, range_name.name, 20, 1, "Block");
        CLASS *unused;
        get_classblk(cmop, range_name.name, &unused, &range_end, 1, 0);
        range = true;
        continue;
      }
      if (pars_peek_char(cmop, '(')) {
        frac = pars_dbl(cmop);
        if (pars_maybe_word(cmop, "PCT"))
          frac /= 100;
        pars_maybe_word(cmop, "OF");
        if (frac > 1)
          cm_trpars_raise(cmop, 0, "Subclass pct can't exceed 100%");
        if (frac <= 0)
          cm_trpars_raise(cmop, 0, "Subclass pct must be positive");
        has_frac = true;
      }
      cm_pars_item_name(cmop, member.name, 20, 1, "Class/Block");
      get_classblk(cmop, member.name, &cl, &blk, ground ? 1 : 0, 0);
    }
    const char *mname = blk && !member.name[0] ? dbgname_from_blkp(cmop, blk) : cm_longname(member.name);
    if (has_frac && !c->class_vsubclass_fracs) {
      c->class_vsubclass_fracs = orvelsys_alloc_n<double>(size, &cmop->cmo_orvelsys);
      for (int i = 0; i < nmembers && i < size; i++)
        c->class_vsubclass_fracs[i] = 1.0;
    }
    if (c->class_vsubclass_fracs && nmembers < size)
      c->class_vsubclass_fracs[nmembers] = frac;
    nmembers++;
    const int sub = blk ? blk->pb_is_sub : cl ? cl->class_is_sub : 0;
    const int notional = blk ? blk->pb_is_notional : cl ? cl->class_is_notional : 99;
    const bool modeling = blk ? blk->pb_trp && blk->pb_trp->t_is_modeling : cl ? cl->class_is_modeling != 0 : false;
    if (c->class_is_notional != 0) {
      if (notional == 0) {
        c->class_is_notional = 0;
        c->class_is_sub = (char)sub;
      } else if (c->class_is_notional == -1) {
        c->class_is_notional = (signed char)notional;
        c->class_is_sub = (char)sub;
      } else if (notional != c->class_is_notional) {
        c->class_is_notional = 99;
      }
    } else if (!sub && !notional) {
      c->class_is_sub = 0;
    }
    if (!modeling)
      c->class_is_modeling = 0;
    if (ground) {
      if (!blk)
        cm_trpars_raisef(cmop, 0, "Expecting single block for Ground Class %s", class_name(c));
      if ((record || xdep_classlist) && blk != ground)
        cm_trpars_raisef(cmop, 0, "This Ground Class expected to hold same-named block %s", class_name(c));
    }
    if ((blk && have_classes) || (cl && !blk && have_blocks))
      cm_trpars_raisef(cmop, 0, "Can't mix block/subclass dependencies for class %s %s", class_name(c), mname);
    if (blk) {
      have_blocks = true;
      if (c->class_nblocks + 1 > size)
        cm_trpars_raisef(cmop, 0, "With block, too many blocks underly class %s %s", class_name(c), mname);
      if (!info_pseudo) {
        if (blk->pb_classp && blk->pb_pseudo_type != 9)
          cm_trpars_raisef(cmop, 0, "Block already attached to a class %s %s", mname, class_name(blk->pb_classp));
        if (!blk->pb_classp)
          blk->pb_classp = c;
      }
      set_vblock_flag(cmop, c, c->class_nblocks, neg ? 1 : 0, size);
      c->class_vblocks[c->class_nblocks++] = blk;
      if (!blk->pb_real && blk->pb_pseudo_type != 9 && blk->pb_orig_bal > 0 && !blk->pb_is_notional)
        cm_trpars_raisef(cmop, 0, "class can't be backed by a non-notional pseudo block. %s", class_name(c));
      if (p.notional_with_rules && blk->pb_is_notional != 4)
        cm_trpars_raisef(cmop, 0, "class \"%s\" is NOTIONAL_WITH_RULES, but backing block %s is not", class_name(c),
                         dbgname_from_blkp(cmop, blk));
      if (!blk->pb_is_notional)
        c->class_origbal += blk->pb_orig_bal;
      if (range && blk == range_end)
        range = false;
      prev_blk = blk;
    } else if (cl) {
      have_classes = true;
      if (cl == c)
        cm_trpars_raisef(cmop, 0, "Not a block nor an already-declared class name: %s %s", mname,
                         "(Likely a misspelled block name.)");
      if (!cl->class_vblocks)
        cm_trpars_raisef(cmop, 0, "class \"%s\" must be defined before class \"%s\"", class_name(cl), class_name(c));
      if (!c->class_vsubclasses)
        c->class_vsubclasses = orvelsys_alloc_n<CLASS *>(size, &cmop->cmo_orvelsys);
      const int first_block = c->class_nblocks;
      cm_pars_class_add_one_subclass(cmop, c, cl);
      if (neg) {
        if (!c->class_vsubclasses_negflag)
          c->class_vsubclasses_negflag = orvelsys_alloc_n<char>(size + 1, &cmop->cmo_orvelsys);
        c->class_vsubclasses_negflag[c->class_nsubclasses - 1] = 1;
      }
      if (!info_pseudo && !cl->class_up)
        cl->class_up = c;
      if (p.allocation || dummy)
        cm_set_class_is_dummy(cmop, cl);
      if (p.notional_with_rules && cl->class_is_notional != 4)
        cm_trpars_raisef(cmop, 0, "class \"%s\" is NOTIONAL_WITH_RULES, but subclass \"%s\" is not", class_name(c),
                         class_name(cl));
      if (neg || cl->class_vblocks_negflag)
        for (int i = first_block; i < c->class_nblocks; i++) {
          const char own = cl->class_vblocks_negflag ? cl->class_vblocks_negflag[i - first_block] : 0;
          set_vblock_flag(cmop, c, i, (char)((neg ? 1 : 0) ^ (own ? 1 : 0)), size);
        }
      prev_blk = nullptr;
    } else {
      cm_trpars_raisef(cmop, 0, "Undeclared tree element for class %s %s", class_name(c), mname);
    }
    if (ground)
      break;
  }
  member.release();
  range_name.release();

  if (c->class_is_notional == -1)
    c->class_is_notional = 99;
  if (cmop->cmo_deal_with_losses) {
    const unsigned short keep = c->class_support_bitflag & 0x1000;
    unsigned short flags = 0;
    bool all_excluded = true;
    for (int i = 0; i < c->class_nblocks; i++) {
      const unsigned short bf = c->class_vblocks[i]->pb_support_bitflag;
      flags = i == 0 ? bf : (unsigned short)((flags & bf) | ((flags | bf) & 0x80));
      all_excluded = all_excluded && (bf & 1);
    }
    c->class_support_bitflag = (unsigned short)(flags | keep | (all_excluded ? 1 : 0));
  }
  if (record) {
    pars_maybe_char(cmop, ',');
    if (pars_ith_name_from_list2(cmop, clause_words, 6, 0, 1, -1) >= 0)
      cm_trpars_not_yet(cmop, "class support and combine clauses");
    if (pars_data_remains(cmop))
      cm_trpars_raisef(cmop, 0, "Unknown keyword in class definition %s", class_name(c));
  }
  if (c->class_vsubclass_fracs) {
    if (!is_macr(c))
      cm_trpars_raise(cmop, 0, "Subclass percentages are allowed only with COMBINE_CLASSES MACR");
    if (c->class_nsubclasses)
      cm_trpars_raise(cmop, 0, "Subclass percentages are allowed only with class that consists of blocks");
  }
  if (c->class_pseudo_type == 0 && !is_macr(c)) {
    for (int i = 0; i < c->class_nsubclasses; i++) {
      CLASS *sc = c->class_vsubclasses[i];
      if (sc->class_up == c)
        continue;
      if (!is_macr(sc->class_up))
        cm_trpars_raisef(cmop, 0, "class can only be used as backing non-MACR class once. %s", class_name(sc));
      sc->class_up = c;
    }
    for (int i = 0; i < c->class_nblocks && c->class_nsubclasses == 0; i++) {
      PAYBLOCK *b = c->class_vblocks[i];
      if (b->pb_classp == c)
        continue;
      if (!is_macr(b->pb_classp))
        cm_trpars_raisef(cmop, 0, "%s already attached to a class %s", dbgname_from_blkp(cmop, b),
                         class_name(b->pb_classp));
      b->pb_classp = c;
    }
  }
  return c;
}
