/*
 * Checks a limit on how many translations an account may run at once. take hands out a Slot while
 * the account is below its cap and an empty optional after that; destroying the Slot frees the
 * place. A Slot can be moved, and the place then goes with it.
 */
#include "app/service/productDescriptionService/translation_slots.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace productDescriptionService {
namespace {

TEST(TranslationSlots, AnAccountGetsItsCapOfPlacesAndEachOneFreedCanBeTakenAgain) {
  TranslationSlots slots(2);
  std::vector<TranslationSlots::Slot> held;
  for (int i = 0; i < 2; ++i) {
    auto slot = slots.take(7);
    ASSERT_TRUE(slot.has_value());
    // The emptied slot dies at the end of each pass and must not free the place now owned by held.
    held.push_back(std::move(*slot));
  }
  EXPECT_FALSE(slots.take(7).has_value());
  EXPECT_EQ(slots.running(7), 2u);

  // The cap is the account's own.
  auto other = slots.take(8);
  EXPECT_TRUE(other.has_value());

  held.pop_back();
  EXPECT_EQ(slots.running(7), 1u);
  EXPECT_TRUE(slots.take(7).has_value());  // taken and freed at once
  EXPECT_EQ(slots.running(7), 1u);
}

TEST(TranslationSlots, AMovedPlaceIsFreedOnceByItsLastOwner) {
  TranslationSlots slots(1);
  {
    auto first = slots.take(3);
    ASSERT_TRUE(first.has_value());
    TranslationSlots::Slot moved(std::move(*first));
    first.reset();  // the moved-from place frees nothing
    EXPECT_EQ(slots.running(3), 1u);
    EXPECT_FALSE(slots.take(3).has_value());
  }
  EXPECT_EQ(slots.running(3), 0u);
  EXPECT_TRUE(slots.take(3).has_value());
}

}  // namespace
}  // namespace productDescriptionService
