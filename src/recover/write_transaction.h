// One "BEGIN IMMEDIATE" write transaction on a state database connection, rolled
// back unless it was committed.
#pragma once

#include "recover/state_db.h"

namespace corvane::recover {

class WriteTransaction {
 public:
  // Executes "BEGIN IMMEDIATE", which takes the database's reserved lock at once
  // (waiting at most the connection's busy timeout). Requires that `connection`
  // is writable, in autocommit mode, and outlives this object.
  explicit WriteTransaction(const Connection& connection);
  // Executes "ROLLBACK" when the connection is still inside a transaction: after
  // any failure before commit(), and after a failed "COMMIT". A failing ROLLBACK
  // is ignored here; closing the connection then rolls back.
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  // Executes "COMMIT".
  void commit();

 private:
  const Connection& connection_;
};

}  // namespace corvane::recover
