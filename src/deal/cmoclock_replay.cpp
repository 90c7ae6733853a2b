// The replay of older update months. Once the latest update is read, each
// step saves the month just read and moves one month back to the next month
// that has an update: a file of its own for months newer than the history
// archive, else the archive's section of that month. The replay runs newest
// first and never below the deal's issue month.
#include <algorithm>

#include "deal/cmoclock.h"
#include "deal/cmoclock_reported.h"
#include "parser/cmocdu.h"
#include "parser/cmolex.h"
#include "parser/cmoread.h"
#include "sys/datecalc.h"

namespace {

// The deal had an update of its issue month: its state there was read, not
// built from the issue factors.
constexpr long kIssueMonthRead = 0x100000;

// The parse input's name once the month's file is gone.
char no_file_name[1];

enum class Next { Parse, Skip, Finish, Synthesize };

long base_month(const CMO *cmop) { return std::min(cmop->cmo_base_cdu_date, cmop->cmo_latest_cdu_date); }

bool below_base(const CMO *cmop) { return cmop->cmo_current_cdu_date < base_month(cmop); }

// Months at or below the base month that had an update, as many as the
// additional known months allowed.
void count_known_month(CMO *cmop) {
  if (cmop->cmo_current_cdu_date <= base_month(cmop) &&
      cmop->cmo_nmonth_addl_known_cf < cmop->cmo_nmonth_allow_addl_known_cf)
    cmop->cmo_nmonth_addl_known_cf++;
}

// Months before the settlement month are read only at or before the issue
// month: between the two there is nothing a run starts from.
bool month_is_read(CMO *cmop) {
  const long cur = cmop->cmo_current_cdu_date;
  return cur >= cm_deal_paydate_to_cdu_date(cmop, cmop->cmo_deal_settle_date) || cur <= cmop->cmo_issue_cdu_date;
}

void mark_issue_month_read(CMO *cmop) {
  if (cmop->cmo_current_cdu_date == cmop->cmo_issue_cdu_date)
    cmop->cmo_deal_has_feature |= kIssueMonthRead;
}

void drop_month_file(CMO *cmop) {
  cm_close_cdu_file(cmop);
  if (cmop->cmo_pars_cdu_fn)
    cm_drop(cmop, cmop->cmo_pars_cdu_fn);
  cmop->cmo_pars_fn = no_file_name;
  cmop->cmo_pars_orvelfilep = nullptr;
}

ORVELFILE *open_or_die(CMO *cmop, const char *fn) {
  ORVELFILE *f = cm_orvelfile_fopen(cmop, fn, "rb", 65536);
  if (!f)
    cm_fatalf(cmop, "File %.400s exists,  but can't be opened. Check file protection.", fn);
  return f;
}

// A month newer than the archive: its update is a file of its own.
Next own_file_month(CMO *cmop) {
  const long cur = cmop->cmo_current_cdu_date;
  const int code = cm_cdu_exist2(cmop, cur, 1, &cmop->cmo_pars_cdu_fn, 0, 0);
  if (cur == cmop->cmo_issue_cdu_date) {
    if (code == 0 || code == 3)
      return Next::Synthesize;
    mark_issue_month_read(cmop);
  }
  if (code == 0) {
    if (below_base(cmop) && cmop->cmo_nmonth_allow_addl_known_cf > 0)
      return Next::Finish;
    cm_fatalf(cmop, "CMO_PARSE_NEXT_CDU_FILE: internal error: %d cdu file should exist for %.200s",
              conv_yyyymmdd_to_yymm(cur), cmop->cmo_dealname);
  }
  count_known_month(cmop);
  const long paid_down = cmop->cmo_deal_paid_down_cdu_date;
  if (paid_down && paid_down < cur)
    return Next::Parse;
  if (cmop->cmo_pars_cdu_fn && code != 3 && month_is_read(cmop)) {
    cmop->cmo_pars_cdu_orvelfilep = open_or_die(cmop, cmop->cmo_pars_cdu_fn);
    return Next::Parse;
  }
  return Next::Skip;
}

// A month inside the archive, which is opened once, when the replay enters it.
Next archive_month(CMO *cmop) {
  const long cur = cmop->cmo_current_cdu_date;
  if (cur == cmop->cmo_latest_cda_date) {
    drop_month_file(cmop);
    cmop->cmo_pars_cdu_fn = orvelsys_make_filename(&cmop->cmo_prefix_cduname, cmop->cmo_dealname, "CDA", "HISTORY", 0,
                                                   0, &cmop->cmo_orvelsys, nullptr);
    cmop->cmo_pars_cdu_orvelfilep = open_or_die(cmop, cmop->cmo_pars_cdu_fn);
    cmo_pars_file_start(cmop, cmop->cmo_pars_cdu_fn, cmop->cmo_pars_cdu_orvelfilep, 2, nullptr);
  }
  const bool history_only = cur < cmop->cmo_base_cdu_date && cmop->cmo_nmonth_allow_addl_known_cf > 0;
  int code = 1;
  if (!cm_position_cda(cmop, nullptr, 1, cur, 0, &code)) {
    if (cur == cmop->cmo_issue_cdu_date)
      return Next::Synthesize;
    if (history_only)
      return Next::Finish;
    cm_fatalf(cmop, "CM_POSITION_CDA: %04d CDU not found in %.200s CDA file", conv_yyyymmdd_to_yymm(cur),
              cmop->cmo_dealname);
  }
  count_known_month(cmop);
  if (code == 3 || (history_only && !month_is_read(cmop)))
    return Next::Skip;
  mark_issue_month_read(cmop);
  return Next::Parse;
}

// Steps back month by month to the next month to parse.
Next step_back(CMO *cmop) {
  for (;;) {
    const long cur = cmop->cmo_current_cdu_date;
    if (cmop->cmo_nmonth_allow_addl_known_cf > 0 && cmop->cmo_allow_access_known_cf_from_scheduled_paydate &&
        below_base(cmop) && cm_is_payrule_cdu_date(cmop, cur))
      return Next::Finish;
    if (cur > cmop->cmo_latest_cda_date)
      drop_month_file(cmop);
    cmop->cmo_current_cdu_date = addmo_yyyymmdd(cur, -1);
    cm_apply_block_origbal_reduced_to(cmop, cmop->cmo_current_cdu_date, 1);
    // Such deals supply their older months through the update parse itself.
    if (cmop->cmo_is_mbspool || cmop->cmo_instruct_trblk_updt_fcn)
      return Next::Parse;
    if (cmop->cmo_current_cdu_date < cmop->cmo_issue_cdu_date) {
      if (!cm_checking(cmop, 0))
        return Next::Finish;
      cm_fatalf(cmop, "%s", "CMO_PARSE_NEXT_CDU_FILE: current CDU date earlier than deal issue");
    }
    const Next next = cmop->cmo_current_cdu_date > cmop->cmo_latest_cda_date ? own_file_month(cmop)
                                                                               : archive_month(cmop);
    if (next != Next::Skip)
      return next;
  }
}

int finish(CMO *cmop) {
  if (cmop->cmo_nmonth_allow_addl_known_cf > 0 && below_base(cmop) && cmop->cmo_saved_settle_cdu_date) {
    cm_save_restore_cdu_info(cmop, 0, 1);
    cmop->cmo_current_cdu_date = cmop->cmo_saved_settle_cdu_date;
    cm_apply_block_origbal_reduced_to(cmop, cmop->cmo_current_cdu_date, 1);
  }
  cmop->cmo_pars_skip_cdu_collat = 0;
  return 0;
}

// The issue month without an update of its own: its state is the deal
// file's issue factors.
void synthesize_issue_month(CMO *cmop) {
  cm_cleanup_for_pars_cdu(cmop);
  cm_init_trblk_factors(cmop);
}

}  // namespace

int cmo_parse_next_cdu_file(CMO *cmop) {
  for (;;) {
    cm_save_hist_deal_info(cmop);
    if (modiff_yyyymmdd(cmop->cmo_current_cdu_date, base_month(cmop)) + cmop->cmo_nmonth_allow_addl_known_cdu <= 0)
      return finish(cmop);
    switch (step_back(cmop)) {
    case Next::Synthesize:
      synthesize_issue_month(cmop);
      continue;
    case Next::Parse:
      cmop->cmo_pars_skip_cdu_collat = 1;
      return 1;
    default:
      return finish(cmop);
    }
  }
}
