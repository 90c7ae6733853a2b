// Item names and their long-name keys, deal items found by name, and the
// names of blocks and other entities in messages.
#include <cstring>
#include <string>

#include "lex_fixture.h"

using lextest::Lex;
using namespace dealtest;

namespace {

std::string key_of(const char *field) { return field[0] == '@' ? std::string(field) : std::string(); }

TEST(LongNameKeys, TheKeyIsTheCheckValueInFiveBitGroups) {
  // CRC-32/BZIP2 of "123456789" is the published check value FC891918.
  EXPECT_EQ(cryp_getcrc("123456789", 9), 0xFC891918UL);
  char text[8];
  cm_crc_text7(0xFC891918UL, text);
  EXPECT_STREQ(text, "O86I8U3");
  cm_crc_text7(0, text);
  EXPECT_STREQ(text, "0000000");
  cm_crc_text7(0xFFFFFFFFUL, text);
  EXPECT_STREQ(text, "VVVVVV3");

  Deal d;
  char field[21] = "";
  ASSERT_EQ(cm_embed_longname_in_shortname2(d.c, 0, field, 20, "123456789", 9, 1), 0);
  EXPECT_STREQ(field, "@O86I8U3");
  EXPECT_STREQ(cm_longname(field), "123456789");
  cmo_free_embed_longname(d.c, field);
  EXPECT_EQ(cm_longname(field), field);

  // Method 2 keeps the user's short name: 9 characters fit a 20-character
  // field, 10 do not and leave it as it was.
  char user[21] = "SHORTNAME";
  ASSERT_EQ(cm_embed_longname_in_shortname2(d.c, 2, user, 20, "A_VERY_LONG_NAME_OF_THE_USER", 28, 2), 0);
  EXPECT_STREQ(user, "@SHORTNAME");
  EXPECT_EQ(cm_longname(user), user);  // mode 2 keeps no long name
  char user10[21] = "SHORTNAME1";
  EXPECT_EQ(cm_embed_longname_in_shortname2(d.c, 2, user10, 20, "LONG", 4, 1), 1);
  EXPECT_STREQ(user10, "SHORTNAME1");

  // Method 1: the modifier, then the check value of both.
  char mod[21] = "ab";
  ASSERT_EQ(cm_embed_longname_in_shortname2(d.c, 1, mod, 20, "123456789", 9, 2), 0);
  char expect[8];
  cm_crc_text7(0xFC891918UL ^ cryp_getcrc("ab", 2), expect);
  EXPECT_EQ(std::string(mod), std::string("@AB") + expect);
}

TEST(ItemNames, PlainQuotedLongAndRefused) {
  struct Case {
    const char *text;
    int accept;
    const char *field; /* nullptr: a key */
    const char *rest;
    const char *error; /* nullptr: none */
  } cases[] = {
      {" A1(2)", 0, "A1", "(2)", nullptr},
      {"\"A1\" X", 0, "A1", " X", nullptr},
      {"A1!C", 0, "A1", "!C", nullptr},
      {"ABCDEFGHIJKLMNOPQRST", 0, "ABCDEFGHIJKLMNOPQRST", "", nullptr},
      {"ABCDEFGHIJKLMNOPQRSTU", 0, nullptr, "", "Tranche name, ABCDEFGHIJKLMNOPQRST, exceeds max length, 20"},
      {"ABCDEFGHIJKLMNOPQRSTU", 1, nullptr, "", nullptr},
      {"\"ABCDEFGHIJKLMNOPQRSTU\"", 2, nullptr, "", nullptr},
      {"  ", 1, "", "", "Tranche name missing"},
      {"\"\"", 1, "", "", "Tranche name missing"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.text);
    Lex x(k.text);
    char field[21];
    memset(field, 'x', sizeof field);
    const std::string stop = x.stops([&] { cm_pars_item_name(x.c, field, 20, k.accept, "Tranche"); });
    if (k.error) {
      EXPECT_EQ(stop.substr(0, strlen(k.error)), k.error);
      continue;
    }
    EXPECT_EQ(stop, "");
    EXPECT_EQ(x.rest(), k.rest);
    if (k.field) {
      EXPECT_STREQ(field, k.field);
    } else {
      EXPECT_EQ(strlen(field), 8u);
      EXPECT_EQ(field[0], '@');
      if (k.accept == 1) {
        EXPECT_STREQ(cm_longname(field), "ABCDEFGHIJKLMNOPQRSTU");
        cmo_free_embed_longname(x.c, field);
      } else {
        EXPECT_EQ(cm_longname(field), field);
      }
    }
  }
  // A plain name that starts with "@" is never read as a key, and its
  // field is not read past its end.
  for (const char *text : {"@A", "@ABCDEFGHIJKLMNOPQRS", "@ABCDEFGHIJ"}) {
    SCOPED_TRACE(text);
    Lex x(text);
    char field[21];
    memset(field, '@', sizeof field);
    cm_pars_item_name(x.c, field, 20, 1, "Tranche");
    EXPECT_EQ(cm_longname(field), field);
    cmo_free_embed_longname(x.c, field);
    EXPECT_STREQ(field, text);
  }
}

TEST(ItemNames, LoanIdentifiersQuotesAndCharacters) {
  Lex x("L(1)!2 X");
  char loan[21];
  cm_pars_item_name(x.c, loan, 20, 0, loan);
  EXPECT_STREQ(loan, "L(1)!2");
  EXPECT_EQ(x.rest(), " X");

  struct Case {
    const char *text;
    int level;
    const char *error; /* nullptr: none */
  } cases[] = {
      {"\"A B\"", 1, "Invalid character, ' ', in quoted name: A"},
      {"\"AB", 1, "\" expected after name (AB)"},
      {"AB\"", 1, "\" expected before name (AB)"},
      {"\"A B\"", 0, nullptr},
      {"A,B", 12, " incorrect character \",\" in Class name \"A,B\" "},
      {"A,B", 11, nullptr},
      {"A[1] X", 12, " incorrect character \"[\" in Class name \"A[1]\" "},
      {"A[1] PSEUDO SYMVAR", 12, nullptr},
      {"A&B*C+D-E.F/G#$%@_", 12, nullptr},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.text);
    x.set(k.text);
    x.c->cmo_deal_settle_date = 20240115;  // recent: names are checked from level 12
    x.checking_level(k.level);
    char name[21];
    const std::string stop = x.stops([&] { cm_pars_item_name(x.c, name, 20, 0, "Class"); });
    if (k.error) {
      EXPECT_EQ(stop.substr(0, strlen(k.error)), k.error);
    } else {
      EXPECT_EQ(stop, "");
    }
  }
  x.checking_level(12);
  x.c->cmo_deal_settle_date = 19970101;  // an old deal keeps its names
  x.set("A,B");
  char name[21];
  EXPECT_EQ(x.stops([&] { cm_pars_item_name(x.c, name, 20, 0, "Class"); }), "");
  x.checking_level(0);

