// quillmarch-services: the game-services server (accounts, saved games, achievements,
// leaderboards) over HTTP/1.1 and JSON, kept in PostgreSQL. docs/services.md has the API.
#include <httplib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <thread>

#include "http_api.hpp"
#include "pg.hpp"
#include "service.hpp"

int main(int argc, char** argv) {
  CLI::App app{"quillmarch-services: the game-services server"};
  app.set_version_flag("--version", "quillmarch-services " QMS_VERSION);
  std::string db, listen = "127.0.0.1:8787";
  int threads = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()) * 4);
  int pool = 0;
  qms::HttpOptions http;
  bool quiet = false;
  app.add_option("--db", db,
                 "PostgreSQL connection URL (postgresql://user@host/db); keep the password out of it, in "
                 "~/.pgpass or PGPASSFILE")
      ->required();
  app.add_option("--listen", listen, "HOST:PORT to listen on (port 0 picks a free one)");
  app.add_option("--threads", threads,
                 "request threads; each open connection holds one, so at least the clients connected at once")->check(CLI::Range(1, 4096));
  app.add_option("--pool", pool, "database connections (default: one per request thread, at most 32)")
      ->check(CLI::Range(1, 1024));
  app.add_option("--allow-origin", http.allowedOrigins, "a web page origin allowed to call the server (repeat)");
  app.add_option("--rate-per-address", http.addressRate, "requests a second per client address (0: no limit)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--rate-per-token", http.tokenRate, "requests a second per device token (0: no limit)")
      ->check(CLI::NonNegativeNumber);
  app.add_flag("--trust-forwarded-for", http.trustForwardedFor,
               "count limits by the X-Forwarded-For address (only behind a reverse proxy that sets it)");
  app.add_flag("--quiet", quiet, "no line per request");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "quillmarch-services: %s; see --help\n", e.what());
    return 2;
  }
  http.addressBurst = http.addressRate * 2;
  http.tokenBurst = http.tokenRate * 2;
  http.log = !quiet;
  const auto colon = listen.rfind(':');
  int port = -1;
  try {
    if (colon != std::string::npos) port = std::stoi(listen.substr(colon + 1));
  } catch (...) {
  }
  if (port < 0 || port > 65535) {
    std::fprintf(stderr, "quillmarch-services: --listen: expected HOST:PORT; see --help\n");
    return 2;
  }
  std::string host = listen.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

  // SIGTERM and SIGINT end the server cleanly: requests in flight finish first.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // Each open connection is a descriptor: a thousand clients need more than the soft limit
  // of 1024 that a login shell or systemd gives, so take what the hard limit allows.
  if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }

  if (pool == 0) pool = std::min(threads, 32);
  qms::Pool connections(db, pool);
  try {
    auto conn = connections.acquire();
    const int version = qms::migrate(*conn);
    std::fprintf(stderr, "quillmarch-services: schema version %d\n", version);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillmarch-services: %s\n", e.what());
    return 1;
  }
  qms::Service service(connections, qms::Limits{});
  httplib::Server server;
  server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  qms::installRoutes(server, service, http);
  // The library listens with a backlog of 5. When many clients connect at once the accept
  // queue overflows, and with SYN cookies (Linux's default) the overflowed connections are
  // open on the client's side but not on ours: their requests are sent again with back-off
  // and some are lost. Listening again on the bound socket sets the kernel's queue length
  // (capped by net.core.somaxconn), so we note which socket the library made.
  int listener = -1;
  server.set_socket_options([&listener](int sock) {
    httplib::default_socket_options(sock);
    listener = sock;
  });
  const int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  if (bound < 0 || listener < 0 || ::listen(listener, SOMAXCONN) != 0) {
    std::fprintf(stderr, "quillmarch-services: cannot listen on %s\n", listen.c_str());
    return 1;
  }
  std::printf("quillmarch-services: listening on %s:%d\n", host.c_str(), bound);
  std::fflush(stdout);
  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.stop();
  });
  const bool ok = server.listen_after_bind();
  if (stopper.joinable()) {
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
  }
  return ok ? 0 : 1;
}
