// An update file's first lines and the history archive's month headers come
// from outside. The text is handed to a set-up deal by the host's
// alternate-file callback and read as an update (its first line and AS OF
// line), searched for archive month headers, read for its as-of dates, or
// passed over as an older update's collateral part.
// Errors are expected; besides crashes, the target checks that the token
// cursor stays in the record and that no file stays the parse input.
//
// Input: byte 0 switches (0x03 what is read: the first lines, the newest
// archive month, the archive month 2406, the as-of dates; 0x04 checking
// level 12; 0x10 the collateral part passed over instead), then the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "deal/cmoutil.h"
#include "fuzz_deal.h"
#include "parser/cmocdu.h"
#include "parser/cmolex.h"
#include "payment/cmosymbl.h"

namespace {

using fuzzdeal::g_content;

struct Deal : fuzzdeal::Deal {
  Deal() : fuzzdeal::Deal(1, 20240615) {
    fuzzdeal::g_file = "FUZZ.CDU";
    cmop->cmo_issue_cdu_date = 20231201;
    cmop->cmo_current_cdu_date = cmop->cmo_latest_cdu_date = 20240601;
    cmop->cmo_deal_paydd = 25;
    cmop->cmo_curper_anchor_date = 20240125;
    cmop->cmo_deal_clock_info.dci_payrulemos = 1;
    cmop->cmo_deal_clock_info.dci_bond_firstpay_period = 1;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Deal deal;
  if (size < 1)
    return fuzzreach::unfit();
  if (size == 1)
    fuzzreach::unfit();  // the deal's file look-up finds no empty file
  CMO *c = deal.cmop;
  const uint8_t sw = data[0];
  g_content.assign((const char *)data + 1, size - 1);
  c->cmo_cmoerrp->cmoerr_error_checking_level = (sw & 4) ? 12 : 0;
  static char fn[] = "FUZZ.CDU";
  const int what = sw & 3;
  CMO_SETUP_LONGJMP(c, [&] {
    if (what == 3) {
      cm_check_cdu_asof_date_after(c, fn, 20240601, 20240610, (sw >> 3) & 1);
      return;
    }
    ORVELFILE *f = cm_orvelfile_fopen(c, fn, "rb", 65536);
    if (!f)
      return;
    // The deal owns its update file's name and object: a parse error closes
    // the deal's files.
    c->cmo_pars_cdu_fn = orvelsys_cpymalloc(fn, &c->cmo_orvelsys, nullptr);
    c->cmo_pars_cdu_orvelfilep = f;
    if (sw & 0x10) {
      cmo_pars_file_start(c, c->cmo_pars_cdu_fn, f, 2, nullptr);
      c->cmo_ith_cdu_block = 1;
      cm_pars_skip_cdu_collat(c, 1);
    } else if (what == 0) {
      cm_cdu_drive_start(c, 1);
    } else {
      cmo_pars_file_start(c, c->cmo_pars_cdu_fn, f, 2, nullptr);
      cm_position_cda(c, nullptr, 1, what == 1 ? 0 : 20240601, 0, nullptr);
    }
    const char *rec = c->cmo_pars_rdrec;
    if (rec && c->cmo_pars_tknp && (c->cmo_pars_tknp < rec || c->cmo_pars_tknp > rec + strlen(rec)))
      abort();
  });
  // Put the deal back for the next input.
  if (c->cmo_pars_cdu_fn)
    cm_drop(c, c->cmo_pars_cdu_fn);
  if (c->cmo_pars_orvelfilep == c->cmo_pars_cdu_orvelfilep)
    c->cmo_pars_orvelfilep = nullptr;
  cmo_orvelfile_free(c, &c->cmo_pars_cdu_orvelfilep);
  cmo_orvelfile_free(c, &c->cmo_pars_orvelfilep);
  cm_pars_file_close(c, nullptr);
  cm_parser_close_slot(c, -1);
  if (c->cmo_cdu_ident)
    cm_drop(c, c->cmo_cdu_ident);
  for (char **p : {&c->cmo_pars_merge_anchor, &c->cmo_pars_save_body_rdrec, &c->cmo_skipto_label})
    cm_drop(c, *p);
  c->cmo_rdrec_from = 0;
  c->cmo_errdie_inprog = 0;
  c->cmo_cdu_version = 0;
  c->cmo_ith_cdu_block = 0;
  return 0;
}
