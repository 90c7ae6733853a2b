// Validation of a file's signature in one pass: the control record is found
// among the first pieces while the content is folded. Every case is compared
// with the two-step reading (control record by lines, then a bit-at-a-time
// CRC of every other line).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sys/commutil.h"

namespace {

uint32_t bitwise_crc(const char *data, size_t n) {
  uint32_t reg = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) {
    reg ^= (uint32_t)(unsigned char)data[i] << 24;
    for (int k = 0; k < 8; k++)
      reg = (reg & 0x80000000u) ? (reg << 1) ^ 0x04C11DB7u : reg << 1;
  }
  return ~reg;
}

// The lines as fgets with a 10000-byte buffer gives them, each up to its first NUL.
std::vector<std::string> pieces_of(const std::string &path) {
  std::vector<std::string> pieces;
  FILE *fp = fopen(path.c_str(), "rb");
  if (!fp)
    return pieces;
  char line[10000];
  while (fgets(line, sizeof line, fp))
    pieces.emplace_back(line, strlen(line));
  fclose(fp);
  return pieces;
}

struct Expected {
  unsigned long stored;  // signature of the control record, 0 when none
  int recno;             // its piece, 0 when none
  unsigned long content;
};

Expected expected_of(const std::string &path) {
  const std::vector<std::string> pieces = pieces_of(path);
  Expected e{0, 0, 0};
  for (size_t i = 0; i < pieces.size() && i < 5; i++) {
    std::string text = pieces[i];
    while (!text.empty() && (unsigned char)text.back() <= ' ')
      text.pop_back();
    CTRLNO_INFO info{};
    if (parse_orvel_file_ctrlno_record(text.data(), &info) != 0) {
      e.stored = info.ctrlno_signature;
      e.recno = (int)i + 1;
      break;
    }
  }
  uint32_t sig = 0;
  for (size_t i = 0; i < pieces.size(); i++)
    if ((int)i + 1 != e.recno)
      sig ^= bitwise_crc(pieces[i].data(), pieces[i].size());
  e.content = sig == 0 ? 12345678UL : sig;
  return e;
}

// 0 valid, 1 wrong, 2 nothing to check against.
int expected_result(const Expected &e, unsigned long required) {
  if (e.stored != 0) {
    if (required == 0)
      required = e.stored;
    else if (required != e.stored)
      return 1;
  } else if (required == 0) {
    return 2;
  }
  return e.content == required ? 0 : 1;
}

