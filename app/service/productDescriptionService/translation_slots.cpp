/*
 * Keeps one counter per account under a mutex: take raises it and hands out a Slot, whose
 * destructor lowers it through give, so the Slot must not outlive its TranslationSlots.
 */
#include "app/service/productDescriptionService/translation_slots.hpp"

namespace productDescriptionService {

// A moved-from Slot has no owner, so a place is given back once however often it was moved.
TranslationSlots::Slot::~Slot() {
  if (owner_ != nullptr) owner_->give(account_);
}

std::optional<TranslationSlots::Slot> TranslationSlots::take(std::uint64_t account) {
  const std::lock_guard lock(mu_);
  size_t& n = running_[account];
  if (n >= perAccount_) {
    // The lookup above created the entry; with a cap of 0 it would otherwise stay behind.
    if (n == 0) running_.erase(account);
    return std::nullopt;
  }
  ++n;
  return Slot(this, account);
}

size_t TranslationSlots::running(std::uint64_t account) const {
  const std::lock_guard lock(mu_);
  const auto it = running_.find(account);
  return it == running_.end() ? 0 : it->second;
}

void TranslationSlots::give(std::uint64_t account) {
  const std::lock_guard lock(mu_);
  const auto it = running_.find(account);
  if (it == running_.end()) return;
  // Accounts without a running translation take no room.
  if (--it->second == 0) running_.erase(it);
}

}  // namespace productDescriptionService
