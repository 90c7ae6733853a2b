// The loan calculator's private record of one period's amounts, shared by
// the files of the period stages.
#ifndef OCMO_ENGINE_CMBSCALC_INT_H
#define OCMO_ENGINE_CMBSCALC_INT_H

#include "engine/mbs.h"

#define PER_N_FORB_WAYS 5

/* What one period has computed so far; later stages read what earlier ones
   left. */
struct Per {
  MB *mbp;
  MBWORK *wp;
  WADPARAM *wpp;
  int p;
  int code;

  double prev_bal;
  double prev_def_bal;
  double int_base;
  double amort_term;
  int ncoups;

  double cur_interest; /* net of the fee once the fee is known */
  double cur_schinterest;
  double net_rate_fracper;
  double net_rate_fracper_def;
  double serv_fee_amt;
  double spserv_fee;
  double cur_pikamt;
  double cur_pikpmt;
  double pik_open;
  double cur_pik_recov;
  double cur_optinterest;
  double cur_optinterest_um;

  double prp_rate;
  double def_rate;
  double schpaydown;
  double schp_def; /* scheduled principal after the defaults */
  int recov_per;
  int apply_default;
  int cur_def_type;
  double sev_nb; /* loss severity before any balloon-loss rule */
  double deferint_capped_at_default;

  double cur_principal;
  double cur_balance;
  double cur_loss;
  double cur_recov;
  double intloss;
  double intloss_unadv;
  double int_advanced;
  double fee_advanced;
  double prin_advanced;
  double excess_intloss;
  double adv_onliq;
  double intloss_onliq;
  double intloss_recov;
  double servloss_recov;
  double recov_as_rpl;

  double ym_pen;
  double pts_pen;
  int ym_flag;
  int pen_age;

  bool balloon_period;
  double balloon_e;
  double balloon_d;
  double balloon_whole;

  /* delinquency */
  double dq_prin_base;
  double dq_int_base;
  double dq_fee_base;
  double dq_rate;
  double dq_prin_advanced;
  double dq_int_advanced;
  double dq_prin_lost_default;

  /* forbearance: the amounts every period reads */
  double F;
  double fb_recovered;
  double fb_pending;
  double fb_new_def[MBWORK_N_FORBS];

  /* forbearance: set only while a forbearance feature is on */
  double fb_open[MBWORK_N_FORBS];
  double fb_open_def[MBWORK_N_FORBS];
  double fb_resolved[PER_N_FORB_WAYS];
  double fb_recoved[PER_N_FORB_WAYS];
  double fb_resolved_loss[PER_N_FORB_WAYS];
  double fb_recoved_loss[PER_N_FORB_WAYS];
  double fb_prepaid_curper;
  double fb_recov_from_curper;
  bool fb_fracs_set;
  double fb_fracs[PER_N_FORB_WAYS];
};

/* Stages 10 to 24 of a period; the period's code so far comes in, its code
   goes out (0 goes on, 2 the loan ended, 1 and 3 the period failed). */
int cmbs_cash_flow_stages(MB *mbp, MBWORK *wp, WADPARAM *wpp, int cur_per, int code);

/* Defaults, losses, recoveries and advancing (stage 15); the hook's loss
   adjustments of the ending balance (stage 18); interest-loss recovery
   (stage 20); the end of losses (stage 23). */
int cmbs_per_defaults_and_recoveries(Per &s);
void cmbs_per_loss_adjustments(Per &s);
void cmbs_per_interest_loss_recovery(Per &s);
void cmbs_per_end_of_losses(Per &s);
void cmbs_per_release_accumulations(Per &s, double frac);

/* Delinquency and forbearance. */
double cmbs_per_delinquency_rate(Per &s);
void cmbs_per_delinquency(Per &s);
void cmbs_per_forbearance_start(Per &s);
void cmbs_per_forbearance_amount(Per &s, double f);
void cmbs_per_forbearance_adjust(Per &s, double g);
void cmbs_per_forbearance_defaults(Per &s, double rate, double recov_frac);
void cmbs_per_forbearance_prepaid(Per &s);
void cmbs_per_forbearance_balloon(Per &s);
void cmbs_per_forbearance_resolution(Per &s);

#endif  // OCMO_ENGINE_CMBSCALC_INT_H