  x.c->cmo_convert_special_char_in_trname = 1;
  x.set("A/B.C:D\\E,F");
  cm_pars_item_name(x.c, name, 20, 0, "Tranche");
  EXPECT_STREQ(name, "A_B_C_D_E_F");
  x.set("A/VERY/LONG/NAME/OF/A/TRANCHE");
  cm_pars_item_name(x.c, name, 20, 1, "Tranche");
  EXPECT_STREQ(cm_longname(name), "A_VERY_LONG_NAME_OF_A_TRANCHE");
  cmo_free_embed_longname(x.c, name);
}

TEST(ItemNames, RuleArgumentsOwnTheirLongNames) {
  Lex x("\"A_TRANCHE_NAME_OF_25_CHRS\" \"B1\" \"A_TRANCHE_NAME_OF_25_CHRS\"");
  PAY_RULE_ARG arg{};
  cm_pars_pra_trname(x.c, &arg, "Tranche");
  ASSERT_NE(arg.pra_long_trname, nullptr);
  EXPECT_STREQ(arg.pra_long_trname, "A_TRANCHE_NAME_OF_25_CHRS");
  EXPECT_EQ(cm_longname(arg.pra_trname), arg.pra_long_trname);
  cm_pars_pra_trname(x.c, &arg, "Tranche");  // the previous long name is freed
  EXPECT_STREQ(arg.pra_trname, "B1");
  EXPECT_EQ(arg.pra_long_trname, nullptr);
  char owner[21];
  cm_pars_item_name(x.c, owner, 20, 1, "Tranche");
  cm_pra_trname_cpy(x.c, &arg, owner);
  EXPECT_EQ(cm_longname(arg.pra_trname), cm_longname(owner));  // shared, not owned
  EXPECT_EQ(arg.pra_long_trname, nullptr);
  cmo_free_embed_longname(x.c, owner);
}

