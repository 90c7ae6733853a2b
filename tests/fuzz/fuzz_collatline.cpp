// Collateral lines come from deal files: the line parser reads them into a
// fresh pool, with their positional fields, loan formulas, dates, business-day
// rules and day counts of the servicing fee, loan attributes and keywords.
//
// Input: one byte of switches, then the record text (cut at the first NUL).
//   0x01 an update line (the pool holds a line read before)
//   0x02 checking level 12       0x04 checking level 1
//   0x08 an agency deal          0x10 current update date 20240301 (else the issue)
//   0x20 the text is a STEPUP schedule, 0x40 an ARREARAGE list (read directly)
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "deal/cmoutil.h"
#include "fuzz_reach.h"
#include "parser/cmopars_collat.h"
#include "payment/cmosymbl.h"

namespace {

enum { RECORD_SIZE = 16384 };

struct Harness {
  OCMOMISC misc{};
  OCMO ocmo{};
  CMO *cmop = nullptr;
  std::vector<char> rec = std::vector<char>(RECORD_SIZE + 1, 0);
  std::vector<char> raw = std::vector<char>(RECORD_SIZE + 1, 0);

  Harness() {
    CMO_OCMOMISC_INTERNAL_INFO info;
    memcpy(&info, misc.ocmomisc_internal_info.internal_info_buff, sizeof info);
    info.misc_setup_mode = 1;
    memcpy(misc.ocmomisc_internal_info.internal_info_buff, &info, sizeof info);
    cmop = cmo_allocate_cmop();
    ocmo.ocmo_id = OCMO_VALID_ID;
    ocmo.ocmo_cmop = cmop;
    ocmo.ocmo_return_if_error = 1;
    cmop->cmo_where_is_matriarch = cmop;
    char dir[] = "cdi_dir cdu_dir", name[] = "FUZZDEAL";
    const int code = CMO_SETUP_LONGJMP(cmop, [&] {
      cm_setup_cmop(&ocmo, &misc, 0, 0, nullptr, nullptr, dir, name, 1, 20240115);
      cm_init_cmosymbl(cmop);
      cm_setup_group(cmop, 0);
    });
    if (code) {
      fprintf(stderr, "deal set-up failed: %s\n", cm_get_cur_cmoerrp(cmop)->cmoerr_errbuff);
      abort();
    }
    cmop->cmo_issue_cdu_date = cmop->cmo_latest_cdu_date = 20240101;
  }
  ~Harness() {
    cmop->cmo_pars_rdrec = nullptr;
    cmop->cmo_pars_rdrec_raw = nullptr;
    cmop->cmo_pars_tknp = nullptr;
    cmo_ifini(&cmop);
  }
  POOL_INFO *new_pool() {
    auto *p = static_cast<POOL_INFO *>(orvelsys_sizemalloc_exact(sizeof(POOL_INFO), &cmop->cmo_orvelsys, nullptr));
    p->pi_internalp = CMO_PI_INTERNAL_DUMMY_NOT_SETUP;
    return p;
  }
  void set_record(const std::string &text) {
    std::fill(rec.begin(), rec.end(), 0);
    std::fill(raw.begin(), raw.end(), 0);
    for (size_t i = 0; i < text.size(); i++) {
      rec[i] = (char)toupper((unsigned char)text[i]);
      raw[i] = text[i];
    }
    cmop->cmo_pars_rdrec = rec.data();
    cmop->cmo_pars_rdrec_raw = raw.data();
    cmop->cmo_pars_tknp = rec.data();
    cmop->cmo_pars_rdrec_size = RECORD_SIZE;
  }
};

Harness &harness() {
  static Harness h;
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return fuzzreach::unfit();
  Harness &h = harness();
  fuzzreach::reached();  // the harness aborts when the deal cannot be set up
  CMO *cmop = h.cmop;
  const unsigned sw = data[0];
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  text = text.substr(0, strnlen(text.c_str(), text.size()));
  if (text.size() > RECORD_SIZE)
    text.resize(RECORD_SIZE);
  cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level = (sw & 0x02) ? 12 : (sw & 0x04) ? 1 : 0;
  cmop->cmo_deal_category = (sw & 0x08) ? 0 : 2;
  cmop->cmo_parsing_what = (sw & 0x10) ? 2 : 1;
  cmop->cmo_current_cdu_date = (sw & 0x10) ? 20240301 : 0;

  if (sw & 0x60) {
    POOL_INFO *q = h.new_pool();
    q->pi_origterm = 360;
    h.set_record(text);
    cm_get_cur_cmoerrp(cmop)->cmoerr_errbuff[0] = 0;
    STEPUP_INFO st{};
    const int code = CMO_SETUP_LONGJMP(cmop, [&] {
      if (sw & 0x20)
        cm_pars_stepup_info(cmop, q, &st);
      else
        cm_pars_arrearage_info(cmop, q);
    });
    if (code && cm_get_cur_cmoerrp(cmop)->cmoerr_errbuff[0] == 0)
      abort();
    if (st.stepup_n_steps < 0 || st.stepup_n_steps > 50)
      abort();  // at most 50 steps are kept
    for (void *v : {(void *)st.stepup_v_terms, (void *)st.stepup_v_values, (void *)st.stepup_v_serv_values})
      orvelsys_free(v, 0, &cmop->cmo_orvelsys, nullptr);
    cm_free_pip(cmop, q);
    return 0;
  }

  POOL_INFO *pip = h.new_pool();
  const bool update = (sw & 0x01) != 0;
  if (update) {
    // An update line finds the pool as an earlier line left it.
    h.set_record("M LN1 MTG 00 5.5 1 100000 0.25 0 360:0 360 360");
    POOL_INFO *p = pip;
    CMO_SETUP_LONGJMP(cmop, [&] { cmo_pars_collat_line_to_pip(cmop, &p, 1, 1, 'M', nullptr, nullptr); });
  }
  h.set_record(text);
  cm_get_cur_cmoerrp(cmop)->cmoerr_errbuff[0] = 0;
  POOL_INFO *p = pip;
  const int code = CMO_SETUP_LONGJMP(cmop, [&] {
    cmo_pars_collat_line_to_pip(cmop, &p, 1, update ? 0 : 1, text.empty() ? 0 : (unsigned char)h.rec[0], nullptr,
                                nullptr);
  });
  if (code && cm_get_cur_cmoerrp(cmop)->cmoerr_errbuff[0] == 0)
    abort();  // a refused line always says why
  const char *rec = h.rec.data();
  if (cmop->cmo_pars_tknp < rec || cmop->cmo_pars_tknp > rec + RECORD_SIZE)
    abort();  // the cursor stays inside the record
  if (cmop->cmo_parsing_collat_line_to_pip || p != pip)
    abort();
  if (!code && (strlen(pip->pi_pnum) > 20 || strlen(pip->pi_type) > 20))
    abort();
  cm_free_pip(cmop, pip);
  return 0;
}
