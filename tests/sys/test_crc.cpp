// CRC-32, the control record of data files and the file signature.
#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "sys/commutil.h"

namespace {

// Bit-at-a-time CRC-32/BZIP2, written straight from the parameters and
// sharing nothing with the library's tables.
uint32_t reference_crc(const std::string &data, uint32_t reg = 0xFFFFFFFFu, bool complement = true) {
  for (unsigned char byte : data) {
    reg ^= (uint32_t)byte << 24;
    for (int k = 0; k < 8; k++)
      reg = (reg & 0x80000000u) ? (reg << 1) ^ 0x04C11DB7u : reg << 1;
  }
  return complement ? ~reg : reg;
}

std::string random_bytes(std::mt19937 &rng, size_t n) {
  std::string s(n, '\0');
  for (auto &c : s)
    c = (char)(rng() & 0xFF);
  return s;
}

class TempDir {
 public:
  // Lower-case names: the file layer may lower-case the paths it opens.
  TempDir() {
    static int serial = 0;
    for (int tries = 0; tries < 100; tries++) {
      dir_ = "/tmp/ocmo_crc_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
      if (mkdir(dir_.c_str(), 0700) == 0)
        return;
    }
    ADD_FAILURE() << "cannot make a temporary directory";
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (system(cmd.c_str()) != 0)
      ADD_FAILURE() << "cannot remove " << dir_;
  }
  std::string write(const std::string &name, const std::string &content) const {
    std::string path = dir_ + "/" + name;
    FILE *fp = fopen(path.c_str(), "wb");
    EXPECT_NE(fp, nullptr);
    if (fp) {
      EXPECT_EQ(fwrite(content.data(), 1, content.size(), fp), content.size());
      fclose(fp);
    }
    return path;
  }
  const std::string &dir() const { return dir_; }

 private:
  std::string dir_;
};

std::string run_command(const std::string &cmd) {
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p)
    return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  pclose(p);
  return out;
}

bool have_command(const char *name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

// Signature by its definition: pieces as fgets with a 10000-byte buffer gives
// them, each counted up to its first NUL, one piece left out.
unsigned long reference_signature(const std::string &path, int skip_recno) {
  FILE *fp = fopen(path.c_str(), "rb");
  if (!fp)
    return 0;
  char line[10000];
  uint32_t sig = 0;
  int recno = 0;
  while (fgets(line, sizeof line, fp)) {
    if (++recno == skip_recno)
      continue;
    sig ^= reference_crc(std::string(line, strlen(line)));
  }
  fclose(fp);
  return sig == 0 ? 12345678UL : sig;
}

unsigned long library_signature(const std::string &path, int skip_recno) {
  CTRLNO_INFO info{};
  info.ctrlno_recno = skip_recno;
  const unsigned long sig = orvel_create_file_signature(path.c_str(), &info);
  EXPECT_EQ(sig, info.ctrlno_signature);
  return info.ctrlno_signature;
}

}  // namespace

/* ---- CRC-32 ---- */

TEST(Crc32, PublishedCheckValues) {
  struct Case {
    const char *text;
    unsigned long crc;
  };
  const Case cases[] = {
      {"123456789", 0xFC891918UL},  // CRC-32/BZIP2 check value
      {"", 0UL},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(gen_crc32(c.text, (long)strlen(c.text)), c.crc) << c.text;
    EXPECT_EQ(cryp_getcrc(c.text, (long)strlen(c.text)), c.crc) << c.text;
  }
  // Not the reflected CRC-32 of zlib, whose check value is 0xCBF43926.
  EXPECT_NE(gen_crc32("123456789", 9), 0xCBF43926UL);
}

TEST(Crc32, TableFollowsThePolynomial) {
  unsigned long table[256];
  EXPECT_EQ(init_crc32(table), 0xFFFFFFFFUL);
  for (int i = 0; i < 256; i++) {
    const std::string byte(1, (char)i);
    // The entry is the register after one byte from a zero register.
    EXPECT_EQ(table[i], reference_crc(byte, 0, false)) << i;
    EXPECT_LE(table[i], 0xFFFFFFFFUL);
  }
}

TEST(Crc32, AgreesWithBitwiseReferenceAtEveryLengthAndAlignment) {
  std::mt19937 rng(7);
  const std::string data = random_bytes(rng, 700);
  for (size_t off = 0; off < 8; off++)
    for (size_t len = 0; off + len <= data.size(); len += (len < 300 ? 1 : 37)) {
      const std::string part = data.substr(off, len);
      ASSERT_EQ(gen_crc32(data.data() + off, (long)len), reference_crc(part)) << off << " " << len;
    }
}

