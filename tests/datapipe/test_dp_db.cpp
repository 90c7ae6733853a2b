// "*DB" data sources: recognition of the name, refusal through the empty
// driver table, and the password kept out of messages and DATAFN.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "datapipe/datapipe.h"
#include "dp_test_util.h"

using namespace dptest;

namespace {

/* A record file of data mode 3 over the name: no data is opened, so the
   connection record can be looked at. */
DATAPIPE *format_only(const std::string &data_name, TempDir &dir, Msgs *msgs) {
  static const char *lines[] = {"=FORMAT", "SNAME LENGTH REPTYPE", "A     4      CHAR", "=END", nullptr};
  (void)dir;
  return dp_open_datapipe(data_name.c_str(), 3, lines, 2, collect, msgs);
}

std::string fields(const DBCONN *c) {
  auto t = [](const char *s) { return std::string(s ? s : "(null)"); };
  return std::to_string(c->dbconn_dbtype) + "|" + t(c->dbconn_dbtype_str) + "|" + t(c->dbconn_server) + "|" +
         t(c->dbconn_username) + "|" + t(c->dbconn_password) + "|" + t(c->dbconn_dbname) + "|" + t(c->dbconn_table) +
         "|" + t(c->dbconn_select);
}

}  // namespace

TEST(DpDb, DataNamesOfDatabaseSources) {
  struct Case {
    std::string name;
    const char *conn;  // nullptr: an ordinary file name
  };
  const Case cases[] = {
      {"*DB/mysql/host/usr/pw/db/tab/where id > 3", "1|MYSQL|host|usr|pw|db|tab|where id > 3"},
      {"*DB/ACCESS/c:\\data.mdb/tab", "2|ACCESS||||c:\\data.mdb|tab|"},
      {"*db\\MYSQL51\\h\\\\\\d", "3|MYSQL51|h|||d||"},
      {"*DB", "-1|||||||"},
      {"*DB/ORACLE/h", "-1|ORACLE|h|||||"},
      {"*DBX/MYSQL/h", nullptr},
      {"*DATA", nullptr},
      {"plain.dat", nullptr},
  };
  TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Msgs msgs;
    DATAPIPE *dpp = format_only(c.name, dir, &msgs);
    ASSERT_NE(dpp, nullptr) << msgs.all();
    if (c.conn) {
      ASSERT_NE(dpp->datapipe_db_connector, nullptr);
      EXPECT_EQ(fields(dpp->datapipe_db_connector), c.conn);
    } else {
      EXPECT_EQ(dpp->datapipe_db_connector, nullptr);
      EXPECT_EQ(std::string(dpp->datapipe_data_fn), c.name);
    }
    dp_close_datapipe(&dpp);
  }
}

TEST(DpDb, SourcesAreRefusedThroughTheDriverTable) {
  TempDir dir;
  const std::string fmt = dir.write("f.fmt", "=FORMAT\nSNAME LENGTH REPTYPE\nA     4      CHAR\n=END\n");
  struct Case {
    std::string name;
    int data_mode, fmt_mode;
    std::string type;
  };
  const Case cases[] = {
      {"*DB/MYSQL/h/u/pw/db/t", 0, 0, "MYSQL"},
      {"*DB/MYSQL/h/u/pw/db/t", 1, 0, "MYSQL"},
      {"*DB/MYSQL/h/u/pw/db/t", 0, 1, "MYSQL"},
      {"*DB/NULL/h/u/pw/db/t", 2, 0, "NULL"},
      {"*DB", 0, 0, "NULL"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name + " mode " + std::to_string(c.data_mode) + "/" + std::to_string(c.fmt_mode));
    Msgs msgs;
    DATAPIPE *dpp = dp_open_datapipe(c.name.c_str(), c.data_mode, c.fmt_mode == 0 ? fmt.c_str() : nullptr, c.fmt_mode,
                                     collect, &msgs);
    EXPECT_EQ(dpp, nullptr);
    EXPECT_TRUE(msgs.has("ERROR: database type \"" + c.type + "\" not supported")) << msgs.all();
    dp_close_datapipe(&dpp);
  }
}

TEST(DpDb, PasswordStaysOutOfMessagesAndDatafn) {
  TempDir dir;
  const std::string secret = "S3cr3tPw";
  const std::string name = "*DB/MYSQL/host/usr/" + secret + "/db/tab";
  Msgs msgs;
  static const char *lines[] = {"=FORMAT", "SNAME LENGTH REPTYPE CALCEXPR", "A     4      CHAR    DATAFN", "=END",
                                nullptr};
  DATAPIPE *dpp = dp_open_datapipe(name.c_str(), 3, lines, 2, collect, &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  ASSERT_NE(dpp->datapipe_db_connector, nullptr);
  EXPECT_EQ(std::string(dpp->datapipe_db_connector->dbconn_password), secret);
  EXPECT_EQ(std::string(dpp->datapipe_data_fn), "*DB/MYSQL/host/usr/*****/db/tab");
  // DATAFN inside a formula.
  dp_complete_read_all_fields(dpp);
  ASSERT_NE(dpp->datapipe_v_dataval[0].dataval_value.strval, nullptr);
  EXPECT_EQ(std::string(dpp->datapipe_v_dataval[0].dataval_value.strval).find(secret), std::string::npos);
  // Messages naming the data.
  EXPECT_EQ(dp_read_datapipe(dpp), DP_ERRDIE);
  EXPECT_EQ(dp_write_datapipe(dpp), DP_ERRDIE);
  // The format written never holds it either.
  const std::string dumped = dir.file("d.fmt");
  EXPECT_EQ(dp_dump_format(dpp, dumped.c_str()), 0);
  dp_close_datapipe(&dpp);
  std::ifstream in(dumped);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("=DB_TYPE MYSQL"), std::string::npos) << text;
  EXPECT_EQ(text.find(secret), std::string::npos) << text;

  Msgs open_msgs;
  DATAPIPE *failed = dp_open_datapipe(name.c_str(), 0, nullptr, 1, collect, &open_msgs);
  EXPECT_EQ(failed, nullptr);
  msgs.v.insert(msgs.v.end(), open_msgs.v.begin(), open_msgs.v.end());
  ASSERT_GE(msgs.v.size(), 3u);
  for (const auto &m : msgs.v)
    EXPECT_EQ(m.find(secret), std::string::npos) << m;
}
