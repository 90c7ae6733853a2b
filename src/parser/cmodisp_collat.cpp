// Which collateral section of a deal file is read, and the words of
// prepayment units.
#include <cstring>

#include "parser/cmolex.h"

namespace {

const char *const collatsect_list[] = {"TAX", "PRICING", "CLOSING", nullptr};
enum { SECT_TAX, SECT_PRICING, SECT_CLOSING };
const char *const collataccu_list[] = {"UNKNOWN", "ASSUMED",       "REALFULL", "REALWAVG",      "PLUG",
                                       "DERIVED", "UPDATED_SCHED", "SCHEDULE", "BUSINESS_PLAN", nullptr};

const char *const prepay_units_list[] = {"PSA",     "CPR", "SMM",        "ABS", "MHP", "PPC",    "HEP",
                                         "CPP",     "CPY", "SPR",        "CPB", "SCRIPT", "ORIGSMM", "ORIGCPR",
                                         "ORIGSPR", "PSJ", "ORIGAGGSMM", "HPC", "HDC",    nullptr};
const int prepay_units[] = {13, 12, 11, 14, 15, 17, 16, 19, 18, 20, 21, 80, 22, 23, 24, 25, 26, 27, 28, -1};

char *skip_blanks(char *p) {
  while (cm_lex_blank((unsigned char)*p))
    p++;
  return p;
}

}  // namespace

int maybe_skip_to_ok_collat_section(CMO *cmop) {
  if (cmop->cmo_poolscf_parent_cmop)
    return 0;
  const bool wavg = pars_maybe_len(cmop, "WAVG_PRECALC") != 0;
  const int sect = pars_ith_name_from_list2(cmop, collatsect_list, 3, 0, 1, SECT_CLOSING);
  const bool in_cdi = cmop->cmo_parsing_what == 1;
  int over_under = 0, accu = 0;
  long plug = 0;
  if (in_cdi) {
    if (pars_maybe_len(cmop, "OVER"))
      over_under |= 1;
    if (pars_maybe_len(cmop, "UNDER"))
      over_under |= 2;
    accu = pars_ith_name_from_list2(cmop, collataccu_list, 9, 0, 1, 0);
    if (accu != 0 && pars_data_remains(cmop) && cm_lex_digit((unsigned char)*skip_blanks(cmop->cmo_pars_tknp)))
      plug = pars_date_chk_errlevel(cmop, 0);
    if (accu == 2 || accu == 3)
      cmop->cmo_updated_child_cdu_ok = 1;
  }
  CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  if (in_cdi && !cmop->cmo_to_ocmo_deal_paid_down_date && errp->cmoerr_error_checking_level >= 12) {
    if (cmop->cmo_cdi_collateral_qa_mode) {
      if (cmop->cmo_cdi_collateral_sections[sect]) {
        snprintf(errp->cmoerr_errbuff, sizeof errp->cmoerr_errbuff,
                 "For deal %.200s CDI has duplicated collateral section %.100s ", cmop->cmo_dealname,
                 collatsect_list[sect]);
        cm_errdie_checking(cmop, 12, errp->cmoerr_errbuff);
      }
      cmop->cmo_cdi_collateral_sections[sect] = 1;
    }
    char *rest = skip_blanks(cmop->cmo_pars_tknp);
    if (*rest && *rest != '!') {
      snprintf(errp->cmoerr_errbuff, sizeof errp->cmoerr_errbuff, "unexpected info in Collateral section name: %.200s",
               rest);
      cm_errdie_checking(cmop, 12, errp->cmoerr_errbuff);
    }
  }
  if (sect == SECT_TAX)
    cmop->cmo_tax_collat_exist = 1;
  if (sect == SECT_PRICING)
    cmop->cmo_pricing_collat_exist = 1;

  int assume = cmop->cmo_seek_cdi_collat_assumption;
  if (assume == 0 || assume == 1) {
    if (cmop->cmo_mode == 0)
      assume = 1;
    else if (cmop->cmo_where_is_mommy)
      assume = 0;
  }
  bool skip;
  if (wavg) {
    skip = !(cmop->cmo_mode == 7 && cmop->cmo_clusterp && !cmop->cmo_clusterp->cluster_with_details &&
             cmop->cmo_explode_pools != 1);
  } else {
    switch (assume) {
    case 0:
      skip = sect != SECT_CLOSING;
      break;
    case 1:
      skip = sect == SECT_TAX;
      break;
    case 2:
      skip = sect == SECT_PRICING;
      break;
    case 3:
      skip = false;
      break;
    default:
      cm_errdie(cmop, 0, nullptr, "Bad seek_cdi_collat_assumption", "", "");
      return 0;
    }
  }
  if (cmop->cmo_cdi_collateral_qa_mode && cmop->cmo_cdi_collateral_section_parsed)
    skip = true;
  if (skip) {
    for (;;) {
      if (cm_rdrec_v3(cmop, 1, 3, nullptr)) {
        if (cmop->cmo_cdi_collateral_qa_mode && cmop->cmo_cdi_collateral_section_parsed)
          return 1;
        cm_errdie(cmop, 0, nullptr, "EOF searching thru collat. Probably missing a \"! COLLATERAL xxxxx\" section",
                  "", "");
      }
      if (cmo_test_end_of_collat(cmop, CM_RECTYPE_UNKNOWN))
        return 1;
    }
  }
  if (wavg) {
    cmop->cmo_collat_did_cluster_mode = 7;
    if (!cmop->cmo_not_at_trading_accuracy)
      cm_errdie(cmop, 0, nullptr, "not yet supported: WAVG_PRECALC collateral", "", "");
  }
  if (in_cdi)
    cmop->cmo_explicit_over_collat = (char)over_under;
  cmop->cmo_collataccu_type = (char)accu;
  cmop->cmo_collataccu_plug_asof = plug;
  return 0;
}

int cm_pars_prepay_units_index(CMO *cmop, int show_err) {
  return pars_ith_name_from_list2(cmop, prepay_units_list, 19, show_err, 1, -1);
}

int cm_pars_prepay_units(CMO *cmop, int show_err) {
  const int i = cm_pars_prepay_units_index(cmop, show_err);
  return i < 0 ? -1 : prepay_units[i];
}

const char *cm_prepay_unit_name(CMO *, int prep_unit) {
  for (int i = 0; prepay_units[i] != -1; i++)
    if (prepay_units[i] == prep_unit)
      return prepay_units_list[i];
  return "NONE";
}
