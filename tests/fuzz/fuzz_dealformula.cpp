// Deal formulas come from deal files, so the deal compiler is driven by the
// input: name resolution, old-syntax rewriting in both copies of the record,
// formula arguments, the compile in the engine, the text kept as written, and
// the evaluation with the deal's callbacks and result rules.
//
// Input: one byte of switches, then the record text (cut at the first NUL).
//   0x01 optimise              0x02 compile from a text, not the record
//   0x04 evaluate              0x08 checking level 1
//   0x10 no end check          0x20 the active-when lists of standardized variables
//   0x40 a #variable #V exists 0x80 no pre-processing
// 0x02 and 0x20 together pick a reader of special arguments instead, by the
// bits 0x01, 0x10 and 0x80: the formula as text, a state code, the period
// clause of INDEX_DERIVED, a loan-identifier comparison, an index subname, a
// #variable with its array index, the make-whole derivation of the formula
// arguments of the record, the formula as text again.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "deal/cmoutil.h"
#include "fuzz_reach.h"
#include "parser/cmolex.h"
#include "payment/cmosymbl.h"

namespace {

enum { RECORD_SIZE = 16384 };

struct Harness {
  OCMOMISC misc{};
  OCMO ocmo{};
  CMO *cmop = nullptr;
  std::vector<char> rec = std::vector<char>(RECORD_SIZE + 1, 0);
  std::vector<char> raw = std::vector<char>(RECORD_SIZE + 1, 0);
  int symvar = -1;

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
      symvar = cm_addnew_symvar(cmop, "#V", 2.5);
    });
    if (code) {
      fprintf(stderr, "deal set-up failed: %s\n", cm_get_cur_cmoerrp(cmop)->cmoerr_errbuff);
      abort();
    }
  }
  ~Harness() {
    cmop->cmo_pars_rdrec = nullptr;
    cmop->cmo_pars_rdrec_raw = nullptr;
    cmop->cmo_pars_tknp = nullptr;
    cmo_ifini(&cmop);
  }

  // The formula arguments of earlier inputs are let go, so that runs stay
  // independent of each other.
  void release_arguments() {
    for (int i = 1; i <= cmop->cmo_nexprs; i++)
      if (cmop->cmo_vexprs_tkn[i])
        free_expr_unlink(cmop->cmo_vexprs_tkn[i]);
    if (cmop->cmo_vexprs_tkn)
      memset(cmop->cmo_vexprs_tkn, 0, sizeof(char *) * (size_t)(cmop->cmo_max_nexprs + 1));
    cmop->cmo_nexprs = 0;
    for (int i = 0; i < cmop->cmo_nref_loan_ids; i++)
      orvelsys_free(cmop->cmo_vref_loan_ids[i], 0, &cmop->cmo_orvelsys, nullptr);
    cmop->cmo_nref_loan_ids = 0;
    cm_free_mwa_list(cmop, &cmop->cmo_mwa_list);
  }
};

// One reader of special arguments at the cursor; what it made is let go.
void special_reader(CMO *cmop, int which, int symvar) {
  switch (which) {
    case 0:
    case 7:
      orvelsys_free(cm_pars_expr_as_str(cmop), 0, &cmop->cmo_orvelsys, nullptr);
      break;
    case 1:
      cm_pars_state_arg(cmop);
      break;
    case 2: {
      struct Period {
        CMO *cmop;
        INDEX_DERIVED_PERIOD p{};
        ~Period() {
          for (EXPRDBL *e : {&p.idp_ndays_exprdbl, &p.idp_from_exprdbl, &p.idp_to_exprdbl})
            cm_clear_exprdbl(cmop, e);
        }
      } period{cmop};
      cm_pars_index_derived_period(cmop, 1, &period.p);
      break;
    }
    case 3:
      cm_add_to_vref_loan_ids(cmop);
      break;
    case 4: {
      char sub[64];
      PAYBLOCK blk{};
      cm_pars_family_index_subname(cmop, &blk, 1, sub);
      break;
    }
    case 5:
      if (symvar >= 0 && !cmop->cmo_symvar_list[symvar]->symvar_is_inactive)
        cmop->cmo_symvar_list[symvar]->symvar_array_index_max = 3;
      cm_pars_varname2(cmop, 1, 0, 1);
      break;
    default: {
      // The record's own formula arguments are the make-whole's term and rate.
      char *h = cm_pars_expr_full(cmop, nullptr, nullptr, 1, 0, 0);
      free_expr_unlink(h);
      cmop->cmo_deal_first_paydate = 20240415;
      char args[64];
      snprintf(args, sizeof args, "1, 1, %d, %d", cmop->cmo_nexprs > 1 ? 1 : 0, cmop->cmo_nexprs);
      cm_derive_info_mwap(cmop, args);
      break;
    }
  }
}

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

  std::fill(h.rec.begin(), h.rec.end(), 0);
  std::fill(h.raw.begin(), h.raw.end(), 0);
  for (size_t i = 0; i < text.size(); i++) {
    h.rec[i] = (char)toupper((unsigned char)text[i]);
    h.raw[i] = text[i];
  }
  cmop->cmo_pars_rdrec = h.rec.data();
  cmop->cmo_pars_rdrec_raw = h.raw.data();
  cmop->cmo_pars_tknp = h.rec.data();
  cmop->cmo_pars_rdrec_size = RECORD_SIZE;
  cmop->cmo_dont_optimize_rules = (sw & 0x01) ? 0 : 1;
  cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level = (sw & 0x08) ? 1 : 0;
  if (!(sw & 0x40))
    cm_remove_symvar(cmop, h.symvar);
  else if (cmop->cmo_symvar_list[h.symvar]->symvar_is_inactive)
    h.symvar = cm_addnew_symvar(cmop, "#V", 2.5);

  cm_get_cur_cmoerrp(cmop)->cmoerr_errbuff[0] = 0;
  char *handle = nullptr;
  const int code = CMO_SETUP_LONGJMP(cmop, [&] {
    if ((sw & 0x22) == 0x22) {
      special_reader(cmop, (int)((sw & 0x01) | ((sw & 0x10) >> 3) | ((sw & 0x80) >> 5)), h.symvar);
    } else if (sw & 0x02) {
      handle = cm_pars_expr_str_full(cmop, text.c_str(), (sw & 0x80) ? 0 : 1);
    } else if (sw & 0x20) {
      handle = cm_pars_stdvar_active_when_expr(cmop);
    } else {
      handle = cm_pars_expr_full(cmop, nullptr, nullptr, (sw & 0x80) ? 0 : 1, !cmop->cmo_dont_optimize_rules,
                                 (sw & 0x10) ? 0 : 1);
    }
  });
  const char *rec = h.rec.data();
  if (!code && (!(sw & 0x02) || (sw & 0x22) == 0x22)) {
    // The cursor stays inside the record.
    if (cmop->cmo_pars_tknp < rec || cmop->cmo_pars_tknp > rec + RECORD_SIZE)
      abort();
  }
  if (code && cm_get_cur_cmoerrp(cmop)->cmoerr_errbuff[0] == 0)
    abort();  // a failed compile always says why
  if (handle && (sw & 0x04)) {
    CMO_SETUP_LONGJMP(cmop, [&] {
      const double v = cm_eval_expr(cmop, handle);
      if (v > 1e30)
        abort();
    });
  }
  if (handle)
    free_expr_unlink(handle);
  h.release_arguments();
  return 0;
}
