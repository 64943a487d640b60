/*
 * Exercises the in-memory store of translations, which is addressed by language id, scope,
 * component and key. Rows go in through LoadTranslations, which replaces the whole content; single
 * texts come out through Get and filtered subsets through GetTranslations, which toJson then
 * writes. The tests fix the order in which Get rejects its arguments, what a partly failed filter
 * still returns, and the layout of the JSON. They also require that results already handed out
 * survive a reload and that readers may run while another thread loads.
 */
#include "app/utils/i18n/translations_store.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <boost/json.hpp>

namespace i18n {
namespace {

// Scopes and components all get id 1 here, so the tests rely on their names to keep them apart.
// Passing std::nullopt as data makes a row whose text is null.
model::Translation row(std::uint64_t langID, std::string scope, std::string component,
                       std::string key, std::optional<std::string> data) {
  model::Translation t;
  t.LangID = langID;
  t.Key = std::move(key);
  t.Data = std::move(data);
  t.Scope = model::Scope{1, std::move(scope)};
  t.Component = model::Component{1, std::move(component)};
  return t;
}

// Two languages; language 1 has two scopes, its Backend scope two components.
class TranslationsStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    // Language 2 has only the be component in Backend, so requests for its error component or its
    // Frontend scope must fail although language 1 has both.
    ASSERT_TRUE(store
                    .LoadTranslations({
                        row(1, "Backend", "be", "message_ok", "OK"),
                        row(1, "Backend", "be", "empty", std::nullopt),
                        row(1, "Backend", "error", "err_x", "Bad"),
                        row(1, "Frontend", "menu", "home", "Home"),
                        row(2, "Backend", "be", "message_ok", "Dobrze"),
                    })
                    .ok());
  }

  TranslationsStore store;
};

struct GetCase {
  const char* name;
  std::uint64_t langID;
  std::string scope, component, key;
  // On failure this is the message returned in place of the text.
  std::string wantText;
  // Null means that the lookup must succeed.
  const platform::Error* wantError;
};

TEST_F(TranslationsStoreTest, GetChecksEachLevelInOrder) {
  // Several rows are wrong at more than one level, and the expected error shows which level is
  // checked first. Language 9 with an empty scope reports the language, and the unknown component
  // "auth" with an empty key reports the component. At each level an empty value has its own
  // error, separate from that of an unknown one.
  const GetCase cases[] = {
      {"found", 1, "Backend", "be", "message_ok", "OK", nullptr},
      {"null data is empty text", 1, "Backend", "be", "empty", "", nullptr},
      {"language 0", 0, "", "", "", "lang_id_empty", &ErrLangIsoEmpty},
      {"language 0 beats everything", 0, "Nope", "x", "y", "lang_id_empty", &ErrLangIsoEmpty},
      {"unknown language", 9, "Backend", "be", "message_ok", "lang_id_not_in_cache: 9",
       &ErrLangIsoNotFoundInCache},
      {"unknown language before empty scope", 9, "", "", "", "lang_id_not_in_cache: 9",
       &ErrLangIsoNotFoundInCache},
      {"empty scope", 1, "", "be", "message_ok", "scope_empty", &ErrScopeEmpty},
      {"unknown scope", 1, "Nope", "", "", "scope_not_in_cache: Nope", &ErrScopeNotFoundInCache},
      {"empty component", 1, "Backend", "", "message_ok", "component_empty", &ErrComponentEmpty},
      {"unknown component before empty key", 1, "Backend", "auth", "",
       "component_not_in_cache: auth", &ErrComponentNotFoundInCache},
      {"component of another scope", 1, "Backend", "menu", "home", "component_not_in_cache: menu",
       &ErrComponentNotFoundInCache},
      {"empty key", 1, "Backend", "be", "", "key_empty", &ErrKeyEmpty},
      {"unknown key", 1, "Backend", "error", "err_y", "key_invalid_in_cache: err_y",
       &ErrKeyNotFoundInCache},
      {"key of another language", 2, "Backend", "error", "err_x", "component_not_in_cache: error",
       &ErrComponentNotFoundInCache},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [text, error] = store.Get(c.langID, c.scope, c.component, c.key);
    EXPECT_EQ(text, c.wantText);
    if (c.wantError == nullptr) {
      EXPECT_FALSE(error.has_value()) << error->text();
    } else {
      ASSERT_TRUE(error.has_value());
      // The returned text names the value that failed, as in "lang_id_not_in_cache: 9", while the
      // error keeps its fixed text without the value.
      EXPECT_TRUE(error->is(*c.wantError)) << error->text();
      EXPECT_EQ(error->text(), c.wantError->text());
    }
  }
}

