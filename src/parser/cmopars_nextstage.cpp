// NEXTSTAGE: the later stages of a payment block, each with a start date or
// a WHEN condition and the terms that change from it on; and the stage
// coupon keywords (a fixed rate through COUPON_FIX or the DUMMY index, with
// the number keywords of a floating coupon).
#include <cstdio>
#include <cstring>

#include "parser/cmolex.h"
#include "parser/cmopars_collat.h"
#include "parser/cmopars_tranche_int.h"
#include "payment/cmosymbl.h"

namespace {

const char *const blklist_nextstage[] = {"NEXTSTAGE",
                                         "DAYCOUNT",
                                         "BUSINESS_DAY",
                                         "FREQ",
                                         "COUPON_FORMULA",
                                         "COUPON_INDEX",
                                         "COUPON_MULTIPLIER",
                                         "COUPON_MARGIN",
                                         "COUPON_CEILING",
                                         "COUPON_FLOOR",
                                         "COUPON_INDEX_CEILING",
                                         "COUPON_INDEX_FLOOR",
                                         "CSA",
                                         "COUPON_FIX",
                                         "WHEN",
                                         "ANCHOR",
                                         "TRIGGERED_STAGES",
                                         "NEXT",
                                         "CONTINUED",
                                         nullptr};

enum {
  NS_NEXTSTAGE,
  NS_DAYCOUNT,
  NS_BUSINESS_DAY,
  NS_FREQ,
  NS_COUPON_FORMULA,
  NS_COUPON_INDEX,
  NS_COUPON_MULTIPLIER,
  NS_COUPON_MARGIN,
  NS_COUPON_CEILING,
  NS_COUPON_FLOOR,
  NS_COUPON_INDEX_CEILING,
  NS_COUPON_INDEX_FLOOR,
  NS_CSA,
  NS_COUPON_FIX,
  NS_WHEN,
  NS_ANCHOR,
  NS_TRIGGERED_STAGES,
  NS_NEXT,
  NS_CONTINUED
};

// Values at or above this are schedule references.
constexpr double kScheduleBase = 10000000.0;

// An explicit zero is kept apart from a field left at 0.
double zero_rule(double v) {
  return v == 0 ? 1e-20 : v;
}

void free_text(CMO *cmop, char **loc) {
  if (*loc)
    orvelsys_free(*loc, 0, &cmop->cmo_orvelsys, nullptr);
  *loc = nullptr;
}

struct StageParser {
  CMO *cmop;
  PAYBLOCK *blkp;
  TRANCHE *trp;
  PAYBLOCK_STAGE **loc_first;
  int mode;
  PAYBLOCK_STAGE *cur = nullptr;     // the stage being filled
  PAYBLOCK_STAGE *src = nullptr;     // the stage it inherits from
  PAYBLOCK_STAGE *before = nullptr;  // the stage before it
  bool when_read = false;
  char *name = nullptr;  // a stage name not yet handed to its stage

  ~StageParser() { free_text(cmop, &name); }

  bool cdi_mode() const { return mode != 1; }
  const char *deal() const { return cm_trpars_dealname(cmop); }
  const char *blk() const { return dbgname_from_blkp(cmop, blkp); }