TEST(Crc32, PiecewiseRegisterGivesTheWholeCrc) {
  unsigned long table[256];
  const unsigned long start = init_crc32(table);
  unsigned long r = add_crc32("1234", 4, start, table);
  r = add_crc32("56789", 5, r, table);
  EXPECT_EQ(r ^ 0xFFFFFFFFUL, gen_crc32("123456789", 9));

  std::mt19937 rng(11);
  const std::string data = random_bytes(rng, 5000);
  const unsigned long whole = gen_crc32(data.data(), (long)data.size());
  // Splits that cross the 256-byte and 10-byte unrolled blocks.
  for (size_t split : {0, 1, 9, 10, 11, 255, 256, 257, 1000, 4999, 5000}) {
    unsigned long reg = add_crc32(data.data(), (long)split, start, table);
    reg = add_crc32(data.data() + split, (long)(data.size() - split), reg, table);
    EXPECT_EQ(reg ^ 0xFFFFFFFFUL, whole) << split;
  }
}

TEST(Crc32, AgreesWithBzip2BlockCrc) {
  // A bzip2 stream holds the CRC-32/BZIP2 of its first block at bytes 10-13.
  if (!have_command("bzip2"))
    GTEST_SKIP() << "bzip2 not installed";
  TempDir tmp;
  std::mt19937 rng(3);
  for (size_t n : {1, 9, 100, 4097, 50000}) {
    std::string data = random_bytes(rng, n);
    const std::string path = tmp.write("in.bin", data);
    const std::string bz = run_command("bzip2 -1 -c '" + path + "'");
    ASSERT_GE(bz.size(), 14u);
    const unsigned long block_crc = ((unsigned long)(unsigned char)bz[10] << 24) |
                                    ((unsigned long)(unsigned char)bz[11] << 16) |
                                    ((unsigned long)(unsigned char)bz[12] << 8) | (unsigned char)bz[13];
    EXPECT_EQ(gen_crc32(data.data(), (long)n), block_crc) << n;
  }
}

TEST(Crc32, AgreesWithPosixCksum) {
  // cksum runs the same register from 0 over the data and then the length,
  // least significant byte first, and complements.
  TempDir tmp;
  std::mt19937 rng(5);
  unsigned long table[256];
  init_crc32(table);
  for (size_t n : {0, 1, 255, 256, 65536, 100003}) {
    const std::string data = random_bytes(rng, n);
    const std::string path = tmp.write("c.bin", data);
    unsigned long r = add_crc32(data.data(), (long)n, 0, table);
    for (size_t len = n; len; len >>= 8) {
      const unsigned char b = (unsigned char)(len & 0xFF);
      r = add_crc32(&b, 1, r, table);
    }
    const unsigned long expect = (r ^ 0xFFFFFFFFUL) & 0xFFFFFFFFUL;
    const std::string out = run_command("cksum < '" + path + "'");
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(strtoul(out.c_str(), nullptr, 10), expect) << n;
  }
}

TEST(Crc32, WholeFileCrc) {
  TempDir tmp;
  std::mt19937 rng(9);
  for (size_t n : {0, 1, 1023, 1024, 1025, 3000}) {
    const std::string data = random_bytes(rng, n);
    const std::string path = tmp.write("f.bin", data);
    EXPECT_EQ(cryp_getcrc_file(path.c_str()), reference_crc(data)) << n;
  }
  EXPECT_EQ(cryp_getcrc_file((tmp.dir() + "/absent").c_str()), 0UL);
}

/* ---- control record ---- */

TEST(CtrlnoRecord, WrittenForm) {
  CTRLNO_INFO info{};
  info.ctrlno_ctrlno = 4711;
  info.ctrlno_seqno = 3;
  info.ctrlno_create_date = 20200131;
  info.ctrlno_modify_date = 20210228;
  char buff[ORVEL_CTRLNO_RECORD_MAXLEN];
  format_orvel_file_ctrlno_record(buff, &info);
  EXPECT_STREQ(buff, "! FileCtrlno: 4711 Seqno: 3 Created: 20200131 Last Modified: 20210228");
  info.ctrlno_approx_create_date = 1;
  info.ctrlno_signature = 98765;
  format_orvel_file_ctrlno_record(buff, &info);
  EXPECT_STREQ(buff,
               "! FileCtrlno: 4711 Seqno: 3 Created: before 20200131 Last Modified: 20210228 SIGNATURE:      98765");
}

