#pragma once
// A small pool of PostgreSQL connections and the few calls the server makes on them. Every
// statement goes through PQexecParams with its values as separate parameters, so nothing a
// client sends can change what a statement does.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace qms {

// A failed statement or a lost connection. `retryable` is set for serialisation failures
// and dropped connections, where the same request may simply be tried again.
struct DbError : std::runtime_error {
  DbError(const std::string& what, bool retryable) : std::runtime_error(what), retryable(retryable) {}
  bool retryable;
};

using Param = std::optional<std::string>;  // nullopt is SQL NULL

class Result {
 public:
  explicit Result(pg_result* result);
  Result(Result&& other) noexcept;
  Result& operator=(Result&&) = delete;
  ~Result();
  int rows() const;
  bool null(int row, int column) const;
  std::string text(int row, int column) const;
  std::int64_t number(int row, int column) const;
  bool boolean(int row, int column) const;

 private:
  pg_result* result_;
};

class Connection {
 public:
  explicit Connection(const std::string& url);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Result exec(const std::string& sql, const std::vector<Param>& params = {});
  // Runs several statements at once, with no parameters: for the schema's own migrations
  // only, never for text from a request.
  void script(const std::string& sql);
  bool healthy() const;
  void reset();

 private:
  Result checked(pg_result* raw);
  pg_conn* conn_;
};

class Pool {
 public:
  Pool(std::string url, int size);
  // Borrows a connection for one request; it goes back to the pool when the lease ends.
  class Lease {
   public:
    Lease(Pool& pool, std::unique_ptr<Connection> conn) : pool_(&pool), conn_(std::move(conn)) {}
    Lease(Lease&&) = default;
    ~Lease();
    Connection& operator*() { return *conn_; }
    Connection* operator->() { return conn_.get(); }

   private:
    Pool* pool_;
    std::unique_ptr<Connection> conn_;
  };
  Lease acquire();

 private:
  std::string url_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Connection>> idle_;
  int created_ = 0;
  int size_;
};

// One transaction: rolled back unless commit() was reached.
class Transaction {
 public:
  explicit Transaction(Connection& conn);
  ~Transaction();
  void commit();

 private:
  Connection& conn_;
  bool done_ = false;
};

}  // namespace qms
