// The independent 100 PSA pass-through table in tests/data: one row a month.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace psatest {

struct PsaRow {
  int month;
  double smm, payment, net_interest, sched, prepay, cash_flow, balance;
};

inline std::vector<PsaRow> psa_table() {
  std::ifstream in(std::string(OCMO_TEST_DATA) + "/psa100_passthrough.txt");
  std::vector<PsaRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream ls(line);
    PsaRow r{};
    ls >> r.month >> r.smm >> r.payment >> r.net_interest >> r.sched >> r.prepay >> r.cash_flow >> r.balance;
    rows.push_back(r);
  }
  return rows;
}

}  // namespace psatest
