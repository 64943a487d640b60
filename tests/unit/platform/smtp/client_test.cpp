#include "platform/smtp/client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/async/cancel.hpp"

namespace platform::smtp {
namespace {

using namespace std::chrono_literals;

TEST(BuildMessage, HeaderLinesEmptyLineThenBodyUnchanged) {
  EXPECT_EQ(
      buildMessage({{"From", "Brevando <noreply@b.local>"}, {"Subject", "Zażółć"}}, "<p>a\nb</p>"),
      "From: Brevando <noreply@b.local>\r\nSubject: Zażółć\r\n\r\n<p>a\nb</p>");
  EXPECT_EQ(buildMessage({}, "body"), "\r\nbody");
}

TEST(Send, AddressWithLineBreakIsRefusedBeforeConnecting) {
  // Port 0 cannot be connected to, so reaching the network would give another error.
  Settings settings;
  settings.host = "127.0.0.1";
  settings.port = 0;
  const auto recipient = send(settings, "from@b.local", "to@b.local\nRCPT TO:<x@y.z>", "m");
  ASSERT_FALSE(recipient.ok());
  EXPECT_NE(recipient.error().text().find("recipient"), std::string::npos);
  const auto sender = send(settings, "from@b.local\r", "to@b.local", "m");
  ASSERT_FALSE(sender.ok());
  EXPECT_NE(sender.error().text().find("sender"), std::string::npos);
  EXPECT_NE(sender.error().text().find("carriage return or line feed"), std::string::npos);
}

/// A listener on a free loopback port; `serve` runs the one connection it accepts on a thread
/// of its own (nothing accepted: the connection waits in the kernel's queue, never answered).
class LoopbackServer final {
 public:
  LoopbackServer() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ADD_FAILURE() << "no loopback listener";
    }
    port_ = ntohs(a.sin_port);
  }
  ~LoopbackServer() {
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  void serve(std::function<void(int)> session) {
    thread_ = std::thread([this, session = std::move(session)] {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      session(fd);
      ::close(fd);
    });
  }

  /// True when a connection waits in the queue, unaccepted.
  bool connectionQueued() const {
    pollfd pfd{listener_, POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0;
  }

  [[nodiscard]] Settings settings() const {
    Settings s;
    s.host = "127.0.0.1";
    s.port = port_;
    return s;
  }

 private:
  int listener_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

void say(int fd, const std::string& line) {
  const std::string out = line + "\r\n";
  (void)!::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
}

/// Reads up to and including `end`; false when the client closed first.
bool readUntil(int fd, std::string_view end) {
  std::string got;
  char c = 0;
  while (got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end) != 0) {
    if (::recv(fd, &c, 1, 0) != 1) return false;
    got.push_back(c);
  }
  return true;
}

/// A server that knows only HELO (so no authentication is asked for), waiting `pause` before
/// each reply, and closing without a word when the client says QUIT.
void heloSession(int fd, std::chrono::milliseconds pause) {
  const auto reply = [&](const std::string& line) {
    std::this_thread::sleep_for(pause);
    say(fd, line);
  };
  reply("220 test");
  const char* replies[] = {"502 no EHLO", "250 hello", "250 sender ok", "250 recipient ok",
                           "354 go on"};
  for (const char* r : replies) {
    if (!readUntil(fd, "\r\n")) return;
    reply(r);
  }
  if (!readUntil(fd, "\r\n.\r\n")) return;
  reply("250 queued");
  (void)readUntil(fd, "\r\n");  // QUIT, never answered
}

TEST(Send, MailIsDeliveredOnceTheServerAcceptedItEvenWhenQuitFails) {
  LoopbackServer server;
  server.serve([](int fd) { heloSession(fd, 0ms); });
  const Status sent = send(server.settings(), "from@b.local", "to@b.local", "Subject: x\r\n\r\nhi");
  EXPECT_TRUE(sent.ok()) << sent.error().text();
}

TEST(Send, WholeExchangeLimitEndsAServerThatTakesEachStepSlowly) {
  LoopbackServer server;
  server.serve([](int fd) { heloSession(fd, 150ms); });
  Settings settings = server.settings();
  settings.ioTimeout = 5s;  // every single reply comes well within this
  settings.exchangeTimeout = 400ms;
  const Status sent = send(settings, "from@b.local", "to@b.local", "m");
  ASSERT_FALSE(sent.ok());
  EXPECT_NE(sent.error().text().find("timed out after 400 ms for the whole exchange"),
            std::string::npos)
      << sent.error().text();
}

TEST(Send, CancelSignalEndsAWaitForASilentServer) {
  LoopbackServer server;  // never accepts, so the greeting never comes
  platform::async::CancelSignal cancel;
  Settings settings = server.settings();
  settings.connectTimeout = 60s;
  settings.ioTimeout = 60s;
  settings.cancelFd = cancel.fd();
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    cancel.fire();
  });
  const Status sent = send(settings, "from@b.local", "to@b.local", "m");
  canceller.join();
  ASSERT_FALSE(sent.ok());
  EXPECT_TRUE(sent.error().is(ErrCancelled)) << sent.error().text();
}

TEST(Send, FiredCancelSignalStopsBeforeConnecting) {
  LoopbackServer server;
  platform::async::CancelSignal cancel;
  cancel.fire();
  Settings settings = server.settings();
  settings.cancelFd = cancel.fd();
  const Status sent = send(settings, "from@b.local", "to@b.local", "m");
  ASSERT_FALSE(sent.ok());
  EXPECT_TRUE(sent.error().is(ErrCancelled));
  EXPECT_FALSE(server.connectionQueued());
}

}  // namespace
}  // namespace platform::smtp