TEST(CtrlnoRecord, WrittenRecordReadsBack) {
  const CTRLNO_INFO cases[] = {
      {0, 1, 1, 0, 19990101, 19990102, 0},
      {0, 123456789, 42, 1, 20201231, 20210101, 4294967295UL},
      {0, 4294967296UL, -5, 0, 0, 0, 1},
      {0, ULONG_MAX, 7, 1, 20000229, 20240229, 12345678},
  };
  for (const CTRLNO_INFO &c : cases) {
    char buff[ORVEL_CTRLNO_RECORD_MAXLEN];
    const int n = format_orvel_file_ctrlno_record(buff, &c);
    EXPECT_EQ(n, (int)strlen(buff));
    CTRLNO_INFO got;
    memset(&got, 0x5A, sizeof got);
    EXPECT_EQ(parse_orvel_file_ctrlno_record(buff, &got), c.ctrlno_ctrlno) << buff;
    EXPECT_EQ(got.ctrlno_recno, 0);
    EXPECT_EQ(got.ctrlno_ctrlno, c.ctrlno_ctrlno);
    EXPECT_EQ(got.ctrlno_seqno, c.ctrlno_seqno);
    EXPECT_EQ(got.ctrlno_approx_create_date, c.ctrlno_approx_create_date);
    EXPECT_EQ(got.ctrlno_create_date, c.ctrlno_create_date);
    EXPECT_EQ(got.ctrlno_modify_date, c.ctrlno_modify_date);
    EXPECT_EQ(got.ctrlno_signature, c.ctrlno_signature);
  }
}

TEST(CtrlnoRecord, ParsesHandWrittenLines) {
  struct Case {
    const char *line;
    unsigned long ctrlno;
    int seqno;
    int approx;
    long created, modified;
    unsigned long signature;
  };
  const Case cases[] = {
      {"ctrlno: 5", 5, 5, 0, 0, 0, 0},
      {"CTRLNO:9", 9, 9, 0, 0, 0, 0},
      {"!   \tFileCtrlno:   77 seqno:12", 77, 12, 0, 0, 0, 0},
      {"!!FileCtrlno: 5", 0, 0, 0, 0, 0, 0},
      {"FileCtrlno: 0 Seqno: 3", 0, 0, 0, 0, 0, 0},
      {"FileCtrlno: abc", 0, 0, 0, 0, 0, 0},
      {"# FileCtrlno: 5", 0, 0, 0, 0, 0, 0},
      {"FileCtrlno: 12 Last Modified: 20200101 Signature: 5", 12, 12, 0, 0, 0, 0},
      {"FileCtrlno: 13 created:  BEFORE   19991231 last modified:20000101", 13, 13, 1, 19991231, 20000101, 0},
      {"FileCtrlno: 14 Created: 20100101 Signature: 99 Last Modified: 20110101", 14, 14, 0, 20100101, 20110101, 0},
      {"ctrlno: 15 seqno: 2 created: 20000101 modified: 20000202 signature:   3000000000", 15, 2, 0, 20000101, 20000202,
       3000000000UL},
      {"FileCtrlno: 16 Seqno: 4 Created: 20010101 Last Modified: 20010201 SIGNATURE: x", 16, 4, 0, 20010101, 20010201,
       0},
  };
  for (const Case &c : cases) {
    std::string line = c.line;
    CTRLNO_INFO got;
    memset(&got, 0x5A, sizeof got);
    const unsigned long r = parse_orvel_file_ctrlno_record(line.data(), &got);
    EXPECT_EQ(r, c.ctrlno) << c.line;
    if (c.ctrlno == 0)
      continue;
    EXPECT_EQ(got.ctrlno_ctrlno, c.ctrlno) << c.line;
    EXPECT_EQ(got.ctrlno_seqno, c.seqno) << c.line;
    EXPECT_EQ(got.ctrlno_approx_create_date, c.approx) << c.line;
    EXPECT_EQ(got.ctrlno_create_date, c.created) << c.line;
    EXPECT_EQ(got.ctrlno_modify_date, c.modified) << c.line;
    EXPECT_EQ(got.ctrlno_signature, c.signature) << c.line;
    // Without a record only the number comes back.
    std::string again = c.line;
    EXPECT_EQ(parse_orvel_file_ctrlno_record(again.data(), nullptr), c.ctrlno);
  }
  std::string lower = "ctrlno: 5 created: 1";
  parse_orvel_file_ctrlno_record(lower.data(), nullptr);
  EXPECT_EQ(lower, "CTRLNO: 5 CREATED: 1");
}