TEST(TranslationsStore, EmptyStoreFailsAtLanguage) {
  const TranslationsStore store;
  // Language 1 is not the empty id 0, so the call gets past the first check and fails on the
  // lookup.
  const auto got = store.Get(1, "Backend", "be", "message_ok");
  ASSERT_TRUE(got.error.has_value());
  EXPECT_TRUE(got.error->is(ErrLangIsoNotFoundInCache));
}

TEST(TranslationsStore, ErrorValuesCarryTheirTexts) {
  EXPECT_EQ(ErrLangIsoEmpty.text(), "lang_id_empty");
  EXPECT_EQ(ErrLangIsoNotFoundInCache.text(), "lang_id_not_in_cache");
  EXPECT_EQ(ErrScopeEmpty.text(), "scope_empty");
  EXPECT_EQ(ErrScopeNotFoundInCache.text(), "scope_not_in_cache");
  EXPECT_EQ(ErrComponentEmpty.text(), "component_empty");
  EXPECT_EQ(ErrComponentNotFoundInCache.text(), "component_not_in_cache");
  EXPECT_EQ(ErrKeyEmpty.text(), "key_empty");
  EXPECT_EQ(ErrKeyNotFoundInCache.text(), "key_invalid_in_cache");
  // Two different errors must not match, or the checks made with `is` elsewhere would prove
  // nothing.
  EXPECT_FALSE(ErrKeyEmpty.is(ErrKeyNotFoundInCache));
}

TEST(TranslationsStore, LoadKeysByLanguageIdAndLaterDuplicateWins) {
  TranslationsStore store;
  auto deleted = row(7, "Backend", "be", "k", "first");
  deleted.Language.reset();  // a deleted language has no relation but keeps its id
  // Both rows have the same language id, scope, component and key, so the one later in the list
  // replaces the earlier.
  ASSERT_TRUE(store.LoadTranslations({deleted, row(7, "Backend", "be", "k", "second")}).ok());
  EXPECT_EQ(store.Get(7, "Backend", "be", "k").text, "second");
}

struct FilterCase {
  const char* name;
  std::uint64_t langID;
  std::string scope;
  std::vector<std::string> components;
  // Compared in failing cases too, since an error can come with a partial result.
  std::string wantJson;
  bool wantError;
};

