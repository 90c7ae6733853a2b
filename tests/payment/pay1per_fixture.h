// The PT100 pass-through loaded, its collateral run whole at 100 PSA and
// the clock on its first payment period with a result store, as the run's
// set-up leaves them: a deal whose periods pay.
#pragma once

#include <cstring>
#include <string>

#include "../parser/load_fixture.h"
#include "deal/cmoiface.h"
#include "engine/cmoccf.h"
#include "engine/mbs.h"
#include "payment/cmopaytr.h"
#include "payment/cmopayrun.h"

namespace pay1pertest {

inline constexpr int kPsa = 13;  // PSA in the deal's speed units

// The current scenario's result store: every field of every tranche.
inline void make_store(CMO *c, int ncoups) {
  auto *v = (SCEN_DSKIO **)orvelsys_sizemalloc_exact(sizeof(SCEN_DSKIO *), &c->cmo_orvelsys, nullptr);
  v[0] = (SCEN_DSKIO *)orvelsys_sizemalloc_exact(sizeof(SCEN_DSKIO), &c->cmo_orvelsys, nullptr);
  c->cmo_v_scen_dskiop = v;
  c->cmo_n_scen_dskiop = 1;
  c->cmo_dskio_ith_scenario = 0;
  auto *f = (DSKIOFMT *)orvelsys_sizemalloc_exact(sizeof(DSKIOFMT), &c->cmo_orvelsys, nullptr);
  f->dskiofmt_n_segments = 1;
  f->dskiofmt_v_seg_sizes[0] = SCEN_N_DSKIOT * 8;
  f->dskiofmt_ntranches = c->cmo_ntranches + 1;
  f->dskiofmt_ncoups = ncoups;
  cm_calc_dskiofmt(c, f);
  f->dskiofmt_vmemstores =
      (double *)orvelsys_sizemalloc_exact(f->dskiofmt_scen_ndbl * (int64_t)sizeof(double), &c->cmo_orvelsys, nullptr);
  v[0]->scen_dskiofmt_list = f;
  for (char &used : v[0]->scen_dskioflds_used)
    used = 1;
}

// PT100 loaded, its collateral run whole at 100 PSA, the clock on its first
// period and a result store, as the run's set-up leaves them.
struct Pt100Run {
  loadtest::LoadDeal d{0, "PT100", 20240115};
  CMO *c = nullptr;
  TRANCHE *A = nullptr;
  double speeds[2] = {0, 100};
  // edit_from, when given, is replaced by edit_to in the deal file.
  explicit Pt100Run(const std::string &edit_from = "", const std::string &edit_to = "") {
    std::string cdi = loadtest::pt100_fixture("pt100.cdi");
    if (!edit_from.empty()) {
      const size_t at = cdi.find(edit_from);
      EXPECT_NE(at, std::string::npos) << edit_from;
      if (at != std::string::npos)
        cdi.replace(at, edit_from.size(), edit_to);
    }
    d.write("pt100.cdi", cdi);
    EXPECT_EQ(cm_deal_drive(d.c), 0) << d.msg();
    c = d.c;
    cmo_ispeeds(c, kPsa, 1, speeds, nullptr);
    EXPECT_EQ(trap([&] {
                cmo_setup_collat_cf(c, 1);
                cmo_collat_cf(c, nullptr, 1);
              }),
              0)
        << msg();
    for (A = c->cmo_tranches; A && strcmp(A->t_name, "A"); A = A->t_next) {
    }
    EXPECT_NE(A, nullptr);
    c->cmo_lastper = c->cmo_startper + 356;
    for (int g = 0; g <= c->cmo_max_groupno; g++)
      if (CMO__GROUP *gp = c->cmo_vgroupp[g])
        gp->group_paid_down_collatper_for_tranches = 357;
    make_store(c, c->cmo_lastper + 2);
    c->cmo_pay_tranches_where = -1;
    A->t_paid_down_curper = 1200;
    c->cmo_curper = c->cmo_startper;
    c->cmo_cur_paydate = cm_curper_to_deal_paydate(c, c->cmo_curper);
  }
  template <class F>
  int trap(F &&body) {
    return d.trap(body);
  }
  std::string msg() const { return d.msg(); }
  DSKIO_FIELDS record(int per) {
    DSKIO_FIELDS r{};
    cm_read_tranche_extended_dskiofldsp(c, A->t_trancheno, per, 1.0, 0, &r);
    return r;
  }
  // One period and the clock on; the period's result.
  int pay() {
    int r = -1;
    EXPECT_EQ(trap([&] { r = cm_pay_1_period(c); }), 0) << msg();
    return r;
  }
};

}  // namespace pay1pertest
