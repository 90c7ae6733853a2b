// A set-up top deal with hand-built tranches, blocks and a filled result
// store for the current scenario, as a run leaves them.
#ifndef OCMO_TESTS_DEAL_RESULT_STORE_FIXTURE_H
#define OCMO_TESTS_DEAL_RESULT_STORE_FIXTURE_H

#include <initializer_list>
#include <utility>

#include "deal_fixture.h"

namespace storetest {

using dealtest::mk;

/* Period p of the deal pays on the 25th of month p of 2024 (period 0: 20231225). */
constexpr long ANCHOR = 20240125;
constexpr int MAX_TRANCHES = 8;
constexpr int MAX_BLOCKS = 8;
constexpr int NCOUPS = 40;

struct StoreDeal {
  dealtest::Deal d;
  CMO *c = d.c;
  OCMO *o = &d.top.ocmo;
  SCEN_DSKIO *store = nullptr;

  StoreDeal() {
    c->cmo_assoc_ocmop = o;
    c->cmo_curper_anchor_date = ANCHOR;
    c->cmo_deal_paydd = 25;
    c->cmo_deal_clock_info.dci_pay_dd = 25;
    c->cmo_clock_period_months = 1;
    c->cmo_startper = 1;
    c->cmo_lastper = 30;
    c->cmo_real_bond_settle_date = c->cmo_start_real_bond_settle_date = 20240310;
    c->cmo_vtranches = mk<TRANCHE *>(c, MAX_TRANCHES + 1);
    c->cmo_vblocks = mk<PAYBLOCK *>(c, MAX_BLOCKS + 1);
    c->cmo_n_vblocks = MAX_BLOCKS + 1;
    c->cmo_pay_tranches_where = -1;
  }

  /* A monthly block paying on the 25th from period 1, 30/360 unless a day-count method is given. */
  PAYBLOCK *block(int no, int daycount_method = -1) {
    PAYBLOCK *b = mk<PAYBLOCK>(c);
    b->pb_blockno = no;
    b->pb_cdi_stages.pbs_paymos = 1;
    b->pb_cdi_stages.pbs_paydd = 25;
    b->pb_cdi_stages.pbs_firstpay = ANCHOR;
    b->pb_cdi_stages.pbs_firstpay_period = 1;
    b->pb_cdi_stages.pbs_paymos_anchor_per = 1;
    if (daycount_method >= 0) {
      DAYCOUNT *dc = mk<DAYCOUNT>(c);
      dc->dc_method = (signed char)daycount_method;
      b->pb_cdi_stages.pbs_intrate.ir_daycountp = dc;
    }
    b->pb_dated = 20231225;
    b->pb_settle_date = 20240310;
    cm_init_current_stagep(c, b);
    b->pb_next = c->cmo_blocks;
    c->cmo_blocks = b;
    c->cmo_vblocks[no] = b;
    if (no > c->cmo_nblocks)
      c->cmo_nblocks = no;
    return b;
  }

  /* A tranche of the given blocks, entitled from period 3 (settlement 20240310). */
  TRANCHE *tranche(int no, std::initializer_list<PAYBLOCK *> blocks = {}) {
    TRANCHE *t = mk<TRANCHE>(c);
    t->t_trancheno = no;
    t->t_entitled_per = 3;
    t->t_matur_princ = t->t_matur_int = 20;
    BLOCKPCT **tail = &t->t_binfop;
    for (PAYBLOCK *b : blocks) {
      BLOCKPCT *bp = mk<BLOCKPCT>(c);
      bp->bpct_blockno = b->pb_blockno;
      bp->bpct_princ = 1.0;
      *tail = bp;
      tail = &bp->bpct_next;
    }
    TRANCHE **end = &c->cmo_tranches;
    while (*end)
      end = &(*end)->t_next;
    *end = t;
    t->t_rnext = c->cmo_rtranches;  // the reverse list the parser makes
    c->cmo_rtranches = t;
    c->cmo_vtranches[no] = t;
    if (no > c->cmo_ntranches)
      c->cmo_ntranches = no;
    return t;
  }

  /* The store of scenario 0: one format keeping all 148 fields of every tranche. */
  SCEN_DSKIO *make_store() {
    c->cmo_v_scen_dskiop = mk<SCEN_DSKIO *>(c, 1);
    c->cmo_n_scen_dskiop = 1;
    store = mk<SCEN_DSKIO>(c);
    c->cmo_v_scen_dskiop[0] = store;
    DSKIOFMT *f = mk<DSKIOFMT>(c);
    f->dskiofmt_n_segments = 1;
    f->dskiofmt_v_seg_starts[0] = 0;
    f->dskiofmt_v_seg_sizes[0] = SCEN_N_DSKIOT * 8;
    f->dskiofmt_ntranches = MAX_TRANCHES + 1;
    f->dskiofmt_ncoups = NCOUPS;
    cm_calc_dskiofmt(c, f);
    f->dskiofmt_vmemstores = mk<double>(c, (int)f->dskiofmt_scen_ndbl);
    store->scen_dskiofmt_list = f;
    for (char &used : store->scen_dskioflds_used)
      used = 1;
    return store;
  }

  /* Stores the given fields of one tranche and period. */
  void put(int trno, int per, std::initializer_list<std::pair<int, double>> fields) {
    DSKIO_FIELDS rec{};
    cm_read_tranche_extended_dskiofldsp(c, trno, per, 1.0, 0, &rec);
    for (auto [k, v] : fields)
      rec.dskiofld_vector[k] = v;
    c->cmo_dskioflds = rec;
    cm_write_tranche(c, trno, per);
  }

  /* A per-period series of a stored field, owned by the store. */
  double *series(int field) {
    if (!store->scen_dskiot[field])
      store->scen_dskiot[field] = mk<double>(c, NCOUPS + 21);
    return store->scen_dskiot[field];
  }
};

}  // namespace storetest

#endif