  void head();
  void end_stage();
  void keyword(int code, char *kw_start);
  void floater_setup();
  void floater_check(int code);
  void formula_conflict_check(int code);
  void coupon_index();
  void coupon_margin();
  void coupon_fix(char *kw_start);
  void triggered_stages();
  void next_date();
};

void StageParser::head() {
  PAYBLOCK_STAGE *st = orvelsys_alloc_n<PAYBLOCK_STAGE>(1, &cmop->cmo_orvelsys);
  PAYBLOCK_STAGE *last = *loc_first;
  while (last && last->pbs_next)
    last = last->pbs_next;
  if (last) {
    last->pbs_next = st;
    st->pbs_prev = last;
  } else {
    *loc_first = st;
  }
  st->pbs_cdi_condition_triggered = 0;
  st->pbs_coupon_index = -1;
  st->pbs_coupon_explicit_index_lag = -999;
  if (mode == 1 && blkp->pb_cur_stagep)
    st->pbs_paymos = blkp->pb_cur_stagep->pbs_paymos;
  if (pars_peek_char(cmop, '"')) {
    cm_pars_quoted_string(cmop, &name, 1, 0, "parsing NEXTSTAGE name ", "");
    if (cm_trpars_checks_at(cmop, 10))
      for (PAYBLOCK_STAGE *s = *loc_first; s; s = s->pbs_next)
        if (s != st && s->pbs_name && !strcmp(s->pbs_name, name))
          cm_trpars_raisef(cmop, 10, "For deal %.200s tranche/block %s duplicated NEXTSTAGE name \"%s\" ", deal(),
                           blk(), name);
  }
  char *at = cmop->cmo_pars_tknp;
  const bool when = pars_maybe_word(cmop, "WHEN") != 0;
  cmop->cmo_pars_tknp = at;
  if (!when) {
    if (when_read)
      cm_trpars_raisef(cmop, 0,
                       "For deal %.200s tranche/block %s  NEXTSTAGE WHEN should be after last NEXSTAGE with date ",
                       deal(), blk());
    if (cdi_mode())
      cmo_copy_block_stage(cmop, blkp, st, src, 1);
    if (st->pbs_paydd == 0)
      st->pbs_paydd = blkp->pb_cdi_stages.pbs_paydd;
    const long d = pars_date_chk_errlevel(cmop, 0);
    st->pbs_raw_stage_start_date = d;
    st->pbs_stage_start_date = d / 100 * 100 + 1;
    if (st->pbs_type_drsf & 4)
      st->pbs_stage_start_date = addmo_yyyymmdd(st->pbs_stage_start_date, 1);
    if (cdi_mode() && src->pbs_stage_start_date >= st->pbs_stage_start_date) {
      cm_trpars_raisef(cmop, 10,
                       "For deal %.200s tranche/block %s  NEXTSTAGE start date (%ld) is not increasing (previous=%ld)",
                       deal(), blk(), st->pbs_stage_start_date, src->pbs_stage_start_date);
      st->pbs_stage_start_date = src->pbs_stage_start_date;
      st->pbs_raw_stage_start_date = src->pbs_raw_stage_start_date;
    }
  }
  free_text(cmop, &st->pbs_name);
  st->pbs_name = name;
  name = nullptr;
  before = src;
  src = cur = st;
}

void StageParser::end_stage() {
  if (cur->pbs_explicit_key[NS_COUPON_INDEX] && !cur->pbs_explicit_key[NS_COUPON_MULTIPLIER])
    cur->pbs_coupon_multiplier = cur->pbs_coupon_index == 9999 ? 0 : 1.0;
}

// The block pays its fixed coupon until the first floating stage.
void StageParser::floater_setup() {
  if (blkp->pb_is_floater)
    return;
  blkp->pb_is_floater = 1;
  PAYBLOCK_STAGE *base = &blkp->pb_cdi_stages;
  base->pbs_coupon_type = 1;
  base->pbs_coupon_fix_rate = blkp->pb_coupon;
  if (base->pbs_coupon_index < 0)
    base->pbs_coupon_index = 9999;
}

void StageParser::floater_check(int code) {
  if (!blkp->pb_is_floater)
    cm_trpars_raisef(cmop, 10, "For deal %.200s tranche/block %s %s requires block keyword FLOAT ", deal(), blk(),
                     blklist_nextstage[code]);
}

void StageParser::formula_conflict_check(int code) {
  if (cur->pbs_explicit_key[NS_COUPON_FORMULA])
    cm_trpars_raisef(cmop, 10, "For deal %.200s tranche/block %s %s %s could not be combined with COUPON_FORMULA",
                     deal(), blk(), "NEXTSTAGE", blklist_nextstage[code]);
}

void StageParser::coupon_index() {
  char *at = cmop->cmo_pars_tknp;
  const bool dummy = pars_maybe_word(cmop, "DUMMY") != 0;
  if (!dummy) {
    cmop->cmo_pars_tknp = at;
    cm_trpars_not_yet(cmop, "floating coupons");
  }
  cur->pbs_coupon_type = 0;
  floater_setup();
  formula_conflict_check(NS_COUPON_INDEX);
  if (cur->pbs_coupon_formula_toptkn)
    free_expr_unlink(cur->pbs_coupon_formula_toptkn);
  cur->pbs_coupon_formula_toptkn = nullptr;
  free_text(cmop, &cur->pbs_coupon_indexsubname);
  cur->pbs_coupon_first_ref_indexno = -1;
  free_text(cmop, &cur->pbs_coupon_first_ref_indexsubname);
  cur->pbs_coupon_index = 9999;
  cur->pbs_coupon_explicit_index_lag = -999;
  cur->pbs_coupon_indexsubname = orvelsys_cpymalloc("NONAME", &cmop->cmo_orvelsys, nullptr);
}

void StageParser::coupon_margin() {
  floater_check(NS_COUPON_MARGIN);
  formula_conflict_check(NS_COUPON_MARGIN);
  EXPRDBL *m = &cur->pbs_coupon_margin_exprdbl;
  if (pars_maybe_word(cmop, "SCHEDULE"))
    cm_trpars_not_yet(cmop, "schedules");
  cm_pars_exprdbl(cmop, m, 0);
  if (m->exprdbl_dblval >= kScheduleBase)
    cm_trpars_raisef(cmop, 0, "For deal %.200s block %s COUPON_MARGIN %.0f exceeds %.0f", deal(), blk(),
                     m->exprdbl_dblval, kScheduleBase);
  m->exprdbl_dblval = zero_rule(m->exprdbl_dblval);
}

// The rate is written back into the record as the DUMMY index with the rate
// as margin, and read again as those keywords. The record grows in place:
// the rewrite refuses a record that would outgrow its buffer.
void StageParser::coupon_fix(char *kw_start) {
  const double rate = pars_dbl(cmop);
  cur->pbs_coupon_fix_rate = rate;
  floater_setup();
  char text[80];
  const int len = snprintf(text, sizeof text, "COUPON_INDEX DUMMY COUPON_MARGIN %.12g ", rate);
  cm_pars_replace_tknp(cmop, kw_start, cmop->cmo_pars_tknp, text, len);
  cmop->cmo_pars_tknp = kw_start;
}

void StageParser::triggered_stages() {
  for (;;) {
    char *at = cmop->cmo_pars_tknp;
    const bool end = pars_maybe_word(cmop, "END_STAGE_INFO") != 0;
    cmop->cmo_pars_tknp = at;
    if (end)
      return;
    char *stage_name = nullptr;
    cm_pars_quoted_string(cmop, &stage_name, 1, 0, "parsing TRIGGERED_STAGES ", "");
    for (PAYBLOCK_STAGE *s = blkp->pb_cdi_stages.pbs_next; s; s = s->pbs_next)
      if (s->pbs_name && stage_name && !strcmp(s->pbs_name, stage_name)) {
        s->pbs_cdi_condition_triggered_init = 1;
        break;
      }
    free_text(cmop, &stage_name);
    pars_maybe_char(cmop, ',');
  }
}

void StageParser::next_date() {
  const long d = pars_date_chk_errlevel(cmop, 0);
  cur->pbs_firstpay = d;
  cur->pbs_paydd = (char)(d % 100);
  if (cur->pbs_use_indexsubname_pmt_cd)
    cmo_convert_indexsubname_pmt_cd(cmop, blkp, cur, trp ? trp->t_name : nullptr);
  if (d / 100 != blkp->pb_cdi_stages.pbs_firstpay / 100) {
    blkp->pb_has_var_freq = 1;
    cmop->cmo_deal_has_var_freq = 1;
  }
}

void StageParser::keyword(int code, char *kw_start) {
  switch (code) {
    case NS_NEXTSTAGE:
      if (cdi_mode()) {
        end_stage();
        head();
      }
      break;
    case NS_DAYCOUNT:
    case NS_BUSINESS_DAY:
      cm_trpars_not_yet(cmop, "business-day rules");
      break;
    case NS_FREQ: {
      const int mos = pars_freq_mos(cmop, 1);
      cur->pbs_paymos = (unsigned char)mos;
      if (mos > 1) {
        cmop->cmo_deal_has_non_monthly_blk = 1;
        if (blkp->pb_max_paymos < mos)
          blkp->pb_max_paymos = (unsigned char)mos;
      }
      if (mode != 1 && before && before->pbs_paymos != cur->pbs_paymos) {
        blkp->pb_has_var_freq = 1;
        cmop->cmo_deal_has_var_freq = 1;
      }
      break;
    }
    case NS_COUPON_FORMULA:
      cm_trpars_not_yet(cmop, "floating coupons");
      break;
    case NS_COUPON_INDEX:
      coupon_index();
      break;
    case NS_COUPON_MULTIPLIER:
      floater_check(code);
      formula_conflict_check(code);
      cur->pbs_coupon_multiplier = zero_rule(pars_dbl(cmop));
      break;
    case NS_COUPON_MARGIN:
      coupon_margin();
      break;
    case NS_COUPON_CEILING:
      floater_check(code);
      cm_pars_exprdbl(cmop, &cur->pbs_coupon_ceiling_exprdbl, 0);
      break;
    case NS_COUPON_FLOOR: {
      floater_check(code);
      EXPRDBL *f = &cur->pbs_coupon_floor_exprdbl;
      cm_pars_exprdbl(cmop, f, 0);
      if (f->exprdbl_dblval < -100 && f->exprdbl_dblval != -9999 && !f->exprdbl_toptkn)
        cm_trpars_raisef(cmop, 12,
                         "Deal %.200s block %s has NEXTSTAGE COUPON_FLOOR %.0f. SHOULD use -9999 for NO LIMIT ", deal(),
                         blk(), f->exprdbl_dblval);
      f->exprdbl_dblval = zero_rule(f->exprdbl_dblval);
      break;
    }
    case NS_COUPON_INDEX_CEILING:
      floater_check(code);
      formula_conflict_check(code);
      if (pars_maybe_word(cmop, "SCHEDULE"))
        cm_trpars_not_yet(cmop, "schedules");
      cur->pbs_coupon_index_ceiling = zero_rule(pars_dbl(cmop));
      break;
    case NS_COUPON_INDEX_FLOOR:
      floater_check(code);
      formula_conflict_check(code);
      cur->pbs_coupon_index_floor = pars_maybe_word(cmop, "NA") ? 0 : zero_rule(pars_dbl(cmop));
      break;
    case NS_CSA:
      floater_check(code);
      formula_conflict_check(code);
      cur->pbs_coupon_csa = pars_dbl(cmop);
      break;
    case NS_COUPON_FIX:
      coupon_fix(kw_start);
      break;
    case NS_WHEN:
      if (!cur->pbs_name)
        cm_trpars_raisef(cmop, 0, "For deal %.200s tranche/block %s NEXTSTAGE requires \"name\" before WHEN ", deal(),
                         blk());
      if (mode == 1)
        cm_trpars_raisef(cmop, 0, "For deal %.200s tranche/block %s NEXTSTAGE WHEN not allowed in CDU ", deal(), blk());
      if (cur->pbs_when_toptkn)
        free_expr_unlink(cur->pbs_when_toptkn);
      cur->pbs_when_toptkn = nullptr;
      cur->pbs_when_toptkn = cm_pars_expr_full(cmop, nullptr, nullptr, 1, !cmop->cmo_dont_optimize_rules, 1);
      cm_pars_end_expr(cmop);
      when_read = true;
      break;
    case NS_ANCHOR: {
      const long d = pars_date_chk_errlevel(cmop, 0);
      if (cdi_mode()) {
        cur->pbs_paymos_anchor_date = d;
        blkp->pb_has_var_freq = 1;
        cmop->cmo_deal_has_var_freq = 1;
      } else {
        cur->pbs_paymos_anchor_per = cm_deal_paydate_to_curper(cmop, d);
      }
      break;
    }
    case NS_TRIGGERED_STAGES:
      triggered_stages();
      break;
    case NS_NEXT:
      next_date();
      break;
    case NS_CONTINUED:
      if (pars_data_remains(cmop))
        cm_trpars_raisef(cmop, 10,
                         "For deal %.200s block %s. CONTINUED could be used only as the last keyword on the line",
                         deal(), blk());
      cm_rdrec_v3(cmop, 1, 3, nullptr);
      break;
  }
}

}  // namespace