TEST(ItemNames, GluedNamesAndCopies) {
  Deal d;
  char field[21];
  EXPECT_EQ(cm_glue_itemname(d.c, field, 20, 0, "COLLAT_", "MEZZ"), 0);
  EXPECT_STREQ(field, "COLLAT_MEZZ");
  strcpy(field, "KEEP");
  EXPECT_EQ(cm_glue_itemname(d.c, field, 20, 0, "COLLAT_", "A_LONG_GROUP_NAME"), 1);
  EXPECT_STREQ(field, "KEEP");
  EXPECT_EQ(cm_glue_itemname(d.c, field, 20, 1, "COLLAT_", "A_LONG_GROUP_NAME"), 0);
  EXPECT_STREQ(cm_longname(field), "COLLAT_A_LONG_GROUP_NAME");

  char shared[21], owned[21];
  cm_trname_cpy(d.c, shared, field, 0);
  cm_trname_cpy(d.c, owned, field, 1);
  EXPECT_STREQ(shared, field);
  EXPECT_STREQ(owned, field);
  EXPECT_EQ(cm_longname(shared), cm_longname(field));
  EXPECT_NE(cm_longname(owned), cm_longname(field));
  EXPECT_STREQ(cm_longname(owned), "COLLAT_A_LONG_GROUP_NAME");
  cmo_free_embed_longname(d.c, owned);
  cmo_free_embed_longname(d.c, field);
  char plain[21] = "ABCDEFGHIJKLMNOPQRST";
  cm_trname_cpy(d.c, owned, plain, 1);
  EXPECT_STREQ(owned, plain);
}

// A deal's tranches with their blocks: A with blocks 1, 2, 3; B with block 4.
struct TrancheDeal {
  Deal d;
  TRANCHE *add(const char *name, std::initializer_list<int> blocks) {
    auto *t = mk<TRANCHE>(d.c);
    snprintf(t->t_name, sizeof t->t_name, "%s", name);
    TRANCHE **link = &d.c->cmo_tranches;
    while (*link)
      link = &(*link)->t_next;
    *link = t;
    t->t_trancheno = ++d.c->cmo_ntranches;
    BLOCKPCT **bl = &t->t_binfop;
    for (int b : blocks) {
      auto *bp = mk<BLOCKPCT>(d.c);
      bp->bpct_blockno = b;
      *bl = bp;
      bl = &bp->bpct_next;
      auto *blk = mk<PAYBLOCK>(d.c);
      blk->pb_blockno = b;
      PAYBLOCK **pl = &d.c->cmo_blocks;
      while (*pl)
        pl = &(*pl)->pb_next;
      *pl = blk;
      d.c->cmo_nblocks = b;
    }
    return t;
  }
};

