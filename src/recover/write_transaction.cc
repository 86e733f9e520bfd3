#include "recover/write_transaction.h"

#include <sqlite3.h>

#include <string_view>

namespace corvane::recover {

namespace {

constexpr Sql BEGIN_IMMEDIATE = "BEGIN IMMEDIATE";
constexpr Sql COMMIT = "COMMIT";
constexpr Sql ROLLBACK = "ROLLBACK";

}  // namespace

WriteTransaction::WriteTransaction(const Connection& connection) : connection_(connection) {
  exec(connection_, BEGIN_IMMEDIATE);
}

WriteTransaction::~WriteTransaction() {
  // Autocommit mode is off exactly while a transaction is open: after a COMMIT
  // that succeeded, or one that failed and already ended the transaction, there is
  // nothing left to roll back.
  if (sqlite3_get_autocommit(connection_.handle()) != 0) return;
  try {
    exec(connection_, ROLLBACK);
  } catch (...) {
    // Closing the connection rolls back whatever is still open.
  }
}

void WriteTransaction::commit(std::string_view written) {
  try {
    exec(connection_, COMMIT);
  } catch (...) {
    if (sqlite3_get_autocommit(connection_.handle()) == 0) throw;
    bool committed = false;
    try {
      committed = row_equals(connection_, written);
    } catch (...) {
      // Unreadable now: COMMIT's own failure is the one to report.
    }
    if (!committed) throw;
  }
}

}  // namespace corvane::recover
