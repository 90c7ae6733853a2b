// First look at reading a small file.
#include "dp_test_util.h"

using namespace dptest;

TEST(DpRead, PipeFileWithHeaderInMemory) {
  Msgs msgs;
  std::string text = pipe_format({{"NAME", "CHAR", "", ""}, {"BAL", "FLOAT", "2", ""}, {"DT", "YYYYMMDD", "", ""}});
  text += "abc|1.5|20240101\nxyz|NA|\n";
  DATAPIPE *dpp = open_mem(text, &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  int rc = 0;
  auto rows = read_all(dpp, {"NAME", "BAL", "DT"}, &rc);
  EXPECT_EQ(rc, DP_END_OF_FILE) << msgs.all();
  ASSERT_EQ(rows.size(), 2u) << msgs.all();
  EXPECT_EQ(rows[0], "abc,1.5,20240101");
  EXPECT_EQ(rows[1], "xyz,NA,NA");
  dp_close_datapipe(&dpp);
  EXPECT_EQ(dpp, nullptr);
}