TEST(BlockNames, NamedAfterTheirTranche) {
  TrancheDeal td;
  CMO *c = td.d.c;
  td.add("A", {1, 2, 3});
  td.add("B", {4});
  auto *loose = mk<PAYBLOCK>(c);
  loose->pb_blockno = 7;
  c->cmo_blocks->pb_next->pb_next->pb_next->pb_next = loose;
  struct Case {
    int blockno;
    const char *name, *dbgname, *entity;
  } cases[] = {
      {2, "A#2", "\"A#2\"", "BLOCK \"A#2\""},
      {4, "B", "\"B\"", "BLOCK \"B\""},
      {7, "Block 7", "Block 7", "Block 7"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    char buff[64];
    std::string entity;
    ASSERT_EQ(deal_trap(c, [&] {
                cm_sprintf_block_name(c, k.blockno, buff, sizeof buff);
                EXPECT_STREQ(dbgname_from_blockno(c, k.blockno), k.dbgname);
                entity = cm_entity_name(c, CM_ENTITY_BLOCK, k.blockno);
              }),
              0)
        << td.d.top.msg();
    EXPECT_STREQ(buff, k.name);
    EXPECT_EQ(entity, k.entity);
  }
  // Two debug names share the one buffer.
  char *first = dbgname_from_blockno(c, 2);
  char *second = dbgname_from_blockno(c, 4);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "\"B\"");
  EXPECT_NE(deal_trap(c, [&] { trp_from_blockno(c, 7, 1, nullptr); }), 0);
  EXPECT_EQ(td.d.top.msg().substr(0, 44), "TRP_FROM_BLOCKNO: no tranche for block# (7)");
  // A number the deal has no block for is the block lookup's error.
  EXPECT_NE(deal_trap(c, [&] { trp_from_blockno(c, 9, 0, nullptr); }), 0);
  EXPECT_EQ(td.d.top.msg().substr(0, 44), "CMO_BLOCKNO_P: vblocks==NULL, blk# not found");
  EXPECT_NE(deal_trap(c, [&] { cm_entity_name(c, 5, 1); }), 0);
  EXPECT_EQ(td.d.top.msg().substr(0, 32), "CM_ENTITY_NAME: bad entity_type!");
}

TEST(BlockNames, ALongNameNeverPassesTheDebugBuffer) {
  TrancheDeal td;
  CMO *c = td.d.c;
  TRANCHE *t = td.add("", {1, 2});
  const std::string longname(80, 'L');
  ASSERT_EQ(cm_embed_longname_in_shortname2(c, 0, t->t_name, 20, longname.c_str(), 80, 1), 0);
  char *dbg = nullptr;
  ASSERT_EQ(deal_trap(c, [&] { dbg = dbgname_from_blockno(c, 2); }), 0);
  const size_t room = sizeof c->cmo_dbginfop->dbg_name;
  EXPECT_EQ(room, 63u);
  EXPECT_EQ(strlen(dbg), room - 1);
  EXPECT_EQ(std::string(dbg), ("\"" + longname).substr(0, room - 1));
  char small[8];
  EXPECT_EQ(cm_sprintf_block_name(c, 2, small, sizeof small), 7);
  EXPECT_STREQ(small, "LLLLLLL");
  cmo_free_embed_longname(c, t->t_name);
}

TEST(EntityNames, GroupsClassesAndTranches) {
  TrancheDeal td;
  CMO *c = td.d.c;
  td.add("A", {1});
  c->cmo_vgroupp = mk<CMO__GROUP *>(c, 4);
  c->cmo_max_groupno = 3;
  for (int g : {0, 1, 3})
    c->cmo_vgroupp[g] = mk<CMO__GROUP>(c);
  strcpy(c->cmo_vgroupp[1]->group_name, "G1");
  auto *cls = mk<CLASS>(c);
  strcpy(cls->class_name, "SEN");
  cls->class_classno = 1;
  c->cmo_classes = cls;
  c->cmo_nclasses = 1;
  struct Case {
    int type, no;
    const char *name;
  } cases[] = {
      {CM_ENTITY_GROUP, 3, "GROUP 3"},
      {CM_ENTITY_GROUP, 1, "GROUP \"G1\""},
      {CM_ENTITY_GROUP, -4, "GROUP 0"},
      {CM_ENTITY_CLASS, 1, "CLASS \"SEN\""},
      {CM_ENTITY_TRANCHE, 1, "TRANCHE \"A\""},
  };
  for (const auto &k : cases) {
    std::string got;
    ASSERT_EQ(deal_trap(c, [&] { got = cm_entity_name(c, k.type, k.no); }), 0) << td.d.top.msg();
    EXPECT_EQ(got, k.name);
  }
  EXPECT_NE(deal_trap(c, [&] { cm_entity_name(c, CM_ENTITY_GROUP, 2); }), 0);
  EXPECT_EQ(td.d.top.msg().substr(0, 19), "can't find GROUP# 2");
}

