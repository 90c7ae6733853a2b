// The DEFINE variable behind a #variable bucket, and its standardized view
// only once it is registered.
#include <gtest/gtest.h>

#include "../deal/deal_fixture.h"
#include "payment/cmosymbl.h"

namespace {

using dealtest::mk;

TEST(DefineVarOfBucket, StandardizedOnlyWhenRegistered) {
  dealtest::Deal d;
  CMO *c = d.c;
  c->cmo_symvar_list = mk<SYMVAR *>(c, 3);
  c->cmo_n_symvars = 3;
  for (int i = 1; i < 3; i++)
    c->cmo_symvar_list[i] = mk<SYMVAR>(c);
  DEFINEVAR dv{};
  dv.definevar_standardvar.standardvar_type = -1;  // a new record
  c->cmo_symvar_list[1]->symvar_definevarp = &dv;

  DEFINEVAR *got = &dv + 1;
  STANDARDVAR *std_got = &dv.definevar_standardvar + 1;
  cm_definevarp_from_bucketno(c, 1, &got, &std_got);
  EXPECT_EQ(got, &dv);
  EXPECT_EQ(std_got, nullptr);

  dv.definevar_standardvar.standardvar_type = 0;
  cm_definevarp_from_bucketno(c, 1, &got, &std_got);
  EXPECT_EQ(std_got, &dv.definevar_standardvar);
  cm_definevarp_from_bucketno(c, 1, nullptr, &std_got);  // either output may be left out
  EXPECT_EQ(std_got, &dv.definevar_standardvar);

  cm_definevarp_from_bucketno(c, 2, &got, &std_got);
  EXPECT_EQ(got, nullptr) << "a bucket without a DEFINE variable";
  EXPECT_EQ(std_got, nullptr);
  c->cmo_symvar_list[1]->symvar_definevarp = nullptr;
}

}  // namespace
