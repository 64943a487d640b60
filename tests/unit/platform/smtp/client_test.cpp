#include "platform/smtp/client.hpp"

#include <gtest/gtest.h>

namespace platform::smtp {
namespace {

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

}  // namespace
}  // namespace platform::smtp
