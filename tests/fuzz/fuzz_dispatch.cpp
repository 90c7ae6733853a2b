// Record typing and the record dispatcher take deal-language text from
// outside: conditional keys, SKIPTO labels, INCLUDE names, collateral
// section headers and the short records the dispatcher reads itself. The
// text is handed to a set-up deal by the host's alternate-file callback and
// dispatched as a deal-file body; section parsers of other units are not
// plugged in, so their records end the body with an error. Errors are
// expected; besides crashes, the target checks that the token cursor stays in
// the record and that a finished skip leaves no label behind.
//
// Input: byte 0 switches (0x03 deal mode 0, 1, 5, 7; 0x0c the collateral
// assumption; 0x30 what is parsed: body, update, after collateral, internal
// text; 0x40 checking level 12; 0x80 the deal has a DEALER), then the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "deal/cmoutil.h"
#include "fuzz_deal.h"
#include "parser/cmolex.h"
#include "payment/cmosymbl.h"

namespace {

using fuzzdeal::Deal;
using fuzzdeal::g_content;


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
  static const int modes[4] = {0, 1, 5, 7};
  c->cmo_mode = modes[sw & 3];
  c->cmo_seek_cdi_collat_assumption = (char)((sw >> 2) & 3);
  const int parsing_what = (sw >> 4) & 3;
  c->cmo_cmoerrp->cmoerr_error_checking_level = (sw & 0x40) ? 12 : 0;
  if (sw & 0x80)
    cm_set_deal_entity_legacy_current_value(c, 0, 12, "DEALER");
  else
    cm_free_deal_entity_list(c, &c->cmo_vgroupp[0]->group_deal_entity_list[12]);

  static char fn[] = "FUZZ.CDI";
  ORVELFILE *f = nullptr;
  CMO_SETUP_LONGJMP(c, [&] {
    f = cm_orvelfile_fopen(c, fn, "rb", 65536);
    if (!f)
      return;
    cmo_pars_file_start(c, fn, f, parsing_what == 1 ? 2 : 1, nullptr);
    cm_pars_cdiu_events(c, parsing_what, 1);
    const char *rec = c->cmo_pars_rdrec;
    if (rec && (c->cmo_pars_tknp < rec || c->cmo_pars_tknp > rec + strlen(rec)))
      abort();
  });
  // Put the deal back for the next input.
  fuzzdeal::put_back(c, f);
  c->cmo_payrule_parsed = 0;
  return 0;
}
