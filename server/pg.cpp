/*
 * Wraps libpq so that connections, results and transactions end with their scope and a failed
 * statement becomes a DbError. Callers borrow a Connection from Pool, which shares at most size_
 * of them between threads under one mutex, and each statement's result passes through checked(). A
 * Transaction must end before the Lease it runs on, or the connection would go back to the pool
 * with work still open.
 */
#include "pg.hpp"

#include <libpq-fe.h>

#include <cstring>

namespace qms {

Result::Result(pg_result* result) : result_(result) {}
Result::Result(Result&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
Result::~Result() { PQclear(result_); }
int Result::rows() const { return PQntuples(result_); }
bool Result::null(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }
std::string Result::text(int row, int column) const {
  return std::string(PQgetvalue(result_, row, column),
                     static_cast<std::size_t>(PQgetlength(result_, row, column)));
}
// SQL NULL reads as empty text, on which stoll throws, so ask null() first where a column may be
// NULL.
std::int64_t Result::number(int row, int column) const { return std::stoll(text(row, column)); }
bool Result::boolean(int row, int column) const { return text(row, column) == "t"; }

Connection::Connection(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
  if (PQstatus(conn_) != CONNECTION_OK) {
    // No destructor runs when a constructor throws, so the handle is closed here, once its error
    // text is copied out.
    std::string why = PQerrorMessage(conn_);
    PQfinish(conn_);
    conn_ = nullptr;
    throw DbError("cannot connect to the database: " + why, true);
  }
  // The server's own notices ("already exists, skipping") are not news to an operator.
  PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
}

Connection::~Connection() {
  if (conn_) PQfinish(conn_);
}

bool Connection::healthy() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }
void Connection::reset() { PQreset(conn_); }

Result Connection::checked(pg_result* raw) {
  // Taking ownership first frees the libpq result on the throwing path too.
  Result result(raw);
  const auto status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
  const char* state = raw ? PQresultErrorField(raw, PG_DIAG_SQLSTATE) : nullptr;
  // 40001 serialisation failure, 40P01 deadlock, 08xxx connection: the request may be
  // tried again as it stands.
  const bool retryable = !healthy() || (state && (std::strcmp(state, "40001") == 0 ||
                                                  std::strcmp(state, "40P01") == 0 ||
                                                  std::strncmp(state, "08", 2) == 0));
  throw DbError(PQerrorMessage(conn_), retryable);
}

Result Connection::exec(const std::string& sql, const std::vector<Param>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  return checked(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                              nullptr, nullptr, 0));
}

void Connection::script(const std::string& sql) { checked(PQexec(conn_, sql.c_str())); }

Pool::Pool(std::string url, int size) : url_(std::move(url)), size_(size) {}

Pool::Lease Pool::acquire() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return !idle_.empty() || created_ < size_; });
  if (!idle_.empty()) {
    auto conn = std::move(idle_.back());
    idle_.pop_back();
    lock.unlock();
    if (!conn->healthy()) conn->reset();
    return Lease(*this, std::move(conn));
  }
  ++created_;
  // The slot is already counted, so connecting without the lock cannot take the pool past size_,
  // and other threads need not wait.
  lock.unlock();
  try {
    return Lease(*this, std::make_unique<Connection>(url_));
  } catch (...) {
    // Without giving the slot back, each failed connect would shrink the pool for good.
    std::lock_guard again(mutex_);
    --created_;
    freed_.notify_one();
    throw;
  }
}

Pool::Lease::~Lease() {
  // A moved-from lease has no connection left, so only the last holder returns it.
  if (!pool_ || !conn_) return;
  std::lock_guard lock(pool_->mutex_);
  if (conn_->healthy()) {
    pool_->idle_.push_back(std::move(conn_));
  } else {
    --pool_->created_;  // a broken connection is dropped; the next request opens a new one
  }
  pool_->freed_.notify_one();
}

Transaction::Transaction(Connection& conn) : conn_(conn) { conn_.exec("BEGIN"); }
Transaction::~Transaction() {
  if (done_) return;
  try {
    conn_.exec("ROLLBACK");
  } catch (...) {
    // The connection is gone; the database rolls the transaction back itself.
  }
}
void Transaction::commit() {
  conn_.exec("COMMIT");
  // Set only after COMMIT succeeds: if it throws, the destructor still tries a ROLLBACK.
  done_ = true;
}

}  // namespace qms
