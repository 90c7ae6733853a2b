// The IDX index-history file: control lines, header columns and subnames,
// values and their markers, the cache shared by the deals of an
// environment, and the checks after the rows.
#include <gmock/gmock.h>

#include <ctime>
#include <string>
#include <vector>

#include "parser/cmodefine.h"
#include "read_fixture.h"

using dealtest::mk;
using dealtest::text;
using readtest::TempDir;
using readtest::write_file;
using testing::HasSubstr;

namespace {

enum { LIBOR_1MO = 0, LIBOR_3MO = 1, CMT_1YR = 5, CMT_10YR = 8 };

// Errors the deal's error handling lets pass, in order.
struct Passed {
  std::vector<std::string> msgs;
  void attach(CMO *c) {
    c->cmo_trap_errdie_fcn = [](CMO *, void *userp, int level, const char *msg) {
      if (level == 0)
        return 0;  // fatal errors stop the read
      static_cast<std::vector<std::string> *>(userp)->push_back(msg);
      return 1;
    };
    c->cmo_trap_errdie_userp = &msgs;
  }
  bool any(const std::string &part) const {
    for (const auto &m : msgs)
      if (m.find(part) != std::string::npos)
        return true;
    return false;
  }
};

// A subname history of index no, referenced by the deal.
CMIHIST *use_subname(CMO *c, int no, const char *subname, int by_flag = 2) {
  CMINDEX *cmi = c->cmo_vindex_info[no];
  cmi->cmi_referenced = 1;
  cmi->cmi_need_idx = 1;
  cmi->cmi_referenced_by_flag |= by_flag;
  auto *h = mk<CMIHIST>(c);
  snprintf(h->cmih_subname, sizeof h->cmih_subname, "%s", subname);
  h->cmih_referenced_by_flag = by_flag;
  h->cmih_init_index = -1007;
  CMIHIST **link = &cmi->cmi_cmihistp;
  while (*link)
    link = &(*link)->cmih_next;
  *link = h;
  return h;
}

std::vector<double> history(const CMIHIST *h, int n) {
  std::vector<double> v;
  for (int i = 0; i < n && i < h->cmih_max_nindexhist; i++)
    v.push_back(h->cmih_vindexhist[i]);
  return v;
}

struct IdxDeal {
  TempDir dir;
  TopDeal top;
  CMO *c = nullptr;
  Passed passed;
  IdxDeal() {
    const std::string dirs = dir.path + "/ " + dir.path + "/";
    EXPECT_EQ(top.setup(dirs.c_str(), "PT100"), 0) << top.msg();
    c = top.cmop;
    c->cmo_latest_cdu_date = c->cmo_base_cdu_date = 20000301;
    passed.attach(c);
    cm_get_cur_cmoerrp(c)->cmoerr_pars_hide_errmsgs = 1;
  }
  ~IdxDeal() { c->cmo_trap_errdie_fcn = nullptr; }
  void file(const std::string &body, const char *name = "por.idx") { write_file(dir.file(name), body); }
  // Reads the IDX file; "" or the message that stopped it.
  std::string read(CMO *deal = nullptr, int mode = 0) {
    CMO *d = deal ? deal : c;
    const int code = deal_trap(d, [&] { cm_pars_idx_file(d, mode); });
    return code ? std::string(d->cmo_cmoerrp->cmoerr_errbuff) : std::string();
  }
  void level(int n) { cm_get_cur_cmoerrp(c)->cmoerr_error_checking_level = n; }
};

const char *kTwoIndices =
    "! monthly index values\n"
    "DATE      LIBOR_1MO LIBOR_1MO CMT_1YR\n"
    "SUBNAME   A1        B1        NONAME\n"
    "SUBTYPE   X         X         X\n"
    "20000101  NA        5.0       0\n"
    "20000201  6.0                 4.0\n"
    "20000301  6.1       5.1       4.1\n"
    "20000401  6.2       5.2       4.2\n"
    "20000501            5.3       4.3\n"
    "20000601            5.4       4.4\n"
    "20000701            5.5       4.5\n";

TEST(IdxFile, SubnamesMarkersAndMonthsShortOfTheFile) {
  IdxDeal x;
  x.level(12);
  x.file(kTwoIndices);
  CMIHIST *a1 = use_subname(x.c, LIBOR_1MO, "A1");
  CMIHIST *b1 = use_subname(x.c, LIBOR_1MO, "B1");
  CMIHIST *cmt = use_subname(x.c, CMT_1YR, "NONAME");
  ASSERT_EQ(x.read(), "");
  EXPECT_THAT(x.passed.msgs, testing::IsEmpty());
  EXPECT_EQ(history(a1, 7), (std::vector<double>{0, 6.0, 6.1, 6.2, -1007, -1007, -1007}));
  EXPECT_EQ(history(b1, 7), (std::vector<double>{5.0, -1007, 5.1, 5.2, 5.3, 5.4, 5.5}));
  EXPECT_EQ(history(cmt, 7), (std::vector<double>{1e-20, 4.0, 4.1, 4.2, 4.3, 4.4, 4.5}));
  EXPECT_EQ(a1->cmih_idx_offset, 0);
  EXPECT_EQ(b1->cmih_idx_offset, 1);
  EXPECT_EQ(cmt->cmih_idx_offset, 2);
  EXPECT_EQ(b1->cmih_idx_ith_start, 2);
  EXPECT_EQ(a1->cmih_idx_enddate, 20000401);
  EXPECT_EQ(b1->cmih_idx_enddate, 20000701);
  EXPECT_EQ(x.c->cmo_idx_startdate, 20000101);
  EXPECT_EQ(x.c->cmo_idx_enddate, 20000401);
  EXPECT_EQ(x.c->cmo_idx_has_extra_mo_info, 3);
  EXPECT_EQ(x.c->cmo_index_reset_status, 2);
  EXPECT_EQ(x.c->cmo_deal_or_child_have_idx_info, 1);
  ASSERT_NE(x.c->cmo_pars_idx_fn, nullptr);
  EXPECT_EQ(std::string(x.c->cmo_pars_idx_fn), x.dir.file("POR.IDX"));
  // The deal's parse position is back as it was.
  EXPECT_EQ(x.c->cmo_parsing_what, 0);
  EXPECT_EQ(x.c->cmo_pars_fn, nullptr);
}

TEST(IdxFile, ReadFromDiskOnceForTheDealsOfAnEnvironment) {
  IdxDeal x;
  x.file(kTwoIndices);
  use_subname(x.c, LIBOR_1MO, "B1");
  ASSERT_EQ(x.read(), "");
  XENV *cache = x.c->cmo_cmoenvp->cmoenv_xenvp;
  ASSERT_EQ(cache->xenv_n_idx_files, 1);
  const IDXFILE *entry = cache->xenv_v_idx_files[0];
  EXPECT_EQ(entry->idxfile_n_lines, 10);
  EXPECT_EQ(entry->idxfile_skipped_lines, 2);
  EXPECT_EQ(entry->idxfile_rec_length, (int)strlen("DATE      LIBOR_1MO LIBOR_1MO CMT_1YR") + 10);
  EXPECT_STREQ(entry->idxfile_name, "POR");

  // A second deal of the environment reads the lines kept, not the disk.
  x.file("not an index file at all\n");
  CMO *kid = make_child(x.c, "KID");
  kid->cmo_prefix_cduname = text(kid, x.c->cmo_prefix_cduname);
  kid->cmo_latest_cdu_date = kid->cmo_base_cdu_date = 20000301;
  CMIHIST *b1 = use_subname(kid, LIBOR_1MO, "B1");
  ASSERT_EQ(x.read(kid), "");
  EXPECT_EQ(cache->xenv_n_idx_files, 1);
  EXPECT_EQ(cache->xenv_v_idx_files[0], entry);
  EXPECT_EQ(history(b1, 7), (std::vector<double>{5.0, -1007, 5.1, 5.2, 5.3, 5.4, 5.5}));
  EXPECT_EQ(kid->cmo_idx_has_extra_mo_info, 0);
  // Once looked for, a deal does not read again.
  b1->cmih_vindexhist[2] = 9;
  ASSERT_EQ(x.read(kid), "");
  EXPECT_EQ(b1->cmih_vindexhist[2], 9);
}

TEST(IdxFile, CommentAndControlLinesBeforeTheHeader) {
  const std::string rows = "DATE      LIBOR_1MO\n20000101  5.0\n20000201  5.1\n";
  struct Case {
    std::string head;
    int level;
    int skipped;
    unsigned long ctrlno;
    bool line2_error;
  } cases[] = {
      {"", 12, 1, 0, false},
      {"! values of 2000\n", 12, 2, 0, false},
      {"! values\n! FileCtrlno: 4711 Seqno: 3 Created:x 20000101 Last Modified: 20000102\n! more\n", 12, 4, 4711,
       false},
      {"! values\n! not a control record\n", 12, 3, 0, true},
      {"! values\n! not a control record\n", 11, 3, 0, false},
  };
  for (const Case &k : cases) {
    IdxDeal x;
    x.level(k.level);
    x.file(k.head + rows);
    use_subname(x.c, LIBOR_1MO, "NONAME");
    ASSERT_EQ(x.read(), "") << k.head;
    const IDXFILE *entry = x.c->cmo_cmoenvp->cmoenv_xenvp->xenv_v_idx_files[0];
    EXPECT_EQ(entry->idxfile_skipped_lines, k.skipped) << k.head;
    EXPECT_EQ(entry->idxfile_ctrchk.ctrchk_ctrlno, k.ctrlno) << k.head;
    EXPECT_EQ(x.passed.any("line #2 must be a FileCtrlno record"), k.line2_error) << k.head;
  }
}

TEST(IdxFile, HeaderWithMoreNamesThanItsLengthAllowsTenCharactersEach) {
  // 15 columns in a header of 43 characters: room for 5 by its length.
  IdxDeal x;
  x.file("DATE A B C D E F G H I J K L M N LIBOR_1MO\n"
         "20000101                           5.0\n"
         "20000201                           5.1\n");
  CMIHIST *h = use_subname(x.c, LIBOR_1MO, "NONAME");
  ASSERT_EQ(x.read(), "");
  EXPECT_EQ(h->cmih_idx_offset, 14);
  EXPECT_EQ(history(h, 2), (std::vector<double>{5.0, 5.1}));
}

TEST(IdxFile, FileStartingAfterTodayHasRoomForItsRows) {
  // Today is 15 June 2000; the file starts a year later.
  struct tm t {};
  t.tm_year = 100, t.tm_mon = 5, t.tm_mday = 15, t.tm_hour = 12;
  const time_t pinned = mktime(&t);
  orvelsys_clock_set(&pinned);
  IdxDeal x;
  x.c->cmo_latest_cdu_date = x.c->cmo_base_cdu_date = 20010601;
  std::string body = "DATE      LIBOR_1MO\n";
  for (int m = 6; m <= 12; m++)
    body += "2001" + std::string(m < 10 ? "0" : "") + std::to_string(m) + "01  " + std::to_string(m) + ".0\n";
  x.file(body);
  CMIHIST *h = use_subname(x.c, LIBOR_1MO, "NONAME");
  const std::string stop = x.read();
  orvelsys_clock_set(nullptr);
  ASSERT_EQ(stop, "");
  EXPECT_GE(h->cmih_max_nindexhist, 7);
  EXPECT_EQ(history(h, 7), (std::vector<double>{6, 7, 8, 9, 10, 11, 12}));
}

TEST(IdxFile, RememberedHeaderNamePassesTheSameTests) {
  IdxDeal x;
  int ext = -1;
  ASSERT_EQ(deal_trap(x.c, [&] { ext = cm_add_new_extended_index(x.c, "EXT_RATE", "Ext rate", nullptr); }),
            0);
  ASSERT_GT(ext, 25);
  x.file("DATE      EXT_RATE\n20000101  3.0\n20000201  3.1\n");
  x.c->cmo_accept_extended_index_list = 1;
  CMIHIST *first = use_subname(x.c, ext, "NONAME");
  ASSERT_EQ(x.read(), "");
  EXPECT_EQ(first->cmih_idx_offset, 0);
  EXPECT_EQ(history(first, 2), (std::vector<double>{3.0, 3.1}));
  EXPECT_STREQ(x.c->cmo_cmoenvp->cmoenv_index_name_cache, "EXT_RATE");

  // A deal that does not take extended indices ignores the column, also
  // when the environment remembers the name.
  CMO *kid = make_child(x.c, "KID");
  kid->cmo_prefix_cduname = text(kid, x.c->cmo_prefix_cduname);
  kid->cmo_latest_cdu_date = kid->cmo_base_cdu_date = 20000301;
  kid->cmo_accept_extended_index_list = 0;
  CMIHIST *second = use_subname(kid, ext, "NONAME");
  ASSERT_EQ(x.read(kid), "");
  EXPECT_EQ(second->cmih_idx_offset, -999);
  EXPECT_EQ(second->cmih_vindexhist, nullptr);
}

TEST(IdxFile, ValuesByPositionDatesOutOfOrderAndEmptyColumns) {
  {
    IdxDeal x;
    x.level(1);
    x.file("DATE      LIBOR_1MO\n19900101  5.0\n19900215  5.1\n19900401  5.2\n");
    x.c->cmo_latest_cdu_date = x.c->cmo_base_cdu_date = 19900101;
    CMIHIST *h = use_subname(x.c, LIBOR_1MO, "NONAME");
    ASSERT_EQ(x.read(), "");
    EXPECT_THAT(x.passed.msgs, testing::ElementsAre("IDX file dates out of order"));
    EXPECT_EQ(history(h, 3), (std::vector<double>{5.0, 5.1, 5.2}));
  }
  {
    // A value written left of its column loses its first character.
    IdxDeal x;
    x.file("DATE      LIBOR_1MO\n20000101 15.0\n20000201  5.1\n");
    CMIHIST *h = use_subname(x.c, LIBOR_1MO, "NONAME");
    ASSERT_EQ(x.read(), "");
    EXPECT_EQ(history(h, 2), (std::vector<double>{5.0, 5.1}));
  }
  {
    IdxDeal x;
    x.level(1);
    x.file("DATE      LIBOR_1MO\n20000101  5.0\n");
    use_subname(x.c, LIBOR_1MO, "NONAME");
    ASSERT_EQ(x.read(), "");
    EXPECT_TRUE(x.passed.any("Empty column for LIBOR_1MO(\"NONAME\")")) << testing::PrintToString(x.passed.msgs);
  }
}

TEST(IdxFile, SubnameWithoutItsColumnReadsTheFirstOne) {
  for (const char *sub : {"B1", "NONAME", "LOOKBK12"}) {
    IdxDeal x;
    x.level(10);
    x.file("DATE      LIBOR_1MO LIBOR_1MO\nSUBNAME   A1        C1\nSUBTYPE   X         X\n"
           "20000101  5.0       7.0\n20000201  5.1       7.1\n");
    use_subname(x.c, LIBOR_1MO, "A1");
    CMIHIST *h = use_subname(x.c, LIBOR_1MO, sub);
    ASSERT_EQ(x.read(), "") << sub;
    EXPECT_EQ(history(h, 2), (std::vector<double>{5.0, 5.1})) << sub;
    EXPECT_THAT(x.c->cmo_vindex_info[LIBOR_1MO]->cmi_warn_cmihist,
                testing::StrEq(std::string(" For index LIBOR_1MO, ") + sub + " column in IDX file is missing. 1st column used"));
    EXPECT_EQ(x.passed.any("subname LIBOR_1MO(\"B1\") not found in IDX file"), std::string(sub) == "B1") << sub;
  }
}

TEST(IdxFile, LastValueStepAndNeededMonths) {
  for (auto [last, raised] : {std::pair{"10.0", false}, {"10.01", true}}) {
    IdxDeal x;
    x.level(1);
    x.file(std::string("DATE      LIBOR_1MO\n20000101  5.0\n20000201  5.0\n20000301  ") + last + "\n");
    use_subname(x.c, LIBOR_1MO, "NONAME");
    ASSERT_EQ(x.read(), "");
    EXPECT_EQ(x.passed.any("inconsistent last value"), raised) << last;
  }
  IdxDeal x;
  x.level(1);
  x.c->cmo_latest_cdu_date = x.c->cmo_base_cdu_date = 20000101;
  x.file("DATE      LIBOR_1MO\n20000101  5.0\n20000201  NA\n20000301  5.1\n");
  use_subname(x.c, LIBOR_1MO, "NONAME");
  ASSERT_EQ(x.read(), "");
  EXPECT_TRUE(x.passed.any("need LIBOR_1MO(\"NONAME\") for 20000201 in deal PT100. IDX data is not filled"))
      << testing::PrintToString(x.passed.msgs);
}

TEST(IdxFile, MissingFile) {
  {
    // No index needs history: quiet, and not looked for again.
    IdxDeal x;
    ASSERT_EQ(x.read(), "");
    ASSERT_NE(x.c->cmo_pars_idx_fn, nullptr);
    x.file("DATE      LIBOR_1MO\n20000101  5.0\n");
    CMIHIST *h = use_subname(x.c, LIBOR_1MO, "NONAME");
    ASSERT_EQ(x.read(), "");
    EXPECT_EQ(h->cmih_vindexhist, nullptr);
  }
  {
    IdxDeal x;
    use_subname(x.c, LIBOR_1MO, "NONAME");
    EXPECT_THAT(x.read(), HasSubstr("Can't find index rates reset file " + x.dir.file("POR.IDX") + "."));
  }
}

TEST(IdxFile, FileNamesStayInTheDealDirectories) {
  IdxDeal x;
  use_subname(x.c, LIBOR_1MO, "NONAME");
  for (const char *name : {"../POR", "/etc/POR", "A\\B"}) {
    x.c->cmo_idx_filename = text(x.c, name);
    EXPECT_THAT(x.read(), HasSubstr("is not a file name without directory")) << name;
    EXPECT_EQ(x.c->cmo_pars_idx_fn, nullptr);
    orvelsys_free(x.c->cmo_idx_filename, 0, &x.c->cmo_orvelsys, nullptr);
    x.c->cmo_idx_filename = nullptr;
  }
}

TEST(IdxFile, ErrorInTheFileLeavesNoCacheEntry) {
  IdxDeal x;
  x.file("DATE      LIBOR_1MO\n20000101  5.0\nBADDATE   5.1\n");
  use_subname(x.c, LIBOR_1MO, "NONAME");
  EXPECT_NE(x.read(), "");
  XENV *cache = x.c->cmo_cmoenvp->cmoenv_xenvp;
  for (int i = 0; i < cache->xenv_n_idx_files; i++)
    EXPECT_EQ(cache->xenv_v_idx_files[i], nullptr);
  EXPECT_EQ(x.c->cmo_parsing_what, 0);
  EXPECT_EQ(x.c->cmo_pars_fn, nullptr);
}

}  // namespace
