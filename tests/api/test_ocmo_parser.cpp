// Files of the public token parser: slots taken and given back, a full
// table, a missing file, and the table released by a negative number.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "api_fixture.h"

namespace {

struct ParserFile {
  std::string path;
  ParserFile() {
    char name[64];
    snprintf(name, sizeof name, "/tmp/ocmo_parser_%ld.txt", (long)getpid());
    path = name;
    FILE *fp = fopen(path.c_str(), "wb");
    fputs("! TRANCHE \"A\"\n", fp);
    fclose(fp);
  }
  ~ParserFile() { unlink(path.c_str()); }
};

TEST(TokenParserFiles, SlotsFillUpAndAreGivenBack) {
  ApiDeal d;
  ParserFile f;
  for (int i = 0; i < 10; i++)
    EXPECT_EQ(ocmo_parser_open(d.ocmop, f.path.data(), 200, nullptr), i);
  EXPECT_EQ(ocmo_parser_open(d.ocmop, f.path.data(), 200, nullptr), -1);
  EXPECT_EQ(ocmo_parser_close(d.ocmop, 3), 0);
  EXPECT_EQ(d.cmop->cmo_pfilep[3].pf_in_use, 0);
  EXPECT_EQ(ocmo_parser_open(d.ocmop, f.path.data(), 200, nullptr), 3);
  EXPECT_EQ(ocmo_parser_close(d.ocmop, -1), 0);
  EXPECT_EQ(d.cmop->cmo_pfilep, nullptr);
  EXPECT_EQ(ocmo_parser_open(d.ocmop, f.path.data(), 200, nullptr), 0);
  // The rest goes with the interface record.
}

TEST(TokenParserFiles, MissingFilesAndNamelessSlots) {
  ApiDeal d;
  char missing[] = "/tmp/ocmo_parser_no_such_file.txt";
  EXPECT_EQ(ocmo_parser_open(d.ocmop, missing, 200, nullptr), -2);
  EXPECT_EQ(d.cmop->cmo_pfilep[0].pf_in_use, 0);
  EXPECT_EQ(ocmo_parser_open(d.ocmop, nullptr, 200, nullptr), 0);
  const PFILE &pf = d.cmop->cmo_pfilep[0];
  EXPECT_EQ(pf.pf_in_use, 1);
  EXPECT_EQ(pf.pf_rdrec_size, 200);
  EXPECT_EQ(pf.pf_do_upcase, 1);
  EXPECT_EQ(pf.pf_hide_errmsgs, 0);
  EXPECT_EQ(pf.pf_qbuff_curpos, 65536);
  EXPECT_EQ(ocmo_parser_close(d.ocmop, 0), 0);
}

}  // namespace
