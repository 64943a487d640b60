/*
 * Checks the JSON envelope of an answer, made of a message, items and a count, and how it reaches
 * the HTTP response. Make sets the status at once and returns the envelope; toJson gives its full
 * text, and send puts it into the response. Items may be owned JSON text, a Boost.JSON value or a
 * shared string, and the shared form must produce the same text while staying a separate piece.
 */
#include "app/utils/response/response.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include "tests/unit/support/http_fixture.hpp"

namespace response {
namespace {

struct EnvelopeCase {
  const char* name;
  Response envelope;
  std::string want;
};

TEST(Envelope, LeavesOutEmptyMembers) {
  // An empty message is left out, but for items and count only a missing value is: 0 and "[]" are
  // written. Items are inserted as ready JSON, while the message is escaped.
  const EnvelopeCase cases[] = {
      {"all three", {"ok", "[1,2,3]", 3}, R"({"message":"ok","items":[1,2,3],"count":3})"},
      {"message only", {"ok", std::nullopt, std::nullopt}, R"({"message":"ok"})"},
      {"nothing", {"", std::nullopt, std::nullopt}, "{}"},
      {"count zero is written",
       {"", std::nullopt, std::optional<std::int64_t>(0)},
       R"({"count":0})"},
      {"items without message",
       {"", R"({"status":"success"})", std::nullopt},
       R"({"items":{"status":"success"}})"},
      {"empty list and count", {"ok", "[]", 0}, R"({"message":"ok","items":[],"count":0})"},
      {"negative count", {"", std::nullopt, -1}, R"({"count":-1})"},
      {"message escaped",
       {"say \"hi\"\n\xff", std::nullopt, std::nullopt},
       R"({"message":"say \"hi\"\n\ufffd"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.envelope.toJson(), c.want);
    // This form of parse throws on bad syntax, so the check fails if the envelope is not valid
    // JSON.
    EXPECT_NO_THROW((void)boost::json::parse(c.envelope.toJson()));
  }
}

TEST(Envelope, MessageKeysConvertToText) {
  EXPECT_EQ(std::string_view(MessageOK), "message_ok");
  EXPECT_EQ(std::string_view(MessageNOK), "message_nok");
}

class EnvelopeMake : public testing::Test, protected testsupport::HttpExchange {};

TEST_F(EnvelopeMake, SetsStatusAndKeepsParts) {
  const Response r = Make(ctx, 400, std::nullopt, std::nullopt, "failed");
  // The status is already set here, before send is called.
  EXPECT_EQ(res.status, 400);
  EXPECT_EQ(r.toJson(), R"({"message":"failed"})");

  const Response withItems =
      Make(ctx, 201, std::string("[true]"), std::optional<std::int64_t>(1), "m");
  EXPECT_EQ(res.status, 201);
  EXPECT_EQ(withItems.toJson(), R"({"message":"m","items":[true],"count":1})");
}

TEST_F(EnvelopeMake, SerialisesJsonValueItems) {
  const boost::json::value items = boost::json::array{"a", 2};
  const Response r = Make(ctx, 200, items, std::nullopt, "");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(r.toJson(), R"({"items":["a",2]})");
}

// A shared payload is written between the envelope's head and tail without being copied; the
// whole answer is the same text as with an owned payload.
TEST_F(EnvelopeMake, SharedItemsAnswerTheSameTextAsOwnedOnes) {
  const auto items = std::make_shared<const std::string>(R"({"1":{"a":"b"}})");
  const struct {
    const char* name;
    std::string message;
    std::optional<std::int64_t> count;
  } cases[] = {{"message", "loaded", std::nullopt},
               {"message and count", "loaded", 2},
               {"no message", "", std::nullopt},
               {"count only", "", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Response owned = Make(ctx, 200, std::optional<std::string>(*items), c.count, c.message);
    // The 7 is only carried along: first in SharedItemsFd, then, after send, in the response's
    // sharedBodyFd.
    const Response shared = Make(ctx, 202, items, 7, c.count, c.message);
    EXPECT_EQ(shared.toJson(), owned.toJson());
    EXPECT_EQ(shared.SharedItemsFd, 7);

    shared.send(ctx);
    EXPECT_EQ(res.status, 202);
    // Compares pointers, so an equal copy of the payload would fail.
    ASSERT_EQ(res.sharedBody, items);
    EXPECT_EQ(res.sharedBodyFd, 7);
    // With message "loaded" and count 2, the body ends after "items":, the shared payload follows,
    // and the tail is ,"count":2}.
    EXPECT_EQ(res.body + *res.sharedBody + res.bodyTail, owned.toJson());
    EXPECT_EQ(res.headers.get("Content-Type"), "application/json; charset=utf-8");

    // The same response is used again, so sending owned items has to clear the shared payload and
    // set its descriptor back to -1.
    owned.send(ctx);
    EXPECT_EQ(res.sharedBody, nullptr);
    EXPECT_EQ(res.sharedBodyFd, -1);
    EXPECT_EQ(res.body, owned.toJson());
  }
}

}  // namespace
}  // namespace response
