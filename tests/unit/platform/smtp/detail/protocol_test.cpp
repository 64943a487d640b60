/*
 * Tests the parts of an SMTP client that need no socket, turning received bytes into replies and
 * text into what is sent. Replies are cut from the front of a buffer that may hold too little or
 * too much. The lines of a 250 reply yield the server's extensions, and these decide the
 * parameters of MAIL FROM. Address checks, the PLAIN login response, message encoding and loopback
 * names are covered on their own.
 */
#include "platform/smtp/detail/protocol.hpp"

#include <gtest/gtest.h>

#include <string>

namespace platform::smtp::detail {
namespace {

TEST(TakeReply, CompleteRepliesAreTakenOffTheFront) {
  struct Case {
    const char* input;
    int code;
    std::vector<std::string> lines;
    const char* rest;
  };
  // A hyphen after the code announces another line; a space, or nothing at all, marks the last
  // one.
  const Case cases[] = {
      {"220 mail.example ESMTP\r\n", 220, {"mail.example ESMTP"}, ""},
      {"250-mx\r\n250-8BITMIME\r\n250 AUTH PLAIN\r\n", 250, {"mx", "8BITMIME", "AUTH PLAIN"}, ""},
      {"250\r\n", 250, {""}, ""},
      {"250-\r\n250 \r\n", 250, {"", ""}, ""},
      // Servers that end lines in a bare LF are still understood.
      {"354-go ahead\n354 end with .\n", 354, {"go ahead", "end with ."}, ""},
      // Pipelined bytes after the reply stay for the next read.
      {"221 bye\r\n250 late", 221, {"bye"}, "250 late"},
  };
  for (const auto& c : cases) {
    std::string buffer = c.input;
    // There are three outcomes: an error, success without a value when more bytes are needed, and
    // a reply. Only the bytes of that reply leave the buffer.
    auto reply = takeReply(buffer);
    ASSERT_TRUE(reply.ok()) << c.input << ": " << reply.error().text();
    ASSERT_TRUE(reply->has_value()) << c.input;
    EXPECT_EQ((*reply)->code, c.code) << c.input;
    EXPECT_EQ((*reply)->lines, c.lines) << c.input;
    EXPECT_EQ(buffer, c.rest) << c.input;
  }
}

TEST(TakeReply, IncompleteReplyWaitsAndLeavesTheBuffer) {
  // "250-first" is a whole line, but its hyphen promises another. The buffer has to stay as it
  // was, because parsing starts over from its beginning once more bytes are appended.
  for (const char* input : {"", "25", "250-first\r\n", "250-first\r\n250 sec"}) {
    std::string buffer = input;
    auto reply = takeReply(buffer);
    ASSERT_TRUE(reply.ok()) << input;
    EXPECT_FALSE(reply->has_value()) << input;
    EXPECT_EQ(buffer, input);
  }
}

TEST(TakeReply, MalformedRepliesAreErrors) {
  // 150 and 650 are well formed but outside the accepted codes, and 251 may not continue a reply
  // begun with 250.
  for (const char* input : {"hello\r\n", "25x ok\r\n", "250xok\r\n", "12\r\n", "150 early\r\n",
                            "650 big\r\n", "250-first\r\n251 second\r\n", "\r\n"}) {
    std::string buffer = input;
    EXPECT_FALSE(takeReply(buffer).ok()) << input;
  }
}

TEST(TakeReply, EndlessReplyIsRefused) {
  // The size limit must hold both for a line that never ends and, below, for complete lines that
  // keep announcing another. Without it the reply could grow forever.
  std::string unterminated(kMaxReplySize + 1, 'x');
  EXPECT_FALSE(takeReply(unterminated).ok());

  std::string manyLines;
  while (manyLines.size() <= kMaxReplySize)
    manyLines += "250-more\r\n";
  EXPECT_FALSE(takeReply(manyLines).ok());
}

TEST(Reply, TextJoinsCodeAndLines) {
  EXPECT_EQ((Reply{550, {"5.1.1 no such user"}}.text()), "550 5.1.1 no such user");
  EXPECT_EQ((Reply{421, {"busy", "try later"}}.text()), "421 busy; try later");
}

TEST(ParseExtensions, KeywordsAfterTheFirstLineInUpperCase) {
  // Four lines give three keywords. "auth" is stored as "AUTH", while its parameters keep their
  // spelling.
  const auto ext = parseExtensions(
      Reply{250, {"mx.example greets localhost", "8BITMIME", "auth PLAIN LOGIN", "SIZE 1000"}});
  EXPECT_EQ(ext.keywords.size(), 3U);
  EXPECT_TRUE(ext.has("8BITMIME"));
  EXPECT_TRUE(ext.has("AUTH"));
  EXPECT_EQ(ext.keywords.at("AUTH"), "PLAIN LOGIN");
  EXPECT_EQ(ext.keywords.at("SIZE"), "1000");
  // The server's name on the first line is not an extension.
  EXPECT_FALSE(ext.has("MX.EXAMPLE"));
  EXPECT_TRUE(parseExtensions(Reply{250, {"STARTTLS"}}).keywords.empty());
}

TEST(CheckAddress, CarriageReturnOrLineFeedIsRefused) {
  EXPECT_TRUE(checkAddress("user@example.com").ok());
  EXPECT_TRUE(checkAddress("").ok());
  // A line break inside an address would end the command early and make the rest a command of its
  // own, as the third case shows.
  for (const char* bad : {"a@b.c\n", "a@b.c\r", "a@b.c>\r\nRCPT TO:<x@y.z", "\na@b.c"}) {
    EXPECT_FALSE(checkAddress(bad).ok()) << bad;
  }
}

TEST(AuthPlainResponse, Base64OfEmptyIdentityUserAndPassword) {
  // "\0user\0secret", and with nothing configured only the two separators.
  EXPECT_EQ(authPlainResponse("user", "secret"), "AHMyIYPRs7KhncL7");
  EXPECT_EQ(authPlainResponse("", ""), "AAA=");
  // "ü" goes in as its two UTF-8 bytes, so five bytes are encoded.
  EXPECT_EQ(authPlainResponse("ü", "p"), "AMO8AHA=");
}

TEST(MailFromCommand, AddsParametersTheServerOffers) {
  struct Case {
    std::vector<std::string> ehloLines;
    const char* command;
  };
  // The parameters have a fixed order, BODY before SMTPUTF8, even where the server lists them the
  // other way round. AUTH adds nothing here.
  const Case cases[] = {
      {{"mx"}, "MAIL FROM:<a@b.c>"},
      {{"mx", "8BITMIME"}, "MAIL FROM:<a@b.c> BODY=8BITMIME"},
      {{"mx", "SMTPUTF8"}, "MAIL FROM:<a@b.c> SMTPUTF8"},
      {{"mx", "SMTPUTF8", "AUTH PLAIN", "8BITMIME"}, "MAIL FROM:<a@b.c> BODY=8BITMIME SMTPUTF8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mailFromCommand("a@b.c", parseExtensions(Reply{250, c.ehloLines})), c.command);
  }
}

TEST(EncodeData, DotStuffingLineEndsAndEndLine) {
  struct Case {
    const char* message;
    const char* data;
  };
  // A line holding a single dot ends the data, so every line that starts with a dot gets a second
  // one: the last line of ".first\n..second\n." becomes "..". Bare line feeds become CRLF and a
  // missing final line end is added. After a trailing CR only the line feed is missing.
  const Case cases[] = {
      {"a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
      {"a\nb", "a\r\nb\r\n.\r\n"},
      {"a\r\n.\r\nb", "a\r\n..\r\nb\r\n.\r\n"},
      {".first\n..second\n.", "..first\r\n...second\r\n..\r\n.\r\n"},
      {"a.b\r\n", "a.b\r\n.\r\n"},
      // A dot after a lone CR does not start a line; the CR is left alone.
      {"a\r.b\rc", "a\r.b\rc\r\n.\r\n"},
      {"trailing CR\r", "trailing CR\r\n.\r\n"},
      {"\n\n", "\r\n\r\n.\r\n"},
      {"", ".\r\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(encodeData(c.message), c.data) << c.message;
}

TEST(IsLoopbackName, OnlyTheThreeNamesExactly) {
  for (const char* yes : {"localhost", "127.0.0.1", "::1"})
    EXPECT_TRUE(isLoopbackName(yes));
  for (const char* no : {"127.0.0.2", "LOCALHOST", "localhost.", "localhost.localdomain",
                         "0:0:0:0:0:0:0:1", "[::1]", "mail.example.com", ""}) {
    EXPECT_FALSE(isLoopbackName(no)) << no;
  }
}

}  // namespace
}  // namespace platform::smtp::detail
