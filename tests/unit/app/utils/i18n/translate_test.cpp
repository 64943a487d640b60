#include <gtest/gtest.h>

#include "app/utils/i18n/translations_store.hpp"
#include "tests/unit/support/http_fixture.hpp"

namespace i18n {
namespace {

model::Translation row(std::uint64_t langID, std::string component, std::string key,
                       std::optional<std::string> data) {
  model::Translation t;
  t.LangID = langID;
  t.Key = std::move(key);
  t.Data = std::move(data);
  t.Scope = model::Scope{1, "Backend"};
  t.Component = model::Component{1, std::move(component)};
  return t;
}

// A request with no language local set; tests add the one they need.
class TranslateHelpers : public testing::Test, protected testsupport::HttpExchange {
 protected:
  void SetUp() override {
    ASSERT_TRUE(texts
                    .LoadTranslations({
                        row(1, "be", "message_ok", "All good"),
                        row(1, "be", "", "empty key of be"),
                        row(1, "be", "percent", "100%% done"),
                        row(1, "be", "greet", "Hello %s"),
                        row(1, "be", "blank", std::nullopt),
                        row(1, "error", "err_invalid_body", "Bad body"),
                        row(1, "a", "b.c", "three parts"),
                        row(1, "", "x", "empty component"),
                        row(1, "tail", "", "empty lookup key"),
                        row(1, "other", "scope", "wrong scope"),
                    })
                    .ok());
  }
  /// Sets the request's language to `langID` with the fixture's texts.
  void speak(std::uint64_t langID) { ctx.set(kRequestLanguage, {langID, &texts}); }

  TranslationsStore texts;
};

struct KeyCase {
  const char* key;
  std::string want;
};

TEST_F(TranslateHelpers, SplitsKeyAtFirstFullStop) {
  // Rows with an empty component or key exist, so a match on them would show here.
  const KeyCase cases[] = {
      {"message_ok", "All good"},
      {"error.err_invalid_body", "Bad body"},
      {"a.b.c", "three parts"},
      {".x", ".x"},
      {"tail.", "tail."},
      {"", ""},
      {"be.message_ok", "All good"},
      {"missing_key", "missing_key"},
      {"error.nope", "error.nope"},
      {"percent", "100% done"},
      {"greet", "Hello %!s(MISSING)"},
      {"blank", ""},
  };
  speak(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(T_(ctx, c.key), c.want);
    EXPECT_EQ(TForLang(texts, 1, c.key), c.want);
  }
}

TEST_F(TranslateHelpers, FormatsParameters) {
  speak(1);
  EXPECT_EQ(T_(ctx, "greet", {"Ana"}), "Hello Ana");
  EXPECT_EQ(TForLang(texts, 1, "greet", {"Ana", "Bo"}), "Hello Ana%!(EXTRA string=Bo)");
}

TEST_F(TranslateHelpers, FailedLookupReturnsKeyUnformatted) {
  speak(1);
  EXPECT_EQ(T_(ctx, "no_such_%s", {"x"}), "no_such_%s");
  EXPECT_EQ(TForLang(texts, 0, "message_ok"), "message_ok");
  EXPECT_EQ(TForLang(texts, 2, "message_ok"), "message_ok");
}

// Only a language with texts translates: without the local, or with one that names no store,
// the key comes back; the texts are those of the store the local names.
TEST_F(TranslateHelpers, TranslatesOnlyWithTheLanguageAndStoreOfTheRequest) {
  EXPECT_EQ(T_(ctx, "message_ok"), "message_ok");
  ctx.set(kRequestLanguage, {1, nullptr});
  EXPECT_EQ(T_(ctx, "message_ok"), "message_ok");
  TranslationsStore other;
  ASSERT_TRUE(other.LoadTranslations({row(1, "be", "message_ok", "Other store")}).ok());
  ctx.set(kRequestLanguage, {1, &other});
  EXPECT_EQ(T_(ctx, "message_ok"), "Other store");
  speak(1);
  EXPECT_EQ(T_(ctx, "message_ok"), "All good");
  speak(2);
  EXPECT_EQ(T_(ctx, "message_ok"), "message_ok");
}

TEST_F(TranslateHelpers, EmptyStoreReturnsKeys) {
  ASSERT_TRUE(texts.LoadTranslations({}).ok());
  speak(1);
  EXPECT_EQ(T_(ctx, "message_ok"), "message_ok");
  EXPECT_EQ(T_(ctx, "error.err_invalid_body"), "error.err_invalid_body");
}

TEST_F(TranslateHelpers, ReloadThatRemovesKeyGivesKeyBack) {
  speak(1);
  ASSERT_TRUE(texts.LoadTranslations({row(1, "be", "other", "x")}).ok());
  EXPECT_EQ(T_(ctx, "message_ok"), "message_ok");
}

}  // namespace
}  // namespace i18n