TEST(ItemsByName, LongNamesKeysAndBlockNotation) {
  TrancheDeal td;
  CMO *c = td.d.c;
  td.add("A", {1, 2, 3});
  td.add("B", {4});
  td.add("E", {});
  // A 25-character tranche name, declared as the deal file declares it.
  const std::string longname = "A_TRANCHE_NAME_OF_25_CHRS";
  TRANCHE *lt = td.add("", {5});
  Lex x;
  x.rec = longname;
  c->cmo_pars_rdrec = c->cmo_pars_tknp = x.rec.data();
  cm_pars_item_name(c, lt->t_name, 20, 1, "Tranche");
  c->cmo_pars_rdrec = c->cmo_pars_tknp = nullptr;
  const std::string key = key_of(lt->t_name);
  ASSERT_EQ(key.size(), 8u);
  std::string lower = "a_tranche_name_of_25_chrs";
  EXPECT_EQ(get_tranche_int_choice(c, lower.data()), lt->t_trancheno);
  std::string by_key = key;
  EXPECT_EQ(get_tranche_int_choice(c, by_key.data()), lt->t_trancheno);
  // A reference read in mode 2 has the same key and finds the tranche.
  char ref[21];
  std::string text = "\"" + longname + "\"";
  c->cmo_pars_rdrec = c->cmo_pars_tknp = text.data();
  cm_pars_trname(c, ref);
  c->cmo_pars_rdrec = c->cmo_pars_tknp = nullptr;
  EXPECT_EQ(get_tranche_trp_choice(c, ref), lt);
  std::string collat = "COLLAT_X2";
  EXPECT_EQ(get_tranche_int_choice(c, collat.data()), -1002);

  struct Case {
    const char *name;
    int family;
    int result;
    const char *message; /* in the error buffer when the result is -1 */
  } cases[] = {
      {"A#2", 1, 2, nullptr},
      {"A#3", 74, 3, nullptr},
      {"B", 1, 4, nullptr},
      {"B#1", 1, 4, nullptr},
      {"A", 2, 1, nullptr},
      {"A", 1, -1, "For deal DEAL1 tranche \"A\" dependent block #X notation is required for multi-block tranche. "},
      {"A#4", 1, -1, "For deal DEAL1 tranche \"A\" has only 3 dependent blocks. Incorrect block \"A#4\" "},
      {"A#X", 1, -1, "For deal DEAL1 tranche \"A\" Bad block name specification (\"trname#X\")"},
      {"B#2", 1, -1, "For deal DEAL1 tranche \"B\" has only one dependent block. Incorrect block \"B#2\" "},
      {"E", 1, -1, "For deal DEAL1 tranche \"E\" has no dependent blocks"},
      {"Z#1", 1, -1,
       "For deal DEAL1 tranche \"Z\" not yet declared. Bad block name specification (\"trname#X\")"},
      {"A#1", 2, -1, "For deal DEAL1  A is not allowed in TBAL family of functions Bad block name"},
      {"A", 9, -1, "For deal DEAL1 tranche (A) Quoted string parameter can only be used within BBAL- or TBAL-style"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    std::string name = k.name;
    CMOERR *errp = cm_get_cur_cmoerrp(c);
    errp->cmoerr_errbuff[0] = 0;
    int got = 0;
    ASSERT_EQ(deal_trap(c, [&] { got = trblkname_trno_blockno1(c, name.data(), k.family, 0); }), 0);
    EXPECT_EQ(got, k.result);
    if (k.message) {
      EXPECT_EQ(std::string(errp->cmoerr_errbuff).substr(0, strlen(k.message)), k.message);
    }
    // Silent: the same result and no message.
    name = k.name;
    errp->cmoerr_errbuff[0] = 0;
    EXPECT_EQ(trblkname_trno_blockno1(c, name.data(), -k.family, 0), k.result);
    EXPECT_STREQ(errp->cmoerr_errbuff, "");
  }
  std::string bad = "A";
  EXPECT_NE(deal_trap(c, [&] { trblkname_trno_blockno1(c, bad.data(), 1, 1); }), 0);
  cmo_free_embed_longname(c, lt->t_name);
}

TEST(ItemsByName, ClassesCreditsGroupsTablesAndColumns) {
  Deal d;
  CMO *c = d.c;
  auto *c1 = mk<CLASS>(c);
  auto *c2 = mk<CLASS>(c);
  strcpy(c1->class_name, "SEN");
  strcpy(c2->class_name, "sub");
  c1->class_next = c2;
  c->cmo_classes = c1;
  EXPECT_EQ(get_class_classp_choice(c, "sub"), c2);
  EXPECT_EQ(get_class_classp_choice(c, "SUB"), nullptr);

  c->cmo_credit_list = mk<CREDIT *>(c, 3);
  c->cmo_n_credits = 3;
  c->cmo_credit_list[0] = mk<CREDIT>(c);
  c->cmo_credit_list[2] = mk<CREDIT>(c);
  strcpy(c->cmo_credit_list[0]->cred_name, "RESERVE");
  strcpy(c->cmo_credit_list[2]->cred_name, "BEHIND_A_GAP");
  EXPECT_EQ(get_credit_credp_choice(c, "RESERVE"), c->cmo_credit_list[0]);
  EXPECT_EQ(get_credit_credp_choice(c, "BEHIND_A_GAP"), nullptr);
  // The deal's teardown also stops at the gap.
  orvelsys_free(c->cmo_credit_list[2], 0, &c->cmo_orvelsys, nullptr);
  c->cmo_credit_list[2] = nullptr;

  c->cmo_vgroupp = mk<CMO__GROUP *>(c, 3);
  c->cmo_max_groupno = 2;
  for (int g = 0; g <= 2; g++)
    c->cmo_vgroupp[g] = mk<CMO__GROUP>(c);
  strcpy(c->cmo_vgroupp[1]->group_name, "G2X");
  strcpy(c->cmo_vgroupp[2]->group_name, "G2");
  EXPECT_EQ(get_group_int_choice(c, "G2"), 2);
  EXPECT_EQ(get_group_int_choice(c, "G3"), -1);

  c->cmo_v_tbls = mk<OCMOTABLE *>(c, 2);
  c->cmo_n_tbls = 2;
  c->cmo_v_tbls[0] = mk<OCMOTABLE>(c);
  c->cmo_v_tbls[1] = mk<OCMOTABLE>(c);
  c->cmo_v_tbls[0]->tbl_name = text(c, "RATES");
  c->cmo_v_tbls[1]->tbl_name = text(c, "SPEEDS");
  OCMOTABLE *t = c->cmo_v_tbls[1];
  t->tbl_n_cols = 2;
  t->tbl_colnames = mk<char *>(c, 2);
  t->tbl_colnames[0] = text(c, "AGE");
  t->tbl_colnames[1] = text(c, "CPR");
  EXPECT_EQ(cm_tblname_to_tblno(c, "SPEEDS"), 1);
  EXPECT_EQ(cm_tblname_to_tblno(c, "NONE"), -1);
  EXPECT_EQ(cm_colname_to_colno(c, t, "CPR"), 1);
  EXPECT_EQ(cm_colname_to_colno(c, t, "cpr"), -1);
}

}  // namespace

