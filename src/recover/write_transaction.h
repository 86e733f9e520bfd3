// One "BEGIN IMMEDIATE" write transaction on a state database connection, rolled
// back unless it was committed.
#pragma once

#include <string_view>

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

  // Executes "COMMIT" of a change that left the row reading `written` (row()).
  // Whether the change is committed is decided by what the database holds, never
  // by COMMIT's result alone: SQLite can report an I/O error past its commit point
  // (on releasing its lock, say), and a failed COMMIT may also leave the
  // transaction open or a journal behind that the next reader rolls back. So when
  // COMMIT fails and the transaction has ended, the row is read again through this
  // connection, which first rolls back a journal left hot: if it reads `written`,
  // the change is committed and commit() returns normally. Otherwise, or when the
  // row cannot be read, COMMIT's failure passes on (and the destructor rolls back a
  // transaction still open).
  void commit(std::string_view written);

 private:
  const Connection& connection_;
};

}  // namespace corvane::recover
