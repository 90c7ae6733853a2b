// Every value of a deal record is read by the lexical layer: numbers with
// thirty-seconds, integers, dates in all their forms, item names with their
// long-name keys, words, strings, keywords and the token skippers. The
// target makes the input the current record of a set-up deal and reads it
// with a sequence of readers until the record is used up.
//
// Input: one byte of switches, one byte choosing the first reader, then the
// record text (cut at the first NUL and at the record size).
//   0x01 errors return to the reader (the deal's trap callback accepts them)
//   0x02 checking level 12 instead of 0     0x04 a recent deal
//   0x08 the deal has a first payment block and a payment day
//   0x10 whole-loan deal                     0x20 special characters in names converted
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/ocmo.h"
#include "deal/cmoutil.h"
#include "fuzz_reach.h"
#include "parser/cmolex.h"
#include "parser/cmoread.h"

namespace {

constexpr int kMaxSteps = 256;

struct World {
  OCMOMISC misc{};
  OCMO ocmo{};
  CMO *cmop = nullptr;
  PAYBLOCK *block = nullptr;
};

World &world() {
  static World *w = [] {
    auto *n = new World;
    ocmo_setup_ocmomiscp(&n->misc, 1);
    n->cmop = cmo_allocate_cmop();
    n->ocmo.ocmo_id = OCMO_VALID_ID;
    n->ocmo.ocmo_cmop = n->cmop;
    n->ocmo.ocmo_return_if_error = 1;
    n->cmop->cmo_where_is_matriarch = n->cmop;
    char dir[] = "cdi_dir cdu_dir", name[] = "FUZZDEAL";
    const int code = CMO_SETUP_LONGJMP(
        n->cmop, [&] { cm_setup_cmop(&n->ocmo, &n->misc, 0, 0, nullptr, nullptr, dir, name, 1, 20240115); });
    if (code) {
      fprintf(stderr, "deal set-up failed\n");
      abort();
    }
    n->block = (PAYBLOCK *)orvelsys_sizemalloc_exact(sizeof(PAYBLOCK), &n->cmop->cmo_orvelsys, nullptr);
    n->block->pb_blockno = 1;
    n->block->pb_dated = 20230601;
    return n;
  }();
  return *w;
}

int accept_all(CMO *, void *, int, const char *) { return 1; }

void check_cursor(CMO *cmop, const char *rec, size_t len) {
  const char *p = cmop->cmo_pars_tknp;
  if (p < rec || p > rec + len) {
    fprintf(stderr, "cursor left the record: offset %ld of %zu\n", (long)(p - rec), len);
    abort();
  }
}

void check_name(CMO *cmop, char *field) {
  if (strnlen(field, 21) > 20) {
    fprintf(stderr, "name field not terminated\n");
    abort();
  }
  cmo_free_embed_longname(cmop, field);
}

void read_one(CMO *cmop, unsigned reader, int sw) {
  static const char *const patterns[] = {"PAY", "RUL", nullptr};
  static const char *const sorted[] = {"A", "AB", "B", "BA", "Z", nullptr};
  char field[21] = "", word[9], id[33];
  switch (reader % 24) {
    case 0:
      pars_dbl(cmop);
      break;
    case 1:
      pars_longint(cmop);
      break;
    case 2:
      pars_typint(cmop, sw & 1);
      break;
    case 3:
      pars_date_chk_errlevel(cmop, 0);
      break;
    case 4:
      pars_date_chk_errlevel(cmop, 999);
      break;
    case 5:
    case 6:
    case 7:
      cm_pars_item_name(cmop, field, 20, (int)(reader % 24) - 5, "Tranche");
      check_name(cmop, field);
      break;
    case 8:
      cm_pars_item_name(cmop, field, 20, 0, field);
      check_name(cmop, field);
      break;
    case 9:
      cm_pars_word(cmop, word, 8, sw & 1);
      break;
    case 10:
      if (char *s = pars_maybe_string(cmop))
        orvelsys_free(s, 0, &cmop->cmo_orvelsys, nullptr);
      break;
    case 11:
      pars_name_expand(cmop, id, ';', 2, 32, "FUZZ");
      break;
    case 12:
      pars_freq_mos(cmop, 1);
      break;
    case 13:
      pars_true_false(cmop);
      break;
    case 14:
      pars_agency(cmop);
      break;
    case 15:
      pars_exact(cmop, "PAY");
      break;
    case 16:
      cm_next_absi_token_is_num_or_expr(cmop);
      break;
    case 17:
      cm_pars_pattern_matches(cmop, patterns);
      break;
    case 18:
      skip_past_end_of_tkn(cmop);
      break;
    case 19:
      skip_next_name_tkn(cmop);
      break;
    case 20:
      pars_dblna_collars(cmop);
      break;
    case 21:
      pars_ith_name_from_list2(cmop, sorted, 0, sw & 1, (int)(reader / 24 % 4), -1);
      break;
    case 22: {
      char *w = cm_pars_word_malloc(cmop);
      orvelsys_free(w, 0, &cmop->cmo_orvelsys, nullptr);
      break;
    }
    default:
      cm_pars_end_of_datelist(cmop, (int)(reader / 24 % 3) - 1);
      cm_pars_end_expr(cmop);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2)
    return fuzzreach::unfit();
  World &w = world();
  CMO *cmop = w.cmop;
  const int sw = data[0];
  unsigned reader = data[1];
  size_t len = strnlen((const char *)data + 2, size - 2);
  if (len > CMO_PARS_RDREC_SIZE)
    len = CMO_PARS_RDREC_SIZE;
  // The record buffer the reader gives: a rewrite in place (an old-syntax
  // name spelled out) has the reader's room, and no more.
  std::vector<char> rec(CMO_PARS_RDREC_SIZE + 1, 0);
  memcpy(rec.data(), data + 2, len);

  cmop->cmo_trap_errdie_fcn = sw & 0x01 ? accept_all : nullptr;
  cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level = sw & 0x02 ? 12 : 0;
  cmop->cmo_deal_settle_date = sw & 0x04 ? 20240115 : 19970101;
  cmop->cmo_blocks = sw & 0x08 ? w.block : nullptr;
  cmop->cmo_deal_paydd = sw & 0x08 ? 25 : 0;
  cmop->cmo_deal_category = sw & 0x10 ? 2 : 0;
  cmop->cmo_convert_special_char_in_trname = sw & 0x20 ? 1 : 0;
  cmop->cmo_pars_rdrec = cmop->cmo_pars_tknp = rec.data();
  cmop->cmo_pars_rdrec_size = CMO_PARS_RDREC_SIZE;
  fuzzreach::reached();

  CMO_SETUP_LONGJMP(cmop, [&] {
    for (int step = 0; step < kMaxSteps && *cmop->cmo_pars_tknp; step++) {
      const char *before = cmop->cmo_pars_tknp;
      read_one(cmop, reader, sw);
      check_cursor(cmop, rec.data(), strlen(rec.data()));  // a rewrite may have grown it
      reader = reader * 7u + 3u + (unsigned char)*before;
      // A reader that took nothing hands the next character on.
      if (cmop->cmo_pars_tknp == before)
        cmop->cmo_pars_tknp++;
    }
  });
  cmop->cmo_pars_rdrec = cmop->cmo_pars_tknp = nullptr;
  cmop->cmo_pars_rdrec_size = 0;
  cmop->cmo_trap_errdie_fcn = nullptr;
  cmop->cmo_blocks = nullptr;
  cm_free_active_tmpbuffs(cmop);
  return 0;
}
