#include "app/service/langsService/translations_sync.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/service/langsService/lang_service.hpp"
#include "app/utils/i18n/translations_store.hpp"

namespace langsService {
namespace {

using namespace std::chrono_literals;

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// Without a database every check fails: the failure is logged once however many checks follow,
// the texts stay as they were, and a stop ends the wait between checks at once.
TEST(TranslationsSync, LogsAFailingCheckOnceAndStopsWithoutWaitingOutItsInterval) {
  i18n::TranslationsStore texts;
  const LangService langs(nullptr, texts);
  testing::internal::CaptureStderr();
  {
    TranslationsSync sync(langs, 5ms);
    sync.start();
    std::this_thread::sleep_for(300ms);  // dozens of checks
    ASSERT_TRUE(sync.stop(std::chrono::steady_clock::now() + 5s));
  }
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(occurrences(logged, "Translations check failed"), 1U) << logged;
  EXPECT_NE(logged.find("no database connection"), std::string::npos) << logged;
  EXPECT_FALSE(langs.TextsLoaded());

  // An hour between checks: the stop still ends the wait, well before its deadline.
  TranslationsSync idle(langs, std::chrono::hours(1));
  idle.start();
  EXPECT_TRUE(idle.stop(std::chrono::steady_clock::now() + 30s));
}

TEST(LangService, WithoutADatabaseAReloadFailsAndLeavesTheTextsUnloaded) {
  i18n::TranslationsStore texts;
  const LangService langs(nullptr, texts);
  EXPECT_FALSE(langs.ReloadTranslations());
  EXPECT_FALSE(langs.SyncTranslations());
  EXPECT_FALSE(langs.TextsLoaded());
}

}  // namespace
}  // namespace langsService