namespace {

TEST(ItemsByName, QuotedTrancheNumbersFromTheRecord) {
  TrancheDeal td;
  CMO *c = td.d.c;
  td.add("A1", {1});
  TRANCHE *lt = td.add("", {2});
  const std::string longname = "A_TRANCHE_NAME_OF_25_CHRS";
  ASSERT_EQ(cm_embed_longname_in_shortname2(c, 0, lt->t_name, 20, longname.c_str(), (int)longname.size(), 1), 0);
  Lex x;
  struct Case {
    const char *text;
    int trno;
    const char *error;
  } cases[] = {
      {" \"a1\" X", 1, nullptr},
      {"\"A_TRANCHE_NAME_OF_25_CHRS\"", 2, nullptr},
      {"\"B7\"", -1002, "Tranche B7 must be declared before use"},
      {"\"A_TRANCHE_NAME_OF_25_CHRX\"", -1002, "Tranche A_TRANCHE_NAME_OF_25_CHRX must be declared before use"},
      {"A1", 0, "Incorrect syntax at \"A1\". Expecting: \"\"\""},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.text);
    x.rec = k.text;
    c->cmo_pars_rdrec = c->cmo_pars_tknp = x.rec.data();
    int got = 0;
    const int code = deal_trap(c, [&] { got = cm_pars_trno(c); });
    if (k.error) {
      EXPECT_NE(code, 0);
      EXPECT_EQ(td.d.top.msg().substr(0, strlen(k.error)), k.error);
    } else {
      EXPECT_EQ(code, 0) << td.d.top.msg();
      EXPECT_EQ(got, k.trno);
    }
  }
  // A name read through the scratch name shares its long name until the
  // next scratch read releases it: only the key serves afterwards.
  char copy[21];
  x.rec = "\"" + longname + "\"";
  c->cmo_pars_rdrec = c->cmo_pars_tknp = x.rec.data();
  cm_pars_Xtrname(c, copy);
  EXPECT_EQ(cm_longname(copy), cm_longname(c->cmo_tmp_trname));
  EXPECT_EQ(get_tranche_trp_choice(c, copy), lt);
  c->cmo_pars_rdrec = c->cmo_pars_tknp = nullptr;
  // The deal's teardown releases the scratch name's long name.
  cmo_free_embed_longname(c, lt->t_name);
}