TEST(CtrlnoRecord, FoundOnlyAmongTheFirstFivePieces) {
  TempDir tmp;
  const std::string rec = "! FileCtrlno: 321 Seqno: 1 Created: 20200101 Last Modified: 20200102\n";
  const std::string line = "data line\n";
  const std::string longline = std::string(12000, 'x') + "\n";  // two pieces
  struct Case {
    std::string content;
    unsigned long ctrlno;
    int recno;
  };
  const Case cases[] = {
      {rec + line, 321, 1},
      {line + line + line + line + rec, 321, 5},
      {line + line + line + line + line + rec, 0, 0},
      {longline + line + line + rec, 321, 5},
      {longline + line + line + line + rec, 0, 0},
      {line + "CTRLNO: 0\n" + "ctrlno: 8\r\n", 8, 3},
      {"", 0, 0},
  };
  for (const Case &c : cases) {
    const std::string path = tmp.write("c.txt", c.content);
    CTRLNO_INFO info{};
    EXPECT_EQ(orvel_file_ctrlno2(path.c_str(), &info, nullptr), c.ctrlno);
    if (c.ctrlno) {
      EXPECT_EQ(info.ctrlno_recno, c.recno);
    }
    EXPECT_EQ(orvel_file_ctrlno2(path.c_str(), nullptr, nullptr), c.ctrlno);
  }
  EXPECT_EQ(orvel_file_ctrlno2((tmp.dir() + "/absent").c_str(), nullptr, nullptr), ULONG_MAX);
}

