// Response fields that would end early on the wire (CR, LF, NUL in a value) are refused by the
// framework: the answer becomes a 500 without any of the handler's fields, whichever way the
// field was set.

#include <gtest/gtest.h>

#include <string>

#include "platform/http/app.hpp"
#include "platform/http/context.hpp"
#include "platform/http/headers.hpp"

namespace platform::http {
namespace {

// Checks the refusal of bad header values at two levels: the predicate and the scan over a Headers
// object, then a whole App answering requests. The fixture gives each way of setting a field its
// own path, and serve() runs one request through the app while capturing stderr. The parameterised
// test then reads both the returned response and the log text left in log_, so serve() has to run
// before log_ is examined.
TEST(SafeFieldValue, RefusesLineBreaksAndNul) {
  EXPECT_TRUE(isSafeFieldValue(""));
  EXPECT_TRUE(isSafeFieldValue("https://shop.example/pl?x=1 2\t\x7f\xc3\xa9"));
  // The NUL case states its length, 4, because a string built from the bare literal would stop at
  // "pl" and be a safe value.
  for (const std::string& value :
       {std::string("pl\r\nSet-Cookie: a=1"), std::string("pl\nX: 1"), std::string("pl\rX: 1"),
        std::string("pl\0x", 4), std::string("\r\n\r\n<script>")}) {
    EXPECT_FALSE(isSafeFieldValue(value)) << value;
  }
}

TEST(SafeFieldValue, NamesTheFirstFieldThatMustNotGoOut) {
  Headers h;
  h.add("Location", "/ok");
  EXPECT_EQ(firstUnsafeField(h), std::nullopt);
  // The space makes the field name itself unsafe, so the scan covers names as well as values. This
  // field precedes the bad Location and is reported until it is removed.
  h.add("X-Bad Name", "v");
  h.add("Location", "/a\r\nb");
  EXPECT_EQ(firstUnsafeField(h), "X-Bad Name");
  h.remove("X-Bad Name");
  EXPECT_EQ(firstUnsafeField(h), "Location");
  // set() replaces both Location fields; if the one with the line break stayed, the scan would
  // still report it.
  h.set("Location", "/fixed");
  EXPECT_EQ(firstUnsafeField(h), std::nullopt);
  h.set("Location", std::string("/a\0", 3));
  EXPECT_EQ(firstUnsafeField(h), "Location");
  // The maybeUnsafe() mark has to fall together with the fields, and adding a safe value must not
  // raise it again.
  h.clear();
  EXPECT_FALSE(h.maybeUnsafe());
  h.add("Location", "/ok");
  EXPECT_FALSE(h.maybeUnsafe());
}

// Long values are checked eight bytes at a time: a control character anywhere is found, and
// every other byte (tabs and bytes above 0x7f included) passes.
TEST(SafeFieldValue, FindsTheCharacterAtEveryPosition) {
  // Forty bytes make five whole blocks of eight, so the loop tries each offset within a block.
  const std::string base(40, 'a');
  for (size_t at = 0; at < base.size(); ++at) {
    for (const char bad : {'\r', '\n', '\0'}) {
      std::string value = base;
      value[at] = bad;
      EXPECT_FALSE(isSafeFieldValue(value)) << at;
    }
    std::string fine = base;
    fine[at] = '\t';
    // The two bytes never land on the same place: for 0 the second goes to 7, and for 39 it wraps
    // round to 6.
    fine[(at + 7) % base.size()] = '\xff';
    EXPECT_TRUE(isSafeFieldValue(fine)) << at;
  }
}

// Each way a field can be set, by the route at that path.
class UnsafeFieldTest : public testing::TestWithParam<const char*> {
 protected:
  UnsafeFieldTest()
      : app_([](Context& ctx, const Error& err) {
          // Limited to the text "poison", so that the other paths are refused for their own field
          // and not for this one.
          if (err.text() == "poison") ctx.setHeader("X-Error", "a\nb");
          ctx.sendText(err.httpStatus() != 0 ? err.httpStatus() : 500, err.text());
          return okStatus();
        }) {
    app_.router().use("/", [](Context& ctx) {
      // The field is set after the route has written its 200, so a check made while the body is
      // being sent would miss it.
      Status st = ctx.next();
      if (ctx.path() == "/middleware") ctx.setHeader("X-After", "v\r\nInjected: 1");
      return st;
    });
    app_.router().add(Method::Get, "/redirect", [](Context& ctx) {
      // A harmless field next to the bad Location: the test expects it to vanish too, not just the
      // offending one.
      ctx.response().headers.add("Set-Cookie", "session=1");
      ctx.redirect("https://shop.example/pl\r\nSet-Cookie: evil=1", 303);
      return okStatus();
    });
    app_.router().add(Method::Get, "/set-header", [](Context& ctx) {
      ctx.setHeader("Content-Disposition", std::string("a\0b", 3));
      ctx.sendText(200, "body");
      return okStatus();
    });
    app_.router().add(Method::Get, "/add-field", [](Context& ctx) {
      ctx.response().headers.add("Set-Cookie", "a=1\rX: 1");
      ctx.sendText(200, "body");
      return okStatus();
    });
    app_.router().add(Method::Get, "/middleware", [](Context& ctx) {
      ctx.sendText(200, "body");
      return okStatus();
    });
    app_.router().add(Method::Get, "/error-answer",
                      [](Context&) -> Status { return Error::make("poison"); });
  }

  Response serve(const std::string& path) {
    Request req;
    req.method = "GET";
    req.target = path;
    req.path = path;
    Response res;
    // Capturing around the single call keeps log_ to what this request wrote. GetCapturedStderr()
    // must follow, as it ends the capture.
    testing::internal::CaptureStderr();
    app_.serve(req, res);
    log_ = testing::internal::GetCapturedStderr();
    return res;
  }

  App app_;
  std::string log_;
};

TEST_P(UnsafeFieldTest, AnswerBecomes500WithoutTheHandlersFields) {
  const Response res = serve(GetParam());
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(firstUnsafeField(res.headers), std::nullopt);
  EXPECT_FALSE(res.headers.has("Set-Cookie"));
  EXPECT_FALSE(res.headers.has("Location"));
  EXPECT_NE(res.body, "body");
  EXPECT_NE(log_.find("response header refused"), std::string::npos) << log_;
  // The value never reaches the log.
  for (const char* secret : {"evil", "Injected", "X: 1", "shop.example"}) {
    EXPECT_EQ(log_.find(secret), std::string::npos) << log_;
  }
}

std::string wayName(const testing::TestParamInfo<const char*>& info) {
  std::string name;
  // Test names may not hold slashes or dashes, so the leading slash is skipped and dashes are
  // dropped: "/set-header" becomes "setheader".
  for (const char* c = info.param + 1; *c != '\0'; ++c) {
    if (*c != '-') name.push_back(*c);
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryWay, UnsafeFieldTest,
                         testing::Values("/redirect", "/set-header", "/add-field", "/middleware",
                                         "/error-answer"),
                         wayName);

}  // namespace
}  // namespace platform::http
