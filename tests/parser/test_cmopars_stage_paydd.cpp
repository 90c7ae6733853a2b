// Pay-day index sub-names of a block at a date: the pay day of the stage in
// force, or the deal's for a block paying at pay-rule dates; the block's
// current stage is put back, also when it had none.
#include <string>

#include "../deal/deal_fixture.h"

using namespace dealtest;

namespace {

TEST(PayDaySubname, StageInForceAndTheStageAfterwards) {
  struct Case {
    const char *what;
    long date;
    bool payrule_dates;
    bool had_stage;
    const char *expect;
  } cases[] = {
      {"deal-file stage", 20240215, false, true, "18CD"},
      {"later stage", 20240315, false, true, "5CD"},
      {"no current stage before the call", 20240315, false, false, "5CD"},
      {"paying at the pay-rule dates", 20240315, true, true, "25CD"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Deal d;
    d.c->cmo_curper_anchor_date = 20240125;
    d.c->cmo_deal_paydd = 25;
    d.c->cmo_deal_clock_info.dci_pay_dd = 25;
    auto *b = mk<PAYBLOCK>(d.c);
    b->pb_blockno = d.c->cmo_nblocks = 1;
    d.c->cmo_blocks = b;
    b->pb_pay_at_payrule_dates = k.payrule_dates;
    b->pb_cdi_stages.pbs_paydd = 18;
    auto *later = mk<PAYBLOCK_STAGE>(d.c);
    later->pbs_stage_start_date = 20240301;
    later->pbs_paydd = 5;
    later->pbs_prev = &b->pb_cdi_stages;
    b->pb_cdi_stages.pbs_next = later;
    if (k.had_stage)
      cm_init_current_stagep(d.c, b);
    PAYBLOCK_STAGE *before = b->pb_cur_stagep;
    std::string got;
    ASSERT_EQ(deal_trap(d.c, [&] { got = cmo_get_indexsubname_pmt_cd(d.c, b, k.date); }), 0) << d.top.msg();
    EXPECT_EQ(got, k.expect);
    EXPECT_EQ(b->pb_cur_stagep, before);
  }
}

}  // namespace