TEST(SmallValidators, ComparisonOperatorsAndCurrencies) {
  Lex x;
  PAY_RULE_ARG arg{};
  for (arg.pra_intval = 0; arg.pra_intval <= 5; arg.pra_intval++)
    EXPECT_EQ(x.stops([&] { valid_bool_test(x.c, &arg); }), "");
  const std::string stop = x.stops([&] { valid_bool_test(x.c, &arg); });
  EXPECT_EQ(stop.substr(0, 39), "Argument must be a comparison operator.");
  x.checking_level(-1);
  EXPECT_EQ(x.stops([&] { valid_bool_test(x.c, &arg); }), "");
  x.checking_level(0);

  // Schedule numbers of rule arguments: 1 to the deal's count, or any with
  // dummy schedules allowed.
  x.c->cmo_nschedules = 2;
  for (int n : {0, 1, 2, 3}) {
    arg.pra_intval = n;
    int got = -1;
    const std::string s = x.stops([&] { got = valid_sched_num(x.c, &arg, 0); });
    EXPECT_EQ(s.empty(), n == 1 || n == 2) << n;
    if (s.empty()) {
      EXPECT_EQ(got, n);
    }
    EXPECT_EQ(x.stops([&] { got = valid_sched_num(x.c, &arg, 1); }), "");
    EXPECT_EQ(got, n);
  }
  x.c->cmo_nschedules = 0;

  struct Case {
    const char *text;
    char accept;
    const char *error;
  } cases[] = {
      {"EUR", 0, "Deal contains CURRENCY references. You must set ocmomisc_accept_currency to TRUE before parsing"},
      {"EURO", 1, "Invalid currency code"},
      {"EU", 1, "Invalid currency code"},
      {"EUR", 1, "Currency EUR in DEAL1 not found in currency file(s)."},  // no currency file, no built-in euro
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.text);
    x.set(k.text);
    x.c->cmo_accept_currency = k.accept;
    EXPECT_EQ(x.stops([&] { cm_pars_currency(x.c); }).substr(0, strlen(k.error)), k.error);
  }
}

}  // namespace