TEST(CtrlnoRecord, ReadsFromAnOpenStreamAndLeavesItOpen) {
  TempDir tmp;
  const std::string path = tmp.write("s.txt", "header\nskip\nctrlno: 99\nafter\n");
  FILE *fp = fopen(path.c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  char buf[64];
  ASSERT_NE(fgets(buf, sizeof buf, fp), nullptr);
  CTRLNO_INFO info{};
  EXPECT_EQ(orvel_file_ctrlno2("ignored", &info, fp), 99UL);
  EXPECT_EQ(info.ctrlno_recno, 2);  // counted from where the stream stood
  ASSERT_NE(fgets(buf, sizeof buf, fp), nullptr);
  EXPECT_STREQ(buf, "after\n");
  fclose(fp);
}

/* ---- file signature ---- */

TEST(FileSignature, MatchesDefinitionOnVariedFiles) {
  TempDir tmp;
  std::mt19937 rng(1234);
  auto line_of = [&](size_t len) {
    std::string s;
    for (size_t i = 0; i < len; i++)
      s += (char)(' ' + rng() % 95);
    return s;
  };
  std::vector<std::string> contents;
  contents.push_back("");
  contents.push_back("no newline at all");
  contents.push_back("\n\n\n");
  contents.push_back(std::string(9998, 'a') + "\n" + std::string(9999, 'b') + "\n" + std::string(10000, 'c') + "\n");
  contents.push_back(std::string(30000, 'z'));
  contents.push_back(std::string("with\0nul inside\n", 16) + std::string("\0starts with nul\n", 17) + "end\n");
  {
    std::string s;
    for (int i = 0; i < 3000; i++) {
      const size_t len = (rng() % 10 == 0) ? rng() % 25000 : rng() % 200;
      s += line_of(len);
      if (rng() % 50 == 0)
        s += '\0';
      s += (rng() % 3 == 0) ? "\r\n" : "\n";
    }
    contents.push_back(s);
  }
  {
    // Random bytes: NULs, CRs and long runs without a newline anywhere.
    contents.push_back(random_bytes(rng, 3 << 20));
  }
  for (size_t i = 0; i < contents.size(); i++) {
    const std::string path = tmp.write("sig" + std::to_string(i), contents[i]);
    for (int skip : {0, 1, 2, 5, 1000})
      EXPECT_EQ(library_signature(path, skip), reference_signature(path, skip)) << "file " << i << " skip " << skip;
  }
}

TEST(FileSignature, PropertiesOfTheXorOfLines) {
  TempDir tmp;
  const std::string rec = "! FileCtrlno: 5 Seqno: 5 Created: 20200101 Last Modified: 20200101\n";
  const std::string a = "first line\n", b = "second line\n", c = "third\n";
  // Only the control record, which is left out: nothing to XOR.
  EXPECT_EQ(library_signature(tmp.write("only", rec), 1), 12345678UL);
  // Identical lines cancel.
  EXPECT_EQ(library_signature(tmp.write("twin", a + a), 0), 12345678UL);
  // Line order does not matter, line ends do.
  const unsigned long abc = library_signature(tmp.write("abc", a + b + c), 0);
  EXPECT_EQ(library_signature(tmp.write("cab", c + a + b), 0), abc);
  EXPECT_NE(library_signature(tmp.write("crlf", "first line\r\nsecond line\r\nthird\r\n"), 0), abc);
  // A 12000-character line is two CRCs.
  const std::string big(12000, 'q');
  EXPECT_EQ(library_signature(tmp.write("big", big + "\n"), 0),
            (unsigned long)(reference_crc(big.substr(0, 9999)) ^ reference_crc(big.substr(9999) + "\n")));
  // An unreadable file has no signature.
  EXPECT_EQ(library_signature(tmp.dir() + "/absent", 0), 0UL);
}

namespace {
// A data file whose control record on line 2 carries the given signature
// (none when 0).
std::string data_file(unsigned long signature, const std::string &body) {
  CTRLNO_INFO info{};
  info.ctrlno_ctrlno = 20240101;
  info.ctrlno_seqno = 1;
  info.ctrlno_create_date = 20240101;
  info.ctrlno_modify_date = 20240301;
  info.ctrlno_signature = signature;
  char rec[ORVEL_CTRLNO_RECORD_MAXLEN];
  format_orvel_file_ctrlno_record(rec, &info);
  return "# deal file\n" + std::string(rec) + "\n" + body;
}
}  // namespace

TEST(FileSignature, SignedFileValidates) {
  TempDir tmp;
  const std::string body = "DEAL X\nTRANCHE A 100\nTRANCHE B 200\n";
  const std::string unsigned_path = tmp.write("unsigned", data_file(0, body));
  CTRLNO_INFO info{};
  ASSERT_EQ(orvel_file_ctrlno2(unsigned_path.c_str(), &info, nullptr), 20240101UL);
  ASSERT_EQ(info.ctrlno_recno, 2);
  const unsigned long sig = orvel_create_file_signature(unsigned_path.c_str(), &info);
  ASSERT_NE(sig, 0UL);
  // The signature covers everything but the record that stores it.
  const std::string signed_path = tmp.write("signed", data_file(sig, body));
  EXPECT_EQ(orvel_validate_file_signature(signed_path.c_str(), 0), 0);
  EXPECT_EQ(orvel_validate_file_signature(signed_path.c_str(), sig), 0);
  const std::string damaged = tmp.write("damaged", data_file(sig, "DEAL X\nTRANCHE A 101\nTRANCHE B 200\n"));
  EXPECT_EQ(orvel_validate_file_signature(damaged.c_str(), 0), 1);
}

TEST(FileSignature, ValidationResults) {
  TempDir tmp;
  const std::string body = "line one\nline two\n";
  // The content's signature, as the stored record is left out of it.
  CTRLNO_INFO probe{};
  const std::string probe_path = tmp.write("probe", data_file(0, body));
  orvel_file_ctrlno2(probe_path.c_str(), &probe, nullptr);
  const unsigned long content = orvel_create_file_signature(probe_path.c_str(), &probe);
  const unsigned long other = content ^ 0x100;
  // The signature of the whole file when it has no control record.
  const std::string plain = tmp.write("plain", body);
  const unsigned long plain_sig = reference_signature(plain, 0);

  struct Case {
    std::string path;
    unsigned long required;
    int result;
  };
  const Case cases[] = {
      {tmp.write("good", data_file(content, body)), 0, 0},  // stored, checked against content
      {tmp.write("good2", data_file(content, body)), content, 0},
      {tmp.write("bad", data_file(other, body)), 0, 1},         // stored, content disagrees
      {tmp.write("bad2", data_file(other, body)), content, 1},  // required differs from stored
      {tmp.write("good3", data_file(content, body)), other, 1},
      {tmp.write("none", data_file(0, body)), 0, 2},         // nothing to check against
      {tmp.write("none2", data_file(0, body)), content, 0},  // required value checks the content
      {tmp.write("none3", data_file(0, body)), other, 1},
      {plain, plain_sig, 0},
      {plain, 0, 2},
      {tmp.dir() + "/absent", 0, 2},
      {tmp.dir() + "/absent", content, 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(orvel_validate_file_signature(c.path.c_str(), c.required), c.result) << c.path << " " << c.required;
}
