// Copies of the cash-flow assumptions: the deep copy with its buffer reuse,
// update mode and length record, the top deal's saved copy with the deal's
// own assumptions, and the pool speed path that reads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "pool_run_fixture.h"
#include "size_hook.h"

using dealtest::Deal;

namespace {

using dealtest::SizeHook;

template <class T>
T *vect(CMO *c, int n, T first) {
  T *v = dealtest::mk<T>(c, n + 1);
  for (int i = 0; i <= n; i++)
    v[i] = (T)(first + (T)i);
  return v;
}

// A source record owned by the test deal, freed with its vectors.
struct Source {
  CMO *c;
  CFASSUM *cfa;
  explicit Source(CMO *cmop) : c(cmop), cfa(dealtest::mk<CFASSUM>(cmop)) {}
  ~Source() { cm_cfassum_free(c, &cfa); }
  Source(const Source &) = delete;
  Source &operator=(const Source &) = delete;
  void speeds(int n, double first) {
    if (cfa->cfa_vspeeds)
      orvelsys_free(cfa->cfa_vspeeds, 0, &c->cmo_orvelsys, nullptr);
    cfa->cfa_n_speeds = n;
    cfa->cfa_vspeeds = vect(c, n, first);
  }
};

CFASSUM *copy(CMO *c, CFASSUM *to, CFASSUM *from, int update = 0, int collatper = 0, CFASSUM *len = nullptr) {
  CFASSUM *out = nullptr;
  EXPECT_EQ(deal_trap(c, [&] { out = cm_cpymalloc_cfassump_length(c, to, from, update, collatper, len); }), 0)
      << c->cmo_cmoerrp->cmoerr_errbuff;
  return out;
}

std::string msg(CMO *c) {
  return c->cmo_cmoerrp->cmoerr_errbuff;
}

TEST(AssumptionCopy, LengthRecordDecidesWhenAWorkingCopyGetsANewBuffer) {
  Deal d;
  CMO *c = d.c;
  SizeHook hook(c);
  Source src(c);
  src.speeds(12, 1);
  CFASSUM *work = copy(c, nullptr, src.cfa);
  CFASSUM len = *work;
  // More speeds than recorded: a new buffer, the count and the marker.
  src.speeds(20, 100);
  double *before = work->cfa_vspeeds;
  len.cfa_speed_fcn_userp = nullptr;
  copy(c, work, src.cfa, 0, 0, &len);
  EXPECT_FALSE(hook.live(before));
  EXPECT_EQ(hook.elements(work->cfa_vspeeds), 21);
  EXPECT_EQ(len.cfa_n_speeds, 20);
  EXPECT_NE(len.cfa_speed_fcn_userp, nullptr);
  EXPECT_EQ(work->cfa_vspeeds[20], 120);
  // Fewer: the buffer is reused and the recorded count stays.
  src.speeds(15, 200);
  before = work->cfa_vspeeds;
  len.cfa_speed_fcn_userp = nullptr;
  copy(c, work, src.cfa, 0, 0, &len);
  EXPECT_EQ(work->cfa_vspeeds, before);
  EXPECT_EQ(work->cfa_n_speeds, 15);
  EXPECT_EQ(len.cfa_n_speeds, 20);
  EXPECT_EQ(len.cfa_speed_fcn_userp, nullptr);
  EXPECT_EQ(work->cfa_vspeeds[15], 215);
  cm_cfassum_free(c, &work);
}

TEST(AssumptionCopy, VectorsSharingACountCompareWithTheCountRecordedBeforeTheGroup) {
  Deal d;
  CMO *c = d.c;
  SizeHook hook(c);
  Source src(c);
  src.cfa->cfa_loss_n_defaults = 5;
  src.cfa->cfa_loss_vdefaults = vect(c, 5, 1.0);
  src.cfa->cfa_loss_vdeftypes = vect(c, 5, 1);
  CFASSUM *work = copy(c, nullptr, src.cfa);
  CFASSUM len = *work;
  cm_cfassum_vects_free(c, src.cfa);
  src.cfa->cfa_loss_n_defaults = 8;
  src.cfa->cfa_loss_vdefaults = vect(c, 8, 10.0);
  src.cfa->cfa_loss_vdeftypes = vect(c, 8, 20);
  double *old_defaults = work->cfa_loss_vdefaults;
  int *old_types = work->cfa_loss_vdeftypes;
  copy(c, work, src.cfa, 0, 0, &len);
  EXPECT_FALSE(hook.live(old_defaults));
  EXPECT_FALSE(hook.live(old_types));
  EXPECT_EQ(hook.elements(work->cfa_loss_vdefaults), 9);
  EXPECT_EQ(hook.elements(work->cfa_loss_vdeftypes, sizeof(int)), 9);
  EXPECT_EQ(work->cfa_loss_vdeftypes[8], 28);
  EXPECT_EQ(len.cfa_loss_n_defaults, 8);
  cm_cfassum_free(c, &work);
}

TEST(AssumptionCopy, UpdateModeCopiesThePeriodsValueAndThirdTableVectorsWhole) {
  struct Case {
    int collatper;
    int index;  // the element copied
  } cases[] = {{3, 3}, {25, 10}, {0, 0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.collatper);
    Deal d;
    CMO *c = d.c;
    Source src(c);
    src.speeds(10, 100);
    src.cfa->cfa_loss_n_servicer_advance_frac = 10;
    src.cfa->cfa_loss_vservicer_advance_p_frac = vect(c, 10, 300.0);
    src.cfa->cfa_loss_n_delayrec_frac = 10;
    src.cfa->cfa_loss_vdelayrec_frac = vect(c, 10, 500.0);
    CFASSUM *work = copy(c, nullptr, src.cfa);
    for (double *v : {work->cfa_vspeeds, work->cfa_loss_vservicer_advance_p_frac, work->cfa_loss_vdelayrec_frac})
      for (int i = 0; i <= 10; i++)
        v[i] = -1;
    copy(c, work, src.cfa, 1, k.collatper);
    for (int i = 0; i <= 10; i++) {
      EXPECT_EQ(work->cfa_vspeeds[i], i == k.index ? 100 + i : -1) << i;
      EXPECT_EQ(work->cfa_loss_vservicer_advance_p_frac[i], i == k.index ? 300 + i : -1) << i;
      EXPECT_EQ(work->cfa_loss_vdelayrec_frac[i], 500 + i) << i;
    }
    cm_cfassum_free(c, &work);
  }
}

TEST(AssumptionCopy, UpdateModeOfBalloonLossesAlsoCopiesPeriodZero) {
  Deal d;
  CMO *c = d.c;
  Source src(c);
  src.cfa->cfa_loss_balloon_special = 1;
  src.cfa->cfa_loss_n_defaults = 4;
  src.cfa->cfa_loss_vdefaults = vect(c, 4, 10.0);
  src.cfa->cfa_loss_vdeftypes = vect(c, 4, 1);
  src.cfa->cfa_loss_n_severity = 4;
  src.cfa->cfa_loss_vseverity = vect(c, 4, 20.0);
  CFASSUM *work = copy(c, nullptr, src.cfa);
  work->cfa_loss_vdefaults[0] = work->cfa_loss_vseverity[0] = -1;
  copy(c, work, src.cfa, 1, 2);
  EXPECT_EQ(work->cfa_loss_vdefaults[0], 10);
  EXPECT_EQ(work->cfa_loss_vseverity[0], 20);
  work->cfa_loss_vdefaults[0] = -1;
  copy(c, work, src.cfa, 2, 2);  // only update mode 1 does
  EXPECT_EQ(work->cfa_loss_vdefaults[0], -1);
  cm_cfassum_free(c, &work);
}

TEST(AssumptionCopy, MissingSourceAndMissingTargetVectorRaiseTheirMessages) {
  Deal d;
  CMO *c = d.c;
  EXPECT_EQ(deal_trap(c, [&] { cm_cpymalloc_cfassump_length(c, nullptr, nullptr, 0, 0, nullptr); }), CMO_JUMP_RUNTIME);
  EXPECT_EQ(msg(c), "CM_CPYMALLOC_CFASSUMP:  old_cfassump is NULL ");
  Source src(c);
  CFASSUM *work = copy(c, nullptr, src.cfa);
  src.cfa->cfa_v_cfadj[4].cfadj_nfrac = 2;
  src.cfa->cfa_v_cfadj[4].cfadj_vfrac = vect(c, 2, 1.0);
  EXPECT_EQ(deal_trap(c, [&] { cm_cpymalloc_cfassump_length(c, work, src.cfa, 0, 0, nullptr); }), CMO_JUMP_RUNTIME);
  EXPECT_EQ(msg(c), "CM_CPYMALLOC_CFASSUMP:  new_cfassump field cfa_v_cfadj[ith_cfadj].cfadj_vfrac is NULL ");
  // With a length record the vector is made.
  CFASSUM len = *work;
  copy(c, work, src.cfa, 0, 0, &len);
  EXPECT_EQ(work->cfa_v_cfadj[4].cfadj_vfrac[2], 3);
  EXPECT_EQ(len.cfa_v_cfadj[4].cfadj_nfrac, 2);
  cm_cfassum_free(c, &work);
}

TEST(AssumptionCopy, ReuseFreesWhatTheSourceLacksAndGrowsShortBuffers) {
  Deal d;
  CMO *c = d.c;
  SizeHook hook(c);
  Source src(c);
  src.speeds(3, 1);
  src.cfa->cfa_n_delinq_rates = 0;
  src.cfa->cfa_vdelinq_rates = vect(c, 0, 9.0);
  src.cfa->cfa_stlp = dealtest::mk<CFASSUM_STL>(c);
  src.cfa->cfa_stlp->cfastl_tsfp[1] = dealtest::mk<CFASSUM_STL_TSF>(c);
  src.cfa->cfa_stlp->cfastl_tsfp[1]->cfastltsf_nfrac = 2;
  src.cfa->cfa_stlp->cfastl_tsfp[1]->cfastltsf_vfrac = vect(c, 2, 1.0);
  CFASSUM *work = copy(c, nullptr, src.cfa);
  EXPECT_EQ(hook.elements(work->cfa_vdelinq_rates), 1) << "count 0 is one element";
  ASSERT_NE(work->cfa_stlp, src.cfa->cfa_stlp);
  CFASSUM_STL *old_stl = work->cfa_stlp;
  double *old_delinq = work->cfa_vdelinq_rates;
  // The source drops a vector and a sub-record, and has more speeds than the
  // target's buffer holds; no length record is given.
  orvelsys_free(src.cfa->cfa_vdelinq_rates, 0, &c->cmo_orvelsys, nullptr);
  src.cfa->cfa_vdelinq_rates = nullptr;
  cm_free_cfa_stlp(c, &src.cfa->cfa_stlp);
  src.speeds(10, 50);
  copy(c, work, src.cfa);
  EXPECT_EQ(work->cfa_vdelinq_rates, nullptr);
  EXPECT_FALSE(hook.live(old_delinq));
  EXPECT_EQ(work->cfa_stlp, nullptr);
  EXPECT_FALSE(hook.live(old_stl));
  EXPECT_EQ(hook.elements(work->cfa_vspeeds), 11);
  EXPECT_EQ(work->cfa_vspeeds[10], 60);
  cm_cfassum_free(c, &work);
}

TEST(AssumptionCopy, SubRecordsAreCopiedDeepOutsideUpdateMode) {
  Deal d;
  CMO *c = d.c;
  Source src(c);
  CFASSUM *s = src.cfa;
  s->cfa_v_addl_ratemodp = dealtest::mk<CFASSUM_RATEMOD *>(c, 3);
  for (int i = 0; i < 2; i++) {
    s->cfa_v_addl_ratemodp[i] = dealtest::mk<CFASSUM_RATEMOD>(c);
    s->cfa_v_addl_ratemodp[i]->cfaratemod_method = 7 + i;
    s->cfa_v_addl_ratemodp[i]->cfaratemod_nrate = 2;
    s->cfa_v_addl_ratemodp[i]->cfaratemod_vrate = vect(c, 2, 10.0 * i);
  }
  s->cfa_v_addl_forb_recovp = dealtest::mk<CFASSUM_FORB_RECOV *>(c, CFASSUM_N_FORB_RECOV);
  for (int i : {0, 2}) {
    s->cfa_v_addl_forb_recovp[i] = dealtest::mk<CFASSUM_FORB_RECOV>(c);
    s->cfa_v_addl_forb_recovp[i]->cfaforb_recov_nfrac = 1;
    s->cfa_v_addl_forb_recovp[i]->cfaforb_recov_vfrac = vect(c, 1, 0.5);
  }
  s->cfa_residp = dealtest::mk<CFASSUM_RESID>(c);
  s->cfa_residp->cfaresid_n_pmtdelay_term = 2;
  s->cfa_residp->cfaresid_v_pmtdelay_term = vect(c, 2, 3);
  s->cfa_rmlp = dealtest::mk<CFASSUM_RML>(c);
  s->cfa_rmlp->cfarml_loss_recov_lag = 25;
  int ppm = 0;
  s->cfa_ppmdlp = &ppm;
  CFASSUM *work = copy(c, nullptr, s);
  EXPECT_EQ(work->cfa_ppmdlp, nullptr);
  ASSERT_NE(work->cfa_v_addl_ratemodp, s->cfa_v_addl_ratemodp);
  EXPECT_EQ(work->cfa_v_addl_ratemodp[2], nullptr);
  for (int i = 0; i < 2; i++) {
    ASSERT_NE(work->cfa_v_addl_ratemodp[i], s->cfa_v_addl_ratemodp[i]);
    EXPECT_EQ(work->cfa_v_addl_ratemodp[i]->cfaratemod_method, 7 + i);
    EXPECT_NE(work->cfa_v_addl_ratemodp[i]->cfaratemod_vrate, s->cfa_v_addl_ratemodp[i]->cfaratemod_vrate);
    EXPECT_EQ(work->cfa_v_addl_ratemodp[i]->cfaratemod_vrate[2], 10.0 * i + 2);
  }
  EXPECT_NE(work->cfa_v_addl_forb_recovp[0], nullptr);
  EXPECT_EQ(work->cfa_v_addl_forb_recovp[1], nullptr);
  EXPECT_EQ(work->cfa_v_addl_forb_recovp[2]->cfaforb_recov_vfrac[1], 1.5);
  EXPECT_EQ(work->cfa_residp->cfaresid_v_pmtdelay_term[2], 5);
  EXPECT_EQ(work->cfa_rmlp->cfarml_loss_recov_lag, 25);
  s->cfa_ppmdlp = nullptr;
  cm_cfassum_free(c, &work);
}

TEST(AssumptionCopy, UpdateModeBorrowsSubRecordsWhichTheTargetNeverFrees) {
  Deal d;
  CMO *c = d.c;
  Source src(c);
  src.cfa->cfa_rmlp = dealtest::mk<CFASSUM_RML>(c);
  src.cfa->cfa_residp = dealtest::mk<CFASSUM_RESID>(c);
  CFASSUM *work = copy(c, nullptr, src.cfa);
  // The run entry keeps the target's own set aside around pool restores.
  CFASSUM_RML *own_rml = work->cfa_rmlp;
  CFASSUM_RESID *own_resid = work->cfa_residp;
  copy(c, work, src.cfa, 1, 1);
  EXPECT_EQ(work->cfa_rmlp, src.cfa->cfa_rmlp);
  EXPECT_EQ(work->cfa_residp, src.cfa->cfa_residp);
  // A refill outside update mode makes the target's own again and leaves the
  // source's live.
  copy(c, work, src.cfa);
  EXPECT_NE(work->cfa_rmlp, src.cfa->cfa_rmlp);
  src.cfa->cfa_rmlp->cfarml_loss_recov_lag = 1;
  cm_cfassum_free(c, &work);
  // Freeing a target that borrows leaves the source's too.
  CFASSUM *other = copy(c, nullptr, src.cfa);
  CFASSUM_RML *other_rml = other->cfa_rmlp;
  CFASSUM_RESID *other_resid = other->cfa_residp;
  copy(c, other, src.cfa, 1, 4);
  cm_cfassum_free(c, &other);
  src.cfa->cfa_rmlp->cfarml_loss_recov_lag = 2;
  src.cfa->cfa_residp->cfaresid_n_pmtdelay_frac = 0;
  for (CFASSUM_RML *r : {own_rml, other_rml})
    cm_free_cfa_rmlp(c, &r);
  for (CFASSUM_RESID *r : {own_resid, other_resid})
    cm_free_cfa_residp(c, &r);
}

TEST(AssumptionCopy, ZeroInitialSeverityIsSharedAndATargetHoldingItGetsItsOwnForRealValues) {
  Deal d;
  CMO *c = d.c;
  Source src(c);
  src.cfa->cfa_loss_recov_lag = 3;
  src.cfa->cfa_loss_vinit_severity = CMO_ZEROVECT;
  CFASSUM *work = copy(c, nullptr, src.cfa);
  EXPECT_EQ(work->cfa_loss_vinit_severity, CMO_ZEROVECT);
  copy(c, work, src.cfa);
  EXPECT_EQ(work->cfa_loss_vinit_severity, CMO_ZEROVECT);
  // The source now has initial severities of its own.
  src.cfa->cfa_loss_vinit_severity = vect(c, 3, 40.0);
  copy(c, work, src.cfa);
  ASSERT_NE(work->cfa_loss_vinit_severity, CMO_ZEROVECT);
  ASSERT_NE(work->cfa_loss_vinit_severity, src.cfa->cfa_loss_vinit_severity);
  EXPECT_EQ(work->cfa_loss_vinit_severity[3], 43);
  EXPECT_EQ(cZEROVECT[3], 0.0);
  cm_cfassum_free(c, &work);
}

/* ---- the top deal's saved copy ---- */

CMODDA severity_dda(double severity) {
  CMODDA dda{};
  dda.cmodda_ocmodda_info.ocmodda_type = CMODDA_LOSS_SEVERITY;
  dda.cmodda_ocmodda_info.ocmodda_param.ocmodda_param_dblval = severity;
  dda.cmodda_loss_vseverity[1] = severity;
  dda.cmodda_forb_recov_vfrac[1] = severity;
  return dda;
}

TEST(SavedAssumptions, DealsLossSeverityIsAppliedOverTheCallersRecord) {
  Deal d;
  CMO *c = d.c;
  CFASSUM &theirs = d.top.ocmo.ocmo_cfassum;
  double speeds[3] = {1, 2, 3};
  theirs.cfa_n_speeds = 2;
  theirs.cfa_vspeeds = speeds;
  theirs.cfa_loss_severity_method = 2;
  CMODDA lag{};
  lag.cmodda_ocmodda_info.ocmodda_type = CMODDA_RECOV_LAG;
  lag.cmodda_ocmodda_info.ocmodda_param.ocmodda_param_intval = 6;
  CMODDA sev = severity_dda(40);
  lag.cmodda_ocmodda_info.ocmodda_next = &sev.cmodda_ocmodda_info;
  c->cmo_dda_list = &lag;
  CFASSUM *saved = cm_update_cmo_ocmo_cfassump(c);
  EXPECT_EQ(c->cmo_ocmo_cfassump, saved);
  EXPECT_EQ(c->cmo_ocmo_cfassump_cmop, c);
  EXPECT_EQ(saved->cfa_vspeeds, speeds) << "shallow";
  EXPECT_EQ(saved->cfa_loss_recov_lag, 6);
  EXPECT_EQ(saved->cfa_loss_severity_method, 0);
  EXPECT_EQ(saved->cfa_loss_n_severity, 1);
  EXPECT_EQ(saved->cfa_loss_vseverity[1], 40);
  EXPECT_EQ(saved->cfa_forb_recov.cfaforb_recov_nfrac, 1);
  EXPECT_EQ(saved->cfa_loss_vinit_severity, CMO_ZEROVECT);
  // A deep copy shares the zero vector.
  CFASSUM *deep = copy(c, nullptr, saved);
  EXPECT_EQ(deep->cfa_loss_vinit_severity, CMO_ZEROVECT);
  EXPECT_NE(deep->cfa_loss_vseverity, saved->cfa_loss_vseverity);
  EXPECT_EQ(deep->cfa_loss_vseverity[1], 40);
  cm_cfassum_free(c, &deep);
  // Again for the same deal: the same contents; for a deal without its own
  // assumptions, the caller's record.
  CFASSUM first = *saved;
  EXPECT_EQ(cm_update_cmo_ocmo_cfassump(c), saved);
  EXPECT_EQ(memcmp(&first, saved, sizeof first), 0);
  c->cmo_dda_list = nullptr;
  cm_update_cmo_ocmo_cfassump(c);
  EXPECT_EQ(memcmp(&theirs, saved, sizeof theirs), 0);
}

/* ---- end to end: the pool speed path ---- */

struct CallerSpeeds {
  int n = 4;
  double *vect = nullptr;
};
CallerSpeeds caller;

void caller_speed_fcn(OCMO *ocmop, void *, int, int, int, double *) {
  ocmop->ocmo_cfassum.cfa_speed_type = 12;
  ocmop->ocmo_cfassum.cfa_n_speeds = caller.n;
  ocmop->ocmo_cfassum.cfa_vspeeds = caller.vect;
}

TEST(SavedAssumptions, PoolSpeedPathTakesNewSpeedsAndTheDealsSeverityFromTheRefreshedCopy) {
  pooltest::Family f;
  CMO *top = f.top;
  POOL_INFO pool{};
  pool.pi_ocmop = f.ocmo();
  OCMO *o = f.ocmo();
  o->ocmo_step = 3;
  o->ocmo_cfassum.cfa_speed_fcn = caller_speed_fcn;
  o->ocmo_cfassum.cfa_speed_type = 12;
  CMODDA sev = severity_dda(40);
  top->cmo_dda_list = &sev;
  top->cmo_dealtree_has_cmodda_info = 1;
  cm_update_cmo_ocmo_cfassump(top);
  double speeds[5] = {10, 11, 12, 13, 14};
  caller = CallerSpeeds{4, speeds};
  ASSERT_EQ(deal_trap(top, [&] { cmo_ipool_speed_fcn(o, f.mb(), 0, 1, &pool); }), 0) << f.msg();
  CFASSUM *saved = top->cmo_ocmo_cfassump;
  EXPECT_EQ(saved->cfa_n_speeds, 4);
  EXPECT_EQ(saved->cfa_vspeeds, speeds);
  EXPECT_EQ(saved->cfa_loss_n_severity, 1);
  EXPECT_EQ(saved->cfa_loss_vseverity[1], 40);
  EXPECT_EQ(f.mb()->mb_npreprates, 4);
  EXPECT_EQ(f.mb()->mb_vpreprates[4], 14);
  // Teardown frees the saved record alone: the speeds are the caller's, the
  // severity the deal's own assumption (the sanitizers watch both).
}

}  // namespace
