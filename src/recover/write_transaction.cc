#include "recover/write_transaction.h"

#include <sqlite3.h>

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

void WriteTransaction::commit() { exec(connection_, COMMIT); }

}  // namespace corvane::recover
