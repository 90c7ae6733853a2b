// The record reader turns deal-file text from outside into records. The input
// is handed to a set-up deal by the host's alternate-file callback, in memory
// windows of a chosen size, and read record by record; a merge text may
// interrupt it. Errors are expected; besides crashes, the target checks that
// every record fits its buffer, that the token cursor lies in the record and
// that an upper-cased record is exactly its written copy upper-cased.
//
// Input: byte 0 switches (0x03 application case 0, 6, 7; 0x04 convert
// non-UTF-8; 0x08 also report it; 0x10 checking level 12; 0x20 leading blanks
// kept; 0x40 no macro expansion; 0x80 the second half is a merge text read
// after the first record), byte 1 the host's piece size, byte 2 the first
// window (times 64); the rest is the file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "deal/cmoutil.h"
#include "fuzz_reach.h"
#include "parser/cmoread.h"

namespace {

struct Host {
  std::string content;
  size_t piece = 1;
};
Host g_host;

char *host_fcn(void *userp, const char *fn, const char *, void *altfilep) {
  auto *h = static_cast<Host *>(userp);
  auto *alt = static_cast<OCMO_ALTFILE *>(altfilep);
  if (alt) {
    alt->altfile_file_size = h->content.size();
    alt->altfile_membuff = nullptr;
    alt->altfile_buff_size = 0;
    if (alt->altfile_read_pos < h->content.size()) {
      alt->altfile_membuff = h->content.data() + alt->altfile_read_pos;
      alt->altfile_buff_size = std::min(h->piece, h->content.size() - alt->altfile_read_pos);
      fuzzreach::reached();  // the deal reads the input's text
    }
  }
  return const_cast<char *>(fn);
}

struct Deal {
  OCMOMISC misc{};
  OCMO ocmo{};
  CMO *cmop = nullptr;
  Deal() {
    ocmo_setup_ocmomiscp(&misc, 1);
    misc.ocmomisc_alteruse.altu_altfile_fcn = host_fcn;
    misc.ocmomisc_alteruse.altu_altfile_userp = &g_host;
    cmop = cmo_allocate_cmop();
    ocmo.ocmo_id = OCMO_VALID_ID;
    ocmo.ocmo_cmop = cmop;
    ocmo.ocmo_return_if_error = 1;
    cmop->cmo_where_is_matriarch = cmop;
    char dirs[] = "cdi_dir cdu_dir", name[] = "DEAL1";
    if (CMO_SETUP_LONGJMP(cmop, [&] { cm_setup_cmop(&ocmo, &misc, 0, 0, nullptr, nullptr, dirs, name, 1, 20240115); }))
      abort();
  }
  ~Deal() { cmo_ifini(&cmop); }
};

void check_record(CMO *c) {
  const char *rec = c->cmo_pars_rdrec;
  const size_t len = strlen(rec);
  if ((int)len >= c->cmo_pars_rdrec_size)
    abort();
  if (c->cmo_pars_tknp < rec || c->cmo_pars_tknp > rec + len)
    abort();
  if (c->cmo_pars_rdrec_raw) {
    std::string up = c->cmo_pars_rdrec_raw;
    fastupcasestr(up.data());
    if (up != rec)
      abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Deal deal;
  if (size < 3)
    return fuzzreach::unfit();
  CMO *c = deal.cmop;
  const uint8_t sw = data[0];
  g_host.piece = data[1] ? data[1] : 65536;
  const uint64_t first_window = (uint64_t)data[2] * 64;
  std::string body((const char *)data + 3, size - 3);
  std::string merge;
  if (sw & 0x80) {
    merge = body.substr(body.size() / 2);
    body.resize(body.size() / 2);
    merge.erase(std::remove(merge.begin(), merge.end(), '\0'), merge.end());
  }
  g_host.content = body;
  if (body.empty())
    fuzzreach::unfit();  // the deal's file look-up finds no empty file
  static const char app[4] = {0, 6, 7, 0};
  c->cmo_orvel_app_spec = app[sw & 3];
  c->cmo_disallow_non_utf8 = (char)(((sw & 0x04) ? 2 : 0) | ((sw & 0x08) ? 1 : 0));
  c->cmo_cmoerrp->cmoerr_error_checking_level = (sw & 0x10) ? 12 : 0;
  const int skip = (sw & 0x20) ? 0 : 1;
  const int expand = (sw & 0x40) ? 0 : 3;

  static char fn[] = "FUZZ.CDI";
  ORVELFILE *f = nullptr;
  CMO_SETUP_LONGJMP(c, [&] {
    f = cm_orvelfile_fopen(c, fn, "rb", first_window);
    if (!f)
      return;
    cmo_pars_file_start(c, fn, f, 1, nullptr);
    for (int n = 0; n < 100000; n++) {
      if (cm_rdrec_v3(c, skip, expand, nullptr))
        break;
      check_record(c);
      if (n == 0 && !merge.empty()) {
        c->cmo_pars_merge_anchor = orvelsys_cpymalloc(merge.c_str(), &c->cmo_orvelsys, nullptr);
        cm_initialize_rdrec_from_merge(c, 1);
      }
    }
  });
  // Put the deal back for the next input.
  if (c->cmo_pars_orvelfilep == f)
    f = nullptr;
  cmo_orvelfile_free(c, &c->cmo_pars_orvelfilep);
  cmo_orvelfile_free(c, &f);
  cm_pars_file_close(c, nullptr);
  for (char **p : {&c->cmo_pars_merge_anchor, &c->cmo_pars_save_body_rdrec})
    if (*p) {
      orvelsys_free(*p, 0, &c->cmo_orvelsys, nullptr);
      *p = nullptr;
    }
  c->cmo_rdrec_from = 0;
  c->cmo_errdie_inprog = 0;
  return 0;
}