TEST_F(TranslationsStoreTest, GetTranslationsFilters) {
  // Keys are expected in sorted order, and the row with null data appears as an empty string.
  const std::string lang1 =
      R"({"Backend":{"be":{"empty":"","message_ok":"OK"},"error":{"err_x":"Bad"}},)"
      R"("Frontend":{"menu":{"home":"Home"}}})";
  const std::string lang2 = R"({"Backend":{"be":{"message_ok":"Dobrze"}}})";
  // Language 0 selects everything, an empty scope selects the whole language, and an empty
  // component list selects the whole scope; filters below such a level are ignored. An unknown
  // language or scope gives an empty object and an error. Missing components are skipped with an
  // error, and if none is found the scope stays as an empty object. "a,b" is looked up as one name
  // and is not split at the comma.
  const FilterCase cases[] = {
      {"language 0 ignores scope and components",
       0,
       "Nope",
       {"x"},
       R"({"1":)" + lang1 + R"(,"2":)" + lang2 + "}",
       false},
      {"unknown language", 3, "Backend", {}, "{}", true},
      {"whole language", 1, "", {"ignored"}, R"({"1":)" + lang1 + "}", false},
      {"unknown scope", 2, "Frontend", {}, "{}", true},
      {"whole scope", 1, "Frontend", {}, R"({"1":{"Frontend":{"menu":{"home":"Home"}}}})", false},
      {"listed components",
       1,
       "Backend",
       {"error"},
       R"({"1":{"Backend":{"error":{"err_x":"Bad"}}}})",
       false},
      {"partial result when one is missing",
       1,
       "Backend",
       {"nope", "be"},
       R"({"1":{"Backend":{"be":{"empty":"","message_ok":"OK"}}}})",
       true},
      {"none of the listed exists", 1, "Backend", {"a,b"}, R"({"1":{"Backend":{}}})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = store.GetTranslations(c.langID, c.scope, c.components);
    EXPECT_EQ(toJson(result.translations), c.wantJson);
    EXPECT_EQ(result.error.has_value(), c.wantError);
    if (result.error) {
      EXPECT_EQ(result.error->text(), "invalid translation arguments");
    }
  }
}

TEST_F(TranslationsStoreTest, ResultsShareTheCacheLevels) {
  const auto all = store.GetTranslations(0, "", {}).translations;
  const auto one = store.GetTranslations(1, "Backend", {"be"}).translations;
  // The find calls walk from language to scope to component. The fixture holds language 1 and
  // Backend, so only the last result is checked for null.
  const auto* fromAll = (*(*all.languages().find(std::uint64_t{1}))->find("Backend"))->find("be");
  const auto* fromOne = (*(*one.languages().find(std::uint64_t{1}))->find("Backend"))->find("be");
  ASSERT_NE(fromAll, nullptr);
  ASSERT_NE(fromOne, nullptr);
  // Comparing addresses, not contents, shows that both results refer to one component object and
  // not to equal copies.
  EXPECT_EQ(fromAll->get(), fromOne->get());
  // The cached text is made once and handed out again.
  EXPECT_EQ(&(*fromAll)->json(), &(*fromOne)->json());
}

TEST_F(TranslationsStoreTest, ReloadLeavesEarlierResultsUnchanged) {
  const auto before = store.GetTranslations(0, "", {}).translations;
  // The JSON is saved before the reload so that the old result can be compared with its own
  // earlier state.
  const std::string beforeJson = toJson(before);
  ASSERT_TRUE(store.LoadTranslations({row(1, "Backend", "be", "message_ok", "Fine")}).ok());

  EXPECT_EQ(toJson(before), beforeJson);
  ASSERT_NE(before.text(1, "Backend", "error", "err_x"), nullptr);
  EXPECT_EQ(*before.text(1, "Backend", "error", "err_x"), "Bad");
  // A load does not merge: the new list has a single row, so the error component of language 1 and
  // the whole of language 2 are gone from the store.
  EXPECT_TRUE(store.Get(1, "Backend", "error", "err_x").error->is(ErrComponentNotFoundInCache));
  EXPECT_TRUE(store.Get(2, "Backend", "be", "message_ok").error->is(ErrLangIsoNotFoundInCache));
  EXPECT_EQ(store.Get(1, "Backend", "be", "message_ok").text, "Fine");
}

TEST(TranslationsStore, JsonSortsKeysBytewiseAndLanguageIdsAsText) {
  TranslationsStore store;
  // The rows are loaded out of order, so the order in the output cannot come from the input. Byte
  // order puts "B" (0x42) before "a" (0x61), and ids compared as text give 1, 10, 100, 9.
  ASSERT_TRUE(store
                  .LoadTranslations({
                      row(10, "S", "c", "k", "ten"),
                      row(9, "S", "c", "k", "nine"),
                      row(100, "S", "c", "k", "hundred"),
                      row(1, "S", "c", "b", "1"),
                      row(1, "S", "c", "\xC3\xA9", "2"),  // é sorts after every ASCII key
                      row(1, "S", "c", "B", "3"),
                      row(1, "S", "c", "a", "4"),
                  })
                  .ok());
  EXPECT_EQ(toJson(store.GetTranslations(0, "", {}).translations),
            R"({"1":{"S":{"c":{"B":"3","a":"4","b":"1","é":"2"}}},)"
            R"("10":{"S":{"c":{"k":"ten"}}},"100":{"S":{"c":{"k":"hundred"}}},)"
            R"("9":{"S":{"c":{"k":"nine"}}}})");
}

TEST(TranslationsStore, JsonIsValidForAnyBytes) {
  TranslationsStore store;
  // The explicit length of 5 keeps the zero byte inside the text from ending it. The second row
  // has a key that is a lone lead byte and a text that starts with an encoded surrogate.
  ASSERT_TRUE(store
                  .LoadTranslations({
                      row(1, "Back\"end", "c\\", "k\n", std::string("a\x00\x1f\xff\"", 5)),
                      row(1, "Back\"end", "c\\", "\xc3", "\xed\xa0\x80 tail"),
                  })
                  .ok());
  const std::string json = toJson(store.GetTranslations(0, "", {}).translations);
  boost::system::error_code ec;
  const auto parsed = boost::json::parse(json, ec);
  ASSERT_FALSE(ec) << json;
  const auto& texts = parsed.at("1").at("Back\"end").at("c\\").as_object();
  // The five bytes become seven because \xff is replaced by U+FFFD, which takes three bytes in
  // UTF-8.
  EXPECT_EQ(texts.at("k\n").as_string(), std::string_view("a\x00\x1f\xEF\xBF\xBD\"", 7));
  // Keys are repaired like texts, and each of the three surrogate bytes yields its own replacement
  // character.
  EXPECT_EQ(texts.at("\xEF\xBF\xBD").as_string(), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD tail");
}

TEST(TranslationsStore, TenThousandKeysSerialise) {
  std::vector<model::Translation> rows;
  rows.reserve(10'000);
  for (int i = 0; i < 10'000; ++i) {
    // The remainder spreads the keys over c0 to c19 with 500 in each; key_4567 lands in c7 because
    // 4567 % 20 is 7.
    rows.push_back(row(1, "Frontend", "c" + std::to_string(i % 20), "key_" + std::to_string(i),
                       "text number " + std::to_string(i)));
  }
  TranslationsStore store;
  ASSERT_TRUE(store.LoadTranslations(rows).ok());
  const auto result = store.GetTranslations(1, "Frontend", {});
  const auto parsed = boost::json::parse(toJson(result.translations));
  // Summed over all components, so a key lost in any of them changes the total.
  std::size_t keys = 0;
  for (const auto& [name, texts] : parsed.at("1").at("Frontend").as_object()) {
    keys += texts.as_object().size();
  }
  EXPECT_EQ(keys, 10'000u);
  EXPECT_EQ(parsed.at("1").at("Frontend").at("c7").at("key_4567").as_string(), "text number 4567");
}

TEST(TranslationsStore, ReadersSeeOldOrNewTextsDuringReloads) {
  TranslationsStore store;
  // The two sets differ only in the text, which leaves a reader exactly two valid answers.
  const std::vector<model::Translation> oldRows{row(1, "Backend", "be", "k", "old")};
  const std::vector<model::Translation> newRows{row(1, "Backend", "be", "k", "new")};
  ASSERT_TRUE(store.LoadTranslations(oldRows).ok());

  std::atomic<bool> stop{false};
  // Atomic because four reader threads may add to it at the same time.
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  readers.reserve(4);
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        // The two calls may fall on different sides of a reload, so the text and the JSON are each
        // checked alone and not against each other.
        const auto text = store.Get(1, "Backend", "be", "k").text;
        const std::string json = toJson(store.GetTranslations(1, "Backend", {"be"}).translations);
        if (text != "old" && text != "new") ++bad;
        if (json != R"({"1":{"Backend":{"be":{"k":"old"}}}})" &&
            json != R"({"1":{"Backend":{"be":{"k":"new"}}}})") {
          ++bad;
        }
      }
    });
  }
  // Even rounds load the new text and odd rounds the old one, so each load changes what the
  // readers can see.
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(store.LoadTranslations(i % 2 ? oldRows : newRows).ok());
  // Must come before the joins, since the readers loop until they see it.
  stop = true;
  for (auto& r : readers)
    r.join();
  // Read after the joins, when no reader can still add to the count.
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace i18n
