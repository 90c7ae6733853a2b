// The prepayment curve a pool's loan record runs on, and the conversion of
// a speed of any unit into the rate the engine applies in one period.
#include <algorithm>
#include <cstring>

#include "engine/cmmbuser.h"
#include "engine/cmopi2mbs_int.h"

static constexpr int PREP_PPC = 7, PREP_DEAL_PPC = 17, PREP_HPC = 27, PREP_HDC = 28, PREP_FNMPS = 90;
static constexpr int PREP_DRAW_FORECAST = 0x80;

PREPCURVE *cm_find_deal_ppcp(CMO *cmop, int groupno, int for_draw) {
  CMO__GROUP *g = groupno >= 0 && groupno <= cmop->cmo_max_groupno && cmop->cmo_vgroupp ? cmop->cmo_vgroupp[groupno]
                                                                                         : nullptr;
  if (!g)
    g = cm_group_errdieno(cmop, groupno);
  if (PREPCURVE *c = for_draw ? g->group_draw_ppc_info : g->group_ppc_info)
    return c;
  if (groupno != 0 && cmop->cmo_vgroupp[0])
    if (PREPCURVE *c = for_draw ? cmop->cmo_vgroupp[0]->group_draw_ppc_info : cmop->cmo_vgroupp[0]->group_ppc_info)
      return c;
  // A draw forecast without a draw curve runs on the prepayment curve.
  return for_draw ? cm_find_deal_ppcp(cmop, groupno, 0) : nullptr;
}

PREPCURVE *cm_find_ppcp(CMO *cmop, POOL_INFO *pip, int for_draw) {
  if (cmop->cmo_where_is_mommy && cm_pi2mbs_cfassump(cmop)->cfa_ppc_curve_use != 1)
    cm_not_yet(cmop, "prepayment curves of child-deal pools");
  return cm_find_deal_ppcp(cmop, pip->pi_groupno, for_draw);
}

static void free_curve_parts(CMO *cmop, MBPPC *m) {
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  if (m->mbppc_name)
    orvelsys_free(m->mbppc_name, 0, sysp, nullptr);
  if (m->mbppc_ramp)
    orvelsys_free(m->mbppc_ramp, 0, sysp, nullptr);
  m->mbppc_name = nullptr;
  m->mbppc_ramp = nullptr;
}

void cm_ppcp_to_mbppcp(CMO *cmop, PREPCURVE *ppcp, MBPPC *mbppcp) {
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  free_curve_parts(cmop, mbppcp);
  if (ppcp->ppc_name) {
    const size_t n = strlen(ppcp->ppc_name) + 1;
    mbppcp->mbppc_name = orvelsys_alloc_n<char>((int64_t)n, sysp);
    memcpy(mbppcp->mbppc_name, ppcp->ppc_name, n);
  }
  mbppcp->mbppc_speed_type = (int8_t)ppcp->ppc_speed_type;
  mbppcp->mbppc_ignore_age_dep = (int8_t)ppcp->ppc_ignore_age_dep;
  mbppcp->mbppc_max_cpr = ppcp->ppc_max_cpr;
  // A curve that ignores the loan's age starts where the run starts.
  int o = ppcp->ppc_ignore_age_dep ? cmop->cmo_startper - 1 : 0;
  int r = ppcp->ppc_rising_pers - o;
  if (ppcp->ppc_ramp && ppcp->ppc_nramp > 0) {
    if (r <= 1) {
      r = 2;
      o = std::max(ppcp->ppc_rising_pers - 2, 0);
    }
    mbppcp->mbppc_ramp = orvelsys_alloc_n<double>(r, sysp);
    // Cells past the given ramp hold its last value.
    for (int i = 0; i < r; i++)
      mbppcp->mbppc_ramp[i] = ppcp->ppc_ramp[std::min(o + i, ppcp->ppc_nramp - 1)];
    mbppcp->mbppc_ramp[0] = mbppcp->mbppc_ramp[1];
    mbppcp->mbppc_start_cpr = ppcp->ppc_start_cpr;
    mbppcp->mbppc_end_cpr = ppcp->ppc_end_cpr;
    mbppcp->mbppc_step_cpr = ppcp->ppc_step_cpr;
  } else if (r <= 0) {
    r = 1;
    mbppcp->mbppc_start_cpr = mbppcp->mbppc_end_cpr = ppcp->ppc_end_cpr;
    mbppcp->mbppc_step_cpr = 0;
  } else {
    mbppcp->mbppc_start_cpr = ppcp->ppc_start_cpr + o * ppcp->ppc_step_cpr;
    mbppcp->mbppc_end_cpr = ppcp->ppc_end_cpr;
    mbppcp->mbppc_step_cpr = ppcp->ppc_step_cpr;
  }
  mbppcp->mbppc_rising_pers = r;
}

static CMO *top_deal(CMO *cmop) {
  if (cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active)
    if (CMO *t = cm_thread_get_matriarch_cmop(cmop))
      return t;
  return cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
}