class SigDir {
 public:
  // Lower-case names: the file layer may lower-case the paths it opens.
  SigDir() {
    static int serial = 0;
    for (int tries = 0; tries < 100; tries++) {
      dir_ = "/tmp/ocmo_sigcheck_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
      if (mkdir(dir_.c_str(), 0700) == 0)
        return;
    }
    ADD_FAILURE() << "cannot make a temporary directory";
  }
  ~SigDir() {
    const std::string cmd = "rm -rf '" + dir_ + "'";
    if (system(cmd.c_str()) != 0)
      ADD_FAILURE() << "cannot remove " << dir_;
  }
  std::string write(const std::string &name, const std::string &content) const {
    const std::string path = dir_ + "/" + name;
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

std::string record(unsigned long signature) {
  CTRLNO_INFO info{};
  info.ctrlno_ctrlno = 4711;
  info.ctrlno_seqno = 2;
  info.ctrlno_create_date = 20240101;
  info.ctrlno_modify_date = 20240301;
  info.ctrlno_signature = signature;
  char rec[ORVEL_CTRLNO_RECORD_MAXLEN];
  format_orvel_file_ctrlno_record(rec, &info);
  return rec;
}

std::string deal_lines(std::mt19937 &rng, size_t bytes) {
  std::string s;
  while (s.size() < bytes) {
    const int words = 1 + (int)(rng() % 12);
    for (int w = 0; w < words; w++)
      s += (w ? " " : "") + std::to_string(rng() % 1000000) + ((rng() % 4) ? "" : ".25");
    s += '\n';
  }
  return s;
}

}  // namespace

TEST(SignatureCheck, OnePassAgreesWithTwoStepReading) {
  SigDir dir;
  std::mt19937 rng(77);
  const std::string body = deal_lines(rng, 3000);
  const std::string big_body = deal_lines(rng, 900000);  // several refills of the read buffer
  // A placeholder that stands where the signed record goes; "SIG" is replaced
  // by the record carrying the content's signature.
  struct Layout {
    const char *name;
    std::string text;
  };
  const std::string rec0 = record(0);
  const std::vector<Layout> layouts = {
      {"first_line", "SIG\n" + body},
      {"fifth_line", "a\nb\nc\nd\nSIG\n" + body},
      {"sixth_line", "a\nb\nc\nd\ne\nSIG\n" + body},                      // too deep: not a control record
      {"after_long_line", std::string(12000, 'x') + "\nSIG\n" + body},    // third piece
      {"after_longer_line", std::string(45000, 'y') + "\nSIG\n" + body},  // sixth piece
      {"crlf", "SIG\r\n" + body},
      {"nul_before", std::string("\0", 1) + "SIG\n" + body},  // the piece reads as empty
      {"nul_after", "SIG" + std::string("\0tail", 5) + "\n" + body},
      {"two_records", "head\nSIG\n" + rec0 + "\n" + body},
      {"unsigned_record", rec0 + "\n" + body},
      {"no_record", body},
      {"only_record", "SIG\n"},
      {"record_without_newline", "SIG"},
      {"empty", ""},
      {"nuls_and_cr", std::string("\0\0\r\n\r\n\0x\n", 9) + "SIG\n" + body},
      {"big", "SIG\n" + big_body},
      {"big_unsigned", big_body},
  };
  for (const Layout &l : layouts) {
    std::string text = l.text;
    const size_t at = text.find("SIG");
    std::string path;
    if (at != std::string::npos) {
      // Sign through the definition: the record is left out of the content.
      std::string unsigned_text = text;
      unsigned_text.replace(at, 3, rec0);
      path = dir.write(l.name, unsigned_text);
      const Expected pre = expected_of(path);
      text.replace(at, 3, record(pre.recno ? pre.content : 0x5A5A5A5AUL));
    }
    path = dir.write(l.name, text);
    const Expected e = expected_of(path);
    for (const unsigned long required :
         {0UL, e.stored, e.content, e.content ^ 1UL, e.stored ^ 0x100UL, 12345678UL, 0xFFFFFFFFUL}) {
      EXPECT_EQ(orvel_validate_file_signature(path.c_str(), required), expected_result(e, required))
          << l.name << " required " << required << " stored " << e.stored << " piece " << e.recno;
    }
  }
}

TEST(SignatureCheck, ResultsOfKnownFiles) {
  SigDir dir;
  std::mt19937 rng(78);
  const std::string body = deal_lines(rng, 20000);
  const std::string unsigned_path = dir.write("u", "x\n" + record(0) + "\n" + body);
  const unsigned long content = expected_of(unsigned_path).content;
  const std::string good = dir.write("good", "x\n" + record(content) + "\n" + body);
  std::string damaged_body = body;
  damaged_body[damaged_body.size() / 2] ^= 1;
  const std::string damaged = dir.write("damaged", "x\n" + record(content) + "\n" + damaged_body);
  const std::string deep = dir.write("deep", "1\n2\n3\n4\n5\n" + record(content) + "\n" + body);
  mkdir((dir.dir() + "/subdir").c_str(), 0700);

  struct Case {
    std::string path;
    unsigned long required;
    int result;
  };
  const Case cases[] = {
      {good, 0, 0},
      {good, content, 0},
      {good, content + 1, 1},  // another value than the stored one, without reading on
      {damaged, 0, 1},
      {damaged, content, 1},
      {deep, 0, 2},  // the record is past the lines searched
      {unsigned_path, content, 0},
      {unsigned_path, 0, 2},
      {dir.dir() + "/absent", 0, 2},
      {dir.dir() + "/absent", content, 1},
      {dir.dir() + "/subdir", 0, 2},  // opens but cannot be read
      {dir.dir() + "/subdir", content, 1},
      {dir.dir() + "/subdir", 12345678UL, 1},  // the value of empty content, but nothing was read
  };
  for (const Case &c : cases)
    EXPECT_EQ(orvel_validate_file_signature(c.path.c_str(), c.required), c.result) << c.path << " " << c.required;
}