void cmo_pars_blk_stages(CMO *cmop, PAYBLOCK *blkp, TRANCHE *trp, PAYBLOCK_STAGE **loc_first_stagep, int parsing_when) {
  if (parsing_when == 2)
    cm_trpars_not_yet(cmop, "reset forecasts");
  if (parsing_when == 3)
    cm_trpars_not_yet(cmop, "deal amendments");
  StageParser sp{cmop, blkp, trp, loc_first_stagep, parsing_when};
  sp.src = *loc_first_stagep;
  sp.head();
  while (pars_data_remains(cmop)) {
    char *kw_start = cmop->cmo_pars_tknp;
    while (cm_lex_blank((unsigned char)*kw_start))
      kw_start++;
    if (pars_maybe_word(cmop, "END_STAGE_INFO"))
      break;
    const int code = pars_ith_name_from_list2(cmop, blklist_nextstage, 19, 0, 2, -1);
    if (code < 0) {
      char word[101];
      cm_pars_word(cmop, word, 100, 1);
      cm_trpars_raisef(cmop, 0, "For deal %.200s tranche/block %s not a valid keyword %s  within NEXTSTAGE ", sp.deal(),
                       sp.blk(), word);
      continue;
    }
    PAYBLOCK_STAGE *st = sp.cur;
    if (code != NS_CONTINUED && st->pbs_explicit_key[code]) {
      if (st->pbs_coupon_index == 9999 && (code == NS_COUPON_INDEX || code == NS_COUPON_MARGIN))
        cm_trpars_raisef(cmop, 10, "For deal %.200s tranche/block %s %s %s could not be combined with COUPON_FIX ",
                         sp.deal(), sp.blk(), "NEXTSTAGE", blklist_nextstage[code]);
      else
        cm_trpars_raisef(cmop, 10, "For deal %.200s tranche/block %s %s has duplicated keyword %s", sp.deal(), sp.blk(),
                         "NEXTSTAGE", blklist_nextstage[code]);
    }
    st->pbs_explicit_key[code] = 1;
    sp.keyword(code, kw_start);
  }
  sp.end_stage();
}