MBPPC *cmo_ppc_to_mbppc(CMO *cmop, POOL_INFO *pip, MBPPC *mbppcp, int8_t *loc_preptype, double *loc_preprate,
                        double *vpreprates) {
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  if (mbppcp)
    free_curve_parts(cmop, mbppcp);
  int type = (uint8_t)*loc_preptype;
  const bool for_draw = type & PREP_DRAW_FORECAST;
  if (for_draw) {
    type &= ~PREP_DRAW_FORECAST;
    *loc_preptype = (int8_t)type;
  }
  auto filled = [&](PREPCURVE *c) {
    if (!mbppcp)
      mbppcp = orvelsys_alloc_n<MBPPC>(1, sysp);
    cm_ppcp_to_mbppcp(cmop, c, mbppcp);
    return mbppcp;
  };
  switch (type) {
    case PREP_PPC:
    case PREP_DEAL_PPC:
      if (PREPCURVE *c = cm_find_ppcp(cmop, pip, for_draw))
        return filled(c);
      break;
    case PREP_HPC: {
      PREPCURVE *c = top_deal(cmop)->cmo_default_ramps[0];
      if (!c)
        cm_fatalf(cmop, "HPC can only be used on Reverse Mortgage deals");
      return filled(c);
    }
    case PREP_HDC: {
      PREPCURVE *c = top_deal(cmop)->cmo_default_ramps[1];
      if (!c)
        cm_fatalf(cmop, "HDC can only be used on Reverse Mortgage deals");
      if (!for_draw)
        cm_fatalf(cmop, "HDC can only be used as unit for Draw forecast");
      return filled(c);
    }
    case PREP_FNMPS: {
      if (!vpreprates)
        cm_fatalf(cmop, "Internal error CMO_PPC_TO_MBPPC: Incorrect usage of FNMPS prepayment type in conv2pmt mode");
      *loc_preptype = PREP_PPC;
      *loc_preprate = vpreprates[4];
      if (!mbppcp)
        mbppcp = orvelsys_alloc_n<MBPPC>(1, sysp);
      const int rising = (int)vpreprates[3];
      mbppcp->mbppc_rising_pers = rising;
      mbppcp->mbppc_start_cpr = vpreprates[1];
      mbppcp->mbppc_end_cpr = vpreprates[2];
      mbppcp->mbppc_step_cpr = rising < 2 ? vpreprates[2] - vpreprates[1] : (vpreprates[2] - vpreprates[1]) / (rising - 1);
      mbppcp->mbppc_ignore_age_dep = 0;
      mbppcp->mbppc_max_cpr = 0;
      mbppcp->mbppc_speed_type = 2;
      return mbppcp;
    }
    default:
      break;
  }
  if (mbppcp)
    orvelsys_free(mbppcp, 0, sysp, nullptr);
  return nullptr;
}

// The yield-maintenance flag of loan age a: the last cell holds for every
// later age.
static int ym_flag_at(const YIELDMAINT *ym, int a) { return ym->ym_vflags[a < ym->ym_nflags ? a : ym->ym_nflags]; }

double cm_convert_prep_rate(CMO *cmop, POOL_INFO *pip, MBPPC *mbppcp, MBWORK *wp, int speed_type, double speed,
                            int curper) {
  const int8_t saved_type = wp->w_prp_type;
  const int saved_per = wp->w_cur_per;
  W_PPC *const saved_ppcp = wp->w_cur_ppcp;
  W_PPC curve{};
  wp->w_prp_type = (int8_t)speed_type;
  wp->w_prp_value = speed;
  wp->w_cur_per = (int16_t)curper;
  wp->w_cur_ppcp = &curve;
  struct Restore {
    MBWORK *wp;
    int8_t type;
    int per;
    W_PPC *ppcp;
    ~Restore() {
      wp->w_prp_type = type;
      wp->w_cur_per = (int16_t)per;
      wp->w_cur_ppcp = ppcp;
    }
  } restore{wp, saved_type, saved_per, saved_ppcp};

  cmbs_setup_ppc_prp_type(nullptr, mbppcp, wp, 1);
  cmbs_prp_conv(wp, curper);
  double rate = wp->w_prp_rate;
  switch (wp->w_prp_type) {
    case 0: case 1: case 2: case 4: case 7: case 11: case 12: case 14: case 17:
    case 20: case 21: case 22: case 23: case 24: case 26:
      break;
    case 80:
      rate = 9999999;
      break;
    case 8: case 9: case 18: case 19: {
      const int a = wp->w_wala_psa + curper;
      const bool with_penalties = cmop->cmo_altercollatp && (cmop->cmo_altercollatp->altc_include_prepaypenalty & 2);
      const YIELDMAINT *ym = pip->pi_ymp;
      if (ym && ym->ym_vflags && a > 0) {
        const int flag = ym_flag_at(ym, a);
        if (!with_penalties &&
            ((flag & 2) || (speed_type == 18 && flag != 0 && flag != 4 && flag != 5) || (speed_type == 19 && flag != 0)))
          rate = 0;
      } else if (ym && ym->ym_lockout_toptkn && rate > 0 && wp->w_user_1per_fcn) {
        MB *scratch = cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active ? cm_thread_get_pool_mbp(cmop)
                                                                                          : cmop->cmo_pool_mbp;
        if (scratch) {
          MBWORK *kept_workp = scratch->mb_workp, *kept_pool_workp = pip->pi_workp;
          scratch->mb_workp = pip->pi_workp;
          pip->pi_workp = nullptr;
          int locked = 0;
          struct Back {
            MB *m;
            POOL_INFO *p;
            MBWORK *w, *pw;
            ~Back() {
              m->mb_workp = w;
              p->pi_workp = pw;
            }
          } back{scratch, pip, kept_workp, kept_pool_workp};
          locked = wp->w_user_1per_fcn(wp->w_user_1per_fcn_arga, wp->w_user_1per_fcn_argb, scratch,
                                       USER_1PER_FCN_CURPER_PREPAY_LOCKOUT, nullptr);
          if (locked)
            rate = 0;
        }
      }
      break;
    }
    default:
      cm_errdieno(cmop, "\nCONVERT_PREP_RATE: unknown prepay type", speed_type);
      break;
  }
  return rate;
}
