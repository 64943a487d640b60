// A server built on the HTTP framework alone, for testing the framework's concurrency:
//   GET /sleep?ms=N  holds the request N milliseconds in a blocking call, then answers "slept"
//   GET /sleep-bounded?ms=N  the same on a pool of 2 threads and 1 queued task; beyond them it
//                    answers 503 "busy" at once
//   GET /fast        answers "fast" at once
//   GET /throw?via=V  throws from a task run through V (runBlocking, blocking, pool: a pool of
//                    its own, cpuBound); answers "caught: <what>" when the exception reached the
//                    handler
// Usage: sleepy_server <port>. Runs until killed.

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/async/blocking.hpp"
#include "platform/http/app.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: sleepy_server <port>\n", stderr);
    return 2;
  }
  platform::http::App app([](platform::http::Context& ctx, const platform::Error& err) {
    ctx.sendText(err.httpStatus() != 0 ? err.httpStatus() : 500, err.text());
    return platform::okStatus();
  });
  app.router().add(platform::http::Method::Get, "/sleep", [](platform::http::Context& ctx) {
    const int ms = std::stoi(ctx.query("ms").value_or("1000"));
    platform::async::runBlocking(
        [ms] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    ctx.sendText(200, "slept");
    return platform::okStatus();
  });
  app.router().add(platform::http::Method::Get, "/sleep-bounded", [](platform::http::Context& ctx) {
    static platform::async::BlockingPool bounded(2, 1);
    const int ms = std::stoi(ctx.query("ms").value_or("1000"));
    const auto run =
        bounded.run([ms] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    if (!run) {
      ctx.sendText(503, "busy");
    } else {
      ctx.sendText(200, "slept");
    }
    return platform::okStatus();
  });
  app.router().add(platform::http::Method::Get, "/throw", [](platform::http::Context& ctx) {
    static platform::async::BlockingPool own(1);
    const std::string via = ctx.query("via").value_or("");
    const auto fail = [] { throw std::runtime_error("thrown in the blocking task"); };
    try {
      if (via == "runBlocking") {
        platform::async::runBlocking(fail);
      } else if (via == "blocking") {
        (void)platform::async::blocking([&]() -> int {
          fail();
          return 0;
        });
      } else if (via == "pool") {
        (void)own.run(fail);
      } else if (via == "cpuBound") {
        (void)platform::async::cpuBound([&]() -> int {
          fail();
          return 0;
        });
      } else {
        ctx.sendText(400, "unknown via");
        return platform::okStatus();
      }
      ctx.sendText(200, "not thrown");
    } catch (const std::exception& e) {
      ctx.sendText(200, std::string("caught: ") + e.what());
    }
    return platform::okStatus();
  });
  app.router().add(platform::http::Method::Get, "/fast", [](platform::http::Context& ctx) {
    ctx.sendText(200, "fast");
    return platform::okStatus();
  });
  const auto st = app.listen(std::string("127.0.0.1:") + argv[1]);
  if (!st) {
    std::fprintf(stderr, "%s\n", st.error().text().c_str());
    return 1;
  }
  return 0;
}
