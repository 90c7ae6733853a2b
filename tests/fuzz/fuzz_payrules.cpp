// The payment-rule parser takes rule sections from deal files: separators
// with section names, group brackets and labels, statements with their
// modifiers, pay-whats, formulas and argument lists. The text is handed to a
// set-up deal with two tranches (A of one block, B of three) and parsed as
// one rule section into a fresh anchor, which is freed afterwards. Errors are
// expected; besides crashes and leaks, the target checks that the token
// cursor stays in the record and that the trap depth, the count of open
// checking brackets and the bracket group end as they began.
//
// Input: byte 0 picks the checking level (low 3 bits: -1, 0, 1, 9, 10, 11,
// 12, 20), then the section text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "deal/cmoutil.h"
#include "parser/cmolex.h"
#include "fuzz_deal.h"
#include "parser/cmorule.h"
#include "payment/cmosymbl.h"

namespace {

using fuzzdeal::g_content;

// Reads g_content as deal text with body(), then puts the reader back.
template <class F>
int read_text(CMO *c, F &&body) {
  static char fn[] = "FUZZ.CDI";
  ORVELFILE *f = nullptr;
  const int code = CMO_SETUP_LONGJMP(c, [&] {
    f = cm_orvelfile_fopen(c, fn, "rb", 65536);
    if (!f)
      return;
    cmo_pars_file_start(c, fn, f, 1, nullptr);
    body();
  });
  fuzzdeal::put_back(c, f);
  return code;
}

struct Deal : fuzzdeal::Deal {
  Deal() {
    g_content = "! TRANCHE \"A\" SEN_FIX\n"
                "BLOCK 1000000 AT 5 DELAY 0 FREQ M DATED 20240101 NEXT 20240125\n"
                "! TRANCHE \"B\" SEN_FIX\n"
                "BLOCK 500000 AT 5\nBLOCK 250000 AT 5\nBLOCK 250000 AT 5\n";
    if (read_text(cmop, [&] {
          cm_pars_cdiu_events(cmop, 0, 1);
          cm_bts_ptrs_create(cmop);
        }) ||
        cmop->cmo_ntranches != 2)
      abort();
    fuzzreach::g_outcome = fuzzreach::NOT_REACHED;  // the set-up's own read is not the input's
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
  static const int levels[8] = {-1, 0, 1, 9, 10, 11, 12, 20};
  CMOERR *errp = c->cmo_cmoerrp;
  errp->cmoerr_error_checking_level = levels[data[0] & 7];
  g_content.assign((const char *)data + 1, size - 1);
  const int depth = errp->cmoerr_setup_longjmp_level;
  const int brackets = errp->cmoerr_begin_error_checking;
  c->cmo_payrules = orvelsys_alloc_n<CLASSIC_PAYRULE_ANCHOR>(1, &c->cmo_orvelsys);
  read_text(c, [&] {
    cm_pars_rules(c, c->cmo_payrules, 0, nullptr);
    const char *rec = c->cmo_pars_rdrec;
    if (rec && (c->cmo_pars_tknp < rec || c->cmo_pars_tknp > rec + strlen(rec)))
      abort();
  });
  if (errp->cmoerr_setup_longjmp_level != depth || errp->cmoerr_begin_error_checking != brackets ||
      c->cmo_parsing_indep_groupno != 0 || c->cmo_temp_zone_indrefp)
    abort();
  cm_free_payrules(c, &c->cmo_payrules);
  return 0;
}
