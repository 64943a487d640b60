// The process entry: the configuration and the server, which makes its parts (the database
// connection first, before the command line is read), the command line, the routes, serving
// until a stop signal, and the graceful stop.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/config/config.hpp"
#include "app/delivery/web/server.hpp"
#include "app/utils/version/version.hpp"
#include "platform/core/time.hpp"
#include "platform/flags/flags.hpp"
#include "platform/http/app.hpp"
#include "platform/log/log.hpp"
#include "platform/log/stdout_buffer.hpp"

namespace {

/// Blocks SIGINT and SIGTERM in this thread and every thread started later, so that `Run` can
/// take the first one synchronously; a closed output pipe must not end the process either.
void prepareSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
  platform::pinLocalTimeZone();
  prepareSignals();
  // Buffered standard output (request and statement log lines) is written out on every exit
  // path that returns from main; fatal exits write it out themselves.
  std::atexit([] { platform::log::flushStdout(); });
  platform::http::App app(web::customErrorHandler);
  web::Server server(app, config::load());

  std::vector<platform::flags::BoolFlag> flags{{"version", "Show version information", false}};
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string program = argc > 0 ? argv[0] : "brevando";
  const auto parsed = platform::flags::parse(flags, args);
  if (parsed.outcome == platform::flags::Outcome::Help) {
    std::fputs(platform::flags::usage(program, flags).c_str(), stderr);
    return 0;
  }
  if (parsed.outcome == platform::flags::Outcome::Error) {
    std::fputs((parsed.message + "\n" + platform::flags::usage(program, flags)).c_str(), stderr);
    return 2;
  }
  if (flags[0].value) {
    platform::log::print(version::String());
    return 0;
  }

  if (const auto st = server.Setup(); !st) {
    platform::log::fatal("Failed to setup server: " + st.error().text());
  }
  server.LoadTranslations();
  if (const auto st = server.Run(); !st) {
    platform::log::fatal("Failed to start server: " + st.error().text());
  }
  return 0;
}
