#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace productDescriptionService {

/// The machine translations each account has running, against a cap per account: one account
/// cannot keep the API's share of the process busy on its own. Safe for use by any number of
/// threads.
class TranslationSlots final {
 public:
  explicit TranslationSlots(size_t perAccount) : perAccount_(perAccount) {}
  TranslationSlots(const TranslationSlots&) = delete;
  TranslationSlots& operator=(const TranslationSlots&) = delete;

  /// One running translation of one account; the place is free again when it goes.
  class Slot final {
   public:
    Slot(Slot&& other) noexcept : owner_(other.owner_), account_(other.account_) {
      other.owner_ = nullptr;
    }
    Slot& operator=(Slot&&) = delete;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot();

   private:
    friend class TranslationSlots;
    Slot(TranslationSlots* owner, std::uint64_t account) : owner_(owner), account_(account) {}

    TranslationSlots* owner_;
    std::uint64_t account_;
  };

  /// A place for one more translation of `account`; nothing while it has the cap's number
  /// running.
  std::optional<Slot> take(std::uint64_t account);

  /// Translations `account` has running.
  [[nodiscard]] size_t running(std::uint64_t account) const;

 private:
  void give(std::uint64_t account);

  const size_t perAccount_;
  mutable std::mutex mu_;  // guards running_
  std::unordered_map<std::uint64_t, size_t> running_;
};

}  // namespace productDescriptionService
